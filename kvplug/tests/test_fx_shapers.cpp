// The LFO effects (AlienWah, AutoPan, Tremolo, Chorus, Flanger), the stereo enhancer and the sample shapers (Bitcrusher, Distortion,
// Saturation, SoftSaturation, Gloubi, Shine): their responses to sines and constants, and their stability at
// every sample rate with the settings and control values at their limits.
#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>
#include <kvplug/modulation/lfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

constexpr double Pi = 3.14159265358979323846;

std::vector<float> sine(std::size_t n, double freq, double rate, float amp = 0.5f) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2 * Pi * freq * double(i) / rate));
  return x;
}

struct Stereo {
  std::vector<float> l, r;
  float* ch[2];
  explicit Stereo(std::vector<float> a, std::vector<float> b) : l(std::move(a)), r(std::move(b)) {
    ch[0] = l.data();
    ch[1] = r.data();
  }
};

// One call over the whole buffer with constant control values.
void run(Processor& p, float* const* src, float* const* dst, std::size_t n, std::uint8_t channels, float a = 0,
         float b = 0, std::size_t step = 32) {
  const std::vector<float> ma((n + step - 1) / step + 1, a), mb(ma.size(), b);
  p.process(src, dst, 0, n, step, channels, ma.data(), mb.data());
}

