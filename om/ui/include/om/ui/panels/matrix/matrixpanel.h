// The wave-matrix page of a slot editor: a toolbar and a menu of matrix commands (new, load,
// save, duplicate, delete, load a cell's wave, row and column edits, clearing or baking root
// overrides), preview buttons and the grid's display toggles, above the matrix control panel
// and the grid view. Commands are enabled by what they need (a matrix, unsaved changes, cells
// in several rows or columns). A right press anywhere on the page opens the menu. UI thread
// only; the slot editor outlives the page.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/menu.h>

#include <memory>
#include <vector>

namespace OM::Ui {

class AutoPlayer;
class MatrixEditor;
class MatrixView;

class MatrixPanel : public KVUi::Panel {
public:
  static constexpr int componentId = 0x4D545850;  // 'MTXP'

  explicit MatrixPanel(SlotEditor& editor);
  ~MatrixPanel() override;

  // The menu's entries, in order (separators included).
  static KVUi::Menu::Items menuItems(SlotEditor& editor);

  KVUi::Menu& menu() const noexcept { return *m_menu; }
  MatrixEditor& editor() const noexcept { return *m_editor; }
  MatrixView& view() const noexcept { return *m_view; }

private:
  std::shared_ptr<AutoPlayer> m_player;
  KVLib::Ref<KVUi::Menu> m_menu;
  std::vector<std::unique_ptr<KVUi::ChangeBinding<bool>>> m_bindings;
  std::vector<std::shared_ptr<KVUi::NumberModel>> m_toggles;
  std::vector<KVUi::Event::Registration> m_registrations;
  MatrixEditor* m_editor = nullptr;
  MatrixView* m_view = nullptr;
};

} // namespace OM::Ui
