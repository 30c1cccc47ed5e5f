/*
 * Builds the wave page of the slot editor: a toolbar, the wave display and a set of tabs, stacked
 * in a split pane, plus the menus that act on the selected waves and segments. Most actions
 * forward to free functions, passing the display's selection as a range read at the moment they
 * run. Enable states come from the bindings in Shared, which follow selection and edit events. The
 * slicer group keeps its settings in SliceState, where buttons, sliders, undo events and wave
 * changes meet. Dialog choices live in m_dialogSettings and are saved as chunks behind the split
 * pane's own state.
 */
#include <om/ui/panels/waveeditor/wavepanel.h>
#include <om/ui/panels/waveeditor/waveeditor.h>

#include <om/ui/commands/load.h>
#include <om/ui/core/statechunks.h>
#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/merge.h>
#include <om/ui/commands/slices.h>
#include <om/ui/commands/splicemap.h>
#include <om/ui/commands/wavelist.h>
#include <om/ui/commands/waveprocess.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/pitchshift.h>
#include <om/ui/dialogs/reorder.h>
#include <om/ui/dialogs/splicemap.h>
#include <om/ui/transfer/handlers.h>
#include <om/ui/undo/copyitems.h>
#include <om/ui/widgets/autoplayer.h>
#include <om/ui/widgets/menus.h>

#include <om/model/wave.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/models/edittags.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <any>
#include <array>
#include <limits>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

using KVPlug::Wave::Range;
using KVPlug::Wave::Segment;
using Item = KVUi::Menu::Item;
using Mode = Segment::Mode;

// Returned by reference when no segment is selected. Its mode None makes leadIsSlice() false and
// shows the pin as off, and its zero bounds send showMarker() to frame 0.
const Segment& noSegment() {
  static const Segment none(0, 0, Mode::None);
  return none;
}

// The waves of the selection in list order.
std::vector<KVLib::Ref<Wave>> selectedWaves(SlotEditor& e) {
  // An index past the end of the list is skipped, so a selection that lags behind a shortened list
  // yields fewer waves instead of reading out of bounds.
  std::vector<KVLib::Ref<Wave>> out;
  const auto* list = e.waves().list();
  if (!list) return out;
  for (std::size_t i : e.waves().indices())
    if (i < list->size()) out.push_back((*list)[i]);
  return out;
}

// The lead selected segment, or the shared empty one.
const Segment& leadSegment(SlotEditor& e) {
  const auto* list = e.loops().list();
  const std::size_t lead = e.loops().lead();
  if (!list || e.loops().empty() || lead >= list->size()) return noSegment();
  return (*list)[lead];
}

// An empty selection passes the test, because no wave fails it. A caller that needs at least one
// wave has to check waveSelected() first, as allWavetables() does.
template <class F> bool everySelected(SlotEditor& e, F test) {
  for (const auto& w : selectedWaves(e))
    if (!test(*w)) return false;
  return true;
}

using Switch = KVUi::get_set_wrapper<std::function<std::int64_t()>, std::function<void(std::int64_t)>>;
using SwitchModel = KVUi::NumberModelImpl<Switch>;

// Maps a pair of boolean functions onto a number model with the range 0 to 1, which is what the
// toggle buttons take. Any value other than 0 written to it counts as on.
std::shared_ptr<KVUi::NumberModel> switchModel(std::function<bool()> get, std::function<void(bool)> set) {
  return std::make_shared<SwitchModel>(Switch{[get] { return std::int64_t(get() ? 1 : 0); },
                                              [set](std::int64_t v) { set(v != 0); }},
                                       0, 1);
}

// The boost level: shown in decibels, 0 to 64 as a linear gain, 1 at reset.
using BoostParam = KVPlug::Param<float, KVPlug::db_type, KVPlug::simple_bounds<float, 0, 64, 1>>;
// The level is shared with the panel through the pointer, so the boost button uses what the slider
// last wrote. Writes are clamped: -1 is stored as 0 and 100 as 64.
struct BoostField {
  std::shared_ptr<float> level;
  float get() const { return *level; }
  void set(float v) const { *level = std::clamp(v, 0.0f, 64.0f); }
};

// A field of the slicer settings as a parameter's storage.
template <class T> struct SliceField {
  // Points straight into the settings held by m_slices, so that object has to stay in place as
  // long as a slider model uses the field. No clamping happens here, unlike in BoostField.
  T* field;
  T get() const { return *field; }
  void set(T v) const { *field = v; }
};
namespace PT = KVPlug;
using CountParam = PT::Param<std::int32_t, PT::plain_type, PT::simple_bounds<std::int32_t, 0, 100, 0>>;
using OnsetThreshold = PT::Param<float, PT::plain_type, PT::simple_bounds<float, 0, 3, 0>>;
using SmoothParam = PT::Param<std::int32_t, PT::percent_type, PT::simple_bounds<std::int32_t, 0, 100, 0>>;
using FilterParam = PT::Param<float, PT::plain_type, PT::simple_bounds<float, 0, 2, 0>>;
using GainParam = PT::Param<float, PT::db_type, PT::simple_bounds<float, 0, 1, 1>>;
using SensitivityParam = PT::Param<float, PT::db_type, PT::simple_bounds<float, 0, 20, 0>>;
using ShortTime = PT::Time<PT::simple_bounds<float, 0, 500, 0>>;
using LongTime = PT::Time<PT::simple_bounds<float, 0, 3000, 0>>;
using LopassParam = PT::Param<std::int32_t, PT::freq_type, PT::simple_bounds<std::int32_t, 0, 22050, 22050>>;

// Written as one 64-bit word between the split pane's state and the panel's own chunks;
// restoreState() searches for it to find where the chunks begin.
constexpr std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();

} // namespace

// What several controls share: the toolbar's enable bindings and the listeners behind them.
struct WavePanel::Shared {
  // Each binding listens to the list whose change can flip its test. An edit can also alter a
  // wave's modified flag or a segment's mode without touching the selection, hence the extra edit
  // listener. The tests hold a reference to the editor, which must outlive this object.
  explicit Shared(SlotEditor& e)
      : waveSelected([&e] { return WavePanel::waveSelected(e); }),
        segmentSelected([&e] { return WavePanel::segmentSelected(e); }),
        saveable([&e] { return WavePanel::waveSaveable(e); }),
        leadSlice([&e] { return WavePanel::leadIsSlice(e); }) {
    waveSelected.on(e.waves().listeners());
    segmentSelected.on(e.loops().listeners());
    leadSlice.on(e.loops().listeners());
    // Selecting another wave changes what "Save wave" would save, edit or no edit.
    saveable.on(e.waves().listeners());
    edits = e.events().addListener(EditorTags::editChange, [this](const Editor::Event&) {
      saveable.changed();
      leadSlice.changed();
    });
  }
  void evaluate() {
    for (Binding* b : {&waveSelected, &segmentSelected, &saveable, &leadSlice}) b->changed();
  }

