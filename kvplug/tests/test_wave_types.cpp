/*
 * Checks the value types that describe a wave: ranges, loop segments, the info records built from
 * them, and the split of a tuning into coarse and fine parts. Most tests build a small wave, apply
 * one operation and compare the resulting ranges with numbers worked out by hand. Slicing and
 * cutting return a new description and can also fill a map from old loop indices to new ones, so
 * the tests check both results together.
 */
#include <kvplug/wave/types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace KVPlug::Wave;
using Mode = SegmentBase::Mode;

namespace {

// Sets the play range to the whole wave; a default-constructed one has start and end at 0, an
// empty range.
DataInfo wave(std::uint32_t frames, std::vector<Segment> loops = {}) {
  DataInfo d;
  d.frames = frames;
  d.start = 0;
  d.end = frames;
  d.loops = std::move(loops);
  return d;
}

} // namespace

TEST(WaveRange, ClampToAndClamp) {
  struct Case {
    Range r, outer, want;
  } cases[] = {
      {{10, 20}, {0, 100}, {10, 20}},
      {{10, 200}, {0, 100}, {10, 100}},
      {{150, 200}, {0, 100}, {100, 100}},
      {{0, 20}, {5, 100}, {5, 20}},
      {{0, 3}, {5, 100}, {5, 5}},  // end below the new start follows it
      {{30, 10}, {0, 100}, {30, 30}},
  };
  // The start is clamped first and the end may then not fall below it: 150..200 in 0..100
  // collapses to 100..100, and 30..10 becomes 30..30.
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.clampTo(c.outer), c.want) << c.r.start << ".." << c.r.end;
  }
  const Range r(10, 20);
  EXPECT_EQ(r.clamp(5), 10u);
  EXPECT_EQ(r.clamp(15), 15u);
  EXPECT_EQ(r.clamp(25), 20u);
  // The start decides the order and the end only breaks ties, so 1..5 comes before 2..0.
  EXPECT_TRUE(Range(1, 5) < Range(2, 0));
  EXPECT_TRUE(Range(1, 5) < Range(1, 6));
  EXPECT_FALSE(Range(1, 5) < Range(1, 5));
  EXPECT_NE(Range(1, 5), Range(1, 6));
}

TEST(WaveSegment, ModesAreValidated) {
  // The valid modes are 0 to 5, so 6 is the first value that must be refused.
  EXPECT_THROW(Segment(0, 10, static_cast<Mode>(6)), std::out_of_range);
  EXPECT_THROW(SegmentBase(Range(0, 10), static_cast<Mode>(99)), std::out_of_range);
  EXPECT_THROW(SegmentBase::modeName(static_cast<Mode>(6)), std::out_of_range);
  const char* names[] = {"None", "Forward", "Backward", "Bidirectional", "Slice", "PinnedSlice"};
  for (std::uint32_t m = 0; m < 6; ++m) EXPECT_EQ(SegmentBase::modeName(static_cast<Mode>(m)), names[m]);

  SegmentBase bad;
  // The mode is a plain field and can be set to anything, so the limiting copy has to validate it
  // again.
  bad.mode = static_cast<Mode>(7);
  EXPECT_THROW(SegmentBase(100u, bad), std::out_of_range);
}

TEST(WaveSegment, LimitedCopy) {
  struct Case {
    std::uint32_t start, end, limit, wantStart, wantEnd;
  } cases[] = {
      {10, 50, 100, 10, 50},
      {10, 150, 100, 10, 100},
      {120, 150, 100, 100, 100},
      {50, 20, 100, 50, 50},     // end before start: the start
      {150, 120, 100, 100, 100}, // never beyond the limit
  };
  for (const auto& c : cases) {
    Segment s("loop", c.start, c.end, Mode::Bidirectional);
    // Nonzero values, so that the zeros expected below prove that a limited copy drops the
    // crossfade and repeats while keeping mode and name.
    s.xfade = 7;
    s.repeats = 3;
    const Segment limited(c.limit, s);
    EXPECT_EQ(limited.start, c.wantStart) << c.start << ".." << c.end;
    EXPECT_EQ(limited.end, c.wantEnd) << c.start << ".." << c.end;
    EXPECT_EQ(limited.mode, Mode::Bidirectional);
    EXPECT_EQ(limited.xfade, 0u);
    EXPECT_EQ(limited.repeats, 0);
    EXPECT_EQ(limited.name, "loop");
    EXPECT_EQ(Segment(Range(0, c.limit), s), limited);
  }
}

