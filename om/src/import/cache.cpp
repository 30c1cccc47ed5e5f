#include <om/import/cache.h>

#include <map>
#include <mutex>
#include <string>

namespace OM::Import {

std::shared_ptr<Cache::Entry> Cache::lookup(const KVLib::URL& url, const Factory& factory) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<Entry>> entries;
  std::lock_guard lock(mutex);
  auto& slot = entries[url.text()];
  if (auto live = slot.lock()) return live;
  std::shared_ptr<Entry> made;
  try {
    made = factory(url);
  } catch (...) {
    entries.erase(url.text());
    throw;
  }
  slot = made;
  // Drop the slots of entries that are gone, so the map does not grow with every file seen.
  std::erase_if(entries, [](const auto& e) { return e.second.expired(); });
  return made;
}

} // namespace OM::Import
