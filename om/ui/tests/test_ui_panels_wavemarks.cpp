// The wave view's targets: the x/frame mapping at several zooms, target rectangles and the order
// in which a point hits them, the slice neighbours, and the clamping a drag applies to each kind.
#include <om/ui/panels/waveeditor/wavemarks.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using OM::Ui::WaveMarks;
using Kind = WaveMarks::TargetKind;
using Mode = KVPlug::Wave::SegmentBase::Mode;
using KVPlug::Wave::Segment;

// Stands for "no segment": it is the index of targets that belong to none, and nextSlice() and
// previousSlice() return it when there is no neighbour.
constexpr std::uint64_t none = WaveMarks::noIndex;

// A 1000-frame wave played from 100 to 900, one frame a pixel, in a view at x 10.
struct Marks : ::testing::Test {
  KVPlug::Wave::DataInfo info;
  WaveMarks marks;
  // Frame f lies at x 10 + f, so the start marker at 100 is at x 110 and the end marker at 900 at
  // x 910. The last member is the size of their flags, 40 wide and 12 high.
  WaveMarks::Geometry geo{KVUi::Rect(10, 0, 1010, 100), 1, 1, KVUi::Size(40, 12)};

  void SetUp() override {
    info.frames = 1000;
    info.start = 100;
    info.end = 900;
    marks.setWave(&info);
  }
  // Markers as the view's marker update sets them.
  void sync() {
    marks.position(Kind::Start) = info.start;
    marks.position(Kind::End) = info.end;
    const auto& s = marks.currentSegment();
    const bool loop = marks.current() >= 0;
    marks.position(Kind::LoopStart) = loop ? s.start : WaveMarks::unset;
    marks.position(Kind::LoopEnd) = loop ? s.end : WaveMarks::unset;
  }
  // info.loops must be filled before the call, because the neighbours are looked up in it, and
  // setCurrent() must precede sync(), which reads the current segment. An index of -1 selects
  // nothing and unsets both loop markers.
  void select(std::int64_t i) {
    marks.setCurrent(i);
    sync();
    marks.next = marks.nextSlice(static_cast<std::uint64_t>(i));
    marks.previous = marks.previousSlice(static_cast<std::uint64_t>(i));
  }
};

TEST(WaveMarksMapping, FramesAndXAtZooms) {
  struct Case {
    int zoom;
    double x;
    std::int64_t frame;
  };
  // 800 frames over a 400-unit view from x 20: zoom z doubles the pixels a frame.
  const Case cases[] = {
      {0, 20, 0},      {0, 21, 2},  {0, 21.4, 2}, {0, 420, 800}, {0, 500, 800}, {0, 0, 0},
      {1, 21, 1},      {1, 220, 200}, {2, 21, 0},   {2, 22.9, 1},  {3, 24, 1},    {3, 420, 100},
  };
  WaveMarks marks;
  for (const auto& c : cases) {
    // Zoom 0 gives half a pixel a frame, so x 21.4 is 1.4 / 0.5 = 2.8, rounded down to frame 2.
    // Zoom 3 gives four, so the right edge is 400 / 4 = frame 100. An x outside the view counts as
    // its nearest edge: 500 reads as 420.
    const double ppf = 0.5 * (1 << c.zoom);
    WaveMarks::Geometry g{KVUi::Rect(20, 0, 420, 50), ppf, 1 / ppf, {}};
    EXPECT_EQ(marks.xToPosition(g, c.x), c.frame) << "zoom " << c.zoom << " x " << c.x;
    const auto back = marks.positionToX(g, static_cast<std::uint32_t>(c.frame));
    // Frames are rounded down, so mapping one back lands at or left of the x asked for. An x of 0
    // comes back as the view's left edge, 20, hence the max; the small addend absorbs
    // floating-point rounding.
    EXPECT_LE(back, std::max(c.x, 20.0) + 1e-9) << "zoom " << c.zoom;
    EXPECT_EQ(marks.xToPosition(g, back), c.frame) << "round trip at zoom " << c.zoom;
  }
}

