// The module's own identity (handle, file name, folder), the process id and the system version record.
#pragma once

#include <cstdint>
#include <string>

namespace KVLib {

// The module that holds this library's code, as thisModule() finds it.
void* moduleHandle();

// The module's full file name in UTF-8 (the plug-in file, not the host executable).
std::string moduleFileName();

// The folder of moduleFileName(), without a trailing separator ("/" for a module at the root).
std::string moduleFolder();

int processId();

// The system version record as the Windows version tests read it. This platform has no such
// record: the fields answer as a current Windows 10 would, so those tests take their modern path.
struct OSVersionInfo {
  std::uint32_t size;          // 284
  std::uint32_t majorVersion;
  std::uint32_t minorVersion;
  std::uint32_t buildNumber;
  std::uint32_t platformId;
  char16_t csdVersion[128];
  std::uint16_t servicePackMajor;
  std::uint16_t servicePackMinor;
  std::uint16_t suiteMask;
  std::uint8_t productType;
  std::uint8_t reserved;
};

// Filled once; every call returns the same record.
const OSVersionInfo* osVersion();

} // namespace KVLib
