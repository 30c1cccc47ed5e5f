/*
 * Holds the shared part of the import formats: it picks a format by file name, runs its load and
 * gathers the file types for each item kind. A format with URL schemes also registers a provider,
 * through which items inside its container files can be opened. Parser lets a stub starting with a
 * format's tag be read as a wave by running that format's load with a very restricted delegate.
 * The last part gives the loading delegate its default behaviour, where caching takes effect only
 * while a load has a current cache.
 */
#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/format.h>
#include <om/model/group.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <algorithm>

namespace OM::Import {

// Registers the item provider and the file info resolver for as long as the format lives. The info
// resolver is built from the provider, so m_items must stay declared before m_info. The raw format
// pointer is valid because the format owns this object.
class Format::ProxyProvider {
public:
  ProxyProvider(const Format* format, std::vector<std::string> schemes)
      : m_items(format, std::move(schemes)), m_info(m_items) {}

private:
  struct Items : KVLib::VFS::Provider {
    Items(const Format* f, std::vector<std::string> schemes) : KVLib::VFS::Provider(std::move(schemes)), format(f) {}
    KVLib::VFS::ItemRef item(const KVLib::URL& url) const override { return format->vfsItem(url); }
    const Format* format;
  };
  struct Info : KVPlug::FileInfoResolver {
    explicit Info(const KVLib::VFS::Provider& p) : KVPlug::FileInfoResolver(p) {}
    // The display name comes from the URL's "name" parameter, but the file status is that of the
    // container at the URL's path, since the item inside is no file on disk.
    std::optional<Result> resolve(const KVLib::URL& url) override {
      const std::string file = KVLib::URL::unescape(url.path());
      return Result{KVLib::URL::unescape(url.parameter("name")), KVLib::FS::stat(file)};
    }
  };
  KVLib::AutoRegistered<Items> m_items;
  KVLib::AutoRegistered<Info> m_info;
};

Format::Format(std::vector<std::string> schemes, std::vector<KVUi::FileTypes> fileTypes, KindTable kindTypes)
    : m_fileTypes(std::move(fileTypes)), m_kindTypes(std::move(kindTypes)), m_schemes(std::move(schemes)) {
  for (const auto& k : m_kindTypes) m_kindCount += k.has_value();
  // Only a format with schemes gets a proxy. The constructor hands over this before a derived
  // class is complete, so the proxy may store the pointer but must not call the format yet.
  if (!m_schemes.empty()) m_proxy = std::make_unique<ProxyProvider>(this, m_schemes);
}

// Defined here because destroying the proxy needs the complete ProxyProvider type.
Format::~Format() = default;

Format::Format(KindTable kindTypes) : Format({}, {}, std::move(kindTypes)) {}

std::vector<KVLib::URL> Format::expand(const KVLib::URL&) const { return {}; }

KVLib::Ref<KVLib::VFS::Item> Format::vfsItem(const KVLib::URL&) const { return {}; }

// Decides by file name alone, without opening the file. The kinds are tried in table order and the
// first match wins, so a file type listed under two kinds reports the earlier one.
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

// A URL that the format does not recognise gives an empty bank, while an exception from load()
// reaches the caller.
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
    // An unrecognised URL gives nullopt, which differs from every kind, so the format is skipped.
    if (f->classify(url) != kind) continue;
    LoadResult result = f->load(url, delegate);
    // Alternative 0 is the empty result, and the next matching format is tried after it. An
    // exception ends the search instead.
    if (result.index() != 0) return result;
  }
  return {};
}

std::vector<KVUi::FileTypes> Format::kindFileTypes(Bank::Item kind) {
  std::vector<KVUi::FileTypes> types;
  for (const Format* f : formats())
    if (const auto& entry = f->kindTypes()[std::size_t(kind)])
      types.insert(types.end(), entry->fileTypes.begin(), entry->fileTypes.end());
  return types;
}

// --- the sample parser ---