TEST(WaveSegment, EqualityShiftAndSlices) {
  Segment a("a", 10, 20, Mode::Forward);
  Segment b = a;
  EXPECT_EQ(a, b);
  b.xfade = 1;
  EXPECT_NE(a, b);
  b = a;
  b.repeats = 2;
  EXPECT_NE(a, b);
  b = a;
  b.name = "b";
  EXPECT_NE(a, b);
  // The two differ only in name at this point, and the base comparison does not see names.
  EXPECT_EQ(static_cast<const SegmentBase&>(a), static_cast<const SegmentBase&>(b));

  a.xfade = 5;
  a.repeats = 2;
  // Moves 10..20 to 0..10. Like the limited copy, a shifted segment keeps name and mode but loses
  // crossfade and repeats.
  const Segment s = a.shifted(-10);
  EXPECT_EQ(s.start, 0u);
  EXPECT_EQ(s.end, 10u);
  EXPECT_EQ(s.xfade, 0u);
  EXPECT_EQ(s.repeats, 0);
  EXPECT_EQ(s.name, "a");
  EXPECT_EQ(s.mode, Mode::Forward);

  // Passing false does not leave slice mode: the forward segment becomes a plain slice, and
  // pinning then makes it a pinned one.
  a.setSlice(false);
  EXPECT_EQ(a.mode, Mode::Slice);
  a.setPinned(true);
  EXPECT_EQ(a.mode, Mode::PinnedSlice);
}

TEST(WaveInfo, DefaultsAndClampingConstructors) {
  const Info d;
  EXPECT_EQ(d.rootKey, 255);
  EXPECT_EQ(d.fineTune, 0);
  EXPECT_EQ(d.start, 0u);
  EXPECT_EQ(d.end, 0u);
  EXPECT_EQ(d.sampleRate, 0xFFFFFFFFu);
  EXPECT_EQ(d.tempo, 0.0f);
  EXPECT_TRUE(d.loops.empty());

  // A root key outside 0..127 becomes 255, the same value as the default, and is not clamped to
  // 127. The fine tune is clamped to -50..50.
  const Info i(200, 80, 44100, 0, 10);
  EXPECT_EQ(i.rootKey, 255);
  EXPECT_EQ(i.fineTune, 50);
  EXPECT_EQ(Info(60, -90, 44100, 0, 10).fineTune, -50);
  EXPECT_EQ(Info(127, 0, 44100, 0, 10).rootKey, 127);
  EXPECT_EQ(Info(-1, 0, 44100, 0, 10).rootKey, 255);
  EXPECT_EQ(Info(60, 0, 44100, 0, 10, 450).tempo, 300.0f);
  EXPECT_EQ(Info(60, 0, 44100, 0, 10, -3).tempo, 0.0f);
  // NaN compares false with everything, so a clamp made of ordinary comparisons could let it
  // through; it has to end up as 0.
  EXPECT_EQ(Info(60, 0, 44100, 0, 10, NAN).tempo, 0.0f);
  EXPECT_EQ(Info(60, 0, 44100, 0, 10, 120.5f).tempo, 120.5f);

  const DataInfo di;
  EXPECT_EQ(di.frames, 0u);
  EXPECT_EQ(di.channels, 0);
  EXPECT_EQ(di.encoding, DataInfo::Encoding::Unknown);
  EXPECT_FALSE(di.bounds);
  EXPECT_FALSE(di.fade);
  EXPECT_EQ(di.flags, 0u);
}

