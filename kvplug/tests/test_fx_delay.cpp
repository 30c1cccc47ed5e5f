// The delay: echo lengths from times, spread and beats; the routings; feedback that repeats
// without decay; stability at every rate with the settings at their limits.
#include <kvplug/fx/delay.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

// The index of the largest magnitude at or after `from`.
std::size_t peak(const std::vector<float>& y, std::size_t from = 0) {
  std::size_t best = from;
  for (std::size_t i = from; i < y.size(); ++i)
    if (std::fabs(y[i]) > std::fabs(y[best])) best = i;
  return best;
}

BeatTraits::Length quarter() {
  for (std::size_t i = 0; i < BeatTraits::names.size(); ++i)
    if (BeatTraits::names[i] == "1/4") return BeatTraits::Length(i);
  return BeatTraits::Length(0);
}

TEST(FxDelay, TheLineHoldsTheLongestBeatAtSixtyBeatsPerMinute) {
  EXPECT_EQ(Delay::lineLength44(), 4233600u);
}

TEST(FxDelay, EchoLengthsFromTimesSpreadAndBeats) {
  struct Case {
    double rate;
    Delay::Sync sync;
    Delay::Mode mode;
    float spread;
    double tempo;
    std::size_t left, right;
  } cases[] = {
      {44100, Delay::Sync::None, Delay::Mode::Stereo, 0.0f, 120, 44100, 44100},
      {44100, Delay::Sync::None, Delay::Mode::Stereo, 0.5f, 120, 33075, 55125},
      {48000, Delay::Sync::Tempo, Delay::Mode::Stereo, 0.0f, 120, 24000, 24000},
      {48000, Delay::Sync::Tempo, Delay::Mode::Stereo, 0.0f, 0, 1, 1},  // no tempo: one sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.spread << " " << c.tempo);
    Delay e;
    e.sync = c.sync;
    e.mode = c.mode;
    e.spread = c.spread;
    e.beatL = e.beatR = quarter();
    e.feedback = 0;
    e.dry = 0;
    e.lowCut = 0;
    ProcessorPtr p = e.createProcessor(c.rate);
    p->setTempo(c.tempo);
    const std::size_t n = 60000;
    std::vector<float> l(n), r(n);
    l[0] = r[0] = 1;
    float* ch[2] = {l.data(), r.data()};
    p->process(ch, ch, 0, n, 32, 2, nullptr, nullptr);
    EXPECT_NEAR(double(peak(l)), double(c.left), 1);
    EXPECT_NEAR(double(peak(r)), double(c.right), 1);
  }
  // Delay 0 ms is one sample.
  Delay e;
  e.delayL = 0;
  e.dry = 0;
  e.lowCut = 0;
  ProcessorPtr p = e.createProcessor(48000);
  std::vector<float> x(64);
  x[0] = 1;
  float* ch[1] = {x.data()};
  p->process(ch, ch, 0, 64, 32, 1, nullptr, nullptr);
  EXPECT_LE(peak(x), 2u);
  EXPECT_EQ(x[0], 0.0f);
}

TEST(FxDelay, RoutingsAndFeedback) {
  const std::size_t n = 2000;
  // Mono with a stereo input: one echo of the mean on both sides, each side's own dry signal.
  Delay e;
  e.delayL = 10;  // 480 samples at 48 kHz
  e.feedback = 0;
  e.lowCut = 0;
  {
    ProcessorPtr p = e.createProcessor(48000);
    std::vector<float> l(n), r(n);
    l[0] = 1;
    float* ch[2] = {l.data(), r.data()};
    p->process(ch, ch, 0, n, 32, 2, nullptr, nullptr);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_NEAR(double(peak(l, 1)), 480, 1);
    for (std::size_t i = 1; i < n; ++i) ASSERT_EQ(l[i], r[i]) << i;
    // Half the impulse, spread a little by the high cut.
    double echo = 0;
    for (std::size_t i = 400; i < 560; ++i) echo += l[i];
    EXPECT_NEAR(echo, 0.5, 1e-3);
  }
  // Ping-pong: the input enters the left line, the left echo feeds the right line.
  e.mode = Delay::Mode::PingPong;
  e.feedback = 1;
  e.dry = 0;
  {
    ProcessorPtr p = e.createProcessor(48000);
    std::vector<float> l(n), r(n);
    l[0] = r[0] = 1;
    float* ch[2] = {l.data(), r.data()};
    p->process(ch, ch, 0, n, 32, 2, nullptr, nullptr);
    EXPECT_NEAR(double(peak(l)), 480, 1);
    EXPECT_NEAR(double(peak(r)), 960, 1);
    EXPECT_NEAR(double(peak(l, 1200)), 1440, 1);
  }
  // Feedback 1 in stereo: the echoes repeat without decay (the filters act once, on entry).
  e.mode = Delay::Mode::Stereo;
  {
    ProcessorPtr p = e.createProcessor(48000);
    std::vector<float> l(20000), r(20000);
    l[0] = 1;
    float* ch[2] = {l.data(), r.data()};
    p->process(ch, ch, 0, l.size(), 32, 2, nullptr, nullptr);
    double first = 0, last = 0;
    for (std::size_t i = 240; i < 720; ++i) first += double(l[i]) * l[i];
    for (std::size_t i = 19200 - 240; i < 19200 + 240; ++i) last += double(l[i]) * l[i];
    // 0.01 s in single precision is a hair under 480 samples: each pass interpolates.
    EXPECT_NEAR(last, first, first * 1e-2);
  }
}

TEST(FxDelay, FiniteAtEveryRateWithSettingsAtTheirLimits) {
  for (double rate : {22050.0, 192000.0}) {
    for (double setting : {0.0, 1.0}) {
      for (double tempo : {0.0, 1.0, 999.0}) {
        SCOPED_TRACE(testing::Message() << rate << " " << setting << " " << tempo);
        const auto unit = Unit::create(7);
        for (std::size_t i = 0; i < unit->paramCount(); ++i) unit->param(i).setNormalized(setting);
        ProcessorPtr p = unit->effect().createProcessor(rate);
        p->setTempo(tempo);
        std::vector<float> l(8192), r(8192);
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = (i % 97 < 48 ? 4.0f : -4.0f);
        float* ch[2] = {l.data(), r.data()};
        for (int block = 0; block < 4; ++block) p->process(ch, ch, 0, l.size(), 32, 2, nullptr, nullptr);
        for (float v : l) ASSERT_TRUE(std::isfinite(v));
      }
    }
  }
}

} // namespace
