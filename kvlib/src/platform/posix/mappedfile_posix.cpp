// Read-only file mappings with mmap.
#include <kvlib/async/mappedfile.h>
#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KVLib {

namespace {
// The page size, asked for once; mmap takes only file offsets that are multiples of it.
uint64_t granularity() {
  static const uint64_t pageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return pageSize;
}
} // namespace

MappedFile::MappedFile(std::string_view name, uint64_t offset, uint64_t length) {
  FS::File file = FS::File::open(name, FS::File::Read);
  map(file.native(), offset, length); // the mapping keeps the file open
}

MappedFile::MappedFile(FS::File& file, uint64_t offset, uint64_t length) { map(file.native(), offset, length); }

// The source is left empty, so its destructor unmaps nothing and the view has one owner.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_view(std::exchange(other.m_view, nullptr)), m_viewSize(std::exchange(other.m_viewSize, 0)),
      m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    m_view = std::exchange(other.m_view, nullptr);
    m_viewSize = std::exchange(other.m_viewSize, 0);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

// m_view and m_viewSize describe the whole page-aligned mapping, which munmap needs; m_data and
// m_size are the requested part inside it. Clearing all four makes a second call do nothing.
void MappedFile::unmap() noexcept {
  if (m_view) ::munmap(m_view, m_viewSize);
  m_view = nullptr;
  m_viewSize = 0;
  m_data = nullptr;
  m_size = 0;
}

void MappedFile::map(int fd, uint64_t offset, uint64_t length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw syscall_error("Could not get file size");
  // Pages past the end of the file are not backed: touching them would raise SIGBUS.
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Comparing length with size - offset avoids the sum offset + length, which could wrap around;
  // offset > size is tested first so that the subtraction cannot wrap either.
  if (offset > size || (length != 0 && length > size - offset))
    throw std::out_of_range("Mapped range " + std::to_string(offset) + "+" + std::to_string(length) +
                            " lies beyond the end of the file (" + std::to_string(size) + " bytes)");
  // A length of 0 means up to the end of the file. If offset equals the size, nothing is left and
  // no mapping is made.
  if (length == 0) length = size - offset;
  if (length == 0) return; // nothing to map
  // With 4096-byte pages, offset 5000 and length 100 give delta 904, base 4096 and a view of 1004
  // bytes; m_data then points 904 bytes into the view.
  const uint64_t delta = offset % granularity();
  const uint64_t base = offset - delta;
  const std::size_t viewSize = static_cast<std::size_t>(length + delta);
  void* view = ::mmap(nullptr, viewSize, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(base));
  if (view == MAP_FAILED) throw syscall_error("Could not map file");
  m_view = view;
  m_viewSize = viewSize;
  m_data = static_cast<const uint8_t*>(view) + delta;
  m_size = static_cast<std::size_t>(length);
}

} // namespace KVLib
