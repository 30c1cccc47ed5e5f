#include <om/import/sfztext.h>

#include <kvlib/io/stream.h>
#include <kvlib/io/textstream.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace OM::Import {

namespace {

// The C locale's classes, as the patterns' \s and \w have them.
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isWord(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skipSpace(std::string_view s, std::size_t i) noexcept {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// Whether an opcode's value may end at each position: what follows is the end, a header, or
// white space and the next "name=". One pass from the right.
std::vector<char> valueEnds(std::string_view s) {
  const std::size_t n = s.size();
  std::vector<char> wordEq(n + 1, 0), spaceWordEq(n + 1, 0), ends(n + 1, 0);
  for (std::size_t q = n; q-- > 0;) {
    wordEq[q] = isWord(s[q]) && q + 1 < n && (s[q + 1] == '=' || wordEq[q + 1]);
    spaceWordEq[q] = isSpace(s[q]) && q + 1 < n && (isSpace(s[q + 1]) ? spaceWordEq[q + 1] : wordEq[q + 1]);
  }
  ends[n] = 1;
  for (std::size_t p = 0; p < n; ++p) ends[p] = s[p] == '<' || spaceWordEq[p];
  return ends;
}

} // namespace

bool SFZText::matchDefine(std::string_view line, std::string_view& name, std::string_view& value) {
  std::size_t i = skipSpace(line, 0);
  constexpr std::string_view word = "#define";
  if (line.substr(i, word.size()) != word) return false;
  i += word.size();
  std::size_t j = skipSpace(line, i);
  if (j == i || j >= line.size() || line[j] != '$') return false;
  std::size_t k = j;
  while (k < line.size() && !isSpace(line[k])) ++k;
  if (k - j < 2) return false;
  std::size_t v = skipSpace(line, k);
  if (v == k || v >= line.size()) return false;
  std::size_t e = v;
  while (e < line.size() && !isSpace(line[e])) ++e;
  if (skipSpace(line, e) != line.size()) return false;
  name = line.substr(j, k - j);
  value = line.substr(v, e - v);
  return true;
}

bool SFZText::matchInclude(std::string_view line, std::string_view& path) {
  std::size_t i = skipSpace(line, 0);
  constexpr std::string_view word = "#include";
  if (line.substr(i, word.size()) != word) return false;
  i += word.size();
  std::size_t j = skipSpace(line, i);
  if (j == i || j >= line.size() || line[j] != '"') return false;
  // The closing quote is the last one followed by nothing but white space.
  std::size_t end = line.size();
  while (end > j + 1 && isSpace(line[end - 1])) --end;
  if (end <= j + 1 || line[end - 1] != '"') return false;
  path = line.substr(j + 1, end - 1 - (j + 1));
  return true;
}

void SFZText::scanLine(std::string_view s, Handler& handler) {
  const std::vector<char> ends = valueEnds(s);
  // The last quotation mark of each kind that a value may end with.
  std::size_t lastDouble = std::string_view::npos, lastSingle = std::string_view::npos;
  for (std::size_t p = 0; p < s.size(); ++p)
    if (ends[p + 1]) {
      if (s[p] == '"') lastDouble = p;
      if (s[p] == '\'') lastSingle = p;
    }
  std::size_t cursor = 0;
  while (cursor < s.size()) {
    const std::size_t start = skipSpace(s, cursor);
    // A header: "<", a word, ">".
    if (start < s.size() && s[start] == '<') {
      std::size_t w = start + 1;
      while (w < s.size() && isWord(s[w])) ++w;
      if (w > start + 1 && w < s.size() && s[w] == '>') {
        handler.header(s.substr(start, w + 1 - start));
        cursor = w + 1;
        continue;
      }
    }
    // An opcode: a word, "=", and a value.
    std::size_t w = start;
    while (w < s.size() && isWord(s[w])) ++w;
    if (w > start && w < s.size() && s[w] == '=') {
      const std::size_t v = w + 1;
      std::size_t run = v;
      while (run < s.size() && s[run] != '=' && s[run] != '<') ++run;
      std::size_t valueEnd = std::string_view::npos;
      if (run > v) {
        if (ends[run]) {
          valueEnd = run;
        } else {
          // The run stops at "=": it ends with the next name, white space before it; the value
          // keeps all of that white space but one character.
          std::size_t name = run;
          while (name > v && isWord(s[name - 1])) --name;
          if (name < run && name - 1 > v && isSpace(s[name - 1])) valueEnd = name - 1;
        }
      }
      if (valueEnd == std::string_view::npos && v < s.size()) {
        const std::size_t last = s[v] == '"' ? lastDouble : s[v] == '\'' ? lastSingle : std::string_view::npos;
        if (last != std::string_view::npos && last > v) valueEnd = last + 1;
      }
      if (valueEnd != std::string_view::npos) {
        handler.opcode(s.substr(start, w - start), s.substr(v, valueEnd - v));
        cursor = valueEnd;
        continue;
      }
    }
    ++cursor;
  }
}

void SFZText::processLine(std::string line, const KVLib::URL& file) {
  if (std::size_t c = line.find("//"); c != std::string::npos) line.erase(c);
  while (!line.empty() && isSpace(line.back())) line.pop_back();
  if (line.empty()) return;
  std::string_view name, value, path;
  if (matchDefine(line, name, value)) {
    m_defines[std::string(name)] = std::string(value);
    return;
  }
  if (matchInclude(line, path)) {
    // A backslash in a path from a file is a separator.
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    processFile(file.parent().resolvePath(KVLib::URL::escape(p), false));
    return;
  }
  // Macros: "$" and what follows up to white space or "="; a replacement is not searched again.
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '$' || i + 1 >= line.size() || isSpace(line[i + 1]) || line[i + 1] == '=') continue;
    std::size_t e = i + 1;
    while (e < line.size() && !isSpace(line[e]) && line[e] != '=') ++e;
    out.append(line, from, i - from);
    out += m_defines[line.substr(i, e - i)];
    from = e;
    i = e - 1;
  }
  if (from > 0) {
    out.append(line, from, std::string::npos);
    line = std::move(out);
  }
  scanLine(line, m_handler);
}

