// Levels, quiet frames, zero crossings and sounding stretches of wave ranges.
#include "analysistest.h"

#include <kvplug/wave/analysis.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace AnalysisTest;

namespace {

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// The answers of every search, for comparing sources that deliver their samples differently.
std::vector<double> answers(const Source& source) {
  const Analysis a(source);
  // The sums of squares may group differently across pieces.
  std::vector<double> v{a.peak(), std::round(a.rms() * 1e9) / 1e9};
  const Range nz = a.find_non_zero(0.5f);
  v.push_back(nz.start);
  v.push_back(nz.end);
  for (bool reverse : {false, true}) {
    v.push_back(a.find_zero(0.01f, reverse, 100, 30000));
    v.push_back(a.find_zero_crossing(reverse, 15000, 0xffffffffu));
    v.push_back(a.find_zero_crossing(reverse, 8190, 20));
  }
  for (const Range& r : a.find_non_silence(0.01f, 0.001f, 0.001f, 0.05f)) {
    v.push_back(r.start);
    v.push_back(r.end);
  }
  return v;
}

} // namespace

TEST(WaveAnalysis, RangesAreClippedToTheWave) {
  auto src = mono(constant(1000, 0.25f));
  src->info().start = 100;
  src->info().end = 200;
  src->data()[0][150] = 0.75f;
  src->data()[0][500] = -0.9f;
  const Analysis play(*src);
  EXPECT_EQ(play.range(), Range(100, 200));
  EXPECT_FLOAT_EQ(play.peak(), 0.75) << "without a range, the play range";
  EXPECT_FLOAT_EQ(play.peak({0, 5000}), 0.9) << "an end beyond the wave is cut";
  EXPECT_EQ(play.peak({1000, 1000}), 0);
  EXPECT_EQ(play.peak({600, 300}), 0) << "a reversed range is empty";
  try {
    play.peak({1001, 2000});
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Invalid offset");
  }
  EXPECT_THROW(play.find_zero(0.1f, false, 1001, 1), std::out_of_range);
  EXPECT_THROW(play.find_zero_crossing(true, 1001, 1), std::out_of_range);

  // A description of its own, here with another play range.
  DataInfo other = src->info();
  other.start = 400;
  other.end = 600;
  EXPECT_FLOAT_EQ(Analysis(*src, other).peak(), 0.9);
}

TEST(WaveAnalysis, PeakAndRms) {
  EXPECT_EQ(Analysis(*mono(constant(44100, 0))).peak(), 0);
  const auto brief = mono(constant(1322, 0.5f));
  EXPECT_EQ(Analysis(*brief).rms(), 0) << "shorter than one 30 ms window";
  for (std::size_t n : {1323u, 2000u, 44100u, 100000u}) {
    const auto src = mono(constant(n, 0.5f));
    EXPECT_DOUBLE_EQ(Analysis(*src).rms(), 0.5) << n;
  }

  // Stereo: the loudest channel sets the peak; a full-scale sine has an RMS of 1/sqrt(2).
  const auto sine = sox("1 sine 1000", 2);
  auto stereo = ram({sine[0], constant(sine[0].size(), 0)});
  stereo->data()[1][30000] = -1.5f;
  EXPECT_DOUBLE_EQ(Analysis(*stereo).peak(), 1.5);
  const auto sineSource = mono(sine[0]);
  const double amplitude = Analysis(*sineSource).peak();
  EXPECT_GT(amplitude, 0.5);
  EXPECT_NEAR(Analysis(*sineSource).rms(), amplitude * std::sqrt(0.5), 1e-3);
  // One louder window among quiet ones.
  std::vector<float> v = constant(44100, 0.1f);
  std::fill(v.begin() + 13230, v.begin() + 14553, 0.8f);
  EXPECT_NEAR(Analysis(*mono(v)).rms(), 0.8, 1e-6);
}

TEST(WaveAnalysis, FindNonZero) {
  const auto quiet = mono(constant(20000, 0.001f));
  const Analysis silent(*quiet);
  EXPECT_EQ(silent.find_non_zero(0.01f), Range(20000, 20000));
  EXPECT_EQ(silent.find_non_zero({50, 70}, 0.01f), Range(70, 70));

  for (std::uint32_t p : {0u, 1u, 8191u, 8192u, 12345u, 19999u}) {
    auto src = mono(constant(20000, 0));
    src->data()[0][p] = -0.5f;
    EXPECT_EQ(Analysis(*src).find_non_zero(0.5f), Range(p, p + 1)) << p;
  }
  auto src = mono(constant(20000, 0));
  src->data()[0][300] = 0.2f;
  src->data()[0][17000] = 0.3f;
  EXPECT_EQ(Analysis(*src).find_non_zero(0.2f), Range(300, 17001));
  EXPECT_EQ(Analysis(*src).find_non_zero({301, 20000}, 0.2f), Range(17000, 17001));

  // Within a block, the first channel with a loud sample decides.
  auto two = ram({constant(1000, 0), constant(1000, 0)});
  two->data()[0][600] = 1;
  two->data()[1][200] = 1;
  EXPECT_EQ(Analysis(*two).find_non_zero(0.5f), Range(600, 601));
}