  // Members are destroyed in reverse order, so edits, whose callback touches the bindings, goes
  // before them. Keep it declared after them.
  Binding waveSelected, segmentSelected, saveable, leadSlice;
  KVUi::Event::Registration edits;
};

// What the slicer group keeps beside its settings: the active slicer and the scheme it slices by.
struct WavePanel::SliceState : WavePanel::SliceSettings {
  std::unique_ptr<Slicing> slicer;
  // Keeps its last value after the slicer is dropped, so it means something only while slicer is
  // set. activeScheme() tests the slicer first for that reason.
  int slicerScheme = -1;
  KVLib::NotificationBinder::Handle selection;
  SlicerFactory factory;
  // Set while the buttons are switched off for a new wave: no snapshots, no slicing.
  bool resetting = false;
};

template <> struct UndoName<WavePanel::SliceSettings> {
  static constexpr std::string_view value = "ExSliceParams";
};

// Compares field by field. A setting added to SliceParams has to be added here too, or two
// snapshots that differ only in it will count as equal.
bool operator==(const WavePanel::SliceSettings& a, const WavePanel::SliceSettings& b) noexcept {
  const SliceParams &x = a.params, &y = b.params;
  return x.onsets.max_frequency == y.onsets.max_frequency && x.onsets.threshold == y.onsets.threshold &&
         x.onsets.peak_filter == y.onsets.peak_filter && x.onsets.smoothing == y.onsets.smoothing &&
         x.slices == y.slices && x.volumeThreshold == y.volumeThreshold && x.attack == y.attack &&
         x.release == y.release && x.minSilence == y.minSilence && x.beatThreshold == y.beatThreshold &&
         x.sensitivity == y.sensitivity && x.hold == y.hold && x.lopass == y.lopass && a.scheme == b.scheme;
}

float WavePanel::volumeThreshold() const noexcept { return m_slices->params.volumeThreshold; }
WavePanel::SliceSettings& WavePanel::sliceSettings() noexcept { return *m_slices; }
std::optional<int> WavePanel::activeScheme() const noexcept {
  if (!m_slices->slicer) return std::nullopt;
  return m_slices->slicerScheme;
}
// Throws for a number outside the button array and also for a button that buildSlicer() has not
// created yet.
KVUi::Button& WavePanel::schemeButton(int scheme) const {
  if (scheme < 0 || scheme >= int(m_schemeButtons.size()) || !m_schemeButtons[std::size_t(scheme)])
    throw std::out_of_range("invalid index");
  return *m_schemeButtons[std::size_t(scheme)];
}

// --- enable tests ---

bool WavePanel::waveSelected(SlotEditor& e) { return !e.waves().empty(); }
bool WavePanel::twoWavesSelected(SlotEditor& e) { return e.waves().size() > 1; }
bool WavePanel::segmentSelected(SlotEditor& e) { return !e.loops().empty(); }

// The editor returns a reference, which cannot be null, so the case of no wave is recognised by
// the address of Wave::none().
bool WavePanel::waveSaveable(SlotEditor& e) {
  Wave& w = e.wave();
  return &w != Wave::none() && w.isModified();
}

bool WavePanel::hasSlices(SlotEditor& e) { return e.wave().info().hasSlices(); }

bool WavePanel::allStereo(SlotEditor& e) {
  return everySelected(e, [](const Wave& w) { return w.info().channels == 2; });
}
bool WavePanel::allMono(SlotEditor& e) {
  return everySelected(e, [](const Wave& w) { return w.info().channels == 1; });
}
bool WavePanel::allWavetables(SlotEditor& e) {
  return waveSelected(e) && everySelected(e, [](const Wave& w) { return w.isWavetable(); });
}
// The cycles of a wavetable are cut from the wave's loops, so a wave without loops cannot be
// turned into one.
bool WavePanel::canMakeWavetable(SlotEditor& e) {
  if (!waveSelected(e)) return false;
  const Wave& w = e.wave();
  return !w.isWavetable() && !w.info().loops.empty();
}
bool WavePanel::bankHasWaves(SlotEditor& e) { return !e.bank().waves.empty(); }
bool WavePanel::leadIsSlice(SlotEditor& e) {
  const Mode m = leadSegment(e).mode;
  return m == Mode::Slice || m == Mode::PinnedSlice;
}

// --- construction ---

