// The virtual file system: items (the nodes that browsers and loaders see) and the
// providers that turn URLs of their schemes into items.
#pragma once

#include <kvlib/core/autoregistered.h>
#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVLib {

class NotificationBinder;
namespace IO {
class InStream;
class OutStream;
} // namespace IO

namespace VFS {

// Containers have a type of at most folder; sorting relies on the order.
enum class Type : std::uint8_t { volume = 0, library = 1, folder = 2, file = 3, link = 4, other = 5 };

constexpr bool isContainerType(Type t) noexcept { return t <= Type::folder; }

class Item;
using ItemRef = Ref<Item>;

// Counted with a plain int: one item is used by one thread at a time. Weakly referenceable, so that
// a transfer can name an item (a place) without keeping it alive.
class Item : public WeakRefCountedT<int, int> {
public:
  ~Item() override = default;

  virtual std::string name() const = 0;        // the item's own display name
  virtual std::string path() const = 0;        // the full location for display
  virtual std::string parsingName() const = 0; // a text from which the provider finds it again
  virtual URL url() const = 0;                 // forURL of it finds an equal item
  virtual std::uint64_t modified() const = 0;  // 100 ns ticks since 1601-01-01 UTC, 0 if unknown
  virtual std::uint64_t size() const = 0;      // bytes; 0 for containers and when unknown
  virtual Type type() const = 0;
  virtual bool isHidden() const { return false; }
  virtual bool isFileSystem() const { return false; }
  virtual ItemRef linkTarget() const = 0; // null unless a link
  virtual ItemRef parent() const = 0;     // null at a root
  virtual ItemRef create(const std::string& name, Type type) = 0;
  virtual ItemRef tempfile(const std::string& name, bool deleteOnRelease) = 0;
  virtual void refresh() = 0;
  virtual void rename(const std::string& newName) = 0;
  virtual void remove() = 0;
  virtual std::vector<ItemRef> children() const = 0;
  virtual ItemRef child(const std::string& name) const = 0;
  virtual std::unique_ptr<IO::InStream> openInStream() const = 0;
  virtual std::unique_ptr<IO::OutStream> openOutStream() = 0;
  virtual bool less(const Item& other) const = 0;
  virtual bool equals(const Item& other) const = 0;
  virtual NotificationBinder* notifications() const { return nullptr; }
  virtual std::string displayName(bool fullPath) const { return fullPath ? path() : name(); }

  // The item at the URL; throws std::invalid_argument with the URL text when nobody knows it.
  static ItemRef forURL(const URL& url);
  // Whether the URL names an item; false for a URL without scheme.
  static bool exists(const URL& url);

  // A link counts as what it points to.
  Type resolvedType() const;
  bool isFile() const { return resolvedType() == Type::file; }
  bool isContainer() const { return isContainerType(resolvedType()); }
};

// The defaults of items that are not local files: a subclass supplies url, modified, size
// and type, and whatever else its content allows. The rest is "Unsupported".
class AbstractItem : public Item {
public:
  std::string name() const override;
  std::string path() const override;
  std::string parsingName() const override { return name(); }
  ItemRef linkTarget() const override { return {}; }
  ItemRef parent() const override { return {}; }
  ItemRef create(const std::string& name, Type type) override;
  ItemRef tempfile(const std::string& name, bool deleteOnRelease) override;
  void refresh() override {}
  void rename(const std::string& newName) override;
  void remove() override;
  std::vector<ItemRef> children() const override { return {}; }
  ItemRef child(const std::string& name) const override;
  std::unique_ptr<IO::InStream> openInStream() const override;
  std::unique_ptr<IO::OutStream> openOutStream() override;
  // Containers first, then by URL text.
  bool less(const Item& other) const override;
  // Same type and URL text.
  bool equals(const Item& other) const override;
};

// Passes everything on to the item it wraps; subclasses change single operations.
class ProxyItem : public Item {
public:
  explicit ProxyItem(ItemRef wrapped) noexcept : m_item(std::move(wrapped)) {}

  std::string name() const override { return m_item->name(); }
  std::string path() const override { return m_item->path(); }
  std::string parsingName() const override { return m_item->parsingName(); }
  URL url() const override { return m_item->url(); }
  std::uint64_t modified() const override { return m_item->modified(); }
  std::uint64_t size() const override { return m_item->size(); }
  Type type() const override { return m_item->type(); }
  bool isHidden() const override { return m_item->isHidden(); }
  bool isFileSystem() const override { return m_item->isFileSystem(); }
  ItemRef linkTarget() const override { return m_item->linkTarget(); }
  ItemRef parent() const override { return m_item->parent(); }
  ItemRef create(const std::string& name, Type type) override { return m_item->create(name, type); }
  ItemRef tempfile(const std::string& name, bool deleteOnRelease) override {
    return m_item->tempfile(name, deleteOnRelease);
  }
  void refresh() override { m_item->refresh(); }
  void rename(const std::string& newName) override { m_item->rename(newName); }
  void remove() override { m_item->remove(); }
  std::vector<ItemRef> children() const override { return m_item->children(); }
  ItemRef child(const std::string& name) const override { return m_item->child(name); }
  std::unique_ptr<IO::InStream> openInStream() const override;
  std::unique_ptr<IO::OutStream> openOutStream() override;
  bool less(const Item& other) const override { return m_item->less(other); }
  bool equals(const Item& other) const override { return m_item->equals(other); }
  std::string displayName(bool fullPath) const override { return m_item->displayName(fullPath); }

  const ItemRef& wrapped() const noexcept { return m_item; }

private:
  ItemRef m_item;
};

// Serves the URL schemes it lists (compared exactly). Concrete providers derive from
// AutoRegistered<Provider> so that making one registers it.
class Provider : public AutoRegistry<Provider> {
public:
  explicit Provider(std::vector<std::string>&& schemes) : m_schemes(std::move(schemes)) {}
  virtual ~Provider() = default;

  // The item at the URL, or null when this provider does not know it; may throw.
  virtual ItemRef item(const URL& url) const = 0;
  // By default whether item gives an item; any exception counts as no.
  virtual bool exists(const URL& url) const;

  const std::vector<std::string>& schemes() const noexcept { return m_schemes; }

private:
  std::vector<std::string> m_schemes;
};

} // namespace VFS
} // namespace KVLib
