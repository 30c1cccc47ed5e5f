/*
 * Counts up the whitespace-separated number ending current, plain or parenthesised, so "a 9"
 * becomes "a 10"; anything else yields base plus " (1)".
 */
#include <kvlib/text/numbered.h>

#include <regex>
#include <stdexcept>

namespace KVLib {

std::string nextNumberedName(const std::string& base, const std::string& current) {
  static const std::regex numbered(R"(.*\s(?:\((\d+)\)|(\d+)))");
  std::smatch m;
  if (!std::regex_match(current, m, numbered)) return base + " (1)";
  const int group = m[1].matched ? 1 : 2;
  long n;
  try {
    n = std::stol(m[group].str());
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stol argument out of range");
  }
  // Only the digits are replaced, so the parentheses stay in place.
  const auto pos = static_cast<std::size_t>(m.position(group));
  return current.substr(0, pos) + std::to_string(n + 1) + current.substr(pos + m.length(group));
}

} // namespace KVLib