WavePanel::WavePanel(SlotEditor& editor, const Pages& pages)
    : KVUi::MultiSplitPane(2, 0), WidgetController(editor), m_dialogSettings(std::make_unique<DialogSettings>()),
      m_pressPoint(std::make_shared<KVUi::Point>()), m_boostLevel(std::make_shared<float>(1.0f)),
      m_slices(std::make_unique<SliceState>()) {
  addStyleClass("wave-panel");
  addStyleClass("editor-panel");
  setFocusable(true);

  // The order matters from here on: the wave editor takes a reference to the player, and the
  // toolbar uses the player, the wave editor, the wave menu and the shared bindings. Each must
  // exist before buildToolbar() runs.
  m_player = std::make_shared<AutoPlayer>(editor, AutoPlayer::WaveKind);
  auto waveEditor = KVLib::makeRef<WaveEditor>(editor, *m_player);
  m_waveEditor = waveEditor.get();

  // Both menus are built from this one list, so the wave menu and the context menu offer the same
  // entries with the same enable tests.
  const KVUi::Menu::Items items = buildMenuItems();
  m_waveMenu = KVLib::makeRef<ActionMenu>(editor, items);
  m_waveMenu->addStyleClass("wave");
  m_waveMenu->setTooltip(tooltipOf("Wave menu"));
  buildContextMenu(items);
  attachMenu(m_waveEditor->waveView(), *m_contextMenu, true);

  m_shared = std::make_shared<Shared>(editor);
  m_slices->factory = pages.slicer;
  buildToolbar();

  waveEditor->setComponentId(editorId);
  waveEditor->setSavesViewState(true);
  add(std::move(waveEditor));

  auto tabs = KVLib::Ref<KVUi::TabbedPane>(new KVUi::TabbedPane(nullptr, KVUi::TabbedPane::Left));
  struct Tab {
    const PageFactory& factory;
    const char* title;
    int id;
    bool menu;
  };
  for (const Tab& t : {Tab{pages.waves, "Waves", wavesTabId, true}, Tab{pages.loops, "Loops/Ranges", loopsTabId, true},
                       Tab{pages.sampler, "Sampler", samplerTabId, false}}) {
    // An empty factory or one that returns nothing gets a blank panel, so the tab is still there
    // and the tabs after it keep their positions.
    KVLib::Ref<KVUi::Component> page = t.factory ? t.factory(editor) : KVLib::Ref<KVUi::Component>();
    if (!page) page = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
    page->setComponentId(t.id);
    page->setSavesViewState(true);
    // The menu goes on the view inside the scroll pane, not on the pane. A page that is not a
    // scroll pane, or has no view, simply gets no menu.
    if (t.menu)
      if (auto* pane = dynamic_cast<KVUi::ScrollPane*>(page.get()))
        if (KVLib::Ref<KVUi::Component> view = pane->view()) attachMenu(*view, *m_waveMenu, false);
    tabs->addTab(std::move(page), t.title, nullptr, tabs->tabCount());
  }
  tabs->setComponentId(tabsId);
  tabs->setSavesViewState(true);
  // The split pane gives the lists a larger share of the height than their weight alone.
  tabs->setWeightAdjust(50);
  m_tabs = tabs.get();
  add(std::move(tabs));

  // Dropped wave files join the bank; the first of them becomes the only selected wave.
  auto drops = KVLib::makeRef<GlobalTransferHandler>(editor, Loader::KindFilter{{Bank::Item::Wave}, true});
  SlotEditor* ed = &editor;
  // Finds the first dropped wave in the editor's list by identity, not by name, so an older wave
  // with the same name is not picked by mistake. If it is not in the list, the selection stays as
  // it was.
  m_imports = drops->bind([ed](const KVUi::TransferSupport&, Editor&, Bank& scratch) {
    if (scratch.waves.empty()) return;
    const Wave* first = scratch.waves.front().get();
    const auto* list = ed->waves().list();
    if (!list) return;
    for (std::size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].get() == first) {
        ed->waves().selectAndNotify(i, true);
        return;
      }
  });
  setTransferHandler(std::move(drops));

  // Comes last because the bindings need their targets first: this gives every bound control its
  // initial state before any event arrives.
  m_shared->evaluate();
}

// Drops the listeners while the members are still alive. Several callbacks hold this or raw
// pointers to child components, and would otherwise be left registered while those go away.
WavePanel::~WavePanel() {
  m_dialogSettings.reset();
  m_imports = {};
  m_registrations.clear();
}

// The listener keeps raw pointers to the view and the menu, so both must outlive the registration.
// With tracksPress the point is stored before the popup opens, because setMarker() reads it when a
// Set entry is chosen later. The stored point is in the view's coordinates, while the popup needs
// root coordinates.
void WavePanel::attachMenu(KVUi::Component& view, KVUi::Menu& menu, bool tracksPress) {
  KVUi::Component* v = &view;
  KVUi::Menu* m = &menu;
  std::shared_ptr<KVUi::Point> press = tracksPress ? m_pressPoint : nullptr;
  m_registrations.push_back(view.mouseEvents().addListener([v, m, press](const KVUi::MouseEvent& e) {
    if (e.tag != KVUi::MouseEvent::Pressed || e.button != 3) return;
    if (press) *press = e.point;
    if (KVUi::Frame* f = v->frame()) m->popup(f, v->pointToRoot(e.point));
  }));
}

std::optional<Range> WavePanel::range() const { return m_waveEditor->selection(); }

