// LMS files (the multi-sample container, KVPlug::Wave::MultiSample) as an import format: the
// whole file loads as a bank of one wave per zone, each zone has an "lms" URL and loads as a
// wave, and the file browses as a folder of its zones.
//
// Zone URLs: the file's URL with the scheme "lms", the zone's name (escaped) as the query and
// key × 256 + velocity of its note as the fragment.
#pragma once

#include <om/import/format.h>

#include <kvplug/wave/formats/multisample.h>

#include <kvlib/vfs/item.h>

#include <memory>
#include <vector>

namespace OM::LMS {

// The shared container of the file the URL names; null when it is open as another container.
std::shared_ptr<const KVPlug::Wave::MultiSample> find(const KVLib::URL& url);
KVLib::URL zoneURL(const KVPlug::Wave::MultiSample& container, const Midi::Note& note,
                   const KVPlug::Wave::MultiSample::Zone& zone);
// The zone URLs in note order.
std::vector<KVLib::URL> itemURLs(const KVLib::URL& url);
// The zone of a zone URL: its name at the greatest note not above the fragment's.
// std::invalid_argument "No such sample: " and the URL; the stoul failures for the fragment.
KVPlug::Wave::MultiSample::Zones::const_iterator entryForURL(const KVPlug::Wave::MultiSample& container,
                                                            const KVLib::URL& url);

namespace VFS {

class Container : public KVLib::VFS::AbstractItem {
public:
  explicit Container(std::shared_ptr<const KVPlug::Wave::MultiSample> container) noexcept
      : m_container(std::move(container)) {}
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t modified() const override;
  std::uint64_t size() const override { return m_container->zones().size(); }
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::folder; }
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;

protected:
  std::shared_ptr<const KVPlug::Wave::MultiSample> m_container;
};

class Entry : public Container {
public:
  Entry(std::shared_ptr<const KVPlug::Wave::MultiSample> container, KVPlug::Wave::MultiSample::Zones::const_iterator zone)
      : Container(std::move(container)), m_zone(zone) {}
  std::string name() const override { return m_zone->second.name; }
  KVLib::URL url() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
  std::vector<KVLib::VFS::ItemRef> children() const override { return {}; }
  // "MULT!": the sample-file parser chain hands it to the format's parser.
  std::unique_ptr<KVLib::IO::InStream> openInStream() const override;

private:
  KVPlug::Wave::MultiSample::Zones::const_iterator m_zone;
};

} // namespace VFS

class Provider : public Import::Format {
public:
  Provider();
  std::vector<KVLib::URL> expand(const KVLib::URL& url) const override;
  KVLib::Ref<KVLib::VFS::Item> vfsItem(const KVLib::URL& url) const override;
  std::optional<Bank::Item> classify(const KVLib::URL& url) const override;
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;
  Bank loadBank(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;

private:
  // Opens the stubs the sample items open as.
  KVPlug::Wave::File::Registered<Import::Parser> m_parser;
};

} // namespace OM::LMS
