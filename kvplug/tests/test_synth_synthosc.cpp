#include "synthtest.h"

#include <kvplug/synth/synthosc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace KVPlug::Synth;
using State = Oscillator::PlayState;
using Trigger = Oscillator::Trigger;
using SynthTest::Outputs;

namespace {

Trigger trig(StartOffsetValue offset = {}) {
  Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.startOffset = offset;
  return t;
}
StartOffsetValue P(float v) { return StartOffsetValue(std::in_place_index<1>, v); }

struct Synth {
  SynthOscillator osc;
  State state;
  KVPlug::DSPContext ctx = SynthTest::contextAt(48000);
  std::vector<float> pitch, pwm;
  explicit Synth(OscillatorType w) : osc(w) {}
  void start(float cents, float pwmValue, bool withPwm, StartOffsetValue offset = {}) {
    osc.init(ctx, state, trig(offset));
    pitch.assign(4096, cents);
    pwm.assign(4096, pwmValue);
    std::vector<Oscillator::InputBinding> b{{"pitch", &pitch[0], pitch.data()}};
    if (withPwm) b.push_back({"pwm", &pwm[0], pwm.data()});
    osc.connectInputs(state, b.data(), b.size());
  }
  std::vector<float> render(int frames, short rootScale = 0) {
    Outputs out(2, frames);
    EXPECT_EQ(osc.render(ctx, out.data(), 0, frames, 32, 2, state, rootScale), (RenderResult{2, frames}));
    EXPECT_EQ(out[0], out[1]);  // the channels are copies
    return out[0];
  }
};

// The energy of x outside the harmonics of f0 (cycles per frame), relative to all of it.
double inharmonic(const std::vector<float>& x, double f0) {
  double total = 0;
  for (float v : x) total += double(v) * v;
  double harmonic = 0;
  const std::size_t n = x.size();
  for (int k = 1; k * f0 < 0.5; ++k) {
    std::complex<double> a = 0;
    for (std::size_t i = 0; i < n; ++i) a += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * k * f0 * double(i));
    harmonic += 2 * std::norm(a) / double(n);
  }
  double mean = 0;
  for (float v : x) mean += v;
  harmonic += mean * mean / double(n);
  return std::max(total - harmonic, 1e-30) / total;
}

} // namespace

TEST(SynthOscillator, PitchAndRootScale) {
  struct Case {
    float cents;
    short rootScale;
    double hz;
  } cases[] = {{0, 0, 440}, {-1200, 0, 220}, {6900, 1, 440}, {1200, 0, 880}};
  for (const Case& c : cases) {
    Synth s(OscillatorType::Sine);
    s.start(c.cents, 0, false);
    const auto x = s.render(9600, c.rootScale);
    const auto fit = SynthTest::fitTone(x.data(), x.size(), c.hz / 48000);
    EXPECT_NEAR(fit.amplitude, 1.0, 0.01) << c.cents;
    EXPECT_GT(SynthTest::dB(fit.amplitude / fit.residual), 40) << c.cents;
  }
}

TEST(SynthOscillator, StartOffsets) {
  Synth s(OscillatorType::Saw);
  s.osc.init(s.ctx, s.state, trig(P(25)));
  EXPECT_FLOAT_EQ(float(s.state.position), 0.25f);
  s.osc.init(s.ctx, s.state, trig(StartOffsetValue(std::in_place_index<0>, 500.0f)));
  EXPECT_LT(s.state.position, 1e-30);
  const Trigger t = trig();
  EXPECT_EQ(s.osc.startOffset(t, P(80), P(40)), P(100));
  EXPECT_EQ(s.osc.startOffset(t, P(-20), P(10)), P(0));
  EXPECT_EQ(s.osc.startOffset(t, StartOffsetValue(std::in_place_index<3>, 100u), P(10)), P(10));
}

