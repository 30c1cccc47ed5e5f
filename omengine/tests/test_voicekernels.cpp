// The voice's sample stages and support routines: block-wise smoothing, channel layouts of the
// gain and pan stages, levels, start modulation, curve lookups, the random source and the
// scratch view.
#include <omengine/voicekernels.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <cmath>
#include <stdexcept>
#include <variant>
#include <vector>

using namespace OMEngine;
using KVPlug::Modulation::Curve;

namespace {

struct Buffers {
  std::vector<float> l, r;
  float* ch[2];
  explicit Buffers(std::size_t n, float v = 1.0f) : l(n, v), r(n, v), ch{l.data(), r.data()} {}
  ChannelsAt mono(std::size_t at = 0) { return {ch, at, 1}; }
  ChannelsAt stereo(std::size_t at = 0) { return {ch, at, 2}; }
};

} // namespace

TEST(VoiceKernels, GainGlidesAndUsesEachBlocksValue) {
  Buffers in(40), out(40, 0);
  Smoother s{1, 0.99f, 1};
  const float perBlock[2] = {-1, 0};  // block 0 towards 0, block 1 (8 frames) back towards 1
  applyGain(s, perBlock, 1, in.mono(), out.mono(), 40, Mix::Write);
  EXPECT_NEAR(out.l[31], std::pow(0.99, 32), 1e-4);
  EXPECT_GT(out.l[39], out.l[32]);
  // The state goes on into the next slice.
  EXPECT_FLOAT_EQ(s.current, out.l[39]);
}

TEST(VoiceKernels, GainLayouts) {
  Buffers in(32), out(32, 0.5f);
  in.r.assign(32, 3.0f);
  Smoother s{1, 0.99f, 1};
  const float zero[1] = {0};
  applyGain(s, zero, 1, in.stereo(), out.mono(), 32, Mix::Write);
  EXPECT_FLOAT_EQ(out.l[5], 2.0f);  // (1 + 3) / 2
  applyGain(s, zero, 1, in.mono(), out.stereo(), 32, Mix::Add);
  EXPECT_FLOAT_EQ(out.l[5], 3.0f);
  EXPECT_FLOAT_EQ(out.r[5], 1.5f);
  applyGain(s, zero, 1, in.stereo(), out.stereo(), 32, Mix::Write);
  EXPECT_FLOAT_EQ(out.r[7], 3.0f);
  // Start indices on both sides.
  Buffers shifted(64, 0);
  applyGain(s, zero, 1, in.mono(), shifted.mono(16), 16, Mix::Write);
  EXPECT_EQ(shifted.l[15], 0.0f);
  EXPECT_FLOAT_EQ(shifted.l[16], 1.0f);
  EXPECT_EQ(shifted.l[32], 0.0f);
}

TEST(VoiceKernels, PanLaw) {
  struct Case {
    float pan, left, right;
  };
  const Case cases[] = {{-1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0.5f, 0.5f, 1}};
  for (const Case& c : cases) {
    Buffers in(32), out(32, 0);
    Smoother s{c.pan, 0.99f, c.pan};
    const float zero[1] = {0};
    applyPan(s, zero, c.pan, in.mono(), out.stereo(), 32);
    EXPECT_NEAR(out.l[10], c.left, 1e-6) << c.pan;
    EXPECT_NEAR(out.r[10], c.right, 1e-6) << c.pan;
  }
  Buffers in(32), out(32, 0);
  in.r.assign(32, 0.0f);
  Smoother s{0, 0.99f, 0};
  const float zero[1] = {0};
  applyPan(s, zero, 0, in.stereo(), out.mono(), 32);
  EXPECT_FLOAT_EQ(out.l[3], 0.5f);
}

TEST(VoiceKernels, SupportRoutines) {
  const float in[3] = {1, 40, -1};
  float out[3];
  levelScale(in, 2, out, 3);
  EXPECT_EQ(out[1], 64.0f);
  EXPECT_EQ(out[2], 0.0f);
  using V = KVPlug::StartOffset::Value;
  EXPECT_EQ(modulateStart(V(std::in_place_index<1>, 95.0f), 10), V(std::in_place_index<1>, 100.0f));
  EXPECT_EQ(modulateStart(V(std::in_place_index<3>, 1000u), -2.7f), V(std::in_place_index<3>, 998u));
  EXPECT_EQ(modulateStart(V(std::in_place_index<0>, 10.0f), -20), V(std::in_place_index<0>, 0.0f));
  EXPECT_EQ(clamp2(-3), -2.0f);
  EXPECT_TRUE(inRange(5, 0, 5));
  EXPECT_FALSE(inRange(-1, 0, 5));
}

TEST(VoiceKernels, CurveLookups) {
  ModCurve linear(Curve::Shape::Linear);
  EXPECT_NEAR(lookup(linear, 0.0f), 0.0f, 0.01f);
  EXPECT_NEAR(lookup(linear, 1.0f), 1.0f, 0.01f);
  EXPECT_NEAR(lookup(linear, -1.0f), -1.0f, 0.01f);
  VelocityCurve v(Curve::Shape::User);
  v.values[10] = 0;
  v.values[11] = 127;
  EXPECT_NEAR(lookup(v, 10.5f / 127.0f), 0.5f, 1e-4);
}

