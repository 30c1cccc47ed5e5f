/*
 * Serves the zones of a multi-sample container as waves, as item URLs and as a browsable tree.
 * Every route starts at find(), which turns a file: or lms: URL into a path and asks the import
 * cache for the container. zoneURL() writes a zone's name and note into a URL and entryForURL()
 * reads them back, so the two must change together. The provider classifies a URL first and then
 * loads one zone or a bank of them all.
 */
#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/lms.h>

#include "itemurl.h"

#include <kvlib/io/bytestream.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace OM::LMS {

namespace {

using KVLib::URL;
using KVPlug::Wave::MultiSample;

// The container as the import cache holds it.
class Cached : public Import::Cache::Entry {
public:
  explicit Cached(const std::string& path)
      : container(URL::fromPath(path), KVPlug::Wave::File::file_source_type::ram(path)) {
    // The URL splits itself on first use: done here, before other threads read it.
    (void)container.url().path();
  }
  MultiSample container;
};

// An item URL keeps the container's path under another scheme, so the unescaped path still names
// the file.
std::string localName(const URL& url) { return url.scheme() == "file" ? url.localPath() : URL::unescape(url.path()); }

// find() answers with an empty pointer when there is no container; callers that cannot go on
// without one come here for the exception.
std::shared_ptr<const MultiSample> containerOf(const URL& url) {
  auto container = find(url);
  if (!container) throw std::runtime_error("Not a multi-sample file: " + URL::unescape(url.path()));
  return container;
}

KVLib::Ref<OM::Wave> waveOf(const MultiSample& container, MultiSample::Zones::const_iterator zone,
                            const Import::LoadingDelegate& delegate) {
  auto wave = KVLib::makeRef<OM::Wave>(zoneURL(container, zone->first, zone->second), zone->second.source,
                                       &delegate.waveContext());
  wave->setName(std::string(zone->second.name));
  return wave;
}

} // namespace

std::shared_ptr<const MultiSample> find(const KVLib::URL& url) {
  const std::string name = localName(url);
  auto entry = Import::Cache::lookup(URL::fromPath(name), [&](const URL&) -> std::shared_ptr<Import::Cache::Entry> {
    return std::make_shared<Cached>(name);
  });
  // An entry of another type under this path counts as no container.
  auto cached = std::dynamic_pointer_cast<Cached>(entry);
  if (!cached) return {};
  // The aliasing pointer addresses the container but owns the whole cache entry, so the container
  // lives as long as a caller holds the result.
  return std::shared_ptr<const MultiSample>(cached, &cached->container);
}

KVLib::URL zoneURL(const MultiSample& container, const Midi::Note& note, const MultiSample::Zone& zone) {
  const std::string query = URL::escape(zone.name);
  // Packs the note as key * 256 + velocity: key 60 with velocity 127 gives 15487.
  const std::string fragment = std::to_string(unsigned(note.key) * 256 + unsigned(note.velocity));
  return container.url().with(URL::Parts{{URL::Component::scheme, "lms"},
                                         {URL::Component::query, query},
                                         {URL::Component::fragment, fragment}});
}

std::vector<KVLib::URL> itemURLs(const KVLib::URL& url) {
  auto container = containerOf(url);
  std::vector<KVLib::URL> out;
  for (const auto& [note, zone] : container->zones()) out.push_back(zoneURL(*container, note, zone));
  return out;
}

MultiSample::Zones::const_iterator entryForURL(const MultiSample& container, const KVLib::URL& url) {
  const std::string name = URL::unescape(url.query());
  const std::uint32_t number = Import::detail::indexOf(url.fragment());
  // Undoes zoneURL: 15487 is 0x3C7F, so key 60 and velocity 127. A byte with its top bit set reads
  // as 0, which keeps both within 0 .. 127.
  const Midi::Note note{std::int8_t((number & 0x8000) ? 0 : (number >> 8) & 0x7F),
                        std::int8_t((number & 0x80) ? 0 : number & 0x7F)};
  // The note only sets where the search begins and the name decides. A zone of that name at a
  // lower note matches too, one above the note does not.
  const auto& zones = container.zones();
  // From the last zone not above the note back to the first.
  for (auto it = zones.upper_bound(note); it != zones.begin();) {
    --it;
    if (it->second.name == name) return it;
  }
  throw std::invalid_argument("No such sample: " + url.text());
}

