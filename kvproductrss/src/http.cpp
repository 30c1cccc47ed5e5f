/*
 * Orders header names with A to Z folded to lower case, so Headers finds "content-type" under
 * "Content-Type"; other bytes compare unchanged.
 */
#include <kvproductrss/http.h>

#include <algorithm>

namespace KVProductRss::Http {

bool CaseBlindLess::operator()(std::string_view a, std::string_view b) const noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

} // namespace KVProductRss::Http
