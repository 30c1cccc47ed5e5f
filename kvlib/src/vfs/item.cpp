#include <kvlib/vfs/item.h>

#include <kvlib/fs/filename.h>
#include <kvlib/io/stream.h>
#include <kvlib/vfs/local.h>

#include <stdexcept>

namespace KVLib::VFS {

namespace {

[[noreturn]] void unsupported() { throw std::runtime_error("Unsupported"); }

} // namespace

ItemRef Item::forURL(const URL& url) {
  std::string_view scheme = url.scheme();
  if (scheme == "file") return ItemImpl::open(FS::Filename(url).str());
  if (scheme == "vfs") return ItemImpl::open(URL::unescape(url.path()));
  for (const Provider* p : Provider::registry()) {
    for (const std::string& s : p->schemes()) {
      if (scheme.data() && s == scheme) {
        if (ItemRef item = p->item(url)) return item;
      }
    }
  }
  throw std::invalid_argument(url.text());
}

bool Item::exists(const URL& url) {
  std::string_view scheme = url.scheme();
  if (scheme == "file") {
    try {
      return FS::Filename(url).exists();
    } catch (const std::invalid_argument&) {
      return false; // a file on another host is none of ours
    }
  }
  if (scheme == "vfs") return ItemImpl::canOpen(URL::unescape(url.path()));
  if (!scheme.data()) return false;
  for (const Provider* p : Provider::registry())
    for (const std::string& s : p->schemes())
      if (s == scheme && p->exists(url)) return true;
  return false;
}

Type Item::resolvedType() const {
  Type t = type();
  if (t == Type::link) {
    if (ItemRef target = linkTarget()) return target->type();
  }
  return t;
}

std::string AbstractItem::name() const { return std::string(FS::stemView(path())); }

std::string AbstractItem::path() const { return URL::unescape(url().path()); }

ItemRef AbstractItem::create(const std::string&, Type) { unsupported(); }
ItemRef AbstractItem::tempfile(const std::string&, bool) { unsupported(); }
void AbstractItem::rename(const std::string&) { unsupported(); }
void AbstractItem::remove() { unsupported(); }
ItemRef AbstractItem::child(const std::string&) const { unsupported(); }
std::unique_ptr<IO::InStream> AbstractItem::openInStream() const { unsupported(); }
std::unique_ptr<IO::OutStream> AbstractItem::openOutStream() { unsupported(); }

bool AbstractItem::less(const Item& other) const {
  bool a = isContainerType(type()), b = isContainerType(other.type());
  if (a != b) return a;
  return url() < other.url();
}

bool AbstractItem::equals(const Item& other) const {
  return type() == other.type() && url() == other.url();
}

std::unique_ptr<IO::InStream> ProxyItem::openInStream() const { return m_item->openInStream(); }
std::unique_ptr<IO::OutStream> ProxyItem::openOutStream() { return m_item->openOutStream(); }

bool Provider::exists(const URL& url) const {
  try {
    return static_cast<bool>(item(url));
  } catch (...) {
    return false;
  }
}

} // namespace KVLib::VFS
