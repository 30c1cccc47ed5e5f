// Standard-library failures with the texts our messages and logs have always shown, whatever
// library we are built against.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace KVPlug::detail {

[[noreturn]] inline void throwArraySubscript() { throw std::out_of_range("invalid array<T, N> subscript"); }
[[noreturn]] inline void throwVectorSubscript() { throw std::out_of_range("invalid vector<T> subscript"); }

// std::stoi in base 10: leading blanks and a sign allowed, the rest after the digits ignored.
inline int stoi10(const std::string& text) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p) throw std::invalid_argument("invalid stoi argument");
  if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw std::out_of_range("stoi argument out of range");
  return int(v);
}

} // namespace KVPlug::detail
