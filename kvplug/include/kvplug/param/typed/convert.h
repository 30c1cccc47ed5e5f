// How a Value becomes a typed value: numbers are limited in their own, wide domain and only then
// narrowed, so an out-of-range number lands on the nearer bound instead of wrapping; enumerations
// take a position in their list. Shared by set, write and the normalised conversions.
#pragma once

#include <kvlib/math/convert.h>
#include <kvlib/math/remap.h>
#include <kvplug/param/vparam.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace KVPlug::detail {

// An integer or float T from v limited to lo..hi: integers compared exactly, floating values
// truncated toward zero for integer T; NaN gives lo. limit = false (a float without bounds)
// keeps the number as it is.
template <typename T>
T toNumber(const Value& v, T lo, T hi, bool limit = true) {
  return std::visit(
      [&](auto x) -> T {
        using X = decltype(x);
        if constexpr (std::is_integral_v<T>) {
          if constexpr (std::is_integral_v<X>) {
            if (std::cmp_less(x, lo)) return lo;
            if (std::cmp_greater(x, hi)) return hi;
            return T(x);
          } else {
            return KVLib::Math::truncateClamped<T>(double(x), lo, hi);
          }
        } else if constexpr (std::is_integral_v<X>) {
          const T f = T(x);
          if (!limit) return f;
          return f > hi ? hi : f >= lo ? f : lo;
        } else {
          const double d = double(x);
          if (!limit) {
            // Beyond float's range the conversion itself would be undefined.
            if (std::isnan(d) || std::fabs(d) <= double(std::numeric_limits<T>::max())) return T(d);
            return d > 0 ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
          }
          return d > double(hi) ? hi : d >= double(lo) ? T(d) : lo;
        }
      },
      v);
}

// Integers are true when not zero, floating values when they compare unequal to 0 (NaN is false).
inline bool toBool(const Value& v) {
  return std::visit(
      [](auto x) -> bool {
        if constexpr (std::is_integral_v<decltype(x)>) return x != 0;
        else return x < 0 || x > 0;
      },
      v);
}

[[noreturn]] inline void throwBadPosition() { throw std::out_of_range("invalid array<T, N> subscript"); }

// The position v names in a list of n entries, floating values truncated toward zero;
// std::out_of_range "invalid array<T, N> subscript" for one outside 0..n-1 (NaN included).
inline std::size_t toPosition(const Value& v, std::size_t n) {
  return std::visit(
      [n](auto x) -> std::size_t {
        if constexpr (std::is_integral_v<decltype(x)>) {
          if (std::cmp_less(x, 0) || std::cmp_greater_equal(x, n)) throwBadPosition();
          return std::size_t(x);
        } else {
          const std::int64_t p = KVLib::Math::truncate<std::int64_t>(double(x));
          if (p < 0 || std::uint64_t(p) >= n) throwBadPosition();
          return std::size_t(p);
        }
      },
      v);
}

// A normalised input limited to 0..1; NaN gives 0.
constexpr double limitNormal(double x) noexcept { return x > 1.0 ? 1.0 : x >= 0.0 ? x : 0.0; }

// The number an integer working type normalises: integers as they are, floating values
// truncated toward zero, NaN as the given fallback.
inline double integralWorking(const Value& v, double nanValue) {
  return std::visit(
      [nanValue](auto x) -> double {
        if constexpr (std::is_integral_v<decltype(x)>) return double(x);
        else return std::isnan(x) ? nanValue : std::trunc(double(x));
      },
      v);
}

// The nearest float of v (a double beyond float's range gives an infinity, NaN stays NaN).
inline float floatWorking(const Value& v) {
  return std::visit(
      [](auto x) -> float {
        using X = decltype(x);
        if constexpr (std::is_same_v<X, double>) {
          if (std::isnan(x) || std::fabs(x) <= double(std::numeric_limits<float>::max())) return float(x);
          return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        } else {
          return float(x);
        }
      },
      v);
}

// n = round(t × span), t already limited to 0..1, added to lo in T's width.
template <typename T>
T scaledPosition(double t, T lo, T hi) noexcept {
  using U = std::make_unsigned_t<T>;
  const std::uint64_t span = std::uint64_t(U(U(hi) - U(lo)));
  const double scaled = double(span) * t + 0.5;
  std::uint64_t n = scaled >= 18446744073709551616.0 ? span : std::uint64_t(scaled);
  if (n > span) n = span;
  return T(U(std::uint64_t(U(lo)) + n));
}

// v's power curve over the range's own bounds, in v's alternative: the bounds are first brought
// into that alternative.
inline Value remapValue(const Value& v, const Range& r, double exponent) {
  return std::visit(
      [&](auto x) -> Value {
        using T = decltype(x);
        // Usually the bounds are of v's own alternative already.
        auto bound = [](const Value& b) -> T {
          if (const T* same = std::get_if<T>(&b)) return *same;
          return toNumber<T>(b, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
        };
        const T lo = bound(r.minimum), hi = bound(r.maximum);
        return Value(std::in_place_type<T>, KVLib::Math::mapPow<T>(exponent, x, lo, hi, lo, hi));
      },
      v);
}

} // namespace KVPlug::detail