// Each entry pairs an action with an optional enable test that asks the editor when it is called,
// so the list need not be rebuilt when the selection changes. Goto has to stay the first entry,
// since buildContextMenu() inserts its Set submenu directly after it.
KVUi::Menu::Items WavePanel::buildMenuItems() {
  SlotEditor* ed = &editor();
  using Test = std::function<bool()>;
  auto action = [](const char* text, std::function<void()> run, Test enabled = {}) {
    auto i = KVLib::makeRef<Item>(KVUi::Value(std::string(text)), 0);
    i->setAction(std::move(run));
    if (enabled) i->setEnabledTest(std::move(enabled));
    return i;
  };
  auto submenu = [](const char* text, const KVUi::Menu::Items& entries) {
    auto i = KVLib::makeRef<Item>(entries);
    i->value = KVUi::Value(std::string(text));
    return i;
  };
  auto separator = [] { return KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator}); };
  auto is = [ed](bool (*test)(SlotEditor&)) -> Test { return [ed, test] { return test(*ed); }; };
  // The range is fetched when an entry runs.
  auto ranged = [this, ed](void (*op)(SlotEditor&, std::optional<Range>)) {
    return [this, ed, op] { op(*ed, range()); };
  };
  const Test wave = is(waveSelected), segment = is(segmentSelected), slices = is(hasSlices);

  KVUi::Menu::Items gotoItems;
  // The position in this array is cast to What, so the order must match that enum. The same holds
  // for the copy in buildContextMenu().
  const std::array<const char*, 4> markers{"Start", "End", "Loop Start", "Loop End"};
  for (int w = 0; w < 4; ++w) gotoItems.push_back(action(markers[std::size_t(w)], [this, w] { showMarker(What(w)); }, wave));

  KVUi::Menu::Items top;
  top.push_back(submenu("Goto", gotoItems));
  top.push_back(separator());
  top.push_back(action("Load wave", [ed] { loadWaves(*ed); }));
  top.push_back(action("Save wave", [ed] { saveWaves(*ed, false); }, is(waveSaveable)));
  top.push_back(action("Save wave as", [ed] { saveWaves(*ed, true); }, wave));
  top.push_back(action("Duplicate wave", [ed] { duplicateWave(*ed); }, wave));
  top.push_back(separator());
  top.push_back(action("Delete wave", [ed] { deleteWave(*ed); }, wave));
  top.push_back(action("Delete unused waves", [ed] { deleteUnusedWaves(*ed); }));
  top.push_back(separator());
  top.push_back(action("Load replacement wave", [ed] { loadReplacementWave(*ed); }, wave));
  top.push_back(action("Replace mappings", [ed] { replaceWaves(*ed); }, is(twoWavesSelected)));
  top.push_back(separator());
  top.push_back(action("Merge waves", [this] { mergeWaves(); }, is(twoWavesSelected)));
  top.push_back(separator());

  KVUi::Menu::Items newItems{action("Loop", ranged(&newLoop), wave), action("Range", ranged(&newRange), wave)};
  KVUi::Menu::Items assignItems{action("Loop", [ed] { assignLoop(*ed); }, segment),
                                action("Range", [ed] { assignRange(*ed); }, segment)};
  KVUi::Menu::Items loopItems{
      submenu("New", newItems),
      action("Duplicate", [ed] { duplicateLoop(*ed); }, segment),
      action("Delete", [ed] { deleteLoops(*ed); }, segment),
      action("Delete All", [ed] { deleteAllLoops(*ed); }, segment),
      submenu("Assign", assignItems),
      separator(),
      action("Auto-detect new loop", [this, ed] { findLoop(*ed, range(), 0.0f, false); }, wave),
      action("Auto-detect single cycle/minimal loop", [this, ed] { findSingleCycleLoop(*ed, range(), false); }, wave),
  };
  top.push_back(submenu("Loop/range", loopItems));
  top.push_back(separator());

  KVUi::Menu::Items sliceItems{
      action("Layout slices", [ed] { layoutSlices(*ed); }, slices),
      action("Delete all slices", [ed] { deleteAllSlices(*ed); }, slices),
      action("Slices to waves", [ed] { slicesToWaves(*ed); }, slices),
      action("Remove overlap", [ed] { removeSliceOverlap(*ed); }, slices),
  };
  top.push_back(submenu("Slice", sliceItems));
  top.push_back(separator());

  // Trim Bounds borrows the threshold of the volume envelope slicer, so moving that slider also
  // changes which bounds are detected.
  KVUi::Menu::Items detectItems{
      action("Pitch", ranged(&detectPitch), wave),
      action("Tempo", ranged(&detectTempo), wave),
      action("Trim Bounds", [this, ed] { detectBounds(*ed, range(), volumeThreshold()); }, wave),
  };
  top.push_back(submenu("Detect", detectItems));
  top.push_back(separator());

  KVUi::Menu::Items editItems{
      action("Normalize", ranged(&normalizeWave), wave),
      action("Normalize Wavetable", ranged(&normalizeWavetable), is(allWavetables)),
      action("DC remove", ranged(&dcRemoveWave), wave),
      action("Trim", ranged(&trimWave), wave),
      action("Trim to loop", [ed] { trimToLoop(*ed); }, wave),
      action("Cut range", ranged(&cutWaveRange), wave),
      action("Duplicate range", ranged(&duplicateRange), wave),
      action("Reverse", ranged(&reverseWave), wave),
      action("Stereo to mono", ranged(&stereoToMonoWave), is(allStereo)),
      action("Mono to stereo", ranged(&monoToStereoWave), is(allMono)),
      action("Swap channels", ranged(&swapWaveChannels), is(allStereo)),
      action("Fade in", ranged(&fadeInWave), wave),
      action("Fade out", ranged(&fadeOutWave), wave),
      action("Pitch shift", [this] { pitchShift(); }, wave),
  };
  top.push_back(submenu("Edit", editItems));
  top.push_back(separator());
  top.push_back(action("Remove bounds", [ed] { removeBounds(*ed); }, [ed] { return hasBounds(*ed); }));
  top.push_back(separator());
  top.push_back(action("Sort by content", [this] { sortByContent(); }, is(bankHasWaves)));
  top.push_back(separator());
  top.push_back(action("Splice map", [this] { spliceMap(); }, is(bankHasWaves)));
  top.push_back(separator());
  top.push_back(action("Create wavetable", [this] { createWavetable(); }, is(canMakeWavetable)));
  top.push_back(action("Rebuild peaks", [ed] { rebuildSelectedWavePeaks(*ed); }, wave));
  return top;
}

// Takes the first entry, adds Set, then appends the rest, so items must not be empty. The Set
// entries belong here and not in the wave menu, because they need the point that was pressed in
// the wave view.
void WavePanel::buildContextMenu(const KVUi::Menu::Items& items) {
  KVUi::Menu::Items setItems;
  const std::array<const char*, 4> markers{"Start", "End", "Loop Start", "Loop End"};
  SlotEditor* ed = &editor();
  for (int w = 0; w < 4; ++w) {
    auto i = KVLib::makeRef<Item>(KVUi::Value(std::string(markers[std::size_t(w)])), 0);
    i->setAction([this, w] { setMarker(What(w)); });
    i->setEnabledTest([ed] { return waveSelected(*ed); });
    setItems.push_back(std::move(i));
  }
  auto set = KVLib::makeRef<Item>(setItems);
  set->value = KVUi::Value(std::string("Set"));
  KVUi::Menu::Items context{items.front(), set};
  context.insert(context.end(), items.begin() + 1, items.end());
  m_contextMenu = KVLib::makeRef<KVUi::Menu>(context, std::uint64_t(0), 0u);
}

