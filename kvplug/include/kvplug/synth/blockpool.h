// Fixed-size memory blocks for voice states that are too large for a play state: filled off
// the audio thread (reserve), taken and given back on any thread without locks or allocation.
// A pool found empty falls back to the heap, and that block joins the pool when it is given back.
#pragma once

#include <atomic>
#include <cstddef>

namespace KVPlug::Synth {

class BlockPool {
public:
  static constexpr std::size_t Slots = 1024;

  explicit BlockPool(std::size_t blockSize) noexcept : m_blockSize(blockSize) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  std::size_t blockSize() const noexcept { return m_blockSize; }
  // Makes sure at least `count` blocks exist (free or in use); allocates, so never on a voice thread.
  // False when the heap ran out first: what was made stays.
  bool reserve(std::size_t count) noexcept;
  // A free block, not zeroed, else one from the heap; null only when the pool is empty and the
  // heap fails.
  void* acquire() noexcept;
  // A free block, or nullptr when the pool is empty: never touches the heap, for threads that
  // must not allocate.
  void* tryAcquire() noexcept;
  void release(void* block) noexcept;
  // Free blocks at the moment (for tests).
  std::size_t available() const noexcept;

private:
  std::size_t m_blockSize;
  std::atomic<std::size_t> m_total{0};
  std::atomic<std::size_t> m_hint{0};
  std::atomic<void*> m_slots[Slots] = {};
};

} // namespace KVPlug::Synth
