/*
 * Appends text to a log file through a descriptor that the LogFile owns and closes; open answers
 * null on failure, and a mutex lets one writer finish before the next starts.
 */
#include "log/logfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace KVLib {

std::shared_ptr<LogFile> LogFile::open(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::shared_ptr<LogFile>(new LogFile(fd));
}

LogFile::~LogFile() { ::close(m_fd); }

// Writes the text as given; no line end is added.
void LogFile::writeLine(std::string_view line) {
  std::lock_guard lock(m_mutex);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(m_fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a diagnostic sink has nowhere to report its own failure
    }
    p += n;
    left -= std::size_t(n);
  }
}

} // namespace KVLib
