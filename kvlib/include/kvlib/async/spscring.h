// A bounded queue between exactly one producer thread and one consumer thread, without locks or
// allocation after construction: what an audio thread may use to hand work to another thread and
// take results back. push and pop never block; a full ring refuses the push, an empty one the pop.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace KVLib::Async {

template <class T>
class SpscRing {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                "push and pop run on real-time threads and must not throw");

public:
  // Room for `capacity` elements, all allocated here (rounded up to a power of two).
  explicit SpscRing(std::size_t capacity) {
    if (capacity == 0 || capacity > (std::size_t(1) << 30)) throw std::invalid_argument("SpscRing capacity");
    std::size_t size = 1;
    while (size < capacity) size <<= 1;
    mask_ = size - 1;
    slots_ = std::make_unique<T[]>(size);
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const noexcept { return mask_ + 1; }

  // Producer only.
  bool push(T value) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - headCache_ > mask_) {
      headCache_ = head_.load(std::memory_order_acquire);
      if (tail - headCache_ > mask_) return false;
    }
    slots_[tail & mask_] = std::move(value);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer only.
  std::optional<T> pop() noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tailCache_) {
      tailCache_ = tail_.load(std::memory_order_acquire);
      if (head == tailCache_) return std::nullopt;
    }
    std::optional<T> out(std::move(slots_[head & mask_]));
    head_.store(head + 1, std::memory_order_release);
    return out;
  }

  // Either side; exact only when the other side is idle.
  std::size_t size() const noexcept {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }
  bool empty() const noexcept { return size() == 0; }

private:
  static constexpr std::size_t line = 64;
  std::unique_ptr<T[]> slots_;
  std::size_t mask_ = 0;
  alignas(line) std::atomic<std::size_t> head_{0};
  std::size_t tailCache_ = 0;  // the consumer's last look at tail_
  alignas(line) std::atomic<std::size_t> tail_{0};
  std::size_t headCache_ = 0;  // the producer's last look at head_
};

} // namespace KVLib::Async
