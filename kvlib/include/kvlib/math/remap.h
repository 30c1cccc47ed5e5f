// Range maps: the linear map between two ranges with clamping, the power curve over a range
// (mirrored about 0 for a symmetric range), and the fixed power curves that bend the host's
// normalised scale of times and frequencies.
#pragma once

#include <kvlib/math/convert.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace KVLib::Math {

namespace detail {
constexpr double limit01(double t) noexcept { return t > 1.0 ? 1.0 : t >= 0.0 ? t : 0.0; }
} // namespace detail

// value's position in inMin..inMax, limited to 0..1 (NaN gives 0), placed in outMin..outMax.
// When the two ranges are the same the value comes back unchanged and unclamped.
template <typename T>
double mapRange(T value, T inMin, T inMax, double outMin, double outMax) noexcept {
  if (double(inMin) == outMin && double(inMax) == outMax) return double(value);
  double t;
  if constexpr (std::is_integral_v<T> && sizeof(T) < 8) {
    // Exact differences: no wrap-around below the minimum.
    t = double(std::int64_t(value) - std::int64_t(inMin)) / double(std::int64_t(inMax) - std::int64_t(inMin));
  } else if constexpr (std::is_integral_v<T>) {
    t = (double(value) - double(inMin)) / (double(inMax) - double(inMin));
  } else {
    // Formed in T's own precision, as the float parameters have always done.
    t = double(value - inMin) / double(inMax - inMin);
  }
  return (outMax - outMin) * detail::limit01(t) + outMin;
}

// value's position in inMin..inMax raised to exponent and placed in outMin..outMax. A range
// -m..m is bipolar: the curve is mirrored about 0. Integer results round to the nearest value,
// halves going up.
template <typename T>
T mapPow(double exponent, T value, T inMin, T inMax, T outMin, T outMax) noexcept {
  bool bipolar = false;
  double w = 0;
  if constexpr (std::is_signed_v<T> || std::is_floating_point_v<T>) {
    bipolar = inMin < 0 && inMin == T(-inMax);
    if (bipolar) {
      double t;
      if constexpr (std::is_integral_v<T>) {
        // |value| may not fit T (the most negative value).
        const std::int64_t v = std::int64_t(value);
        t = mapRange<std::int64_t>(v < 0 ? -v : v, 0, std::int64_t(inMax), 0.0, 1.0);
      } else {
        t = mapRange<T>(value < 0 ? -value : value, T(0), inMax, 0.0, 1.0);
      }
      w = (value < 0 ? -1.0 : 1.0) * std::pow(t, exponent);
    }
  }
  if (!bipolar) w = std::pow(mapRange<T>(value, inMin, inMax, 0.0, 1.0), exponent);
  if constexpr (std::is_same_v<T, double>) {
    return bipolar ? mapRange<double>(w, -1.0, 1.0, outMin, outMax) : mapRange<double>(w, 0.0, 1.0, outMin, outMax);
  } else {
    const double c = detail::limit01(bipolar ? (w + 1.0) * 0.5 : w);
    if constexpr (std::is_floating_point_v<T>) {
      return outMin + T(double(outMax - outMin) * c);
    } else {
      // Unsigned arithmetic keeps the difference exact for every width.
      using U = std::make_unsigned_t<T>;
      const std::uint64_t diff = std::uint64_t(U(U(outMax) - U(outMin)));
      const double scaled = double(diff) * c + 0.5;
      std::uint64_t n = scaled >= 18446744073709551616.0 ? diff : std::uint64_t(scaled);
      if (n > diff) n = diff;
      return T(U(std::uint64_t(U(outMin)) + n));
    }
  }
}

// The power curve of exponent N over a value's own range: forward raises the position to N,
// inverse takes the N-th root.
template <int N>
struct RemapExpFixed {
  static constexpr double exponent = double(N);
  static constexpr double inverseExponent = 1.0 / double(N);

  template <typename T>
  static T forward(T value, T lo, T hi) noexcept { return mapPow<T>(exponent, value, lo, hi, lo, hi); }
  template <typename T>
  static T inverse(T value, T lo, T hi) noexcept { return mapPow<T>(inverseExponent, value, lo, hi, lo, hi); }
};

} // namespace KVLib::Math