TEST(WaveMarksMapping, OnlyPositionedKindsHaveSlots) {
  WaveMarks marks;
  for (Kind k : WaveMarks::positioned) EXPECT_EQ(marks.position(k), WaveMarks::unset);
  for (Kind k : {Kind::None, Kind::Loop, Kind::Slice, Kind::SliceStart, Kind::Selection})
    EXPECT_THROW(marks.position(k), std::out_of_range);
  // EXPECT_STREQ tells a null pointer from an empty string, so a kind without a caption has to
  // return "" and not null.
  EXPECT_STREQ(WaveMarks::label(Kind::End), "End");
  EXPECT_STREQ(WaveMarks::label(Kind::LoopEnd), "Loop");
  EXPECT_STREQ(WaveMarks::label(Kind::SelectionStart), "");
}

TEST_F(Marks, RectanglesNeedAWaveAndAPosition) {
  sync();
  EXPECT_FALSE(marks.targetRect(geo, {Kind::LoopStart, none})) << "no loop selected";
  EXPECT_FALSE(marks.targetRect(geo, {Kind::Loop, none}));
  EXPECT_FALSE(marks.targetRect(geo, {Kind::None, none}));
  const auto start = marks.targetRect(geo, {Kind::Start, none});
  ASSERT_TRUE(start);
  // The start flag grows rightwards from its marker at 10 + 100 = 110. The end flag hangs to the
  // left of its own, from 910 - 40 = 870.
  EXPECT_EQ(start->x1, 110);
  EXPECT_EQ(start->x2, 150);
  EXPECT_EQ(start->y2, 12);
  const auto end = marks.targetRect(geo, {Kind::End, none});
  ASSERT_TRUE(end);
  EXPECT_EQ(end->x1, 870);
  EXPECT_EQ(end->x2, 910);
  // An index past the list reads an empty segment at frame 0.
  const auto slice = marks.targetRect(geo, {Kind::SliceEnd, 7});
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->x2, 10);
  // Without a wave nothing can be hit, even where a flag stood a moment ago: the point (120, 5) is
  // inside the start flag's 110 to 150.
  marks.setWave(nullptr);
  EXPECT_FALSE(marks.targetRect(geo, {Kind::Start, none}));
  EXPECT_FALSE(marks.hitTest(geo, {120, 5}, true));
}

TEST_F(Marks, HitOrder) {
  info.loops = {Segment("loop", 300, 500, Mode::Forward), Segment("a", 600, 700, Mode::Slice),
                Segment("pin", 720, 800, Mode::PinnedSlice)};
  select(0);
  marks.position(Kind::SelectionStart) = 200;
  marks.position(Kind::SelectionEnd) = 250;
  struct Case {
    double x, y;
    bool press;
    std::optional<WaveMarks::Target> want;
  };
  // On screen the loop spans 310 to 510. Its start handle owns 310 up to but not including 315, so
  // 314.9 is a handle and 315 the body. The end handle lies left of the loop's end, so 507 hits it
  // and 510 is already outside.
  const std::vector<Case> cases = {
      {115, 5, false, WaveMarks::Target{Kind::Start, 0}},    // the flag beats everything
      {115, 50, false, std::nullopt},                       // below the flag: empty space
      {311, 50, false, WaveMarks::Target{Kind::LoopStart, 0}},
      {314.9, 50, false, WaveMarks::Target{Kind::LoopStart, 0}},
      {315, 50, false, WaveMarks::Target{Kind::Loop, 0}},
      {507, 50, false, WaveMarks::Target{Kind::LoopEnd, 0}},
      {510, 50, false, std::nullopt},                       // the end strip lies inside the loop
      {212, 50, false, WaveMarks::Target{Kind::SelectionStart, 0}},
      {230, 50, false, WaveMarks::Target{Kind::Selection, 0}},  // flags, handles and bodies carry the current index
      {612, 50, false, WaveMarks::Target{Kind::SliceStart, 1}},
      {706, 50, false, WaveMarks::Target{Kind::SliceEnd, 1}},
      {660, 50, false, WaveMarks::Target{Kind::Slice, 1}},
      {760, 50, false, std::nullopt},                       // a pinned body only on a press
      {760, 50, true, WaveMarks::Target{Kind::Slice, 2}},
      {732, 50, false, std::nullopt},                       // and it has no handles
  };
  for (const auto& c : cases) {
    const auto got = marks.hitTest(geo, {c.x, c.y}, c.press);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << "x " << c.x << " kind " << (got ? static_cast<int>(got->kind) : -1);
    if (got && c.want) {
      EXPECT_EQ(static_cast<int>(got->kind), static_cast<int>(c.want->kind)) << "x " << c.x;
      EXPECT_EQ(got->index, c.want->index) << "x " << c.x;
    }
  }
}

