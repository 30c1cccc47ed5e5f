/*
 * Keeps reference data per wave, keyed by address, and hands back the caller's fallback when
 * nothing is recorded or no mapper is current.
 */
#include <om/model/wave.h>
#include <om/model/wavemapper.h>

namespace OM {

void WaveMapper::Impl::record(const Wave& wave, const KVPlug::Wave::DataInfo& info) {
  m_entries.insert_or_assign(&wave, Entry{KVLib::WeakRef<Wave>(const_cast<Wave*>(&wave)), info});
}

const KVPlug::Wave::DataInfo* WaveMapper::Impl::lookup(const Wave* wave, const KVPlug::Wave::DataInfo* fallback) {
  const auto it = m_entries.find(wave);
  if (it == m_entries.end()) return fallback;
  // The address of a dead wave may be used again, so its entry must go rather than answer for a
  // new wave.
  if (it->second.wave.expired()) {
    m_entries.erase(it);
    return fallback;
  }
  return &it->second.info;
}

void WaveMapper::Impl::purge() {
  std::erase_if(m_entries, [](const auto& entry) { return entry.second.wave.expired(); });
}

WaveMapper::WaveMapper() : impl(KVLib::makeRef<Impl>()) {}

const KVPlug::Wave::DataInfo* WaveMapper::referenceInfo(const Wave* wave, const KVPlug::Wave::DataInfo* fallback) {
  return current ? current->impl->lookup(wave, fallback) : fallback;
}

} // namespace OM
