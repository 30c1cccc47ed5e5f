// The layout of items over keys and velocities: splits between roots, fixed-width blocks,
// velocity layers, octave moves of items with own bounds, and the order items come back in.
#include <om/ui/commands/splice.h>
#include <om/ui/core/layout.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OM::Ui::LayoutItem;

namespace {

// Arguments are low key, high key, low velocity, high velocity, while the bounds hold a key and
// velocity pair for each corner. Values must fit 0 to 127, since the casts to int8_t do not check.
Midi::Bounds b(int lk, int hk, int lv = 0, int hv = 127) {
  return {{std::int8_t(lk), std::int8_t(lv)}, {std::int8_t(hk), std::int8_t(hv)}};
}

// An item tagged by its index source, so the result's order can be read back.
LayoutItem item(std::size_t tag, int root, std::optional<Midi::Bounds> own = std::nullopt, bool slice = false) {
  LayoutItem i;
  i.source = tag;
  // Any negative root stands for "no root", which lets the tables write -1.
  i.rootKey = root < 0 ? LayoutItem::noRoot : std::uint8_t(root);
  i.bounds = own;
  i.slice = slice;
  return i;
}

// std::get throws if the source is not an index, so this works only for items made by item().
std::size_t tag(const LayoutItem& i) { return std::get<std::size_t>(i.source); }

struct Keys {
  std::size_t tag;
  int lowKey, highKey, lowVel, highVel;
  friend bool operator==(const Keys&, const Keys&) = default;
  // Lets a failed comparison print the ranges in readable form.
  friend std::ostream& operator<<(std::ostream& o, const Keys& k) {
    return o << "#" << k.tag << " " << k.lowKey << ".." << k.highKey << " v" << k.lowVel << ".." << k.highVel;
  }
};

std::vector<Keys> keys(const std::vector<LayoutItem>& items) {
  std::vector<Keys> out;
  for (const LayoutItem& i : items) {
    // EXPECT and a skip, because ASSERT cannot be used in a function that returns a value. An
    // unbounded item then shows up as a missing row instead of an empty optional being read.
    EXPECT_TRUE(i.bounds.has_value()) << "every laid-out item is bounded";
    if (!i.bounds) continue;
    out.push_back({tag(i), i.bounds->low.key, i.bounds->high.key, i.bounds->low.velocity, i.bounds->high.velocity});
  }
  return out;
}

// One call of layoutMappings and its outcome. With keepBounds the items' own bounds are respected,
// without it they are dropped first. The expected rows are in result order, which can differ from
// the input order.
struct MappingCase {
  std::string name;
  std::vector<LayoutItem> items;
  std::optional<Midi::Bounds> area;
  bool fitOctave;
  int width;
  bool fill;
  bool keepBounds;
  std::vector<Keys> expected;
};

TEST(LayoutMappings, SplitsKeysAndVelocities) {
  // In the first row the sorted roots are 48, 60 and 72 and split at 54 and 66, each midpoint
  // going to the lower item. The lowest reaches as far below its root as above it, 48 - 6 = 42.
  // The middle block has 12 keys, so the last gets 13, from 67 to 79. On a shared root the
  // velocity step is 127 / n in whole numbers: 63 for two items, 42 for three, with the remainder
  // going to the last.
  const std::vector<MappingCase> cases = {
      {"roots split at the midpoints; the first mirrored, the last one key wider",
       {item(0, 72), item(1, 48), item(2, 60)}, std::nullopt, false, 1, false, true,
       {{1, 42, 54, 0, 127}, {2, 55, 66, 0, 127}, {0, 67, 79, 0, 127}}},
      {"an area with fill: no mirror, the last reaches the top",
       {item(0, 48), item(1, 60), item(2, 72)}, b(0, 127), false, 1, true, true,
       {{0, 0, 54, 0, 127}, {1, 55, 66, 0, 127}, {2, 67, 127, 0, 127}}},
      {"one root shares a key range in velocity steps",
       {item(0, 60), item(1, 60)}, std::nullopt, false, 1, false, true,
       {{0, 0, 120, 0, 62}, {1, 0, 120, 63, 127}}},
      {"three on one root: equal steps, the last to the top",
       {item(0, 60), item(1, 60), item(2, 60)}, std::nullopt, false, 1, false, true,
       {{0, 0, 120, 0, 41}, {1, 0, 120, 42, 83}, {2, 0, 120, 84, 127}}},
      {"rootless items take width keys each from the area",
       {item(0, -1), item(1, -1), item(2, -1)}, b(36, 127), false, 12, false, true,
       {{0, 36, 47, 0, 127}, {1, 48, 59, 0, 127}, {2, 60, 71, 0, 127}}},
      {"slices are laid out as rootless, their roots kept",
       {item(0, 60, std::nullopt, true), item(1, 60, std::nullopt, true)}, b(36, 127), false, 2, false, true,
       {{0, 36, 37, 0, 127}, {1, 38, 39, 0, 127}}},
      {"width 0 gives one key",
       {item(0, -1), item(1, -1)}, b(10, 127), false, 0, false, true, {{0, 10, 10, 0, 127}, {1, 11, 11, 0, 127}}},
      {"fill over an area widens rootless blocks to the area",
       {item(0, -1), item(1, -1)}, b(0, 99), false, 1, true, true, {{0, 0, 48, 0, 127}, {1, 49, 99, 0, 127}}},
      {"rootless before rooted, whatever the input order",
       {item(0, 50), item(1, -1)}, b(40, 127), false, 4, false, true,
       {{1, 40, 43, 0, 127}, {0, 44, 56, 0, 127}}},
      {"keepBounds off drops own bounds: a plain split",
       {item(0, 48, b(0, 10)), item(1, 60, b(100, 110))}, std::nullopt, false, 1, false, false,
       {{0, 42, 54, 0, 127}, {1, 55, 68, 0, 127}}},
      {"all bounded: an octave move toward the area's octave",
       {item(0, 60, b(50, 60)), item(1, 70, b(61, 70))}, b(36, 127), false, 1, false, true,
       {{0, 26, 36, 0, 127}, {1, 37, 46, 0, 127}}},
      {"all bounded inside the octave: nothing moves",
       {item(0, 60, b(30, 40, 5, 90))}, b(36, 127), false, 1, false, true, {{0, 30, 40, 5, 90}}},
      {"an octave move clamps and drops items pushed wholly off",
       {item(0, 60, b(0, 5)), item(1, 61, b(110, 120)), item(2, 62, b(125, 127))}, b(12, 127), false, 1, false, true,
       {{0, 12, 17, 0, 127}, {1, 122, 127, 0, 127}}},
      {"fill raises the last high keys of an octave move",
       {item(0, 60, b(36, 40)), item(1, 61, b(30, 40))}, b(36, 100), false, 1, true, true,
       {{0, 36, 100, 0, 127}, {1, 30, 100, 0, 127}}},
  };
  // Further traces: with fill, two rootless items over 0 to 99 get 99 / 2 = 49 keys, and the last
  // takes the rest up to 99. An octave move shifts all items by the same amount: 50..60 and 61..70
  // both go down by 24. Moved up by 12, 110..120 is cut to 122..127, and 125..127 falls wholly off
  // and is dropped, so the result can be shorter than the input.
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = OM::Ui::layoutMappings(c.items, c.area, c.fitOctave, std::int8_t(c.width), c.fill, c.keepBounds);
    EXPECT_EQ(keys(out), c.expected);
  }
}

