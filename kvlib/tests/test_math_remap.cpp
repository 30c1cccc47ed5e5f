// Range maps and power curves, and float-to-integer truncation without undefined behaviour.
#include <kvlib/math/convert.h>
#include <kvlib/math/remap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace KVLib::Math;

namespace {
const double qnan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
} // namespace

// The fraction is dropped before the range counts: 2147483647.9 is still the largest int, while
// 2147483648.0 is the first value too big. For an unsigned type the lowest value is 0, so there
// both an overflow and -0.5 give 0.
TEST(MathTruncate, OutOfRangeAndNaNGiveTheLowestValue) {
  EXPECT_EQ(truncate<std::int32_t>(19.9), 19);
  EXPECT_EQ(truncate<std::int32_t>(-19.9), -19);
  EXPECT_EQ(truncate<std::int32_t>(2147483647.9), 2147483647);
  // In range after truncation, so this is the true result and not the error value. It is written
  // as a difference because 2147483648 does not fit an int.
  EXPECT_EQ(truncate<std::int32_t>(-2147483648.9), -2147483647 - 1);
  EXPECT_EQ(truncate<std::int32_t>(2147483648.0), -2147483647 - 1);
  EXPECT_EQ(truncate<std::int32_t>(1e10), -2147483647 - 1);
  EXPECT_EQ(truncate<std::int32_t>(qnan), -2147483647 - 1);
  EXPECT_EQ(truncate<std::int32_t>(-inf), -2147483647 - 1);
  // The literal is 2 to the power of 63, one above the largest value. Its negative on the next
  // line is exactly the smallest value and converts normally.
  EXPECT_EQ(truncate<std::int64_t>(9.2233720368547758e18), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncate<std::int64_t>(-9.2233720368547758e18), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncate<std::int64_t>(3e9), 3000000000LL);
  EXPECT_EQ(truncate<std::uint32_t>(-0.5), 0u);
  EXPECT_EQ(truncate<std::uint32_t>(4294967295.5), 4294967295u);
  EXPECT_EQ(truncate<std::uint32_t>(4294967296.0), 0u);
  EXPECT_EQ(truncate<std::uint64_t>(1.8446744073709552e19), 0u);
  EXPECT_EQ(truncate<std::int8_t>(-128.5), -128);
  EXPECT_EQ(truncate<std::int8_t>(128.0), -128);
}

