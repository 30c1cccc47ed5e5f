// Coroutine frames from a pool of the allocating thread's own: a frame freed on its own thread
// is kept for the next, one freed on another thread goes back to its owner's pool, so after the
// first few a thread's coroutines take no memory from the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>

namespace KVLib::Async::detail {

// A frame from the pool, else from the system; std::bad_alloc when the system has none.
void* allocateFrame(std::size_t size);
// The same without a throw: null when the system has none (a coroutine's frame: the call answers
// a future failed with frameExhausted()).
void* tryAllocateFrame(std::size_t size) noexcept;
void freeFrame(void* frame) noexcept;
// A std::bad_alloc made once, for what could not get a frame.
std::exception_ptr frameExhausted() noexcept;
// The size of the last frame the calling thread asked for: what a coroutine that has just been
// called takes, for reserving more of them.
std::size_t lastFrameSize() noexcept;
// Frames the calling thread took from the system, in its life so far.
std::uint64_t framesFromSystem() noexcept;

} // namespace KVLib::Async::detail

namespace KVLib::Async {

// Fills the calling thread's pool until it holds `count` free frames of up to `size` bytes, so
// that so many later come without asking the system. Sizes beyond the largest class are never
// pooled: nothing is done for them. False when the system ran out first: what was reserved
// stays, and the rest are asked for when they are needed.
bool reserveFrames(std::size_t size, std::size_t count) noexcept;

// Frames of a size, and how many of them may be out at once.
struct FrameNeed {
  std::size_t size = 0;
  std::size_t count = 0;
};
// Reserves for all the needs at once: needs whose sizes share a class add up.
bool reserveFrames(std::span<const FrameNeed> needs) noexcept;

// The calling thread's frame pool as a standard allocator, for objects made on a real-time
// thread and let go of on any (std::allocate_shared).
template <class T>
struct FrameAllocator {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  using value_type = T;
  FrameAllocator() noexcept = default;
  template <class U>
  FrameAllocator(const FrameAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::allocateFrame(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { detail::freeFrame(p); }
  template <class U>
  bool operator==(const FrameAllocator<U>&) const noexcept {
    return true;
  }
};

} // namespace KVLib::Async