TEST(FxShapers, BitcrusherQuantisesTowardZeroAndHolds) {
  Bitcrusher e;
  e.dry = 0;
  struct Case {
    std::int32_t bits;
    float rate, modA, x, expect;
  } cases[] = {
      {1, 1, 0, 0.9f, 0.0f},                                     // one bit: everything inside ±1 is 0
      {16, 1, 0, 0.30001f, std::trunc(0.30001f * 32768) / 32768},
      {16, 1, 0, -0.30001f, -std::trunc(0.30001f * 32768) / 32768},
      {16, 1, -40, 0.9f, 0.0f},                                  // modA pushes below 1 bit
      {1, 1, 3.9f, 0.3f, std::trunc(0.3f * 8) / 8},              // +3.9 adds 3 bits
      {32, 1, 0, 1.0f, 1.0f},                                    // saturates, no overflow
      {32, 1, 0, -4.0f, -1.0f},
      {8, 1, 0, 1e30f, float(INT32_MAX) / 128.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    e.bits = c.bits;
    e.rate = c.rate;
    ProcessorPtr p = e.createProcessor(44100);
    float in = c.x, out = 7;
    float* s[1] = {&in};
    float* d[1] = {&out};
    run(*p, s, d, 1, 1, c.modA);
    EXPECT_FLOAT_EQ(out, c.expect);
  }
  // Rate 0.25: fresh values at samples 1, 4, 8, 12 (counted from 1).
  e.bits = 16;
  e.rate = 0.25f;
  ProcessorPtr p = e.createProcessor(44100);
  std::vector<float> x(16), y(16);
  for (int i = 0; i < 16; ++i) x[i] = 0.01f * float(i + 1);
  float* s[1] = {x.data()};
  float* d[1] = {y.data()};
  run(*p, s, d, 16, 1);
  for (int i = 0; i < 16; ++i) {
    const int fresh = i < 3 ? 0 : (i + 1) / 4 * 4 - 1;
    EXPECT_FLOAT_EQ(y[i], std::trunc(x[fresh] * 32768) / 32768) << i;
  }
  // Rate 0 holds the first sample's value for ever, from a held value of 0 on channel 1 too.
  e.rate = 0;
  ProcessorPtr hold = e.createProcessor(44100);
  Stereo st(std::vector<float>(64, 0.5f), std::vector<float>(64, -0.25f));
  run(*hold, st.ch, st.ch, 64, 2);
  EXPECT_EQ(st.l, std::vector<float>(64, 0.5f));
  EXPECT_EQ(st.r, std::vector<float>(64, -0.25f));
}

TEST(FxShapers, WaveshapersFollowTheirCurves) {
  // Distortion, feedback 0, threshold 1: below 0.2 unchanged; wet gain 1, dry 0.
  Distortion dist;
  dist.threshold = 1;
  dist.dry = 0;
  // Saturation, threshold 0: v / (1 + v²) inside ±1, ±0.5 outside.
  Saturation sat;
  sat.threshold = 0;
  sat.dry = 0;
  // SoftSaturation, drive 1: gain 1.8, v / (1 + v²) up to 1, ±0.5 above, makeup 2.
  SoftSaturation soft;
  soft.dry = 0;
  const auto one = [](Processor& p, float x) {
    float in = x, out = 0;
    float* s[1] = {&in};
    float* d[1] = {&out};
    run(p, s, d, 1, 1);
    return out;
  };
  for (float x : {0.1f, -0.15f, 0.3f, -0.5f, 0.7f, 2.5f, -3.0f}) {
    SCOPED_TRACE(x);
    ProcessorPtr dp = dist.createProcessor(48000);
    float m = x;
    if (std::fabs(x) > 0.2f) {
      const float o = std::fmod(x - 0.2f, 0.8f);
      m = std::fabs(std::fabs(o) - 0.4f) - 0.2f;
    }
    EXPECT_FLOAT_EQ(one(*dp, x), m);
    EXPECT_LE(std::fabs(one(*dp, x)), 0.2f + 1e-6f);
    EXPECT_NEAR(one(sat, x), std::fabs(x) > 1 ? std::copysign(0.5f, x) : x / (1 + x * x), 1e-6);
    const float v = 1.8f * x;
    EXPECT_NEAR(one(soft, x), 2 * (std::fabs(v) > 1 ? std::copysign(0.5f, v) : v / (1 + v * v)), 1e-6);
  }
  // Drive 0 is a hard clip at ±1, unity gain.
  soft.drive = 0;
  EXPECT_FLOAT_EQ(one(soft, 0.9f), 0.9f);
  EXPECT_FLOAT_EQ(one(soft, -1.7f), -1.0f);
  // Threshold pushed below 0.01 by modA uses 0.01: makeup 3.9601, no division by zero.
  dist.threshold = 0;
  ProcessorPtr dp = dist.createProcessor(48000);
  float in = 0.001f, out = 0;
  float* s[1] = {&in};
  float* d[1] = {&out};
  run(*dp, s, d, 1, 1, -1);
  EXPECT_FLOAT_EQ(out, 0.001f * 3.9601f);
  // Saturation's gain 0 is silence on both paths.
  sat.gain = 0;
  sat.dry = 1;
  EXPECT_EQ(one(sat, 0.8f), 0.0f);
}

TEST(FxShapers, TremoloSwingsBetweenDepthAndUnity) {
  Tremolo e;
  e.rate = 5;
  e.depth = 0.25f;
  e.dry = 0;
  ProcessorPtr p = e.createProcessor(48000);
  std::vector<float> x(48000, 1.0f), y(48000);
  float* s[1] = {x.data()};
  float* d[1] = {y.data()};
  run(*p, s, d, x.size(), 1);
  // It starts at the top of the sine, a quarter cycle in.
  const auto& table = Modulation::LFO::waveTable(Modulation::LFO::Type::Sinus);
  EXPECT_FLOAT_EQ(y[0], 1 - 0.375f + 0.375f * table[64]);
  EXPECT_NEAR(*std::max_element(y.begin(), y.end()), 1.0f, 1e-3);
  EXPECT_NEAR(*std::min_element(y.begin(), y.end()), 0.25f, 1e-3);
  // Five cycles a second: the minima are 9600 samples apart.
  const auto first = std::min_element(y.begin(), y.begin() + 9600) - y.begin();
  const auto second = std::min_element(y.begin() + first + 4800, y.begin() + first + 14400) - y.begin();
  EXPECT_NEAR(double(second - first), 9600, 2);
  // Depth 1 is no tremolo: (wet + dry) × input.
  e.depth = 1;
  e.dry = 1;
  ProcessorPtr flat = e.createProcessor(48000);
  run(*flat, s, d, x.size(), 1);
  EXPECT_EQ(y, std::vector<float>(x.size(), 2.0f));
}

TEST(FxShapers, AutoPanSweepsBetweenTheSides) {
  AutoPan e;
  e.rate = 2;
  e.dry = 0;
  ProcessorPtr p = e.createProcessor(48000);
  EXPECT_EQ(p->channels(), 2);
  // A mono input becomes two channels whose gains add up to 1 on each side's low part.
  std::vector<float> x(24000, 1.0f), l(24000), r(24000);
  float* s[1] = {x.data()};
  float* d[2] = {l.data(), r.data()};
  run(*p, s, d, x.size(), 1);
  EXPECT_FLOAT_EQ(l[0], 1.0f);
  EXPECT_FLOAT_EQ(r[0], 1.0f);
  for (std::size_t i = 0; i < x.size(); i += 997) {
    EXPECT_FLOAT_EQ(std::max(l[i], r[i]), 1.0f) << i;
    EXPECT_NEAR(l[i] + r[i], 2.0f - std::fabs(l[i] - r[i]), 1e-6) << i;
  }
  // A quarter cycle in (6000 samples at 2 Hz) the left is silent, at three quarters the right.
  EXPECT_NEAR(l[6000], 0.0f, 1e-3);
  EXPECT_NEAR(r[18000], 0.0f, 1e-3);
  // Width 0: both gains 1.
  e.width = 0;
  e.dry = 1;
  ProcessorPtr still = e.createProcessor(48000);
  Stereo st(std::vector<float>(256, 0.5f), std::vector<float>(256, -0.5f));
  run(*still, st.ch, st.ch, 256, 2);
  EXPECT_EQ(st.l, std::vector<float>(256, 1.0f));
  EXPECT_EQ(st.r, std::vector<float>(256, -1.0f));
}

TEST(FxShapers, AlienWahAtZeroFeedbackAndItsPhase) {
  AlienWah e;
  e.wet = 0.5f;
  e.dry = 0.25f;
  ProcessorPtr p = e.createProcessor(44100);
  const std::vector<float> x = sine(512, 440, 44100);
  std::vector<float> y(512);
  float* s[1] = {const_cast<float*>(x.data())};
  float* d[1] = {y.data()};
  // modB −1 drives the feedback to 0: 3·x·wet + x·dry.
  run(*p, s, d, 512, 1, 0, -1);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_FLOAT_EQ(y[i], 3 * x[i] * 0.5f + x[i] * 0.25f) << i;
  // Wet 0: the input exactly.
  e.wet = 0;
  e.dry = 1;
  run(*p, s, d, 512, 1);
  EXPECT_EQ(y, x);
  // Phase 0: both channels alike; phase 0.5: they differ.
  e.wet = 1;
  e.dry = 0;
  for (float phase : {0.0f, 0.5f}) {
    e.phase = phase;
    ProcessorPtr q = e.createProcessor(44100);
    Stereo st(sine(4410, 300, 44100), sine(4410, 300, 44100));
    run(*q, st.ch, st.ch, 4410, 2);
    if (phase == 0) EXPECT_EQ(st.l, st.r);
    else EXPECT_NE(st.l, st.r);
  }
}

TEST(FxShapers, StereoEnhancerDelaysTheRightAndBlendsTheSides) {
  StereoEnhancer e;
  EXPECT_EQ(e.channels(), 2);
  for (double rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    const std::size_t longest = rate == 44100 ? 440 : 479;
    ProcessorPtr p = e.createProcessor(rate);
    EXPECT_EQ(p->channels(), 2);
    // An impulse on the right comes back `longest` samples later, halved on each side's wet path.
    Stereo st(std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f));
    st.r[10] = 1;
    e.dry = 0;
    run(*p, st.ch, st.ch, 1024, 2);
    for (std::size_t i = 0; i < 1024; ++i) {
      const float expect = i == 10 + longest ? 0.5f : 0.0f;
      ASSERT_EQ(st.l[i], expect) << i;
      ASSERT_EQ(st.r[i], expect) << i;
    }
    e.dry = 1;
  }
  // Width 2, delay 0, dry 0: both channels unchanged.
  e.width = 2;
  e.delay = 0;
  e.dry = 0;
  ProcessorPtr p = e.createProcessor(48000);
  Stereo st(sine(512, 440, 48000), sine(512, 660, 48000, 0.25f));
  const Stereo ref = st;
  run(*p, st.ch, st.ch, 512, 2);
  for (std::size_t i = 0; i < 512; ++i) {
    ASSERT_NEAR(st.l[i], ref.l[i], 1e-7) << i;
    ASSERT_NEAR(st.r[i], ref.r[i], 1e-7) << i;
  }
}

