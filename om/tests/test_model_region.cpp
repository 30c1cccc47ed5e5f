// Regions: crossfade gains, the edge and fade setters, the cell a wave matrix picks for a note,
// copies with offsets, and regions made for layout items.
#include <om/model/region.h>

#include "modeltest.h"

#include <omengine/voicematrix.h>

#include <kvlib/math/remap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

using KVLib::Ref;
using OM::Region;
using Mode = OM::Mapping::Mode;

namespace {

// Spans the full velocity range, so cases built with it differ in their keys alone.
Midi::Bounds keys(int lo, int hi) { return {{std::int8_t(lo), 0}, {std::int8_t(hi), 127}}; }

class RegionModel : public ::testing::Test {
protected:
  ModelTest::Builder build;
};

TEST_F(RegionModel, CrossfadeGains) {
  const Ref<Region> r = build.region({"a", 36, 48});
  // A new region has its fade corners on its edges. No note inside is then in a fade, and even the
  // edge keys 36 and 48 sound at full gain.
  EXPECT_EQ(r->fade(), r->bounds());
  for (int k = 36; k <= 48; ++k) EXPECT_EQ(r->gain({std::int8_t(k), 100}), 1.0f) << k;

  r->setFadeLowKey(40);
  r->setFadeHighKey(44);
  // Between edge and corner the gain is linear: key 38 gives (38 - 36) / (40 - 36) = 0.5 and key
  // 46 gives (48 - 46) / (48 - 44) = 0.5. With the corners pulled in, the edge keys themselves
  // fall to 0.
  const std::pair<int, float> table[] = {{36, 0.0f}, {38, 0.5f}, {40, 1.0f}, {42, 1.0f}, {46, 0.5f}, {48, 0.0f}};
  for (const auto& [key, gain] : table) EXPECT_FLOAT_EQ(r->gain({std::int8_t(key), 127}), gain) << key;
  // Keys and velocities fade apart and multiply.
  r->setFadeLowVelocity(100);
  // Key 38 contributes 0.5 and velocity 50 contributes 50 / 100, which makes 0.25.
  EXPECT_FLOAT_EQ(r->gain({38, 50}), 0.25f);
}

// Every note against every fade layout of a table, bit for bit: each factor is the float quotient
// of the two differences (0 outside), applied in key-low, key-high, velocity-low, velocity-high order.
TEST_F(RegionModel, CrossfadeGainsAreTheFloatQuotients) {
  struct Layout {
    int lowKey, fadeInKey, fadeOutKey, highKey, lowVel, fadeInVel, fadeOutVel, highVel;
  };
  const Layout layouts[] = {{0, 127, 127, 127, 0, 0, 127, 127},  {36, 40, 44, 48, 0, 100, 100, 127},
                            {10, 13, 90, 117, 1, 8, 121, 126},   {0, 0, 0, 0, 0, 127, 127, 127},
                            {5, 60, 61, 122, 3, 64, 64, 125}};
  // Clamping both differences at 0 silences notes beyond the edge: key 30 against an edge of 36
  // gives 0 / 4. A corner lying on its edge has no width, and returning 0 there avoids a division
  // by zero.
  const auto factor = [](int a, int b, int c, int d) {
    const int num = std::max(0, a - b), den = std::max(0, c - d);
    return den == 0 ? 0.0f : float(num) / float(den);
  };
  for (const Layout& l : layouts) {
    const Ref<Region> r = build.region({"a", l.lowKey, l.highKey, l.lowVel, l.highVel});
    // The corners start on the edges and only move inwards, the lower one first, so no setter
    // clamps a value from the table.
    r->setFadeLowKey(std::int8_t(l.fadeInKey));
    r->setFadeHighKey(std::int8_t(l.fadeOutKey));
    r->setFadeLowVelocity(std::int8_t(l.fadeInVel));
    r->setFadeHighVelocity(std::int8_t(l.fadeOutVel));
    int mismatches = 0;
    // Covers the whole range of int8, negative values included. The counters are ints because an
    // int8 could never pass 127 to end the loop.
    for (int k = -128; k <= 127; ++k)
      for (int v = -128; v <= 127; ++v) {
        float g = 1.0f;
        // Plain assignment is enough for the first factor, as g is still 1. The remaining factors
        // have to follow in this order, since float products are rounded at each step and the
        // comparison below is exact.
        if (k < l.fadeInKey) g = factor(k, l.lowKey, l.fadeInKey, l.lowKey);
        if (k > l.fadeOutKey) g *= factor(l.highKey, k, l.highKey, l.fadeOutKey);
        if (v < l.fadeInVel) g *= factor(v, l.lowVel, l.fadeInVel, l.lowVel);
        if (v > l.fadeOutVel) g *= factor(l.highVel, v, l.highVel, l.fadeOutVel);
        // The count goes up only on a mismatch, and the first three are printed, so one wrong
        // formula does not flood the log with up to 65536 failures.
        if (r->gain({std::int8_t(k), std::int8_t(v)}) != g && ++mismatches <= 3)
          ADD_FAILURE() << "keys " << l.lowKey << ".." << l.highKey << " note " << k << "/" << v;
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(RegionModel, EdgeAndFadeSetters) {
  struct Case {
    const char* what;
    std::function<void(Region&)> setup, change;
    Midi::Bounds bounds, fade;
  };
  // Each case starts from keys 36 to 48. In the first, the lower corner still lies on 36 and moves
  // to 40 with the edge. In the second it was set to 38, so it stays there, outside the new edge,
  // until clampFade pulls it to 40.
  const Case cases[] = {
      {"a low edge drags the fade corner it coincides with", [](Region& r) { r.setFadeHighKey(44); },
       [](Region& r) { r.setLowKey(40); }, keys(40, 48), keys(40, 44)},
      {"one it does not coincide with stays", [](Region& r) { r.setFadeLowKey(38), r.setFadeHighKey(44); },
       [](Region& r) { r.setLowKey(40); }, keys(40, 48), keys(38, 44)},
      {"until clampFade", [](Region& r) { r.setFadeLowKey(38), r.setFadeHighKey(44); },
       [](Region& r) { r.setLowKey(40), r.clampFade(); }, keys(40, 48), keys(40, 44)},
      {"a high edge stops at the low one", [](Region& r) { r.setLowKey(20); }, [](Region& r) { r.setHighKey(10); },
       keys(20, 20), keys(20, 20)},
      {"a fade corner stops at the other", [](Region& r) { r.setFadeHighKey(44); },
       [](Region& r) { r.setFadeLowKey(100); }, keys(36, 48), keys(44, 44)},
      {"a fade corner stops at its edge", [](Region&) {}, [](Region& r) { r.setFadeLowKey(10); }, keys(36, 48),
       keys(36, 48)},
      {"nothing goes below 0", [](Region&) {}, [](Region& r) { r.setLowVelocity(-5); }, keys(36, 48), keys(36, 48)},
  };
  for (const Case& c : cases) {
    const Ref<Region> r = build.region({"a", 36, 48});
    c.setup(*r);
    // Read after the setup, so only the change itself can raise it. Even the last two cases have
    // to, although clamping leaves their bounds and fade as they were: a needless recalculation is
    // accepted, a stale gain is not.
    const std::uint32_t before = r->gainChanges();
    c.change(*r);
    EXPECT_EQ(r->bounds(), c.bounds) << c.what;
    EXPECT_EQ(r->fade(), c.fade) << c.what;
    // A playing note keeps its gain while the count stands.
    EXPECT_NE(r->gainChanges(), before) << c.what;
  }
  // For these only the count matters, not the resulting bounds. Assignment belongs here because it
  // replaces bounds and fade without going through a setter.
  const std::pair<const char*, std::function<void(Region&)>> others[] = {
      {"setBoundsAndFade", [](Region& r) { r.setBoundsAndFade(keys(40, 44)); }},
      {"setFadeHighVelocity", [](Region& r) { r.setFadeHighVelocity(100); }},
      {"a copy assigned", [](Region& r) {
         const Region o;
         r = o;
       }},
      {"a region moved in", [](Region& r) {
         Region o;
         r = std::move(o);
       }},
  };
  for (const auto& [what, change] : others) {
    const Ref<Region> edited = build.region({"a", 36, 48});
    const std::uint32_t before = edited->gainChanges();
    change(*edited);
    EXPECT_NE(edited->gainChanges(), before) << what;
  }
  // Every replacement of the offsets object raises the count a playing note reads them by, on
  // the region that now answers other offsets.
  const std::pair<const char*, std::function<void(Region&, Region&)>> replaced[] = {
      {"offsets set", [](Region& r, Region&) { r.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>()); }},
      {"offsets cleared", [](Region& r, Region&) { r.setOffsets(nullptr); }},
      {"a copy assigned", [](Region& r, Region& o) { r = o; }},
      {"a region moved in", [](Region& r, Region& o) { r = std::move(o); }},
      {"moved from by assignment", [](Region& r, Region& o) { o = std::move(r); }},
      {"moved from by construction", [](Region& r, Region&) { const Region taken(std::move(r)); }},
  };
  for (const auto& [what, change] : replaced) {
    const Ref<Region> edited = build.region({"a", 36, 48});
    // Both regions get their offsets in the same way, so their counts can be equal. An assignment
    // that merely took over the other region's count could then go unnoticed by a playing note.
    edited->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
    Region other;
    other.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
    const std::uint32_t before = edited->offsetsChanges();
    change(*edited, other);
    EXPECT_NE(edited->offsetsChanges(), before) << what;
  }
  const Ref<Region> r = build.region({"a", 36, 48});
  // The setters return what was stored, not what was asked for: 10 lies below the low edge and
  // becomes 36, while 90 fits and is kept.
  EXPECT_EQ(r->setHighKey(10), 36);
  EXPECT_EQ(r->setHighVelocity(90), 90);
  // The base class is named because the region's own isModified also takes its offsets into
  // account.
  EXPECT_FALSE(r->KVLib::ModCounted::isModified());  // setters leave the counter to the editor
}

// Answers the same value for whichever modulation source is asked. The value is captured by copy,
// so the choice stays valid after this function returns.
OMEngine::SourceChoice valueChoice(float value) {
  OMEngine::SourceChoice c;
  c.modulation = [value](OMEngine::Modulation::Source) { return value; };
  return c;
}

TEST_F(RegionModel, AMatrixPicksItsCell) {
  const Ref<OM::WaveMatrix> m = build.matrix({"grid", 2, 2, {"a", "b", "c", "d"}});
  const Ref<Region> r = build.region({"matrix:grid"});
  const OMEngine::SourceChoice none;
  // The result is a reference to one of the matrix's cells, so its distance from the first cell is
  // its index. This holds only for regions on m; the cells lie row by row, with x as the column.
  const auto cellIndex = [&](OMEngine::OscillatorSource& s) {
    return std::size_t(static_cast<OM::Mapping*>(&s) - m->cells().data());
  };
  // Round robin on x alone (y on the mod wheel, at its lowest), then on both axes.
  m->yAxis.source = OMEngine::Modulation::Source(16);
  std::vector<std::size_t> picked;
  for (int i = 0; i < 4; ++i) picked.push_back(cellIndex(r->select(valueChoice(-1.0f))));
  EXPECT_EQ(picked, (std::vector<std::size_t>{0, 1, 0, 1}));
  // Starts the count afresh, so the next series begins at the first cell again.
  m->roundRobin = 0;
  m->yAxis.source = OMEngine::Modulation::Source(0);
  picked.clear();
  // Both axes follow the one counter and step together, so only the diagonal is played: cell 0,
  // then column 1 of row 1, which is cell 3. The choice has no modulation function, and none is
  // needed here.
  for (int i = 0; i < 4; ++i) picked.push_back(cellIndex(r->select(none)));
  EXPECT_EQ(picked, (std::vector<std::size_t>{0, 3, 0, 3}));
  // The engine's counter of another round-robin source.
  m->xAxis.roundRobinSource = OMEngine::RRSource::Group;
  OMEngine::SourceChoice counted;
  // Replaces the count for the group source only; any other source gets its own count back.
  counted.count = [](OMEngine::RRSource s, std::uint8_t own) { return s == OMEngine::RRSource::Group ? 2 : own; };
  m->roundRobin = 0;
  // Counts begin at 1, so 2 means column 1 and 1 means row 0, which is cell 0 * 2 + 1.
  EXPECT_EQ(cellIndex(r->select(counted)), 1u);  // x from the group's 2, y from the matrix's 1

  // A modulation axis over thresholds 0, 31, 63, 95.
  const Ref<OM::WaveMatrix> wide = build.matrix({"wide", 4, 1, {"a", "b", "c", "d"}});
  // Stops the test if the thresholds differ, as the expected columns below are worked out from
  // them.
  ASSERT_EQ(std::vector<std::int8_t>(wide->columnThresholds().begin(), wide->columnThresholds().end()),
            (std::vector<std::int8_t>{0, 31, 63, 95}));
  wide->xAxis.source = OMEngine::Modulation::Source(16);  // mod wheel
  const Ref<Region> onWide = build.region({"matrix:wide"});
  // Values from -1 to 1 are spread over 0 to 127 and rounded. With a straight curve -0.5 becomes
  // 31.75 and then 32, past the threshold of 31; 0.6 becomes 101.6 and then 102, past 95.
  const std::pair<float, std::size_t> values[] = {{-1.0f, 0}, {-0.5f, 1}, {0.0f, 2}, {0.6f, 3}, {1.0f, 3}};
  for (const auto& [v, column] : values)
    EXPECT_EQ(static_cast<OM::Mapping*>(&onWide->select(valueChoice(v))) - wide->cells().data(), std::ptrdiff_t(column))
        << v;

  // A region on a wave plays itself.
  const Ref<Region> plain = build.region({"a"});
  // Compared as pointers to the base class, because that part of a region need not lie at the
  // region's own address.
  EXPECT_EQ(&plain->select(valueChoice(0.3f)), static_cast<OMEngine::OscillatorSource*>(plain.get()));
  EXPECT_EQ(&plain->sourceFor(none, {60, 100}), static_cast<OMEngine::OscillatorSource*>(plain.get()));
}

// Column edges that only rounding reaches (0.5 and 126.5 on the 0..127 scale, a half at 63.5):
// halves go up, every swept value lands where the rounded curve value says.
TEST_F(RegionModel, ACellChoiceRoundsHalvesAwayFromZero) {
  const Ref<OM::WaveMatrix> m = build.matrix({"edges", 4, 1, {"a", "b", "c", "d"}});
  // The setter returns the threshold it stored, so these lines also show that none of the three
  // was clamped.
  EXPECT_EQ(m->setColumnThreshold(3, 127), 127);
  EXPECT_EQ(m->setColumnThreshold(2, 64), 64);
  EXPECT_EQ(m->setColumnThreshold(1, 1), 1);
  m->xAxis.source = OMEngine::Modulation::Source(16);
  const Ref<Region> r = build.region({"matrix:edges"});
  const std::int8_t thresholds[] = {0, 1, 64, 127};
  int mismatches = 0;
  // Column 0 is reached only by a rounded 0 and column 3 only by a rounded 127, half a step at
  // either end. Counting the hits shows that the sweep was fine enough for both.
  std::size_t seen[4] = {};
  for (int i = -8192; i <= 8192; ++i) {
    const float v = float(i) / 8192.0f;
    const float y = OMEngine::curveValue(m->xAxis.curve, v);
    // With a straight curve the value 0 becomes 63.5 and rounds to 64, just enough for column 2.
    // Cutting off the fraction would give 63 and column 1.
    const long o = std::lround(KVLib::Math::mapRange<float>(y, -1.0f, 1.0f, 0.0, 1.0) * 127.0);
    std::size_t want = 0;
    // The thresholds ascend, so the last one not above o wins. The first is 0, so there is a
    // column for every o.
    for (std::size_t j = 0; j < 4; ++j)
      if (thresholds[j] <= o) want = j;
    ++seen[want];
    const auto got = std::size_t(static_cast<OM::Mapping*>(&r->select(valueChoice(v))) - m->cells().data());
    if (got != want && ++mismatches <= 3) ADD_FAILURE() << "value " << v << " gave column " << got;
  }
  EXPECT_EQ(mismatches, 0);
  for (std::size_t c = 0; c < 4; ++c) EXPECT_GT(seen[c], 0u) << c;   // the sweep reached every column
}

TEST_F(RegionModel, CopiesOwnTheirOffsets) {
  const Ref<Region> r = build.region({"a", 10, 20});
  auto offsets = std::make_unique<OMEngine::SoundParameterOffsets>();
  offsets->glide = 5;
  r->setOffsets(std::move(offsets));
  r->mute = true;
  // A second holder raises the count of r, so a count of 1 on the copy shows that reference counts
  // are not copied along.
  Ref<Region> holder = r;
  const Ref<Region> copy = KVLib::makeRef<Region>(*r);
  EXPECT_EQ(copy->refCount(), 1);
  EXPECT_NE(copy->offsets().get(), r->offsets().get());
  EXPECT_TRUE(*copy == *r);
  EXPECT_TRUE(copy->mute);
  EXPECT_EQ(copy->soundOffsets()->glide, 5);
  // Changes the copy's offsets alone. The regions then compare unequal, so equality looks at the
  // contents of the offsets and not just at whether they exist.
  copy->offsets()->glide = 6;
  EXPECT_FALSE(*copy == *r);
  // Offsets count towards modification.
  EXPECT_FALSE(r->isModified());
  // Touches only the offsets object, not the region, which still has to report itself modified.
  r->offsets()->touch();
  EXPECT_TRUE(r->isModified());
  // Saving covers the offsets, or the region would never count as saved again.
  r->markSaved();
  EXPECT_FALSE(r->isModified());
}

TEST_F(RegionModel, PlaceholdersAndLayoutItems) {
  EXPECT_FALSE(Region::none()->hasSource());
  EXPECT_FALSE(Region::isNotNone(Region::none()));
  // An oscillator counts as a source although no wave is involved.
  EXPECT_TRUE(build.region({"OSC:Sine"})->hasSource());
  EXPECT_FALSE(build.region({"<none>"})->hasSource());

  OM::Ui::LayoutItem item;
  try {
    // The item has no source yet, so the constructor itself throws and no region comes into being.
    Region r(item, Mode::Auto);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "should not reach");
  }
  const Ref<OM::Wave> w = build.wave("laid");
  ModelTest::setSegments(*w, {ModelTest::seg(0, 10, ModelTest::SegMode::Slice), ModelTest::seg(0, 20, ModelTest::SegMode::Forward)});
  item.source = w;
  item.bounds = keys(40, 50);
  item.rootKey = 45;
  item.fineTune = -3;
  item.segment = 0;
  item.loop = 1;
  const Region laid(item, Mode::RAM);
  EXPECT_EQ(laid.bounds(), keys(40, 50));
  EXPECT_EQ(laid.rootKey(), 45);
  EXPECT_EQ(laid.fine(), -3);
  // The item's segment index becomes the play range, and its loop index serves both the loop and
  // the release, for which nothing separate was set.
  EXPECT_EQ(laid.range(), 0u);
  EXPECT_EQ(laid.loop(), 1u);
  EXPECT_EQ(laid.release(), 1u);
  // The mode comes from the constructor's argument, not from the item.
  EXPECT_EQ(laid.mode(), Mode::RAM);
}

} // namespace