TEST(WaveAnalysis, FindZero) {
  const auto loudSource = mono(constant(30000, 0.5f));
  const Analysis loud(*loudSource);
  EXPECT_EQ(loud.find_zero(0.1f, false, 100, 20000), 20100u);
  EXPECT_EQ(loud.find_zero(0.1f, true, 100, 20000), 100u);
  EXPECT_EQ(loud.find_zero(0.1f, false, 100, 0xffffffffu), 30000u) << "the count is clamped to the wave";
  EXPECT_EQ(loud.find_zero(0.1f, false, 30000, 5), 30000u);

  // Quiet means the mean of the channels' magnitudes below the threshold.
  auto src = ram({constant(30000, 0.5f), constant(30000, 0.5f)});
  for (std::uint32_t f : {5000u, 9000u, 25000u}) {
    src->data()[0][f] = 0.05f;
    src->data()[1][f] = -0.05f;
  }
  src->data()[0][7000] = 0;   // mean 0.25: not quiet
  const Analysis a(*src);
  EXPECT_EQ(a.find_zero(0.1f, false, 0, 30000), 5000u);
  EXPECT_EQ(a.find_zero(0.1f, false, 5001, 30000), 9000u);
  EXPECT_EQ(a.find_zero(0.1f, true, 0, 30000), 25000u);
  EXPECT_EQ(a.find_zero(0.1f, true, 0, 24999), 9000u);
}

TEST(WaveAnalysis, FindZeroCrossing) {
  std::vector<float> v(1000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i <= 100 ? 0.5f : -0.5f;
  const auto src = mono(v);
  const Analysis a(*src);
  EXPECT_EQ(a.find_zero_crossing(false, 90, 50), 101u);
  EXPECT_EQ(a.find_zero_crossing(true, 110, 50), 101u);
  EXPECT_EQ(a.find_zero_crossing(false, 101, 50), 151u) << "no sign change: the far end of the window";
  EXPECT_EQ(a.find_zero_crossing(true, 100, 50), 50u);
  EXPECT_EQ(a.find_zero_crossing(false, 200, 0xffffffffu), 1000u);
  EXPECT_EQ(a.find_zero_crossing(true, 100, 0xffffffffu), 0u);
  EXPECT_EQ(a.find_zero_crossing(false, 90, 0), 90u) << "an empty window";

  const auto quiet = mono(constant(5000, 0));
  const Analysis silent(*quiet);
  EXPECT_EQ(silent.find_zero_crossing(false, 10, 300), 310u);
  EXPECT_EQ(silent.find_zero_crossing(true, 4000, 300), 3700u);
}

TEST(WaveAnalysis, FindZeroCrossingOnManyChannels) {
  // Four channels: only the last changes sign, at frame 40.
  std::vector<std::vector<float>> ch(4, constant(200, 0.3f));
  for (std::size_t i = 40; i < 200; ++i) ch[3][i] = -0.3f;
  const auto four = ram(ch);
  const Analysis a(*four);
  EXPECT_EQ(a.find_zero_crossing(false, 10, 100), 40u);
  EXPECT_EQ(a.find_zero_crossing(true, 100, 100), 40u);

  // Across blocks: channel 0 changes sign only in the second block; channel 1 never. The
  // answer is channel 0's sign change, not where channel 1 stopped looking.
  std::vector<float> left = constant(20000, 0.2f);
  std::fill(left.begin() + 9000, left.end(), -0.2f);
  const auto pair = ram({left, constant(20000, 0.2f)});
  const Analysis b(*pair);
  EXPECT_EQ(b.find_zero_crossing(false, 100, 0xffffffffu), 9000u);
  EXPECT_EQ(b.find_zero_crossing(true, 19000, 0xffffffffu), 9000u);
}

TEST(WaveAnalysis, FindNonSilence) {
  const auto loud = mono(constant(10000, 0.5f));
  const auto whole = Analysis(*loud).find_non_silence(0.01f, 0, 0.01f, 0.1f);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], Range(1, 10000));
  const auto quiet = mono(constant(10000, 0));
  EXPECT_TRUE(Analysis(*quiet).find_non_silence(0.01f, 0, 0.01f, 0.1f).empty());

  // Two bursts with 0.5 s of silence between them, and a gap of 20 ms inside the first.
  std::vector<float> v = constant(44100 * 2, 0);
  std::fill(v.begin() + 4410, v.begin() + 22050, 0.5f);
  std::fill(v.begin() + 22932, v.begin() + 30000, 0.5f);
  std::fill(v.begin() + 52050, v.begin() + 70000, 0.5f);
  const auto bursts = mono(v);
  const Analysis a(*bursts);
  const auto stretches = a.find_non_silence(0.01f, 0.001f, 0.001f, 0.3f);
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_NEAR(stretches[0].start, 4411, 2);
  EXPECT_GT(stretches[0].end, 30000u);
  EXPECT_LT(stretches[0].end, 52050u);
  EXPECT_NEAR(stretches[1].start, 52051, 2);
  EXPECT_GT(stretches[1].end, 70000u);
  // With a shorter minimum silence the inner gap splits the first burst.
  EXPECT_EQ(a.find_non_silence(0.01f, 0.001f, 0.001f, 0.01f).size(), 3u);
  // A range that starts inside a burst.
  const auto part = a.find_non_silence({60000, 88200}, 0.01f, 0, 0.001f, 0.3f);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].start, 60001u);
}

TEST(WaveAnalysis, PiecewiseSourcesGiveTheSameAnswers) {
  // A signal with sign changes, quiet frames and bursts on both sides of the block edges.
  std::vector<float> v(40000);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool on = (i / 6000) % 2 == 1;
    v[i] = on ? float(0.6 * std::sin(double(i) * 0.013)) : 0.0001f;
  }
  v[8190] = 0.3f;
  v[8200] = -0.3f;
  const auto whole = mono(v);
  const auto expected = answers(*whole);
  for (std::uint32_t piece : {1000u, 4096u, 5000u, 16384u}) EXPECT_EQ(answers(*chopped({v}, piece)), expected) << piece;
}
