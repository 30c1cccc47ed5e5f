// Root pitch detection, with aubio's YIN as an independent witness.
#include "analysistest.h"

#include <kvplug/wave/analysis.h>
#include <kvplug/wave/pitch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace AnalysisTest;
using KVPlug::RootInfo;

namespace {

RootInfo detect(const std::vector<float>& v, std::uint32_t rate = 44100) {
  const auto src = mono(v, rate);
  return Analysis(*src).pitch_detect();
}

int cents(const RootInfo& r) { return r.key * 100 + r.fine; }

class WavePitchFiles : public KVTest::TempDir {};

} // namespace

TEST(WavePitch, KnownSines) {
  struct Case {
    double frequency;
    int key;
    int fineMin, fineMax;
  };
  const Case cases[] = {
      {440, 69, -3, 3},
      {466.16, 70, -3, 3},
      {445, 69, 17, 21},  // x = 69.196
      {261.63, 60, -3, 3},
      {1000, 83, 18, 24},  // 83.213
      {5000, 111, 1, 16},  // 111.077, a period of under 9 samples
  };
  for (const Case& c : cases) {
    const RootInfo r = detect(sox("1 sine " + std::to_string(c.frequency))[0]);
    EXPECT_EQ(r.key, c.key) << c.frequency;
    EXPECT_GE(r.fine, c.fineMin) << c.frequency;
    EXPECT_LE(r.fine, c.fineMax) << c.frequency;
  }
  // A period longer than 511 samples, silence and an empty range give none.
  EXPECT_EQ(detect(sox("1 sine 50")[0]), RootInfo{});
  EXPECT_EQ(detect(std::vector<float>(44100, 0)), RootInfo{});
  const auto src = mono(sox("1 sine 440")[0]);
  EXPECT_EQ(Analysis(*src).pitch_detect({100, 100}), RootInfo{});
  EXPECT_EQ(Analysis(*src, Range(0, 20000)).pitch_detect().key, 69);
  EXPECT_THROW(Analysis(*src).pitch_detect({44101, 50000}), std::out_of_range);
  // The sample rate of the description counts: the same samples at 22050 Hz are an octave down.
  EXPECT_EQ(detect(sox("1 sine 440")[0], 22050).key, 57);
}

// Tones across the bottom of the detectable range (sample rate / 511): each reads within 10 cents
// or gives no estimate, never the boundary itself.
TEST(WavePitch, TonesBelowTheRangeAreNotReadAsItsBoundary) {
  for (const int rate : {44100, 96000}) {
    const double bottom = rate / 511.0;
    int found = 0;
    for (double f = bottom * 0.88; f < bottom * 1.08; f += bottom * 0.01) {
      const RootInfo r = detect(sox("0.5 sine " + std::to_string(f), 1, rate)[0], rate);
      if (r == RootInfo{}) {
        EXPECT_LT(f, bottom * 1.01) << rate << " Hz: no estimate for " << f << " Hz";
        continue;
      }
      ++found;
      const double truth = 6900 + 1200 * std::log2(f / 440);
      EXPECT_NEAR(cents(r), truth, 10) << rate << " Hz: " << f << " Hz";
    }
    EXPECT_GT(found, 3) << rate;
  }
}

TEST(WavePitch, StereoIsMixedToMono) {
  const auto tone = sox("1 sine 440", 2);
  const auto src = ram({tone[0], std::vector<float>(tone[0].size(), 0.0f)});
  EXPECT_EQ(Analysis(*src).pitch_detect().key, 69);
}

TEST(WavePitch, TheWholeRangeOfAnInMemorySourceIsSearched) {
  // Silence for the first 0.5 s, then a tone: blocks after the first 1024 frames count too.
  std::vector<float> v(22050, 0.0f);
  const auto tone = sox("0.5 sine 330")[0];
  v.insert(v.end(), tone.begin(), tone.end());
  const RootInfo r = detect(v);
  EXPECT_EQ(r.key, 64);
  EXPECT_NEAR(r.fine, -2, 3);
  // The same through a source that delivers pieces of its own size.
  const auto pieces = chopped({v}, 5000);
  EXPECT_EQ(Analysis(*pieces).pitch_detect(), r);
}

TEST(WavePitch, Detector) {
  EXPECT_THROW(PitchDetector(44100, PitchDetector::Type(1)), std::invalid_argument);
  try {
    PitchDetector d(44100, PitchDetector::Type(1));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid type");
  }
  static_assert(PitchDetector::bufferSize() == 1024);

  PitchDetector d(44100);
  std::vector<float> v(1024);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(std::sin(2 * std::numbers::pi * 441 * double(i) / 44100));
  const auto src = mono(v);
  const auto e = d.analyse(DataView(src->data()));
  EXPECT_NEAR(e.frequency, 441, 0.5);
  EXPECT_GT(e.probability, 0.9);

  // A shorter view keeps the rest of the buffer; three channels leave it as it was.
  Data other(10, 1);
  std::fill_n(other[0], 10, 0.25f);
  d.feed(DataView(other));
  EXPECT_EQ(d.impl().filled(), 10u);
  EXPECT_EQ(d.impl().buffer()[9], 0.25f);
  EXPECT_EQ(d.impl().buffer()[10], v[10]);
  Data three(2000, 3);
  for (int c = 0; c < 3; ++c) std::fill_n(three[c], 2000, 0.5f);
  d.feed(DataView(three));
  EXPECT_EQ(d.impl().buffer()[0], 0.25f);
  EXPECT_EQ(d.impl().filled(), 1024u);

  // Digital silence gives no usable estimate.
  Data silent(1024, 1);
  std::fill_n(silent[0], 1024, 0.0f);
  const auto none = d.analyse(DataView(silent));
  EXPECT_EQ(none.frequency, 0);
  EXPECT_EQ(none.probability, 0);
}

TEST(WavePitch, RootFromFrequency) {
  EXPECT_EQ(rootFromFrequency(440), (RootInfo{69, 0}));
  EXPECT_EQ(rootFromFrequency(445).fine, 19);
  EXPECT_EQ(rootFromFrequency(0), RootInfo{});
  EXPECT_EQ(rootFromFrequency(-5), RootInfo{});
  EXPECT_EQ(rootFromFrequency(8.4), RootInfo{}) << "key 0 counts as none";
  EXPECT_EQ(rootFromFrequency(8.9).key, 1);
  EXPECT_EQ(rootFromFrequency(12543.9).key, 127);
  EXPECT_EQ(rootFromFrequency(13289.75), RootInfo{}) << "key 128";
}

TEST_F(WavePitchFiles, AgreesWithAubio) {
  for (const char* synth : {"2 sine 220", "2 sine 330.5", "2 sine 523.25", "2 sawtooth 196", "2 square 880",
                            "2 triangle 1234"}) {
    const auto v = sox(synth)[0];
    const std::string wav = path("tone.wav");
    writeWav(wav, v);
    const double witness = median(column(WaveTest::run("aubiopitch -p yin -u midi -i '" + wav + "'"), 1));
    const RootInfo r = detect(v);
    ASSERT_NE(r.key, 255) << synth;
    EXPECT_NEAR(cents(r), witness * 100, 10) << synth;
  }
}