namespace VFS {

std::string Container::path() const { return m_container->path(); }
KVLib::URL Container::url() const {
  return m_container->url().with(URL::Parts{{URL::Component::scheme, "lms"}});
}
std::uint64_t Container::modified() const { return std::uint64_t(m_container->fileInfo().time); }
KVLib::VFS::ItemRef Container::parent() const {
  try {
    return KVLib::VFS::Item::forURL(m_container->url().parent());
  } catch (const std::exception&) {
    return {};
  }
}
std::vector<KVLib::VFS::ItemRef> Container::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  // The iterators point into the container's own zones and are valid only while it exists, so an
  // entry is given both.
  for (auto it = m_container->zones().begin(); it != m_container->zones().end(); ++it)
    out.push_back(KVLib::makeRef<Entry>(m_container, it));
  return out;
}

KVLib::URL Entry::url() const { return zoneURL(*m_container, m_zone->first, m_zone->second); }

std::unique_ptr<KVLib::IO::InStream> Entry::openInStream() const {
  // Static, so the bytes outlast this call however the stream refers to them. They are a fixed
  // marker, not the zone's audio.
  static const char stub[5] = {'M', 'U', 'L', 'T', '!'};
  return std::make_unique<KVLib::IO::ByteInStream>(stub, 5);
}

} // namespace VFS

Provider::Provider()
    : Import::Format({"lms"}, {{"Multi Sample Files", {"lms"}}}, [] {
        KindTable t;
        t[std::size_t(Bank::Item::Bank)] = {Bank::Item::Bank, {{"Multi Sample File", {"lms"}}}};
        return t;
      }()),
      m_parser(static_cast<const Import::Format*>(this), 0x4D554C54u, std::vector<std::string>{}) {}

std::vector<KVLib::URL> Provider::expand(const KVLib::URL& url) const {
  if (url.scheme() != "file") return {};
  std::string path(url.path());
  // On a shorter path the unsigned subtraction below would wrap and substr would throw.
  if (path.size() < 4) return {};
  std::string extension = path.substr(path.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (extension != ".lms") return {};
  return itemURLs(url);
}

// A missing container gives an empty item, but a query that names no zone throws from entryForURL.
KVLib::Ref<KVLib::VFS::Item> Provider::vfsItem(const KVLib::URL& url) const {
  auto container = find(url);
  if (!container) return {};
  if (!url.query().empty()) return KVLib::makeRef<VFS::Entry>(container, entryForURL(*container, url));
  return KVLib::makeRef<VFS::Container>(container);
}

// Finding a zone takes both its name and its note, so a URL with only one of them is left to the
// base class.
std::optional<Bank::Item> Provider::classify(const KVLib::URL& url) const {
  if (url.scheme() == "lms" && !url.query().empty() && !url.fragment().empty()) return Bank::Item::Wave;
  return Format::classify(url);
}

LoadResult Provider::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  const auto kind = classify(url);
  if (kind == Bank::Item::Bank) return KVLib::makeRef<Bank>(loadBank(url, delegate));
  if (kind == Bank::Item::Wave) {
    // This pointer keeps the container, and with it the zone iterator, alive until waveOf returns.
    auto container = containerOf(url);
    return waveOf(*container, entryForURL(*container, url), delegate);
  }
  throw std::invalid_argument("Not a valid LMS item url");
}

Bank Provider::loadBank(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  auto container = containerOf(url);
  Bank bank;
  for (auto it = container->zones().begin(); it != container->zones().end(); ++it)
    bank.addWave(waveOf(*container, it, delegate));
  return bank;
}

} // namespace OM::LMS
