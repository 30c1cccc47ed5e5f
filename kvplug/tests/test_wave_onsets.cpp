// Onsets, tempo, slicing and envelope beats, with aubio's onset detector as a witness.
#include "analysistest.h"

#include <kvplug/wave/onsets.h>

#include <gtest/gtest.h>

#include <random>

using namespace AnalysisTest;
using Mode = Segment::Mode;
using Params = Analysis::OnsetParams;

namespace {

// Bursts of decaying noise every `interval` frames, starting at `first`, over a noise floor.
std::vector<float> clicks(std::size_t frames, std::size_t first, std::size_t interval, float gain = 0.8f,
                          unsigned seed = 1, std::size_t length = 400, float decay = 80, float floor = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::vector<float> v(frames);
  for (float& x : v) x = floor * noise(rng);
  for (std::size_t p = first; p < frames; p += interval)
    for (std::size_t i = 0; i < length && p + i < frames; ++i) v[p + i] += gain * noise(rng) * std::exp(-float(i) / decay);
  return v;
}

std::vector<std::uint32_t> sliceStarts(const std::vector<Segment>& s) {
  std::vector<std::uint32_t> v;
  for (const Segment& x : s)
    if (x.mode == Mode::Slice) v.push_back(x.start);
  return v;
}

class WaveOnsetFiles : public KVTest::TempDir {};

} // namespace

TEST(WaveOnsets, AnImpulseGivesOneOnset) {
  const Params defaults;
  EXPECT_EQ(defaults.max_frequency, 22050);
  EXPECT_EQ(defaults.threshold, 1.5f);
  EXPECT_EQ(defaults.peak_filter, 0.5f);
  EXPECT_EQ(defaults.smoothing, 30);

  std::vector<float> v(10000, 0.0f);
  v[1000] = 1;
  const auto src = mono(v);
  const Analysis a(*src);
  const Analysis::Onsets on(a, defaults);
  ASSERT_EQ(on.flux().size(), 40u);  // 39 full steps and a short one
  EXPECT_EQ(on.average().size(), 40u);
  EXPECT_EQ(std::max_element(on.flux().begin(), on.flux().end()) - on.flux().begin(), 3);
  ASSERT_EQ(on.onsets().size(), 1u);
  EXPECT_EQ(on.onsets()[0].position, 513u);
  EXPECT_EQ(on.onsets()[0].flux, on.flux()[3]);

  // Up to 11025 Hz only the lower 64 bins count, scaled by a half: a flat spectrum gives a quarter.
  const Analysis::Onsets half(a, {11025, 1.5f, 0.5f, 30});
  EXPECT_NEAR(half.flux()[3], on.flux()[3] * 0.25f, on.flux()[3] * 1e-5f);
  EXPECT_EQ(half.max_frequency(), 11025);

  // An empty range has no flux and no onsets.
  const Analysis::Onsets none(Analysis(*src, Range(500, 500)), defaults);
  EXPECT_TRUE(none.flux().empty());
  EXPECT_TRUE(none.onsets().empty());
}

TEST(WaveOnsets, UpdateRepicksWithoutReading) {
  const auto v = clicks(88200, 5000, 11025);
  const auto src = chopped({v}, 16384);
  const Analysis a(*src);
  Analysis::Onsets on(a, Params{});
  const int visits = src->visits;
  const auto count = on.onsets().size();
  EXPECT_GE(count, 7u);
  on.update(a, {22050, 1.5f, 2.0f, 30});   // a floor at the largest flux: nothing passes
  EXPECT_EQ(src->visits, visits) << "only the picking ran again";
  EXPECT_TRUE(on.onsets().empty());
  on.update(a, Params{});
  EXPECT_EQ(on.onsets().size(), count);
  on.update(a, {8000, 1.5f, 0.5f, 30});
  EXPECT_GT(src->visits, visits) << "another frequency limit reads the samples again";
  EXPECT_EQ(on.max_frequency(), 8000);
}

TEST(WaveOnsets, TempoOfClickTracks) {
  // 120 BPM: a click every 22050 frames; 50 BPM: intervals above a second are halved.
  for (auto [interval, bpm] : {std::pair{22050u, 120.0f}, {52920u, 100.0f}, {29400u, 90.0f}}) {
    const auto src = mono(clicks(interval * 12, 3000, interval));
    const auto tempos = Analysis(*src).find_tempo(Params{});
    ASSERT_FALSE(tempos.empty()) << bpm;
    EXPECT_NEAR(tempos[0], bpm, bpm * 0.02) << interval;
    for (float t : tempos) {
      EXPECT_GE(t, 60.0f);
      EXPECT_LE(t, 240.0f);
    }
  }
  EXPECT_TRUE(Analysis(*mono(std::vector<float>(50000, 0.0f))).find_tempo(Params{}).empty());
}