TEST(WaveInfo, LoopLookups) {
  Info info(60, 0, 44100, 0, 4096);
  const Info& cinfo = info;
  for (std::size_t i : {0, 1, 5}) {
    const Segment& none = cinfo.loop(i);
    EXPECT_EQ(none.name, "<none>");
    EXPECT_EQ(none.range(), Range(0, 0));
    EXPECT_EQ(none.mode, Mode::None);
    EXPECT_EQ(none.xfade, 0u);
    EXPECT_EQ(info.loop(i).name, "<none>");
  }
  info.loops.push_back(Segment("x", 0, 2048, Mode::Forward));
  info.loops.push_back(Segment("y", 0, 2000, Mode::Forward));
  EXPECT_EQ(info.loop(1).name, "y");
  EXPECT_EQ(cinfo.loop(2).name, "<none>");

  EXPECT_EQ(info.indexOf(Segment("y", 0, 2000, Mode::Forward)), 1);
  Segment other("y", 0, 2000, Mode::Forward);
  other.xfade = 1;
  // A loop is found only on full equality, so a different crossfade or repeat count is enough to
  // miss it.
  EXPECT_EQ(info.indexOf(other), -1);
  other.xfade = 0;
  other.repeats = 1;
  EXPECT_EQ(info.findLoop(other), -1);

  EXPECT_FALSE(info.hasSlices());
  info.loops.push_back(Segment(10, 20, Mode::PinnedSlice));
  EXPECT_TRUE(info.hasSlices());

  // Needs a forward loop with a power-of-two length inside the given range: 2048 passes and 2000
  // does not.
  EXPECT_TRUE(info.isPowerOfTwoLoop(Range(0, 4096), info.loops[0]));
  EXPECT_FALSE(info.isCycleLoop(Range(0, 4096), info.loops[1]));
  EXPECT_FALSE(info.isPowerOfTwoLoop(Range(0, 8192), info.loops[0]));  // beyond the play range
  EXPECT_FALSE(info.isPowerOfTwoLoop(Range(1, 4096), info.loops[0]));
  // An empty loop passes too, so a true result does not promise a nonzero length.
  EXPECT_TRUE(info.isPowerOfTwoLoop(Range(0, 4096), Segment(5, 5, Mode::Forward)));
  EXPECT_FALSE(info.isPowerOfTwoLoop(Range(0, 4096), Segment(0, 2048, Mode::Backward)));
}

TEST(WaveInfo, EqualityAndShift) {
  Info a(60, 5, 48000, 10, 100, 120);
  a.loops.push_back(Segment("l", 20, 40, Mode::Forward));
  Info b = a;
  EXPECT_EQ(a, b);
  b.loops[0].xfade = 3;
  EXPECT_NE(a, b);
  // The scalar comparison leaves the loops out, so the changed crossfade does not count.
  EXPECT_TRUE(a.sameScalars(b));
  b = a;
  b.tempo = NAN;
  EXPECT_EQ(a, b);  // an unordered tempo is not a difference
  b.tempo = 121;
  EXPECT_NE(a, b);

  a.loops[0].xfade = 4;
  // The play range and the loops move together: 10..100 becomes 0..90 and the loop 20..40 becomes
  // 10..30.
  const Info s = a.shifted(-10);
  EXPECT_EQ(s.start, 0u);
  EXPECT_EQ(s.end, 90u);
  EXPECT_EQ(s.loops[0].range(), Range(10, 30));
  EXPECT_EQ(s.loops[0].xfade, 0u);

  DataInfo da;
  da.frames = 100;
  da.channels = 2;
  da.loops = a.loops;
  const DataInfo ds = da.shifted(5);
  // A shift moves positions only; the number of frames stays.
  EXPECT_EQ(ds.frames, 100u);
  EXPECT_EQ(ds.channels, 2);
  EXPECT_EQ(ds.loops[0].start, 25u);
}

TEST(WaveDataInfo, EqualityOfOptionalGroupsAndFormat) {
  DataInfo a = wave(100), b = a;
  EXPECT_EQ(a, b);
  b.flags = 1;
  EXPECT_EQ(a, b);  // flags are not compared
  b.bounds = Bounds{{1, 2}, {3, 4}};
  EXPECT_NE(a, b);
  a.bounds = Bounds{{1, 2}, {3, 4}};
  EXPECT_EQ(a, b);
  a.bounds->high.velocity = 5;
  EXPECT_NE(a, b);
  a.bounds = b.bounds;
  // A present group with default values still differs from an absent one.
  a.fade = Bounds{};
  EXPECT_NE(a, b);
  a.fade.reset();
  // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
  // its own type and the list would have no common element type. Each one changes a single field,
  // so a field left out of the comparison is caught.
  for (auto change : {+[](DataInfo& d) { d.bits = 16; }, +[](DataInfo& d) { d.format = 1; },
                      +[](DataInfo& d) { d.channels = 1; }, +[](DataInfo& d) { d.encoding = DataInfo::Encoding::Float; },
                      +[](DataInfo& d) { d.frames = 99; }}) {
    DataInfo c = a;
    change(c);
    EXPECT_NE(a, c);
  }
}

