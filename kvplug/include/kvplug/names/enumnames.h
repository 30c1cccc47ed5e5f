// The names of enumeration values, below every layer that has enumerations: each enumeration's
// own header specialises enum_names beside it, whatever its layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string_view>

namespace KVPlug {

// The names of an enumeration's values 0, 1, ... in order. The enumeration's own header
// specialises it:
//   template <> struct enum_names<FX::Arpeggiator::Mode> {
//     static constexpr std::array<std::string_view, 6> names = {"Up", "Down", ...};
//   };
template <typename E>
struct enum_names;

// The rest of the line, compared exactly (case and blanks count) with the names in order;
// std::invalid_argument "Could not match input: " and the line when none is equal.
std::size_t readEnumName(std::istream& in, std::span<const std::string_view> names);
// std::out_of_range for a position without a name.
std::string_view enumName(std::size_t position, std::span<const std::string_view> names);

// A names hook may bring its own reader of the line, static std::size_t readName(std::istream&)
// answering the value (older names, its own message).
template <typename E>
std::istream& readEnum(std::istream& in, E& v) {
  if constexpr (requires { enum_names<E>::readName(in); }) v = E(enum_names<E>::readName(in));
  else v = E(readEnumName(in, enum_names<E>::names));
  return in;
}

template <typename E>
std::ostream& writeEnum(std::ostream& out, E v) {
  return out << enumName(std::size_t(v), enum_names<E>::names);
}

namespace detail {
// A value as the byte its names function takes; std::out_of_range above 255.
inline std::uint8_t namedByte(std::size_t value) {
  if (value > 0xFF) throw std::out_of_range("invalid array<T, N> subscript");
  return std::uint8_t(value);
}
} // namespace detail

} // namespace KVPlug