TEST(MathTruncate, ClampedVariantLimitsInTheWideDomain) {
  // The limits apply before the conversion. Truncating first would turn 1e10 into the lowest int
  // and then into 20, the wrong end.
  EXPECT_EQ(truncateClamped<std::int32_t>(1e10, 20, 20000), 20000);
  // NaN gives the lower limit passed in, not the lowest value of the type.
  EXPECT_EQ(truncateClamped<std::int32_t>(qnan, 20, 20000), 20);
  EXPECT_EQ(truncateClamped<std::int32_t>(19.9, 20, 20000), 20);
  EXPECT_EQ(truncateClamped<std::int8_t>(127.9, 0, 127), 127);
  // As a double this maximum rounds up to 2 to the power of 64, which no longer fits, so the limit
  // must not be converted back from floating point.
  EXPECT_EQ(truncateClamped<std::uint64_t>(1e30, 0, std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(truncateClamped<std::int64_t>(-1e30, std::numeric_limits<std::int64_t>::min(), 0),
            std::numeric_limits<std::int64_t>::min());
}

TEST(MathMapRange, IdentityAndClamping) {
  // The same range on both sides: the value itself, unclamped.
  EXPECT_EQ(mapRange<float>(1.5f, 0, 1, 0.0, 1.0), 1.5);
  EXPECT_TRUE(std::isnan(mapRange<float>(float(qnan), 0, 1, 0.0, 1.0)));
  EXPECT_EQ(mapRange<float>(1.5f, 0, 2, 0.0, 1.0), 0.75);
  EXPECT_EQ(mapRange<std::int32_t>(-3, 0, 2, 0.0, 1.0), 0.0);
  EXPECT_EQ(mapRange<std::int32_t>(3, 0, 2, 0.0, 1.0), 1.0);
  // NaN goes to the start of the target range once the ranges differ; with equal ranges, as above,
  // it is passed through.
  EXPECT_EQ(mapRange<float>(float(qnan), 0, 2, 0.0, 1.0), 0.0);
  EXPECT_EQ(mapRange<double>(0.5, 0, 1, 20.0, 40.0), 30.0);
  // Below an unsigned minimum: no wrap-around to a large position.
  EXPECT_EQ(mapRange<std::uint8_t>(0, 1, 32, 0.0, 1.0), 0.0);
  EXPECT_EQ(mapRange<std::uint32_t>(4294967295u, 0, 4294967295u, 0.0, 1.0), 1.0);
  // The value lies above the signed range, so the difference must not pass through a signed 32-bit
  // integer. The comparison is exact.
  EXPECT_EQ(mapRange<std::uint32_t>(2147483648u, 0, 4294967295u, 0.0, 100.0), 100.0 * 2147483648.0 / 4294967295.0);
  // Float differences are formed in float: a tiny level vanishes against 1.
  EXPECT_EQ(mapRange<float>(1e-9f, -1, 1, 0.0, 1.0), 0.5);
}

TEST(MathMapPow, CurveExamples) {
  // (10000 - 20) / 19980 is about 0.4995, cubed about 0.1246, times 19980 about 2490.007. Half a
  // step and truncation give 2490, and the minimum makes it 2510.
  EXPECT_EQ(mapPow<std::int32_t>(3, 10000, 20, 20000, 20, 20000), 2510);
  EXPECT_EQ(mapPow<std::int32_t>(1.0 / 3, 2510, 20, 20000, 20, 20000), 10000);
  // The cube root of 1 / 19980 is about 0.03685, or 736.3 steps; with the minimum of 20 that is
  // 756. The steep start of the curve turns one step into hundreds.
  EXPECT_EQ(mapPow<std::int32_t>(1.0 / 3, 21, 20, 20000, 20, 20000), 756);
  EXPECT_EQ(mapPow<std::int32_t>(3, 20, 20, 20000, 20, 20000), 20);
  EXPECT_EQ(mapPow<std::int32_t>(3, 20000, 20, 20000, 20, 20000), 20000);
  EXPECT_EQ(mapPow<float>(5, 50000.f, 0, 100000, 0, 100000), 3125.f);
  EXPECT_EQ(mapPow<float>(0.2, 3125.f, 0, 100000, 0, 100000), 50000.f);
  // A range symmetric about zero is curved from its centre with the sign kept: -0.5 cubed is
  // -0.125. For -25 in -50 to 50 the result is -6.25, which is 43.75 steps above the minimum; with
  // half a step that truncates to 44, and 44 - 50 = -6.
  EXPECT_EQ(mapPow<float>(3, -0.5f, -1, 1, -1, 1), -0.125f);
  // Half a step is added before truncation toward zero, the minimum after.
  EXPECT_EQ(mapPow<std::int8_t>(3, -25, -50, 50, -50, 50), -6);
  EXPECT_EQ(mapPow<std::int8_t>(3, -50, -50, 50, -50, 50), -50);
  EXPECT_EQ(mapPow<std::int8_t>(3, -128, -50, 50, -50, 50), -50);
  // Clamped into the range, NaN to the minimum.
  EXPECT_EQ(mapPow<float>(5, 200000.f, 0, 100000, 0, 100000), 100000.f);
  EXPECT_EQ(mapPow<float>(5, float(qnan), 0, 100000, 0, 100000), 0.f);
  EXPECT_EQ(mapPow<std::uint32_t>(1, 4294967295u, 0, 4294967295u, 0, 4294967295u), 4294967295u);
  // An exponent of 1 must return the maximum itself, although as a double it rounds up to a value
  // outside the type.
  EXPECT_EQ(mapPow<std::uint64_t>(1, ~0ull, 0, ~0ull, 0, ~0ull), ~0ull);
}

TEST(MathMapPow, UnitRangeIsPlainPow) {
  EXPECT_EQ(mapPow<double>(3, 0.5, 0, 1, 0, 1), 0.125);
  EXPECT_EQ(mapPow<double>(1.0 / 3, 0.125, 0, 1, 0, 1), std::pow(0.125, 1.0 / 3));
  // No clamping on this level: the parameter clamps afterwards.
  EXPECT_EQ(mapPow<double>(3, 2.0, 0, 1, 0, 1), 8.0);
  EXPECT_EQ(mapPow<double>(3, -0.5, 0, 1, 0, 1), -0.125);
  // A negative base with a fractional exponent has no real power, and pow answers with NaN; it is
  // not replaced here.
  EXPECT_TRUE(std::isnan(mapPow<double>(0.2, -0.5, 0, 1, 0, 1)));
  // The square of -0.5 is positive, so the sign seen here is put back by the symmetric range.
  EXPECT_EQ(mapPow<double>(2, -0.5, -1, 1, -1, 1), -0.25);
}

TEST(MathRemapExpFixed, ForwardAndInverse) {
  using R5 = RemapExpFixed<5>;
  EXPECT_EQ(R5::inverseExponent, 0.2);
  EXPECT_EQ(RemapExpFixed<3>::inverseExponent, 1.0 / 3);
  EXPECT_EQ(R5::forward(50000.f, 0.f, 100000.f), 3125.f);
  // 0.01 to the power of 0.2 is about 0.398107. Float rounding makes an exact comparison
  // unsuitable.
  EXPECT_NEAR(R5::inverse(1000.f, 0.f, 100000.f), 39810.7f, 0.05f);
  // Has to agree with mapPow for the exponent 3 on the same range.
  EXPECT_EQ(RemapExpFixed<3>::forward<std::int32_t>(10000, 20, 20000), 2510);
}
