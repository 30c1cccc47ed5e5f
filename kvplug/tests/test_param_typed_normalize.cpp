// The host's normalised scale of every typed value: linear between the bounds, integers rounded
// with halves going up, and the power curves of the remapped parameters.
#include "typed_fixtures.h"

#include <kvplug/param/typed/remapped.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace TypedTest;

namespace {

const double dnan = std::numeric_limits<double>::quiet_NaN();
const float fnan = std::numeric_limits<float>::quiet_NaN();

template <typename P>
struct Plain {
  P value;
  _VParamImpl<P, P&> param{value, ""};
};

template <typename P>
Value from(double x) {
  return Plain<P>().param.fromNormalized(x);
}
template <typename P>
double to(const Value& v) {
  return Plain<P>().param.toNormalized(v);
}

using ValueTest::i8;
using ValueTest::u8;

using Exp3 = KVLib::Math::RemapExpFixed<3>;
using Exp5 = KVLib::Math::RemapExpFixed<5>;

} // namespace

TEST(TypedNormalize, FromNormalized) {
  EXPECT_EQ(from<T::LfoMode>(0.5), u8(1));
  EXPECT_EQ(from<T::LfoMode>(0.4999), u8(0));
  EXPECT_EQ(from<T::BiquadPoles>(0.25), u8(1));
  EXPECT_EQ(from<T::BiquadPoles>(0.2499), u8(0));
  EXPECT_EQ(from<T::Beat>(0.5), u8(22));
  EXPECT_EQ(from<T::BiquadType>(1.0), u8(10));

  EXPECT_EQ(from<T::FreqI_20_20000_d20000>(-0.3), Value(std::int32_t(20)));
  EXPECT_EQ(from<T::FreqI_20_20000_d20000>(1.7), Value(std::int32_t(20000)));
  EXPECT_EQ(from<T::FreqI_20_20000_d20000>(dnan), Value(std::int32_t(20)));
  EXPECT_EQ(from<T::FreqI_20_20000_d20000>(0.5), Value(std::int32_t(10010)));
  EXPECT_EQ(from<T::Velocity_m50_50>(0.5), i8(0));
  EXPECT_EQ(from<T::Velocity_m127_127>(0.5), i8(0));
  EXPECT_EQ(from<T::Velocity_m127_127>(0.0), i8(-127));
  EXPECT_EQ(from<T::PlainU8_1_32_d1>(1.0), u8(32));
  EXPECT_EQ(from<T::PlainU32>(0.5), Value(std::uint32_t(2147483648u)));
  EXPECT_EQ(from<T::PlainU32>(1.0), Value(std::uint32_t(4294967295u)));
  EXPECT_EQ(from<T::PlainI_i32>(1.0), Value(std::int32_t(2147483647)));
  EXPECT_EQ(from<T::Memory>(1.0), Value(std::numeric_limits<std::uint64_t>::max()));

  EXPECT_EQ(from<T::Level_m1_1>(0.75), Value(0.5f));
  EXPECT_EQ(from<T::Level_m1_1>(0.0), Value(-1.f));
  EXPECT_EQ(from<T::Time_0_100000>(0.5), Value(50000.f));
  EXPECT_EQ(from<T::Freq_0_500_d500>(2.0), Value(500.f));

  // Any x that is not 0 or NaN is true; the threshold is not 0.5.
  EXPECT_EQ(from<T::Bool>(0.001), u8(1));
  EXPECT_EQ(from<T::Bool>(-0.5), u8(1));
  EXPECT_EQ(from<T::Bool>(0.0), u8(0));
  EXPECT_EQ(from<T::Bool>(-0.0), u8(0));
  EXPECT_EQ(from<T::Bool>(dnan), u8(0));
}