TEST(LayoutMappings, OctaveFitShiftsRootsOnceAndMarksTheItems) {
  const std::vector<LayoutItem> in = {item(0, 62), item(1, 64)};
  // Both roots go down by the same 24 keys, 62 to 38 and 64 to 40, so the interval between them is
  // kept. The split at 39 is made from the shifted roots, and the first block starts at the area's
  // low key, 36.
  const auto out = OM::Ui::layoutMappings(in, b(36, 127), true, 1, false, true);
  // ASSERT, because the lines below index into the result.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rootKey, 38);
  EXPECT_EQ(out[1].rootKey, 40);
  EXPECT_TRUE(out[0].shifted && out[1].shifted);
  EXPECT_EQ(keys(out), (std::vector<Keys>{{0, 36, 39, 0, 127}, {1, 40, 44, 0, 127}}));
  // Without the fit nothing is marked and the roots stay.
  const auto plain = OM::Ui::layoutMappings(in, b(36, 127), false, 1, false, true);
  EXPECT_EQ(plain[0].rootKey, 62);
  EXPECT_FALSE(plain[0].shifted);
  // The input is never changed.
  EXPECT_FALSE(in[0].bounds.has_value());
  EXPECT_EQ(in[0].rootKey, 62);
}

TEST(LayoutMappings, OrderIsStableAndKeepsTheOtherFields) {
  LayoutItem a = item(0, 60), c = item(1, 60), none = item(2, -1);
  a.fineTune = -7;
  a.segment = 3;
  a.loop = 2;
  // The rootless item is passed last and must come out first. The two on root 60 compare equal, so
  // only a stable sort keeps a before c.
  const auto out = OM::Ui::layoutMappings(std::vector<LayoutItem>{a, c, none}, std::nullopt, false, 1, false, true);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(tag(out[0]), 2u) << "rootless first";
  EXPECT_EQ(tag(out[1]), 0u) << "equal items keep their order";
  EXPECT_EQ(tag(out[2]), 1u);
  EXPECT_EQ(out[1].fineTune, -7);
  EXPECT_EQ(out[1].segment, 3u);
  EXPECT_EQ(out[1].loop, 2u);
  EXPECT_TRUE(OM::Ui::layoutMappings({}, std::nullopt, true, 1, true, true).empty());

  // The rows show what is compared, and in which order. No root comes before root 0, and the root
  // decides before any bounds (59 before 60 in the last row). With equal roots an unbounded item
  // comes first, then the low corner counts before the high one: in the fourth row low velocity 5
  // beats 6 although the high key is larger.
  const std::vector<std::pair<LayoutItem, LayoutItem>> less = {
      {item(0, -1), item(0, 0)},
      {item(0, 60), item(0, 60, b(0, 1))},
      {item(0, 60, b(0, 1)), item(0, 60, b(0, 2))},
      {item(0, 60, b(0, 1, 5)), item(0, 60, b(0, 0, 6))},
      {item(0, 59, b(100, 127)), item(0, 60, b(0, 1))},
  };
  for (const auto& [x, y] : less) {
    EXPECT_TRUE(OM::Ui::layoutLess(x, y));
    // Checked both ways round, since sorting needs a strict order in which two items are never
    // each less than the other.
    EXPECT_FALSE(OM::Ui::layoutLess(y, x));
  }
}

