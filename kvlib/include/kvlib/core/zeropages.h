// Zeroed memory straight from the system. Its pages cost nothing until they are written, which
// large buffers that are mostly never touched rely on (the delay's lines of 96 s): the heap
// clears a reused block in full, and after a large block is freed it may serve the next from
// reused memory rather than from fresh pages.
#pragma once

#include <cstddef>

namespace KVLib {

class ZeroedPages {
public:
  ZeroedPages() noexcept = default;
  // std::bad_alloc when the system gives no pages.
  explicit ZeroedPages(std::size_t bytes);
  ZeroedPages(ZeroedPages&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
  }
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;
  ~ZeroedPages();

  void* data() const noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }

private:
  void* m_data = nullptr;
  std::size_t m_size = 0;
};

} // namespace KVLib
