// Name tables of the product's enumerations whose values are not the plain count 0, 1, 2, ...
// (packed editor sizes, voice counts, separator characters), and the reader of the enumerations
// that a name or a number selects (the token actions).
#pragma once

#include <charconv>
#include <cstddef>
#include <istream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace OM {

// Base of a KVPlug::enum_names specialisation Self that holds two constant arrays in list order,
// `values` (the enumerators) and `texts` (their names). EnumParam and KVPlug::readEnum find the
// names by value through it.
template <typename Self>
struct ListedNames {
  // std::out_of_range "invalid array<T, N> subscript" for a value that is not listed.
  static std::string_view name(std::size_t value) {
    for (std::size_t i = 0; i < Self::values.size(); ++i)
      if (valueOf(Self::values[i]) == value) return Self::texts[i];
    throw std::out_of_range("invalid array<T, N> subscript");
  }

  // One line, compared exactly (case and blanks count); answers the value of the equal name.
  // std::invalid_argument "Could not match input: " and the line when none is equal.
  static std::size_t readName(std::istream& in) {
    std::string line;
    std::getline(in, line);
    for (std::size_t i = 0; i < Self::texts.size(); ++i)
      if (Self::texts[i] == line) return valueOf(Self::values[i]);
    throw std::invalid_argument("Could not match input: " + line);
  }

private:
  template <typename E>
  static constexpr std::size_t valueOf(E e) noexcept {
    return std::size_t(std::underlying_type_t<E>(e));
  }
};

// One line naming a value of the list 0 .. names.size() - 1. A line that begins with a decimal
// digit is the value as a decimal number (digits after the number end it); it must be listed,
// else std::out_of_range, and beyond 32 bits std::out_of_range "stoi argument out of range". Any
// other line must equal a name exactly, else std::invalid_argument whose message is the line.
inline std::size_t readNameOrNumber(std::istream& in, std::span<const std::string_view> names) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.front() >= '0' && line.front() <= '9') {
    int number = 0;
    const std::from_chars_result r = std::from_chars(line.data(), line.data() + line.size(), number);
    if (r.ec == std::errc::result_out_of_range) throw std::out_of_range("stoi argument out of range");
    if (std::size_t(number) >= names.size()) throw std::out_of_range("invalid array<T, N> subscript");
    return std::size_t(number);
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == line) return i;
  throw std::invalid_argument(line);
}

} // namespace OM
