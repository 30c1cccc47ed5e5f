// The compressor: attack and release as time constants, the window in ms, the gain law and
// its floor at 0.
#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

// Threshold 0, slope 1, dry 0: the output over the input is 1 − envelope.
std::vector<float> envelope(Compressor& e, double rate, const std::vector<float>& x) {
  e.threshold = 0;
  e.slope = 1;
  e.dry = 0;
  ProcessorPtr p = e.createProcessor(rate);
  std::vector<float> y(x.size());
  float* s[1] = {const_cast<float*>(x.data())};
  float* d[1] = {y.data()};
  p->process(s, d, 0, x.size(), 32, 1, nullptr, nullptr);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 1.0f - y[i] / x[i];
  return y;
}

TEST(FxCompressor, StepsReachSixtyThreePercentInTheirTime) {
  for (double rate : {44100.0, 96000.0}) {
    for (float ms : {1.0f, 10.0f, 300.0f}) {
      SCOPED_TRACE(testing::Message() << rate << " " << ms);
      const double expect = ms * 0.001 * rate;
      const float level = 0.5f * 1.4142f;
      // Attack: a step from silence (a tiny signal keeps the gain readable) to 0.5.
      Compressor up;
      up.window = 0;
      up.attack = ms;
      up.release = 0;
      std::vector<float> x(std::size_t(expect * 3) + 10, 0.5f);
      const std::vector<float> e = envelope(up, rate, x);
      std::size_t i = 0;
      while (i < e.size() && e[i] < 0.632f * level) ++i;
      EXPECT_NEAR(double(i), expect, expect * 0.05 + 1);
      // Release: from 0.5 down to 0.001.
      Compressor down;
      down.window = 0;
      down.attack = 0;
      down.release = ms;
      std::vector<float> y(std::size_t(expect * 4) + 100, 0.001f);
      std::fill(y.begin(), y.begin() + 100, 0.5f);
      const std::vector<float> r = envelope(down, rate, y);
      const float low = 0.001f * 1.4142f;
      std::size_t j = 100;
      while (j < r.size() && r[j] - low > 0.368f * (level - low)) ++j;
      EXPECT_NEAR(double(j - 99), expect, expect * 0.05 + 1);
    }
  }
}

TEST(FxCompressor, WindowInMillisecondsAndTheGainLaw) {
  // A 10 ms window at 48 kHz: the mean square of a step reaches 63% in 480 samples.
  Compressor c;
  c.window = 10;
  c.attack = 0;
  c.release = 0;
  std::vector<float> x(8000, 0.5f);
  const std::vector<float> e = envelope(c, 48000, x);
  std::size_t i = 0;
  while (i < e.size() && e[i] * e[i] < 0.632f * 0.5f) ++i;
  EXPECT_NEAR(double(i), 480, 480 * 0.05);
  // Settled on a constant 0.5: g = 1 − 0.7071.
  EXPECT_NEAR(1.0f - e.back(), 1 - 0.5f * 1.4142f, 1e-4);
  // Loud input: the gain stops at 0 rather than inverting.
  Compressor loud;
  loud.window = 0;
  loud.attack = 0;
  loud.dry = 0;
  loud.threshold = 0;
  std::vector<float> big(256, 3.0f);
  float* s[1] = {big.data()};
  ProcessorPtr p = loud.createProcessor(48000);
  p->process(s, s, 0, 256, 32, 1, nullptr, nullptr);
  for (float v : big) EXPECT_EQ(v, 0.0f);
  // Threshold 1 with a quiet input: (wet + dry) × x × gain.
  Compressor quiet;
  quiet.gain = 2;
  std::vector<float> q(256, 0.25f);
  float* sq[1] = {q.data()};
  ProcessorPtr pq = quiet.createProcessor(48000);
  pq->process(sq, sq, 0, 256, 32, 1, nullptr, nullptr);
  for (float v : q) EXPECT_EQ(v, 1.0f);
}

TEST(FxCompressor, FiniteAtEveryRateWithSettingsAtTheirLimits) {
  for (double rate : {22050.0, 44100.0, 192000.0}) {
    for (double setting : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << rate << " " << setting);
      const auto unit = Unit::create(6);
      for (std::size_t i = 0; i < unit->paramCount(); ++i) unit->param(i).setNormalized(setting);
      ProcessorPtr p = unit->effect().createProcessor(rate);
      std::vector<float> l(4096), r(4096);
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = (i % 61 < 30 ? 8.0f : -8.0f);
      float* ch[2] = {l.data(), r.data()};
      std::vector<float> mod(200, 1000.0f);
      p->process(ch, ch, 0, l.size(), 32, 2, mod.data(), mod.data());
      for (float v : l) ASSERT_TRUE(std::isfinite(v));
    }
  }
}

} // namespace
