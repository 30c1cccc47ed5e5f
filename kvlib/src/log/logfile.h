// The file that LOG_OUTFILE names: one append-only sink per file, shared by every logger.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace KVLib {

class LogFile {
public:
  // The process's sink for that file, opened for appending on first use (earlier lines stay);
  // null when the file cannot be opened.
  static std::shared_ptr<LogFile> shared(const std::string& fileName);

  // Writes the whole line at once, so lines of threads and processes never mix.
  void writeLine(std::string_view line);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

private:
  explicit LogFile(int fd) : m_fd(fd) {}
  static std::shared_ptr<LogFile> open(const std::string& fileName);

  int m_fd;
  std::mutex m_mutex;
};

} // namespace KVLib