TEST_F(Marks, CurrentSliceHandlesAndPinnedBody) {
  info.loops = {Segment("a", 200, 400, Mode::Slice), Segment("pin", 500, 600, Mode::PinnedSlice)};
  // Selecting the slice also puts the LoopStart marker on its start, so both kinds claim x 210.
  // The segment's mode decides which one is reported.
  select(0);
  const auto h = marks.hitTest(geo, {212, 50}, false);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, Kind::SliceStart) << "a loop handle on a slice is a slice handle";
  const auto b = marks.hitTest(geo, {300, 50}, false);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kind, Kind::Slice);
  select(1);
  EXPECT_FALSE(marks.hitTest(geo, {560, 50}, false)) << "the current pinned body on hover";
  const auto p = marks.hitTest(geo, {560, 50}, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, Kind::Slice);
  EXPECT_EQ(p->index, 1u);
}

TEST_F(Marks, SliceNeighbours) {
  // Neighbours go by start frame, not by list position, and the plain loop is skipped. Sorted, the
  // slices are a (index 2), b (0), c (3) and d (4), so b lies between 2 and 3. d follows c
  // although they overlap.
  info.loops = {Segment("b", 300, 400, Mode::Slice), Segment("loop", 0, 1000, Mode::Forward),
                Segment("a", 100, 300, Mode::PinnedSlice), Segment("c", 400, 500, Mode::Slice),
                Segment("d", 450, 900, Mode::Slice)};
  EXPECT_EQ(marks.nextSlice(0), 3u);
  EXPECT_EQ(marks.previousSlice(0), 2u);
  EXPECT_EQ(marks.previousSlice(2), none);
  EXPECT_EQ(marks.nextSlice(4), none);
  EXPECT_EQ(marks.nextSlice(3), 4u);
  EXPECT_EQ(marks.nextSlice(99), none);
}

struct MoveCase {
  const char* name;
  std::vector<Segment> loops;
  std::int64_t current;
  Kind kind;
  std::int64_t to;
  WaveMarks::MoveFlags flags;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> want;  // every segment after the move
  std::pair<std::uint32_t, std::uint32_t> play{100, 900};
};

