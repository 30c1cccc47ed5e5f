// Stream helpers over POSIX calls.
#include "io/io_platform.h"

#include <string>
#include <sys/stat.h>

namespace KVLib::IO::Platform {

// Only a regular file passes on its mode; with a missing source or another kind, the target's mode
// stays as it is.
void adoptAccessRights(std::string_view from, FS::File& to) noexcept {
  try {
    struct ::stat st;
    if (::stat(std::string(from).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ::fchmod(to.native(), st.st_mode & 07777);
  } catch (...) {
  }
}

} // namespace KVLib::IO::Platform