// Identical short clicks in digital silence: one landing anywhere in a 256-frame step, alone and
// one second after another, is found, and click tracks whose hits drift across the steps keep
// every hit and their tempo.
TEST(WaveOnsets, ClicksAreFoundAtEveryOffsetInAStep) {
  const auto found = [](const std::vector<Analysis::Onset>& onsets, std::size_t click) {
    return std::count_if(onsets.begin(), onsets.end(), [&](const Analysis::Onset& o) {
      return o.position <= click && click < o.position + 2 * Analysis::Onsets::Step;
    });
  };
  for (std::size_t offset = 0; offset < Analysis::Onsets::Step; offset += 5) {
    const std::size_t first = 8 * Analysis::Onsets::Step + offset;
    const auto lone = mono(clicks(first + 4000, first, 1 << 30, 0.8f, 1, 200, 40));
    EXPECT_EQ(found(Analysis::Onsets(Analysis(*lone), Params{}).onsets(), first), 1) << "lone, offset " << offset;
    // One second later the second click lies 68 frames further into its step.
    const auto pair = mono(clicks(first + 48100, first, 44100, 0.8f, 1, 200, 40));
    const auto onsets = Analysis::Onsets(Analysis(*pair), Params{}).onsets();
    EXPECT_EQ(found(onsets, first), 1) << "first of two, offset " << offset;
    EXPECT_EQ(found(onsets, first + 44100), 1) << "second of two, offset " << offset;
  }
  for (const float bpm : {80.0f, 150.0f}) {
    const auto interval = std::size_t(44100 * 60 / bpm);
    const auto v = clicks(3000 + 16 * interval, 3000, interval, 0.8f, 1, 200, 40);
    const auto src = mono(v);
    const Analysis a(*src);
    const Analysis::Onsets on(a, Params{});
    for (std::size_t k = 0; k < 16; ++k) EXPECT_GE(found(on.onsets(), 3000 + k * interval), 1) << bpm << " BPM, hit " << k;
    const auto tempos = a.find_tempo(on);
    ASSERT_FALSE(tempos.empty());
    EXPECT_NEAR(tempos[0], bpm, bpm * 0.02);
  }
}

TEST(WaveOnsets, TransientSlices) {
  // Two hits 500 frames apart (the second stronger), then one more a second later.
  std::vector<float> v(44100 * 2, 0.0f);
  const auto a1 = clicks(3000, 0, 100000, 0.3f, 1);
  const auto a2 = clicks(3000, 0, 100000, 0.9f, 2);
  for (std::size_t i = 0; i < 3000; ++i) {
    v[10000 + i] += a1[i];
    v[10500 + i] += a2[i];
    v[54100 + i] += a1[i];
  }
  auto src = mono(v);
  src->info().loops.emplace_back("Loop", 20000, 40000, Mode::Forward);
  src->info().loops.emplace_back("old", 30000, 30001, Mode::Slice);
  src->info().loops.emplace_back("Pinned", 70000, 80000, Mode::PinnedSlice);
  const auto slices = Analysis(*src).find_slices(Params{});

  const auto starts = sliceStarts(slices);
  ASSERT_EQ(starts.size(), 2u) << "the close pair gives one slice, the old slice is gone";
  // Onsets lie up to two steps of 256 frames before the hit that makes them.
  EXPECT_NEAR(starts[0], 10500 - 256, 256) << "at the stronger of the two";
  EXPECT_NEAR(starts[1], 54100 - 256, 256);
  ASSERT_EQ(slices.size(), 4u);
  // In start order with the loop and the pinned slice, named, each ending at the next slice.
  EXPECT_EQ(slices[0].name, "Slice 1");
  EXPECT_EQ(slices[0].end, slices[2].start);
  EXPECT_EQ(slices[1].name, "Loop");
  EXPECT_EQ(slices[1].range(), Range(20000, 40000));
  EXPECT_EQ(slices[2].name, "Slice 2");
  EXPECT_EQ(slices[2].end, 70000u);
  EXPECT_EQ(slices[3].name, "Pinned");
  EXPECT_EQ(slices[3].range(), Range(70000, 80000));
}