void SFZText::processText(std::istream& text, const KVLib::URL& file) {
  std::string line;
  auto flush = [&] {
    processLine(std::move(line), file);
    line.clear();
  };
  std::istreambuf_iterator<char> it(text), end;
  bool pendingCR = false;
  for (; it != end; ++it) {
    const char c = *it;
    if (pendingCR) {
      pendingCR = false;
      if (c == '\n') continue;  // the LF of a CR LF
    }
    if (c == '\n' || c == '\r') {
      pendingCR = c == '\r';
      flush();
      continue;
    }
    if (line.size() >= maxLine) throw std::runtime_error("SFZ line too long in " + file.text());
    line += c;
  }
  if (!line.empty()) flush();
}

void SFZText::processFile(const KVLib::URL& url) {
  if (std::find(m_open.begin(), m_open.end(), url.text()) != m_open.end())
    throw std::runtime_error("SFZ file includes itself: " + url.text());
  if (int(m_open.size()) >= maxDepth) throw std::runtime_error("SFZ includes nested too deeply: " + url.text());
  if (url.scheme() == "file") {
    // A FIFO or a device would block the load.
    std::error_code ec;
    const auto status = std::filesystem::status(url.localPath(), ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
      throw std::runtime_error("Not a regular file: " + url.localPath());
  }
  std::unique_ptr<KVLib::IO::InStream> in = url.openInStream();
  KVLib::IO::ucinstream text(*in);
  m_open.push_back(url.text());
  try {
    processText(text, url);
  } catch (...) {
    m_open.pop_back();
    throw;
  }
  m_open.pop_back();
}

} // namespace OM::Import
