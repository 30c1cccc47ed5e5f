// Sharing of opened containers. A process-wide map from a container's absolute file name to the
// live object, held weakly, so that everybody who opens the same file while it is open shares one
// object. And the import cache: a scope object of one load on one thread that keeps every
// container opened during the load alive, remembers the items importers ask it to, hands out one
// stream reader per file and is asked where a moved container file went.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>
#include <kvplug/sounditem.h>
#include <kvplug/wave/stream.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace OM::Import {

class Cache {
public:
  // What the process-wide map holds (containers, the library database); callers cast to their
  // own type.
  class Entry {
  public:
    virtual ~Entry() = default;
  };
  // Builds the container of a file name.
  using Factory = std::function<std::shared_ptr<Entry>(const std::string& name)>;

  // Becomes the thread's current cache. Mode 1 remembers no items.
  explicit Cache(int mode = 0);
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  // Caches go in reverse order of construction on their thread.
  virtual ~Cache();

  // Keeps the container alive while the cache lives.
  virtual void retain(std::shared_ptr<Entry> container);
  // The file to use instead of a container file that does not exist; the name itself when
  // nothing better is known.
  virtual std::string resolve(const std::string& name) const = 0;

  // The live container of the file, else one the factory builds: one build per file at a time
  // in the process, run outside the map's mutex (a factory may open other containers); a find
  // for a file being built waits for it. An empty factory only looks, and takes a file being
  // built for one not open. A missing file is first handed to the current cache's resolve.
  // Factory errors pass on with nothing entered. A find that would wait for its own thread (a
  // factory that opens its own file again, directly or through other threads' waits) fails with
  // std::runtime_error "The file is already being opened as a container: " and the name.
  static std::shared_ptr<Entry> find(const std::string& name, const Factory& factory);
  // find with the URL's absolute local file name (the percent-decoded path for another scheme).
  static std::shared_ptr<Entry> lookup(const KVLib::URL& url, const Factory& factory);
  // A container under a key of its own that names no file (never resolved), for one built from
  // several files; keys that do not start with "/" never meet a file's.
  static std::shared_ptr<Entry> findKeyed(const std::string& key, const Factory& factory);
  static std::string containerName(const KVLib::URL& url);

  // The innermost cache of the calling thread, or null.
  static Cache* current() noexcept;
  // The first cache constructed on this cache's thread, which holds what the nested ones share.
  Cache& outermost() noexcept;
  const Cache& outermost() const noexcept;
  int mode() const noexcept;

  // One reader per file for the streamed waves of the thread's loads (and of a container that
  // already streams from the file).
  std::shared_ptr<KVPlug::Wave::FileReader> sharedReader(const std::string& file);

  // Items remembered under (owner, key) in the outermost cache; nothing is remembered in mode 1.
  KVLib::Ref<KVPlug::SoundItem> item(const void* owner, std::uint64_t key) const;
  void remember(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

// The base of containers that read their samples from their file: a sound item of the file's URL
// and the reader that its streamed waves share.
class FileCacheSoundItem : public KVPlug::SoundItem, public Cache::Entry {
public:
  explicit FileCacheSoundItem(const std::string& file);
  ~FileCacheSoundItem() override;

  // The live reader of the container's file, else a new one that it keeps weakly; loads on
  // several threads may ask at once.
  std::shared_ptr<KVPlug::Wave::FileReader> sharedReader(const std::string& file);
  // The reader of an open container of the file, else a new reader.
  static std::shared_ptr<KVPlug::Wave::FileReader> readerFor(const std::string& file);

  std::weak_ptr<KVPlug::Wave::FileReader> reader;

private:
  std::mutex m_readerMutex;
};

} // namespace OM::Import
