// The wave tab over a slot with sox-made waves: its component tree, the enabled states of the
// toolbar and the menus over selections of none, one and several waves, each menu command as
// one undo step that undo takes back, the dialogs' remembered settings, and the saved state's
// bytes with hostile blobs.
#include "paneltest.h"

#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/pitchshift.h>
#include <om/ui/dialogs/splicemap.h>
#include <om/ui/panels/looplist/looplist.h>
#include <om/ui/panels/regions/slicer.h>
#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/panels/waveeditor/wavepanel.h>
#include <om/ui/panels/wavelist/wavelist.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvplug/uix/flavours.h>
#include <kvplug/wave/data.h>
#include <kvplug/wave/source.h>
#include <kvui/components/events.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dialogframe.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace EditorTest;
using KVPlug::Wave::Range;
using KVPlug::Wave::Segment;
using OM::Ui::SlotEditor;
using OM::Ui::WavePanel;
using SegMode = Segment::Mode;

namespace {

class StandIn {
public:
  using Answer = std::function<bool(KVUi::DialogFrame&, const std::string&)>;
  explicit StandIn(Answer answer) : m_previous(OM::Ui::setDialogStandIn(std::move(answer))) {}
  ~StandIn() { OM::Ui::setDialogStandIn(std::move(m_previous)); }

private:
  OM::Ui::DialogStandIn m_previous;
};

// "wv" (1000 frames, mono) and "st" (1000 frames, stereo), both mapped in one program.
class WavePanelTest : public PanelFixture {
protected:
  // The order is fixed: the waves must be known to the builder before the program refers to them
  // by name, and the bank must be installed before a slot editor can be made for its first slot.
  // The panel comes last because it is built on that editor.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.wave("wv");
    // A real stereo file, so that the channel commands have both channels to work on.
    const std::string stereo = (build.dir / "st.wav").string();
    ModelTest::soxSine(stereo, 1000, 2);
    build.waves["st"] = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(stereo), *build.context);
    build.program({"P", {{"G", "S", {{"wv", 0, 63}, {"st", 64, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    panel = KVLib::makeRef<WavePanel>(*se, pages());
    // Laid out once, the wave view showing one frame a unit.
    panel->setBounds(KVUi::Rect(0, 0, 1400, 900));
    panel->pack();
    auto& view = panel->waveEditor().waveView();
    view.setBounds(KVUi::Rect(0, 0, 1000, 200));
    view.zoom(0, 0, true);
  }
  void TearDown() override {
    panel = nullptr;
    // The panel was constructed with a reference to this slot editor, so it has to be released
    // first. The slot editor in turn goes before the fixture takes down the main editor it was
    // made from.
    se.reset();
    PanelFixture::TearDown();
  }
  // The panel builds its pages through these factories, in the order waves, loops, sampler. The
  // empty third one leaves the sampler tab with an empty page, and the fourth makes the object
  // that slices while a scheme is on.
  static WavePanel::Pages pages() {
    return {[](SlotEditor& s) -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<OM::Ui::WaveList>(s); },
            [](SlotEditor& s) -> KVLib::Ref<KVUi::Component> { return KVLib::makeRef<OM::Ui::LoopList>(s); },
            {},
            [](SlotEditor& s, int scheme) -> std::unique_ptr<WavePanel::Slicing> {
              // Adapts a Slicer to the interface the panel calls. It owns the slicer, and the
              // panel's scheme number is cast straight to the Scheme enum, so the two numberings
              // must agree.
              struct Run final : WavePanel::Slicing {
                Run(SlotEditor& s, int scheme) : slicer(s, OM::Ui::Slicer::Scheme(scheme)) {}
                void apply(const OM::Ui::SliceParams& p) override { slicer.apply(p); }
                OM::Ui::Slicer slicer;
              };
              return std::make_unique<Run>(s, scheme);
            }};
  }
  std::size_t sliceCount(const std::string& name) {
    std::size_t n = 0;
    // Pinned slices count as well. Each comparison result is added as 0 or 1, so other segment
    // modes leave the count unchanged.
    for (const auto& l : byName(name).info().loops) n += l.mode == SegMode::Slice || l.mode == SegMode::PinnedSlice;
    return n;
  }
  // The slider of the scheme with the style id.
  KVUi::TextSlider& sliceSlider(const std::string& styleId, int scheme) {
    // Two ids are compared here: the style id is a string, reached by naming the base class, while
    // the component's own id() holds the scheme number. A slider that is not found throws, so the
    // failing test names it.
    for (const auto& c : panel->toolbar().children())
      if (c->KVUi::StyleSelector::id() == styleId && c->id() == scheme)
        if (auto* s = dynamic_cast<KVUi::TextSlider*>(c.get())) return *s;
    throw std::logic_error("no slider " + styleId);
  }
  // A gesture on the slider through the values given.
  static void drag(KVUi::TextSlider& s, const std::vector<std::int64_t>& values) {
    // Everything between beginEdit() and endEdit() is one gesture. fireChange() reports each value
    // while the gesture is still open, so slicing can follow the drag without adding a step for
    // each value.
    s.beginEdit();
    for (std::int64_t v : values) {
      s.model()->setNumber(v);
      s.fireChange();
    }
    s.endEdit();
  }
  OM::Wave& byName(const std::string& name) {
    for (auto& w : plugin->bank().waves)
      if (w->name() == name) return *w;
    throw std::logic_error("no wave " + name);
  }
  std::size_t indexOf(const std::string& name) { return se->waves().indexOf(&byName(name)); }
  // Starts from an empty selection and adds the names one by one; the false argument keeps those
  // already selected. The last name becomes the lead wave, so the order of the list matters.
  void selectWaves(const std::vector<std::string>& names) {
    se->waves().clearAndNotify();
    for (const auto& n : names) se->waves().selectAndNotify(indexOf(n), false);
  }
  // Writes the segments into the wave's info directly, without an Edit around it. The loop
  // selection is then pointed at the wave's own vector and cleared, so no index from an earlier
  // list survives. A lead of -1 leaves the wave with segments but none selected.
  void setLoops(const std::string& name, std::vector<Segment> segs, std::int64_t lead) {
    OM::Wave& w = byName(name);
    w.info().loops = std::move(segs);
    se->loops().setListAndNotify(&w.info().loops);
    se->loops().clearAndNotify();
    if (lead >= 0) se->loops().selectAndNotify(std::size_t(lead), true);
  }
  // The entry at a path of captions ("Edit|Reverse"), depth first from the menu's items.
  static KVUi::Menu::Item* entry(const KVUi::Menu& menu, const std::string& path) {
    std::istringstream parts(path);
    std::string part;
    const KVUi::Menu* m = &menu;
    KVUi::Menu::Item* found = nullptr;
    while (std::getline(parts, part, '|')) {
      if (!m) return nullptr;
      found = nullptr;
      for (const auto& i : m->items())
        if (i->caption() == part) {
          found = i.get();
          break;
        }
      if (!found) return nullptr;
      m = found->submenu.get();
    }
    return found;
  }
  bool enabled(const std::string& path, bool context = false) {
    KVUi::Menu::Item* i = entry(context ? panel->contextMenu() : panel->waveMenu(), path);
    if (!i) throw std::logic_error("no entry " + path);
    // An entry that carries no test counts as enabled. The test runs at the moment of asking, so
    // it sees the current selection.
    return !i->enabledTest || i->enabledTest();
  }
  void choose(const std::string& path, bool context = false) {
    KVUi::Menu::Item* i = entry(context ? panel->contextMenu() : panel->waveMenu(), path);
    // The action runs without asking enabledTest, so a test has to set up a selection that suits
    // the command. A heading without an action throws.
    if (!i || !i->action) throw std::logic_error("no action " + path);
    i->action();
  }
  // The toolbar control with the style id and tooltip.
  KVUi::Component& tool(const std::string& styleId, const std::string& tip) {
    for (const auto& c : panel->toolbar().children())
      if (c->KVUi::StyleSelector::id() == styleId) {
        const auto* text = std::get_if<std::string>(&c->tooltipValue());
        if (text && *text == tip) return *c;
      }
    throw std::logic_error("no tool " + styleId);
  }
  // One full click at a single point: the same event is sent twice, first as pressed and then as
  // released. Button 1 is the left one and 3 the right.
  void press(KVUi::Component& view, double x, double y, std::uint8_t button) {
    KVUi::MouseEvent e;
    e.source = &view;
    e.tag = KVUi::MouseEvent::Pressed;
    e.point = KVUi::Point(x, y);
    e.button = button;
    view.processMouseEvent(e);
    e.tag = KVUi::MouseEvent::Released;
    view.processMouseEvent(e);
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  // A weighted sum of every sample, so that reversing or fading shows.
  static double checksum(const OM::Wave& w) {
    if (!w.source() || w.info().frames == 0) return 0;
    const KVPlug::Wave::Data data = w.source()->read(0, w.info().frames);
    const auto p = data.channelPointers();
    double sum = 0;
    for (std::size_t c = 0; c < data.channels(); ++c)
      for (std::uint32_t i = 0; i < w.info().frames; ++i) sum += double(p[c][i]) * double(i % 97 + 1 + 1000 * c);
    return sum;
  }
  // What the commands change: the bank's waves, their samples, play ranges and segments.
  std::string fingerprint() {
    // Two equal strings mean equal names, play ranges, lengths, channel counts, sample sums and
    // segment bounds, in bank order. Segment names, modes and cross-fades are left out, so a
    // command that changes only those does not show here.
    std::string s;
    for (const auto& w : plugin->bank().waves) {
      s += w->name() + ":" + std::to_string(w->info().start) + "-" + std::to_string(w->info().end) + "/" +
           std::to_string(w->info().frames) + "x" + std::to_string(int(w->info().channels)) + "#" +
           std::to_string(checksum(*w)) + "[";
      for (const auto& l : w->info().loops) s += std::to_string(l.start) + "," + std::to_string(l.end) + ";";
      s += "] ";
    }
    return s;
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<WavePanel> panel;
};

TEST_F(WavePanelTest, BuildsToolbarEditorAndTabs) {
  const auto& kids = panel->children();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].get(), &panel->toolbar());
  EXPECT_EQ(kids[1].get(), &panel->waveEditor());
  EXPECT_EQ(kids[1]->id(), WavePanel::editorId);
  EXPECT_EQ(kids[2].get(), &panel->tabs());
  EXPECT_EQ(kids[2]->id(), WavePanel::tabsId);
  EXPECT_EQ(kids[2]->weightAdjust(), 50);
  for (int i : {1, 2}) EXPECT_TRUE(kids[std::size_t(i)]->flags() & KVUi::Component::SavesViewState) << i;
  const std::vector<std::string> classes = panel->classNames();
  for (const char* c : {"wave-panel", "editor-panel"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), c), classes.end()) << c;

  KVUi::TabbedPane& tabs = panel->tabs();
  ASSERT_EQ(tabs.tabCount(), 3u);
  const int ids[] = {WavePanel::wavesTabId, WavePanel::loopsTabId, WavePanel::samplerTabId};
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tabs.page(i)->id(), ids[i]) << i;
    EXPECT_TRUE(tabs.page(i)->flags() & KVUi::Component::SavesViewState) << i;
  }
  EXPECT_NE(dynamic_cast<OM::Ui::WaveList*>(tabs.page(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<OM::Ui::LoopList*>(tabs.page(1).get()), nullptr);
  // No sampler page was handed in: an empty page stands there.
  EXPECT_FALSE(tabs.page(2)->hasChildren());

  // The context menu: Goto, Set, then the wave menu's items from the first separator on.
  const auto& menu = panel->waveMenu().items();
  const auto& context = panel->contextMenu().items();
  ASSERT_EQ(menu.size(), 31u);
  ASSERT_EQ(context.size(), 32u);
  EXPECT_EQ(context[0]->caption(), "Goto");
  EXPECT_EQ(context[1]->caption(), "Set");
  // The wave menu's first item has no counterpart, and "Goto" and "Set" stand in front instead: 31
  // - 1 + 2 = 32 items, with wave menu item i at context index i + 1.
  for (std::size_t i = 1; i < menu.size(); ++i) {
    EXPECT_EQ(context[i + 1]->caption(), menu[i]->caption()) << i;
    EXPECT_EQ(context[i + 1]->has(KVUi::Menu::Item::Separator), menu[i]->has(KVUi::Menu::Item::Separator)) << i;
  }
}

TEST_F(WavePanelTest, RightPressOnTheWaveViewMovesThePressPoint) {
  auto& view = panel->waveEditor().waveView();
  // A left press must leave the point at its initial 0, so that the commands working on it follow
  // only the right press that opens the context menu.
  press(view, 40, 12, 1);
  EXPECT_EQ(panel->pressPoint().x, 0);
  press(view, 40, 12, 3);
  EXPECT_EQ(panel->pressPoint().x, 40);
  EXPECT_EQ(panel->pressPoint().y, 12);
  // The lists open the wave menu and leave the press point alone.
  auto& list = dynamic_cast<KVUi::ScrollPane&>(*panel->tabs().page(0));
  press(*list.view(), 7, 7, 3);
  EXPECT_EQ(panel->pressPoint().x, 40);
}

TEST_F(WavePanelTest, MenuEnabledStatesFollowTheSelection) {
  struct Case {
    const char* what;
    std::vector<std::string> waves;
    std::vector<Segment> loops;  // of the lead wave
    std::int64_t lead;           // selected segment
  };
  const std::vector<Case> selections{
      {"none", {}, {}, -1},
      {"mono", {"wv"}, {}, -1},
      {"stereo", {"st"}, {}, -1},
      {"both", {"wv", "st"}, {}, -1},
      {"slice", {"wv"}, {Segment("s", 100, 200, SegMode::Slice)}, 0},
      {"loop", {"wv"}, {Segment("l", 100, 200, SegMode::Forward)}, -1},
  };
  struct Row {
    const char* path;
    std::vector<bool> expected;  // none, mono, stereo, both, slice, loop
  };
  // "Duplicate" needs a selected segment, so it is on for the slice column and off for the loop
  // column, where nothing is selected. "Create wavetable" needs only that the wave has segments,
  // so it is on in both. The channel commands are on with no wave at all but off for two.
  const std::vector<Row> rows{
      {"Load wave", {true, true, true, true, true, true}},
      {"Delete unused waves", {true, true, true, true, true, true}},
      // Segments written into "wv" leave it with unsaved changes.
      {"Save wave", {false, false, false, false, true, true}},
      {"Save wave as", {false, true, true, true, true, true}},
      {"Replace mappings", {false, false, false, true, false, false}},
      {"Merge waves", {false, false, false, true, false, false}},
      {"Goto|Loop Start", {false, true, true, true, true, true}},
      {"Loop/range|Duplicate", {false, false, false, false, true, false}},
      {"Loop/range|Assign|Range", {false, false, false, false, true, false}},
      {"Slice|Layout slices", {false, false, false, false, true, false}},
      {"Edit|Stereo to mono", {true, false, true, false, false, false}},
      {"Edit|Swap channels", {true, false, true, false, false, false}},
      {"Edit|Mono to stereo", {true, true, false, false, true, true}},
      {"Edit|Normalize Wavetable", {false, false, false, false, false, false}},
      {"Create wavetable", {false, false, false, false, true, true}},
      {"Remove bounds", {false, false, false, false, false, false}},
      {"Sort by content", {true, true, true, true, true, true}},
      {"Splice map", {true, true, true, true, true, true}},
  };
  for (std::size_t c = 0; c < selections.size(); ++c) {
    const Case& s = selections[c];
    selectWaves(s.waves);
    // The segments always go into "wv", also in the columns where it is not selected. That
    // replaces what the previous column wrote, so the columns do not affect each other.
    setLoops("wv", s.loops, s.lead);
    for (const Row& r : rows) {
      EXPECT_EQ(enabled(r.path), r.expected[c]) << r.path << " with " << s.what;
      // The context menu shows the same entries alike.
      EXPECT_EQ(enabled(r.path, true), r.expected[c]) << r.path << " with " << s.what;
    }
    EXPECT_EQ(enabled("Set|End", true), !s.waves.empty()) << s.what;
  }
}

TEST_F(WavePanelTest, TheLeadWaveAloneDecidesSlicesAndWavetables) {
  byName("st").info().loops = {Segment("s", 1, 2, SegMode::Slice)};
  byName("st").info().flags |= KVPlug::Wave::DataInfo::WavetableFlag;
  // "wv" leads: the slices and the wavetable mark of "st" count for nothing.
  se->waves().clearAndNotify();
  se->waves().selectAndNotify(indexOf("st"), false);
  // The wave added last leads, so "st" stays selected but its slice and its wavetable mark must
  // not enable anything.
  se->waves().selectAndNotify(indexOf("wv"), false);
  EXPECT_FALSE(enabled("Slice|Delete all slices"));
  EXPECT_FALSE(enabled("Edit|Normalize Wavetable"));
  selectWaves({"st"});
  EXPECT_TRUE(enabled("Slice|Delete all slices"));
  EXPECT_TRUE(enabled("Edit|Normalize Wavetable"));
  // A wavetable makes no wavetable, however many segments it has.
  EXPECT_FALSE(enabled("Create wavetable"));
  // A change that marks the wave modified enables "Save wave".
  {
    // The Edit lives in a block of its own, so it has ended by the time the menu is asked.
    OM::Ui::Editor::Edit edit(*se, OM::Ui::State::WaveDataInfo);
    byName("st").info().start = 10;
  }
  EXPECT_TRUE(enabled("Save wave"));
}

TEST_F(WavePanelTest, ToolbarFollowsSelectionsAndEdits) {
  struct Row {
    const char* styleId;
    const char* tip;
    bool none, wave, slice;
  };
  // "Save wave" is off even in the slice column, although the menu entry is on after the same
  // setLoops(). The menu asks when queried, whereas the button is brought up to date by an edit or
  // a change of the wave selection, and setLoops() is neither. The checks after the table bring
  // about both.
  const std::vector<Row> rows{
      {"load", "Load wave", true, true, true},
      {"save", "Save wave", false, false, false},
      {"save-as", "Save wave as", false, true, true},
      {"new", "New Loop", false, true, true},
      {"new", "New Range", false, true, true},
      {"duplicate", "Duplicate Loop/range", false, false, true},
      {"pin", "Pin/unpin slice", false, false, true},
      {"overlay", "Enable loop overlay", true, true, true},
      {"snap", "Enable zero snapping", true, true, true},
      {"play", "Play wave (Hotkey: 'p')", false, true, true},
      {"boost-level", "Volume boost level", false, true, true},
      {"boost", "Boost sample volume", false, true, true},
      {"toggle-grid", "Toggle grid", true, true, true},
  };
  selectWaves({});
  for (const Row& r : rows) EXPECT_EQ(tool(r.styleId, r.tip).isEnabled(), r.none) << r.tip << " with none";
  selectWaves({"wv"});
  for (const Row& r : rows) EXPECT_EQ(tool(r.styleId, r.tip).isEnabled(), r.wave) << r.tip << " with a wave";
  setLoops("wv", {Segment("s", 100, 200, SegMode::Slice)}, 0);
  for (const Row& r : rows) EXPECT_EQ(tool(r.styleId, r.tip).isEnabled(), r.slice) << r.tip << " with a slice";

  // An edit alone re-evaluates "Save wave".
  {
    OM::Ui::Editor::Edit edit(*se, OM::Ui::State::WaveDataInfo);
    byName("wv").info().start = 10;
  }
  EXPECT_TRUE(tool("save", "Save wave").isEnabled());
  // So does a change of the wave selection: "st" has nothing to save, "wv" has.
  selectWaves({"st"});
  EXPECT_FALSE(tool("save", "Save wave").isEnabled());
  selectWaves({"wv"});
  EXPECT_TRUE(tool("save", "Save wave").isEnabled());
}

TEST_F(WavePanelTest, ViewSwitchesAndThePinWriteThrough) {
  auto& grid = dynamic_cast<KVUi::Button&>(tool("toggle-grid", "Toggle grid"));
  // The starting state is read from the editor, so the check holds whichever way the grid is set
  // by default.
  const bool was = panel->waveEditor().grid();
  EXPECT_EQ(grid.isSelected(), was);
  grid.setSelected(!was);
  EXPECT_EQ(panel->waveEditor().grid(), !was);
  auto& snap = dynamic_cast<KVUi::Button&>(tool("snap", "Enable zero snapping"));
  snap.setSelected(true);
  EXPECT_TRUE(panel->waveEditor().zeroSnap());
  // These switches are kept with the view state and are therefore found by component id. The play
  // button is the exception: whether a wave is playing is not saved.
  for (int id : {WavePanel::overlayId, WavePanel::snapId, WavePanel::gridId, WavePanel::loopId, WavePanel::autoId})
    EXPECT_TRUE(panel->toolbar().find(id)->flags() & KVUi::Component::SavesViewState) << id;
  EXPECT_FALSE(panel->toolbar().find(WavePanel::playId)->flags() & KVUi::Component::SavesViewState);

  selectWaves({"wv"});
  setLoops("wv", {Segment("s", 100, 200, SegMode::Slice)}, 0);
  auto& pin = dynamic_cast<KVUi::Button&>(tool("pin", "Pin/unpin slice"));
  EXPECT_FALSE(pin.isSelected());
  const std::size_t before = steps();
  // The button is more than a display: selecting it rewrites the mode of the selected segment from
  // Slice to PinnedSlice, and that change is a single undo step.
  pin.setSelected(true);
  EXPECT_EQ(byName("wv").info().loops.at(0).mode, SegMode::PinnedSlice);
  EXPECT_EQ(steps(), before + 1);
}

TEST_F(WavePanelTest, EveryCommandIsOneUndoStep) {
  struct Case {
    const char* path;
    bool context;
  };
  const std::vector<Case> cases{
      {"Loop/range|New|Loop", false}, {"Loop/range|New|Range", false}, {"Loop/range|Duplicate", false},
      {"Loop/range|Delete", false},   {"Loop/range|Delete All", false}, {"Edit|Trim", false},
      {"Edit|Cut range", false},      {"Edit|Reverse", false},          {"Edit|Fade in", false},
      {"Duplicate wave", false},      {"Delete wave", false},           {"Set|Start", true},
      {"Set|End", true},              {"Set|Loop End", true},           {"Edit|Mono to stereo", false},
  };
  for (const Case& c : cases) {
    // Commands such as "Duplicate wave" or "Delete wave" can leave another selection behind, so
    // each turn selects the wave, rewrites its segment and sets the range again. The fingerprint
    // is taken only after this, or undo would be compared with the wrong state.
    selectWaves({"wv"});
    setLoops("wv", {Segment("l", 100, 800, SegMode::Forward)}, 0);
    panel->waveEditor().waveView().setSelection(200, 300);
    // The "Set" entries take their frame from this right press at x 400. It differs from the
    // wave's start, its end and the loop end at 800, so each of them has something to change.
    press(panel->waveEditor().waveView(), 400, 5, 3);
    const std::string before = fingerprint();
    const std::size_t n = steps();
    choose(c.path, c.context);
    // Some commands finish their work in queued tasks. Without draining them the step count and
    // the fingerprint could be read too early.
    drainTasks();
    EXPECT_EQ(steps(), n + 1) << c.path;
    EXPECT_NE(fingerprint(), before) << c.path;
    editor().undo();
    EXPECT_EQ(fingerprint(), before) << c.path;
  }
}

TEST_F(WavePanelTest, ToolbarPressesAreOneUndoStepEach) {
  struct Case {
    const char* styleId;
    const char* tip;
  };
  const std::vector<Case> cases{{"new", "New Loop"},
                                {"new", "New Range"},
                                {"duplicate", "Duplicate Loop/range"},
                                {"boost", "Boost sample volume"}};
  // The boost level starts at 1 (0 dB) and takes typed decibels.
  EXPECT_FLOAT_EQ(panel->boostLevel(), 1.0f);
  auto& level = dynamic_cast<KVUi::TextSlider&>(tool("boost-level", "Volume boost level"));
  // -6 dB is a factor of 10^(-6/20), about 0.5012. The level has to leave 1 before the loop runs,
  // because boosting by 1 would keep the samples, and with them the fingerprint, as they were.
  level.model()->setValue(KVUi::Value(std::string("-6 dB")));
  EXPECT_NEAR(panel->boostLevel(), 0.5012f, 1e-3);
  for (const Case& c : cases) {
    selectWaves({"wv"});
    setLoops("wv", {Segment("l", 100, 800, SegMode::Forward)}, 0);
    panel->waveEditor().waveView().setSelection(200, 300);
    const std::string before = fingerprint();
    const std::size_t n = steps();
    // One click: press and release.
    press(tool(c.styleId, c.tip), 2, 2, 1);
    drainTasks();
    EXPECT_EQ(steps(), n + 1) << c.tip;
    EXPECT_NE(fingerprint(), before) << c.tip;
    editor().undo();
    EXPECT_EQ(fingerprint(), before) << c.tip;
  }
}

TEST_F(WavePanelTest, DroppedWavesSelectTheFirstOfThem) {
  for (const char* name : {"d1", "d2"}) ModelTest::soxSine((build.dir / (std::string(name) + ".wav")).string(), 500);
  const KVUi::DataFlavour& files = KVPlug::Uix::URLListFlavour::instance();
  using Urls = std::vector<KVLib::URL>;
  auto url = [this](const char* name) { return KVLib::URL::fromPath((build.dir / name).string()); };
  KVUi::TransferHandler* handler = panel->transferHandler();
  ASSERT_NE(handler, nullptr);
  selectWaves({"st"});
  // Nothing that loads: the selection stays.
  KVUi::SimpleSelection<Urls> text(files, Urls{url("notes.txt")});
  KVUi::TransferSupport s;
  s.transferable = &text;
  EXPECT_EQ(handler->canImport(s), KVUi::Transfer::None);
  EXPECT_EQ(&se->wave(), &byName("st"));
  KVUi::SimpleSelection<Urls> two(files, Urls{url("d1.wav"), url("d2.wav")});
  s.transferable = &two;
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Copy);
  // Two files arrive, yet only one wave ends up selected: the drop replaces the old selection with
  // the first of the list.
  EXPECT_EQ(se->waves().size(), 1u);
  EXPECT_EQ(se->wave().name(), "d1");
}

TEST_F(WavePanelTest, TheViewStateOfTheTreeComesBack) {
  // Saved tree state is matched by component id, so both panels need the same id and the flag that
  // lets them take part. Setting it on only one of them would leave the restore without a match.
  auto mark = [](WavePanel& p) {
    p.setComponentId(0x57415645);  // as the slot view places it
    p.setSavesViewState(true);
  };
  mark(*panel);
  panel->tabs().setSelectedIndex(1);
  panel->dialogSettings().pitchShift = 250;
  auto& grid = dynamic_cast<KVUi::Button&>(tool("toggle-grid", "Toggle grid"));
  grid.setSelected(!panel->waveEditor().grid());
  const bool gridOn = panel->waveEditor().grid();
  // Taken after the tab, the dialog setting and the grid have changed, because the bytes are a
  // snapshot; later changes to the first panel do not reach them.
  const std::vector<std::uint8_t> tree = panel->saveTreeState();

  auto other = KVLib::makeRef<WavePanel>(*se, pages());
  mark(*other);
  // The switch lives in the wave editor: put it back first, so the restore has work to do.
  other->waveEditor().setGrid(!gridOn);
  other->restoreTreeState(tree);
  EXPECT_EQ(other->tabs().selectedIndex(), 1u);
  EXPECT_EQ(other->dialogSettings().pitchShift, 250);
  EXPECT_EQ(other->waveEditor().grid(), gridOn);
}

TEST_F(WavePanelTest, SchemeTogglesFormARadioGroupThatMayBeAllOff) {
  selectWaves({});
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(panel->schemeButton(k).isEnabled()) << k;
  EXPECT_FALSE(sliceSlider("num", 0).isEnabled());
  EXPECT_FALSE(sliceSlider("smooth", 1).isEnabled());
  EXPECT_THROW(panel->schemeButton(4), std::out_of_range);
  selectWaves({"wv"});
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(panel->schemeButton(k).isEnabled()) << k;

  panel->schemeButton(0).setSelected(true);
  EXPECT_EQ(panel->activeScheme(), 0);
  panel->schemeButton(1).setSelected(true);
  EXPECT_FALSE(panel->schemeButton(0).isSelected());
  EXPECT_EQ(panel->activeScheme(), 1);
  EXPECT_EQ(panel->sliceSettings().scheme, 1);
  // Switching off the active toggle is allowed and selects no other in its place. Panel and
  // settings must then both report nullopt, not the last scheme used.
  panel->schemeButton(1).setSelected(false);
  EXPECT_EQ(panel->activeScheme(), std::nullopt);
  EXPECT_EQ(panel->sliceSettings().scheme, std::nullopt);

  // "beat" shows its own parameters in place of the volume envelope's.
  EXPECT_TRUE(sliceSlider("attack", 2).isVisible());
  EXPECT_FALSE(sliceSlider("lopass", 3).isVisible());
  panel->schemeButton(3).setSelected(true);
  EXPECT_FALSE(sliceSlider("attack", 2).isVisible());
  EXPECT_TRUE(sliceSlider("lopass", 3).isVisible());
  // Another wave ends the slicing, forgets the scheme and keeps the settings.
  panel->sliceSettings().params.hold = 50;
  selectWaves({"st"});
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(panel->schemeButton(k).isSelected()) << k;
  EXPECT_EQ(panel->activeScheme(), std::nullopt);
  EXPECT_EQ(panel->sliceSettings().scheme, std::nullopt);
  EXPECT_EQ(panel->sliceSettings().params.hold, 50);
  EXPECT_TRUE(sliceSlider("attack", 2).isVisible());
}

TEST_F(WavePanelTest, DraggingTheSliceCountIsOneStepThatSlicesAsItMoves) {
  selectWaves({"wv"});
  panel->schemeButton(0).setSelected(true);
  const std::size_t n = steps();
  const std::size_t before = sliceCount("wv");
  // The wave is sliced at 2, 3 and 4 while the slider moves, but the gesture leaves a single step
  // behind. Undoing it takes back both halves: the slices in the wave and the slider's field,
  // which returns to the 0 it held before the drag.
  drag(sliceSlider("num", 0), {2, 3, 4});
  EXPECT_EQ(sliceCount("wv"), 4u);
  EXPECT_EQ(panel->sliceSettings().params.slices, 4);
  EXPECT_EQ(steps(), n + 1);
  editor().undo();
  EXPECT_EQ(panel->sliceSettings().params.slices, 0);
  EXPECT_EQ(sliceCount("wv"), before);

  // A slider of another scheme only changes its field.
  const std::size_t m = steps();
  // Scheme 0 is active and this slider belongs to scheme 1, so the value is stored for later
  // without slicing the wave.
  drag(sliceSlider("smooth", 1), {70});
  EXPECT_EQ(panel->sliceSettings().params.onsets.smoothing, 70);
  EXPECT_EQ(steps(), m);
  // "Trim Bounds" reads the volume envelope's threshold as it stands.
  panel->sliceSettings().params.volumeThreshold = 0.25f;
  EXPECT_FLOAT_EQ(panel->volumeThreshold(), 0.25f);
}

TEST_F(WavePanelTest, UndoAndRedoFollowTheChosenScheme) {
  selectWaves({"wv"});
  // With the count set beforehand, switching the scheme on slices at once and is a step of its
  // own. Undo then has to take back the slices, the pressed button and the stored scheme together,
  // and redo has to bring all three back.
  panel->sliceSettings().params.slices = 3;
  const std::size_t n = steps();
  panel->schemeButton(0).setSelected(true);
  EXPECT_EQ(sliceCount("wv"), 3u);
  EXPECT_EQ(steps(), n + 1);
  editor().undo();
  EXPECT_EQ(sliceCount("wv"), 0u);
  EXPECT_FALSE(panel->schemeButton(0).isSelected());
  EXPECT_EQ(panel->sliceSettings().scheme, std::nullopt);
  editor().redo();
  EXPECT_TRUE(panel->schemeButton(0).isSelected());
  EXPECT_EQ(panel->activeScheme(), 0);
  EXPECT_EQ(sliceCount("wv"), 3u);
  // The slices follow the drag back to where it began.
  drag(sliceSlider("num", 0), {5, 3});
  EXPECT_EQ(sliceCount("wv"), 3u);
  // Without a slicer the slider only changes its field: no step.
  selectWaves({"st"});
  const std::size_t m = steps();
  drag(sliceSlider("num", 0), {7, 3});
  EXPECT_EQ(panel->sliceSettings().params.slices, 3);
  EXPECT_EQ(steps(), m);
}

TEST_F(WavePanelTest, SetMarkerStoresTheFrameUnderTheLastPress) {
  selectWaves({"wv"});
  setLoops("wv", {Segment("l", 100, 800, SegMode::Forward)}, 0);
  auto& view = panel->waveEditor().waveView();
  press(view, 100, 5, 3);
  // The second press replaces the first, so the start must come from x 300 and not from 100. The
  // expected frame is taken from the editor's own mapping.
  press(view, 300, 5, 3);
  choose("Set|Start", true);
  const std::int64_t frame = panel->waveEditor().xToPosition(300);
  EXPECT_EQ(std::int64_t(byName("wv").info().start), frame);
  // A marker never passes its partner: the loop end stays at or after the loop start.
  byName("wv").info().loops[0].start = 700;
  choose("Set|Loop End", true);
  EXPECT_GE(byName("wv").info().loops[0].end, 700u);
  // Without a segment selected nothing of the wave's segments changes.
  se->loops().clearAndNotify();
  const std::string before = fingerprint();
  choose("Set|Loop Start", true);
  EXPECT_EQ(fingerprint(), before);
}

TEST_F(WavePanelTest, PitchShiftRemembersOnlyConfirmedAmounts) {
  selectWaves({"wv"});
  int shown = -1;
  bool accept = false;
  std::int64_t semitones = 0;
  StandIn user([&](KVUi::DialogFrame& d, const std::string&) {
    auto& s = dynamic_cast<KVUi::TextSlider&>(*d.find(OM::Ui::PitchShiftDialog::semitonesId));
    shown = int(s.model()->number());
    s.model()->setNumber(semitones);
    return accept;
  });
  semitones = 3;
  std::size_t n = steps();
  choose("Edit|Pitch shift");
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(panel->dialogSettings().pitchShift, 0);
  EXPECT_EQ(steps(), n);
  accept = true;
  choose("Edit|Pitch shift");
  drainTasks();
  // The dialog counts semitones while the setting is kept in hundredths of one: 3 is stored as 300
  // and shown as 3 the next time. The cancelled run before stored nothing and added no step.
  EXPECT_EQ(panel->dialogSettings().pitchShift, 300);
  EXPECT_EQ(steps(), n + 1);
  semitones = 0;
  choose("Edit|Pitch shift");
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(panel->dialogSettings().pitchShift, 0);
}

TEST_F(WavePanelTest, SpliceMapRemembersOnlyConfirmedOptions) {
  using Dialog = OM::Ui::SpliceMapDialog;
  selectWaves({"wv"});
  bool accept = false;
  std::int64_t shown = -1, variations = 2;
  StandIn user([&](KVUi::DialogFrame& d, const std::string&) {
    auto& v = dynamic_cast<KVUi::TextSlider&>(*d.find(Dialog::Variations));
    shown = v.model()->number();
    v.model()->setNumber(variations);
    return accept;
  });
  const std::uint8_t start = panel->dialogSettings().spliceMapOptions.variations;
  const std::size_t n = steps();
  choose("Splice map");
  EXPECT_EQ(shown, start);
  EXPECT_EQ(panel->dialogSettings().spliceMapOptions.variations, start);
  EXPECT_EQ(steps(), n);
  accept = true;
  const std::size_t matrices = plugin->bank().waveMatrices.size();
  choose("Splice map");
  drainTasks();
  EXPECT_EQ(panel->dialogSettings().spliceMapOptions.variations, 2);
  EXPECT_EQ(steps(), n + 1);
  EXPECT_GT(plugin->bank().waveMatrices.size(), matrices);
  editor().undo();
  EXPECT_EQ(plugin->bank().waveMatrices.size(), matrices);
  // The next run opens with what was confirmed.
  accept = false;
  choose("Splice map");
  EXPECT_EQ(shown, 2);
}

TEST_F(WavePanelTest, WavetableCyclesFollowTheRangeSorting) {
  const std::vector<Segment> segs{Segment("b", 300, 400, SegMode::Forward), Segment("B", 100, 200, SegMode::Forward),
                                  Segment("a", 200, 300, SegMode::Forward)};
  struct Case {
    int sorting;
    std::vector<std::uint32_t> starts;
  };
  // Sorting 0 keeps the list order, 1 sorts by start and 2 by name. An unknown value such as 7
  // falls back to the list order: 300, 100, 200. For 2 the names compare as byte values 66, 97 and
  // 98, giving the starts 100, 200, 300.
  for (const Case& c : std::vector<Case>{{0, {300, 100, 200}}, {1, {100, 200, 300}}, {2, {100, 200, 300}}, {7, {300, 100, 200}}}) {
    std::vector<std::uint32_t> starts;
    for (const Range& r : WavePanel::wavetableCycles(segs, c.sorting)) starts.push_back(r.start);
    EXPECT_EQ(starts, c.starts) << c.sorting;
  }
  // By name compares bytes: "B" before "a" before "b".
  auto byName = WavePanel::wavetableCycles(segs, 2);
  EXPECT_EQ(byName.at(0).end, 200u);
  EXPECT_EQ(byName.at(2).start, 300u);
}

TEST_F(WavePanelTest, CreateWavetableAsksThenSelectsTheNewWave) {
  selectWaves({"wv"});
  setLoops("wv", {Segment("c1", 0, 100, SegMode::Forward), Segment("c2", 100, 200, SegMode::Forward)}, 1);
  bool accept = false, onlySelected = false;
  std::vector<std::string> seen;
  StandIn user([&](KVUi::DialogFrame& d, const std::string& title) {
    auto& size = dynamic_cast<KVUi::Dropdown&>(*d.find(WavePanel::cycleSizeId));
    auto& rate = dynamic_cast<KVUi::Dropdown&>(*d.find(WavePanel::sampleRateId));
    auto& sort = dynamic_cast<KVUi::Dropdown&>(*d.find(WavePanel::rangeSortingId));
    auto& only = dynamic_cast<KVUi::Checkbox&>(*d.find(WavePanel::onlySelectedId));
    // The texts are recorded before any control is changed, so they show the dialog's opening
    // choices. Equal entries for two runs prove that, unlike the pitch shift amount, nothing is
    // remembered here.
    seen.push_back(title + " " + size.text() + " " + rate.text() + " " + sort.text() + (only.isSelected() ? " only" : ""));
    size.select(0);
    if (onlySelected) only.setSelected(true);
    return accept;
  });
  const std::size_t waves = plugin->bank().waves.size();
  choose("Create wavetable");
  EXPECT_EQ(plugin->bank().waves.size(), waves);
  accept = true;
  const std::size_t n = steps();
  choose("Create wavetable");
  drainTasks();
  ASSERT_EQ(plugin->bank().waves.size(), waves + 1);
  EXPECT_EQ(steps(), n + 1);
  OM::Wave& made = se->wave();
  EXPECT_EQ(se->waves().size(), 1u);
  EXPECT_NE(&made, &byName("wv"));
  EXPECT_EQ(made.info().frames, 2u * 256u);
  // Every run starts from the same choices.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Make wavetable 2048 44100 Start");
  EXPECT_EQ(seen[1], seen[0]);
  // Only the selected loop becomes a cycle.
  selectWaves({"wv"});
  setLoops("wv", {Segment("c1", 0, 100, SegMode::Forward), Segment("c2", 100, 200, SegMode::Forward)}, 1);
  onlySelected = true;
  choose("Create wavetable");
  drainTasks();
  EXPECT_EQ(se->wave().info().frames, 256u);
}

TEST_F(WavePanelTest, MergeJoinsTheSelectedWavesInListOrder) {
  selectWaves({"st", "wv"});
  const std::size_t waves = plugin->bank().waves.size();
  const std::size_t n = steps();
  choose("Merge waves");
  drainTasks();
  // The merged wave is added beside its sources, which stay in the bank, so the count grows by
  // one.
  EXPECT_EQ(plugin->bank().waves.size(), waves + 1);
  EXPECT_EQ(steps(), n + 1);
}

// --- saved state ---

std::vector<std::uint8_t> bytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Writes a four-byte id, the length with its low byte first, the payload, and a zero byte if the
// payload is odd. The padding is not part of the length: "odd" is stored with length 3 but takes 8
// + 3 + 1 = 12 bytes. Passing a length makes the header claim something other than the payload's
// real size.
void putChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& payload,
              std::optional<std::uint32_t> length = std::nullopt) {
  out.insert(out.end(), id, id + 4);
  const std::uint32_t n = length.value_or(std::uint32_t(payload.size()));
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() & 1) out.push_back(0);
}

