// The editor's top bar: the bank and performance commands (an action menu and a toolbar), undo
// and redo with the actions' names in their tooltips, the playback quality, MIDI select, the MIDI
// panic, the active-performance selector, the three editor size buttons, the logo, a level meter
// per output channel and the version, processor load and voice count. It owns no model data: a
// gesture on the quality menu, the selector or a size button is one edit (and one undo step) of
// the bank's parameters or the settings. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/values/paramtypes.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace KVPlug::Uix {
class DropdownSpinner;
}

namespace OM::Ui {

class HeadPanel : public KVUi::Panel {
public:
  HeadPanel(const Editor& editor, ParamTypes::EditorSize& editorSize);
  ~HeadPanel() override;

  // The widgets by their part, for the frame and the tests.
  KVUi::Menu* actionMenu() const noexcept { return m_actionMenu; }
  KVUi::Button* button(std::string_view styleId, std::string_view styleClass = {}) const;
  KVPlug::Uix::DropdownSpinner* selector() const noexcept { return m_selector; }
  KVUi::Menu* qualityMenu() const noexcept { return m_quality; }
  KVUi::Button* sizeButton(int i) const noexcept { return m_sizes.at(std::size_t(i)); }
  KVUi::Button* midiSelectButton() const noexcept { return m_midiSelect; }
  // The meter columns, one per output or effect bus: the bus's name and its meters.
  struct MeterColumn {
    std::string name;
    std::vector<KVUi::Component*> meters;
  };
  const std::vector<MeterColumn>& meterColumns() const noexcept { return m_columns; }
  KVUi::Component* versionLabel() const noexcept { return m_version; }

  // A size gesture's change, for its undo record.
  struct SizeChange {
    Dimensions before, after;
  };

  // The version text and the comment in parentheses when there is one.
  static std::string versionText(const std::string& version, const std::string& comment);

private:
  struct Bindings;
  KVUi::Button* pushButton(KVUi::Component& into, const char* styleId, const char* styleClass, const char* tooltip,
                           std::function<void()> action);
  void watch(KVUi::Component& widget, State state);
  // A size button's gesture: an edit of the settings with the size's own undo record.
  void watchSize(KVUi::Component& button);
  void buildMeters();
  void buildInfo(KVUi::Component& meterPanel);
  KVUi::Menu::Items menuItems();

  Editor m_editor;
  ParamTypes::EditorSize& m_size;
  std::optional<Editor::Edit> m_gesture;  // one widget gesture, one edit
  std::shared_ptr<SizeChange> m_sizeChange;  // of the size gesture that runs
  std::unique_ptr<Bindings> m_bindings;
  std::vector<KVUi::Event::Registration> m_registrations;
  KVUi::Menu* m_actionMenu = nullptr;
  KVUi::Menu* m_quality = nullptr;
  KVPlug::Uix::DropdownSpinner* m_selector = nullptr;
  KVUi::Button* m_midiSelect = nullptr;
  std::array<KVUi::Button*, 3> m_sizes{};
  struct Named {
    std::string id, cls;
    KVUi::Button* button;
  };
  std::vector<Named> m_buttons;
  std::vector<MeterColumn> m_columns;
  KVUi::Component* m_version = nullptr;
};

} // namespace OM::Ui
