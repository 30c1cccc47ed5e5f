// Module resources: the data files embedded into the module at build time, named by
// number or by name, opened as byte streams and reachable as "res" URLs.
#pragma once

#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace KVLib {

namespace IO { class InStream; }

class ResourceID {
public:
  ResourceID(std::uint32_t number) noexcept : m_id(number) {}
  // A name given as a string literal, which outlives every ID.
  template <std::size_t N>
  ResourceID(const char (&literal)[N]) noexcept : m_id(static_cast<const char*>(literal)) {}
  // A first "#" is dropped; an empty text throws std::out_of_range.
  ResourceID(std::string name);
  // From the fragment of a "res" URL: "/name" and other texts are names, digits alone a
  // number. Throws std::invalid_argument "bad resource" for an empty fragment.
  explicit ResourceID(const URL& url);

  // A name pointing at the URL's fragment text exactly as it stands (not decoded); valid
  // while the URL lives.
  static ResourceID fromFragment(const URL& url);

  // The number in decimal, or the name.
  std::string text() const;
  // "res://#" and the escaped text.
  URL url() const;
  // The resource's bytes, which stay in the module. Throws std::runtime_error
  // "Could not load resource: <text>" when there is no such resource.
  std::unique_ptr<IO::InStream> open() const;
  bool exists() const noexcept;

  // The provider of the "res" scheme; its one instance lives in the library.
  class Register;

private:
  struct Bytes {
    const unsigned char* data;
    std::size_t size;
  };
  // {nullptr, 0} when the resource is missing.
  Bytes find() const noexcept;

  struct Literal {
    const char* text;
  };
  explicit ResourceID(Literal l) noexcept : m_id(l.text) {}

  std::variant<std::uint32_t, const char*, std::string> m_id;
};

class ResourceID::Register : public AutoRegistered<VFS::Provider> {
public:
  Register();

  // An item for every "res" URL; the resource is looked up when it is opened.
  VFS::ItemRef item(const URL& url) const override;
  bool exists(const URL& url) const override;

  class ResourceItem;
};

class ResourceID::Register::ResourceItem : public VFS::Item {
public:
  explicit ResourceItem(URL url) noexcept : m_url(std::move(url)) {}

  std::string name() const override;
  std::string path() const override { return name(); }
  std::string parsingName() const override { return name(); }
  URL url() const override { return m_url; }
  std::uint64_t modified() const override { return 0; }
  std::uint64_t size() const override { return 0; }
  VFS::Type type() const override { return VFS::Type::file; }
  VFS::ItemRef linkTarget() const override { return {}; }
  VFS::ItemRef parent() const override { return {}; }
  VFS::ItemRef create(const std::string& name, VFS::Type type) override;
  VFS::ItemRef tempfile(const std::string& name, bool deleteOnRelease) override;
  void refresh() override {}
  void rename(const std::string& newName) override;
  void remove() override;
  std::vector<VFS::ItemRef> children() const override { return {}; }
  VFS::ItemRef child(const std::string& name) const override;
  std::unique_ptr<IO::InStream> openInStream() const override;
  std::unique_ptr<IO::OutStream> openOutStream() override;
  bool less(const Item& other) const override { return m_url < other.url(); }
  bool equals(const Item& other) const override { return m_url == other.url(); }

private:
  URL m_url;
};

} // namespace KVLib
