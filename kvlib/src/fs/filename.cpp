/*
 * Takes paths apart, joins them and compares them as plain text, accepting both slashes as
 * separators. The view functions return parts of the caller's string, which must outlive them.
 * Filename keeps its text normalised by passing it through normalisePath() whenever it is built or
 * extended, and PathBuilder joins parts without doubling separators. ExtensionPattern matches
 * extensions against simple wildcards.
 */
#include <kvlib/fs/filename.h>
#include <kvlib/fs/file.h>

#include <stdexcept>

namespace KVLib::FS {
namespace {

constexpr bool isReplacedChar(char c) noexcept {
  switch (c) {
  case '|': case '?': case '*': case '<': case '>': case '"': case '\0':
    return true;
  default:
    return false;
  }
}

// ASCII only and independent of the locale; bytes of multi-byte characters pass through unchanged.
constexpr char upperAscii(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::size_t lastSeparator(std::string_view p) noexcept { return p.find_last_of("/\\"); }

} // namespace

void sanitise(std::u16string& text) {
  for (auto& c : text) {
    if (c == u'/' || c == u'\\') c = char16_t(separator);
    else if (!isValidNameChar(c)) c = u'_';
  }
}

void normalisePath(std::string& text) {
  for (auto& c : text) {
    if (isSeparator(c)) c = separator;
    else if (isReplacedChar(c)) c = '_';
  }
  // Drops one trailing separator, but leaves a lone one, which is the root.
  if (text.size() > 1 && text.back() == separator) text.pop_back();
}

std::string_view parentView(std::string_view path) noexcept {
  auto s = lastSeparator(path);
  if (s == std::string_view::npos) return {};
  // The root is the folder of "/a", as the drive is of a Windows "C:\a".
  if (s == 0 && path.size() > 1) return path.substr(0, 1);
  return path.substr(0, s);
}

std::string_view nameView(std::string_view path) noexcept {
  auto s = lastSeparator(path);
  return s == std::string_view::npos ? path : path.substr(s + 1);
}

// The result includes the dot. The last dot must belong to the last element: "a.b/c" has no
// extension, "a/b.c" has ".c".
std::string_view extensionView(std::string_view path) noexcept {
  auto d = path.rfind('.');
  if (d == std::string_view::npos) return {};
  auto s = lastSeparator(path);
  // The dot must not begin the element: ".hidden" has no extension.
  if (s == std::string_view::npos ? d < 1 : d < s + 2) return {};
  return path.substr(d);
}

std::string_view stemView(std::string_view path) noexcept {
  auto name = nameView(path);
  auto d = name.rfind('.');
  // A leading dot is part of the name, so ".hidden" is its own stem, while "a.tar.gz" gives
  // "a.tar".
  if (d == std::string_view::npos || d == 0) return name;
  return name.substr(0, d);
}

// Takes the new extension with or without its dot, and an empty one removes the old: "a/b.txt"
// with "md" gives "a/b.md".
std::string replaceExtension(std::string_view path, std::string_view extension) {
  auto old = extensionView(path);
  std::string r(path.substr(0, path.size() - old.size()));
  if (!extension.empty() && extension.front() != '.') r += '.';
  r += extension;
  return r;
}

PathBuilder& PathBuilder::append(std::string_view part) {
  while (part.size() > 1 && isSeparator(part.back())) part.remove_suffix(1);
  if (part.empty()) return *this;
  // Adds a separator only if neither side brings one: "a" with "b" and "a" with "/b/" both end as
  // "a/b".
  if (!m_text.empty() && !isSeparator(m_text.back()) && !isSeparator(part.front())) m_text += separator;
  // After a lone root separator the part's own leading ones would double it.
  if (!m_text.empty() && isSeparator(m_text.back())) {
    while (!part.empty() && isSeparator(part.front())) part.remove_prefix(1);
  }
  m_text += part;
  return *this;
}

PathBuilder& PathBuilder::append(const PathPart& part) {
  // A start equal to the size is allowed and appends nothing; substr() cuts an overlong length.
  if (part.start > part.text.size()) throw std::out_of_range("offset");
  return append(part.text.substr(part.start, part.length));
}

// Orders two ranges without regard to ASCII case or the kind of slash; a shorter range comes
// before a longer one that begins with it.
int pathCompare(std::string_view a, std::size_t aStart, std::size_t aLength,
                std::string_view b, std::size_t bStart, std::size_t bLength) {
  if (aStart > a.size() || bStart > b.size()) throw std::out_of_range("invalid string position");
  a = a.substr(aStart, aLength);
  b = b.substr(bStart, bLength);
  auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The choice of upper case affects the order: '_' (95) sorts after 'Z' (90), where lower-case
    // letters would come after it.
    char x = isSeparator(a[i]) ? '/' : upperAscii(a[i]);
    char y = isSeparator(b[i]) ? '/' : upperAscii(b[i]);
    if (x != y) return int(static_cast<unsigned char>(x)) - int(static_cast<unsigned char>(y));
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Filename::Filename(std::string text) : m_text(std::move(text)) { normalisePath(m_text); }

Filename Filename::join(std::string_view folder, std::string_view relative) {
  return Filename(joinPath(folder, relative));
}

Filename& Filename::operator/=(std::string_view b) {
  m_text = joinPath(m_text, b);
  normalisePath(m_text);
  return *this;
}

Filename Filename::withExtension(std::string_view extension) const {
  return Filename(replaceExtension(m_text, extension));
}

bool Filename::exists() const noexcept { return FS::exists(m_text); }
bool Filename::isFile() const noexcept { return FS::isFile(m_text); }

Filename& Filename::resolve() {
  // Without a shortcut to follow, the name stays as it is.
  if (auto r = resolveShortcut(m_text)) *this = Filename(std::move(*r));
  return *this;
}

} // namespace KVLib::FS

namespace KVLib {

bool ExtensionPattern::matches(std::string_view extension, std::string_view pattern) {
  // Only the extension loses its dot, so patterns are written without one.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return false;
  auto n = std::min(extension.size(), pattern.size());
  std::size_t i = 0;
  for (; i < n; ++i) {
    if (pattern[i] == '?') continue;
    if (FS::lowerAscii(pattern[i]) != FS::lowerAscii(extension[i])) break;
  }
  // The pattern is used up, which is a match only if the extension is too: "t?t" accepts "txt" but
  // not "txts".
  if (i == pattern.size()) return i == extension.size();
  // "htm*" accepts "html", but not "htm", where i has reached n. The throw below needs the
  // comparison to get as far as the '*': "a*b" simply fails on "x".
  if (i < n && pattern[i] == '*') {
    // A final '*' stands for one or more characters; anything after it is not supported.
    if (i + 1 == pattern.size()) return true;
    throw std::invalid_argument("Unsupported extension pattern: " + std::string(pattern));
  }
  return false;
}

} // namespace KVLib
