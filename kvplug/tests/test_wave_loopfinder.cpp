// The loop finder over sustained tones, with the loops' own samples as the check.
#include "analysistest.h"

#include <kvplug/wave/loopfinder.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace AnalysisTest;
using Mode = Segment::Mode;

namespace {

// The root-mean-square difference of the five frames around a loop's start and end.
float mismatch(const Source& s, const Segment& loop) {
  // Only channel 0 is compared. The frame at end is the one that follows the loop's last frame, so
  // it is set against the frame at start, which playback jumps to instead. The loop must start at
  // frame 2 or later and end at least three frames before the wave does, or the indexing leaves
  // the data.
  const Data d = s.read(0, s.info().frames);
  float sum = 0;
  for (int t = -2; t <= 2; ++t) {
    const float x = d[0][loop.start + t] - d[0][loop.end + t];
    sum += x * x;
  }
  return std::sqrt(sum / 5);
}

// At 44100 Hz the default is 132300 frames, with a fade-in over the first 2205 and a fade-out over
// the last 22050; the position bounds in the tests come from these numbers.
std::shared_ptr<RamSource> sustain(const std::string& synth = "3 sine 440 fade 0.05 3 0.5") {
  return mono(sox(synth)[0]);
}

} // namespace

// The other tests set only the fields they vary, so their expectations rest on these values, for
// example on existing loops being kept unless replaceLoops is set.
TEST(LoopFinder, Defaults) {
  const LoopFinder f;
  EXPECT_EQ(f.slopeFactor, 0.02f);
  EXPECT_EQ(f.matchFactor, 0.6f);
  EXPECT_EQ(f.crossfade, 0);
  EXPECT_EQ(f.points, 0u);
  EXPECT_EQ(f.maxLoops, 6u);
  EXPECT_EQ(f.poolFactor, 10u);
  EXPECT_FALSE(f.usePitch);
  EXPECT_FALSE(f.replaceLoops);
  EXPECT_EQ(f.rootKey, -1);
  EXPECT_EQ(f.fineTune, 0);
}

TEST(LoopFinder, CandidatePointsAreThinnedAndCapped) {
  LoopFinder f;
  // Pairs of points found and points kept while points is 0. Up to 1000 all stay; above that half
  // stay, rounded down, so 1001 keeps 500, and from 4000 on the cap of 2000 holds.
  const std::pair<std::uint64_t, std::uint64_t> automatic[] = {
      {0, 0}, {999, 999}, {1000, 1000}, {1001, 500}, {3000, 1500}, {4000, 2000}, {100000, 2000}};
  for (auto [found, kept] : automatic) EXPECT_EQ(f.keptPoints(found), kept) << found;
  // A count other than 0 replaces the automatic rule and is only an upper limit: 200 found points
  // all stay, with no halving.
  f.points = 300;
  EXPECT_EQ(f.keptPoints(100000), 300u);
  EXPECT_EQ(f.keptPoints(200), 200u);
}

TEST(LoopFinder, SustainedTone) {
  const auto src = sustain();
  LoopFinder f;
  f.maxLoops = 1;
  f.crossfade = 0.25f;
  const auto loops = f.find(*src);
  ASSERT_EQ(loops.size(), 1u);
  const Segment& l = loops[0];
  EXPECT_EQ(l.name, "New Loop");
  EXPECT_EQ(l.mode, Mode::Forward);
  // Inside the sustain: after the attack, before the release, at least a third of the region.
  EXPECT_GE(l.start, 2205u);
  EXPECT_LE(l.end, 3 * 44100u - 22050u);
  EXPECT_GT(l.end - l.start, 10000u);
  EXPECT_LT(mismatch(*src, l), 0.6f * 0.2f);
  // The crossfade is a fraction of the loop's length cut to whole frames: a loop of 10001 frames
  // gives 2500.
  EXPECT_EQ(l.xfade, std::uint32_t(float(l.end - l.start) * 0.25f));

  f.maxLoops = 3;
  f.crossfade = 0;
  const auto three = f.find(*src);
  ASSERT_EQ(three.size(), 3u);
  for (const Segment& x : three) {
    EXPECT_LT(mismatch(*src, x), 0.12f);
    EXPECT_EQ(x.xfade, 0u);
  }
  // Only the whole range has to differ, so two loops may share a start or an end.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j < 3; ++j) EXPECT_FALSE(three[i].range() == three[j].range());
}

