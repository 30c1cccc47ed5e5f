// Compile-time bounds and defaults of typed parameter values, and the step counts a host is
// offered over a continuous unit.
#pragma once

#include <kvplug/param/units.h>

#include <cstdint>
#include <limits>
#include <ratio>

namespace KVPlug {

// Min, Max and Default are whole numbers, also when T is float. The effective default is
// Default limited to Min..Max.
template <typename T, long long Min, long long Max, long long Default>
struct simple_bounds {
  static_assert(Min <= Max);
  using value_type = T;
  static constexpr bool bounded = true;
  static constexpr T min = static_cast<T>(Min);
  static constexpr T max = static_cast<T>(Max);
  static constexpr T defaultValue = static_cast<T>(Default > Max ? Max : Default < Min ? Min : Default);
};

// The whole range of T with the default zero (false for bool).
template <typename T>
struct _NoBounds {
  using value_type = T;
  static constexpr bool bounded = false;
  static constexpr T min = std::numeric_limits<T>::lowest();
  static constexpr T max = std::numeric_limits<T>::max();
  static constexpr T defaultValue = T{};
};

// Fractional limits as std::ratio constants.
template <typename T, typename MinRatio, typename MaxRatio, typename DefaultRatio>
struct RatioBounds {
  using value_type = T;
  static constexpr bool bounded = true;
  static constexpr T min = T(MinRatio::num) / T(MinRatio::den);
  static constexpr T max = T(MaxRatio::num) / T(MaxRatio::den);
  static_assert(min <= max);

private:
  static constexpr T declared = T(DefaultRatio::num) / T(DefaultRatio::den);

public:
  static constexpr T defaultValue = declared > max ? max : declared < min ? min : declared;
};

// A Param's bounds argument as a policy: std::numeric_limits<T> stands for the whole range.
template <typename B>
struct bounds_policy : B {};
template <typename T>
struct bounds_policy<std::numeric_limits<T>> : _NoBounds<T> {};

// A unit tag that takes over the unit of the Param type P, for a value whose range P's own
// bounds do not cover (a key or velocity that may be -1 for none).
template <typename P>
struct bounds_traits {};
template <typename P>
struct unit_text<bounds_traits<P>> : unit_text<typename P::traits_type> {};

// The steps a host is offered over a continuous range: a fixed count, or a count per unit of
// the range's span.
template <typename Tag>
struct unit_steps {
  static constexpr std::int32_t fixed = 100;
  static constexpr double perUnit = 0;
};
template <>
struct unit_steps<freq_type> {
  static constexpr std::int32_t fixed = 0;
  static constexpr double perUnit = 10;
};
template <>
struct unit_steps<percent_type> : unit_steps<freq_type> {};
template <>
struct unit_steps<eigen_freq_phase_type> : unit_steps<freq_type> {};
template <>
struct unit_steps<milliseconds_type> : unit_steps<freq_type> {};
template <typename P>
struct unit_steps<bounds_traits<P>> : unit_steps<typename P::traits_type> {};

} // namespace KVPlug
