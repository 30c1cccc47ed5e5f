/*
 * Splits URL text into components and builds text from components. The text is what a URL owns;
 * its Parts are views into that text, filled by parse when first asked for, even from const
 * methods, and cleared whenever the text is replaced or moved. Operations such as resolve, with
 * and parent copy the views, change some and build the text of a new URL, so whatever the views
 * point to must live until build has copied it. fromPath and localPath translate between local
 * file names and URLs, and openInStream uses the scheme to choose between a plain file and the
 * VFS.
 */
#include <kvlib/url/url.h>

#include <kvlib/fs/filename.h>
#include <kvlib/io/filestream.h>
#include <kvlib/vfs/item.h>

#include <uriparser/Uri.h>

#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace KVLib {

namespace {

using C = URL::Component;

// Has a non-null data pointer, which tells a present but empty component from an absent one, whose
// view is null. parameter() and localPath() rely on this difference.
constexpr std::string_view emptyPresent{"", 0};

// Throws for a value outside the enumeration, whereas the noexcept members get, has and erase
// treat such a value as absent.
std::size_t index(C c) {
  auto i = static_cast<std::size_t>(c);
  if (i >= URL::componentCount) throw std::out_of_range("invalid index");
  return i;
}

// Fixed ASCII ranges keep the result independent of the locale; bytes from 0x80 up are thus
// escaped.
bool isUnreserved(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

constexpr char hexDigits[] = "0123456789abcdef";

// Writes lower-case digits, the same form lowerEscapes produces: '/' becomes "%2f".
void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += hexDigits[c >> 4];
  out += hexDigits[c & 15];
}

// uriparser asks for memory only for path-segment records and for the binary form of an
// IP-address host. Segment records come from two slots owned by the parse call (only
// "is there a path at all" is read afterwards, so later segments may share one record);
// the address goes into a scratch area that is never read. Nothing touches the heap.
struct ParseMemory {
  UriMemoryManager manager;
  UriPathSegmentA first;
  // Shared by the second and all further segments of one parse.
  UriPathSegmentA later;
  bool firstUsed = false;
  // Aligned for any ordinary type, since the caller of malloc does not say what it will store.
  alignas(std::max_align_t) unsigned char scratch[64];

  ParseMemory() noexcept {
    manager.malloc = &ParseMemory::mallocFn;
    manager.calloc = &ParseMemory::callocFn;
    manager.realloc = &ParseMemory::reallocFn;
    manager.reallocarray = &ParseMemory::reallocarrayFn;
    manager.free = &ParseMemory::freeFn;
    manager.userData = this;
    std::memset(&first, 0, sizeof first);
    std::memset(&later, 0, sizeof later);
  }
  // userData points at this very object, so a copy would hand out the memory of the original.
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;

  static ParseMemory& self(UriMemoryManager* m) noexcept { return *static_cast<ParseMemory*>(m->userData); }

