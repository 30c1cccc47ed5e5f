// A replaced global operator new that keeps the peak of the bytes in use, so that a test can
// say how much memory a piece of code asked for at most. Include it in one file of a test
// executable only. Memory the codec libraries take with malloc is not seen.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace AllocationCount {

inline std::atomic<std::size_t> inUse{0};
inline std::atomic<std::size_t> peak{0};

// Every block carries its size in front of it, in a header as large as its alignment.
inline void* take(std::size_t n, std::size_t alignment) {
  const std::size_t header = std::max<std::size_t>(alignment, 2 * sizeof(std::size_t));
  void* raw = std::aligned_alloc(header, (header + n + header - 1) / header * header);
  if (!raw) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = n;
  const std::size_t now = inUse.fetch_add(n, std::memory_order_relaxed) + n;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(raw) + header;
}

inline void give(void* p, std::size_t alignment) noexcept {
  if (!p) return;
  const std::size_t header = std::max<std::size_t>(alignment, 2 * sizeof(std::size_t));
  void* raw = static_cast<char*>(p) - header;
  inUse.fetch_sub(*static_cast<std::size_t*>(raw), std::memory_order_relaxed);
  std::free(raw);
}

// The most bytes in use while f ran, above what was in use when it began.
template <class F>
std::size_t peakDuring(F&& f) {
  const std::size_t before = inUse.load();
  peak = before;
  f();
  return peak.load() - before;
}

} // namespace AllocationCount

void* operator new(std::size_t n) { return AllocationCount::take(n, 0); }
void* operator new[](std::size_t n) { return AllocationCount::take(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocationCount::take(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocationCount::take(n, std::size_t(a)); }
void operator delete(void* p) noexcept { AllocationCount::give(p, 0); }
void operator delete[](void* p) noexcept { AllocationCount::give(p, 0); }
void operator delete(void* p, std::size_t) noexcept { AllocationCount::give(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { AllocationCount::give(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { AllocationCount::give(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { AllocationCount::give(p, std::size_t(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { AllocationCount::give(p, std::size_t(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { AllocationCount::give(p, std::size_t(a)); }
