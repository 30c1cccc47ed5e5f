// File streams over KVLib::FS::File.
#include <kvlib/io/filestream.h>

#include <kvlib/fs/filename.h>

#include "io/io_platform.h"

#include <memory>

namespace KVLib::IO {

// ---------------------------------------------------------------------------
// FileInStream

FileInStream::FileInStream(std::string_view name)
    : InStream(new std::uint8_t[BufferSize], BufferSize, true), m_file(FS::File::open(name, FS::File::Read)) {}

std::int64_t FileInStream::rawRemaining() {
  return m_file.size() - m_file.position();
}

std::size_t FileInStream::rawRead(void* dst, std::size_t n) {
  return m_file.read(dst, n);
}

std::int64_t FileInStream::rawSeek(std::int64_t offset, int whence) {
  return m_file.seek(offset, whence);
}

std::size_t FileInStream::rawReadAt(std::int64_t position, void* dst, std::size_t n) {
  return m_file.readAt(position, dst, n);
}

// ---------------------------------------------------------------------------
// FileOutStream

FileOutStream::FileOutStream(std::string_view name) : m_file(FS::File::open(name, FS::File::Write)) {}

FileOutStream::FileOutStream(FS::File file) noexcept : m_file(std::move(file)) {}

FileOutStream::~FileOutStream() {
  if (!m_file.isOpen()) return;
  try {
    flush();
  } catch (...) {
    // Nothing can be reported from here; writers that care call close().
  }
}

void FileOutStream::close() {
  if (!m_file.isOpen()) return;
  flush();
  m_file.close();
}

void FileOutStream::abandon() noexcept {
  m_count = 0;
  m_file.close();
}

std::size_t FileOutStream::rawWrite(const void* src, std::size_t n) {
  return m_file.write(src, n);
}

std::int64_t FileOutStream::rawSeek(std::int64_t offset, int whence) {
  return m_file.seek(offset, whence);
}

// ---------------------------------------------------------------------------
// SafeFileOutStream

namespace {

// Where the bytes finally go: through symbolic links, and absolute, so that the
// temporary file lands in the same folder and the rename stays on one file system. Only
// through a link to a plain file (or to none yet): the rename would otherwise put the file in
// place of a device, a FIFO or a folder ("/dev/zero", as the super-user), so such a link is
// replaced itself.
std::string finalTarget(std::string_view name) {
  if (auto resolved = resolveShortcut(name))
    if (FS::isRegularFile(*resolved) || !FS::exists(*resolved)) return *resolved;
  std::string absolute = FS::Filename(name).absolute();
  return absolute.empty() ? std::string(name) : absolute;
}

} // namespace

Detail::SafeSaveTemp::SafeSaveTemp(std::string_view t)
    : target(finalTarget(t)), temp(FS::TempFile::createForSave(FS::parentView(target))) {}

SafeFileOutStream::SafeFileOutStream(std::string_view target)
    : SafeSaveTemp(target), FileOutStream(FS::File::open(temp.name, FS::File::Write)) {
  Platform::adoptAccessRights(Detail::SafeSaveTemp::target, file());
}

SafeFileOutStream::~SafeFileOutStream() {
  // Not committed: the save failed or was given up, so nothing of it may reach
  // the target. The temporary file goes with the base.
  if (!m_committed) abandon();
}

void SafeFileOutStream::commit() {
  if (m_committed) return;
  flush();
  file().sync();
  FileOutStream::close();
  temp.moveTo(Detail::SafeSaveTemp::target);
  m_committed = true;
}

} // namespace KVLib::IO
