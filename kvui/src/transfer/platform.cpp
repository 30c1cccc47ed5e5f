#include <kvui/transfer/platform.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/text/utf.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace KVUi {

std::any PlatformTransferable::data(const DataFlavour& flavour) const {
  const DataFlavour::Entry* e = DataFlavour::registry().find(flavour.name());
  if (!e || !m_object) throwUnsupportedFlavour();
  DataFlavour::Bytes bytes;
  if (m_object->getData(e->format, bytes) == DataResult::Ok) return e->flavour->unpackBytes(bytes);
  for (const std::string& also : e->readsAlso) {
    bytes.clear();
    if (m_object->getData(also, bytes) == DataResult::Ok) return e->flavour->unpackBytes(bytes);
  }
  throwUnsupportedFlavour();
}

FlavourSet PlatformTransferable::flavours() const {
  FlavourSet out;
  if (!m_object) return out;
  for (const DataFlavour::Entry& e : DataFlavour::registry().entries()) {
    bool delivered = m_object->queryGetData(e.format) == DataResult::Ok;
    for (std::size_t i = 0; !delivered && i < e.readsAlso.size(); ++i)
      delivered = m_object->queryGetData(e.readsAlso[i]) == DataResult::Ok;
    if (delivered) out.insert(e.flavour);
  }
  return out;
}

namespace {

void appendUtf16le(DataFlavour::Bytes& out, std::string_view utf8) {
  std::u16string units;
  KVLib::appendUtf16(units, utf8);
  for (char16_t u : units) {
    out.push_back(std::uint8_t(u & 0xFF));
    out.push_back(std::uint8_t(u >> 8));
  }
}

std::string utf16ToUtf8(const std::uint8_t* p, std::size_t units, bool bigEndian) {
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i)
    text[i] = bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1]) : char16_t(p[2 * i] | p[2 * i + 1] << 8);
  std::string out;
  KVLib::appendUtf8(out, std::u16string_view(text));
  return out;
}

// Well-formed UTF-8: no stray continuation byte, no cut or overlong sequence, no surrogate,
// nothing beyond U+10FFFF.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return false;
    std::uint32_t cp = c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

[[noreturn]] void damaged() { throw std::invalid_argument("Damaged file list"); }

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put32(DataFlavour::Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// A dropped symbolic link stands for what it points at, as a shell shortcut does.
std::string followLink(std::string name) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(name, ec)) return name;
  if (std::optional<std::string> target = KVLib::resolveShortcut(name)) return *target;
  return name;
}

} // namespace

// Text

const PlatformTransferable::TextFlavour& PlatformTransferable::TextFlavour::instance() {
  static const TextFlavour f;
  return f;
}

std::any PlatformTransferable::TextFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  return std::string(reinterpret_cast<const char*>(first), std::size_t(last - first));
}

DataFlavour::Bytes PlatformTransferable::TextFlavour::pack(const std::any& value) const {
  const std::string& text = std::any_cast<const std::string&>(value);
  return Bytes(text.begin(), text.end());
}

// URL

const PlatformTransferable::URLFlavour& PlatformTransferable::URLFlavour::instance() {
  static const URLFlavour f;
  return f;
}

std::any PlatformTransferable::URLFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  std::size_t size = std::size_t(last - first);
  if (size < 2) throw std::length_error("URL block shorter than its terminator");
  return KVLib::URL(utf16ToUtf8(first, (size - 2) / 2, false));
}

DataFlavour::Bytes PlatformTransferable::URLFlavour::pack(const std::any& value) const {
  Bytes out;
  appendUtf16le(out, std::any_cast<const KVLib::URL&>(value).text());
  out.push_back(0);
  out.push_back(0);
  return out;
}

// HTML

const PlatformTransferable::HTMLFlavour& PlatformTransferable::HTMLFlavour::instance() {
  static const HTMLFlavour f;
  return f;
}

std::any PlatformTransferable::HTMLFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  std::size_t size = std::size_t(last - first);
  if (size >= 2 && ((first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF))) {
    bool big = first[0] == 0xFE;
    std::size_t units = (size - 2) / 2;
    const std::uint8_t* body = first + 2;
    // Some writers end the body with a zero unit.
    while (units > 0 && body[2 * (units - 1)] == 0 && body[2 * (units - 1) + 1] == 0) --units;
    return utf16ToUtf8(body, units, big);
  }
  return std::string(reinterpret_cast<const char*>(first), size);
}

