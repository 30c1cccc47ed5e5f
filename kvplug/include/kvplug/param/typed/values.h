// Typed parameter values: a number with a unit and compile-time bounds (Param, Time), an
// enumerator chosen by its position in a fixed list (EnumParam, _Beat). Each is a plain value
// as large as what it holds; the static operations are those every VParam over it shares:
// conversion from a Value, the range, the normalised scale and the text.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvlib/math/remap.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/param/typed/bounds.h>
#include <kvplug/param/typed/convert.h>
#include <kvplug/param/units.h>
#include <kvplug/param/vparam.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace KVPlug {

namespace detail {

template <typename Tag, typename T>
std::ostream& unitWrite(std::ostream& out, T x) {
  using U = unit_text<Tag>;
  if constexpr (requires { U::write(out, x); }) return U::write(out, x);
  else return plain_type::write(out, x);
}

template <typename Tag, typename T>
std::istream& unitRead(std::istream& in, T& x) {
  using U = unit_text<Tag>;
  if constexpr (requires { U::read(in, x); }) return U::read(in, x);
  else return plain_type::read(in, x);
}

} // namespace detail

// T is bool, a signed or unsigned integer of 8 to 64 bits, or float; Traits the unit tag;
// Bounds simple_bounds, _NoBounds, RatioBounds or std::numeric_limits<T>.
template <typename T, typename Traits, typename Bounds>
struct Param {
  using storage_type = T;
  using traits_type = Traits;
  using bounds_type = bounds_policy<Bounds>;
  static_assert(std::is_same_v<typename bounds_type::value_type, T>, "bounds over another type");

  static constexpr bool bounded = bounds_type::bounded;
  static constexpr T minimum = bounds_type::min;
  static constexpr T maximum = bounds_type::max;
  // The effective default.
  static constexpr T initial = bounds_type::defaultValue;

  T value = initial;

  constexpr Param() noexcept = default;
  constexpr Param(T v) noexcept : value(v) {}
  constexpr operator T() const noexcept { return value; }

  // v converted and limited, as set stores it.
  void assign(const Value& v) { value = convert(v); }

  static T convert(const Value& v) {
    if constexpr (std::is_same_v<T, bool>) return detail::toBool(v);
    else return detail::toNumber<T>(v, minimum, maximum, bounded || std::is_integral_v<T>);
  }

  // A number of its own bounds; NaN gives the minimum.
  static constexpr T limited(T x) noexcept {
    if constexpr (std::is_same_v<T, bool> || !bounded) return x;
    else return x > maximum ? maximum : x >= minimum ? x : minimum;
  }

  // Booleans travel as unsigned 8-bit 0 or 1.
  static Value toValue(T x) noexcept {
    if constexpr (std::is_same_v<T, bool>) return Value(std::in_place_type<std::uint8_t>, std::uint8_t(x ? 1 : 0));
    else return Value(std::in_place_type<T>, x);
  }

  // A boolean parameter reports true; the value itself starts false.
  static Value defaultValue() noexcept {
    if constexpr (std::is_same_v<T, bool>) return toValue(true);
    else return toValue(initial);
  }

  static Range range() {
    Range r;
    if constexpr (std::is_same_v<T, bool>) {
      r = {toValue(false), toValue(true), defaultValue(), 2, Range::Boolean};
    } else if constexpr (std::is_integral_v<T>) {
      using U = std::make_unsigned_t<T>;
      // The span in 32 bits: the whole unsigned 32-bit range reports all bits set.
      const auto steps = std::int32_t(std::uint32_t(U(U(maximum) - U(minimum))));
      r = {toValue(minimum), toValue(maximum), toValue(initial), steps, Range::Integer};
    } else {
      using S = unit_steps<Traits>;
      double steps = S::perUnit > 0 ? std::round(S::perUnit * (double(maximum) - double(minimum))) : double(S::fixed);
      if (!(steps <= 2147483647.0)) steps = 2147483647.0;
      r = {toValue(minimum), toValue(maximum), toValue(initial), std::int32_t(steps), Range::Continuous};
    }
    return r;
  }

  // Linear between the bounds; integers round to the nearest value, halves going up. A boolean
  // is true for any x that is not 0 or NaN.
  static Value fromNormalized(double x) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
      return toValue(x < 0 || x > 0);
    } else {
      const double t = detail::limitNormal(x);
      if constexpr (std::is_integral_v<T>) {
        return toValue(detail::scaledPosition<T>(t, minimum, maximum));
      } else {
        float f = float(t * double(maximum - minimum));
        if (minimum != 0) f = f + minimum;
        return toValue(f);
      }
    }
  }

  // The position of v between the bounds, limited to 0..1; bounds of exactly 0 and 1 give v
  // itself.
  static double toNormalized(const Value& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return detail::toBool(v) ? 1.0 : 0.0;
    } else if constexpr (std::is_integral_v<T>) {
      return KVLib::Math::mapRange<double>(detail::integralWorking(v, double(minimum)), double(minimum),
                                           double(maximum), 0.0, 1.0);
    } else {
      return KVLib::Math::mapRange<float>(detail::floatWorking(v), minimum, maximum, 0.0, 1.0);
    }
  }

  static std::ostream& write(std::ostream& out, T x) { return detail::unitWrite<Traits>(out, x); }
  // The unit's reading, limited to the bounds.
  static std::istream& read(std::istream& in, T& x) {
    T r{};
    detail::unitRead<Traits>(in, r);
    x = limited(r);
    return in;
  }

  // The text of v as it would be stored: converted and limited first.
  static std::ostream& writeValue(std::ostream& out, const Value& v) { return write(out, convert(v)); }
  // v is written once, at the end; a reader that throws leaves it alone.
  static std::istream& readValue(std::istream& in, Value& v) {
    T x{};
    read(in, x);
    v = toValue(x);
    return in;
  }
};