TEST(VoiceKernels, UnisonDetuneIsCentred) {
  EXPECT_FLOAT_EQ(unisonDetune(0, 3, 100), -50);
  EXPECT_FLOAT_EQ(unisonDetune(1, 3, 100), 0);
  EXPECT_FLOAT_EQ(unisonDetune(2, 3, 100), 50);
  EXPECT_FLOAT_EQ(unisonDetune(0, 2, 100), -50);
  EXPECT_FLOAT_EQ(unisonDetune(1, 2, 100), 50);
  EXPECT_FLOAT_EQ(unisonDetune(0, 1, 100), 0);
}

// The cyclic spread's shape over one cycle: +1/2, 0, -1/2, 0 at the quarters, periodic, a
// rounded triangle between; a voice starts at -0.75, in tune.
TEST(VoiceKernels, UnisonCycleShape) {
  const struct {
    double x;
    float value;
  } cases[] = {{0, 0.5f}, {0.25, 0}, {0.5, -0.5f}, {0.75, 0}, {1, 0.5f}, {-0.75, 0}, {-0.5, -0.5f},
               {0.125, 0.375f}, {3.25, 0}};
  for (const auto& c : cases) EXPECT_NEAR(unisonCycle(c.x), c.value, 1e-6f) << c.x;
}

// A settled smoother runs the rest without stepping and gives every sample the value stepping
// gives; one still moving steps each sample.
TEST(VoiceKernels, SettleOverGivesWhatSteppingGives) {
  for (const float start : {0.0f, 0.3f, 1.0f}) {
    float stepped = start;
    std::vector<float> expected, got;
    for (int i = 0; i < 3000; ++i) expected.push_back(stepped = 0.99f * stepped + 0.01f * 1.0f);
    const float end = settleOver(start, 0.99f, 0.01f * 1.0f, 3000, [&](std::int32_t, float v) { got.push_back(v); });
    EXPECT_EQ(got, expected) << start;
    EXPECT_EQ(end, stepped);
  }
}

namespace {
// The serial sums a ramp must equal, as bit patterns (NaN included).
std::vector<std::uint32_t> serialRamp(float x, float step, int n) {
  std::vector<std::uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(std::bit_cast<std::uint32_t>(x += step));
  return v;
}
std::vector<std::uint32_t> fastRamp(float x, float step, int n, float& last) {
  float out[32];
  last = rampSteps(x, step, out, n);
  std::vector<std::uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(std::bit_cast<std::uint32_t>(out[i]));
  return v;
}
} // namespace

// Every value of a ramp is the serial sum's, where a straight line fits and where it cannot:
// octave crossings (the spacing of floats changes), steps below half a spacing, ties that
// round to even (the steps alternate), zero and subnormal starts, infinities and NaN.
TEST(VoiceKernels, RampStepsGiveTheSerialSums) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, step;
    int n;
  } cases[] = {
      {1.0f, -1.0f / 64, 32},  // crosses 0.5
      {0.75f, 1.0f / 100, 32},
      {0.9f, 0.01f, 32},       // crosses 1
      {0.3f, -0.0123f, 32},    // crosses 0.25 and 0.125
      {0.0f, 0.001f, 32},
      {0.0f, -0.001f, 17},
      {1.0f, 0x1p-24f, 32},             // ties: stays at 1
      {1.0f + 0x1p-23f, 0x1p-24f, 32},  // ties: odd then even, two spacings a step every other step
      {1.0f, 0x1p-25f, 32},             // below half a spacing: no step moves
      {0.5f, 3 * 0x1p-26f, 32},         // a step of one and a half spacings
      {tiny, tiny, 32},
      {-0.2f, 0.02f, 32},  // through zero
      {0.6f, 0.0f, 5},
      {inf, -1.0f, 4},
      {1.0f, inf, 4},
      {std::numeric_limits<float>::quiet_NaN(), 0.1f, 3},
      {0.25f, 0.001f, 1},
      {0.25f, 0.001f, 0},
  };
  for (const Case& c : cases) {
    float last = 0;
    const auto got = fastRamp(c.x, c.step, c.n, last);
    EXPECT_EQ(got, serialRamp(c.x, c.step, c.n)) << c.x << " + " << c.step;
    if (c.n > 0) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(last), got.back());
    }
  }
  // Envelope-like ramps: a start and an end level a block apart, from silence to full scale.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  for (int i = 0; i < 20000; ++i) {
    const float from = level(rng), to = i % 3 == 0 ? from * level(rng) : level(rng);
    const float step = (to - from) / 32.0f;
    float last = 0;
    ASSERT_EQ(fastRamp(from, step, 32, last), serialRamp(from, step, 32)) << from << " to " << to;
  }
}

TEST(VoiceKernels, RandomSourceAndScratchView) {
  std::atomic<std::uint32_t> seed{1};
  const float a = nextRandom(seed);
  EXPECT_EQ(seed.load(), 16807u);
  EXPECT_FLOAT_EQ(a, 16807.0f / 2147483648.0f);
  for (int i = 0; i < 1000; ++i) {
    const float r = nextRandom(seed);
    ASSERT_GE(r, -1.0f);
    ASSERT_LT(r, 1.0f);
  }
  std::vector<float> buf(4 * 64);
  const auto v = channelView(buf, 64, 0, 0);
  EXPECT_EQ(v[3], buf.data() + 192);
  EXPECT_THROW(channelView(buf, 64, 1, 0), std::out_of_range);
  EXPECT_THROW(channelView(buf, 64, 0, 1), std::out_of_range);
}
