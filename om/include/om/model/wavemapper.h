// What a program or a wave matrix last read or wrote of each wave it plays. A wave is shared by
// many programs, each saved with its own idea of the wave's root, tuning and loops; while a
// program asks whether it is modified, its mapper is the thread's current one and every wave
// it reaches compares itself with what this program recorded.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/wave/types.h>

#include <cstddef>
#include <unordered_map>

namespace OM {

class Wave;

class WaveMapper {
public:
  // Copies of a program share one record, so what one copy's save records all of them see.
  class Impl : public KVLib::RefCountedT<int, int> {
  public:
    // Overwrites any entry of the wave.
    void record(const Wave& wave, const KVPlug::Wave::DataInfo& info);
    // The recorded information of a live wave; the fallback when there is no entry, or when
    // the entry's wave has died (the entry then goes).
    const KVPlug::Wave::DataInfo* lookup(const Wave* wave, const KVPlug::Wave::DataInfo* fallback);
    // Drops the entries of dead waves.
    void purge();
    std::size_t size() const noexcept { return m_entries.size(); }

  private:
    struct Entry {
      // Keeps the wave's memory, so its address cannot name another wave while the entry lives.
      KVLib::WeakRef<Wave> wave;
      KVPlug::Wave::DataInfo info;
    };
    std::unordered_map<const Wave*, Entry> m_entries;
  };

  // Installs a mapper as the thread's current one for a scope; the previous one comes back on
  // every way out.
  class Scope {
  public:
    explicit Scope(const WaveMapper& mapper) noexcept : m_previous(current) { current = &mapper; }
    ~Scope() { current = m_previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    const WaveMapper* m_previous;
  };

  WaveMapper();
  WaveMapper(const WaveMapper&) = default;
  WaveMapper& operator=(const WaveMapper&) = default;
  ~WaveMapper() = default;

  Impl& waveRecord() const noexcept { return *impl; }
  bool sharesRecordWith(const WaveMapper& other) const noexcept { return impl == other.impl; }

  // The current mapper's lookup, or the fallback outside any check.
  static const KVPlug::Wave::DataInfo* referenceInfo(const Wave* wave, const KVPlug::Wave::DataInfo* fallback);

  static inline thread_local const WaveMapper* current = nullptr;

private:
  KVLib::Ref<Impl> impl;  // never empty
};

} // namespace OM