TEST(SynthOscillator, ControlPeriodsAndGlides) {
  Synth s(OscillatorType::Sine);
  s.osc.init(s.ctx, s.state, trig());
  const float start = 0, values[2] = {320, 640};
  const Oscillator::InputBinding b{"pitch", &start, values};
  s.osc.connectInputs(s.state, &b, 1);
  Outputs out(1, 40);
  s.osc.render(s.ctx, out.data(), 0, 40, 32, 1, s.state, 0);
  // 32 frames towards 320, then 8 of the way towards 640: the source moved once per period begun.
  EXPECT_NEAR(s.state.inputValues[0], 320 + 8 * (640 - 320) / 32.0, 1e-3);

  // Without a pitch source the pitch glides to 0 within the first period.
  Synth g(OscillatorType::Sine);
  g.osc.init(g.ctx, g.state, trig());
  g.state.inputValues[0] = 1200;
  g.render(32);
  EXPECT_NEAR(g.state.inputValues[0], 0.0, 1e-3);
  const float lastRendered = g.render(1)[0];
  EXPECT_EQ(SynthOscillator::lastSample(g.state), lastRendered);
}

TEST(SynthOscillator, ShapesAtTheirPwm) {
  // Half Rectified Saw at pwm -1 is silent; Triangle at -1 and +1 is a ramp down and up.
  Synth hs(OscillatorType::HalfRectifiedSaw);
  hs.start(-3000, -1, true);
  for (float v : hs.render(2000)) ASSERT_EQ(v, 0.0f);

  for (float w : {-1.0f, 1.0f}) {
    Synth tri(OscillatorType::Triangle);
    tri.start(-3000, w, true);  // about 77 Hz: 620 frames a cycle
    const auto x = tri.render(600);
    int up = 0, down = 0;
    for (std::size_t i = 1; i < x.size(); ++i) (x[i] > x[i - 1] ? up : down)++;
    if (w < 0) EXPECT_GT(down, 590) << "falling ramp";
    else EXPECT_GT(up, 590) << "rising ramp";
  }
  // Unknown waveforms render nothing.
  Synth none(OscillatorType(13));
  none.osc.init(none.ctx, none.state, trig());
  Outputs out(2, 8);
  EXPECT_EQ(none.osc.render(none.ctx, out.data(), 0, 8, 32, 2, none.state, 0), (RenderResult{0, 0}));
  EXPECT_EQ(out[0][0], Outputs::Marker);
}

// Every waveform: bounded, of the expected mean, and with less aliasing than the same shape
// without its corrections would have (checked on the jumping shapes against a naive saw and square).
TEST(SynthOscillator, EveryWaveformIsBandLimited) {
  const double hz = 1234.5;  // a period of 38.9 frames at 48 kHz
  const float cents = float(1200 * std::log2(hz / 440));
  struct Case {
    OscillatorType w;
    double mean;
    double maxInharmonic;
  } cases[] = {
      {OscillatorType::Sine, 0, 1e-6},          {OscillatorType::Triangle, 0, 1e-3},
      {OscillatorType::Saw, 0, 3e-3},           {OscillatorType::IntegratedSaw, 0.0, 1e-3},
      {OscillatorType::Square, 0, 5e-3},        {OscillatorType::Rect, 0, 5e-3},
      {OscillatorType::HalfRectifiedSine, 0, 1e-3}, {OscillatorType::FullRectifiedSine, 0, 1e-3},
      {OscillatorType::HalfRectifiedSaw, 0, 5e-3}, {OscillatorType::TrianglePulse, 0, 5e-3},
      {OscillatorType::Trapezoid, 0, 1e-3},     {OscillatorType::Ramp, 0, 3e-3},
      {OscillatorType::Stairs, 0, 5e-3},
  };
  for (const Case& c : cases) {
    Synth s(c.w);
    s.start(cents, 0, true);
    auto x = s.render(24000);
    x.erase(x.begin(), x.begin() + 64);
    double mean = 0, peak = 0;
    for (float v : x) {
      mean += v;
      peak = std::max(peak, double(std::fabs(v)));
    }
    mean /= double(x.size());
    EXPECT_LT(peak, 3.0) << int(c.w);
    EXPECT_NEAR(mean, c.mean, 0.05) << int(c.w);
    EXPECT_LT(inharmonic(x, hz / 48000), c.maxInharmonic) << int(c.w);
  }
  // A naive saw of the same pitch aliases far more.
  std::vector<float> naive;
  double ph = 0;
  for (int i = 0; i < 23936; ++i) {
    naive.push_back(float(2 * std::fmod(ph + 0.5, 1.0) - 1));
    ph = std::fmod(ph + hz / 48000, 1.0);
  }
  EXPECT_GT(inharmonic(naive, hz / 48000), 2e-2);
}
