#include <om/import/cache.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace OM::Import {

namespace {

// Containers are built outside the mutex: a factory may open other containers (a ROM its wave
// ROM) or reach the sample parsers, which open containers again. A name being built is reserved
// by its thread; others wait for it, and a wait that could never end fails instead.
struct Containers {
  std::mutex mutex;
  std::condition_variable built;
  std::unordered_map<std::string, std::weak_ptr<Cache::Entry>> map;
  std::unordered_map<std::string, std::thread::id> building;
  std::unordered_map<std::thread::id, std::string> waiting;  // the name each waiting thread waits for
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

// Whether waiting for the build of the name would wait, through the threads' waits, for the
// calling thread itself.
bool waitsForItself(const Containers& c, const std::string& name) {
  const std::thread::id self = std::this_thread::get_id();
  auto b = c.building.find(name);
  for (std::size_t steps = 0; b != c.building.end() && steps <= c.waiting.size(); ++steps) {
    if (b->second == self) return true;
    const auto w = c.waiting.find(b->second);
    if (w == c.waiting.end()) return false;
    b = c.building.find(w->second);
  }
  return false;
}

// Under the lock: the live container entered under the name, or null. A container being built
// under it is waited for when mayWait, else taken as absent.
std::shared_ptr<Cache::Entry> liveEntry(Containers& c, std::unique_lock<std::mutex>& lock, const std::string& name,
                                        bool mayWait) {
  for (;;) {
    if (auto it = c.map.find(name); it != c.map.end()) {
      if (auto live = it->second.lock()) return live;
      c.map.erase(it);
    }
    if (!c.building.contains(name) || !mayWait) return {};
    if (waitsForItself(c, name))
      throw std::runtime_error("The file is already being opened as a container: " + name);
    const std::thread::id self = std::this_thread::get_id();
    c.waiting[self] = name;
    c.built.wait(lock);
    c.waiting.erase(self);
  }
}

// Reserves the names, builds outside the lock, enters the container under every name that has
// no live one and hands it to the thread's cache. Factory errors pass on with nothing entered.
std::shared_ptr<Cache::Entry> build(Containers& c, std::unique_lock<std::mutex>& lock,
                                    const std::vector<std::string>& names, const std::function<std::shared_ptr<Cache::Entry>()>& make) {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::string> reserved;
  for (const std::string& n : names)
    if (c.building.try_emplace(n, self).second) reserved.push_back(n);
  struct Release {
    Containers& c;
    std::unique_lock<std::mutex>& lock;
    const std::vector<std::string>& reserved;
    ~Release() {
      if (!lock.owns_lock()) lock.lock();
      for (const std::string& n : reserved) c.building.erase(n);
      c.built.notify_all();
    }
  };
  std::shared_ptr<Cache::Entry> made;
  {
    Release release{c, lock, reserved};
    lock.unlock();
    made = make();
  }
  if (!made) return {};
  for (const std::string& n : names) {
    std::weak_ptr<Cache::Entry>& slot = c.map[n];
    if (slot.expired()) slot = made;
  }
  return made;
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
  const bool builds = bool(factory);
  std::string key = name;
  // A resolver that keeps answering other missing names would loop for ever.
  for (int round = 0;; ++round) {
    if (auto live = liveEntry(c, lock, key, builds)) return live;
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
      if (auto live = liveEntry(c, lock, key, builds)) return live;
      break;
    }
  }
  if (!builds) return {};
  std::shared_ptr<Entry> made = build(c, lock, {name, key}, [&] { return factory(key); });
  lock.unlock();
  if (made && currentCache) currentCache->retain(made);
  return made;
}

std::shared_ptr<Cache::Entry> Cache::findKeyed(const std::string& key, const Factory& factory) {
  Containers& c = containers();
  std::unique_lock lock(c.mutex);
  if (auto live = liveEntry(c, lock, key, bool(factory))) return live;
  if (!factory) return {};
  std::shared_ptr<Entry> made = build(c, lock, {key}, [&] { return factory(key); });
  lock.unlock();
  if (made && currentCache) currentCache->retain(made);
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
  {
    std::lock_guard lock(m_readerMutex);
    if (auto live = reader.lock()) return live;
  }
  // Opened outside the lock; of two made at once the first one kept is shared.
  auto made = std::make_shared<KVPlug::Wave::FileReader>(file);
  std::lock_guard lock(m_readerMutex);
  if (auto live = reader.lock()) return live;
  reader = made;
  return made;
}

std::shared_ptr<KVPlug::Wave::FileReader> FileCacheSoundItem::readerFor(const std::string& file) {
  if (auto owner = std::dynamic_pointer_cast<FileCacheSoundItem>(Cache::find(absoluteName(file), {})))
    return owner->sharedReader(file);
  return std::make_shared<KVPlug::Wave::FileReader>(file);
}

} // namespace OM::Import
