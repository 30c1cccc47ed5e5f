// Zeroed pages by anonymous private mappings.
#include <kvlib/core/zeropages.h>

#include <new>
#include <utility>

#include <sys/mman.h>

namespace KVLib {

ZeroedPages::ZeroedPages(std::size_t bytes) {
  // mmap refuses a length of 0, so an empty request never reaches it.
  if (bytes == 0) return;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  m_data = p;
  m_size = bytes;
}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    // The present pages pass to old, whose destructor unmaps them at the end of this block, after
    // the new ones are in place.
    ZeroedPages old(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

ZeroedPages::~ZeroedPages() {
  if (m_data) ::munmap(m_data, m_size);
}

} // namespace KVLib
