// Event tags as text for test logs and messages: the eight characters, the first from the most
// significant byte.
#pragma once

#include <cstdint>
#include <string>

namespace KVUiTest {

inline std::string tagName(std::uint64_t t) {
  std::string s(8, ' ');
  for (int i = 7; i >= 0; --i, t >>= 8) s[std::size_t(i)] = char(t & 0xff);
  return s;
}

// Without the blanks and zeros that pad short names ('EDITEND ' reads "EDITEND").
inline std::string shortTagName(std::uint64_t t) {
  std::string s = tagName(t);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

} // namespace KVUiTest