TEST(WaveDataInfo, Slice) {
  DataInfo d = wave(1000, {Segment("f", 100, 300, Mode::Forward), Segment("n", 0, 1000, Mode::None)});
  DataInfo::IndexMap map;
  // The loop 100..300 is clipped to 200..300 and moved down by 200, giving 0..100. The segment
  // without a mode would cover the whole slice and is dropped; the same range with a forward mode
  // is kept further down.
  DataInfo s = d.slice(Range(200, 600), &map);
  EXPECT_EQ(s.frames, 400u);
  EXPECT_EQ(s.range(), Range(0, 400));
  ASSERT_EQ(s.loops.size(), 1u);
  EXPECT_EQ(s.loops[0].range(), Range(0, 100));
  EXPECT_EQ(map, (DataInfo::IndexMap{{0, 0}}));
  EXPECT_EQ(d.sliceMap(Range(200, 600)), map);
  // The two-number form takes a start and a length: 200 and 400 mean 200..600.
  EXPECT_EQ(d.slice(200, 400), s);

  // A forward loop equal to the new play range stays.
  d.loops[1].mode = Mode::Forward;
  s = d.slice(Range(200, 600), &map);
  ASSERT_EQ(s.loops.size(), 2u);
  EXPECT_EQ(s.loops[1].range(), Range(0, 400));
  EXPECT_EQ(map.at(1), 1u);

  // Beyond the end: nothing left.
  s = d.slice(Range(1001, 1200));
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(s.range(), Range(0, 0));
  EXPECT_TRUE(s.loops.empty());

  // Inverted and oversized ranges clamp.
  EXPECT_EQ(d.slice(Range(100, 50)).frames, 0u);
  EXPECT_EQ(d.slice(Range(0, 5000)).frames, 1000u);
  EXPECT_EQ(d.slice(0, 0xFFFFFFFFu).frames, 1000u);

  // A play range starting before the cut keeps no more than it had after the cut: the end
  // is measured from the slice start, not the old start.
  DataInfo p = wave(1000);
  p.start = 100;
  p.end = 500;
  s = p.slice(Range(300, 900));
  EXPECT_EQ(s.range(), Range(0, 200));
  // A play range outside the slice becomes the whole slice.
  s = p.slice(Range(600, 900));
  EXPECT_EQ(s.range(), Range(0, 300));

  // Crossfade, name and repeats survive a slice; the format stays.
  DataInfo x = wave(1000, {Segment("k", 250, 350, Mode::Backward)});
  x.loops[0].xfade = 9;
  x.loops[0].repeats = 4;
  x.channels = 2;
  x.bits = 24;
  s = x.slice(Range(200, 300));
  ASSERT_EQ(s.loops.size(), 1u);
  EXPECT_EQ(s.loops[0].range(), Range(50, 100));
  // Unlike a shifted segment, a sliced loop keeps its crossfade and repeats, even though its end
  // was clipped from 350 to 300.
  EXPECT_EQ(s.loops[0].xfade, 9u);
  EXPECT_EQ(s.loops[0].repeats, 4);
  EXPECT_EQ(s.loops[0].name, "k");
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.bits, 24u);
}

