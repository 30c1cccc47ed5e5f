// File names in one normalised form, and the path operations on plain text views:
// folder part, last element, stem, extension, joining, comparison and extension patterns.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace KVLib {

class URL;

namespace FS {

// The separator of normalised names. '\' is accepted as a separator on input too,
// since names written on Windows reach us that way.
inline constexpr char separator = '/';

constexpr bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

// False for the characters that are not allowed in a name element: / \ | ? * < > " and NUL.
constexpr bool isValidNameChar(char32_t c) noexcept {
  switch (c) {
  case U'/': case U'\\': case U'|': case U'?': case U'*': case U'<': case U'>': case U'"': case U'\0':
    return false;
  default:
    return true;
  }
}

// In place: separators become '/', the other characters isValidNameChar rejects become '_'.
void sanitise(std::u16string& text);

// Normalises in place: '\' and '/' become '/', | ? * < > " and NUL become '_', and one
// final separator is dropped unless the whole name is a lone separator.
void normalisePath(std::string& text);

// Views into their argument.
std::string_view parentView(std::string_view path) noexcept;    // before the last separator ("/" for "/a"), or empty
std::string_view nameView(std::string_view path) noexcept;      // after the last separator
std::string_view stemView(std::string_view path) noexcept;      // last element without its extension
std::string_view extensionView(std::string_view path) noexcept; // ".ext", or empty
std::string replaceExtension(std::string_view path, std::string_view extension);

// A part of a path cut to [start, start + length); a start beyond the part throws
// std::out_of_range "offset" when the part is joined.
struct PathPart {
  std::string_view text;
  std::size_t start = 0;
  std::size_t length = std::string_view::npos;
};
inline PathPart subPath(std::string_view text, std::size_t start,
                        std::size_t length = std::string_view::npos) noexcept {
  return {text, start, length};
}

// Text built from path parts joined with one separator between them. Trailing
// separators of a part go (a lone separator stays); the first part keeps its leading one,
// so "/home/a" joined with "b" stays absolute.
class PathBuilder {
public:
  PathBuilder() = default;
  explicit PathBuilder(std::string initial) : m_text(std::move(initial)) {}

  PathBuilder& append(std::string_view part);
  PathBuilder& append(const PathPart& part);
  template <typename Range>
    requires requires(const Range& r) { std::begin(r); std::end(r); } &&
             (!std::is_convertible_v<const Range&, std::string_view>)
  PathBuilder& append(const Range& parts) {
    for (const auto& p : parts) append(std::string_view(p));
    return *this;
  }

  const std::string& str() const& noexcept { return m_text; }
  std::string str() && noexcept { return std::move(m_text); }
  operator std::string_view() const noexcept { return m_text; }

private:
  std::string m_text;
};

// The parts joined in order: texts, views, PathParts, or ranges of views.
template <typename... Parts>
std::string joinPaths(const Parts&... parts) {
  PathBuilder b;
  (b.append(parts), ...);
  return std::move(b).str();
}
template <typename A, typename B>
std::string joinPath(const A& a, const B& b) {
  return joinPaths(a, b);
}

// Compares without regard to ASCII case and with '\' equal to '/'; the first difference
// decides, a prefix orders first. A start beyond its text throws std::out_of_range.
int pathCompare(std::string_view a, std::size_t aStart, std::size_t aLength,
                std::string_view b, std::size_t bStart, std::size_t bLength);
inline int pathCompare(std::string_view a, std::string_view b) {
  return pathCompare(a, 0, a.size(), b, 0, b.size());
}

// A file name: UTF-8 text in normalised form (see normalisePath).
class Filename {
public:
  Filename() = default;
  explicit Filename(std::string text);
  explicit Filename(std::string_view text) : Filename(std::string(text)) {}
  explicit Filename(const char* text) : Filename(std::string(text)) {}
  // The local name of a "file" URL, normalised; defined beside the URL class.
  explicit Filename(const URL& url);

  Filename(const Filename&) = default;
  Filename(Filename&&) noexcept = default;
  Filename& operator=(const Filename&) = default;
  Filename& operator=(Filename&&) noexcept = default;

  friend bool operator==(const Filename& a, const Filename& b) noexcept { return a.m_text == b.m_text; }

  static Filename join(std::string_view folder, std::string_view relative);
  friend Filename operator/(const Filename& a, std::string_view b) { return join(a.m_text, b); }
  Filename& operator/=(std::string_view b);

  const std::string& str() const noexcept { return m_text; }
  const char* c_str() const noexcept { return m_text.c_str(); }
  bool empty() const noexcept { return m_text.empty(); }
  operator std::string_view() const noexcept { return m_text; }

  std::string_view directory() const noexcept { return parentView(m_text); }
  std::string_view name() const noexcept { return nameView(m_text); }
  std::string_view stem() const noexcept { return stemView(m_text); }
  std::string_view extension() const noexcept { return extensionView(m_text); }
  Filename withExtension(std::string_view extension) const;

  bool exists() const noexcept;
  bool isFile() const noexcept;
  bool isWritable() const noexcept;
  // The full name with the current folder in front and "." and ".." taken out; empty on failure.
  std::string absolute() const;
  void normalise() { normalisePath(m_text); }
  // Replaces the name by the end of its chain of shortcuts, when it has one.
  Filename& resolve();

private:
  std::string m_text;
};

} // namespace FS

// Extension patterns as file types are registered: "wav", "aif?", "wa*".
struct ExtensionPattern {
  // '?' matches one character, a final '*' one or more; letters compare without case.
  // A '*' followed by more pattern throws std::invalid_argument when reached.
  static bool matches(std::string_view extension, std::string_view pattern);
};

} // namespace KVLib
