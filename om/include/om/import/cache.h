// The process-wide cache of opened containers and shared files: one live object per URL, held
// weakly, so that everybody who opens the same file while it is open shares one object.
#pragma once

#include <kvlib/url/url.h>

#include <functional>
#include <memory>

namespace OM::Import {

class Cache {
public:
  // What the cache holds; callers cast to their own type.
  class Entry {
  public:
    virtual ~Entry() = default;
  };
  using Factory = std::function<std::shared_ptr<Entry>(const KVLib::URL&)>;

  // The live entry of the URL, else a new one from the factory (which the cache keeps only
  // weakly). Thread-safe; the factory runs under the cache's mutex, and what it throws passes on
  // with nothing cached.
  static std::shared_ptr<Entry> lookup(const KVLib::URL& url, const Factory& factory);
};

} // namespace OM::Import
