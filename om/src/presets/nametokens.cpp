#include <om/presets/nametokens.h>

namespace OM {

namespace {

// The tokenizer's two patterns, matched by hand (std::regex is several times slower):
// separators "[_\-\s]+" and note names
// "[a-gA-G]\-?\d+|[cdfgaCDFGA]#\-?\d+|[degabDEGAB]b\-?\d+", alternatives in that order.
bool isSeparator(char c) {
  return c == '_' || c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool oneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The length of an optional "-" and one or more digits at `at`, or 0.
std::size_t octave(std::string_view s, std::size_t at) {
  if (at < s.size() && s[at] == '-' && at + 1 < s.size() && isDigit(s[at + 1])) ++at;
  const std::size_t start = at;
  while (at < s.size() && isDigit(s[at])) ++at;
  if (at == start) return 0;
  return at;
}

// The end of the note name that starts at `i`, or 0.
std::size_t noteAt(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (oneOf(c, "abcdefgABCDEFG"))
    if (const std::size_t end = octave(s, i + 1)) return end;
  if (i + 1 < s.size() && s[i + 1] == '#' && oneOf(c, "cdfgaCDFGA"))
    if (const std::size_t end = octave(s, i + 2)) return end;
  if (i + 1 < s.size() && s[i + 1] == 'b' && oneOf(c, "degabDEGAB"))
    if (const std::size_t end = octave(s, i + 2)) return end;
  return 0;
}

void splitPlain(std::string_view text, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
}

} // namespace

std::vector<std::string> tokenizeName(std::string_view name, bool detectNoteNames) {
  std::vector<std::string> out;
  if (!detectNoteNames) {
    splitPlain(name, out);
    return out;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::size_t end = noteAt(name, i);
    if (!end) continue;
    splitPlain(name.substr(from, i - from), out);
    out.emplace_back(name.substr(i, end - i));
    from = end;
    i = end - 1;
  }
  splitPlain(name.substr(from), out);
  return out;
}

bool isMidiNoteName(std::string_view token) {
  if (token.empty() || noteAt(token, 0) != token.size()) return false;
  static constexpr int pitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int key = pitch[(token[0] | 0x20) - 'a'];
  std::size_t i = 1;
  if (token.size() > 1 && token[1] == '#') key += 1, ++i;
  else if (token.size() > 1 && token[1] == 'b') key -= 1, ++i;
  const std::string_view octave = token.substr(i);
  if (octave != "-1" && octave.size() != 1) return false;
  key += 12 * (octave == "-1" ? 0 : octave[0] - '0' + 1);
  return key >= 0 && key <= 127;
}

} // namespace OM