void WavePanel::buildToolbar() {
  SlotEditor* ed = &editor();
  Shared& shared = *m_shared;
  auto bar = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  KVUi::Panel* toolbar = bar.get();
  // The order of the calls is the order on the bar. The raw pointer is taken before the reference
  // is moved into the toolbar, and stays usable as long as the toolbar holds the component.
  auto place = [toolbar](KVLib::Ref<KVUi::Component> c, const char* styleId, const char* styleClass, const char* tip) {
    KVUi::Component* raw = c.get();
    if (styleId && *styleId) raw->setStyleId(styleId);
    if (styleClass && *styleClass) raw->addStyleClass(styleClass);
    if (tip && *tip) raw->setTooltip(tooltipOf(tip));
    toolbar->add(std::move(c));
    return raw;
  };
  auto button = [&](const char* styleId, const char* styleClass, const char* tip, std::function<void()> run,
                    Binding* enabled) {
    // A standard push button acts once per click (a plain press model acts on press and release).
    auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, KVUi::StyleFlags::Standard);
    KVUi::Button* raw = b.get();
    m_registrations.push_back(raw->addActionListener(std::move(run)));
    place(std::move(b), styleId, styleClass, tip);
    if (enabled) enabled->bindSetter(*raw, Binding::enabling());
    return raw;
  };
  // A nonzero id gives the button a component id and has its state saved with the view. The pin
  // passes 0, because its state follows the lead segment and is not a preference of the panel.
  auto toggle = [&](const char* styleId, const char* styleClass, const char* tip, std::shared_ptr<KVUi::NumberModel> model,
                    int id) {
    auto b = KVLib::makeRef<KVUi::Button>(std::move(model), std::string(), 0, 0x400);
    KVUi::Button* raw = b.get();
    place(std::move(b), styleId, styleClass, tip);
    if (id) {
      raw->setComponentId(id);
      raw->setSavesViewState(true);
    }
    return raw;
  };
  auto separator = [&] { place(KVLib::makeRef<KVUi::HSpacer>(0), nullptr, "toolbar-separator", nullptr); };

  place(KVLib::Ref<KVUi::Component>(m_waveMenu), nullptr, nullptr, nullptr);
  button("load", "wave", "Load wave", [ed] { loadWaves(*ed); }, nullptr);
  button("save", "wave", "Save wave", [ed] { saveWaves(*ed, false); }, &shared.saveable);
  button("save-as", "wave", "Save wave as", [ed] { saveWaves(*ed, true); }, &shared.waveSelected);
  separator();
  button("new", "loop", "New Loop", [this, ed] { newLoop(*ed, range()); }, &shared.waveSelected);
  button("new", "range", "New Range", [this, ed] { newRange(*ed, range()); }, &shared.waveSelected);
  button("duplicate", "loop", "Duplicate Loop/range", [ed] { duplicateLoop(*ed); }, &shared.segmentSelected);
  // The pin follows edits made elsewhere at the next poll.
  using W = Switch;
  auto pin = std::make_shared<KVPlug::PollingValueModel<SwitchModel>>(
      &ed->pollSource(), W{[ed] { return std::int64_t(leadSegment(*ed).mode == Mode::PinnedSlice ? 1 : 0); },
                           [ed](std::int64_t v) { setSlicePinned(*ed, v != 0); }},
      0, 1);
  shared.leadSlice.bindSetter(*toggle("pin", "pin", "Pin/unpin slice", pin, 0), Binding::enabling());
  separator();
  WaveEditor* we = m_waveEditor;
  toggle("overlay", "loop", "Enable loop overlay",
         switchModel([we] { return we->loopOverlay(); }, [we](bool on) { we->setLoopOverlay(on); }), overlayId);
  toggle("snap", nullptr, "Enable zero snapping",
         switchModel([we] { return we->zeroSnap(); }, [we](bool on) { we->setZeroSnap(on); }), snapId);
  separator();

  // Handed over as a function, so the key listener and the play button ask for the selection when
  // playback starts and not once at construction.
  auto rangeProvider = [this] { return range(); };
  m_player->bindKeyListener(*this, rangeProvider);
  KVUi::Component* play = place(m_player->playButton(rangeProvider), "play", nullptr, "Play wave (Hotkey: 'p')");
  play->setComponentId(playId);
  shared.waveSelected.bindSetter(*play, Binding::enabling());
  KVUi::Component* loop = place(m_player->loopButton(), "loop", nullptr, "Loop playback");
  loop->setComponentId(loopId);
  loop->setSavesViewState(true);
  KVUi::Component* autoPlay = place(m_player->autoButton(), "auto", nullptr, "Auto play wave on click");
  autoPlay->setComponentId(autoId);
  autoPlay->setSavesViewState(true);
  separator();
  buildSlicer(*toolbar);
  separator();

  auto level = std::make_shared<KVPlug::Uix::ParamModel<BoostParam, BoostField>>(BoostField{m_boostLevel});
  auto slider = KVLib::makeRef<KVUi::TextSlider>(std::move(level), 4, KVUi::StyleFlags{0x4000});
  KVUi::Component* levelSlider = place(std::move(slider), "boost-level", "wave", "Volume boost level");
  levelSlider->setComponentId(boostLevelId);
  shared.waveSelected.bindSetter(*levelSlider, Binding::enabling());
  button("boost", "wave", "Boost sample volume", [this, ed] { boostWave(*ed, boostLevel(), range()); }, &shared.waveSelected);
  place(KVLib::makeRef<KVUi::HSpacer>(100), nullptr, nullptr, nullptr);
  place(KVLib::makeRef<KVUi::Label>(std::string("Grid"), 0, 0), nullptr, nullptr, nullptr);
  toggle("toggle-grid", nullptr, "Toggle grid", switchModel([we] { return we->grid(); }, [we](bool on) { we->setGrid(on); }),
         gridId);

  m_toolbar = toolbar;
  add(std::move(bar));
}

// --- the slicer group ---