  static void* mallocFn(UriMemoryManager* m, size_t n) {
    ParseMemory& s = self(m);
    // Too large a request gets null, the usual sign of exhausted memory.
    return n <= sizeof s.scratch ? s.scratch : nullptr;
  }
  static void* callocFn(UriMemoryManager* m, size_t count, size_t size) {
    ParseMemory& s = self(m);
    // A segment record is recognised by its size alone, so this test must come before the general
    // case below.
    if (count == 1 && size == sizeof(UriPathSegmentA)) {
      UriPathSegmentA* seg = s.firstUsed ? &s.later : &s.first;
      s.firstUsed = true;
      std::memset(seg, 0, sizeof *seg);
      return seg;
    }
    // Dividing instead of multiplying keeps a large count from overflowing; the first test
    // prevents division by zero.
    if (count != 0 && size <= sizeof s.scratch / count) {
      std::memset(s.scratch, 0, sizeof s.scratch);
      return s.scratch;
    }
    return nullptr;
  }
  // Growing a block is refused. The functions exist because uriparser wants a complete memory
  // manager.
  static void* reallocFn(UriMemoryManager*, void*, size_t) { return nullptr; }
  static void* reallocarrayFn(UriMemoryManager*, void*, size_t, size_t) { return nullptr; }
  // uriparser reads a record's successor before freeing it; clearing the record ends a walk
  // over the shared one, which names itself as its successor.
  static void freeFn(UriMemoryManager* m, void* p) {
    ParseMemory& s = self(m);
    if (p == &s.first || p == &s.later) std::memset(p, 0, sizeof(UriPathSegmentA));
  }
};

// A missing range and an empty one both give a null view, so parse leaves out a component whose
// range is empty.
std::string_view range(const UriTextRangeA& r) noexcept {
  if (!r.first || !r.afterLast || r.afterLast <= r.first) return {};
  return {r.first, static_cast<std::size_t>(r.afterLast - r.first)};
}

// The path writer of the text builder.
void appendPath(std::string& out, std::string_view path, bool escapePath) {
  bool rootless = path.empty() || (path[0] != '/' && path[0] != '\\');
  // Keeps the path apart from what precedes it: after host "h", path "a" is written as "/a". A
  // path that opens the text stays relative.
  if (!path.empty() && rootless && !out.empty()) out += '/';
  // Unescaped mode copies the path as it is, backslashes included. Escaping also turns '%' into
  // "%25", so a path that already holds escapes must come through here.
  if (!escapePath) {
    out.append(path);
    return;
  }
  // A ':' in the first segment of a text that starts with the path would read as a scheme.
  bool guardColon = rootless && out.empty();
  // With an empty out, "a:b/c:d" becomes "a%3ab/c:d": the first separator lifts the guard.
  for (unsigned char c : path) {
    if (c == '/' || c == '\\') {
      out += '/';
      guardColon = false;
    } else if (c == ':' && !guardColon) {
      out += ':';
    } else if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
}

// Joins the components in URL order. Presence decides, not content, so an empty query still writes
// its '?'. A password is written only with a user, and only the path can be escaped; the others
// must arrive ready for use.
std::string build(const URL::Parts& p, bool escapePath) {
  std::string out;
  if (p.has(C::scheme)) {
    out.append(p.get(C::scheme));
    out.append("://");
  }
  if (p.has(C::user)) {
    out.append(p.get(C::user));
    if (p.has(C::password)) {
      out += ':';
      out.append(p.get(C::password));
    }
    out += '@';
  }
  if (p.has(C::host)) out.append(p.get(C::host));
  if (p.has(C::port)) {
    out += ':';
    out.append(p.get(C::port));
  }
  if (p.has(C::path)) appendPath(out, p.get(C::path), escapePath);
  if (p.has(C::parameters)) {
    out += ';';
    out.append(p.get(C::parameters));
  }
  if (p.has(C::query)) {
    out += '?';
    out.append(p.get(C::query));
  }
  if (p.has(C::fragment)) {
    out += '#';
    out.append(p.get(C::fragment));
  }
  return out;
}

// Escapes compare equal whatever their case once read from documents: "%2F" -> "%2f".
void lowerEscapes(std::string& s) noexcept {
  // Number of characters still belonging to the current escape; letters outside escapes keep their
  // case.
  int pending = 0;
  for (char& c : s) {
    if (c == '%') {
      pending = 2;
    } else if (pending > 0) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      --pending;
    }
  }
}

// Folds ASCII letters only, independent of the locale.
bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

} // namespace

// ---- Parts ----

URL::Parts::Parts(std::initializer_list<std::pair<Component, std::string_view>> values) {
  for (const auto& [c, v] : values) {
    Slot& s = slots_[index(c)];
    // The first entry for a component wins; later duplicates are ignored and not counted.
    if (s.present) continue;
    s.present = true;
    s.value = v.data() ? v : emptyPresent;
    ++count_;
  }
}

// Inserts an absent component as present and empty, much like a map. Parts keeps only the view
// assigned through the reference, so the characters must outlive it.
std::string_view& URL::Parts::operator[](Component c) {
  Slot& s = slots_[index(c)];
  if (!s.present) {
    s.present = true;
    s.value = emptyPresent;
    ++count_;
  }
  return s.value;
}

std::string_view URL::Parts::at(Component c) const {
  const Slot& s = slots_[index(c)];
  if (!s.present) throw std::out_of_range("invalid index");
  return s.value;
}

std::string_view URL::Parts::get(Component c) const noexcept {
  auto i = static_cast<std::size_t>(c);
  if (i >= componentCount || !slots_[i].present) return {};
  // A null view may have been assigned through operator[]; the component still counts as present
  // and must not look absent.
  return slots_[i].value.data() ? slots_[i].value : emptyPresent;
}

