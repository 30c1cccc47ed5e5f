#include "synthtest.h"

#include <kvplug/synth/interpolators.h>

#include "synth/kernelreaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace KVPlug::Synth;
using KVPlug::Wave::Data;
using KVPlug::Wave::SegmentBase;

namespace {

Data ramp(std::uint32_t frames, std::uint8_t channels = 1) {
  Data d(frames, channels);
  for (int c = 0; c < channels; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) d.channel(c)[f] = float(f + 1) + 1000.0f * c;
  return d;
}

template <int N>
void checkTable() {
  using T = SincTable<N>;
  const double* t = T::values();
  const int R = T::Resolution;
  EXPECT_EQ(T::Size, (N + 1) * R);
  EXPECT_EQ(t[0], 1.0);
  EXPECT_EQ(t[N * R], 0.0);
  for (int k : {1, R / 2, R, 3 * R + 7, N * R - 1}) {
    const double u = double(k) / R;
    const double want = std::sin(std::numbers::pi * u) / (std::numbers::pi * u) *
                        (0.5 + 0.5 * std::cos(std::numbers::pi * k / double(N * R)));
    EXPECT_NEAR(t[k], want, 1e-15) << "N " << N << " k " << k;
  }
  // Zero crossings of the sinc every R entries.
  for (int m = 1; m < N; ++m) EXPECT_LT(std::fabs(t[m * R]), 1e-15);
}

} // namespace

TEST(SincTable, MatchesTheWindowedSinc) {
  checkTable<16>();
  checkTable<32>();
  checkTable<64>();
  checkTable<128>();
  EXPECT_EQ(SincTable<16>::Size, 2176);
  EXPECT_EQ(SincTable<32>::Size, 2112);
  EXPECT_EQ(SincTable<64>::Size, 2080);
  EXPECT_EQ(SincTable<128>::Size, 4128);
}

TEST(FetchSample, CrossfadeRegionAroundTheLoopEnd) {
  Data d = ramp(100);
  const SampleChannel ch(d, 0);
  // Loop 20..60 with crossfade 10: frames 50..69 blend with frames 40 earlier.
  SegmentBase loop(20, 60, SegmentBase::Mode::Forward);
  loop.xfade = 10;
  const LoopCrossfade xf(loop);
  EXPECT_EQ(xf.start, 50u);
  EXPECT_EQ(xf.end, 70u);
  EXPECT_EQ(xf.centre, 60.0f);
  EXPECT_EQ(xf.shift, 40u);
  EXPECT_EQ(fetchSample(ch, 49, xf), 50.0f);  // outside: the frame itself
  EXPECT_EQ(fetchSample(ch, 60, xf), 21.0f);  // at the loop end: the loop start
  EXPECT_EQ(fetchSample(ch, 70, xf), 71.0f);
  // Parabolic weight t = ((j - e) / x)^2 on the frame itself.
  const float t = 0.25f;  // j = 55
  EXPECT_FLOAT_EQ(fetchSample(ch, 55, xf), (1 - t) * 16.0f + t * 56.0f);

  struct Case {
    std::uint32_t start, end, xfade;
  } none[] = {{20, 60, 0}, {20, 60, 61}};  // no crossfade; a region wrapping past zero
  for (const Case& c : none) {
    SegmentBase s(c.start, c.end, SegmentBase::Mode::Forward);
    s.xfade = c.xfade;
    const LoopCrossfade x(s);
    EXPECT_TRUE(x.empty());
    for (std::uint32_t j : {0u, 55u, 60u, 99u}) EXPECT_EQ(fetchSample(ch, j, x), float(j + 1));
  }
  // A partner frame before frame 0 reads 0: the fade runs towards silence.
  SegmentBase early(0, 10, SegmentBase::Mode::Forward);
  early.xfade = 5;
  const LoopCrossfade xe(early);
  EXPECT_FLOAT_EQ(fetchSample(ch, 9, xe), 0.04f * 10.0f);
  // Frames past the end read 0.
  EXPECT_EQ(fetchSample(ch, 100, LoopCrossfade()), 0.0f);
  EXPECT_EQ(fetchSample(ch, std::uint32_t(-1), LoopCrossfade()), 0.0f);
}