TEST(LoopFinder, ShortWavesAndGivenRanges) {
  // Shorter than ten 50 ms windows: the whole wave is searched.
  const auto brief = mono(sox("0.3 sine 300")[0]);
  LoopFinder f;
  f.maxLoops = 1;
  // The wave has 13230 frames, while ten windows would take 22050.
  const auto loops = f.find(*brief);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_LT(mismatch(*brief, loops[0]), 0.12f);

  const auto src = sustain();
  // The range and the loops found in it both count frames from the start of the wave.
  const auto inside = f.find(*src, Range(30000, 60000));
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_GE(inside[0].start, 30000u);
  EXPECT_LE(inside[0].end, 60000u);
  // The range starts past the wave's 132300 frames, which is an error and not an empty result.
  EXPECT_THROW(f.find(*src, Range(200000, 300000)), std::out_of_range);

  // Silence has no sounding stretch: nothing, not even the existing loops.
  auto quiet = mono(std::vector<float>(44100, 0.0f));
  quiet->info().loops = {Segment("Old", 10, 20, Mode::Forward)};
  EXPECT_TRUE(f.find(*quiet).empty());
}

TEST(LoopFinder, ExistingLoopsStayFirstAndAreKeptAway) {
  auto src = sustain();
  LoopFinder f;
  f.maxLoops = 1;
  f.replaceLoops = true;
  const Segment first = f.find(*src).at(0);

  src->info().loops = {first};
  f.replaceLoops = false;
  const auto again = f.find(*src);
  // maxLoops limits the new loops alone: the existing one comes on top of it.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], first);
  EXPECT_NE(again[1].end, first.end);
  EXPECT_EQ(again[1].name, "New Loop (1)");

  // With two loops in the wave, the new one must take the next free number and an end that neither
  // of them uses.
  src->info().loops.push_back(again[1]);
  const auto third = f.find(*src);
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(third[2].name, "New Loop (2)");
  for (const Segment& old : src->info().loops) EXPECT_NE(third[2].end, old.end);

  // Replacing: only the new loop, whatever the wave had.
  f.replaceLoops = true;
  EXPECT_EQ(f.find(*src).size(), 1u);
}

TEST(LoopFinder, PitchWindowsGiveShortLoops) {
  auto src = sustain();
  src->info().loops = {Segment("Old", 100, 200, Mode::Forward)};
  LoopFinder f;
  f.maxLoops = 1;
  f.usePitch = true;
  for (std::int8_t key : {std::int8_t(69), std::int8_t(-1)}) {
    f.rootKey = key;   // given, or detected from the sound
    const auto loops = f.find(*src);
    ASSERT_EQ(loops.size(), 1u) << "only the new loop, though existing loops are kept";
    // A period is about 100.23 frames, so the tolerance of 0.05 cycles is about 5 frames. A loop
    // of 1002 frames is 9.997 cycles and passes.
    const double period = 44100.0 / 440;
    const double cycles = (loops[0].end - loops[0].start) / period;
    EXPECT_LT(cycles, 12) << "a few cycles";
    EXPECT_NEAR(cycles, std::round(cycles), 0.05);
    EXPECT_LT(mismatch(*src, loops[0]), 0.12f);
  }
}

TEST(LoopFinder, PlayRangesThatStartLater) {
  // A sustain behind 1.5 s of another sound: the play range skips it. Loops are frames of the
  // wave and match on the wave's own samples.
  const auto noise = sox("1.5 whitenoise vol 0.3")[0];
  const auto tone = sox("3 sine 330 fade 0.05 3 0.5")[0];
  std::vector<float> v = noise;
  v.insert(v.end(), tone.begin(), tone.end());
  auto src = mono(v);
  src->info().start = std::uint32_t(noise.size());
  LoopFinder f;
  f.maxLoops = 2;
  for (bool pitch : {false, true}) {
    f.usePitch = pitch;
    // Key 64 is about 329.6 Hz, close enough to stand for the 330 Hz tone.
    f.rootKey = pitch ? 64 : -1;
    const auto loops = f.find(*src);
    ASSERT_FALSE(loops.empty()) << pitch;
    for (const Segment& l : loops) {
      // The play range starts at frame 66150, and the tone's fade-in of 2205 frames has to be
      // skipped after it.
      EXPECT_GE(l.start, src->info().start + 2205) << pitch;
      EXPECT_LE(l.end, src->info().end) << pitch;
      EXPECT_LT(mismatch(*src, l), 0.12f) << pitch;
    }
  }
}