namespace {

// What a container's sample item is loaded with: no bank, no samples of its own, files
// beside the container only.
class ParserDelegate final : public LoadingDelegate {
public:
  // Keeps only a reference, so the context must outlive the delegate; parse() holds both for the
  // length of the load.
  explicit ParserDelegate(WaveContext& context) : m_context(context) {}
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return m_context; }
  Bank& bank() const override { throw std::runtime_error("Should not reach"); }
  const Settings::Palette& groupColors() const override {
    static const Settings::Palette none;
    return none;
  }
  // Looks for the name in the folder of the base file and throws if no regular file is there, so a
  // missing companion file stops the load.
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    if (base.scheme() == "file") {
      const std::string file =
          KVLib::FS::joinPaths(std::string(KVLib::FS::parentView(base.localPath())), name);
      if (KVLib::FS::isRegularFile(file)) return KVLib::URL::fromPath(KVLib::FS::Filename(file));
    }
    throw std::runtime_error("Could not resolve " + name);
  }

private:
  WaveContext& m_context;
};

} // namespace

Parser::Parser(const Format* format, std::uint32_t tag, std::vector<std::string> extensions)
    : KVPlug::Wave::File::Parser(KVLib::fourcc(tag), 1, std::move(extensions)), m_format(format) {}

std::shared_ptr<KVPlug::Wave::Source> Parser::parse(KVLib::IO::Reader& reader,
                                                    const KVPlug::Wave::File::file_source_type& request) const {
  // A stream too short for a tag is no stub: the other parsers get their turn.
  std::uint8_t b[4];
  if (reader.stream().read(b, 4) != 4) return {};
  // The tag is put together with the first byte highest, whatever the machine's byte order: 01 02
  // 03 04 gives 0x01020304.
  const std::uint32_t tag = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  if (tag != id || request.kind() == KVPlug::Wave::File::file_source_type::Kind::None) return {};
  // The context asks the request whether it wants data of this kind. The lambda holds the request
  // by reference, which is fine only because the context is used within this call.
  auto context = KVLib::makeRef<DummyWaveContext>([&request](const KVPlug::Wave::DataInfo& info) {
    return request.select(info).has_value();
  });
  const ParserDelegate delegate(*context);
  // The format starts again from the request's URL; the reader served only to check the tag.
  LoadResult result = m_format->load(request.url(), delegate);
  // std::get throws if the load produced anything but a wave.
  return std::get<5>(result)->source();
}

// --- the delegate's shared operations ---

ProcessCallbacks& LoadingDelegate::processCallbacks() const { return loadFilter(); }

LoadFilter& LoadingDelegate::loadFilter() const { return *LoadFilter::loadNothing; }

void LoadingDelegate::addSearchPath(const std::string&) const {}

// Without a current cache the answer is an empty reference, the same as for an item not found, so
// callers simply load it.
KVLib::Ref<KVPlug::SoundItem> LoadingDelegate::cachedItem(const void* owner, std::uint64_t key) const {
  Cache* cache = Cache::current();
  return cache ? cache->item(owner, key) : KVLib::Ref<KVPlug::SoundItem>();
}

void LoadingDelegate::cacheItem(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) const {
  // Takes the item over even when no cache is current; in that case this reference is released on
  // return.
  KVLib::Ref<KVPlug::SoundItem> taken = std::move(item);
  if (Cache* cache = Cache::current()) cache->remember(owner, std::move(taken), key);
}

std::shared_ptr<KVPlug::Wave::FileReader> LoadingDelegate::streamReader(const std::string& file,
                                                                        const KVPlug::Wave::DataInfo& info) const {
  // An empty pointer tells the caller that the wave is not to be streamed.
  if (!waveContext().shouldStream(info)) return {};
  if (Cache* cache = Cache::current()) return cache->sharedReader(file);
  // Without a load's cache, waves of an open container still share its reader.
  return FileCacheSoundItem::readerFor(file);
}

std::shared_ptr<KVPlug::Wave::FileReader> LoadingDelegate::streamReader(
    const KVPlug::Wave::File::file_source_type& request, const KVPlug::Wave::DataInfo& info) const {
  if (auto file = request.select(info)) return streamReader(*file, info);
  return {};
}

std::size_t LoadingDelegate::segmentIndex(Wave& wave, const KVPlug::Wave::Range& range,
                                          std::optional<KVPlug::Wave::SegmentBase::Mode> mode) const {
  // An empty range stands for no particular position: the first existing loop of the wanted mode
  // is reused, or the first of any mode if none is given. Only when there is no such loop does the
  // empty range go on to findOrAddSegment().
  if (range.start == range.end) {
    const auto& segments = wave.info().loops;
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (!mode || segments[i].mode == *mode) return i;
  }
  return wave.findOrAddSegment(range, mode);
}

} // namespace OM::Import