TEST(LoopWrap, FoldsTapsIntoTheLoop) {
  const LoopWrap w{10, 5};
  EXPECT_EQ(w(10), 10);
  EXPECT_EQ(w(14), 14);
  EXPECT_EQ(w(15), 10);
  EXPECT_EQ(w(9), 14);  // left of the loop: from its end
  EXPECT_EQ(w(-1), 14);
  // Each side of a length before and past the loop, and farther out.
  const std::int64_t taps[][2] = {{19, 14}, {20, 10}, {27, 12}, {5, 10}, {4, 14}, {-5, 10}, {-6, 14}};
  for (const auto& c : taps) EXPECT_EQ(w(c[0]), c[1]) << "tap " << c[0];
  const LoopWrap one{7, 1};
  for (int t : {0, 6, 7, 8, 300}) EXPECT_EQ(one(t), 7);
}

TEST(Interpolate, LowLevelsByTheirFormulas) {
  Data d(8, 1);
  const float s[8] = {0.f, 1.f, 4.f, 9.f, 16.f, 25.f, 36.f, 49.f};
  for (int i = 0; i < 8; ++i) d.channel(0)[i] = s[i];
  const SampleChannel ch(d, 0);
  const LoopCrossfade none;
  EXPECT_EQ(interpolate(Interpolation::None, ch, 2.9, 1, none), 4.0f);
  EXPECT_FLOAT_EQ(interpolate(Interpolation::Linear, ch, 2.25, 1, none), 0.75f * 4 + 0.25f * 9);
  // Catmull-Rom reproduces a quadratic exactly.
  EXPECT_FLOAT_EQ(interpolate(Interpolation::Hermite, ch, 3.5, 1, none), 12.25f);
  // At frame 0 the tap before reads 0.
  EXPECT_FLOAT_EQ(interpolate(Interpolation::Hermite, ch, 0.0, 1, none), 0.0f);
  // Past the end the taps read zeros.
  EXPECT_FLOAT_EQ(interpolate(Interpolation::Linear, ch, 7.5, 1, none), 0.5f * 49);
  // Wrapped taps: loop 4..6; tap 6 reads frame 4.
  const LoopWrap w{4, 2};
  EXPECT_FLOAT_EQ(interpolate(Interpolation::Linear, ch, 5.5, 1, none, &w), 0.5f * 25 + 0.5f * 16);
  // A loop of one frame: every wrapped tap reads that frame.
  const LoopWrap one{3, 1};
  for (auto q : {Interpolation::Linear, Interpolation::Hermite})
    EXPECT_FLOAT_EQ(interpolate(q, ch, 3.4, 1, none, &one), 9.0f);
}

TEST(Interpolate, SincAtIntegerPositionsIsTheFrame) {
  Data d = ramp(600);
  const SampleChannel ch(d, 0);
  for (auto q : {Interpolation::Sinc16, Interpolation::Sinc32, Interpolation::Sinc64, Interpolation::Sinc128}) {
    for (double p : {0.0, 5.0, 300.0}) EXPECT_NEAR(interpolate(q, ch, p, 1, LoopCrossfade()), d.channel(0)[int(p)], 1e-3);
  }
  // Taps beyond the block read zeros: at the last frame the sum still holds that frame.
  EXPECT_NEAR(interpolate(Interpolation::Sinc16, ch, 599.0, 1, LoopCrossfade()), 600.0, 1e-3);
}

TEST(Interpolate, SincAtRatioTwoIsTheHalfBandKernel) {
  // A unit impulse at 100: the value at a distance x is 0.5 * T(x / 2).
  Data d(200, 1);
  std::fill_n(d.channel(0), 200, 0.0f);
  d.channel(0)[100] = 1;
  const SampleChannel ch(d, 0);
  const double* T = SincTable<16>::values();
  const int R = SincTable<16>::Resolution;
  for (double p : {100.0, 101.0, 103.25, 96.5}) {
    const double dist = std::fabs(p - 100) * 0.5 * R;
    const int k = int(dist);
    const double f = dist - k;
    const double want = 0.5 * ((1 - f) * T[k] + f * T[k + 1]);
    EXPECT_NEAR(interpolate(Interpolation::Sinc16, ch, p, 2.0f, LoopCrossfade()), want, 1e-7) << p;
  }
  // Beyond 15 frames the tap is outside the 31-tap span.
  EXPECT_EQ(interpolate(Interpolation::Sinc16, ch, 116.0, 2.0f, LoopCrossfade()), 0.0f);
}

