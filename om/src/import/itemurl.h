// What the container formats share in reading their item URLs: decimal indices of parameters
// and fragments, with the messages users have always seen for a bad one.
#pragma once

#include <kvlib/url/url.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace OM::Import::detail {

// A decimal index: std::invalid_argument "invalid stoul argument" when the text does not begin
// with a digit (an absent component included), std::out_of_range "stoul argument out of range"
// beyond 32 bits. Digits stop at the first other character.
inline std::uint32_t indexOf(std::string_view text, std::string_view function = "stoul",
                             std::uint64_t maximum = 0xFFFFFFFFu) {
  if (!text.data() || text.empty() || text.front() < '0' || text.front() > '9')
    throw std::invalid_argument("invalid " + std::string(function) + " argument");
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > maximum) throw std::out_of_range(std::string(function) + " argument out of range");
  }
  return std::uint32_t(value);
}
// The same with the messages and range of a signed 32-bit reading.
inline std::uint32_t intIndexOf(std::string_view text) { return indexOf(text, "stoi", 0x7FFFFFFF); }
// The index a URL's "name=value" parameter holds.
inline std::uint32_t parameterIndex(const KVLib::URL& url, std::string_view name) { return indexOf(url.parameter(name)); }

} // namespace OM::Import::detail
