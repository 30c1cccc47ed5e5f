/*
 * Keeps unused memory blocks in a fixed array of atomic slots, so that threads can take and return
 * them without a lock. acquire falls back to the heap when it finds no parked block, release gives
 * a block back to the heap when it finds no free slot, and m_total counts blocks parked or in use.
 */
#include <kvplug/synth/blockpool.h>

#include <new>

namespace KVPlug::Synth {

namespace {
void* allocateBlock(std::size_t size) noexcept { return ::operator new(size, std::align_val_t(64), std::nothrow); }
void freeBlock(void* p) noexcept { ::operator delete(p, std::align_val_t(64)); }
} // namespace

// Frees parked blocks only, so blocks in use must be returned first.
BlockPool::~BlockPool() {
  for (auto& slot : m_slots)
    if (void* p = slot.exchange(nullptr)) freeBlock(p);
}

bool BlockPool::reserve(std::size_t count) noexcept {
  while (m_total.load() < count && m_total.load() < Slots) {
    void* p = allocateBlock(m_blockSize);
    if (!p) return false;
    m_total.fetch_add(1);
    release(p);
  }
  return true;
}

void* BlockPool::acquire() noexcept {
  if (void* p = tryAcquire()) return p;
  void* p = allocateBlock(m_blockSize);
  if (p) m_total.fetch_add(1);
  return p;
}

void* BlockPool::tryAcquire() noexcept {
  const std::size_t start = m_hint.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < Slots; ++i) {
    const std::size_t at = (start + i) % Slots;
    if (m_slots[at].load(std::memory_order_relaxed) == nullptr) continue;
    // Another thread may have emptied the slot since the load, so only a non-null exchange result
    // counts. Its acquire order pairs with the release order in release, making the previous
    // user's writes visible.
    if (void* p = m_slots[at].exchange(nullptr, std::memory_order_acquire)) {
      m_hint.store(at, std::memory_order_relaxed);
      return p;
    }
  }
  return nullptr;
}

void BlockPool::release(void* block) noexcept {
  if (!block) return;
  const std::size_t start = m_hint.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < Slots; ++i) {
    const std::size_t at = (start + Slots - i) % Slots;
    // Set anew for each slot, because a failed exchange overwrites it.
    void* expected = nullptr;
    if (m_slots[at].load(std::memory_order_relaxed) == nullptr &&
        m_slots[at].compare_exchange_strong(expected, block, std::memory_order_release))
      return;
  }
  m_total.fetch_sub(1);
  freeBlock(block);
}

std::size_t BlockPool::available() const noexcept {
  std::size_t n = 0;
  for (const auto& slot : m_slots) n += slot.load(std::memory_order_relaxed) != nullptr;
  return n;
}

} // namespace KVPlug::Synth
