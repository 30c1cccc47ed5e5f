// Enumeration values typed in and stored in XML by name, and the text of the sample start
// offset, whose value is a time, a percentage, a phase percentage or a sample count.
#pragma once

#include <kvplug/names/enumnames.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <variant>

namespace KVPlug {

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