TEST_F(Marks, MoveRules) {
  const auto S = [](std::uint32_t a, std::uint32_t b, Mode m = Mode::Slice) { return Segment("", a, b, m); };
  const auto L = [](std::uint32_t a, std::uint32_t b) { return Segment("", a, b, Mode::Forward); };
  // A loop of 200 frames moved to 800 stops with its start at 900 - 200 = 700. Touching slices
  // push each other but keep at least one frame: dragging the end of 100-300 to 800 takes the
  // neighbour's start along only to 399, as that one ends at 400. A pinned neighbour does not give
  // way.
  const std::vector<MoveCase> cases = {
      {"start past end stops at end", {}, -1, Kind::Start, 950, {}, {}, {900, 900}},
      {"end past the length stops there", {}, -1, Kind::End, 5000, {}, {}, {100, 1000}},
      {"end before start stops at start", {}, -1, Kind::End, 20, {}, {}, {100, 100}},
      {"loop start stays in the play range", {L(300, 500)}, 0, Kind::LoopStart, 0, {}, {{100, 500}}},
      {"loop start past its end", {L(300, 500)}, 0, Kind::LoopStart, 700, {}, {{500, 500}}},
      {"loop end stops at the play end", {L(300, 500)}, 0, Kind::LoopEnd, 990, {}, {{300, 900}}},
      {"loop into the play end keeps its length", {L(300, 500)}, 0, Kind::Loop, 800, {}, {{700, 900}}},
      {"loop left into the play start", {L(300, 500)}, 0, Kind::Loop, 0, {}, {{100, 300}}},
      {"slice start drags the adjacent end", {S(100, 300), S(300, 400)}, 1, Kind::SliceStart, 250, {},
       {{100, 250}, {250, 400}}},
      {"slice start keeps a frame of its neighbour", {S(100, 300), S(300, 400)}, 1, Kind::SliceStart, 0, {},
       {{100, 101}, {101, 400}}},
      {"slice start stops at a pinned end", {S(100, 300, Mode::PinnedSlice), S(300, 400)}, 1, Kind::SliceStart,
       200, {}, {{100, 300}, {300, 400}}},
      {"slice start right away from its neighbour opens no gap", {S(100, 300), S(300, 400)}, 1,
       Kind::SliceStart, 350, {}, {{100, 350}, {350, 400}}},
      {"slice end left opens a gap", {S(100, 300), S(300, 400)}, 0, Kind::SliceEnd, 200, {},
       {{100, 200}, {300, 400}}},
      {"slice end left with alt takes the neighbour along", {S(100, 300), S(300, 400)}, 0, Kind::SliceEnd, 200,
       {true, false}, {{100, 200}, {200, 400}}},
      {"slice end right pushes, one frame short of the next end", {S(100, 300), S(300, 400)}, 0,
       Kind::SliceEnd, 800, {}, {{100, 399}, {399, 400}}},
      {"slice end stops at a pinned start", {S(100, 300), S(350, 400, Mode::PinnedSlice)}, 0, Kind::SliceEnd,
       800, {}, {{100, 350}, {350, 400}}},
      {"slice body keeps its length", {S(100, 300), S(300, 400), S(400, 600)}, 1, Kind::Slice, 350, {},
       {{100, 350}, {350, 450}, {450, 600}}},
  };
  for (const auto& c : cases) {
    // The previous case has moved the segments and the play range. They are put back before
    // select(), which derives the markers and neighbours from them.
    info.loops = c.loops;
    info.start = 100;
    info.end = 900;
    select(c.current);
    marks.move(c.kind, c.to, c.flags);
    EXPECT_EQ(info.start, c.play.first) << c.name;
    EXPECT_EQ(info.end, c.play.second) << c.name;
    ASSERT_EQ(info.loops.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(info.loops[i].start, c.want[i].first) << c.name << " segment " << i;
      EXPECT_EQ(info.loops[i].end, c.want[i].second) << c.name << " segment " << i;
    }
  }
}

TEST_F(Marks, MovesUpdateMarkersAndTheCrossfade) {
  info.loops = {Segment("", 300, 500, Mode::Forward)};
  info.loops[0].xfade = 150;
  select(0);
  // move() returns the signed distance really covered, 400 - 500 = -100. The cross-fade of 150
  // fitted the 200-frame loop but not one of 100 frames, so it is cut to 100.
  EXPECT_EQ(marks.move(Kind::LoopEnd, 400), -100);
  EXPECT_EQ(marks.position(Kind::LoopEnd), 400u);
  EXPECT_EQ(info.loops[0].xfade, 100u) << "the cross-fade fits the shorter loop";
  marks.position(Kind::SelectionStart) = 10;
  marks.position(Kind::SelectionEnd) = 60;
  // The selection 10 to 60 is limited by the wave's 1000 frames, not by the play end at 900. A
  // start at 980 would put the end at 1030; the end can go only 940, so the start lands on 950 and
  // the length stays 50.
  EXPECT_EQ(marks.move(Kind::Selection, 980), 940) << "the start moves by what the end could";
  EXPECT_EQ(marks.position(Kind::SelectionStart), 950u);
  EXPECT_EQ(marks.position(Kind::SelectionEnd), 1000u);
}