TEST(TypedNormalize, ToNormalized) {
  EXPECT_EQ(to<T::Level_m1_1>(0.5f), 0.75);
  EXPECT_EQ(to<T::Level_m1_1>(1e-9f), 0.5);
  // Bounds of exactly 0 and 1 give the value itself.
  EXPECT_EQ(to<T::Level_0_1_d1>(1.5f), 1.5);
  EXPECT_TRUE(std::isnan(to<T::Level_0_1>(fnan)));
  EXPECT_EQ(to<T::Gain_0_2_d1>(2.5f), 1.0);
  EXPECT_EQ(to<T::Gain_0_2_d1>(fnan), 0.0);
  EXPECT_EQ(to<T::LfoMode>(u8(3)), 3.0);
  EXPECT_EQ(to<T::LfoMode>(fnan), 0.0);
  EXPECT_EQ(to<T::BiquadPoles>(u8(3)), 1.0);
  EXPECT_EQ(to<T::BiquadType>(std::int32_t(300)), 1.0);
  EXPECT_EQ(to<T::BiquadType>(3.9), 0.3);
  // Below an unsigned minimum the position is negative, then 0.
  EXPECT_EQ(to<T::PlainU8_1_32_d1>(u8(0)), 0.0);
  EXPECT_EQ(to<T::PlainU8_1_32_d1>(u8(255)), 1.0);
  // Numbers are taken whole, never by their low bits.
  EXPECT_EQ(to<T::Velocity_0_127>(std::int32_t(200)), 1.0);
  EXPECT_EQ(to<T::PlainU32>(std::int8_t(-1)), 0.0);
  EXPECT_EQ(to<T::Bool>(std::int32_t(-3)), 1.0);
  EXPECT_EQ(to<T::Bool>(dnan), 0.0);
  EXPECT_EQ(to<T::Bool>(-0.0f), 0.0);
  EXPECT_EQ(to<T::Time_0_100000>(25000.0), 0.25);
  EXPECT_DOUBLE_EQ(to<T::FreqI_20_20000_d20000>(std::int32_t(10010)), 0.5);
}

TEST(TypedNormalize, IntegersSurviveBothDirections) {
  Plain<T::FreqI_20_20000_d20000> cutoff;
  T::FreqI_20_20000_d20000 f;
  RemappedParameter<WrapParamAsParameter<T::FreqI_20_20000_d20000>, Exp3> host(f, "Cutoff");
  for (std::int32_t v = 20; v <= 20000; ++v) {
    const Value x(v);
    ASSERT_EQ(cutoff.param.fromNormalized(cutoff.param.toNormalized(x)), x) << v;
    ASSERT_EQ(host.fromNormalized(host.toNormalized(x)), x) << v;
  }
  Plain<T::Velocity_m127_127> transpose;
  for (int v = -127; v <= 127; ++v) ASSERT_EQ(transpose.param.fromNormalized(transpose.param.toNormalized(i8(v))), i8(v));
  Plain<T::Beat> beat;
  for (int p = 0; p < 45; ++p) ASSERT_EQ(beat.param.fromNormalized(beat.param.toNormalized(u8(p))), u8(p));
  // The other way a normalised value lands on the integer it rounds to.
  EXPECT_EQ(cutoff.param.toNormalized(cutoff.param.fromNormalized(0.3)), 5994.0 / 19980);
}

TEST(TypedNormalize, FloatsWithMinimumZeroSurviveBothDirections) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> time(0, 100000), rate(0, 500), level(0, 1);
  Plain<T::Time_0_100000> t;
  Plain<T::Freq_0_500_d500> r;
  Plain<T::Level_0_1_d1> l;
  for (int i = 0; i < 10000; ++i) {
    const Value a(time(rng)), b(rate(rng)), c(level(rng));
    ASSERT_EQ(t.param.fromNormalized(t.param.toNormalized(a)), a);
    ASSERT_EQ(r.param.fromNormalized(r.param.toNormalized(b)), b);
    ASSERT_EQ(l.param.fromNormalized(l.param.toNormalized(c)), c);
  }
  // The bipolar level is formed in float: a tiny level comes back as 0.
  Plain<T::Level_m1_1> pan;
  EXPECT_EQ(pan.param.fromNormalized(pan.param.toNormalized(1e-9f)), Value(0.f));
}