TEST(WaveOnsets, SnappingMovesSliceStartsToQuietFramesOrCrossings) {
  // A sine: a slice start is moved onto the nearest sign change within the window.
  const auto tone = sox("0.5 sine 100")[0];   // a sign change every 220.5 frames
  const auto src = mono(tone);
  const Analysis a(*src);
  std::vector<Segment> list{Segment(1000, 1001, Mode::Slice), Segment(5000, 5001, Mode::Slice)};
  a.finish_slices(list, 512);
  for (const Segment& s : list) {
    ASSERT_GT(s.start, 0u);
    EXPECT_NE(tone[s.start] >= 0, tone[s.start - 1] >= 0) << s.start;
  }
  EXPECT_EQ(list[0].end, list[1].start);
  EXPECT_EQ(list[1].end, std::uint32_t(tone.size()));
  // A window of 0 leaves the starts alone.
  std::vector<Segment> fixed{Segment(1000, 1001, Mode::Slice)};
  a.finish_slices(fixed, 0);
  EXPECT_EQ(fixed[0].start, 1000u);
}

TEST(WaveOnsets, EvenDivision) {
  auto src = mono(std::vector<float>(1000, 0.0f));
  {
    const auto s = Analysis(*src).divide_slices(3);
    ASSERT_EQ(s.size(), 3u);
    const Range expected[] = {{0, 333}, {333, 666}, {666, 1000}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s[i].range(), expected[i]);
      EXPECT_EQ(s[i].mode, Mode::Slice);
      EXPECT_EQ(s[i].name, "Slice " + std::to_string(i + 1));
    }
  }
  EXPECT_TRUE(Analysis(*src).divide_slices(0).empty());

  // A pinned slice named "Slice 2" keeps its name and place; the others go around it.
  src->info().loops.emplace_back("Slice 2", 900, 1000, Mode::PinnedSlice);
  {
    const auto s = Analysis(*src).divide_slices(3);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "Slice 1");
    EXPECT_EQ(s[1].name, "Slice 3");
    EXPECT_EQ(s[2].name, "Slice 4");
    EXPECT_EQ(s[2].range(), Range(666, 900));
    EXPECT_EQ(s[3], Segment("Slice 2", 900, 1000, Mode::PinnedSlice));
  }
  // A pinned slice over a grid point's window, ending inside it, moves that slice to its end.
  src->info().loops = {Segment("P", 250, 400, Mode::PinnedSlice)};
  {
    const auto s = Analysis(*src).divide_slices(3);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].range(), Range(0, 250));
    EXPECT_EQ(s[1], Segment("P", 250, 400, Mode::PinnedSlice));
    EXPECT_EQ(s[2].range(), Range(400, 666));
    EXPECT_EQ(s[3].range(), Range(666, 1000));
  }
}

TEST(WaveOnsets, EnvelopeBeats) {
  EXPECT_TRUE(Analysis(*mono(std::vector<float>(44100, 0.0f))).find_beats(0.01f, 1.5f, 0.05f, 200).empty());

  // Level steps: each rise triggers one beat shortly after it, none while the level holds.
  std::vector<float> v(44100 * 2, 0.0f);
  for (std::size_t p : {10000u, 40000u, 70000u})
    for (std::size_t i = 0; i < 8000; ++i) v[p + i] = (i / 50) % 2 ? 0.5f : -0.5f;
  const auto src = mono(v);
  const auto beats = Analysis(*src).find_beats(0.01f, 1.5f, 0.05f, 2000);
  ASSERT_EQ(beats.size(), 3u);
  EXPECT_NEAR(beats[0], 10000, 200);
  EXPECT_NEAR(beats[1], 40000, 200);
  EXPECT_NEAR(beats[2], 70000, 200);
  const auto late = Analysis(*src).find_beats({35000, 88200}, 0.01f, 1.5f, 0.05f, 2000);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0], beats[1]) << "positions are frames of the wave";
}

TEST_F(WaveOnsetFiles, AgreesWithAubio) {
  const auto v = clicks(44100 * 4, 10000, 17000, 0.8f, 1, 3000, 600, 0.002f);
  const std::string wav = path("clicks.wav");
  writeWav(wav, v);
  const auto witness = column(WaveTest::run("aubioonset -T samples -i '" + wav + "'"), 0);
  ASSERT_GE(witness.size(), 5u);
  const auto src = mono(v);
  const Analysis::Onsets on(Analysis(*src), Params{});
  for (double w : witness) {
    if (w < 512) continue;   // aubio marks the start of the signal itself
    bool near = false;
    for (const auto& o : on.onsets()) near = near || std::fabs(double(o.position) - w) <= 256;
    EXPECT_TRUE(near) << "aubio's onset at " << w;
  }
  // And every hit of the track is found once slicing thins the close onsets.
  const auto starts = sliceStarts(Analysis(*src).find_slices(Params{}));
  EXPECT_EQ(starts.size(), std::size_t((v.size() - 10000 + 16999) / 17000));
}
