#include "contenttype.h"

namespace KVProductRss::detail {
namespace {

constexpr bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view word) noexcept {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

} // namespace

// Each part can only end where the next one cannot start (a blank, a ";", the end), so one
// left-to-right pass takes the same path as the pattern's backtracking would.
ContentTypeMatch matchContentType(std::string_view v) noexcept {
  std::size_t i = 0;
  const std::size_t n = v.size();
  const auto skipBlanks = [&] {
    while (i < n && isBlank(v[i])) ++i;
  };
  skipBlanks();
  const std::size_t typeStart = i;
  while (i < n && !isBlank(v[i]) && v[i] != ';') ++i;
  if (i == typeStart) return {};
  skipBlanks();
  if (i == n) return {true, {}};
  if (v[i] != ';') return {};
  ++i;
  skipBlanks();
  const std::string_view rest = v.substr(i);
  if (startsWithNoCase(rest, "encoding")) i += 8;
  else if (startsWithNoCase(rest, "charset")) i += 7;
  else return {};
  if (i == n || v[i] != '=') return {};
  ++i;
  const std::size_t valueStart = i;
  while (i < n && !isBlank(v[i])) ++i;
  if (i == valueStart) return {};
  const std::string_view charset = v.substr(valueStart, i - valueStart);
  skipBlanks();
  if (i != n) return {};
  return {true, charset};
}

} // namespace KVProductRss::detail