TEST(LayoutSequential, FixedBlocksFromTheLowKey) {
  struct Case {
    int width;
    Midi::Bounds area;
    std::size_t n;
    std::vector<Keys> expected;
  };
  // Item i starts at low key + i * width, with width 0 treated as 1. In the second row the blocks
  // would start at 120, 132 and 144: the first is cut at 127, and the others sit on key 127 alone.
  // Velocities are taken from the area unchanged.
  const std::vector<Case> cases = {
      {0, b(60, 127, 10, 20), 3, {{0, 60, 60, 10, 20}, {1, 61, 61, 10, 20}, {2, 62, 62, 10, 20}}},
      {12, b(120, 127), 3, {{0, 120, 127, 0, 127}, {1, 127, 127, 0, 127}, {2, 127, 127, 0, 127}}},
      {4, b(0, 127), 2, {{0, 0, 3, 0, 127}, {1, 4, 7, 0, 127}}},
  };
  for (const Case& c : cases) {
    std::vector<LayoutItem> in;
    for (std::size_t i = 0; i < c.n; ++i) {
      // The items get their own bounds, the slice mark, a segment and a loop so that the checks
      // below can tell that the layout replaces or clears them. The root key is the one thing that
      // must survive.
      in.push_back(item(i, 50, b(1, 2), true));
      in.back().segment = i;
      in.back().loop = 1;
    }
    const auto out = OM::Ui::layoutSequential(in, c.area, std::int8_t(c.width));
    EXPECT_EQ(keys(out), c.expected) << "width " << c.width;
    for (const LayoutItem& i : out) {
      EXPECT_EQ(i.rootKey, 50);
      EXPECT_FALSE(i.slice);
      EXPECT_EQ(i.segment, LayoutItem::noSegment);
      EXPECT_FALSE(i.loop.has_value());
    }
  }
}