// The kernels' frame readers (fast path straight from the block, slow path through the
// fetch) give the values of the formulas.
template <int Q, int CH>
void compareReader(const Data& d, const LoopCrossfade& xf, const LoopWrap* w, std::mt19937& rng) {
  detail::KernelSource<CH> src;
  for (int c = 0; c < CH; ++c) src.s[c] = d.channel(c);
  src.frames = d.frames();
  src.xf = xf;
  src.xfActive = !xf.empty();
  const detail::FrameReader<Q, CH> reader(src);
  std::uniform_real_distribution<double> pos(0.0, double(d.frames()) + 3.0);
  std::uniform_real_distribution<float> ratio(0.2f, 3.5f);
  for (int n = 0; n < 3000; ++n) {
    double p = pos(rng);
    if (n % 7 == 0) p = std::floor(p);
    const float r = n % 3 == 0 ? 1.0f : ratio(rng);
    float v[2];
    reader.read(p, r, w, v);
    for (int c = 0; c < CH; ++c) {
      const float want = interpolate(Interpolation(Q), SampleChannel(d, c), p, r, xf, w);
      // Levels 0 to 2 compute the same operations; the sinc sums run in float, in another
      // order, within 1e-6 of full scale.
      const float tol = Q <= 2 ? 0.0f : 1e-6f;
      ASSERT_NEAR(v[c], want, tol) << "level " << Q << " channel " << c << " position " << p << " ratio " << r;
    }
  }
}

template <int Q>
void compareLevel() {
  std::mt19937 rng(1234 + Q);
  std::uniform_real_distribution<float> u(-1, 1);
  Data d(700, 2);
  for (int c = 0; c < 2; ++c)
    for (std::uint32_t f = 0; f < d.frames(); ++f) d.channel(c)[f] = u(rng);
  SegmentBase loop(300, 460, SegmentBase::Mode::Forward);
  loop.xfade = 40;
  const LoopCrossfade xf(loop);
  const LoopWrap w{300, 160};
  compareReader<Q, 1>(d, LoopCrossfade(), nullptr, rng);
  compareReader<Q, 2>(d, LoopCrossfade(), nullptr, rng);
  compareReader<Q, 2>(d, xf, nullptr, rng);
  if constexpr (Q > 0) {
    compareReader<Q, 2>(d, xf, &w, rng);
    compareReader<Q, 1>(d, LoopCrossfade(), &w, rng);
  }
}

TEST(FrameReader, EqualsTheFormulasAtEveryLevel) {
  EXPECT_NO_FATAL_FAILURE(compareLevel<0>());
  EXPECT_NO_FATAL_FAILURE(compareLevel<1>());
  EXPECT_NO_FATAL_FAILURE(compareLevel<2>());
  EXPECT_NO_FATAL_FAILURE(compareLevel<3>());
  EXPECT_NO_FATAL_FAILURE(compareLevel<4>());
  EXPECT_NO_FATAL_FAILURE(compareLevel<5>());
  EXPECT_NO_FATAL_FAILURE(compareLevel<6>());
}

TEST(Pow2, RoundsToTheNearestFloat) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> wide(-160.0f, 130.0f), cents(-6.0f, 6.0f);
  int wrong = 0;
  for (int n = 0; n < 400000; ++n) {
    const float x = n % 2 ? wide(rng) : cents(rng);
    const float want = float(std::exp2l((long double)x));
    if (detail::pow2(x) != want) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(detail::pow2(0.0f), 1.0f);
  EXPECT_EQ(detail::pow2(1.0f), 2.0f);
  EXPECT_EQ(detail::pow2(-1.0f), 0.5f);
  EXPECT_EQ(detail::pow2(-149.0f), 0x1p-149f);
  EXPECT_EQ(detail::pow2(-200.0f), 0.0f);
  EXPECT_EQ(detail::pow2(200.0f), INFINITY);
  EXPECT_TRUE(std::isnan(detail::pow2(NAN)));
}

TEST(Pow2, BatchEqualsOneByOne) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-155.0f, 130.0f);
  float x[67], y[67];
  for (int round = 0; round < 2000; ++round) {
    for (float& v : x) v = round % 3 ? u(rng) * 0.01f : u(rng);
    detail::pow2Batch(x, y, 67);
    for (int j = 0; j < 67; ++j) ASSERT_EQ(y[j], detail::pow2(x[j])) << x[j];
  }
}