TEST_F(Marks, DoubleClickSelectsTheRegionAround) {
  using R = std::optional<KVPlug::Wave::Range>;
  struct Case {
    const char* name;
    bool loop;
    std::pair<std::uint32_t, std::uint32_t> selection;
    std::uint32_t f;
    bool extend;
    R want;
  };
  constexpr auto u = WaveMarks::unset;
  // A selected loop divides the play range into 100 to 300, the loop, and 500 to 900; frame 50
  // still gives the first part although it lies before the play start. Without one the parts are 0
  // to 100, 100 to 900 and 900 to 1000. Extending joins the region found with the selection.
  const Case cases[] = {
      {"inside a selection: everything", true, {350, 450}, 400, false, R({0, 1000})},
      {"inside the loop", true, {u, u}, 400, false, R({300, 500})},
      {"before the loop", true, {u, u}, 50, false, R({100, 300})},
      {"after the loop", true, {u, u}, 700, false, R({500, 900})},
      {"before the play range", false, {u, u}, 50, false, R({0, 100})},
      {"inside the play range", false, {u, u}, 500, false, R({100, 900})},
      {"after the play range", false, {u, u}, 950, false, R({900, 1000})},
      {"at the play end: nothing", false, {u, u}, 900, false, std::nullopt},
      {"extended by shift", false, {20, 40}, 500, true, R({20, 900})},
      {"shift without a selection", false, {u, u}, 500, true, R({100, 900})},
  };
  for (const auto& c : cases) {
    info.loops = {Segment("", 300, 500, Mode::Forward)};
    select(c.loop ? 0 : -1);
    marks.position(Kind::SelectionStart) = c.selection.first;
    marks.position(Kind::SelectionEnd) = c.selection.second;
    const auto got = marks.doubleClickRange(c.f, c.extend);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_TRUE(*got == *c.want) << c.name << ": " << got->start << ".." << got->end;
    }
  }
}

TEST_F(Marks, ControlDragKeepsTheLoopLength) {
  info.loops = {Segment("", 300, 500, Mode::Forward)};
  select(0);
  // Dragging the start to 350 with a length of 200 puts the end at 550. Dragging the end to 150
  // asks for a start of 150 - 200 = -50, which is raised to the play start at 100; the stored
  // frames are unsigned and could not hold it.
  marks.moveKeepingLength(Kind::LoopStart, 350, 200);
  EXPECT_EQ(info.loops[0].start, 300u) << "the grabbed end stays";
  EXPECT_EQ(info.loops[0].end, 550u);
  marks.moveKeepingLength(Kind::LoopEnd, 150, 200);
  EXPECT_EQ(info.loops[0].start, 100u) << "never below the play start";
  info.start = 0;
  marks.moveKeepingLength(Kind::LoopEnd, 50, 200);
  EXPECT_EQ(info.loops[0].start, 0u) << "never below 0";
}

