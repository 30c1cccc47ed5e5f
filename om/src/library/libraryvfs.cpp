// The library as a read-only folder tree of "lib" URLs: categories, and the items they hold.
#include "library/libraryimpl.h"

#include <kvlib/core/autoregistered.h>
#include <kvlib/vfs/local.h>

#include <stdexcept>

namespace OM {

using KVLib::URL;
using KVLib::VFS::ItemRef;
using KVLib::VFS::Type;
using Part = URL::Component;

namespace {

// Builds a category's URL from any URL of the same library. The path is escaped because it travels
// as a parameter value, and categoryPath() reverses that. The parameters part is set as a whole to
// the one "c" entry, so RootItem, CategoryItem and parent() can all pass their own URL as the
// base.
URL withCategory(const URL& url, const std::string& path) {
  const std::string param = "c=" + URL::escape(path);
  URL::Parts p;
  p[Part::parameters] = param;
  return url.with(p);
}

// An absent and an empty "c" both give an empty path, which itemForURL() takes as the root.
std::string categoryPath(const URL& url) {
  const auto c = url.parameter("c");
  return c.empty() ? std::string() : URL::unescape(c);
}

} // namespace

// Items keep the library alive while they exist: a browser may hold them longer than any
// plug-in instance holds the library.
class Library::Impl::LibraryItem : public KVLib::VFS::AbstractItem {
public:
  LibraryItem(std::shared_ptr<Impl> library, std::string name, std::int64_t id, URL url)
      : m_library(std::move(library)), m_name(std::move(name)), m_id(id), m_url(std::move(url)) {}

  std::string name() const override { return m_name; }
  std::string path() const override { return URL::unescape(m_url.path()); }
  std::string displayName(bool) const override { return m_name; }
  URL url() const override { return m_url; }
  std::uint64_t modified() const override { return 0; }
  std::uint64_t size() const override { return 0; }
  // The library object itself is the binder, so a listener bound through one item hears what the
  // library notifies, not just changes to that item.
  KVLib::NotificationBinder* notifications() const override { return m_library.get(); }