DataFlavour::Bytes PlatformTransferable::HTMLFlavour::pack(const std::any& value) const {
  const std::string& html = std::any_cast<const std::string&>(value);
  return Bytes(html.begin(), html.end());
}

// Files: DROPFILES { pFiles, pt.x, pt.y, fNC, fWide }, then the names, each ended by a zero, and
// one more zero.

const PlatformTransferable::FileFlavour& PlatformTransferable::FileFlavour::instance() {
  static const FileFlavour f;
  return f;
}

std::any PlatformTransferable::FileFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  const std::size_t size = std::size_t(last - first);
  if (size < 20) damaged();
  const std::size_t offset = le32(first);
  const bool wide = le32(first + 16) != 0;
  if (offset < 20 || offset > size) damaged();
  std::vector<std::string> names;
  std::size_t at = offset;
  const std::size_t unit = wide ? 2 : 1;
  for (;;) {
    if (at + unit > size) {
      // Every name ended; only the closing zero is missing.
      break;
    }
    std::size_t end = at;
    while (end + unit <= size && !(first[end] == 0 && (!wide || first[end + 1] == 0))) end += unit;
    if (end + unit > size) damaged();  // a name runs off the block
    if (end == at) break;              // the empty name ends the list
    std::string name = wide ? utf16ToUtf8(first + at, (end - at) / 2, false)
                            : std::string(reinterpret_cast<const char*>(first + at), end - at);
    names.push_back(followLink(std::move(name)));
    at = end + unit;
  }
  return names;
}

DataFlavour::Bytes PlatformTransferable::FileFlavour::pack(const std::any& value) const {
  const auto& names = std::any_cast<const std::vector<std::string>&>(value);
  // File names are bytes: one that is no UTF-8 (a Latin-1 name, say) would come back from a wide
  // list as another path, so such a list is written with 8-bit names, each as it came.
  const bool wide = std::all_of(names.begin(), names.end(), [](const std::string& n) { return validUtf8(n); });
  Bytes out(20, 0);
  put32(out, 0, 20);
  put32(out, 16, wide ? 1 : 0);
  for (const std::string& n : names) {
    if (wide) appendUtf16le(out, n);
    else out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), wide ? 2 : 1, 0);
  }
  out.insert(out.end(), wide ? 2 : 1, 0);
  return out;
}

FlavourSet PlatformTransferable::FileFlavour::conversions() const {
  return {&URLFlavour::instance(), &DataFlavour::URLListFlavour::instance()};
}

std::any PlatformTransferable::FileFlavour::convertFrom(const DataFlavour& source, const std::any& value) const {
  if (source.is(URLFlavour::instance().name()))
    return std::vector<std::string>{KVLib::FS::Filename(std::any_cast<const KVLib::URL&>(value)).str()};
  if (source.is(URLListFlavour::instance().name()))
    return URLListFlavour::toPaths(std::any_cast<const std::vector<KVLib::URL>&>(value));
  throw std::invalid_argument("Unsupported format");
}

std::any PlatformTransferable::FileFlavour::convertTo(const DataFlavour& target, const std::any& value) const {
  const auto& names = std::any_cast<const std::vector<std::string>&>(value);
  if (target.is(URLFlavour::instance().name())) {
    if (names.empty()) throw std::invalid_argument("Unsupported format");
    return KVLib::URL::fromPath(KVLib::FS::Filename(names.front()));
  }
  if (target.is(URLListFlavour::instance().name())) return URLListFlavour::fromPaths(names);
  throw std::invalid_argument("Unsupported format");
}

namespace {

// The built-in flavours and their selection targets, entered once at start-up; the URL list
// registers itself under its own name.
const struct BuiltIns {
  BuiltIns() {
    DataFlavour::registerBuiltIn(PlatformTransferable::TextFlavour::instance(), "UTF8_STRING",
                                 {"text/plain;charset=utf-8"});
    DataFlavour::registerBuiltIn(PlatformTransferable::HTMLFlavour::instance(), "text/html");
    DataFlavour::registerBuiltIn(PlatformTransferable::URLFlavour::instance(), "application/x-url");
    DataFlavour::registerBuiltIn(PlatformTransferable::FileFlavour::instance(), "application/x-files");
    DataFlavour::URLListFlavour::instance();
  }
} builtIns;

} // namespace

} // namespace KVUi
