// The three-band equaliser: the bands sum to the input three samples late, the outer gains and
// their power-of-two modulation, edges that glide, stability at every setting.
#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

std::vector<float> noise(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t s = 12345;
  for (float& v : x) {
    s = s * 1664525u + 1013904223u;
    v = float(s >> 8) / float(1 << 24) - 0.5f;
  }
  return x;
}

TEST(FxEqualizer, UnityGainsAreTheInputThreeSamplesLate) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Equalizer e;
    e.wet = 1;
    e.dry = 0;
    ProcessorPtr p = e.createProcessor(rate);
    const std::vector<float> x = noise(4096);
    std::vector<float> y(x.size());
    float* s[1] = {const_cast<float*>(x.data())};
    float* d[1] = {y.data()};
    p->process(s, d, 0, x.size(), 32, 1, nullptr, nullptr);
    // The outer bands carry P2(0) = 0.999925196: the output is d3 less 7.5e-5 of the outer bands.
    for (std::size_t i = 3; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i - 3], 2e-4) << i;
    EXPECT_NEAR(y[0], 0.0f, 1e-6);
  }
  // Low cut above high cut: the mid band is empty, mid gain changes nothing.
  Equalizer e;
  e.lowCut = 8000;
  e.highCut = 200;
  e.dry = 0;
  const std::vector<float> x = noise(8192);
  std::vector<float> a(x.size()), b(x.size());
  float* s[1] = {const_cast<float*>(x.data())};
  float* da[1] = {a.data()};
  float* db[1] = {b.data()};
  ProcessorPtr p = e.createProcessor(48000);
  p->process(s, da, 0, x.size(), 32, 1, nullptr, nullptr);
  e.midGain = 3;
  ProcessorPtr q = e.createProcessor(48000);
  q->process(s, db, 0, x.size(), 32, 1, nullptr, nullptr);
  // Once the high edge has glided onto the low one.
  for (std::size_t i = 4096; i < x.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << i;
}

TEST(FxEqualizer, OuterGainsAndTheirModulation) {
  // A 10 Hz tone sits deep in the low band (edges 2 and 20 kHz): low gain 0 removes most of it;
  // modA −1 halves it.
  const auto level = [](float lowGain, float modA) {
    Equalizer e;
    e.dry = 0;
    e.lowGain = lowGain;
    e.lowCut = 2000;
    e.highCut = 20000;
    ProcessorPtr p = e.createProcessor(48000);
    std::vector<float> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(2 * 3.14159265358979 * 10 * double(i) / 48000));
    float* s[1] = {x.data()};
    std::vector<float> mod(x.size() / 32 + 1, modA), zero(mod.size(), 0.0f);
    p->process(s, s, 0, x.size(), 32, 1, mod.data(), zero.data());
    double acc = 0;
    for (std::size_t i = 24000; i < x.size(); ++i) acc += double(x[i]) * x[i];
    return std::sqrt(acc / 24000);
  };
  const double full = level(1, 0);
  EXPECT_NEAR(full, std::sqrt(0.5), 0.01);
  EXPECT_LT(level(0, 0), 0.1 * full);
  EXPECT_NEAR(level(1, -1) / full, 0.5, 0.06);
  EXPECT_LT(level(1, -60), 0.1 * full);
}

TEST(FxEqualizer, FiniteAtEveryRateWithSettingsAtTheirLimits) {
  for (double rate : {22050.0, 44100.0, 192000.0}) {
    for (double setting : {0.0, 1.0}) {
      for (float mod : {-1000.0f, 1000.0f}) {
        SCOPED_TRACE(testing::Message() << rate << " " << setting << " " << mod);
        const auto unit = Unit::create(9);
        for (std::size_t i = 0; i < unit->paramCount(); ++i) unit->param(i).setNormalized(setting);
        ProcessorPtr p = unit->effect().createProcessor(rate);
        std::vector<float> l(4096), r(4096);
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = (i % 61 < 30 ? 4.0f : -4.0f);
        float* ch[2] = {l.data(), r.data()};
        std::vector<float> m(200, mod);
        for (int b = 0; b < 4; ++b) p->process(ch, ch, 0, l.size(), 32, 2, m.data(), m.data());
        for (float v : l) ASSERT_TRUE(std::isfinite(v));
      }
    }
  }
}

} // namespace
