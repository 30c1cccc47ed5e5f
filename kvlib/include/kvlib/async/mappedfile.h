// A read-only memory-mapped byte range of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVLib {

namespace FS {
class File;
}

class MappedFile {
public:
  // Maps length bytes from offset (length 0: to the end of the file). A range that reaches
  // past the end of the file throws std::out_of_range; failures of the system throw
  // syscall_error "Could not map file", and opening fails as FS::File::open does.
  MappedFile(std::string_view name, uint64_t offset = 0, uint64_t length = 0);
  MappedFile(FS::File& file, uint64_t offset = 0, uint64_t length = 0);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const uint8_t* data() const noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }

private:
  void map(int fd, uint64_t offset, uint64_t length);
  void unmap() noexcept;

  void* m_view = nullptr;
  std::size_t m_viewSize = 0;
  const uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

} // namespace KVLib
