// The editor's column of program slots: one view per slot of the active performance, top to
// bottom in slot order, rebuilt when the slot list changes (views of slots that stay are kept,
// with their fold state and scroll position), with the view state of each performance kept
// while another one is shown. Each view is the slot editor of its slot: a control strip with a
// toolbar of fold buttons, the program panels, and an invisible record that carries the slot
// editor's selections and the fold memory in the editor state. UI thread only.
#pragma once

#include <om/ui/core/midiselect.h>
#include <om/ui/core/sloteditor.h>

#include <kvui/components/layouts.h>
#include <kvui/components/transferhandler.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/splitpane.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace OM::Ui {

class SlotEditor2;

class SlotPanel : public KVUi::Panel {
public:
  class SlotView;
  class Toggler;

  static constexpr int panelId = 0x534C5041;   // 'SLPA'
  static constexpr int viewId = 0x534C5649;    // 'SLVI'
  static constexpr int stripId = 0x534C4F54;   // 'SLOT'
  static constexpr int recordId = 0x53454C45;  // 'SELE'
  // The program panels, in toolbar order, and the first fold button's id ('FB00'; 'FB0n').
  static constexpr int panelIds[6] = {0x4150414E, 0x4750414E, 0x5250414E, 0x57415041, 0x4D415450, 0x534F4544};
  static constexpr int foldButtonId(int n) noexcept { return 0x46423030 + n; }

  // What fills a view's program panel n (toolbar order) over its slot editor: the root knows
  // the panels. Without one, or where it answers null, the view shows an empty pane.
  using PanelFactory = std::function<KVLib::Ref<KVUi::Component>(SlotEditor&, int n)>;

  explicit SlotPanel(Editor& editor, PanelFactory panels = {});
  ~SlotPanel() override;

  // Makes the children the views of the active performance's slots, in order: views of slots
  // that stay are kept, the others go, new slots get new views.
  void rebuild();
  std::vector<SlotView*> views() const;
  // How often rebuild made views anew since construction.
  std::size_t rebuilds() const noexcept { return m_rebuilds; }

  KVUi::Size computeMinimalSize() override;

private:
  void onEditorEvent(const Editor::Event& event);
  void switchPerformance();
  void onImport(Bank& dropped);

  Editor m_editor;
  PanelFactory m_panels;
  bool m_openRegionsNext = false;
  std::size_t m_rebuilds = 0;
  KVLib::Ref<Performance> m_lastSeen;
  std::unordered_map<Performance*, std::pair<KVLib::Ref<Performance>, std::vector<std::uint8_t>>> m_saved;
  MidiSelect::Handle m_midi;
  KVUi::Event::Registration m_events;
  KVLib::NotificationBinder::Handle m_imports;
};

// The fold button's model: true while the view is unfolded and some panel is to be open. Folding
// hides every panel and remembers which were open; unfolding opens those, or all when none was.
class SlotPanel::Toggler : public KVUi::ValueModel {
public:
  void add(int id, std::shared_ptr<KVUi::ValueModel> visibility);
  KVUi::Value value() const override { return KVUi::Value(expanded() && anyRemembered()); }
  KVUi::Value defaultValue() const override { return KVUi::Value(true); }
  void store(const KVUi::Value& v) override { set(v.cast<bool>()); }
  void setValue(const KVUi::Value& v) override { store(v); }
  void set(bool on);
  bool expanded() const noexcept { return m_expanded; }
  bool anyRemembered() const;
  // The fold memory by fold-button id, for the selection record.
  std::vector<std::pair<int, bool>> remembered() const;
  // A restored record: an unknown id is skipped.
  void restore(int id, bool open);

private:
  void changed(KVUi::ValueModel* model, bool open);
  struct Entry {
    std::shared_ptr<KVUi::ValueModel> model;
    bool remembered = false;
    KVUi::Event::Registration reg;
  };
  bool m_expanded = true;
  bool m_busy = false;
  std::vector<std::pair<int, std::unique_ptr<Entry>>> m_entries;
};

// The editing area of one slot; the slot editor of it while it lives.
class SlotPanel::SlotView : public KVUi::MultiSplitPane, public SlotEditor {
public:
  SlotView(Editor& editor, KVLib::Ref<ProgramSlot> slot, bool openRegions,
           KVLib::Ref<KVUi::TransferHandler> slotTransfers, const PanelFactory& panels = {});
  ~SlotView() override;

  Toggler& toggler() const noexcept { return *m_toggler; }
  // The program panel in toolbar order (0 arpeggiator ... 5 sounds).
  KVUi::Component* programPanel(int n) const;
  bool openRegions() const noexcept { return m_openRegions; }
  SlotEditor2& strip() const noexcept { return *m_strip; }
  // The fold buttons and the program's tag field, in the strip's third row.
  KVUi::Panel& toolbar() const noexcept { return *m_toolbar; }

  std::uint8_t stretch() override { return 1; }
  void doPack() override;
  void notify(const KVUi::Event::Object<KVUi::Component>& event) override;

private:
  void addPanel(KVLib::Ref<KVUi::Component> panel, const char* label, bool visible);
  void togglePanel(KVUi::Component* panel);
  void onSlotSelected();
  // Drops on a program panel select what came; drops on the view make it the slot's.
  void onPanelImport(Bank& dropped);
  void onViewImport(Bank& dropped);
  void scrollTo(int id);

  bool m_openRegions;
  KVUi::Panel* m_toolbar = nullptr;
  SlotEditor2* m_strip = nullptr;
  std::shared_ptr<Toggler> m_toggler;
  std::vector<KVUi::Component*> m_panels;
  KVLib::Ref<KVUi::TransferHandler> m_panelHandler;
  KVLib::NotificationBinder::Handle m_selection, m_panelImports, m_viewImports;
};

// The invisible record of a view's selections and fold memory in the editor state: chunks
// "PSEL" (the program, when one is selected), "GSEL", "RSEL", "MSEL", "WSEL", "LSEL" (indices,
// 64-bit), "CSEL" (cells, x then y), "TOGG" (fold-button id, 32-bit, then 0 or 1).
class SlotSelectionRecord : public KVUi::Spacer {
public:
  SlotSelectionRecord(SlotEditor& editor, std::shared_ptr<SlotPanel::Toggler> toggler);
  std::optional<std::vector<std::uint8_t>> saveState() override;
  // A stream that ends inside a chunk throws (std::ios_base::failure "eof", std::runtime_error).
  void restoreState(const std::vector<std::uint8_t>& state) override;

private:
  SlotEditor& m_editor;
  std::shared_ptr<SlotPanel::Toggler> m_toggler;
};

} // namespace OM::Ui
