// The filter effects (their processors hand each block to the filter with the settings of the
// moment) and the bass-line filter's control steps.
#include <kvplug/filters/bassline.h>
#include <kvplug/fx/filter.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

std::vector<float> tone(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * std::sin(0.3f * float(i)) + 0.2f * std::sin(2.1f * float(i));
  return x;
}

TEST(FxFilter, NewFiltersStartAsTheirUnitsSay) {
  EXPECT_EQ(SvfFilter().slope, Filters::SvfLTP::Slope::dB12);
  EXPECT_EQ(BiquadFilter().poles, Filters::Biquad::Poles::dB24);
  EXPECT_EQ(BiquadFilter().cutoff, 20000);
  EXPECT_EQ(SvfFilter().type, Filters::SvfLTP::Type::Off);
}

TEST(FxFilter, OffPassesAndATypeChangeActsAtTheNextBlock) {
  for (std::uint32_t kind : {3u, 21u}) {
    SCOPED_TRACE(kind);
    const auto unit = Unit::create(kind);
    ProcessorPtr proc = unit->effect().createProcessor(48000);
    const std::vector<float> x = tone(256);
    std::vector<float> in = x, out(256, 7.0f);
    float* src[1] = {in.data()};
    float* dst[1] = {out.data()};
    const float zero[8] = {};
    proc->process(src, dst, 0, 256, 32, 1, zero, zero);
    EXPECT_EQ(out, x);
    unit->param("Type").set(std::uint8_t(1));  // LowPass
    unit->param("Cutoff").setNormalized(0.3);
    proc->process(src, dst, 0, 256, 32, 1, zero, zero);
    EXPECT_NE(out, x);
    EXPECT_EQ(in, x);
    // In place, as a voice runs it, the same answer.
    ProcessorPtr twin = unit->effect().createProcessor(48000);
    std::vector<float> a = x, b = x, c(256);
    float* pa[1] = {a.data()};
    float* pb[1] = {b.data()};
    float* pc[1] = {c.data()};
    twin->process(pa, pa, 0, 256, 32, 1, zero, zero);
    ProcessorPtr third = unit->effect().createProcessor(48000);
    third->process(pb, pc, 0, 256, 32, 1, zero, zero);
    EXPECT_EQ(a, c);
    EXPECT_EQ(proc->channels(), 1);
    EXPECT_EQ(proc->params(), &unit->effect());
  }
}

TEST(FxFilter, BasslineEffectFilters) {
  const auto unit = Unit::create(2);
  unit->param("Cutoff").setNormalized(0.2);
  unit->param("Resonance").set(0.5f);
  ProcessorPtr proc = unit->effect().createProcessor(44100);
  std::vector<float> x = tone(512), y(512);
  float* src[1] = {x.data()};
  float* dst[1] = {y.data()};
  const float zero[16] = {};
  proc->process(src, dst, 0, 512, 32, 1, zero, zero);
  double e = 0;
  for (float v : y) {
    ASSERT_TRUE(std::isfinite(v));
    e += double(v) * v;
  }
  EXPECT_GT(e, 0);
}

struct BasslineCase : ::testing::Test {
  Filters::Bassline::Modulator m;
  void start(int cutoff, float resonance) {
    Filters::ParamsBase p;
    p.cutoff = cutoff;
    p.resonance = resonance;
    m.set(p);
    m.reset();
  }
  void run(std::size_t frames, std::size_t step, float cm, float rm) {
    std::vector<float> x(frames, 0.1f);
    float* ch[1] = {x.data()};
    std::vector<float> c(frames / step + 2, cm), r(frames / step + 2, rm);
    m.process(44100, ch, ch, 0, frames, step, 1, c.data(), r.data());
  }
};

TEST_F(BasslineCase, TargetsAreLimited) {
  start(20000, 0.8f);
  run(1, 1, 1200, 0.5f);
  EXPECT_EQ(m.smoothedCutoff, 20000.0f);
  EXPECT_EQ(m.smoothedResonance, 1.0f);
  start(100, 0.8f);
  run(1, 1, -12000, -1);
  EXPECT_EQ(m.smoothedCutoff, 20.0f);
  EXPECT_EQ(m.smoothedResonance, 0.0f);
}