TEST(LayoutVelocityLayers, EqualLayersEndingAtTheTop) {
  // Gives every item the same root and returns only the ranges, as the layers are told apart by
  // velocity alone.
  auto run = [](std::size_t n, Midi::Bounds area) {
    std::vector<LayoutItem> in;
    for (std::size_t i = 0; i < n; ++i) in.push_back(item(i, 60));
    return keys(OM::Ui::layoutVelocityLayers(in, area));
  };
  // A quarter of 127 is 31.75, and the upper ends lie at its multiples after rounding: 32, 64, 95
  // and 127. Each layer starts one above the end of the one before, so there are neither gaps nor
  // overlaps.
  EXPECT_EQ(run(4, b(10, 20)), (std::vector<Keys>{{0, 10, 20, 0, 32}, {1, 10, 20, 33, 64}, {2, 10, 20, 65, 95},
                                                  {3, 10, 20, 96, 127}}));
  // A single layer keeps the area's own velocity range.
  EXPECT_EQ(run(1, b(0, 127, 40, 90)), (std::vector<Keys>{{0, 0, 127, 40, 90}}));
  // More items than velocities: steps of one, the first layer two wide, the last at the top.
  const auto many = run(130, b(0, 127));
  ASSERT_EQ(many.size(), 130u);
  EXPECT_EQ(many[0].lowVel, 0);
  EXPECT_EQ(many[0].highVel, 1);
  EXPECT_EQ(many[1].lowVel, 2);
  EXPECT_EQ(many[1].highVel, 2);
  EXPECT_EQ(many[128].lowVel, 127);
  EXPECT_EQ(many[128].highVel, 127);
  EXPECT_EQ(many[129].highVel, 127);
  EXPECT_TRUE(OM::Ui::layoutVelocityLayers({}, b(0, 127)).empty());
}

TEST(LayoutSlices, DefaultAreaFitsTheSlices) {
  // The low key starts at 60 and goes down in octaves until low + n is at most 127, but not below
  // 0. 67 slices give 60 + 67 = 127 and stay, 68 would give 128 and drop to 48, and 100 needs 24.
  // 500 cannot fit and gets 0.
  const std::vector<std::pair<std::size_t, int>> cases = {{1, 60}, {67, 60}, {68, 48}, {100, 24}, {127, 0}, {500, 0}};
  for (const auto& [n, low] : cases) {
    const Midi::Bounds a = OM::Ui::sliceArea(n);
    EXPECT_EQ(a.low.key, low) << n << " slices";
    EXPECT_EQ(a.low.velocity, 0);
    EXPECT_EQ(a.high.velocity, 127);
  }
}

namespace {

using Seg = KVPlug::Wave::Segment;
using SegMode = KVPlug::Wave::Segment::Mode;

// Key ranges, velocity ranges and played segment of the slice regions, in result order.
std::vector<Keys> sliceKeys(const std::vector<KVLib::Ref<OM::Region>>& regions) {
  std::vector<Keys> out;
  for (const auto& r : regions) {
    const Midi::Bounds& bb = r->bounds();
    // The region's range, the index of the segment it plays, serves as the tag, so a row shows
    // which slice landed on which key.
    out.push_back({r->range(), bb.low.key, bb.high.key, bb.low.velocity, bb.high.velocity});
  }
  return out;
}

std::vector<Seg> evenSlices(std::size_t n) {
  std::vector<Seg> out;
  // Slices of 100 frames without gaps, already in the order of their start frames: slice 3 covers
  // 300 to 400.
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(std::uint32_t(i * 100), std::uint32_t(i * 100 + 100), SegMode::Slice);
  return out;
}

} // namespace

TEST(MakeSliceRegions, KeysFollowStartFramesFromTheArea) {
  // A wave without content is enough, since the segments are passed in separately.
  const KVLib::Ref<OM::Wave> wave(OM::Wave::none());
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    std::optional<Midi::Bounds> start;
    std::uint8_t width;
    std::vector<Keys> expect;
  };
  // In the third case the slices at frames 500, 100 and 300 have indexes 0, 2 and 3, so by start
  // frame the order is 2, 3, 0. The loop at index 1 gets no region but still counts in the
  // numbering. When no slice is left at all, a single region on segment 0 is made, with the given
  // width and velocities.
  const std::vector<Case> cases = {
      {"no segments: one region on segment 0", {}, std::nullopt, 1, {{0, 60, 60, 0, 127}}},
      {"loops only: one region on segment 0",
       {Seg(0, 10, SegMode::Forward), Seg(0, 20, SegMode::Bidirectional)},
       b(30, 127, 5, 90),
       3,
       {{0, 30, 32, 5, 90}}},
      {"loops skipped, out-of-order starts placed by frame",
       {Seg(500, 600, SegMode::Slice), Seg(0, 1000, SegMode::Forward), Seg(100, 200, SegMode::PinnedSlice),
        Seg(300, 400, SegMode::Slice)},
       std::nullopt,
       2,
       {{2, 60, 61, 0, 127}, {3, 62, 63, 0, 127}, {0, 64, 65, 0, 127}}},
      {"start bounds give low key and velocities only", evenSlices(2), b(40, 41, 10, 20), 4,
       {{0, 40, 43, 10, 20}, {1, 44, 47, 10, 20}}},
      {"width 0 lays out like 1", evenSlices(2), std::nullopt, 0, {{0, 60, 60, 0, 127}, {1, 61, 61, 0, 127}}},
  };
  for (const Case& c : cases) {
    const auto regions = OM::Ui::makeSliceRegions(wave, c.segments, c.start, c.width);
    EXPECT_EQ(sliceKeys(regions), c.expect) << c.what;
    // Bound by reference on purpose: a copy in the loop would raise the reference count checked
    // below to 2. A count of 1 means that only the returned vector holds the region.
    for (const auto& r : regions) {
      EXPECT_FALSE(r->tuningOverride().has_value()) << c.what;
      EXPECT_EQ(r->refCount(), 1) << c.what;
    }
  }
}