void WavePanel::buildSlicer(KVUi::Panel& toolbar) {
  SlotEditor& e = editor();
  SliceParams& p = m_slices->params;
  Binding& waveSelected = m_shared->waveSelected;
  auto label = [&](const char* text, std::uint32_t flags) {
    toolbar.add(KVLib::makeRef<KVUi::Label>(std::string(text), 0, flags));
  };
  // The null pointer argument carries only a type: it lets P be deduced, and P fixes the range,
  // the display unit and the storage type that field must have. The component id is the scheme
  // number, so sliders of one scheme share it.
  auto slider = [&]<class P>(P*, typename P::storage_type* field, const char* styleId, const char* tip, int scheme,
                             std::uint64_t width) {
    using W = SliceField<typename P::storage_type>;
    // The polling model picks up values that change behind the slider's back, as when undo puts
    // older settings into the same fields.
    auto model = std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<P, W>>>(&e.pollSource(), W{field});
    auto s = KVLib::makeRef<KVUi::TextSlider>(std::move(model), width, KVUi::StyleFlags{0x4000});
    KVUi::TextSlider* raw = s.get();
    raw->setStyleId(styleId);
    raw->addStyleClass("slice");
    raw->setTooltip(tooltipOf(tip));
    raw->setComponentId(scheme);
    // Before the controller's: the snapshot joins the gesture's edit scope when it opens.
    using WidgetEvents = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>;
    m_registrations.push_back(static_cast<WidgetEvents&>(*raw).addListener(
        [this, scheme](const KVUi::Event::Object<KVUi::Component>& ev) { sliderEvent(scheme, ev.tag); }));
    watch(*raw, State::All);
    toolbar.add(std::move(s));
    return raw;
  };
  // n is at once the index into m_schemeButtons, the component id and the number passed to the
  // slicer factory, so the four buttons must use 0 to 3.
  auto scheme = [&](int n, const char* styleId, const char* tip) {
    auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, KVUi::StyleFlags::Toggle);
    KVUi::Button* raw = b.get();
    raw->setStyleId(styleId);
    raw->addStyleClass("slice");
    raw->setTooltip(tooltipOf(tip));
    raw->setComponentId(n);
    m_registrations.push_back(raw->addActionListener([this, n] { schemeToggled(n); }));
    watch(*raw, State::All);
    waveSelected.bindSetter(*raw, Binding::enabling());
    m_schemeButtons[std::size_t(n)] = raw;
    toolbar.add(std::move(b));
  };

  label("Slice/#", 4);
  waveSelected.bindSetter(*slider((CountParam*)nullptr, &p.slices, "num", "Number of slices", 0, 3), Binding::enabling());
  scheme(0, "evenly", "Slice sample into even parts");
  label("Slice/Beat", 6);
  for (KVUi::Component* c :
       {static_cast<KVUi::Component*>(slider((OnsetThreshold*)nullptr, &p.onsets.threshold, "threshold",
                                             "Transient filter threshold 0-3.\nLower values will include less significant "
                                             "transients.\n         ",
                                             1, 3)),
        static_cast<KVUi::Component*>(slider((SmoothParam*)nullptr, &p.onsets.smoothing, "smooth",
                                             "Transient filter smoothing\nSmooths transient threshold between candiates "
                                             "eliminating less accute ones.\n",
                                             1, 3)),
        static_cast<KVUi::Component*>(slider((FilterParam*)nullptr, &p.onsets.peak_filter, "filter",
                                             "Peak filter\n0-2. Determines final threshold for including a transient in "
                                             "slice set\n",
                                             1, 4))})
    waveSelected.bindSetter(*c, Binding::enabling());
  scheme(1, "transient", "Beat/transient slicer");
  toolbar.add(KVLib::makeRef<KVUi::HSpacer>(0))->addStyleClass("toolbar-separator");
  // These four sliders and the four beat sliders below take turns on the toolbar; showBeat() hides
  // one set whenever it shows the other.
  m_envelopeSliders = {slider((GainParam*)nullptr, &p.volumeThreshold, "threshold", "Volume based slicer threshold.", 2, 4),
                       slider((ShortTime*)nullptr, &p.attack, "attack", "Volume based slicer envelope attack.", 2, 4),
                       slider((ShortTime*)nullptr, &p.release, "release", "Volume based slicer envelope release.", 2, 4),
                       slider((LongTime*)nullptr, &p.minSilence, "min_silence", "Volume based slicer min silence.", 2, 4)};
  m_beatSliders = {slider((GainParam*)nullptr, &p.beatThreshold, "threshold", "Beat enveloper slicer threshold.", 3, 4),
                   slider((SensitivityParam*)nullptr, &p.sensitivity, "sensitivity", "Beat enveloper slicer sensitivity.", 3, 4),
                   slider((ShortTime*)nullptr, &p.hold, "release", "Beat enveloper slicer hold.", 3, 4),
                   slider((LopassParam*)nullptr, &p.lopass, "lopass", "Beat enveloper slicer lopass filter.", 3, 4)};
  scheme(2, "envelope", "Volume envelope slicer");
  scheme(3, "beat", "Envelope slicer beat detection");
  // The beat toggle shows its own parameters in place of the volume envelope's.
  auto showBeat = [this] {
    const bool beat = m_schemeButtons[3]->isSelected();
    for (KVUi::Component* c : m_envelopeSliders) c->setVisible(!beat);
    for (KVUi::Component* c : m_beatSliders) c->setVisible(beat);
  };
  m_registrations.push_back(m_schemeButtons[3]->addActionListener(showBeat));
  // Called once by hand for the initial state, since the listener runs only on a toggle. It reads
  // button 3, so scheme(3) has to come before it.
  showBeat();

  // A new wave ends the slicing and forgets the scheme.
  m_slices->selection = KVLib::NotificationBinder::Handle(e.waves().listeners().bind([this] { resetSlicer(); }));
  m_registrations.push_back(e.undoQueue().addListener([this](const KVUi::Undo::QueueEvent&) { followUndo(); }));
}

// Adds an undo action for the settings, and has to run before they change so that the old values
// are the ones kept. The pointer is to the base class, so the parameters and the scheme take part,
// but not the slicer, its factory or the resetting flag.
void WavePanel::snapshotSlices() {
  SliceSettings* live = m_slices.get();
  std::array<SliceSettings*, 1> items{live};
  editor().addAction(std::make_unique<CopyItems<SliceSettings, SliceSettings*>>(editor(), State::All, items.begin(), items.end()));
}

// Runs on each toggle of a scheme button, whether clicked or set by code. Switching on clears the
// other buttons, obtains a slicer for the scheme and applies the current settings. Switching off
// drops the slicer and leaves the slices already made alone. During a reset it does nothing, so no
// undo step is recorded.
void WavePanel::schemeToggled(int scheme) {
  SliceState& st = *m_slices;
  if (st.resetting) return;
  snapshotSlices();
  if (!m_schemeButtons[std::size_t(scheme)]->isSelected()) {
    // Off also forgets the scheme, so the undo listener does not turn it on and slice again.
    st.slicer.reset();
    st.scheme.reset();
    return;
  }
  // Deselecting another button can come back into this method through that button's listener,
  // which clears the slicer and the scheme. That is why the new scheme is stored after this loop;
  // stored before, it would be lost.
  for (int other = 0; other < 4; ++other)
    if (other != scheme && m_schemeButtons[std::size_t(other)]->isSelected()) m_schemeButtons[std::size_t(other)]->setSelected(false);
  st.scheme = scheme;
  // A slicer already working on this scheme is used again. Without a factory the slicer stays
  // null, and the button is on but nothing is sliced.
  if (!st.slicer || st.slicerScheme != scheme) {
    st.slicer.reset();
    if (st.factory) st.slicer = st.factory(editor(), scheme);
    st.slicerScheme = scheme;
  }
  if (st.slicer && editor().canEdit()) st.slicer->apply(st.params);
}

// Sliders of an inactive scheme only change their setting, which takes effect when that scheme is
// switched on. For the active one, the start of a gesture takes a single snapshot and each change
// slices again, so one undo step covers the whole drag.
void WavePanel::sliderEvent(int scheme, std::uint64_t tag) {
  SliceState& st = *m_slices;
  if (!st.slicer || st.slicerScheme != scheme) return;
  if (tag == KVUi::Tags::editBegin) snapshotSlices();
  else if (tag == KVUi::Tags::editChange && editor().canEdit()) st.slicer->apply(st.params);
}

// The flag makes schemeToggled() return at once while the buttons go off, so choosing another wave
// adds no undo steps. It is lowered on an exception too; left set, it would make the scheme
// buttons ignore later clicks.
void WavePanel::resetSlicer() {
  SliceState& st = *m_slices;
  st.scheme.reset();
  st.slicer.reset();
  st.resetting = true;
  try {
    for (KVUi::Button* b : m_schemeButtons)
      if (b && b->isSelected()) b->setSelected(false);
  } catch (...) {
    st.resetting = false;
    throw;
  }
  st.resetting = false;
}

// Brings the buttons in line with the settings after an undo queue event. A stored scheme whose
// button is off is switched on, which runs schemeToggled() and slices again; if the button is
// already on, nothing happens. Without a scheme the slicer is dropped and the buttons go off under
// the flag, so this adds no new snapshot.
void WavePanel::followUndo() {
  SliceState& st = *m_slices;
  if (st.scheme) {
    if (*st.scheme >= 0 && *st.scheme < 4 && !m_schemeButtons[std::size_t(*st.scheme)]->isSelected())
      m_schemeButtons[std::size_t(*st.scheme)]->setSelected(true);
    return;
  }
  st.slicer.reset();
  st.resetting = true;
  for (KVUi::Button* b : m_schemeButtons)
    if (b && b->isSelected()) b->setSelected(false);
  st.resetting = false;
}