TEST(FxShapers, ChorusFixedDelayAndAlternatingSign) {
  // Width 0, delay 0 at 44.1 kHz: 44.1 samples, between 44 and 45 back.
  Chorus e;
  e.width = 0;
  e.delay = 0;
  e.dry = 0;
  // The impulse at the start, and where its echo is read across the end of the 8192-sample line.
  for (std::size_t at : {std::size_t(0), std::size_t(8150), std::size_t(8190)}) {
    ProcessorPtr p = e.createProcessor(44100);
    Stereo st(std::vector<float>(at + 128, 0.0f), std::vector<float>(at + 128, 0.0f));
    st.l[at] = st.r[at] = 1;
    run(*p, st.ch, st.ch, at + 128, 2);
    for (std::size_t i = 0; i < at + 128; ++i) {
      const float expect = i == at + 44 ? 0.9f : i == at + 45 ? 0.1f : 0.0f;
      ASSERT_NEAR(st.l[i], expect, 1e-5) << at << " " << i;
      ASSERT_EQ(st.r[i], -st.l[i]) << i;
    }
  }
  // Wet 0, dry 1: the input.
  e.wet = 0;
  e.dry = 1;
  e.width = 1;
  ProcessorPtr q = e.createProcessor(48000);
  const std::vector<float> x = sine(4096, 200, 48000);
  std::vector<float> y = x;
  float* s[1] = {y.data()};
  run(*q, s, s, y.size(), 1);
  EXPECT_EQ(y, x);
}

