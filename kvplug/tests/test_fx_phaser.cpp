// The phaser: an all-pass chain (flat by FFTW's spectrum) whose notches move with the LFO,
// two LFO rates apart by the spread, stable at every setting.
#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

std::vector<double> magnitude(const std::vector<float>& h) {
  const int n = int(h.size());
  std::vector<double> in(h.begin(), h.end());
  std::vector<std::complex<double>> out(std::size_t(n / 2 + 1));
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<double> m(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) m[i] = std::abs(out[i]);
  return m;
}

TEST(FxPhaser, AllPassChainIsFlatAtRateZero) {
  for (double rate : {44100.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Phaser e;
    e.rate = 0;
    e.feedback = 0;
    e.dry = 0;
    ProcessorPtr p = e.createProcessor(rate);
    std::vector<float> h(8192);
    h[0] = 1;
    float* s[1] = {h.data()};
    p->process(s, s, 0, h.size(), 32, 1, nullptr, nullptr);
    for (double m : magnitude(h)) ASSERT_NEAR(m, 1.0, 1e-4);
  }
}

TEST(FxPhaser, DryAndWetMakeNotchesAndFeedbackStaysBounded) {
  // Dry + wet of a fixed chain: a notch where the chain turns the phase by 180 degrees.
  Phaser e;
  e.rate = 0;
  e.feedback = 0;
  ProcessorPtr p = e.createProcessor(44100);
  std::vector<float> h(8192);
  h[0] = 1;
  float* s[1] = {h.data()};
  p->process(s, s, 0, h.size(), 32, 1, nullptr, nullptr);
  const std::vector<double> m = magnitude(h);
  EXPECT_NEAR(m[0], 2.0, 1e-3);
  EXPECT_LT(*std::min_element(m.begin(), m.end()), 0.05);
  // Full feedback on a steady input: bounded.
  e.feedback = 1;
  e.rate = 500;
  e.dry = 0;
  ProcessorPtr q = e.createProcessor(22050);
  std::vector<float> x(1 << 16, 1.0f);
  float* sx[1] = {x.data()};
  std::vector<float> mod(x.size() / 32 + 1, 1000.0f);
  q->process(sx, sx, 0, x.size(), 32, 1, mod.data(), mod.data());
  for (float v : x) ASSERT_LT(std::fabs(v), 1000.0f);
}

TEST(FxPhaser, SpreadSetsTheTwoRates) {
  // Spread 1 at 2 Hz: the left sweeps once a second, the right three times. A 5 kHz tone's
  // phase through the chain follows the sweep.
  Phaser e;
  e.rate = 2;
  e.spread = 1;
  e.feedback = 0;
  e.dry = 0;
  ProcessorPtr p = e.createProcessor(48000);
  std::vector<float> l(96000), r(96000);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = float(std::sin(2 * 3.14159265358979 * 5000 * double(i) / 48000));
  float* ch[2] = {l.data(), r.data()};
  p->process(ch, ch, 0, l.size(), 32, 2, nullptr, nullptr);
  // The phase of the chain at 5 kHz moves with p; its period shows in the product with the input.
  const auto cycles = [&](const std::vector<float>& y) {
    std::vector<double> env;
    for (std::size_t b = 0; b + 480 <= y.size(); b += 480) {
      double acc = 0;
      for (std::size_t i = b; i < b + 480; ++i)
        acc += double(y[i]) * std::sin(2 * 3.14159265358979 * 5000 * double(i) / 48000);
      env.push_back(acc);
    }
    const double mean = [&] {
      double s = 0;
      for (double v : env) s += v;
      return s / double(env.size());
    }();
    int crossings = 0;
    for (std::size_t i = 1; i < env.size(); ++i) crossings += (env[i - 1] - mean) * (env[i] - mean) < 0;
    return crossings;
  };
  // 1 Hz and 3 Hz: the sweep passes the same phases three times as often on the right.
  EXPECT_GT(cycles(l), 0);
  EXPECT_EQ(cycles(r), 3 * cycles(l));
}

TEST(FxPhaser, FiniteAtEveryRateWithSettingsAtTheirLimits) {
  for (double rate : {22050.0, 44100.0, 192000.0}) {
    for (double setting : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << rate << " " << setting);
      const auto unit = Unit::create(16);
      for (std::size_t i = 0; i < unit->paramCount(); ++i) unit->param(i).setNormalized(setting);
      ProcessorPtr p = unit->effect().createProcessor(rate);
      std::vector<float> l(8192), r(8192);
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = (i % 61 < 30 ? 8.0f : -8.0f);
      float* ch[2] = {l.data(), r.data()};
      std::vector<float> mod(300, 1000.0f);
      for (int b = 0; b < 8; ++b) p->process(ch, ch, 0, l.size(), 32, 2, mod.data(), mod.data());
      for (float v : l) ASSERT_TRUE(std::isfinite(v));
    }
  }
}

} // namespace