bool URL::Parts::has(Component c) const noexcept {
  auto i = static_cast<std::size_t>(c);
  return i < componentCount && slots_[i].present;
}

void URL::Parts::erase(Component c) noexcept {
  auto i = static_cast<std::size_t>(c);
  if (i < componentCount && slots_[i].present) {
    // count_ has to follow the slots, because URL::parts() decides by it whether to parse.
    slots_[i] = Slot{};
    --count_;
  }
}

void URL::Parts::clear() noexcept {
  slots_ = {};
  count_ = 0;
}

// ---- URL ----

URL::URL(const std::string& text) : text_(text) {}

// Unlike the copying constructor, this one lowers escapes and parses at once, so malformed text
// throws here and not at the first use of parts(). Lowering comes first, before any view into the
// text exists.
URL::URL(std::string&& text) : text_(std::move(text)) {
  lowerEscapes(text_);
  parse();
}

// The built text is not parsed here; if it is malformed, parts() throws later.
URL::URL(const Parts& parts, bool escapePath) : text_(build(parts, escapePath)) {}

// The cached views are not copied, as they point into the text of other; the copy parses again
// when needed.
URL::URL(const URL& other) : text_(other.text_) {}

// Moving a short string may copy its characters, so the views are not carried over. The source
// drops its own because its text has changed.
URL::URL(URL&& other) noexcept : text_(std::move(other.text_)) { other.parts_.clear(); }

URL& URL::operator=(const URL& other) {
  if (this != &other) {
    text_ = other.text_;
    parts_.clear();
  }
  return *this;
}

URL& URL::operator=(URL&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    parts_.clear();
    other.parts_.clear();
  }
  return *this;
}

// Neither lowers escapes nor checks the text; a malformed one shows at the next parts().
URL& URL::operator=(std::string text) {
  text_ = std::move(text);
  parts_.clear();
  return *this;
}

// No components means not parsed yet. Text without any component is therefore parsed again on each
// call. The returned views last until the text changes.
const URL::Parts& URL::parts() const {
  if (parts_.empty()) parse();
  return parts_;
}

void URL::parse() const {
  // Collected locally and stored at the end, so a failed parse leaves parts_ as it was.
  Parts p;
  const char* b = text_.data();
  const char* e = b + text_.size();
  // Lives on the stack beside uri, so no release call is needed after the parse, and uri must not
  // outlive this function.
  ParseMemory memory;
  UriUriA uri;
  if (uriParseSingleUriExMmA(&uri, b, e, nullptr, &memory.manager) != URI_SUCCESS)
    throw std::invalid_argument(text_);

  std::string_view text = text_;
  auto set = [&](Component c, std::string_view v) { p[c] = v; };

  std::string_view scheme = range(uri.scheme);
  if (!scheme.empty()) set(C::scheme, scheme);

  if (std::string_view info = range(uri.userInfo); !info.empty()) {
    // Only the first colon separates: "u:p:q" gives user "u" and password "p:q".
    std::size_t colon = info.find(':');
    set(C::user, info.substr(0, colon));
    if (colon != std::string_view::npos) set(C::password, info.substr(colon + 1));
  }
  std::string_view host = range(uri.hostText);
  if (!host.empty()) set(C::host, host);
  if (std::string_view port = range(uri.portText); !port.empty()) set(C::port, port);
  if (std::string_view query = range(uri.query); !query.empty()) set(C::query, query);
  if (std::string_view fragment = range(uri.fragment); !fragment.empty()) set(C::fragment, fragment);

  bool haveParameters = false;
  if (uri.pathHead) {
    // Where the path stands in the text: after "scheme:" and the "//authority" if any; it
    // ends at the query or the fragment. Its value starts with the first segment.
    std::size_t pos = scheme.empty() ? 0 : static_cast<std::size_t>(scheme.data() + scheme.size() - b) + 1;
    if (text.substr(pos, 2) == "//") {
      pos = text.find_first_of("/?#", pos + 2);
      if (pos == std::string_view::npos) pos = text.size();
    }
    std::size_t end = text.find_first_of("?#", pos);
    if (end == std::string_view::npos) end = text.size();
    std::size_t start = pos < end && text[pos] == '/' ? pos + 1 : pos;
    // Take in the character that separates the path from what stands before it.
    if (!scheme.empty() && start < end && start > 0 && text[start] != '/') --start;
    std::string_view path = text.substr(start, end - start);
    std::size_t semi = path.find(';');
    set(C::path, path.substr(0, semi));
    if (semi != std::string_view::npos) {
      set(C::parameters, path.substr(semi + 1));
      haveParameters = true;
    }
  }
  if (!haveParameters && !host.empty() && host[0] == ';') {
    p.erase(C::host);
    set(C::parameters, host.substr(1));
  }
  parts_ = p;
}

