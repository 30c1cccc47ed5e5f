// Product version numbers: three numbers, a suffix word and a two-part build number, parsed, printed and ordered.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace KVLib {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::uint32_t build = 0; // first number in the high 16 bits, second in the low 16 bits
  std::string suffix;      // letters, digits or "_"; empty when none

  // All numbers always: "major.minor.patch<suffix> high.low".
  std::string fullText() const;
  // The short form that operator<< writes.
  std::string shortText() const;

  friend bool operator==(const Version&, const Version&) = default;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b) noexcept;
};

// Reads one line; it must be a whole version ("2.5", "2.5.1b", "2.5.1b 12.34"), else
// std::invalid_argument with the line as message. Numbers that do not fit throw std::out_of_range.
// Fields the text does not mention are left as they were.
std::istream& operator>>(std::istream& in, Version& v);

// "major.minor", then ".patch" when patch or suffix is set, the suffix, and " high.low" when build is set.
std::ostream& operator<<(std::ostream& out, const Version& v);

} // namespace KVLib
