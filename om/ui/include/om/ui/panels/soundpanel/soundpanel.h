// The sounds tab of a slot: one tab per sound of the slot's program, in the program's order,
// each with the slot's colour, the sound's name (typed in place, one undo step) and a close
// button; the header ends in a new and a duplicate button. One sound editor serves every tab:
// it moves into the page of the tab shown and edits the sound selected, which follows the tab.
// Each page keeps the editor's view state (open sub-tabs, folds) as it was left there. The tabs
// follow the sound list (undo and redo too) and keep their pages where the list kept its
// sounds. UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvui/components/layouts.h>
#include <kvui/components/transferhandler.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/tabbedpane.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace OM::Ui {

class SoundPanel : public KVUi::TabbedPane {
public:
  class Page;
  class Transfer;

  static constexpr int headId = 0x68656164;       // 'head'
  static constexpr int newButtonId = 0x4E455753;  // 'NEWS'
  static constexpr int dupButtonId = 0x44555053;  // 'DUPS'
  static constexpr int tabId = 0x62757474;        // 'butt'
  static constexpr int nameId = 0x74657874;       // 'text'
  static constexpr int markerId = 0x73657061;     // 'sepa'

  // The editor of the selected sound, made once over the slot editor (the root knows it).
  using EditorFactory = std::function<KVLib::Ref<KVUi::Component>(SlotEditor&)>;

  SoundPanel(SlotEditor& editor, const EditorFactory& soundEditor);
  ~SoundPanel() override;

  KVUi::Component& soundEditor() const noexcept { return *m_soundEditor; }
  // The sound of the tab at index, null past the tabs.
  SoundParams* soundAt(std::uint64_t index) const;
  // How many tabs rebuild made anew since construction.
  std::size_t tabsMade() const noexcept { return m_made; }
  // The tab whose button holds the component, NoRow for none.
  std::uint64_t tabOf(const KVUi::Component& c) const;
  // The menu a right press on a tab's name or close button opens: "Copy", and "Paste" while the
  // clipboard holds what the pressed component takes.
  KVLib::Ref<KVUi::Menu> tabMenu(KVUi::Component& pressed);
  // The handler of the header, the tabs and their names.
  KVUi::TransferHandler& transferHandler() const;
  // Where a sound dragged over the header would land, shown between the tabs while the drag
  // moves; null when no drag is over the header.
  KVUi::Component* dropMarker() const noexcept { return m_dropMarker.get(); }
  // The drop index the marker shows, NoRow without one.
  std::uint64_t markerIndex() const noexcept;
  // Brings the tabs in line with the program's sounds.
  void rebuild();

protected:
  void selectionChanged() override;

private:
  KVLib::Ref<KVUi::Component> makeTab(SoundParams& sound, KVUi::Component& tabPage);
  void showEditorIn(Page* page);
  void followSelection();
  void showMarker(bool positionTarget, std::size_t at);
  void dropMarkerGone();

  SlotEditor& m_editor;
  KVUi::Event::Registration m_editorListener;
  KVLib::NotificationBinder::Handle m_programListener, m_soundListener;
  KVLib::Ref<KVUi::Component> m_soundEditor;
  KVLib::Ref<Transfer> m_transfer;
  KVLib::Ref<KVUi::Component> m_dropMarker;
  KVUi::Component* m_newButton = nullptr;
  std::size_t m_made = 0;
  bool m_rebuilding = false;
};

} // namespace OM::Ui
