// The Content-Type rule of the feed download: the whole value must be
// ^\s*([^;\s]+)\s*(?:\;\s*(?:encoding|charset)=(\S+))?\s*$ (case-blind), a media type with at
// most one charset or encoding parameter. Written by hand: a regex engine's backtracking
// recursion overflows the stack on a long value, while the pattern needs no backtracking at all.
#pragma once

#include <string_view>

namespace KVProductRss::detail {

struct ContentTypeMatch {
  bool matched = false;
  std::string_view charset; // the parameter's value (into the input); empty without one
};

// \s is the ASCII white space of the pattern: space, tab, line feed, vertical tab, form feed and
// carriage return; every other byte, 0x80 and up included, is a non-blank.
ContentTypeMatch matchContentType(std::string_view value) noexcept;

} // namespace KVProductRss::detail
