// Owned file handles with their four open modes, and the queries and operations on
// file names: existence, kind, time and size, folders, deletion, moving, copying, shortcuts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace KVLib::FS {

// Last-write time in Windows file-time ticks (100 ns since 1601-01-01 UTC) and size in bytes.
// A name that cannot be looked at has {0, 0}.
struct FileStat {
  int64_t time = 0;
  int64_t size = 0;
  friend bool operator==(const FileStat&, const FileStat&) = default;
};

// Windows ticks for a Unix time, so that stored times stay comparable across platforms.
constexpr int64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) noexcept {
  return seconds * 10000000 + nanoseconds / 100 + 116444736000000000;
}

class File {
public:
  using Handle = int;
  static constexpr Handle invalidHandle = -1;

  enum Mode : int {
    Read = 0,      // an existing file, for reading
    Write = 1,     // created or truncated, for writing; parent folders are created
    Exclusive = 2, // a new file for writing, failing when it exists; parent folders are created
    ReadWrite = 3, // opened or created, for reading and writing; parent folders are created
  };

  // Extra flags for open and reopen.
  enum Flag : int {
    Overlapped = 0x40000000,     // the handle is read asynchronously at explicit offsets
    SequentialScan = 0x08000000, // read from start to end: read ahead eagerly
    RandomAccess = 0x10000000,   // read at scattered offsets: no read-ahead
  };

  File() noexcept = default;
  explicit File(Handle h) noexcept : m_handle(h) {}
  File(File&& o) noexcept : m_handle(std::exchange(o.m_handle, invalidHandle)) {}
  File& operator=(File&& o) noexcept {
    if (this != &o) { close(); m_handle = std::exchange(o.m_handle, invalidHandle); }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  // Throws syscall_error "Cannot open file: <name>".
  static File open(std::string_view name, int mode, int flags = 0);
  // A second handle on the same file with the access of the mode (0, 1 or 3); the old
  // handle is closed in every case. Mode 2 throws std::invalid_argument; failures
  // throw syscall_error "Cannot re-open file".
  static File reopen(File file, int mode, int flags = 0);

  // A C stream ("wb") over a duplicate of the handle; close it with closeCFile.
  FILE* toCFile() const;
  // Flushes and closes; throws syscall_error "Could not write to file" when either fails.
  static void closeCFile(FILE* stream);

  bool isOpen() const noexcept { return m_handle >= 0; }
  explicit operator bool() const noexcept { return isOpen(); }
  Handle native() const noexcept { return m_handle; }
  Handle release() noexcept { return std::exchange(m_handle, invalidHandle); }
  void close() noexcept;

  // Up to n bytes at the file pointer; 0 only at the end. Throws "Could not read from file".
  std::size_t read(void* dst, std::size_t n);
  // Up to n bytes at an absolute offset, leaving the file pointer alone.
  std::size_t readAt(int64_t offset, void* dst, std::size_t n);
  // At least one byte of a non-empty request is taken, or it throws "Could not write to file".
  std::size_t write(const void* src, std::size_t n);
  std::size_t writeAt(int64_t offset, const void* src, std::size_t n);
  // whence: 0 from the start, 1 from the current position, 2 from the end. Throws "Could not seek".
  int64_t seek(int64_t offset, int whence);
  int64_t position() { return seek(0, 1); }
  // Throws "Could not get file size".
  int64_t size() const;
  // Pushes written data to the disk. Throws "Could not flush file".
  void sync();

private:
  Handle m_handle = invalidHandle;
};

// Queries; none of them throws.
bool exists(std::string_view name) noexcept;
bool isFile(std::string_view name) noexcept;
// A plain file: not a folder, FIFO, socket or device (whose reading could block for ever).
bool isRegularFile(std::string_view name) noexcept;
bool isDirectory(std::string_view name) noexcept;
bool isRelative(std::string_view name) noexcept;
// The root of the file system, "/".
bool isDriveRoot(std::string_view name) noexcept;
FileStat stat(std::string_view name) noexcept;

// Throws syscall_error "Could not get cwd".
std::string currentDirectory();

// Creates the folder and its missing parents; false for an empty name or a folder that
// existed. Throws syscall_error "Could not create directory : <name>".
bool createDirectory(std::string_view name);
// Deletes a file, a link or a whole folder tree (links inside are removed, not followed).
// Throws syscall_error "Could not remove file : <name>".
void removeFile(std::string_view name);
// Replaces the target by the source atomically: the old target stays until the source is
// in its place. Throws syscall_error "Could not create file: <target>".
void moveFile(std::string_view source, std::string_view target);
// The whole content of a plain file of at most `limit` bytes. Anything else is refused before
// a byte is read, so that no name (a FIFO, a device, /dev/zero) can block or fill the caller:
// std::runtime_error "<name> is not a regular file" or "<name> is larger than <limit> bytes";
// syscall_error "Cannot open file: <name>" or "Could not read from file: <name>".
std::string readRegularFile(std::string_view name, std::size_t limit);
// Moves the source to the target only while nothing has that name, in one step: false (the
// source left where it was) when the target exists. Throws syscall_error "Could not create
// file: <target>" for any other failure.
bool moveIfAbsent(std::string_view source, std::string_view target);
// Copies a file over the target (content, permissions, last-write time); the target is
// replaced in one step, never left half written. Throws "Could not create file: <target>".
void copyFile(std::string_view source, std::string_view target);

} // namespace KVLib::FS

namespace KVLib {

// The absolute name at the end of a chain of shortcuts (symbolic links), or the name's own
// absolute form when it is none; no value when the name cannot be made absolute. A chain
// longer than 32 links (a cycle) gives the absolute name of the first one.
std::optional<std::string> resolveShortcut(std::string_view name);

} // namespace KVLib