// Eight bytes of 0xFF end the list of base entries; the chunks begin right after them.
std::vector<std::uint8_t> marker() { return std::vector<std::uint8_t>(8, 0xFF); }

// Copies the value in the machine's own byte order, the same way the layout test reads it back out
// of the blob with memcpy.
std::vector<std::uint8_t> int32(std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

TEST_F(WavePanelTest, SavedStateLaysOutBaseMarkerAndChunks) {
  panel->dialogSettings().pitchShift = -100;
  panel->dialogSettings().sortKeys.order[0] = OM::WaveSort::PeakInverse;
  const std::vector<std::uint8_t> blob = *panel->saveState();
  // The base part takes 8 bytes for each entry, 24 for the three here. The marker therefore fills
  // bytes 24 to 31 and the first chunk starts at 32.
  const std::size_t base = 8 * panel->entries().size();
  ASSERT_EQ(panel->entries().size(), 3u);
  ASSERT_GT(blob.size(), base + 8);
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin() + std::ptrdiff_t(base), blob.begin() + std::ptrdiff_t(base + 8)), marker());
  // The chunks in order, each padded to an even length.
  std::vector<std::string> ids;
  std::size_t at = base + 8;
  while (at + 8 <= blob.size()) {
    ids.emplace_back(blob.begin() + std::ptrdiff_t(at), blob.begin() + std::ptrdiff_t(at + 4));
    std::uint32_t n = 0;
    // The length is stored low byte first, so it is put together from the last byte down: the
    // bytes 4, 0, 0, 0 give 4.
    for (int i = 3; i >= 0; --i) n = (n << 8) | blob[at + 4 + std::size_t(i)];
    if (ids.back() == "wcnt") {
      ASSERT_EQ(n, 4u);
      std::int32_t v;
      std::memcpy(&v, blob.data() + at + 8, 4);
      EXPECT_EQ(v, -100);
    }
    if (n & 1) {
      EXPECT_EQ(blob.at(at + 8 + n), 0) << ids.back();
    }
    // Moves past the 8-byte header, the payload and its padding byte, if there is one. Landing
    // exactly on the blob's size afterwards shows that nothing trails the last chunk.
    at += 8 + n + (n & 1);
  }
  EXPECT_EQ(at, blob.size());
  EXPECT_EQ(ids, (std::vector<std::string>{"splm", "wsrt", "wcnt"}));

  // A fresh panel restores every setting.
  auto other = KVLib::makeRef<WavePanel>(*se, pages());
  // Given a value of its own first, so that finding "w{K}" later can only come from the restore.
  // The state is saved again below, since the blob above predates that name.
  other->dialogSettings().spliceMapOptions.sampleName = "changed";
  panel->dialogSettings().spliceMapOptions.sampleName = "w{K}";
  other->restoreState(*panel->saveState());
  EXPECT_EQ(other->dialogSettings().pitchShift, -100);
  EXPECT_EQ(other->dialogSettings().sortKeys.order, panel->dialogSettings().sortKeys.order);
  EXPECT_EQ(other->dialogSettings().spliceMapOptions, panel->dialogSettings().spliceMapOptions);
}

