// The scanners of the skin language that run over a whole source or value. Each gives exactly the
// matches of a Perl pattern searched repeatedly (the tests hold the patterns and compare), but in
// time linear in the input: the patterns themselves backtrack exponentially or go quadratic on
// damaged text.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KVUi::SkinScan {

// A sub-match: offset and length in the scanned text; npos offset when the group did not take part.
struct Group {
  std::size_t pos = std::string_view::npos;
  std::size_t len = 0;
  bool matched() const noexcept { return pos != std::string_view::npos; }
  std::string_view in(std::string_view text) const { return matched() ? text.substr(pos, len) : std::string_view(); }
};

struct Match {
  Group whole;
  Group groups[3];
};

// Comment removal: nested block comments, line comments, quotes; line feeds inside comments kept.
std::string removeComments(std::istream& in);
std::string removeComments(std::string_view text);

// (?:^|[\r\n]*)\s*@import\s+(?:url\("?([^"\\)]+)"?\)|"([^"]+)")(\s+[\w|\s]*)?\s*;?(?:$|[\r\n]|)
std::optional<Match> findImport(std::string_view text, std::size_t from);
// ([^\s][^\{]+)\{([^\}]+)\}
std::optional<Match> findRule(std::string_view text, std::size_t from);
// (\S+)\s*:([^;]*);
std::optional<Match> findDeclaration(std::string_view text, std::size_t from);
// \s*,\s*
std::optional<Match> findSeparator(std::string_view text, std::size_t from);
// ("[^"]*"|[\w-]+\(([^()]*|\([^()]*\))*\)|[^\s]+)   (group 2 is not reported)
std::optional<Match> findToken(std::string_view text, std::size_t from);

// The pieces of a selector group between separators; a trailing separator makes no last piece.
std::vector<std::string> splitSelectors(std::string_view group);
// The whole matches of the token pattern.
std::vector<std::string> tokens(std::string_view value);

} // namespace KVUi::SkinScan
