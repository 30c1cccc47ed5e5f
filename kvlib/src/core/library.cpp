/*
 * Checks for Windows 6.2 or later, by major number first, and remembers the answer for the
 * reported system.
 */
#include <kvlib/core/library.h>
#include <kvlib/core/module.h>

namespace KVLib {

bool isWindows62OrLater(const OSVersionInfo& version) noexcept {
  return version.majorVersion > 6 || (version.majorVersion == 6 && version.minorVersion >= 2);
}

bool isWindows62OrLater() noexcept {
  static const bool answer = isWindows62OrLater(*osVersion());
  return answer;
}

} // namespace KVLib
