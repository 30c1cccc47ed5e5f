// SoundFont 2 as an import format: "sf2" files load as a performance with every preset and wave,
// and the items inside them have "sf2" URLs (query "presets" or "samples", the index in the
// fragment or the entry's name in the "name" parameter).
#pragma once

#include <om/import/format.h>

#include <kvlib/vfs/item.h>

#include <memory>

namespace OM {

class SoundFont;

// The file as a folder: its samples folder first, then its presets in bank and number order.
class SFVFSItem : public KVLib::VFS::AbstractItem {
public:
  class Provider;
  class Samples;
  class Preset;
  class Sample;

  explicit SFVFSItem(std::shared_ptr<SoundFont> soundFont) : m_sf(std::move(soundFont)) {}

  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t modified() const override;
  std::uint64_t size() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::folder; }
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;

  const std::shared_ptr<SoundFont>& soundFont() const noexcept { return m_sf; }

protected:
  std::shared_ptr<SoundFont> m_sf;
};

class SFVFSItem::Provider : public Import::Format {
public:
  Provider();
  KVLib::Ref<KVLib::VFS::Item> vfsItem(const KVLib::URL& url) const override;
  std::optional<Bank::Item> classify(const KVLib::URL& url) const override;
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;

private:
  KVPlug::Wave::File::Registered<Import::Parser> m_parser;
};

} // namespace OM
