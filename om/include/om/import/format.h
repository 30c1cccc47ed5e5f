// The registry of foreign instrument and media formats. Each format is one static object that
// registers itself at start-up (derive from KVLib::AutoRegistered<Format>); the loader, the
// library and the file dialogs know the importers only through the registry, in its order.
#pragma once

#include <om/io/filetypes.h>
#include <om/model/bank.h>

#include <kvlib/core/autoregistered.h>
#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>
#include <kvplug/wave/file.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM::Import {

class LoadingDelegate;

class Format : public KVLib::AutoRegistry<const Format> {
public:
  // Serves the format's URL schemes to the virtual file system and to the file-information
  // lookup: items through vfsItem, and for every item the container file's time and size under
  // the item's "name" parameter. Made by a format with schemes; registered while it lives.
  class ProxyProvider;

  // The files that load as one kind of item.
  struct KindTypes {
    Bank::Item kind;
    std::vector<KVUi::FileTypes> fileTypes;
  };
  using KindTable = std::array<std::optional<KindTypes>, 5>;  // indexed by Bank::Item

  // A container format: its URL schemes, and the file types of whole media files.
  Format(std::vector<std::string> schemes, std::vector<KVUi::FileTypes> fileTypes, KindTable kindTypes);
  // A single-file format.
  explicit Format(KindTable kindTypes);
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
  virtual ~Format();

  // The items inside the container file; none by default.
  virtual std::vector<KVLib::URL> expand(const KVLib::URL& url) const;
  // The file-system item of a URL of one of the format's schemes; empty by default.
  virtual KVLib::Ref<KVLib::VFS::Item> vfsItem(const KVLib::URL& url) const;
  // What the URL loads as: by default a "file" URL whose path matches a file type of an entry,
  // the entries in kind order.
  virtual std::optional<Bank::Item> classify(const KVLib::URL& url) const;
  // The item, or nothing to let the next format of the same kind try; failures pass on.
  virtual LoadResult load(const KVLib::URL& url, const LoadingDelegate& delegate) const = 0;
  // Everything at the URL as a bank: by default a new bank with the loaded item and what it
  // plays, empty (without loading) for a URL the format does not classify.
  virtual Bank loadBank(const KVLib::URL& url, const LoadingDelegate& delegate) const;

  const std::vector<std::string>& schemes() const noexcept { return m_schemes; }
  const std::vector<KVUi::FileTypes>& fileTypes() const noexcept { return m_fileTypes; }
  const KindTable& kindTypes() const noexcept { return m_kindTypes; }
  std::size_t kindCount() const noexcept { return m_kindCount; }

  // The registered formats in registration order.
  static const Registry& formats() { return registry(); }
  // The kind the first format that answers gives, or nothing.
  static std::optional<Bank::Item> classifyAny(const KVLib::URL& url);
  // The first non-empty result of the formats that classify the URL as the kind.
  static LoadResult loadAny(Bank::Item kind, const KVLib::URL& url, const LoadingDelegate& delegate);
  // The file types of every format with an entry for the kind, in registry order.
  static std::vector<KVUi::FileTypes> kindFileTypes(Bank::Item kind);

private:
  std::vector<KVUi::FileTypes> m_fileTypes;
  KindTable m_kindTypes;
  std::size_t m_kindCount = 0;
  std::vector<std::string> m_schemes;
  std::unique_ptr<ProxyProvider> m_proxy;
};

// The registered sample-file parser of a container format: a stream that starts with the
// format's four-character tag is one of its sample items, loaded through the format's load with
// a delegate of its own. Shorter or other streams, and requests without a file, are declined.
class Parser : public KVPlug::Wave::File::Parser {
public:
  Parser(const Format* format, std::uint32_t tag, std::vector<std::string> extensions);
  std::shared_ptr<KVPlug::Wave::Source> parse(KVLib::IO::Reader& reader,
                                              const KVPlug::Wave::File::file_source_type& request) const override;

private:
  const Format* m_format;
};

} // namespace OM::Import
