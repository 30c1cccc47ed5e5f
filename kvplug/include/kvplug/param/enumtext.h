// Enumeration values typed in and stored in XML by name, and the text of the sample start
// offset, whose value is a time, a percentage, a phase percentage or a sample count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <variant>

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

// The sample start offset: its alternatives in order, each with its tag in the text.
struct StartOffset {
  enum Kind : std::size_t { Time = 0, Percent = 1, Phase = 2, Samples = 3 };
  // Milliseconds 0..100000, percent of the sample 0..100, percent of the root key's cycle
  // 0..100, sample frames.
  using Value = std::variant<float, float, float, std::uint32_t>;

  static constexpr float maxTime = 100000;
  static constexpr float maxPercent = 100;

  // "T", "%", "p%", "S"; std::out_of_range above 3.
  static std::string_view typeTag(std::size_t index);
  // "~T;250ms", "~%;12.5%", "~p%;3.1%", "~S;1000".
  static std::ostream& write(std::ostream& out, const Value& v);
  // The tagged form, or a time (units allowed) without a tag. Values are limited to their
  // alternative's range; an unknown tag throws std::invalid_argument "Could not determine
  // type: " and the tag, and v keeps its value when anything throws.
  static std::istream& read(std::istream& in, Value& v);
};

} // namespace KVPlug
