// The wave-matrix page of a slot editor: a toolbar and a menu of matrix commands (new, load,
// save, duplicate, delete, load a cell's wave, row and column edits, clearing or baking root
// overrides), preview buttons and the grid's display toggles, above the matrix control panel
// and the grid view. Commands are enabled by what they need (a matrix, unsaved changes, cells
// in several rows or columns). A right press anywhere on the page opens the menu. Waves dropped
// on the page run the token matrix generator while "map-automap" is on (the grid takes them
// otherwise; ALT held during a drag inverts the choice for that drag); the generator's options
// are saved with the page's view state. UI thread only; the slot editor outlives the page.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <om/presets/matrixgen.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/menu.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OM::Ui {

class AutoPlayer;
class MatrixEditor;
class MatrixView;

class MatrixPanel : public KVUi::Panel {
public:
  static constexpr int componentId = 0x4D545850;  // 'MTXP'
  class DropChoice;
  class GeneratorDrop;

  explicit MatrixPanel(SlotEditor& editor);
  ~MatrixPanel() override;

  // The menu's entries, in order (separators included). "Open folder" shows the folder of the
  // lead selected matrix while matrixContext answers true, else of the lead cell's wave.
  static KVUi::Menu::Items menuItems(SlotEditor& editor, std::function<bool()> matrixContext = {});

  KVUi::Menu& menu() const noexcept { return *m_menu; }
  MatrixEditor& editor() const noexcept { return *m_editor; }
  MatrixView& view() const noexcept { return *m_view; }

  // Whether a drop now runs the generator: the "map-automap" toggle, inverted while a drag with
  // ALT held lasts. Starts as the setting "autoCreateMatrixOnDrop".
  bool automap() const noexcept;
  // True only while the menu is open over the matrix list.
  bool matrixContext() const noexcept { return m_matrixContext; }
  MatrixGenOptions& options() noexcept { return m_options; }

  // The generator's options as the chunk "mgmo". Restoring reads chunks while a header fits;
  // a chunk that overruns the blob or does not read as the options ends the reading, keeping
  // what was read before; other chunks are skipped.
  std::optional<std::vector<std::uint8_t>> saveState() override;
  void restoreState(const std::vector<std::uint8_t>& state) override;

  // The keys a drag reads: the frame's, unless set (a test's).
  std::optional<KVUi::ButtonState> modifiers;

private:
  bool m_matrixContext = false;
  MatrixGenOptions m_options;
  KVLib::Ref<DropChoice> m_drop;
  std::shared_ptr<AutoPlayer> m_player;
  KVLib::Ref<KVUi::Menu> m_menu;
  std::vector<std::unique_ptr<KVUi::ChangeBinding<bool>>> m_bindings;
  std::vector<std::shared_ptr<KVUi::NumberModel>> m_toggles;
  std::vector<KVUi::Event::Registration> m_registrations;
  MatrixEditor* m_editor = nullptr;
  MatrixView* m_view = nullptr;
};

} // namespace OM::Ui