TEST(FxShapers, FlangerFeedsBackNegatively) {
  // Fixed delay 44.1 samples, feedback 0.5: the second echo is −0.5 times the first, 44.1 later.
  Flanger e;
  e.width = 0;
  e.delay = 0;
  e.dry = 0;
  e.feedback = 0.5f;
  ProcessorPtr p = e.createProcessor(44100);
  std::vector<float> x(256);
  x[0] = 1;
  float* s[1] = {x.data()};
  run(*p, s, s, x.size(), 1);
  double first = 0, second = 0;
  for (std::size_t i = 40; i < 60; ++i) first += x[i];
  for (std::size_t i = 80; i < 100; ++i) second += x[i];
  EXPECT_NEAR(first, 1.0, 1e-5);
  EXPECT_NEAR(second, -0.5, 1e-5);
}

TEST(FxShapers, GloubiAndShine) {
  Gloubi g;
  const auto one = [](Processor& p, float x) {
    float in = x, out = 7;
    float* s[1] = {&in};
    float* d[1] = {&out};
    run(p, s, d, 1, 1);
    return out;
  };
  for (float x : {-1.0f, -0.3f, 0.0f, 0.2f, 0.9f}) {
    const float e = x * 0.686306f;
    const float a = std::exp(-0.75f * std::sqrt(std::fabs(e))) + 1;
    EXPECT_NEAR(one(g, x), (std::exp(e) - std::exp(-a * e)) / (std::exp(-e) + std::exp(e)), 1e-6) << x;
  }
  // Wet and dry play no part; gain 0 is silence; far beyond full scale it stays finite.
  const float before = one(g, 0.4f);
  g.wet = 0.1f;
  g.dry = 0.7f;
  EXPECT_EQ(one(g, 0.4f), before);
  EXPECT_TRUE(std::isfinite(one(g, 1e30f)));
  EXPECT_TRUE(std::isfinite(one(g, -1e30f)));
  g.gain = 0;
  EXPECT_EQ(one(g, 0.8f), 0.0f);
  // Shine at level 0 below the clipper: x × (wet + dry).
  Shine e;
  ProcessorPtr p = e.createProcessor(48000);
  std::vector<float> x = sine(4096, 1000, 48000, 0.2f), y(x.size());
  float* s[1] = {x.data()};
  float* d[1] = {y.data()};
  run(*p, s, d, x.size(), 1);
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], 2 * x[i], 1e-6) << i;
  // Driven by 6 dB, a loud low tone is clipped softly, then scaled back: quieter than twice it.
  e.level = 6;
  e.dry = 0;
  ProcessorPtr q = e.createProcessor(48000);
  std::vector<float> loud = sine(4096, 200, 48000, 0.9f), out(loud.size());
  float* sl[1] = {loud.data()};
  float* dl[1] = {out.data()};
  run(*q, sl, dl, loud.size(), 1);
  float peak = 0;
  for (std::size_t i = 2048; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_LT(peak, 0.9f);
  EXPECT_GT(peak, 0.4f);
}