TEST(WaveDataInfo, Cut) {
  DataInfo d = wave(1000, {Segment(700, 900, Mode::Forward), Segment(100, 300, Mode::Forward),
                           Segment(250, 550, Mode::Forward), Segment(500, 800, Mode::Forward),
                           Segment(100, 700, Mode::None)});
  DataInfo::IndexMap map;
  // Removes 400 frames. Positions after the cut move down by 400 and positions inside it collapse
  // to 200: 700..900 becomes 300..500, and 500..800 becomes 200..400.
  const DataInfo c = d.cut(Range(200, 600), &map);
  EXPECT_EQ(c.frames, 600u);
  ASSERT_EQ(c.loops.size(), 4u);
  EXPECT_EQ(c.loops[0].range(), Range(300, 500));
  EXPECT_EQ(c.loops[1].range(), Range(100, 200));
  EXPECT_EQ(c.loops[2].range(), Range(200, 400));  // the loop inside the cut is gone
  EXPECT_EQ(c.loops[3].range(), Range(100, 300));
  // Loop 2 lay inside the cut and has no entry, so the later ones move up by one: 3 to 2 and 4 to
  // 3.
  EXPECT_EQ(map, (DataInfo::IndexMap{{0, 0}, {1, 1}, {3, 2}, {4, 3}}));
  EXPECT_EQ(c.range(), Range(0, 600));
  EXPECT_EQ(d.cut(200, 400), c);

  // A play range wholly inside the cut becomes the whole new wave.
  DataInfo p = wave(1000);
  p.start = 300;
  p.end = 400;
  // The range 300..400 would collapse to nothing at 200, so the play range becomes the whole wave
  // instead.
  EXPECT_EQ(p.cut(Range(200, 600)).range(), Range(0, 600));
  p.start = 100;
  p.end = 700;
  EXPECT_EQ(p.cut(Range(200, 600)).range(), Range(100, 300));

  // A range reaching past the end removes only what there is.
  const DataInfo past = wave(1000).cut(Range(900, 5000));
  EXPECT_EQ(past.frames, 900u);
  // A cut that starts past the end removes nothing.
  EXPECT_EQ(wave(1000).cut(Range(2000, 3000)).frames, 1000u);
}

TEST(WaveDataInfo, ClipRangeAndLength) {
  const DataInfo d = wave(1000);
  EXPECT_EQ(d.clipRange(Range(100, 2000)), Range(100, 1000));
  // An end before the start means up to the end of the wave here, while clampTo would give an
  // empty range at the start.
  EXPECT_EQ(d.clipRange(Range(100, 50)), Range(100, 1000));
  // A start equal to the frame count is still valid and gives an empty range; only one beyond it
  // throws.
  EXPECT_EQ(d.clipRange(Range(1000, 1000)), Range(1000, 1000));
  EXPECT_EQ(d.checkRange(Range(10, 20)), Range(10, 20));
  try {
    d.clipRange(Range(1001, 1002));
    // Reached only if nothing was thrown, so a missing exception cannot pass unnoticed.
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Invalid offset");
  }
  EXPECT_EQ(d.clipLength(900, 500), 100u);
  EXPECT_EQ(d.checkLength(0, 5), 5u);
  EXPECT_EQ(d.clipLength(1000, 5), 0u);
  // The offset is checked even when the length is 0.
  EXPECT_THROW(d.clipLength(1001, 0), std::out_of_range);
}

TEST(WaveTune, Split) {
  struct Case {
    int total, fine, coarse;
  } cases[] = {
      {0, 0, 0},      {70, -30, 1},  {-70, 30, -1}, {50, 50, 0},       {51, -49, 1},    {150, 50, 1},
      {151, -49, 2},  {-151, 49, -2}, {-50, -50, 0}, {-12800, 0, -127}, {12700, 0, 127}, {-151, 49, -2},
  };
  // The total is coarse * 100 + fine, with fine in -50..50. Ties stay with the smaller coarse
  // step: 150 is 1 and 50, while 151 is 2 and -49. Coarse is limited to -127..127, so -12800 gives
  // -127 and 0.
  for (const auto& c : cases) {
    const SplitTune t = splitTune(c.total);
    EXPECT_EQ(t.fine, c.fine) << c.total;
    EXPECT_EQ(t.coarse, c.coarse) << c.total;
  }
  EXPECT_EQ(splitTune(0, -50), (SplitTune{-50, 0}));
  // The two-number form takes coarse first, but the result lists fine first: -1 and -51 make -151,
  // which splits into fine 49 and coarse -2.
  EXPECT_EQ(splitTune(-1, -51), (SplitTune{49, -2}));
  EXPECT_EQ(splitTune(-128, 0), (SplitTune{0, -127}));
}
