// A value of one of several alternative typed values, each with its own unit and bounds (the
// sample start offset: a time, a percentage, a phase or a frame count). Every operation works
// in the alternative the value holds now and never changes it; a time alternative moves along
// the fifth-power curve, so that equal steps of a control cover short times finely.
#pragma once

#include <kvlib/math/remap.h>
#include <kvplug/param/typed/convert.h>
#include <kvplug/param/typed/values.h>
#include <kvplug/param/vparam.h>

#include <cstddef>
#include <iosfwd>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace KVPlug {

template <typename P>
struct is_time : std::false_type {};
template <typename B>
struct is_time<Time<B>> : std::true_type {};

// The text of a VariantParam's stored variant: static write(ostream&, const storage_type&) and
// read(istream&, storage_type&), specialised per instance.
template <typename V>
struct variant_text;

template <typename... Alternatives>
struct VariantParam {
  using storage_type = std::variant<typename Alternatives::storage_type...>;
  static constexpr std::size_t count = sizeof...(Alternatives);
  template <std::size_t I>
  using alternative = std::tuple_element_t<I, std::tuple<Alternatives...>>;
  using TimeRemap = KVLib::Math::RemapExpFixed<5>;

  storage_type value{std::in_place_index<0>, alternative<0>::initial};

  constexpr VariantParam() noexcept = default;
  constexpr VariantParam(storage_type v) noexcept : value(v) {}

  // Keeps the alternative and stores v converted and limited by its rules.
  void assign(const Value& v) { assign(value, v); }

  static void assign(storage_type& s, const Value& v) {
    on(s.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      using A = alternative<I>;
      if constexpr (is_time<A>::value) std::get<I>(s) = A::convert(forward<A>(v));
      else std::get<I>(s) = A::convert(v);
      return 0;
    });
  }

  // The value of the current alternative, a time remapped (its fifth root over its range).
  static Value toValue(const storage_type& s) {
    return on(s.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> Value {
      using A = alternative<I>;
      if constexpr (is_time<A>::value) return inverse<A>(A::toValue(std::get<I>(s)));
      else return A::toValue(std::get<I>(s));
    });
  }

  static Value defaultValue(const storage_type& s) {
    return on(s.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> Value {
      using A = alternative<I>;
      if constexpr (is_time<A>::value) return inverse<A>(A::defaultValue());
      else return A::defaultValue();
    });
  }

  static Range range(const storage_type& s) {
    return on(s.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> Range {
      return alternative<I>::range();
    });
  }

  // Linear in the current alternative's own terms: the time curve lies in set and get.
  static Value fromNormalized(const storage_type& s, double x) {
    return on(s.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> Value {
      return alternative<I>::fromNormalized(x);
    });
  }

  static double toNormalized(const storage_type& s, const Value& v) {
    return on(s.index(), [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> double {
      return alternative<I>::toNormalized(v);
    });
  }

  // A Value carries no alternative: it is written as the first one.
  static std::ostream& writeValue(std::ostream& out, const Value& v) {
    storage_type temp{std::in_place_index<0>, alternative<0>::initial};
    assign(temp, v);
    return variant_text<VariantParam>::write(out, temp);
  }

  static std::istream& readValue(std::istream& in, Value& v) {
    storage_type temp{std::in_place_index<0>, alternative<0>::initial};
    variant_text<VariantParam>::read(in, temp);
    v = toValue(temp);
    return in;
  }

private:
  // f(integral_constant<I>) for the alternative index; std::bad_variant_access when valueless.
  template <std::size_t I = 0, typename F>
  static decltype(auto) on(std::size_t index, F&& f) {
    if constexpr (I + 1 == count) {
      if (index != I) throw std::bad_variant_access();
      return f(std::integral_constant<std::size_t, I>{});
    } else {
      if (index == I) return f(std::integral_constant<std::size_t, I>{});
      return on<I + 1>(index, f);
    }
  }

  template <typename A>
  static Value forward(const Value& v) { return detail::remapValue(v, A::range(), TimeRemap::exponent); }
  template <typename A>
  static Value inverse(const Value& v) { return detail::remapValue(v, A::range(), TimeRemap::inverseExponent); }
};

template <typename... A>
struct is_variant_param<VariantParam<A...>> : std::true_type {};

} // namespace KVPlug