TEST(TypedNormalize, RemappedParameterBendsOnlyTheHostScale) {
  T::FreqI_20_20000_d20000 cutoff;
  T::Freq_0_500_d500 rate;
  T::Time_0_100000 time;
  RemappedParameter<WrapParamAsParameter<T::FreqI_20_20000_d20000>, Exp3> c(cutoff, "Cutoff");
  RemappedParameter<WrapParamAsParameter<T::Freq_0_500_d500>, Exp3> r(rate, "Rate");
  RemappedParameter<WrapParamAsParameter<T::Time_0_100000>, Exp5> t(time, "Glide");

  EXPECT_EQ(c.fromNormalized(0.5), Value(std::int32_t(2518)));
  EXPECT_NEAR(c.toNormalized(std::int32_t(2518)), 0.500033, 1e-6);
  EXPECT_EQ(r.fromNormalized(0.5), Value(62.5f));
  EXPECT_EQ(r.toNormalized(62.5f), 0.5);
  EXPECT_EQ(t.fromNormalized(0.5), Value(3125.f));
  EXPECT_NEAR(t.toNormalized(1000.f), 0.398107, 1e-6);
  EXPECT_EQ(t.toNormalized(t.fromNormalized(0.5)), 0.5);
  // Out of 0..1 reaches the base as x^N, which the base limits.
  EXPECT_EQ(t.fromNormalized(-0.5), Value(0.f));
  EXPECT_EQ(t.fromNormalized(1.5), Value(100000.f));
  EXPECT_EQ(t.fromNormalized(dnan), Value(0.f));

  // Values, defaults and texts are the plain parameter's.
  t.setNormalized(0.5);
  EXPECT_EQ(time.value, 3125.f);
  EXPECT_EQ(t.get(), Value(3125.f));
  EXPECT_EQ(t.toString(Value(3125.f)), "3.13s");
  EXPECT_EQ(t.fromString("1s"), Value(1000.f));
  EXPECT_EQ(t.identifier(), "Glide");
}

TEST(TypedNormalize, RemappedParamBendsTheValues) {
  T::Time_0_100000 time;
  RemappedParam<_VParamImpl<T::Time_0_100000, T::Time_0_100000&>, Exp5> t(time, "");
  t.set(50000.f);
  EXPECT_EQ(time.value, 3125.f);
  EXPECT_EQ(t.get(), Value(50000.f));
  // Its own normalised scale is linear over the values it presents.
  EXPECT_EQ(t.fromNormalized(0.5), Value(50000.f));
  EXPECT_EQ(t.toNormalized(50000.f), 0.5);
  t.setNormalized(0.5);
  EXPECT_EQ(time.value, 3125.f);
  // An integer alternative is curved in its own type.
  t.set(std::int32_t(50000));
  EXPECT_EQ(time.value, 3125.f);

  T::FreqI_20_20000_d20000 cutoff;
  RemappedParam<_VParamImpl<T::FreqI_20_20000_d20000, T::FreqI_20_20000_d20000&>, Exp3> c(cutoff, "");
  c.set(std::int32_t(10000));
  EXPECT_EQ(cutoff.value, 2510);
  EXPECT_EQ(c.get(), Value(std::int32_t(10000)));
  c.setNormalized(0.5);
  // 20 + round(19980 × 0.5) = 10010, whose position is then cubed.
  EXPECT_EQ(cutoff.value, Exp3::forward<std::int32_t>(10010, 20, 20000));
}

TEST(TypedNormalize, StartOffsetConvertsInItsCurrentAlternative) {
  StartOffsetParam s;
  _VParamImpl<StartOffsetParam, StartOffsetParam&> p(s, "");
  s.value.emplace<StartOffset::Samples>(0u);
  EXPECT_EQ(p.fromNormalized(0.25), Value(std::uint32_t(1073741824u)));
  EXPECT_EQ(p.toNormalized(std::uint32_t(1073741824u)), 1073741824.0 / 4294967295.0);
  s.value.emplace<StartOffset::Time>(0.f);
  EXPECT_EQ(p.fromNormalized(0.5), Value(50000.f));
  s.value.emplace<StartOffset::Phase>(0.f);
  EXPECT_EQ(p.toNormalized(std::uint8_t(25)), 0.25);
  // The curve lies in set and get: x = 0.5 stores 100000 × 0.5^5 ms and reads back as 0.5.
  s.value.emplace<StartOffset::Time>(0.f);
  p.setNormalized(0.5);
  EXPECT_EQ(std::get<StartOffset::Time>(s.value), 3125.f);
  EXPECT_EQ(p.getNormalized(), 0.5);
}
