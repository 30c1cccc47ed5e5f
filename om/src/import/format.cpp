#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/format.h>
#include <om/group.h>

#include <algorithm>

namespace OM::Import {

Format::Format(std::vector<std::string> schemes, std::vector<FileFilter> fileTypes, KindTable kindTypes)
    : m_fileTypes(std::move(fileTypes)), m_kindTypes(std::move(kindTypes)), m_schemes(std::move(schemes)) {
  for (const auto& k : m_kindTypes) m_kindCount += k.has_value();
}

Format::Format(KindTable kindTypes) : Format({}, {}, std::move(kindTypes)) {}

std::vector<KVLib::URL> Format::expand(const KVLib::URL&) const { return {}; }

KVLib::Ref<KVLib::VFS::Item> Format::vfsItem(const KVLib::URL&) const { return {}; }

std::optional<Bank::Item> Format::classify(const KVLib::URL& url) const {
  if (url.scheme() != "file") return std::nullopt;
  const std::string_view path = url.path();
  for (const auto& entry : m_kindTypes) {
    if (!entry) continue;
    for (const auto& type : entry->fileTypes)
      if (type.matches(path)) return entry->kind;
  }
  return std::nullopt;
}

Bank Format::loadBank(const KVLib::URL& url, const LoadingDelegate& delegate) const {
  Bank bank;
  if (!classify(url)) return bank;
  bank.addItem(load(url, delegate));
  return bank;
}

std::optional<Bank::Item> Format::classifyAny(const KVLib::URL& url) {
  for (const Format* f : formats())
    if (auto kind = f->classify(url)) return kind;
  return std::nullopt;
}

LoadResult Format::loadAny(Bank::Item kind, const KVLib::URL& url, const LoadingDelegate& delegate) {
  for (const Format* f : formats()) {
    if (f->classify(url) != kind) continue;
    LoadResult result = f->load(url, delegate);
    if (result.index() != 0) return result;
  }
  return {};
}

std::vector<FileFilter> Format::kindFileTypes(Bank::Item kind) {
  std::vector<FileFilter> types;
  for (const Format* f : formats())
    if (const auto& entry = f->kindTypes()[std::size_t(kind)])
      types.insert(types.end(), entry->fileTypes.begin(), entry->fileTypes.end());
  return types;
}

// --- the delegate's shared operations ---

ProcessCallbacks& LoadingDelegate::processCallbacks() const { return loadFilter(); }

LoadFilter& LoadingDelegate::loadFilter() const { return *LoadFilter::loadNothing; }

void LoadingDelegate::addSearchPath(const std::string&) const {}

KVLib::Ref<KVPlug::SoundItem> LoadingDelegate::cachedItem(const void* owner, std::uint64_t key) const {
  Cache* cache = Cache::current();
  return cache ? cache->item(owner, key) : KVLib::Ref<KVPlug::SoundItem>();
}

void LoadingDelegate::cacheItem(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) const {
  KVLib::Ref<KVPlug::SoundItem> taken = std::move(item);
  if (Cache* cache = Cache::current()) cache->remember(owner, std::move(taken), key);
}

std::shared_ptr<KVPlug::Wave::FileReader> LoadingDelegate::streamReader(const std::string& file,
                                                                        const KVPlug::Wave::DataInfo& info) const {
  if (!waveContext().shouldStream(info)) return {};
  if (Cache* cache = Cache::current()) return cache->sharedReader(file);
  return std::make_shared<KVPlug::Wave::FileReader>(file);
}

std::shared_ptr<KVPlug::Wave::FileReader> LoadingDelegate::streamReader(
    const KVPlug::Wave::File::file_source_type& request, const KVPlug::Wave::DataInfo& info) const {
  if (auto file = request.select(info)) return streamReader(*file, info);
  return {};
}

std::size_t LoadingDelegate::segmentIndex(Wave& wave, const KVPlug::Wave::Range& range,
                                          std::optional<KVPlug::Wave::SegmentBase::Mode> mode) const {
  if (range.start == range.end) {
    const auto& segments = wave.info().loops;
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (!mode || segments[i].mode == *mode) return i;
  }
  return wave.findOrAddSegment(range, mode);
}

} // namespace OM::Import

namespace OM {

void assignGroupColor(Group& group, const std::vector<KVLib::Ref<Group>>& previous, const Settings::Palette& palette) {
  const auto& colours = palette.colours;
  if (colours.empty()) return;
  std::size_t next = 0;
  if (!previous.empty()) {
    const KVUi::Color last = previous.back()->color;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const std::uint32_t c = colours[i];
      if (KVUi::Color(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)) == last) {
        next = (i + 1) % colours.size();
        break;
      }
    }
  }
  const std::uint32_t c = colours[next];
  group.color = KVUi::Color(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24));
}

} // namespace OM