// --- actions ---

void WavePanel::showMarker(What what) {
  SlotEditor& e = editor();
  const Wave& w = e.wave();
  // With no segment selected this is the shared empty one, so both loop entries scroll to frame 0.
  const Segment& s = leadSegment(e);
  std::uint32_t position = 0;
  switch (what) {
  case Start: position = w.info().start; break;
  case End: position = w.info().end; break;
  case LoopStart: position = s.start; break;
  case LoopEnd: position = s.end; break;
  default: return;
  }
  // positionToX answers in the pane's coordinates (the view's left edge included, which moves
  // as it scrolls); scrollRectToVisible takes the view's own.
  auto& view = m_waveEditor->waveView();
  const KVUi::Rect b = view.bounds();
  const double x = m_waveEditor->positionToX(position) - b.x1;
  // Asks for a strip of 10 units on either side, so the marker does not end up right at the
  // border. With the view's left edge at -300 and a marker at 200 in the pane, x is 500 and the
  // strip runs from 490 to 510.
  view.scrollRectToVisible(KVUi::Rect(x - 10, 0, x + 10, b.y2 - b.y1));
}

void WavePanel::setMarker(What what) {
  if (what < Start || what > LoopEnd) return;
  SlotEditor& e = editor();
  // The tests come before the edit scope is opened, so a refused call leaves no edit behind.
  if (!waveSelected(e) || !e.canEdit()) return;
  Wave& w = e.wave();
  auto& info = w.info();
  // The point was stored by attachMenu() when the menu opened, so the marker lands where the press
  // was and not where the menu entry was clicked.
  const std::int64_t frame = std::clamp<std::int64_t>(m_waveEditor->xToPosition(m_pressPoint->x), 0, info.frames);
  const std::uint32_t at = std::uint32_t(frame);
  Editor::Edit edit(e, Editor::States{State::WaveDataInfo, State::Segment});
  // Markers stay ordered: a start never passes its end, a loop stays inside the play range.
  switch (what) {
  case Start: info.start = std::min(at, info.end); break;
  case End: info.end = std::max(at, info.start); break;
  default: {
    const std::size_t lead = e.loops().lead();
    if (e.loops().empty() || lead >= info.loops.size()) break;
    Segment& s = info.loops[lead];
    // With a play range of 100..900 and a segment at 300..500, a loop start set at 700 stops at
    // 500, one set at 50 stops at 100, and a loop end set at 950 stops at 900. The inner max and
    // min keep the limits in order when the segment lies outside the play range, as std::clamp
    // requires.
    if (what == LoopStart) s.start = std::clamp(at, info.start, std::max(info.start, s.end));
    else s.end = std::clamp(at, std::min(s.start, info.end), info.end);
    break;
  }
  }
}

// Sorting 1 orders by start, 2 by name, and anything else keeps the list order; the numbers follow
// the entries of the dialog's sorting box. Segments 512..1024 and 0..512 with sorting 1 give
// 0..512 first. Equal keys keep their relative order. The vector is a copy, so the wave's own
// loops are not rearranged.
std::vector<Range> WavePanel::wavetableCycles(std::vector<Segment> segments, int sorting) {
  if (sorting == 1)
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  else if (sorting == 2)
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.name < b.name; });
  std::vector<Range> cycles;
  cycles.reserve(segments.size());
  for (const Segment& s : segments) cycles.emplace_back(s.start, s.end);
  return cycles;
}

void WavePanel::createWavetable() {
  static constexpr std::array<std::uint32_t, 6> sizes{256, 512, 1024, 2048, 4096, 8192};
  static constexpr std::array<std::uint32_t, 4> rates{44100, 48000, 88200, 96000};
  SlotEditor& e = editor();

  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)));
  auto dropdown = [](auto values, int id, std::uint64_t selected) {
    std::vector<KVUi::Value> items;
    for (auto v : values) items.emplace_back(std::string(v));
    auto d = KVLib::makeRef<KVUi::Dropdown>(std::move(items), 0, KVUi::StyleFlags{0x10000});
    d->setComponentId(id);
    d->select(selected);
    return d;
  };
  auto texts = [](const auto& numbers) {
    std::vector<std::string> t;
    for (auto n : numbers) t.push_back(std::to_string(n));
    return t;
  };
  content->add(KVLib::makeRef<KVUi::Label>(std::string("Cycle size"), 0, 0));
  // The last argument is an index into the list, not a value: 3 preselects 2048 here, 0 preselects
  // 44100 below, and 1 preselects Start for the sorting.
  auto size = dropdown(texts(sizes), cycleSizeId, 3);
  KVUi::Dropdown* sizeBox = size.get();
  content->add(std::move(size));
  content->add(KVLib::makeRef<KVUi::Label>(std::string("Sample rate"), 0, 0));
  auto rate = dropdown(texts(rates), sampleRateId, 0);
  KVUi::Dropdown* rateBox = rate.get();
  content->add(std::move(rate));
  auto only = KVLib::makeRef<KVUi::Checkbox>(std::string("Only selected loops"), 0, KVUi::StyleFlags{});
  only->setComponentId(onlySelectedId);
  KVUi::Checkbox* onlyBox = only.get();
  content->add(std::move(only));
  content->add(KVLib::makeRef<KVUi::Label>(std::string("Range sorting"), 0, 0));
  auto sorting = dropdown(std::vector<std::string>{"None", "Start", "Name"}, rangeSortingId, 1);
  KVUi::Dropdown* sortBox = sorting.get();
  content->add(std::move(sorting));
  auto buttons = KVLib::makeRef<KVUi::Panel>();
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(1));
  buttons->add(okButton());
  buttons->add(cancelButton());
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(1));
  content->add(std::move(buttons));

  KVUi::Frame* parent = editorFrame(e);
  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"ui-dialog", "wavetable-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Make wavetable");
  dialog->close();
  if (!ok) return;

  // A box without a valid lead falls back to its first entry, so the array lookups below stay in
  // bounds.
  auto pick = [](KVUi::Dropdown& d, std::size_t count) {
    const std::uint64_t lead = d.selectionModel()->lead();
    return lead < count ? std::size_t(lead) : std::size_t(0);
  };
  const std::uint32_t cycleSize = sizes[pick(*sizeBox, sizes.size())];
  const std::uint32_t sampleRate = rates[pick(*rateBox, rates.size())];
  const int order = int(pick(*sortBox, 3));
  KVLib::Ref<Wave> source(&e.wave());
  std::vector<Segment> segments;
  // The raw control pointers are still usable after the dialog has closed, because content holds
  // the controls until this method returns.
  if (onlyBox->isSelected()) {
    const auto& loops = source->info().loops;
    for (std::size_t i : e.loops().indices())
      if (i < loops.size()) segments.push_back(loops[i]);
  } else {
    segments = source->info().loops;
  }
  if (segments.empty()) return;
  // The qualified name is needed: inside the class, createWavetable would find the member without
  // arguments and hide the free function. The calls to spliceMap, sortByContent and mergeWaves
  // below are qualified for the same reason.
  KVLib::Ref<Wave> made = OM::Ui::createWavetable(e, source, wavetableCycles(std::move(segments), order), cycleSize, sampleRate);
  if (!made) return;
  const auto* list = e.waves().list();
  if (!list) return;
  // The new wave is looked up by identity and becomes the selected one. That counts as a wave
  // change, so resetSlicer() also ends any slicing in progress.
  for (std::size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].get() == made.get()) {
      e.waves().selectAndNotify(i, true);
      return;
    }
}