TEST(LoopFinder, ProgressAndCancelling) {
  const auto src = sustain();
  LoopFinder f;
  std::vector<double> seen;
  f.find(*src, std::nullopt, [&](double x) { seen.push_back(x); });
  ASSERT_FALSE(seen.empty());
  // Progress stays below 1 even at the end, and the sort check below lets a value repeat.
  for (double x : seen) {
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 1);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // A search is cancelled by throwing from the callback. The local type shows that the callback's
  // own exception reaches the caller unchanged.
  struct Cancelled {};
  EXPECT_THROW(f.find(*src, std::nullopt, [](double) { throw Cancelled{}; }), Cancelled);
}

// The second name's trailing number is raised and the text before it, tab included, is kept.
// Without a number at the end, the first name gets " (1)". A number too large to convert throws.
TEST(LoopFinder, NumberedNames) {
  EXPECT_EQ(nextNumberedName("New Loop", "New Loop"), "New Loop (1)");
  EXPECT_EQ(nextNumberedName("New Loop", "New Loop (3)"), "New Loop (4)");
  EXPECT_EQ(nextNumberedName("Take", "Take 7"), "Take 8");
  EXPECT_EQ(nextNumberedName("Take", "Take 7 (x)"), "Take (1)");
  EXPECT_EQ(nextNumberedName("A", "A\t(9)"), "A\t(10)");
  EXPECT_THROW(nextNumberedName("A", "A 99999999999999999999999"), std::out_of_range);
}

// Steady tones from sox, in both modes: each gets a loop of whole periods whose seam jumps by
// less than a quarter of the tone's RMS step between frames.
TEST(LoopFinder, SteadyTonesGetLoopsOfWholePeriods) {
  struct Tone {
    std::string synth;
    double period;   // frames
  };
  std::vector<Tone> tones;
  // Eleven sines whose periods are whole numbers of frames, from 80 to 150.
  for (int p = 80; p <= 150; p += 7) tones.push_back({"sine " + std::to_string(44100.0 / p), double(p)});
  for (double f : {315.0, 525.0, 1050.0}) tones.push_back({"triangle " + std::to_string(f), 44100 / f});
  for (const char* cut : {"500", "1000", "2000", "4000"}) tones.push_back({std::string("square 147 lowpass ") + cut, 300});
  for (const Tone& tone : tones)
    for (const bool pitch : {false, true}) {
      const std::string what = tone.synth + (pitch ? ", whole periods asked" : "");
      const auto src = sustain("2 " + tone.synth);
      LoopFinder f;
      f.maxLoops = 1;
      f.usePitch = pitch;
      const auto loops = f.find(*src);
      EXPECT_EQ(loops.size(), 1u) << what;
      // Moving on, where an ASSERT would end the test, lets the remaining tones still be checked.
      if (loops.size() != 1) continue;
      const double cycles = (loops[0].end - loops[0].start) / tone.period;
      // Without this a loop of no length would pass the next check, as zero cycles is also a whole
      // number.
      EXPECT_GE(std::round(cycles), 1) << what;
      // The tolerance is one frame in total, however many periods the loop spans.
      EXPECT_LE(std::fabs(loops[0].end - loops[0].start - std::round(cycles) * tone.period), 1.0) << what;
      const Data d = src->read(0, src->info().frames);
      double steps = 0;
      for (std::uint32_t k = 0; k + 1 < d.frames(); ++k) steps += double(d[0][k + 1] - d[0][k]) * (d[0][k + 1] - d[0][k]);
      const double rmsStep = std::sqrt(steps / (d.frames() - 1));
      // Scaling by the tone's own step makes the limit independent of level. A sine of amplitude 1
      // and period 80 has an RMS step of about 0.056, so its seam may jump by about 0.014.
      EXPECT_LT(std::fabs(d[0][loops[0].start] - d[0][loops[0].end]), 0.25 * rmsStep) << what;
    }
}
