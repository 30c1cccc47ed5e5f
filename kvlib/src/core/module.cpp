/*
 * Gives the module's handle and folder, and a fixed version record that stands for the operating
 * system.
 */
#include <kvlib/core/module.h>
#include <kvlib/core/library.h>
#include <kvlib/fs/filename.h>

#include "core/module_internal.h"

namespace KVLib {

void* moduleHandle() { return thisModule(); }

std::string folderOfFile(std::string fileName) {
  FS::normalisePath(fileName);
  return std::string(FS::parentView(fileName));
}

std::string moduleFolder() { return folderOfFile(moduleFileName()); }

const OSVersionInfo* osVersion() {
  static_assert(sizeof(OSVersionInfo) == 284);
  // Filled at the first call and kept until exit, so callers may hold the returned pointer; fields
  // not set below stay zero.
  static const OSVersionInfo info = [] {
    OSVersionInfo v{};
    v.size = sizeof(OSVersionInfo);
    v.majorVersion = 10;
    v.minorVersion = 0;
    v.buildNumber = 19045;
    v.platformId = 2;   // the NT family
    v.productType = 1;  // a workstation
    return v;
  }();
  return &info;
}

} // namespace KVLib
