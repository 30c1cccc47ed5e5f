// The engine's MTS-ESP client: the tuning library bound at run time by absolute path. Without
// the library, or while it has no master, no key is filtered and none is retuned.
#pragma once

#include <omengine/plugin.h>

#include <kvlib/core/library.h>

#include <string>

namespace OMEngine {

struct Plugin::MtsClient {
  // The library's published place on Linux.
  static constexpr const char* defaultPath = "/usr/local/lib/libMTS.so";

  // Registers with the library at `path`; a library that cannot be loaded leaves no client.
  explicit MtsClient(const std::string& path = defaultPath) noexcept;
  ~MtsClient();
  MtsClient(const MtsClient&) = delete;
  MtsClient& operator=(const MtsClient&) = delete;

  bool bound() const noexcept { return m_register != nullptr; }
  bool hasMaster() const noexcept;
  // Channel 0..15, or -1 for none (an omni strip).
  bool shouldFilterNote(int key, int channel) const noexcept;
  // Semitones from twelve-tone equal temperament at 440 Hz.
  double retuning(int key, int channel) const noexcept;

private:
  bool multiChannel(int channel) const noexcept;

  KVLib::LibraryHandle m_library;
  void (*m_register)() = nullptr;
  void (*m_deregister)() = nullptr;
  bool (*m_hasMaster)() = nullptr;
  bool (*m_filter)(char, char) = nullptr;
  bool (*m_filterMulti)(char, char) = nullptr;
  const double* (*m_table)() = nullptr;
  const double* (*m_tableMulti)(char) = nullptr;
  bool (*m_useMulti)(char) = nullptr;
};

} // namespace OMEngine