// A relative name becomes a URL of just an escaped path, without a scheme. Both kinds of slash
// make a name absolute.
URL URL::fromPath(std::string_view name) {
  Parts p;
  bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  if (!absolute) {
    p[C::path] = name;
    return URL(p, true);
  }
  // Always an empty host: a local name never becomes a network one, even when it starts
  // with two separators. The separators after the first are escaped, as a path read back
  // from "file:////x" would lose one of them.
  p[C::scheme] = "file";
  p[C::host] = "";
  // A name made up only of separators finds no other character, so npos is cut down to its length.
  const std::size_t first = std::min(name.find_first_not_of("/\\"), name.size());
  if (first <= 1) {
    p[C::path] = name;
    return URL(p, true);
  }
  std::string path = "/";
  for (std::size_t i = 1; i < first; ++i) path += "%2f";
  // Written to an empty string of its own, since appendPath would put a '/' before a rootless path
  // if the output already held text.
  std::string rest;
  appendPath(rest, name.substr(first), true);
  path += rest;
  p[C::path] = path;
  // The path is already escaped; escaping again would turn "%2f" into "%252f".
  return URL(p, false);
}

URL URL::resolve(const URL& other) const { return resolve(other.parts()); }

// Path, parameters and query of other are appended to those of this URL; the remaining components
// replace them. Segments such as ".." are not interpreted.
URL URL::resolve(const Parts& other) const {
  Parts p = parts();
  auto appendWith = [&](Component c, char sep, std::string& storage) {
    std::string_view add = other.get(c);
    // An empty addition leaves the existing value alone and adds no separator.
    if (add.empty()) return;
    storage = p.get(c);
    // Adds a separator only when neither side has one: "/a" and "b" give "/a/b", as do "/a/" and
    // "b".
    if (!storage.empty() && storage.back() != sep && add.front() != sep) storage += sep;
    storage.append(add);
    p[c] = storage;
  };
  // These own the joined texts that p only views, so they must stay alive until the URL is built.
  std::string path, parameters, query;
  for (std::size_t i = 0; i < componentCount; ++i) {
    auto c = static_cast<Component>(i);
    if (!other.has(c)) continue;
    switch (c) {
    case C::path: appendWith(c, '/', path); break;
    case C::parameters: appendWith(c, ';', parameters); break;
    case C::query: appendWith(c, '?', query); break;
    default: p[c] = other.get(c); break;
    }
  }
  return URL(p);
}

URL URL::resolvePath(std::string_view path, bool escapePath) const {
  if (path.empty()) return *this;
  Parts p;
  p[C::path] = path;
  // The path is parsed as a URL first: unescaped, "a?b" brings a query along, while escaped it
  // stays one path. The temporary lives to the end of this statement, long enough for its views.
  return resolve(URL(p, escapePath));
}

// Replaces whole values, even with empty ones, but cannot remove a component.
URL URL::with(const Parts& replacements) const {
  Parts p = parts();
  for (std::size_t i = 0; i < componentCount; ++i) {
    auto c = static_cast<Component>(i);
    if (replacements.has(c)) p[c] = replacements.get(c);
  }
  return URL(p);
}

// Trailing slashes are ignored, then the last segment is cut: "/a/b/" is trimmed to "/a/b" and
// gives "/a". Other components, such as the query, are kept. Without a path or a separator to cut
// at, the URL itself is returned.
URL URL::parent() const {
  const Parts& own = parts();
  if (!own.has(C::path)) return *this;
  std::string_view path = own.get(C::path);
  std::size_t n = path.size();
  while (n > 0 && path[n - 1] == '/') --n;
  std::string_view trimmed = path.substr(0, n);
  std::size_t last = trimmed.find_last_of("/\\");
  std::string_view up = last == std::string_view::npos ? std::string_view{} : trimmed.substr(0, last);
  if (up.empty()) {
    // The root "/" is the folder of every top-level entry; it is its own parent.
    if (last != 0) return *this;
    // For "/a" the last separator is at 0, which leaves nothing before it, so the root is put in.
    up = "/";
  }
  Parts p = own;
  p[C::path] = up;
  return URL(p);
}