TEST(MakeSliceRegions, ManySlicesStartLowerAndEndAtTheTop) {
  const KVLib::Ref<OM::Wave> wave(OM::Wave::none());
  // The same octave rule as for sliceArea: 12 + 115 = 127 still fits, while 116 slices have to
  // start at 0.
  const std::vector<std::pair<std::size_t, int>> cases = {{67, 60}, {68, 48}, {115, 12}, {116, 0}};
  for (const auto& [n, low] : cases) {
    const auto regions = OM::Ui::makeSliceRegions(wave, evenSlices(n), std::nullopt, 1);
    // ASSERT, since front() and back() must not be called on an empty vector.
    ASSERT_EQ(regions.size(), n);
    EXPECT_EQ(regions.front()->bounds().low.key, low) << n << " slices";
    EXPECT_EQ(regions.back()->range(), n - 1) << n << " slices";
  }
  // Past key 127 every further slice sits on the top key.
  const auto crowded = OM::Ui::makeSliceRegions(wave, evenSlices(130), std::nullopt, 1);
  EXPECT_EQ(crowded[127]->bounds().low.key, 127);
  EXPECT_EQ(crowded[129]->bounds().low.key, 127);
  EXPECT_EQ(crowded[129]->bounds().high.key, 127);
}

TEST(SplicePieces, SlicesTakenItemsSplitProgressTexts) {
  using Mode = KVPlug::Wave::Segment::Mode;
  // The range takes a segment that overlaps it even by one frame, such as 1999 to 3000. A segment
  // that ends at 1000 does not count, as its end frame is not part of it.
  const KVPlug::Wave::Range r{1000, 2000};
  // "any" is the answer without a range and depends on the mode alone: slices, pinned slices and
  // None are taken, loops are not. With a range both conditions must hold, so a loop inside it is
  // still refused.
  const struct {
    KVPlug::Wave::Segment segment;
    bool any, inRange;
  } cases[] = {
      {{0, 1000, Mode::Slice}, true, false},  // ends where the range starts
      {{1999, 3000, Mode::Slice}, true, true},
      {{1500, 1600, Mode::PinnedSlice}, true, true},
      {{1500, 1600, Mode::None}, true, true},
      {{1500, 1600, Mode::Forward}, false, false},
      {{1500, 1600, Mode::Bidirectional}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OM::Ui::spliceTakesSegment(c.segment), c.any) << c.segment.start;
    EXPECT_EQ(OM::Ui::spliceTakesSegment(c.segment, r), c.inRange) << c.segment.start;
  }
  // Only an item that has a root and is not a slice counts as rooted. Both lists keep the input
  // order, so tags 0 and 3 go to the first, and 1 and 2 to the second.
  const auto [rooted, other] = OM::Ui::splitForLayout({item(0, 60), item(1, 60, std::nullopt, true), item(2, -1), item(3, 40)});
  ASSERT_EQ(rooted.size(), 2u);
  EXPECT_EQ(tag(rooted[0]), 0u);
  EXPECT_EQ(tag(rooted[1]), 3u);
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(tag(other[0]), 1u) << "a slice with a root is laid in layers";
  // The percentage is cut off, not rounded: 0.999 shows 99%, so 100% appears only when the work is
  // complete.
  EXPECT_EQ(OM::Ui::loopFinderProgress(0.999), "99%");
  EXPECT_EQ(OM::Ui::loopFinderProgress(1.0), "100%");
  EXPECT_EQ(OM::Ui::loopDetectProgress("Kick", 0.5), "Kick: 50%");
}

} // namespace
