// How the splice map names and groups what it makes: group names from the group template over
// the first item (its source's origin as base), one region per item; cut waves named from the
// wave template with the item's bounds as their own.
#include <om/ui/commands/splice.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/presets/presetstores.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace OM::Ui;

namespace {

Midi::Bounds bounds(int lk, int lv, int hk, int hv) {
  return {{std::int8_t(lk), std::int8_t(lv)}, {std::int8_t(hk), std::int8_t(hv)}};
}

class SpliceNaming : public ModelTest::Waves {
protected:
  KVLib::Ref<OM::Wave> named(const std::string& file, const std::string& name) {
    auto w = wave(file);
    w->setName(std::string(name));
    return w;
  }
  LayoutItem item(KVLib::Ref<OM::Wave> w, std::optional<Midi::Bounds> b, int root = 60) {
    LayoutItem i;
    i.source = std::move(w);
    i.bounds = b;
    i.rootKey = root < 0 ? LayoutItem::noRoot : std::uint8_t(root);
    return i;
  }
  OM::SpliceMapOptions options;
  std::vector<KVLib::Ref<OM::Group>> groups;
  SpliceOrigins origins;
};

} // namespace

TEST_F(SpliceNaming, GroupsTakeTheFirstItemsBaseAndAreUniqueInTheRun) {
  auto kick = named("a", "Kick");
  auto piece = named("b", "Kick");
  auto loop = named("c", "Loop");
  origins[piece.get()] = loop;

  EXPECT_EQ(makeVariationGroup({}, 0, options, origins, groups), nullptr);
  EXPECT_TRUE(groups.empty());

  options.groupName = "{B}-{0}";
  struct Case {
    std::vector<LayoutItem> items;
    std::uint8_t variation;
    std::string name;
  } cases[] = {
      {{item(kick, bounds(36, 0, 40, 127)), item(loop, bounds(41, 0, 45, 127))}, 2, "Kick-002"},
      {{item(kick, std::nullopt)}, 2, "Kick-002 (1)"},
      // A piece the run cut is named after what it was cut from.
      {{item(piece, std::nullopt)}, 0, "Loop-000"},
  };
  for (const Case& c : cases) {
    KVLib::Ref<OM::Group> g = makeVariationGroup(c.items, c.variation, options, origins, groups);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, c.name);
    ASSERT_EQ(g->regions.size(), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i)
      EXPECT_EQ(g->regions[i]->bounds(), c.items[i].bounds.value_or(OM::Region::fullBounds)) << c.name;
    EXPECT_EQ(groups.back(), g);
  }
  EXPECT_EQ(groups.size(), 3u);

  // An item of an index source has no base name.
  options.groupName = "{B}x";
  LayoutItem indexed;
  indexed.source = std::size_t(3);
  EXPECT_EQ(spliceBaseName(indexed, origins), "");
}

TEST_F(SpliceNaming, CutWavesTakeTheItemsBoundsAndAFreeName) {
  auto a = named("a", "Pad");
  auto b = named("b", "Pad_010_001");
  std::vector<KVLib::Ref<OM::Wave>> waves{a, b};
  options.sampleName = "{B}_{V}_{0}";
  renameNewWave(item(a, bounds(36, 10, 40, 100)), options, 1, waves);
  EXPECT_EQ(a->name(), "Pad_010_001 (1)");
  EXPECT_EQ(a->info().bounds, bounds(36, 10, 40, 100));

  // Without bounds the wave's own go, and the velocities read as the full range.
  options.sampleName = "{B}_{V}{W}";
  b->info().bounds = bounds(1, 2, 3, 4);
  renameNewWave(item(b, std::nullopt), options, 0, waves);
  EXPECT_FALSE(b->info().bounds);
  EXPECT_EQ(b->name(), "Pad_010_001_000127");

  // A name that only the wave itself carries stays.
  options.sampleName = "{B}";
  renameNewWave(item(b, std::nullopt), options, 0, waves);
  EXPECT_EQ(b->name(), "Pad_010_001_000127");
}

