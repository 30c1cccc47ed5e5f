#include <om/import/cache.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace OM::Import {

namespace {

struct Containers {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<Cache::Entry>> map;
};

Containers& containers() {
  static Containers c;
  return c;
}

thread_local Cache* currentCache = nullptr;

bool isExistingFile(const std::string& name) { return KVLib::FS::exists(name) && !KVLib::FS::isDirectory(name); }

std::string absoluteName(const std::string& name) {
  std::string a = KVLib::FS::Filename(name).absolute();
  return a.empty() ? name : a;
}

} // namespace

struct Cache::State {
  Cache* previous = nullptr;
  int mode = 0;
  std::vector<std::shared_ptr<Entry>> held;
  std::map<const void*, std::map<std::uint64_t, KVLib::Ref<KVPlug::SoundItem>>> items;
  std::unordered_map<std::string, std::weak_ptr<KVPlug::Wave::FileReader>> readers;
};

Cache::Cache(int mode) : m_state(std::make_unique<State>()) {
  m_state->previous = currentCache;
  m_state->mode = mode;
  currentCache = this;
}

Cache::~Cache() {
  m_state->readers.clear();
  m_state->items.clear();
  m_state->held.clear();
  currentCache = m_state->previous;
}

Cache* Cache::current() noexcept { return currentCache; }

Cache& Cache::outermost() noexcept {
  Cache* c = this;
  while (c->m_state->previous) c = c->m_state->previous;
  return *c;
}

const Cache& Cache::outermost() const noexcept { return const_cast<Cache*>(this)->outermost(); }

int Cache::mode() const noexcept { return m_state->mode; }

void Cache::retain(std::shared_ptr<Entry> container) { outermost().m_state->held.push_back(std::move(container)); }

std::shared_ptr<Cache::Entry> Cache::find(const std::string& name, const Factory& factory) {
  Containers& c = containers();
  std::unique_lock lock(c.mutex);
  std::string key = name;
  // A resolver that keeps answering other missing names would loop for ever.
  for (int round = 0;; ++round) {
    if (auto it = c.map.find(key); it != c.map.end()) {
      if (auto live = it->second.lock()) return live;
      c.map.erase(it);
    }
    if (isExistingFile(key) || !currentCache || round >= 8) break;
    std::string answer;
    lock.unlock();
    try {
      answer = currentCache->resolve(key);
    } catch (...) {
      answer = key;
    }
    lock.lock();
    if (answer == key) break;
    key = std::move(answer);
    if (!isExistingFile(key)) {
      // An answer that names no file either ends the search, shared if already open.
      if (auto it = c.map.find(key); it != c.map.end())
        if (auto live = it->second.lock()) return live;
      break;
    }
  }
  if (!factory) return {};
  std::shared_ptr<Entry> made = factory(key);
  if (!made) return {};
  c.map.try_emplace(name, made);
  c.map.try_emplace(key, made);
  if (currentCache) currentCache->retain(made);
  return made;
}

std::shared_ptr<Cache::Entry> Cache::findKeyed(const std::string& key, const Factory& factory) {
  Containers& c = containers();
  std::lock_guard lock(c.mutex);
  if (auto it = c.map.find(key); it != c.map.end()) {
    if (auto live = it->second.lock()) return live;
    c.map.erase(it);
  }
  if (!factory) return {};
  std::shared_ptr<Entry> made = factory(key);
  if (!made) return {};
  c.map.emplace(key, made);
  if (currentCache) currentCache->retain(made);
  return made;
}

std::string Cache::containerName(const KVLib::URL& url) {
  if (url.scheme() == "file") return absoluteName(url.localPath());
  return absoluteName(KVLib::URL::unescape(url.path()));
}

std::shared_ptr<Cache::Entry> Cache::lookup(const KVLib::URL& url, const Factory& factory) {
  return find(containerName(url), factory);
}

std::shared_ptr<KVPlug::Wave::FileReader> Cache::sharedReader(const std::string& file) {
  State& s = *outermost().m_state;
  const std::string key = absoluteName(file);
  if (auto it = s.readers.find(key); it != s.readers.end())
    if (auto live = it->second.lock()) return live;
  auto reader = FileCacheSoundItem::readerFor(file);
  s.readers[key] = reader;
  return reader;
}

KVLib::Ref<KVPlug::SoundItem> Cache::item(const void* owner, std::uint64_t key) const {
  const State& s = *outermost().m_state;
  auto o = s.items.find(owner);
  if (o == s.items.end()) return {};
  auto i = o->second.find(key);
  if (i == o->second.end()) return {};
  return i->second;
}

void Cache::remember(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) {
  KVLib::Ref<KVPlug::SoundItem> taken = std::move(item);
  State& s = *outermost().m_state;
  if (s.mode == 1) return;
  s.items[owner][key] = std::move(taken);
}

FileCacheSoundItem::FileCacheSoundItem(const std::string& file)
    : KVPlug::SoundItem(KVLib::URL::fromPath(KVLib::FS::Filename(file))) {}

FileCacheSoundItem::~FileCacheSoundItem() = default;

std::shared_ptr<KVPlug::Wave::FileReader> FileCacheSoundItem::sharedReader(const std::string& file) {
  std::lock_guard lock(m_readerMutex);
  if (auto live = reader.lock()) return live;
  auto made = std::make_shared<KVPlug::Wave::FileReader>(file);
  reader = made;
  return made;
}

std::shared_ptr<KVPlug::Wave::FileReader> FileCacheSoundItem::readerFor(const std::string& file) {
  if (auto owner = std::dynamic_pointer_cast<FileCacheSoundItem>(Cache::find(absoluteName(file), {})))
    return owner->sharedReader(file);
  return std::make_shared<KVPlug::Wave::FileReader>(file);
}

} // namespace OM::Import
