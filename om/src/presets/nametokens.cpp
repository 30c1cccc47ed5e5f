#include <om/presets/nametokens.h>

#include <regex>

namespace OM {

namespace {

void splitPlain(std::string_view text, std::vector<std::string>& out) {
  static const std::regex separators(R"([_\-\s]+)");
  using It = std::string_view::const_iterator;
  std::regex_token_iterator<It> it(text.begin(), text.end(), separators, -1), end;
  for (; it != end; ++it)
    if (it->length() > 0) out.emplace_back(it->first, it->second);
}

} // namespace

std::vector<std::string> tokenizeName(std::string_view name, bool detectNoteNames) {
  std::vector<std::string> out;
  if (!detectNoteNames) {
    splitPlain(name, out);
    return out;
  }
  static const std::regex note(R"([a-gA-G]\-?\d+|[cdfgaCDFGA]#\-?\d+|[degabDEGAB]b\-?\d+)");
  std::match_results<std::string_view::const_iterator> m;
  std::string_view rest = name;
  while (std::regex_search(rest.begin(), rest.end(), m, note)) {
    splitPlain(rest.substr(0, std::size_t(m.position(0))), out);
    out.emplace_back(m[0].first, m[0].second);
    rest.remove_prefix(std::size_t(m.position(0) + m.length(0)));
  }
  splitPlain(rest, out);
  return out;
}

} // namespace OM
