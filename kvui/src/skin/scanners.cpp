#include "scanners.h"

namespace KVUi::SkinScan {
namespace {

constexpr auto npos = std::string_view::npos;

// The classes of Perl's \s and \w over bytes, in the classic locale.
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isWord(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

Group group(std::size_t a, std::size_t b) { return Group{a, b - a}; }

// Reads one character at a time through a cursor, so that the string and stream forms agree.
template <typename Next>
std::string strip(Next next) {
  std::string out;
  bool dq = false, sq = false;
  int c = next();
  while (c >= 0) {
    if (c == '"') {
      if (!sq) dq = !dq;
      out += '"';
      c = next();
    } else if (c == '\'') {
      if (!dq) sq = !sq;
      out += '\'';
      c = next();
    } else if (c == '\\') {
      out += '\\';
      c = next();
      if (c == '"' || c == '\'') {
        out += char(c);
        c = next();
      }
    } else if (c == '/' && !dq && !sq) {
      c = next();
      if (c == '*') {
        int depth = 1;
        int prev = -1;
        while (depth > 0) {
          c = next();
          if (c < 0) return out;   // the stream ended inside a comment
          if (c == '\n') out += '\n';
          if (prev == '/' && c == '*') {
            ++depth;
            c = -2;   // a "*" that opened a comment does not also close one
          } else if (prev == '*' && c == '/') {
            --depth;
            c = -2;
          }
          prev = c;
        }
        c = next();
      } else if (c == '/') {
        do c = next(); while (c >= 0 && c != '\n');
        out += '\n';
        if (c >= 0) c = next();
      } else {
        out += '/';
      }
    } else {
      out += char(c);
      c = next();
    }
  }
  return out;
}

} // namespace

std::string removeComments(std::istream& in) {
  return strip([&in]() -> int {
    const auto c = in.get();
    return c == std::istream::traits_type::eof() ? -1 : static_cast<unsigned char>(c);
  });
}

std::string removeComments(std::string_view text) {
  std::size_t i = 0;
  return strip([&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; });
}

std::optional<Match> findImport(std::string_view t, std::size_t from) {
  const std::size_t n = t.size();
  static constexpr std::string_view keyword = "@import";
  for (std::size_t at = t.find(keyword, from); at != npos; at = t.find(keyword, at + 1)) {
    std::size_t i = at + keyword.size();
    const std::size_t spaces = i;
    while (i < n && isSpace(t[i])) ++i;
    if (i == spaces) continue;
    Match m;
    if (t.compare(i, 4, "url(") == 0) {
      i += 4;
      if (i < n && t[i] == '"') ++i;
      const std::size_t a = i;
      while (i < n && t[i] != '"' && t[i] != '\\' && t[i] != ')') ++i;
      if (i == a) continue;
      m.groups[0] = group(a, i);
      if (i < n && t[i] == '"') ++i;
      if (i >= n || t[i] != ')') continue;
      ++i;
    } else if (i < n && t[i] == '"') {
      const std::size_t a = ++i;
      while (i < n && t[i] != '"') ++i;
      if (i >= n || i == a) continue;
      m.groups[1] = group(a, i);
      ++i;
    } else {
      continue;
    }
    if (i < n && isSpace(t[i])) {
      const std::size_t a = i;
      while (i < n && (isSpace(t[i]) || isWord(t[i]) || t[i] == '|')) ++i;
      m.groups[2] = group(a, i);
    }
    while (i < n && isSpace(t[i])) ++i;
    if (i < n && t[i] == ';') ++i;
    // (?:$|[\r\n]|) takes nothing: "$" holds before every line break, and only the inside of a
    // CR LF pair could make it fail, which the blanks taken above never stop at.
    // The statement starts at the white space run before "@import", but not before where the
    // search began.
    std::size_t start = at;
    while (start > from && isSpace(t[start - 1])) --start;
    m.whole = group(start, i);
    return m;
  }
  return std::nullopt;
}

std::optional<Match> findRule(std::string_view t, std::size_t from) {
  const std::size_t n = t.size();
  std::size_t open = npos, close = npos;   // the first "{" after p, the first "}" after open
  for (std::size_t p = from; p + 1 < n; ++p) {
    if (isSpace(t[p])) continue;
    if (open == npos || open <= p) {
      open = t.find('{', p + 1);
      if (open == npos) return std::nullopt;
      close = t.find('}', open + 1);
      if (close == npos) return std::nullopt;   // no later start finds one either
    }
    if (open == p + 1 || close == open + 1) continue;
    Match m;
    m.whole = group(p, close + 1);
    m.groups[0] = group(p, open);
    m.groups[1] = group(open + 1, close);
    return m;
  }
  return std::nullopt;
}

std::optional<Match> findDeclaration(std::string_view t, std::size_t from) {
  const std::size_t n = t.size();
  const std::size_t lastSemi = t.rfind(';');
  std::size_t p = from;
  while (p < n) {
    while (p < n && isSpace(t[p])) ++p;
    if (p >= n) break;
    std::size_t r = p;
    while (r < n && !isSpace(t[r])) ++r;
    // Colons that may end the name, the greediest first: one after the blanks behind the run,
    // then the run's own from its end.
    std::size_t q = r;
    while (q < n && isSpace(t[q])) ++q;
    std::size_t colon = npos;
    if (q < n && t[q] == ':' && q > p) colon = q;
    // A later start within the run sees only a subset of these colons, so only p can match.
    auto tryColon = [&](std::size_t k) -> std::optional<Match> {
      const std::size_t semi = t.find(';', k + 1);
      if (semi == npos) return std::nullopt;
      Match m;
      m.whole = group(p, semi + 1);
      // The name ends where the run of non-blanks ends or at the colon, whichever is first.
      m.groups[0] = group(p, std::min(k, r));
      m.groups[1] = group(k + 1, semi);
      return m;
    };
    if (colon != npos)
      if (auto m = tryColon(colon)) return m;
    for (std::size_t k = r; k-- > p + 1;) {
      if (t[k] != ':') continue;
      if (lastSemi == npos || lastSemi < k) continue;
      if (auto m = tryColon(k)) return m;
      break;
    }
    p = r;
  }
  return std::nullopt;
}

std::optional<Match> findSeparator(std::string_view t, std::size_t from) {
  const std::size_t comma = t.find(',', from);
  if (comma == npos) return std::nullopt;
  std::size_t a = comma;
  while (a > from && isSpace(t[a - 1])) --a;
  std::size_t b = comma + 1;
  while (b < t.size() && isSpace(t[b])) ++b;
  Match m;
  m.whole = group(a, b);
  return m;
}

std::optional<Match> findToken(std::string_view t, std::size_t from) {
  const std::size_t n = t.size();
  std::size_t p = from;
  while (p < n && isSpace(t[p])) ++p;
  if (p >= n) return std::nullopt;
  Match m;
  if (t[p] == '"') {
    const std::size_t close = t.find('"', p + 1);
    if (close != npos) {
      m.whole = m.groups[0] = group(p, close + 1);
      return m;
    }
  }
  if (isWord(t[p]) || t[p] == '-') {
    std::size_t i = p;
    while (i < n && (isWord(t[i]) || t[i] == '-')) ++i;
    if (i < n && t[i] == '(') {
      ++i;
      // The arguments may hold one further level of parentheses.
      for (;;) {
        if (i >= n) break;
        if (t[i] == ')') {
          m.whole = m.groups[0] = group(p, i + 1);
          return m;
        }
        if (t[i] == '(') {
          std::size_t j = i + 1;
          while (j < n && t[j] != '(' && t[j] != ')') ++j;
          if (j >= n || t[j] == '(') break;
          i = j + 1;
          continue;
        }
        ++i;
      }
    }
  }
  std::size_t i = p;
  while (i < n && !isSpace(t[i])) ++i;
  m.whole = m.groups[0] = group(p, i);
  return m;
}

std::vector<std::string> splitSelectors(std::string_view g) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (auto m = findSeparator(g, from)) {
    pieces.emplace_back(g.substr(from, m->whole.pos - from));
    from = m->whole.pos + m->whole.len;
  }
  if (from < g.size() || pieces.empty()) pieces.emplace_back(g.substr(from));
  return pieces;
}

std::vector<std::string> tokens(std::string_view value) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (auto m = findToken(value, from)) {
    out.emplace_back(m->whole.in(value));
    from = m->whole.pos + m->whole.len;
  }
  return out;
}

} // namespace KVUi::SkinScan