TEST_F(Marks, MarkerUpdateDamagesOnlyMovedStrips) {
  const WaveMarks::Pens pens{1.5, 1.5};
  info.loops = {Segment("", 300, 500, Mode::Forward)};
  // No sync() is needed here, since update() itself copies the play range and the selected loop
  // into the markers.
  marks.setCurrent(0);
  auto first = marks.update(geo, false, false, pens);
  EXPECT_FALSE(first.all);
  EXPECT_EQ(marks.position(Kind::LoopEnd), 500u);
  info.loops[0].start = 320;
  const auto d = marks.update(geo, false, false, pens);
  ASSERT_FALSE(d.all);
  // Old strip, new strip, then their union; nothing of the flags or the loop end.
  ASSERT_EQ(d.rects.size(), 3u);
  // The old marker stood at x 310. Its strip is five units wide and grows by the pen's 1.5 on
  // either side, giving 308.5 to 316.5; the new one at 330 gives 328.5 to 336.5.
  EXPECT_EQ(d.rects[0].x1, 308.5);
  EXPECT_EQ(d.rects[0].x2, 316.5);
  EXPECT_EQ(d.rects[1].x1, 328.5);
  EXPECT_EQ(d.rects[2].x1, 308.5);
  EXPECT_EQ(d.rects[2].x2, 336.5);
  for (const auto& r : d.rects) {
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(r.y2, 100);
  }
  EXPECT_TRUE(marks.update(geo, false, false, pens).rects.empty()) << "nothing moved";

  struct Case {
    const char* name;
    bool force, overlay, slices, shorter;
  };
  const Case all[] = {
      {"forced (undo or redo)", true, false, false, false},
      {"overlay with a loop", false, true, false, false},
      {"slices shown", false, false, true, false},
      {"length changed", false, false, false, true},
  };
  for (const auto& c : all) {
    info.frames = 1000;
    info.loops = {Segment("", 300, 500, c.slices ? Mode::Slice : Mode::Forward)};
    // This forced update brings the markers in line with the wave, so a full repaint in the call
    // checked below can come only from the case's own condition.
    marks.update(geo, true, false, pens);
    marks.position(Kind::SelectionStart) = 10;
    marks.position(Kind::SelectionEnd) = 20;
    if (c.shorter) info.frames = 800;
    EXPECT_TRUE(marks.update(geo, c.force, c.overlay, pens).all) << c.name;
    // A changed length drops the selection, even one like 10 to 20 that would still fit into 800
    // frames. The other causes leave it alone.
    EXPECT_EQ(marks.position(Kind::SelectionEnd), c.shorter ? WaveMarks::unset : 20u) << c.name;
  }
}

TEST_F(Marks, CrossfadeWidensLoopDamageToTheLoop) {
  info.loops = {Segment("", 300, 500, Mode::Forward)};
  info.loops[0].xfade = 10;
  marks.setCurrent(0);
  marks.update(geo, true, false, {});
  // With a cross-fade, damage to one loop handle covers the whole loop, 310 to 510, widened by the
  // second pen value of 2. The start flag at 110 is widened by the first, 1.
  const auto r = marks.damageRect(geo, {Kind::LoopEnd, 0}, false, {1, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->x1, 308);
  EXPECT_EQ(r->x2, 512);
  const auto flag = marks.damageRect(geo, {Kind::Start, 0}, false, {1, 2});
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->x1, 109) << "flags widen by the marker pen";
}

TEST(WaveMarksSnap, ZeroCrossingDecision) {
  struct Case {
    std::uint32_t q, p, before, after, want;
  };
  const KVPlug::Wave::Range range{100, 900};
  // One crossing outside the range cancels the snap altogether: at 120 the crossing at 130 is in
  // range and only 10 away, but the one at 50 lies below 100, so the result is 120.
  const Case cases[] = {
      {500, 502, 490, 520, 500},  // nearer the old place than any crossing: no move
      {500, 520, 510, 540, 510},  // the nearer crossing
      {500, 520, 515, 525, 515},  // a tie takes the earlier
      {500, 520, 520, 520, 520},  // silence: no crossing, p stays
      {500, 120, 50, 130, 120},   // a crossing before the play range counts as none: p stays
      {500, 880, 870, 950, 880},  // so does one after it
  };
  for (const auto& c : cases)
    EXPECT_EQ(WaveMarks::snapToZero(c.q, c.p, c.before, c.after, range), c.want) << c.q << " " << c.p;
}

TEST(WaveMarksSnap, MarkerSnapSkipsTheDraggedAndHiddenMarkers) {
  WaveMarks marks;
  marks.position(Kind::Start) = 100;
  marks.position(Kind::LoopStart) = 300;
  marks.position(Kind::SelectionEnd) = 302;
  // 302 is nearer to 303 but belongs to the dragged marker, so 300 wins. The reach is 5 frames:
  // 306 is 6 away from 300 and stays.
  EXPECT_EQ(marks.snapToMarker(303, Kind::SelectionEnd, 5), 300u);
  EXPECT_EQ(marks.snapToMarker(306, Kind::SelectionEnd, 5), 306u);
  EXPECT_EQ(marks.snapToMarker(104, Kind::SelectionStart, 5), 100u);
  EXPECT_EQ(marks.snapToMarker(303, Kind::LoopStart, 5), 302u) << "the active marker itself never matches";
}

} // namespace
