// The one replaced global operator new of the tests and benchmarks that show what a path
// allocates. Include it in exactly one source file of an executable. It keeps:
//   g_allocs                         every allocation of the program (the benchmarks' counters)
//   AllocationCount::allocationsDuring / start, stop
//                                    the allocations and frees of a stretch of code, counted on
//                                    the calling thread only or on every thread (optionally only
//                                    those a filter picks: the threads of a render)
//   AllocationCount::peakDuring      the most bytes in use while a stretch of code ran
//   AllocationCount::refuseDuring    every allocation of the calling thread fails while a
//                                    stretch of code runs (std::bad_alloc; nothrow forms null)
// Memory that outside libraries take with malloc is not seen.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

inline std::atomic<long> g_allocs{0};

namespace AllocationCount {

enum class Threads { This, All };
using Filter = bool (*)() noexcept;

inline std::atomic<int> allocations{0};
inline std::atomic<int> frees{0};

namespace detail {
inline thread_local bool here = false;
inline thread_local bool refusing = false;
inline std::atomic<bool> everywhere{false};
inline std::atomic<Filter> filter{nullptr};
inline std::atomic<bool> measuring{false};
inline std::atomic<std::int64_t> inUse{0};  // since measuring began
inline std::atomic<std::int64_t> peak{0};

inline bool counts() noexcept {
  if (here) return true;
  if (!everywhere.load(std::memory_order_relaxed)) return false;
  const Filter f = filter.load(std::memory_order_relaxed);
  return !f || f();
}

inline void* taken(void* p) {
  if (!p) throw std::bad_alloc();
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (counts()) allocations.fetch_add(1, std::memory_order_relaxed);
  if (measuring.load(std::memory_order_relaxed)) {
    const std::int64_t now = inUse.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                             std::int64_t(malloc_usable_size(p));
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

inline void given(void* p) noexcept {
  if (!p) return;
  if (counts()) frees.fetch_add(1, std::memory_order_relaxed);
  if (measuring.load(std::memory_order_relaxed))
    inUse.fetch_sub(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

inline void* aligned(std::size_t n, std::size_t alignment) {
  return std::aligned_alloc(alignment, (std::max<std::size_t>(n, 1) + alignment - 1) / alignment * alignment);
}
} // namespace detail

// Counting starts from zero: on this thread, or on every thread the filter picks (all without
// one). Counting on this thread is this thread's own: other threads keep theirs.
inline void start(Threads threads = Threads::This, Filter filter = nullptr) noexcept {
  allocations = 0;
  frees = 0;
  if (threads == Threads::This) {
    detail::here = true;
  } else {
    detail::filter = filter;
    detail::everywhere = true;
  }
}
inline void stop(Threads threads = Threads::This) noexcept {
  if (threads == Threads::This) detail::here = false;
  else detail::everywhere = false;
}

// One allocation that is made wherever it is called: a probe that the counting works. The
// calls that a new-expression or std::allocator makes may be left out by the compiler (clang
// drops those of a string nobody reads), a call of operator new by name may not.
[[gnu::noinline]] inline void allocateOnce() { ::operator delete(::operator new(200)); }

// The allocations made while f ran.
template <class F>
int allocationsDuring(F&& f, Threads threads = Threads::This, Filter filter = nullptr) {
  start(threads, filter);
  f();
  stop(threads);
  return allocations.load();
}

// The most bytes in use while f ran, above what was in use when it began (as the allocator
// rounds the blocks).
template <class F>
std::size_t peakDuring(F&& f) {
  detail::inUse = 0;
  detail::peak = 0;
  detail::measuring = true;
  f();
  detail::measuring = false;
  return std::size_t(std::max<std::int64_t>(0, detail::peak.load()));
}

// Runs f with the system out of memory for this thread: its allocations throw std::bad_alloc
// (the nothrow forms answer null). Keep f to the code under test: the test's own checks allocate.
template <class F>
void refuseDuring(F&& f) {
  struct Back {
    ~Back() { detail::refusing = false; }
  } back;
  detail::refusing = true;
  f();
}

} // namespace AllocationCount

// Out of line, so that the compiler never pairs an inlined malloc with a delete expression.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (AllocationCount::detail::refusing) throw std::bad_alloc();
  return AllocationCount::detail::taken(std::malloc(n ? n : 1));
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a) {
  if (AllocationCount::detail::refusing) throw std::bad_alloc();
  return AllocationCount::detail::taken(AllocationCount::detail::aligned(n, std::size_t(a)));
}
[[gnu::noinline]] void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
// The nothrow forms too: a sanitizer's own would not see the refusal or the counts.
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (AllocationCount::detail::refusing) return nullptr;
  void* p = std::malloc(n ? n : 1);
  return p ? AllocationCount::detail::taken(p) : nullptr;
}
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  if (AllocationCount::detail::refusing) return nullptr;
  void* p = AllocationCount::detail::aligned(n, std::size_t(a));
  return p ? AllocationCount::detail::taken(p) : nullptr;
}
[[gnu::noinline]] void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return operator new(n, a, t);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  AllocationCount::detail::given(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  AllocationCount::detail::given(p);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept { AllocationCount::detail::given(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  AllocationCount::detail::given(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  AllocationCount::detail::given(p);
}