// Cancelling leaves the wave and the remembered amount untouched. The amount is stored after the
// shift, so if the operation throws, the next dialog still starts from the previous one.
void WavePanel::pitchShift() {
  SlotEditor& e = editor();
  const std::optional<std::int32_t> amount = PitchShiftDialog::ask(e, m_dialogSettings->pitchShift);
  if (!amount) return;
  pitchShiftWave(e, *amount, range());
  m_dialogSettings->pitchShift = *amount;
}

void WavePanel::spliceMap() {
  SlotEditor& e = editor();
  const std::optional<SpliceMapOptions> options = SpliceMapDialog::ask(e, m_dialogSettings->spliceMapOptions);
  if (!options) return;
  // The range is read after the dialog closes, so the selection at that moment is the one that
  // counts.
  OM::Ui::spliceMap(e, *options, range());
  m_dialogSettings->spliceMapOptions = *options;
}

void WavePanel::sortByContent() { OM::Ui::sortByContent(editor(), m_dialogSettings->sortKeys); }

void WavePanel::mergeWaves() {
  std::vector<KVLib::Ref<Wave>> waves = selectedWaves(editor());
  (void)OM::Ui::mergeWaves(editor(), waves);
}

// --- saved state ---

std::optional<std::vector<std::uint8_t>> WavePanel::saveState() {
  const std::optional<std::vector<std::uint8_t>> base = MultiSplitPane::saveState();
  KVLib::IO::ByteStream out;
  {
    KVLib::IO::Writer w(out);
    if (base && !base->empty()) w.write(base->data(), base->size());
    // The layout is the split pane's bytes, this marker word, then the chunks splm, wsrt and wcnt.
    // restoreState() looks for the marker in steps of 8 bytes, so it is found only if the bytes
    // before it fill whole 64-bit words.
    w.write(allOnes);
    {
      // Each chunk writer has a block of its own, so one chunk is finished before the next begins.
      // The outer block ends the last chunk and the writer before the stream is released.
      KVLib::IO::ChunkWriter chunk(w, "splm");
      KVLib::IO::ByteStream text;
      spliceMapPresetAdaptor().write(text, std::string(), std::any(m_dialogSettings->spliceMapOptions));
      const std::vector<std::uint8_t> bytes = text.release();
      w.write(bytes.data(), bytes.size());
    }
    {
      KVLib::IO::ChunkWriter chunk(w, "wsrt");
      KVLib::IO::ByteStream text;
      waveSortPresetAdaptor().write(text, std::string(), std::any(m_dialogSettings->sortKeys));
      const std::vector<std::uint8_t> bytes = text.release();
      w.write(bytes.data(), bytes.size());
    }
    // Holds the bare 32-bit amount, without a preset around it, which is why the reader insists on
    // exactly 4 bytes.
    KVLib::IO::ChunkWriter chunk(w, "wcnt");
    w.write(m_dialogSettings->pitchShift);
  }
  return out.release();
}

// Splits the bytes at the marker: whole words before it go to the split pane, the rest is read as
// chunks. With 24 bytes of pane state the search stops at words = 3, and the chunks start at byte
// 32. Without a marker the pane gets all the whole words and the dialog settings keep their
// values.
void WavePanel::restoreState(const std::vector<std::uint8_t>& state) {
  const std::size_t size = state.size();
  std::size_t words = 0;
  bool marked = false;
  while ((words + 1) * 8 <= size) {
    std::uint64_t v = 0;
    // Builds the word from its highest byte down, which reads it as little-endian whatever the
    // host's byte order is.
    for (int b = 7; b >= 0; --b) v = (v << 8) | state[words * 8 + std::size_t(b)];
    if (v == allOnes) {
      marked = true;
      break;
    }
    ++words;
  }
  MultiSplitPane::restoreState(std::vector<std::uint8_t>(state.begin(), state.begin() + std::ptrdiff_t(words * 8)));
  if (!marked) return;

  // Whatever a chunk holds is checked against the blob before it is read; the first bad chunk
  // ends the reading, and what was read before it stays.
  forEachStateChunk(state, (words + 1) * 8,
                    [&](std::uint32_t id, const std::uint8_t* payload, std::size_t length) {
    // An exception from a reader is turned into false, which ends the reading instead of failing
    // the whole restore. An id that matches none of the branches returns true, so unknown chunks
    // are passed over.
    try {
      KVLib::IO::ByteInStream in(payload, std::int64_t(length));
      if (id == 0x73706C6D) {  // 'splm'
        // The pointer form of any_cast gives null for another type instead of throwing. The
        // setting is assigned only after that check, so a bad chunk leaves the old options in
        // place.
        std::any read = spliceMapPresetAdaptor().read(in).payload;
        const auto* options = std::any_cast<SpliceMapOptions>(&read);
        if (!options) return false;
        m_dialogSettings->spliceMapOptions = *options;
      } else if (id == 0x77737274) {  // 'wsrt'
        std::any read = waveSortPresetAdaptor().read(in).payload;
        const auto* sorts = std::any_cast<WaveSorts>(&read);
        if (!sorts) return false;
        m_dialogSettings->sortKeys = *sorts;
      } else if (id == 0x77636E74) {  // 'wcnt'
        if (length != 4) return false;
        KVLib::IO::Reader r(in);
        m_dialogSettings->pitchShift = r.read<std::int32_t>();
      }
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

} // namespace OM::Ui
