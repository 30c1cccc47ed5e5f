// An advisory lock on a folder, shared by every process that saves a file in it: saves of
// "settings.ini" read, merge and replace the file while holding it.
#pragma once

#include <string>

namespace OM::Platform {

class FolderLock {
public:
  // Waits for the lock; throws KVLib::syscall_error when the folder cannot be opened or locked.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

private:
  int m_fd = -1;
};

} // namespace OM::Platform
