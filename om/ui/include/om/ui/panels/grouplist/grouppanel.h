// The group tab of a slot: the group list, a toolbar with the group commands and the program's
// key and velocity bounds, the group menu (also on a right press over the panel or the list),
// and the key-switch editor, hidden until its toggle shows it. The commands are the slot
// editor's; each bounds edit is one undo step of the program. UI thread only; the slot editor
// outlives the panel.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/menu.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace OM::Ui {

class GroupList;
class KeySwitchEditor;

class GroupPanel : public KVUi::Panel, public WidgetController<Program, SlotEditor> {
public:
  static constexpr int listId = 2;
  static constexpr int toggleId = 0x4F4B5345;  // 'OKSE'

  explicit GroupPanel(SlotEditor& editor);
  ~GroupPanel() override;

  GroupList& groupList() const noexcept { return *m_list; }
  KeySwitchEditor& keySwitchEditor() const noexcept { return *m_keySwitch; }
  KVUi::Menu& groupMenu() const noexcept { return *m_menu; }
  // The program's bounds as low key, low velocity, high key, high velocity.
  const std::shared_ptr<KVUi::NumberModel>& boundsModel(std::size_t i) const { return m_bounds.at(i); }
  const std::shared_ptr<KVUi::NumberModel>& toggleModel() const noexcept { return m_toggle; }

  // The 14 entries of the group menu.
  static KVUi::Menu::Items menuItems(SlotEditor& editor);

private:
  KVLib::Ref<KVUi::Menu> m_menu;
  GroupList* m_list = nullptr;
  KeySwitchEditor* m_keySwitch = nullptr;
  std::vector<std::shared_ptr<KVUi::NumberModel>> m_bounds;
  std::shared_ptr<KVUi::NumberModel> m_toggle;
  std::unique_ptr<KVUi::ChangeBinding<bool>> m_hasProgram, m_hasGroups;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui
