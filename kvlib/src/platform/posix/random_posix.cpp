#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

namespace KVLib::platform {

bool randomBytes(void* out, std::size_t n) noexcept {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // Requests of up to 256 bytes are never cut short, but a signal may still interrupt one.
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

} // namespace KVLib::platform
