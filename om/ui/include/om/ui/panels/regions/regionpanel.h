// The region tab of a slot: a toolbar (the region menu, the region commands, the drop layout
// toggles, the preview buttons, the lead group's name, the all-groups and grid switches) over
// the key map and the region table. Every command is a slot-editor command, one undo step;
// buttons and menu entries follow the group and region selections. Ctrl+A selects every region,
// Delete removes the selected ones, a right click anywhere opens the region menu. UI thread
// only; the slot editor outlives the panel.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvui/widgets/menu.h>
#include <kvui/widgets/splitpane.h>

#include <cstdint>

namespace OM::Ui {

class RegionList;
namespace KeyMap {
class RegionEditor;
}

class RegionPanel : public KVUi::MultiSplitPane {
public:
  static constexpr int toolbarId = 0x544F4C42;  // 'TOLB'

  explicit RegionPanel(SlotEditor& editor);
  ~RegionPanel() override;

  KeyMap::RegionEditor& regionEditor() const noexcept { return *m_regionEditor; }
  RegionList& regionList() const noexcept { return *m_regionList; }
  KVUi::Component& toolbar() const noexcept { return *m_toolbar; }
  // The region menu's entries, as the toolbar's menu button and the context menu show them.
  const KVUi::Menu::Items& menuItems() const noexcept { return m_items; }
  // The toolbar's child of that style id; null when none.
  KVUi::Component* toolbarChild(const char* styleId) const;

private:
  KVUi::Menu::Items buildMenu(SlotEditor& editor);

  KeyMap::RegionEditor* m_regionEditor = nullptr;
  RegionList* m_regionList = nullptr;
  KVUi::Component* m_toolbar = nullptr;
  KVUi::Menu::Items m_items;
};

// The selected regions give way to new ones laid out by their names' tokens; the dialog's
// choice is stored in the region editor's options. One undo step; a cancelled dialog or a run
// that makes no regions changes nothing.
void remapByTokens(SlotEditor& editor, KeyMap::RegionEditor& regionEditor);

} // namespace OM::Ui
