#include "../../mtsclient.h"

#include <cmath>

#include <dlfcn.h>

namespace OMEngine {

namespace {

template <class F>
F proc(void* module, const char* name) noexcept {
  return reinterpret_cast<F>(KVLib::findProcAddress(module, name));
}

} // namespace

Plugin::MtsClient::MtsClient(const std::string& path) noexcept {
  // Bound by absolute path only, so nothing is looked for through the current folder; without
  // the library the engine plays in equal temperament.
  if (path.empty() || path.front() != '/') return;
  m_library = KVLib::LibraryHandle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!m_library) return;
  void* m = m_library.get();
  m_register = proc<void (*)()>(m, "MTS_RegisterClient");
  m_deregister = proc<void (*)()>(m, "MTS_DeregisterClient");
  m_hasMaster = proc<bool (*)()>(m, "MTS_HasMaster");
  m_filter = proc<bool (*)(char, char)>(m, "MTS_ShouldFilterNote");
  m_filterMulti = proc<bool (*)(char, char)>(m, "MTS_ShouldFilterNoteMultiChannel");
  m_table = proc<const double* (*)()>(m, "MTS_GetTuningTable");
  m_tableMulti = proc<const double* (*)(char)>(m, "MTS_GetMultiChannelTuningTable");
  m_useMulti = proc<bool (*)(char)>(m, "MTS_UseMultiChannelTuning");
  if (!m_register || !m_deregister || !m_hasMaster) {
    m_register = nullptr;
    m_library.reset();
    return;
  }
  m_register();
}

Plugin::MtsClient::~MtsClient() {
  if (m_register) m_deregister();
}

bool Plugin::MtsClient::hasMaster() const noexcept { return m_register && m_hasMaster(); }

bool Plugin::MtsClient::multiChannel(int channel) const noexcept {
  return channel >= 0 && channel < 16 && m_useMulti && m_useMulti(char(channel));
}

bool Plugin::MtsClient::shouldFilterNote(int key, int channel) const noexcept {
  if (!hasMaster() || key < 0 || key > 127) return false;
  if (multiChannel(channel) && m_filterMulti) return m_filterMulti(char(key), char(channel));
  return m_filter && m_filter(char(key), char(channel));
}

double Plugin::MtsClient::retuning(int key, int channel) const noexcept {
  if (!hasMaster() || key < 0 || key > 127) return 0.0;
  const double* table = multiChannel(channel) && m_tableMulti ? m_tableMulti(char(channel)) : m_table ? m_table() : nullptr;
  if (!table || !(table[key] > 0)) return 0.0;
  const double equal = 440.0 * std::exp2((key - 69) / 12.0);
  return 12.0 * std::log2(table[key] / equal);
}

} // namespace OMEngine
