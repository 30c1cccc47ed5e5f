// The disk streamer's advice to the system about how stream files are read.
#include "synth/streamerimpl.h"

#include <kvlib/fs/file.h>

#include <fcntl.h>

namespace KVPlug::Wave {

void adviseSequential(const Stream& stream) noexcept {
  // Streams of stored samples know their file; the others read theirs on their own terms.
  const auto* stored = dynamic_cast<const StreamImpl*>(&stream);
  if (!stored || !stored->file()) return;
  const int fd = stored->file()->file().native();
  // A larger read-ahead window: each voice reads its file from its start frame onwards.
  if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

} // namespace KVPlug::Wave
