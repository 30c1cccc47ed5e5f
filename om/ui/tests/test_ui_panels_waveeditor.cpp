// The wave view over the slot editor: it follows the lead wave and loop, repaints only the strips
// of markers that moved, and turns synthetic mouse and key events into model changes, each drag of
// the play range, a loop or a slice one undo step, the selection none.
#include "paneltest.h"

#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvui/components/events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace EditorTest;
using KVPlug::Wave::Segment;
using OM::Ui::SlotEditor;
using OM::Ui::WaveEditor;
using OM::Ui::WaveMarks;
using SegMode = ModelTest::SegMode;
using Kind = WaveMarks::TargetKind;
using KVUi::ButtonState;

namespace {

constexpr std::uint16_t shift = ButtonState::Shift, alt = ButtonState::Alt, control = ButtonState::Control,
                        dbl = ButtonState::DoubleClick;

// A 1000-frame wave played from 100 to 900, shown one frame a unit in a 1000 × 200 view.
class WaveViewTest : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    wave = build.wave("wv");
    other = build.wave("other");
    wave->info().start = 100;
    wave->info().end = 900;
    build.program({"P", {{"G", "S", {{"wv", 0, 63}, {"other", 64, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    player = std::make_shared<OM::Ui::AutoPlayer>(*se, OM::Ui::AutoPlayer::WaveKind);
    editorPane = KVLib::makeRef<WaveEditor>(*se, *player);
    // Laid out once in a larger pane, so the whole view is visible.
    editorPane->setBounds(KVUi::Rect(0, 0, 1400, 500));
    editorPane->pack();
    view().setBounds(KVUi::Rect(0, 0, 1000, 200));
    view().zoom(0, 0, true);
    showWave(shown());
  }
  void TearDown() override {
    editorPane = nullptr;
    player.reset();
    se.reset();
    PanelFixture::TearDown();
  }
  WaveEditor::WaveView& view() { return editorPane->waveView(); }
  OM::Wave& shown() {
    for (auto& w : plugin->bank().waves)
      if (w->name() == "wv") return *w;
    throw std::logic_error("no wave");
  }
  void showWave(OM::Wave& w) { se->waves().selectAndNotify(se->waves().indexOf(&w), true); }
  void setLoops(std::vector<Segment> segs, std::int64_t current) {
    shown().info().loops = std::move(segs);
    se->loops().setListAndNotify(&shown().info().loops);
    se->loops().clearAndNotify();
    if (current >= 0) se->loops().selectAndNotify(std::size_t(current), true);
    view().updateMarkers(true);
  }
  void mouse(std::uint64_t tag, double x, std::uint16_t state = 0, double y = 100, std::uint8_t button = 1) {
    KVUi::MouseEvent e;
    e.source = &view();
    e.tag = tag;
    e.point = KVUi::Point(x, y);
    e.state = ButtonState(state);
    e.button = button;
    view().processMouseEvent(e);
  }
  // Press at x, drag through x2, release there.
  void drag(double x, double x2, std::uint16_t state = 0, double y = 100) {
    mouse(KVUi::MouseEvent::Pressed, x, state, y);
    mouse(KVUi::MouseEvent::Dragged, (x + x2) / 2, state, y);
    mouse(KVUi::MouseEvent::Dragged, x2, state, y);
    mouse(KVUi::MouseEvent::Released, x2, state, y);
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  KVLib::Ref<OM::Wave> wave, other;
  std::unique_ptr<SlotEditor> se;
  std::shared_ptr<OM::Ui::AutoPlayer> player;
  KVLib::Ref<WaveEditor> editorPane;
};

TEST_F(WaveViewTest, FollowsTheLeadWaveAndLoop) {
  EXPECT_EQ(view().pixelsPerFrame(), 1.0);
  EXPECT_EQ(view().marks().position(Kind::Start), 100u);
  EXPECT_EQ(view().marks().position(Kind::End), 900u);
  // No loop selected: no loop handles.
  EXPECT_EQ(view().marks().position(Kind::LoopStart), WaveMarks::unset);
  EXPECT_FALSE(view().targetRect({Kind::LoopStart, 0}));
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a")}, 0);
  EXPECT_EQ(view().marks().position(Kind::LoopStart), 200u);
  EXPECT_EQ(view().marks().position(Kind::LoopEnd), 400u);
  EXPECT_EQ(editorPane->positionToX(250), 250.0);
  EXPECT_EQ(editorPane->xToPosition(5000), 1000);
  // Another wave drops the selection; the same wave again keeps it.
  drag(500, 600);
  ASSERT_TRUE(editorPane->selection());
  showWave(shown());
  EXPECT_TRUE(editorPane->selection());
  for (auto& w : plugin->bank().waves)
    if (w->name() == "other") showWave(*w);
  EXPECT_FALSE(editorPane->selection());
  EXPECT_EQ(view().marks().position(Kind::Start), 0u);
}

struct DragCase {
  const char* what;
  std::vector<Segment> loops;
  std::int64_t current;
  double from, to;
  std::uint16_t state;
  // What the drag leaves: play range, then every segment's start and end.
  std::uint32_t start, end;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  bool changes = true;
};

TEST_F(WaveViewTest, EachDragIsOneUndoStepThatUndoRestores) {
  const auto fwd = [](std::uint32_t s, std::uint32_t e) { return ModelTest::seg(s, e, SegMode::Forward, "l"); };
  const auto sl = [](std::uint32_t s, std::uint32_t e, SegMode m = SegMode::Slice) { return ModelTest::seg(s, e, m, "s"); };
  const DragCase cases[] = {
      {"Start past End stops at End", {}, -1, 105, 990, 0, 900, 900, {}},
      {"End past the length stops there", {}, -1, 895, 1200, 0, 100, 1000, {}},
      {"loop end into the play end", {fwd(200, 400)}, 0, 398, 990, 0, 100, 900, {{200, 900}}},
      {"whole loop into the play end keeps its length", {fwd(200, 400)}, 0, 300, 900, 0, 100, 900, {{700, 900}}},
      {"loop start below the play start", {fwd(200, 400)}, 0, 201, 10, 0, 100, 900, {{100, 400}}},
      {"Control-drag of the loop start moves the end", {fwd(200, 400)}, 0, 201, 301, control, 100, 900, {{200, 500}}},
      {"Control-drag of the loop end keeps the start in the play range", {fwd(200, 400)}, 0, 398, 248, control, 100,
       900, {{100, 400}}},
      {"slice start into an adjacent slice moves its end", {sl(100, 300), sl(300, 500)}, 1, 301, 251, 0, 100, 900,
       {{100, 250}, {250, 500}}},
      {"slice start stops at a pinned slice", {sl(100, 300, SegMode::PinnedSlice), sl(300, 500)}, 1, 301, 150, 0, 100,
       900, {{100, 300}, {300, 500}}, false},
      {"slice end pushes the next start, never past its end - 1", {sl(100, 300), sl(300, 500)}, 0, 298, 700, 0, 100,
       900, {{100, 499}, {499, 500}}},
      {"slice end leftwards opens a gap", {sl(100, 300), sl(300, 500)}, 0, 298, 198, 0, 100, 900,
       {{100, 200}, {300, 500}}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.what);
    shown().info().start = 100;
    shown().info().end = 900;
    setLoops(c.loops, c.current);
    const auto before = shown().info();
    const std::size_t n = steps();
    drag(c.from, c.to, c.state, c.from > 800 || c.from < 150 ? 5 : 100);
    EXPECT_EQ(shown().info().start, c.start);
    EXPECT_EQ(shown().info().end, c.end);
    ASSERT_EQ(shown().info().loops.size(), c.spans.size());
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(shown().info().loops[i].start, c.spans[i].first) << i;
      EXPECT_EQ(shown().info().loops[i].end, c.spans[i].second) << i;
    }
    // A drag that changed nothing leaves no step.
    EXPECT_EQ(steps(), n + (c.changes ? 1 : 0));
    EXPECT_FALSE(view().dragging());
    if (!c.changes) continue;
    editor().undo();
    EXPECT_EQ(shown().info().start, before.start);
    EXPECT_EQ(shown().info().end, before.end);
    ASSERT_EQ(shown().info().loops.size(), before.loops.size());
    for (std::size_t i = 0; i < before.loops.size(); ++i) {
      EXPECT_EQ(shown().info().loops[i].start, before.loops[i].start) << i;
      EXPECT_EQ(shown().info().loops[i].end, before.loops[i].end) << i;
    }
  }
}

TEST_F(WaveViewTest, TheSelectionIsViewStateAndNoUndoStep) {
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a")}, 0);
  const std::size_t n = steps();
  struct Case {
    const char* what;
    double from, to;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expect;
  } cases[] = {
      {"a drag in empty space selects", 500, 600, std::pair{500u, 600u}},
      {"backwards too", 600, 450, std::pair{450u, 600u}},
      {"a click leaves nothing", 700, 700, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view().clearSelection();
    drag(c.from, c.to);
    ASSERT_EQ(bool(editorPane->selection()), bool(c.expect));
    if (c.expect) {
      EXPECT_EQ(editorPane->selection()->start, c.expect->first);
      EXPECT_EQ(editorPane->selection()->end, c.expect->second);
    }
  }
  // With Shift a handle lands on a marker within 5 units: the loop end.
  view().clearSelection();
  drag(450, 500);
  drag(451, 404, shift);
  ASSERT_TRUE(editorPane->selection());
  EXPECT_EQ(editorPane->selection()->start, 400u);
  EXPECT_EQ(editorPane->selection()->end, 500u);
  // Shift counts only inside its event: a later call from code replaces the selection.
  view().setSelection(700, 800);
  EXPECT_EQ(editorPane->selection()->start, 700u);
  // A click inside the selection removes it.
  view().setSelection(500, 600);
  drag(550, 550);
  EXPECT_FALSE(editorPane->selection());
  EXPECT_EQ(steps(), n);
}

TEST_F(WaveViewTest, HoverFindsFlagsHandlesAndBodies) {
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a"), ModelTest::seg(500, 700, SegMode::PinnedSlice, "p")}, 0);
  struct Case {
    double x, y;
    std::optional<Kind> kind;
  } cases[] = {{101, 5, Kind::Start}, {899, 5, Kind::End},       {202, 100, Kind::LoopStart}, {398, 100, Kind::LoopEnd},
               {300, 100, Kind::Loop}, {600, 100, std::nullopt}, {50, 100, std::nullopt}};
  for (const Case& c : cases) {
    mouse(KVUi::MouseEvent::Moved, c.x, 0, c.y, 0);
    ASSERT_EQ(bool(view().hovered()), bool(c.kind)) << c.x;
    if (c.kind) {
      EXPECT_EQ(view().hovered()->kind, *c.kind) << c.x;
    }
  }
  // A press on a pinned slice's body selects it but does not drag it.
  const std::size_t n = steps();
  drag(600, 650);
  EXPECT_EQ(se->loops().lead(), 1u);
  EXPECT_EQ(shown().info().loops[1].start, 500u);
  EXPECT_EQ(steps(), n);
}

TEST_F(WaveViewTest, MarkerChangesRepaintOnlyTheirStrips) {
  std::vector<KVUi::Rect> painted;
  view().repaintHook = [&](const KVUi::Rect& r) { painted.push_back(r); };
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a")}, 0);
  painted.clear();
  shown().info().loops[0].start = 250;
  view().updateMarkers(false);
  ASSERT_FALSE(painted.empty());
  for (const auto& r : painted) {
    EXPECT_LT(r.width(), 100) << KVUi::toString(r);
    EXPECT_LE(r.x1, 252);
    EXPECT_GE(r.x2, 198);
  }
  // Slices, a new length or a forced update repaint everything.
  const auto all = [&] {
    for (const auto& r : painted)
      if (r == view().bounds()) return true;
    return false;
  };
  painted.clear();
  view().updateMarkers(true);
  EXPECT_TRUE(all());
  painted.clear();
  shown().info().loops.push_back(ModelTest::seg(600, 700, SegMode::Slice, "s"));
  view().updateMarkers(false);
  EXPECT_TRUE(all());
  // With the overlay on, a loop change repaints everything; so does a new length, which also
  // drops the selection.
  shown().info().loops.pop_back();
  view().updateMarkers(true);
  editorPane->setLoopOverlay(true);
  painted.clear();
  shown().info().loops[0].start = 260;
  view().updateMarkers(false);
  EXPECT_TRUE(all());
  editorPane->setLoopOverlay(false);
  view().setSelection(10, 20);
  painted.clear();
  shown().info().frames = 990;
  view().updateMarkers(false);
  EXPECT_TRUE(all());
  EXPECT_FALSE(editorPane->selection());
  shown().info().frames = 1000;
  view().updateMarkers(true);
  // The overlay switch only repaints a change, and only with a loop selected.
  painted.clear();
  editorPane->setGrid(true);
  EXPECT_TRUE(painted.empty());
  se->loops().clearAndNotify();
  painted.clear();
  editorPane->setLoopOverlay(true);
  EXPECT_TRUE(painted.empty());
}

TEST(WaveViewGrid, StepsFollowPixelsPerSecond) {
  struct Case {
    double pixelsPerSecond, step;
  } cases[] = {{600, 0.25}, {501, 0.25}, {300, 0.5}, {251, 0.5}, {250, 1}, {100, 2}, {20, 7}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(WaveEditor::WaveView::gridStep(c.pixelsPerSecond), c.step) << c.pixelsPerSecond;
}

// The rows a column changes when the grid is drawn: the centre lines, one per band of a channel.
TEST_F(WaveViewTest, CentreLinesMarkABandPerChannelForAtMostTwoChannels) {
  struct Case {
    int channels;
    std::vector<int> rows;  // the centre rows, each half-covered with the row above
  };
  view().setBounds(KVUi::Rect(0, 0, 400, 200));
  for (const Case& c : {Case{1, {99, 100}}, Case{2, {49, 50, 149, 150}}, Case{6, {49, 50, 149, 150}}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels");
    const std::string file = (build.dir / ("centre" + std::to_string(c.channels) + ".wav")).string();
    WaveTest::run("sox -D -r 44100 -c " + std::to_string(c.channels) + " -n -b 16 '" + file + "' synth 400s sine 440 2>&1");
    auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
    view().setWave(w);
    auto paint = [&](bool grid) {
      view().setGrid(grid);
      auto g = std::make_unique<KVUi::Graphics>(400, 200, 0, KVUi::Point(1, 1));
      g->clear(KVUi::Color(255, 255, 255, 255));
      view().paintComponent(*g);
      return g;
    };
    auto with = paint(true), without = paint(false);
    for (int x : {3, 200, 397}) {
      std::vector<int> changed;
      auto a = with->pixels(), b = without->pixels();
      for (int y = 0; y < 200; ++y)
        if (*reinterpret_cast<const std::uint32_t*>(a.data + y * a.stride + 4 * x) !=
            *reinterpret_cast<const std::uint32_t*>(b.data + y * b.stride + 4 * x))
          changed.push_back(y);
      EXPECT_EQ(changed, c.rows) << "column " << x;
    }
  }
}

TEST_F(WaveViewTest, AltDoubleClickSplitsAndMergesSlicesInOneStepEach) {
  setLoops({ModelTest::seg(100, 300, SegMode::Slice, "a"), ModelTest::seg(300, 500, SegMode::Slice, "b")}, 0);
  const std::size_t n = steps();
  mouse(KVUi::MouseEvent::Pressed, 200, alt | dbl);
  mouse(KVUi::MouseEvent::Released, 200, alt | dbl);
  ASSERT_EQ(shown().info().loops.size(), 3u);
  EXPECT_EQ(shown().info().loops[0].end, 200u);
  EXPECT_EQ(shown().info().loops[1].start, 200u);
  EXPECT_EQ(shown().info().loops[1].end, 300u);
  EXPECT_EQ(se->loops().lead(), 1u);
  EXPECT_EQ(steps(), n + 1);
  // The new slice's start handle joins it with the previous one again.
  mouse(KVUi::MouseEvent::Pressed, 201, alt | dbl);
  mouse(KVUi::MouseEvent::Released, 201, alt | dbl);
  ASSERT_EQ(shown().info().loops.size(), 2u);
  EXPECT_EQ(shown().info().loops[0].start, 100u);
  EXPECT_EQ(shown().info().loops[0].end, 300u);
  EXPECT_EQ(steps(), n + 2);
}

TEST_F(WaveViewTest, DoubleClickSelectsTheRegionAround) {
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a")}, 0);
  struct Case {
    double x;
    std::uint32_t start, end;
  } cases[] = {{300, 200, 400}, {150, 100, 200}, {600, 400, 900}, {950, 400, 900}};
  for (const Case& c : cases) {
    view().clearSelection();
    mouse(KVUi::MouseEvent::Clicked, c.x, dbl);
    ASSERT_TRUE(editorPane->selection()) << c.x;
    EXPECT_EQ(editorPane->selection()->start, c.start) << c.x;
    EXPECT_EQ(editorPane->selection()->end, c.end) << c.x;
  }
  // Inside a selection: the whole wave.
  mouse(KVUi::MouseEvent::Clicked, 500, dbl);
  EXPECT_EQ(editorPane->selection()->start, 0u);
  EXPECT_EQ(editorPane->selection()->end, 1000u);
}

TEST_F(WaveViewTest, KeysCutDeleteSelectAllAndFit) {
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a"), ModelTest::seg(500, 600, SegMode::Forward, "b")}, 1);
  // Without a selection Delete removes the selected loop.
  view().deleteKey();
  ASSERT_EQ(shown().info().loops.size(), 1u);
  EXPECT_EQ(shown().info().loops[0].start, 200u);
  // With one it cuts the range out of the wave.
  view().setSelection(0, 100);
  view().deleteKey();
  EXPECT_EQ(shown().info().frames, 900u);
  view().selectAll();
  ASSERT_TRUE(editorPane->selection());
  EXPECT_EQ(editorPane->selection()->end, shown().info().frames);
  // A one-frame selection zooms in until the drawer refuses.
  view().setSelection(10, 11);
  view().fitSelection();
  EXPECT_GE(view().pixelsPerFrame(), OM::Ui::WaveDrawer::maxPixelsPerFrame);
}

TEST_F(WaveViewTest, ZeroSnappingMovesADragOntoAZeroCrossing) {
  editorPane->setZeroSnap(true);
  // 300 frames from the start flag's grab: far from the old place, so a crossing takes it.
  drag(105, 405, 0, 5);
  const std::uint32_t s = shown().info().start;
  const std::uint32_t back = OM::Ui::Tables::zeroCrossing(shown(), 400, true);
  const std::uint32_t fwd = OM::Ui::Tables::zeroCrossing(shown(), 400, false);
  ASSERT_NE(back, fwd);
  EXPECT_TRUE(s == back || s == fwd) << s << " " << back << " " << fwd;
  // Without snapping the same drag lands on the pointer.
  editor().undo();
  editorPane->setZeroSnap(false);
  drag(105, 405, 0, 5);
  EXPECT_EQ(shown().info().start, 400u);
}

TEST_F(WaveViewTest, ALargeWaveWithoutPeaksShowsBuildingAndIgnoresPressesUntilTheyArrive) {
  auto big = build.wave("big:2600000");
  ASSERT_GT(big->fileSize(), WaveEditor::WaveView::peaklessLimit);
  // Not in the bank's list: shown through a list of its own.
  std::vector<KVLib::Ref<OM::Wave>> own{big};
  se->waves().setListAndSelectIndex(&own, 0);
  ASSERT_EQ(view().wave().get(), big.get());
  EXPECT_TRUE(view().buildingPeaks());
  drag(100, 200);
  EXPECT_FALSE(editorPane->selection());
  drainTasks();
  tick(3);
  EXPECT_TRUE(big->peaks());
  EXPECT_FALSE(view().buildingPeaks());
  drag(100, 200);
  EXPECT_TRUE(editorPane->selection());
  se->waves().setListAndSelectIndex(&plugin->editedBank().waves, 0);
}

TEST_F(WaveViewTest, ModelEventsDuringADragLeaveTheMarkerAndAnUndoRepaintsEverything) {
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a")}, 0);
  mouse(KVUi::MouseEvent::Pressed, 398);
  mouse(KVUi::MouseEvent::Dragged, 598);
  ASSERT_TRUE(view().dragging());
  EXPECT_EQ(view().marks().position(Kind::LoopEnd), 600u);
  // Another view writes the loop and says so: the dragged marker stays where the pointer put it.
  shown().info().loops[0].end = 700;
  editor().notify(OM::Ui::State::Segment, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(view().marks().position(Kind::LoopEnd), 600u);
  mouse(KVUi::MouseEvent::Released, 598);
  EXPECT_FALSE(view().dragging());
  std::vector<KVUi::Rect> painted;
  view().repaintHook = [&](const KVUi::Rect& r) { painted.push_back(r); };
  editor().undo();
  EXPECT_EQ(shown().info().loops[0].end, 400u);
  EXPECT_EQ(view().marks().position(Kind::LoopEnd), 400u);
  EXPECT_NE(std::find(painted.begin(), painted.end(), view().bounds()), painted.end());
}

TEST_F(WaveViewTest, DestroyingTheViewDuringADragCommitsItsStep) {
  setLoops({ModelTest::seg(200, 400, SegMode::Forward, "a")}, 0);
  const std::size_t n = steps();
  mouse(KVUi::MouseEvent::Pressed, 398);
  mouse(KVUi::MouseEvent::Dragged, 498);
  editorPane = nullptr;
  EXPECT_EQ(shown().info().loops[0].end, 500u);
  EXPECT_EQ(steps(), n + 1);
}

} // namespace