TEST_F(BasslineCase, WholeOctavesAreExactAndTheFirstBlockDoesNotGlide) {
  start(1000, 0);
  run(0, 32, -1200, 0);  // zero frames: only the first block's start
  EXPECT_EQ(m.smoothedCutoff, 500.0f);
  EXPECT_FALSE(m.firstBlock);
  start(1000, 0);
  run(32, 32, 0, 0);
  EXPECT_EQ(m.smoothedCutoff, 1000.0f);
  EXPECT_EQ(m.k, 0.0f);  // no resonance, no feedback
  EXPECT_EQ(m.outGain, 1.0f);
  run(1, 1, 1200, 0);  // a jump glides by 0.99 a frame
  EXPECT_NEAR(m.smoothedCutoff, 1000.0f * 0.99f + 2000.0f * 0.01f, 0.01f);
}

TEST_F(BasslineCase, EachControlValueCoversItsStep) {
  start(1000, 0);
  // 100 frames in steps of 32: four values, the fourth for the last 4 frames.
  std::vector<float> x(100, 0.1f);
  float* ch[1] = {x.data()};
  const float c[4] = {0, 0, 0, 1200}, r[4] = {0, 0, 0, 0};
  m.process(44100, ch, ch, 0, 100, 32, 1, c, r);
  EXPECT_NEAR(m.smoothedCutoff, 2000.0f - 1000.0f * std::pow(0.99f, 4.0f), 0.5f);
}

TEST(FxUnitEquality, SameKindAndValues) {
  const auto a = Unit::create(7), b = Unit::create(7);
  EXPECT_TRUE(*a == *b);
  b->param("Feedback").set(0.25f);
  EXPECT_FALSE(*a == *b);
  EXPECT_FALSE(*Unit::create(5) == *Unit::create(10));
  EXPECT_TRUE(*Unit::create(23) == *Unit::create(23));
}

} // namespace

namespace {

// Resonance 0 turns some biquad kinds into plain gains.
TEST(FxFilter, BiquadKindsAtResonanceZero) {
  using T = Filters::Biquad::Type;
  struct Row {
    T type;
    float drive, gain;
  };
  const Row rows[] = {{T::BandPass, 0, 1}, {T::Notch, 0, 0}, {T::Peak, 0.5f, 10}, {T::Peak, 1, 100}, {T::AllPass, 0, -1}};
  for (const Row& row : rows) {
    Filters::Biquad::Modulator m;
    Filters::Biquad::Params p;
    p.type = row.type;
    p.poles = Filters::Biquad::Poles::dB12;
    p.drive = row.drive;
    m.set(p);
    m.reset(0, 0, 0);
    std::vector<float> x = tone(64), y(64);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    m.process(48000, in, out, 0, 64, 1);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR(y[i], row.gain * x[i], 1e-4f * std::fabs(row.gain) + 1e-7f) << int(row.type);
  }
}

} // namespace

namespace {

// A stereo pair runs through the filters side by side: each channel as it would alone, settled
// or gliding.
TEST(FxFilter, StereoChannelsFilterAsMonoOnes) {
  for (std::uint32_t kind : {3u, 21u}) {
    for (int type = 1; type <= 8; ++type) {
      for (int slope = 0; slope < 3; ++slope) {
        const auto unit = Unit::create(kind);
        unit->param("Type").set(std::uint8_t(type));
        unit->param("Slope").set(std::uint8_t(slope));
        unit->param("Resonance").set(0.4f);
        unit->param("Drive").set(0.3f);
        unit->param("Cutoff").setNormalized(0.4);
        ProcessorPtr stereo = unit->effect().createProcessor(48000), mono = unit->effect().createProcessor(48000);
        std::vector<float> l = tone(512), r = tone(512), m = tone(512);
        std::reverse(r.begin(), r.end());
        std::vector<float> rm = r;
        float* st[2] = {l.data(), r.data()};
        float* ml[1] = {m.data()};
        float* mr[1] = {rm.data()};
        std::vector<float> mod(16, 0.0f);
        for (std::size_t k = 8; k < 12; ++k) mod[k] = 600.0f;  // a glide in the middle
        ProcessorPtr monoR = unit->effect().createProcessor(48000);
        stereo->process(st, st, 0, 512, 32, 2, mod.data(), mod.data() + 0);
        mono->process(ml, ml, 0, 512, 32, 1, mod.data(), mod.data() + 0);
        monoR->process(mr, mr, 0, 512, 32, 1, mod.data(), mod.data() + 0);
        EXPECT_EQ(l, m) << kind << " " << type << " " << slope;
        EXPECT_EQ(r, rm) << kind << " " << type << " " << slope;
      }
    }
  }
}

} // namespace