// A duration in milliseconds.
template <typename Bounds>
struct Time : Param<float, milliseconds_type, Bounds> {
  using Param<float, milliseconds_type, Bounds>::Param;
};

// An enumerator of L's list (KVLib::enum_index), presented by its position in the list. Its
// texts are the enumeration's names (enum_names<E>, by value); a names hook may bring its own
// reader, static std::size_t readName(std::istream&), answering a value. A list may bring a text
// of its own, static write(std::ostream&, E) and read(std::istream&, E&), that takes the place
// of the names.
template <typename L>
struct EnumParam {
  using list_type = L;
  using enum_type = typename L::enum_type;
  using storage_type = enum_type;
  static constexpr std::size_t count = L::size;
  static_assert(count > 0);

  enum_type value = L::values[0];

  constexpr EnumParam() noexcept = default;
  constexpr EnumParam(enum_type e) noexcept : value(e) {}
  constexpr operator enum_type() const noexcept { return value; }

  void assign(const Value& v) { value = convert(v); }

  // v is a position; std::out_of_range "invalid array<T, N> subscript" when it is not in the list.
  static enum_type convert(const Value& v) { return L::value(detail::toPosition(v, count)); }

  // Positions travel as unsigned 8-bit values; the longer lists (the 293 modulation sources) as
  // unsigned 16-bit, so that every entry can be reached.
  using position_type = std::conditional_t<(count < 256), std::uint8_t, std::uint16_t>;
  static_assert(count <= 65536);

  // The position; an enumerator outside the list reads as the list's length.
  static Value toValue(enum_type e) noexcept { return position(L::index(e)); }

  static Value defaultValue() noexcept { return toValue(L::values[0]); }

  static Range range() {
    return {position(0), position(count - 1), position(0), std::int32_t(count), Range::Enumeration};
  }

  static Value fromNormalized(double x) noexcept {
    const double t = detail::limitNormal(x);
    return Value(std::in_place_type<position_type>,
                 detail::scaledPosition<position_type>(t, 0, position_type(count - 1)));
  }

  // Two-valued lists give the position itself, unlimited.
  static double toNormalized(const Value& v) {
    return KVLib::Math::mapRange<double>(detail::integralWorking(v, 0.0), 0.0, double(count - 1), 0.0, 1.0);
  }

  // std::out_of_range for an enumerator without a name. A names hook whose names live in a
  // function, static std::string_view name(std::size_t value), is asked instead of a table.
  static std::string_view name(enum_type e) {
    using N = enum_names<enum_type>;
    const auto i = std::size_t(std::underlying_type_t<enum_type>(e));
    if constexpr (requires { N::name(i); }) return N::name(i);
    else return enumName(i, N::names);
  }

  static std::ostream& write(std::ostream& out, enum_type e) {
    if constexpr (requires { L::write(out, e); }) return L::write(out, e);
    else return out << name(e);
  }

  // One line, compared exactly (case and blanks count) with the names of the list's values in
  // list order; std::invalid_argument "Could not match input: " and the line for none.
  static std::istream& read(std::istream& in, enum_type& e) {
    using N = enum_names<enum_type>;
    if constexpr (requires { L::read(in, e); }) {
      // Only an enumerator of the list is taken.
      enum_type r = e;
      L::read(in, r);
      e = L::value(L::index(r));
    } else if constexpr (requires { N::readName(in); }) {
      const auto index = N::readName(in);
      const std::size_t p = L::index(static_cast<enum_type>(index));
      e = L::value(p);
    } else {
      std::string line;
      std::getline(in, line);
      for (std::size_t p = 0; p < count; ++p) {
        const auto i = std::size_t(std::underlying_type_t<enum_type>(L::values[p]));
        bool equal;
        if constexpr (requires { N::name(i); }) equal = N::name(i) == line;
        else equal = i < N::names.size() && N::names[i] == line;
        if (equal) {
          e = L::values[p];
          return in;
        }
      }
      throw std::invalid_argument("Could not match input: " + line);
    }
    return in;
  }

  static std::ostream& writeValue(std::ostream& out, const Value& v) { return write(out, convert(v)); }
  static std::istream& readValue(std::istream& in, Value& v) {
    enum_type e = L::values[0];
    read(in, e);
    v = toValue(e);
    return in;
  }

private:
  static Value position(std::size_t p) noexcept { return Value(std::in_place_type<position_type>, position_type(p)); }
};

// A musical note length chosen by its position in L, a list over BeatTraits::Length.
template <typename L>
struct _Beat : EnumParam<L> {
  static_assert(std::is_same_v<typename L::enum_type, BeatTraits::Length>);
  using EnumParam<L>::EnumParam;
};

// The lengths "16/1." .. "1/128T" in order, and the delay's list from "--" down to "16/1.".
using BeatLengths = KVLib::enum_sequence<BeatTraits::Length, BeatTraits::lengthCount>;
using BeatLengthsReversed = KVLib::enum_sequence_reversed<BeatTraits::Length, BeatTraits::lengthCount + 1>;

template <typename P>
struct is_variant_param : std::false_type {};

} // namespace KVPlug