TEST_F(WavePanelTest, HostileBlobsRestoreWhatLiesBeforeTheFault) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
    std::int32_t pitch;  // expected afterwards, from 7
  };
  auto with = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto chunk = [](const char* id, const std::vector<std::uint8_t>& payload, std::optional<std::uint32_t> n = std::nullopt) {
    std::vector<std::uint8_t> out;
    putChunk(out, id, payload, n);
    return out;
  };
  // An unknown chunk is stepped over together with its padding; otherwise the following header
  // would be read one byte off. A chunk that is too short or claims more bytes than remain ends
  // the reading: after the two-byte "wcnt" the valid one holding 3 is not looked at, and 7 stays.
  // The blobs here hold no base entries and begin with the marker.
  const std::vector<Case> cases{
      {"empty", {}, 7},
      {"short", {1, 2, 3}, 7},
      {"no marker", std::vector<std::uint8_t>(20, 0), 7},
      {"only wcnt", with({marker(), chunk("wcnt", int32(-100))}), -100},
      {"unknown chunk skipped", with({marker(), chunk("zzzz", bytesOf("odd")), chunk("wcnt", int32(5))}), 5},
      {"huge length", with({marker(), chunk("wcnt", int32(9), 0x7FFFFFF0)}), 7},
      {"short wcnt", with({marker(), chunk("wcnt", {1, 2}), chunk("wcnt", int32(3))}), 7},
      {"truncated splm ends it", with({marker(), chunk("splm", bytesOf("[x]"), 400), chunk("wcnt", int32(3))}), 7},
      {"header cut", with({marker(), bytesOf("wcnt")}), 7},
  };
  for (const Case& c : cases) {
    auto fresh = KVLib::makeRef<WavePanel>(*se, pages());
    // 7 occurs in none of the chunks, so a value taken from a damaged one would show. Each case
    // gets a panel of its own, which keeps an earlier restore from colouring the result.
    fresh->dialogSettings().pitchShift = 7;
    const OM::SpliceMapOptions before = fresh->dialogSettings().spliceMapOptions;
    fresh->restoreState(c.blob);
    EXPECT_EQ(fresh->dialogSettings().pitchShift, c.pitch) << c.what;
    EXPECT_EQ(fresh->dialogSettings().spliceMapOptions, before) << c.what;
  }
}

} // namespace