TEST(SpliceDealing, SameRootsGoRoundTheBucketsNewRootsStartAgain) {
  auto rooted = [](int root, int tag) {
    LayoutItem i;
    i.rootKey = root < 0 ? LayoutItem::noRoot : std::uint8_t(root);
    i.source = std::size_t(tag);
    return i;
  };
  struct Case {
    std::vector<int> roots;
    std::uint8_t variations;
    std::vector<std::vector<std::size_t>> buckets;  // the items' positions
  } cases[] = {
      {{60, 60, 60, 60, 60, 62, 62}, 3, {{0, 3, 5}, {1, 4, 6}, {2}}},
      {{60, 62, 64}, 2, {{0, 1, 2}, {}}},
      {{-1, -1, -1}, 2, {{0, 2}, {1}}},
      // Fewer than one variation deal like one.
      {{60, 60}, 0, {{0, 1}}},
      {{}, 4, {{}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    std::vector<LayoutItem> items;
    for (std::size_t k = 0; k < c.roots.size(); ++k) items.push_back(rooted(c.roots[k], int(k)));
    const auto got = dealVariations(items, c.variations);
    std::vector<std::vector<std::size_t>> tags;
    for (const auto& b : got) {
      tags.emplace_back();
      for (const auto& i : b) tags.back().push_back(std::get<std::size_t>(i.source));
    }
    EXPECT_EQ(tags, c.buckets) << int(c.variations);
  }
}

TEST(SpliceKeySwitch, ControlKeysRangesAndRoundRobin) {
  using R = OM::SpliceMapOptions::ResultType;
  OM::SpliceMapOptions o;
  o.variations = 1;
  o.resultType = R::KeyswitchControl;
  EXPECT_EQ(variationKeySwitch(o, 0), nullptr);
  o.variations = 4;
  o.resultType = R::Matrices;
  EXPECT_EQ(variationKeySwitch(o, 0), nullptr);

  o.resultType = R::KeyswitchControl;
  for (int p = 0; p < 4; ++p) {
    auto ks = variationKeySwitch(o, std::uint8_t(p));
    ASSERT_NE(ks, nullptr);
    EXPECT_TRUE(ks->enabled);
    EXPECT_EQ(ks->keyLo, 24);
    EXPECT_EQ(ks->keyHi, 35);
    EXPECT_EQ(ks->keyLoLast, 24 + p);
    EXPECT_EQ(ks->keyHiLast, 24 + p);
    EXPECT_EQ(ks->keyDefault, p == 0 ? 24 : -1);
  }

  o.resultType = R::KeyswitchRoundRobin;
  o.xAxis = OM::PresetEnums::ModulationSource::values[12];
  struct Range {
    std::uint8_t variations, p;
    int lo, hi;
  } ranges[] = {{2, 0, 0, 63},      {2, 1, 64, 127},    {3, 0, 0, 41},      {3, 1, 42, 84},
                {3, 2, 85, 127},    {50, 41, 104, 106}, {50, 42, 107, 109}, {50, 43, 110, 111},
                {50, 48, 122, 124}, {50, 49, 125, 127}, {127, 126, 126, 127}};
  for (const Range& r : ranges) {
    o.variations = r.variations;
    auto ks = variationKeySwitch(o, r.p);
    ASSERT_NE(ks, nullptr);
    EXPECT_EQ(ks->source, o.xAxis);
    EXPECT_EQ(int(ks->rangeLo), r.lo) << int(r.variations) << "/" << int(r.p);
    EXPECT_EQ(int(ks->rangeHi), r.hi) << int(r.variations) << "/" << int(r.p);
  }

  o.xAxis = {};
  o.variations = 120;
  auto ks = variationKeySwitch(o, 119);
  ASSERT_NE(ks, nullptr);
  EXPECT_EQ(ks->seqLength, 100);
  EXPECT_EQ(ks->seqPos, 100);
  EXPECT_EQ(variationKeySwitch(o, 4)->seqPos, 5);

  // No more variations than the switch tells apart: keys stop at 127, positions at 100.
  struct Cap {
    R result;
    bool source;
    std::uint8_t controlLo, variations, dealt;
  } caps[] = {{R::KeyswitchControl, false, 120, 20, 8}, {R::KeyswitchControl, false, 24, 20, 20},
              {R::KeyswitchRoundRobin, false, 24, 120, 100}, {R::KeyswitchRoundRobin, true, 24, 120, 120},
              {R::Matrices, false, 120, 0, 1}};
  for (const Cap& c : caps) {
    o.resultType = c.result;
    o.xAxis = c.source ? OM::PresetEnums::ModulationSource::values[12] : OMEngine::Modulation::Source{};
    o.controlLo = c.controlLo;
    o.variations = c.variations;
    EXPECT_EQ(int(spliceVariations(o)), int(c.dealt)) << int(c.controlLo) << "/" << int(c.variations);
  }
  o.resultType = R::KeyswitchControl;
  o.controlLo = 120;
  o.variations = 20;
  EXPECT_EQ(variationKeySwitch(o, 7)->keyLoLast, 127);
  EXPECT_EQ(variationKeySwitch(o, 19)->keyLoLast, 127) << "never wraps to key 0";
}

TEST(SpliceCutting, RangesSortedAndTheCutSegmentsLeaveTheCopy) {
  using KVPlug::Wave::Range;
  using KVPlug::Wave::Segment;
  using Mode = Segment::Mode;
  using Src = OM::SpliceMapOptions::Source;
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = 10000;
  info.loops = {Segment("s3", 5000, 6000, Mode::Slice), Segment("loop", 0, 2000, Mode::Forward),
                Segment("s1", 1000, 2000, Mode::Slice), Segment("s2", 1000, 1500, Mode::PinnedSlice),
                Segment("mark", 7000, 8000, Mode::None)};
  struct Case {
    Src source;
    std::vector<Range> stretches;
    std::optional<Range> range;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::vector<std::string> kept;
  } cases[] = {
      {Src::Slices, {}, std::nullopt, {{1000, 1500}, {1000, 2000}, {5000, 6000}, {7000, 8000}}, {"loop"}},
      // A slice ending where the range starts is not taken.
      {Src::Slices, {}, Range{2000, 5500}, {{5000, 6000}}, {"loop", "s1", "s2", "mark"}},
      {Src::Split, {{7000, 8000}, {100, 900}, {100, 900}}, std::nullopt, {{100, 900}, {100, 900}, {7000, 8000}},
       {"s3", "loop", "s1", "s2"}},
      {Src::Split, {}, std::nullopt, {}, {"s3", "loop", "s1", "s2", "mark"}},
  };
  for (const Case& c : cases) {
    const SpliceCut cut = prepareSpliceCut(info, c.source, c.stretches, c.range);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const Range& r : cut.ranges) ranges.emplace_back(r.start, r.end);
    std::vector<std::string> kept;
    for (const Segment& s : cut.info.loops) kept.push_back(s.name);
    EXPECT_EQ(ranges, c.ranges) << int(c.source);
    EXPECT_EQ(kept, c.kept) << int(c.source);
    EXPECT_EQ(info.loops.size(), 5u);  // the wave's own list is not touched
  }
}

TEST(SpliceCutting, RangeSegmentsAreReusedWhateverTheirMode) {
  using KVPlug::Wave::Segment;
  std::vector<Segment> segments{Segment("a", 0, 100, Segment::Mode::Forward), Segment("b", 200, 300, Segment::Mode::Slice)};
  EXPECT_EQ(findOrAddSegment(segments, {200, 300}), 1u);
  EXPECT_EQ(findOrAddSegment(segments, {0, 100}), 0u);
  EXPECT_EQ(findOrAddSegment(segments, {400, 500}), 2u);
  EXPECT_EQ(segments[2].name, "3");
  EXPECT_EQ(segments[2].mode, Segment::Mode::None);
  // A second pass over the same range finds the segment made by the first.
  EXPECT_EQ(findOrAddSegment(segments, {400, 500}), 2u);
  EXPECT_EQ(segments.size(), 3u);
  EXPECT_EQ(spliceRangeText({12000, 48000}), "12000->48000");
}
