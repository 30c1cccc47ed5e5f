// The admissible values of an enumeration as a fixed, ordered list, and the lookups between a
// value and its position in that list: parameters present enumerators by position.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace KVLib {

template <typename E, E... Values>
struct enum_index {
  using enum_type = E;
  static constexpr std::size_t size = sizeof...(Values);
  static constexpr std::array<E, size> values{Values...};

  // The position of the first entry equal to e; size when there is none.
  static constexpr std::size_t index(E e) noexcept {
    for (std::size_t i = 0; i < size; ++i)
      if (values[i] == e) return i;
    return size;
  }

  // std::out_of_range "invalid array<T, N> subscript" for a position not below size.
  static constexpr E value(std::size_t position) {
    if (position >= size) throw std::out_of_range("invalid array<T, N> subscript");
    return values[position];
  }
};

namespace detail {
template <typename E, bool Reversed, typename Seq>
struct enum_sequence_impl;
template <typename E, bool Reversed, std::size_t... I>
struct enum_sequence_impl<E, Reversed, std::index_sequence<I...>> {
  using type = enum_index<E, static_cast<E>(Reversed ? sizeof...(I) - 1 - I : I)...>;
};
} // namespace detail

// The list 0, 1, ..., N - 1, where position and value coincide.
template <typename E, std::size_t N>
using enum_sequence = typename detail::enum_sequence_impl<E, false, std::make_index_sequence<N>>::type;

// The list N - 1 down to 0.
template <typename E, std::size_t N>
using enum_sequence_reversed = typename detail::enum_sequence_impl<E, true, std::make_index_sequence<N>>::type;

} // namespace KVLib