  // The item's row for a PresetItem, the category's row for a CategoryItem. 0 stands for the root
  // and for "UNCATEGORIZED", neither of which is looked up in a table.
  std::int64_t id() const noexcept { return m_id; }

protected:
  std::shared_ptr<Impl> m_library;
  std::string m_name;
  std::int64_t m_id;
  URL m_url;
};

class Library::Impl::PresetItem final : public LibraryItem {
public:
  using LibraryItem::LibraryItem;
  Type type() const override { return Type::file; }
  // The parent comes from the item's own URL, not from the category whose children() listed it: an
  // item reached through "Drums" does not lead back to "Drums".
  ItemRef parent() const override { return KVLib::VFS::Item::forURL(m_url.parent()); }
};

class Library::Impl::CategoryItem final : public LibraryItem {
public:
  using LibraryItem::LibraryItem;
  // For a category the path is the chain of category names, such as "Drums/Kick", instead of the
  // path part of the URL that the base class returns.
  std::string path() const override { return categoryPath(m_url); }
  Type type() const override { return Type::folder; }
  ItemRef parent() const override;
  std::vector<ItemRef> children() const override;
};

class Library::Impl::RootItem final : public LibraryItem {
public:
  RootItem(std::shared_ptr<Impl> library, URL url) : LibraryItem(std::move(library), "Preset Library", 0, std::move(url)) {}
  std::string path() const override { return m_name; }
  Type type() const override { return Type::library; }
  ItemRef parent() const override { return KVLib::VFS::ItemImpl::root(KVLib::VFS::ItemImpl::profile); }
  std::vector<ItemRef> children() const override;
};

std::vector<ItemRef> Library::Impl::RootItem::children() const {
  // The prepared statements belong to the library object and are shared by its items, so the lock
  // is held until the last row has been stepped.
  std::lock_guard lock(m_library->mutex());
  std::vector<ItemRef> out;
  {
    Statement& s = m_library->stmt(topLevelCategories);
    Statement::Scope scope(s);
    while (s.executeStep()) {
      const std::string name = s.getText(0);
      out.emplace_back(new CategoryItem(m_library, name, s.getInt64(1), withCategory(m_url, name)));
    }
  }
  // Added after the categories, whatever the query returned, so the root has at least this one
  // child. Its id 0 selects the other branch in CategoryItem::children().
  out.emplace_back(new CategoryItem(m_library, "UNCATEGORIZED", 0, withCategory(m_url, "UNCATEGORIZED")));
  return out;
}

std::vector<ItemRef> Library::Impl::CategoryItem::children() const {
  std::lock_guard lock(m_library->mutex());
  std::vector<ItemRef> out;
  // Both item statements must give the row id, the name and the URL in this column order. The
  // category statements differ: name first, then row id.
  auto items = [&](Statement& s) {
    while (s.executeStep())
      out.emplace_back(new PresetItem(m_library, s.getText(1), s.getInt64(0), URL(s.getText(2))));
  };
  if (m_id == 0) {
    Statement& s = m_library->stmt(uncategorisedItems);
    Statement::Scope scope(s);
    items(s);
    return out;
  }
  // A subcategory's URL extends the path by which this category was reached, so the same category
  // listed under two parents gets two URLs and parent() returns along the way taken.
  const std::string path = categoryPath(m_url);
  {
    Statement& s = m_library->stmt(subcategoriesOf);
    Statement::Scope scope(s);
    s.bind(m_id);
    while (s.executeStep()) {
      const std::string name = s.getText(0);
      out.emplace_back(new CategoryItem(m_library, name, s.getInt64(1), withCategory(m_url, path + "/" + name)));
    }
  }
  Statement& s = m_library->stmt(itemsOfCategory);
  Statement::Scope scope(s);
  s.bind(m_id);
  items(s);
  return out;
}

// Cuts the last name off the path: "Drums/Kick" gives "Drums", while "Drums" gives an empty path
// and so the root item. A parent name that is no longer a category makes itemForURL() throw.
ItemRef Library::Impl::CategoryItem::parent() const {
  const std::string path = categoryPath(m_url);
  const auto cut = path.find_last_of("/\\");
  return m_library->itemForURL(withCategory(m_url, cut == std::string::npos ? std::string() : path.substr(0, cut)));
}

ItemRef Library::Impl::itemForURL(const URL& url) {
  const std::string path = categoryPath(url);
  if (path.empty()) return ItemRef(new RootItem(shared_from_this(), url));
  // Only the last name of the path selects the category; the names before it are not compared with
  // the category links. The URL is kept as given, so they still decide parent() and the URLs of
  // subcategories.
  std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  // Must come before the query, since this folder is identified by id 0 instead of a row from
  // categoryRowOf.
  if (name == "UNCATEGORIZED") return ItemRef(new CategoryItem(shared_from_this(), name, 0, url));
  std::lock_guard lock(m_mutex);
  Statement& s = stmt(categoryRowOf);
  Statement::Scope scope(s);
  s.bind(name);
  if (!s.executeStep()) throw std::invalid_argument("No such category: " + name);
  return ItemRef(new CategoryItem(shared_from_this(), name, s.getInt64(0), url));
}

URL Library::Impl::rootURL() const {
  URL::Parts p;
  p[Part::scheme] = "lib";
  return URL::fromPath(m_file).with(p);
}

bool Library::Impl::isOwnItem(const KVLib::VFS::Item& item, std::int64_t& row) const {
  const auto* p = dynamic_cast<const PresetItem*>(&item);
  if (!p) return false;
  row = p->id();
  return true;
}

// Opens nothing until a "lib" URL is asked for.
class Library::Impl::VFSProvider final : public KVLib::AutoRegistered<KVLib::VFS::Provider> {
public:
  VFSProvider() : KVLib::AutoRegistered<KVLib::VFS::Provider>(std::vector<std::string>{"lib"}) {}

  ItemRef item(const URL& url) const override {
    if (url.scheme() != "lib") return {};
    URL::Parts p = url.parts();
    p[Part::scheme] = "file";
    // The category must go before the URL is turned into a file name, because only the file
    // identifies the library. The untouched url, with its category, is what itemForURL() gets
    // below.
    p.erase(Part::parameters);
    auto library = Impl::find(KVLib::FS::Filename(URL(p)));
    if (!library) return {};
    return library->itemForURL(url);
  }
};

namespace {
// Constructing this object at static initialisation is what registers the "lib" scheme.
Library::Impl::VFSProvider provider;
}

ItemRef Library::rootItem() const { return m_impl->itemForURL(m_impl->rootURL()); }

} // namespace OM