TEST(FxShapers, FiniteAtEveryRateWithSettingsAtTheirLimits) {
  for (std::uint32_t kind : {0u, 1u, 4u, 5u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 22u}) {
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
      for (double setting : {0.0, 1.0}) {
        for (float mod : {-1000.0f, 0.0f, 1000.0f}) {
          SCOPED_TRACE(testing::Message() << kind << " " << rate << " " << setting << " " << mod);
          const auto unit = Unit::create(kind);
          for (std::size_t i = 0; i < unit->paramCount(); ++i) unit->param(i).setNormalized(setting);
          ProcessorPtr p = unit->effect().createProcessor(rate);
          std::vector<float> l(4096), r(4096);
          for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] = 4.0f * float(std::sin(0.01 * double(i * i % 7919)));
            r[i] = -l[i];
          }
          float* ch[2] = {l.data(), r.data()};
          // Fresh input each block, so that a gain above 1 is not compounded.
          std::vector<float> ol(l.size()), orr(l.size());
          float* out[2] = {ol.data(), orr.data()};
          float peak = 0;
          for (int block = 0; block < 8; ++block) {
            run(*p, ch, out, l.size(), 2, mod, mod, 32);
            for (std::size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::fabs(ol[i]), std::fabs(orr[i])});
          }
          ASSERT_TRUE(std::isfinite(peak));
          EXPECT_LT(peak, 1e6f);
        }
      }
    }
  }
}

TEST(FxShapers, InPlaceMatchesSeparateBuffersAndZeroChannelsTouchesNothing) {
  for (std::uint32_t kind : {0u, 1u, 4u, 5u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 22u}) {
    SCOPED_TRACE(kind);
    const auto unit = Unit::create(kind);
    ProcessorPtr a = unit->effect().createProcessor(48000), b = unit->effect().createProcessor(48000);
    Stereo in(sine(1000, 330, 48000), sine(1000, 550, 48000)), same = in;
    same.ch[0] = same.l.data();
    same.ch[1] = same.r.data();
    Stereo out(std::vector<float>(1000), std::vector<float>(1000));
    run(*a, in.ch, out.ch, 1000, 2, 0.3f, 0.1f, 7);
    run(*b, same.ch, same.ch, 1000, 2, 0.3f, 0.1f, 7);
    EXPECT_EQ(out.l, same.l);
    EXPECT_EQ(out.r, same.r);
    Stereo none(std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f));
    run(*a, none.ch, none.ch, 64, 0);
    EXPECT_EQ(none.l, std::vector<float>(64, 0.5f));
  }
}

} // namespace
