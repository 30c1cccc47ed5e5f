/*
 * Finds resources in ResourceTable and serves them as streams and as items of "res" URLs. A
 * ResourceID holds a number or a text; find turns it into a table entry, and open and exists both
 * rest on find. The provider registered at load time builds a ResourceID from the URL when asked
 * whether a resource exists, and its items do so when opened for reading. Those items are
 * read-only: calls that would create or change something throw.
 */
#include <kvlib/res/resource.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/res/table.h>

#include <algorithm>
#include <stdexcept>

namespace KVLib {

namespace {

[[noreturn]] void unsupported() { throw std::runtime_error("Unsupported"); }

// Empty text is no number, so a true answer means there is at least one digit to convert.
bool allDigits(std::string_view t) noexcept {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// The stored form of a name: resource tables keep "@" behind a backslash.
std::string storedName(std::string_view name) {
  // For example, "a@b" becomes "a\@b"; the 4 spare bytes leave room for a few such backslashes.
  std::string s;
  s.reserve(name.size() + 4);
  for (char c : name) {
    if (c == '@') s += '\\';
    s += c;
  }
  return s;
}

// The one provider of "res" URLs, registered while the module loads.
ResourceID::Register provider;

} // namespace

// One leading '#' is dropped, and digits stay text here: "#12" is kept as the name "12", not the
// number 12.
ResourceID::ResourceID(std::string name) {
  if (name.empty()) throw std::out_of_range("empty resource name");
  if (name.front() == '#') name.erase(0, 1);
  m_id = std::move(name);
}

// The fragment "12" means the number 12, while "/12" means the name "12"; other text goes through
// the string constructor.
ResourceID::ResourceID(const URL& url) {
  std::string t = URL::unescape(url.fragment());
  if (t.empty()) throw std::invalid_argument("bad resource");
  if (t.front() == '/') {
    m_id = t.substr(1);
  } else if (allDigits(t)) {
    // Any value beyond 32 bits fails alike, however many digits it has.
    std::size_t first = std::min(t.find_first_not_of('0'), t.size() - 1);
    // Leading zeros are skipped and the digit count is tested first, so stoull cannot overflow.
    // "0004294967296" has ten digits left and fails the value test; "000" keeps its last zero.
    if (t.size() - first > 10 || std::stoull(t.substr(first)) > 0xFFFFFFFFull)
      throw std::out_of_range("stoul argument out of range");
    unsigned long long v = std::stoull(t.substr(first));
    m_id = static_cast<std::uint32_t>(v);
  } else {
    *this = ResourceID(std::move(t));
  }
}

// The fragment is handed on as written, without the unescaping the URL constructor does.
ResourceID ResourceID::fromFragment(const URL& url) {
  // The fragment ends the URL, so its text runs to the end of the URL's string.
  std::string_view f = url.fragment();
  return ResourceID(Literal{f.data() ? f.data() : ""});
}

std::string ResourceID::text() const {
  if (auto* n = std::get_if<std::uint32_t>(&m_id)) return std::to_string(*n);
  if (auto* l = std::get_if<const char*>(&m_id)) return *l;
  return std::get<std::string>(m_id);
}

URL ResourceID::url() const {
  const std::string fragment = URL::escape(text());
  return URL(URL::Parts{{URL::Component::scheme, "res"}, {URL::Component::fragment, fragment}});
}

ResourceID::Bytes ResourceID::find() const noexcept {
  const ResourceTable::Entry* e = nullptr;
  if (auto* n = std::get_if<std::uint32_t>(&m_id)) {
    // Only the low 16 bits select the entry, so 65541 finds number 5.
    e = ResourceTable::find(*n & 0xFFFFu);
  } else {
    // Building the text can run out of memory; in this noexcept function that counts as not found.
    try {
      e = ResourceTable::find(storedName(text()));
    } catch (...) {
      return {nullptr, 0};
    }
  }
  if (!e) return {nullptr, 0};
  return {e->data, e->size};
}

std::unique_ptr<IO::InStream> ResourceID::open() const {
  Bytes b = find();
  if (!b.data) throw std::runtime_error("Could not load resource: " + text());
  return std::make_unique<IO::ByteInStream>(b.data, static_cast<std::int64_t>(b.size));
}

bool ResourceID::exists() const noexcept { return find().data != nullptr; }

// ---- the "res" provider ----

ResourceID::Register::Register() : AutoRegistered<VFS::Provider>(std::vector<std::string>{"res"}) {}

// The item is made without a lookup, so a missing resource shows only when it is opened.
VFS::ItemRef ResourceID::Register::item(const URL& url) const {
  if (url.scheme() != "res") return {};
  return VFS::ItemRef(new ResourceItem(url));
}

bool ResourceID::Register::exists(const URL& url) const {
  if (url.scheme() != "res") return false;
  return ResourceID(url).exists();
}

std::string ResourceID::Register::ResourceItem::name() const { return URL::unescape(m_url.fragment()); }

VFS::ItemRef ResourceID::Register::ResourceItem::create(const std::string&, VFS::Type) { unsupported(); }
VFS::ItemRef ResourceID::Register::ResourceItem::tempfile(const std::string&, bool) { unsupported(); }
void ResourceID::Register::ResourceItem::rename(const std::string&) { unsupported(); }
void ResourceID::Register::ResourceItem::remove() { unsupported(); }
VFS::ItemRef ResourceID::Register::ResourceItem::child(const std::string&) const { unsupported(); }
std::unique_ptr<IO::OutStream> ResourceID::Register::ResourceItem::openOutStream() { unsupported(); }

std::unique_ptr<IO::InStream> ResourceID::Register::ResourceItem::openInStream() const {
  return ResourceID(m_url).open();
}

} // namespace KVLib