// Meant for a single value, not a whole URL: separators are escaped too, so "a/b" becomes "a%2fb".
std::string URL::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c)) out += static_cast<char>(c);
    else appendEscaped(out, c);
  }
  return out;
}

std::string URL::unescape(std::string_view text, bool plusIsSpace) {
  if (text.find_first_of(plusIsSpace ? "%+" : "%") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two more characters after the '%'; a cut-off one throws.
      if (text.size() - i < 3) throw std::invalid_argument(std::string(text));
      // Read the way strtol reads base 16; both characters are taken either way.
      long v = std::stol(std::string(text.substr(i + 1, 2)), nullptr, 16);
      // A sign is accepted by strtol, so "%-1" reads as -1 and is rejected here. Without any digit
      // stol throws by itself.
      if (v < 0 || v > 255) throw std::invalid_argument(std::string(text));
      out += static_cast<char>(v);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Returns a view into this URL's text, still escaped. A null view means not found, while "name="
// gives an empty view that is not null.
std::string_view URL::parameter(std::string_view name) const {
  std::string_view params = parameters();
  if (!params.data()) return {};
  std::size_t from = 0;
  // Testing from first keeps the subtraction from wrapping once from has passed the last ';'.
  while (from <= params.size() && name.size() <= params.size() - from) {
    std::size_t m = params.find(name, from);
    if (m == std::string_view::npos) return {};
    std::size_t after = m + name.size();
    std::size_t semi = params.find(';', after);
    if (after < params.size() && params[after] == '=') {
      std::size_t stop = semi == std::string_view::npos ? params.size() : semi;
      // In "a=1;b=2", "b" is found at 4 and '=' at 5; stop is 7, so the value is "2".
      return params.substr(after + 1, stop - after - 1);
    }
    if (semi == std::string_view::npos) return {};
    from = semi + 1;
  }
  return {};
}

// Accepts URLs with the scheme "file" or none and throws for others. Unescaping comes last, after
// the components are separated, so an escaped '?' or '#' stays part of the name.
std::string URL::localPath() const {
  if (text_.empty()) return {};
  std::string_view s = scheme();
  if (s.data() && s != "file") throw std::invalid_argument(text_);
  // Another host would make a network name of it, which a document must not be able to do.
  if (std::string_view h = host(); !h.empty() && !equalsNoCase(unescape(h), "localhost"))
    throw std::invalid_argument(text_);
  std::string_view p = path();
  // "file:///" keeps a present but empty path: that is the root.
  if (s.data() && p.data() && p.empty()) return "/";
  return unescape(p);
}

URL URL::fromPath(const FS::Filename& name) { return fromPath(std::string_view(name.str())); }

bool URL::exists() const { return VFS::Item::exists(*this); }

// The caller owns the stream. Plain files go through localPath(), so a foreign host throws before
// anything is opened.
std::unique_ptr<IO::InStream> URL::openInStream() const {
  std::string_view s = scheme();
  if (s.empty() || s == "file") return std::make_unique<IO::FileInStream>(FS::Filename(*this).str());
  return VFS::Item::forURL(*this)->openInStream();
}

std::ostream& operator<<(std::ostream& os, const URL& url) { return os << url.text(); }

std::istream& operator>>(std::istream& is, URL& url) {
  std::string word;
  // Reads up to whitespace and parses at once. If reading fails or the text is malformed, url
  // keeps its value; malformed text throws.
  if (is >> word) url = URL(std::move(word));
  return is;
}

// Gives the same text as URL::escape but writes straight to the stream, without a temporary
// string. These unformatted writes ignore the stream's width and fill.
std::ostream& operator<<(std::ostream& os, const URL::Escaped& e) {
  char buf[3] = {'%', 0, 0};
  for (unsigned char c : e.text) {
    if (isUnreserved(c)) {
      os.put(static_cast<char>(c));
    } else {
      buf[1] = hexDigits[c >> 4];
      buf[2] = hexDigits[c & 15];
      os.write(buf, 3);
    }
  }
  return os;
}

} // namespace KVLib

namespace KVLib::FS {

// Inherits the checks of localPath(), so a URL that names no local file throws.
Filename::Filename(const URL& url) : Filename(url.localPath()) {}

} // namespace KVLib::FS
