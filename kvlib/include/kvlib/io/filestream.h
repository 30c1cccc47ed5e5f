// Buffered byte streams over files, and saving that replaces a file in one step.
#pragma once

#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/io/stream.h>

#include <string>
#include <string_view>

namespace KVLib::IO {

// Reads a file through a 4096-byte buffer. Failures throw KVLib::syscall_error:
// "Cannot open file: <name>", "Could not read from file", "Could not seek".
class FileInStream : public InStream {
public:
  static constexpr std::int64_t BufferSize = 4096;

  explicit FileInStream(std::string_view name);

protected:
  std::int64_t rawRemaining() override;
  std::size_t rawRead(void* dst, std::size_t n) override;
  std::int64_t rawSeek(std::int64_t offset, int whence) override;
  std::size_t rawReadAt(std::int64_t position, void* dst, std::size_t n) override;

private:
  FS::File m_file;
};

// Writes a file (created or emptied, parent folders made) through the 2048-byte
// buffer. Call close() (or flush()) to learn whether the data arrived: the
// destructor still writes what is left, but it cannot report a failure.
class FileOutStream : public OutStream {
public:
  explicit FileOutStream(std::string_view name);
  explicit FileOutStream(FS::File file) noexcept;
  ~FileOutStream() override;

  bool isOpen() const noexcept { return m_file.isOpen(); }
  // Flushes and closes the file; write failures are thrown. Safe to call twice.
  void close();

protected:
  std::size_t rawWrite(const void* src, std::size_t n) override;
  std::int64_t rawSeek(std::int64_t offset, int whence) override;

  FS::File& file() noexcept { return m_file; }
  // Drops the buffered bytes and closes the file without writing them.
  void abandon() noexcept;

private:
  FS::File m_file;
};

namespace Detail {
struct SafeSaveTemp {
  explicit SafeSaveTemp(std::string_view target);
  std::string target;
  FS::TempFile temp;
};
} // namespace Detail

// Saves a file without ever leaving it half written: the bytes go to a hidden
// temporary file beside the target (FS::TempFile::createForSave, which first
// collects what killed saves left in that folder), and commit() flushes them to the disk and
// renames the temporary file over the target in one step. A stream destroyed
// without commit (a failed save) removes the temporary file and leaves the
// target as it was. A target that is a symbolic link is saved through the link.
class SafeFileOutStream : private Detail::SafeSaveTemp, public FileOutStream {
public:
  explicit SafeFileOutStream(std::string_view target);
  ~SafeFileOutStream() override;

  // Failures are thrown, and the target is untouched then.
  void commit();
  bool committed() const noexcept { return m_committed; }
  // The file that commit replaces.
  const std::string& target() const noexcept { return Detail::SafeSaveTemp::target; }

private:
  bool m_committed = false;
};

} // namespace KVLib::IO
