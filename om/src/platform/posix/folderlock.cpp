/*
 * Holds an exclusive flock on a folder for the object's lifetime: the constructor waits for it,
 * starting again when a signal interrupts, and the destructor gives it up.
 */
#include "settings/folderlock.h"

#include <kvlib/core/error.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace OM::Platform {

FolderLock::FolderLock(const std::string& folder) {
  m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) throw KVLib::syscall_error(errno, "Could not open settings folder: " + folder);
  int rc;
  while ((rc = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(m_fd);
    throw KVLib::syscall_error(error, "Could not lock settings folder: " + folder);
  }
}

FolderLock::~FolderLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

} // namespace OM::Platform
