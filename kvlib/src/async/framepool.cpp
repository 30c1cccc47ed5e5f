#include <kvlib/async/framepool.h>

#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <new>

namespace KVLib::Async::detail {

namespace {

constexpr std::size_t classes = 8;  // 64 bytes .. 8 KiB, doubling
constexpr std::size_t smallest = 64;

struct Pool;

// Before every frame, its owner and size class.
struct alignas(std::max_align_t) Header {
  Pool* owner = nullptr;  // none: taken from the system and given back to it
  std::size_t cls = 0;
};

struct FreeFrame {
  FreeFrame* next;
};

struct Pool {
  std::array<FreeFrame*, classes> local{};
  std::array<std::atomic<FreeFrame*>, classes> remote{};
  // While the owner lives, `live` is a large bias less the frames other threads gave back, and
  // the owner counts its own takes and returns in `ownOut` without an atomic operation. As it
  // exits it takes the bias less `ownOut` off: what is left is the frames still out, and who
  // brings `live` to 0 frees the pool.
  static constexpr std::size_t bias = std::size_t(1) << 62;
  std::atomic<std::size_t> live{bias};
  std::size_t ownOut = 0;
  std::uint64_t fromSystem = 0;

  ~Pool() {
    for (std::size_t c = 0; c < classes; ++c) {
      drop(local[c]);
      drop(remote[c].exchange(nullptr, std::memory_order_acquire));
    }
  }
  static void drop(FreeFrame* f) noexcept {
    while (f) {
      FreeFrame* next = f->next;
      ::operator delete(static_cast<void*>(reinterpret_cast<Header*>(f) - 1));
      f = next;
    }
  }
  void leave(std::size_t n = 1) noexcept {
    if (live.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }
};

// The smallest class that holds size, `classes` for none: every coroutine call asks, so without
// a loop.
std::size_t classOf(std::size_t size) noexcept {
  if (size <= smallest) return 0;
  const auto c = std::size_t(std::bit_width(size - 1)) - std::size_t(std::countr_zero(smallest));
  return c < classes ? c : classes;
}

constinit thread_local Pool* t_pool = nullptr;
constinit thread_local bool t_exited = false;
constinit thread_local std::size_t t_lastSize = 0;

struct PoolOwner {
  ~PoolOwner() {
    t_exited = true;
    if (Pool* p = t_pool) {
      t_pool = nullptr;
      p->leave(Pool::bias - p->ownOut);
    }
  }
};

// Null when the system has no room for the pool: frames then come from the system alone.
Pool* threadPool() noexcept {
  if (t_pool || t_exited) return t_pool;
  static thread_local PoolOwner owner;
  t_pool = new (std::nothrow) Pool;
  return t_pool;
}

} // namespace

void* tryAllocateFrame(std::size_t size) noexcept {
  t_lastSize = size;
  const std::size_t c = classOf(size);
  Pool* pool = c < classes ? threadPool() : nullptr;
  if (!pool) {
    auto* h = static_cast<Header*>(::operator new(sizeof(Header) + size, std::nothrow));
    if (!h) return nullptr;
    h->owner = nullptr;
    return h + 1;
  }
  FreeFrame* f = pool->local[c];
  if (!f) f = pool->remote[c].exchange(nullptr, std::memory_order_acquire);
  Header* h;
  if (f) {
    pool->local[c] = f->next;
    h = reinterpret_cast<Header*>(f) - 1;
  } else {
    h = static_cast<Header*>(::operator new(sizeof(Header) + (smallest << c), std::nothrow));
    if (!h) return nullptr;
    ++pool->fromSystem;
  }
  h->owner = pool;
  h->cls = c;
  ++pool->ownOut;
  return h + 1;
}

void* allocateFrame(std::size_t size) {
  void* frame = tryAllocateFrame(size);
  if (!frame) throw std::bad_alloc();
  return frame;
}

namespace {
// Made when the library loads, not on the real-time thread that first runs out.
const std::exception_ptr g_frameExhausted = std::make_exception_ptr(std::bad_alloc());
} // namespace

std::exception_ptr frameExhausted() noexcept { return g_frameExhausted; }

void freeFrame(void* frame) noexcept {
  if (!frame) return;
  Header* h = static_cast<Header*>(frame) - 1;
  Pool* pool = h->owner;
  if (!pool) {
    ::operator delete(static_cast<void*>(h));
    return;
  }
  auto* f = reinterpret_cast<FreeFrame*>(frame);
  const std::size_t c = h->cls;
  if (pool == t_pool) {
    f->next = pool->local[c];
    pool->local[c] = f;
    --pool->ownOut;
    return;
  }
  // Back to its owner, which takes the whole list at its next allocation of this size.
  FreeFrame* head = pool->remote[c].load(std::memory_order_relaxed);
  do {
    f->next = head;
  } while (!pool->remote[c].compare_exchange_weak(head, f, std::memory_order_release, std::memory_order_relaxed));
  pool->leave();
}

std::size_t lastFrameSize() noexcept { return t_lastSize; }

std::uint64_t framesFromSystem() noexcept { return t_pool ? t_pool->fromSystem : 0; }

} // namespace KVLib::Async::detail

namespace KVLib::Async {

using namespace detail;

bool reserveFrames(std::size_t size, std::size_t count) noexcept {
  const std::size_t c = classOf(size);
  if (c >= classes) return true;
  Pool* pool = threadPool();
  if (!pool) return false;
  // Frames handed back from other threads count first.
  if (FreeFrame* r = pool->remote[c].exchange(nullptr, std::memory_order_acquire)) {
    FreeFrame* last = r;
    while (last->next) last = last->next;
    last->next = pool->local[c];
    pool->local[c] = r;
  }
  std::size_t held = 0;
  for (FreeFrame* f = pool->local[c]; f && held < count; f = f->next) ++held;
  for (; held < count; ++held) {
    auto* h = static_cast<Header*>(::operator new(sizeof(Header) + (smallest << c), std::nothrow));
    if (!h) return false;
    ++pool->fromSystem;
    auto* f = reinterpret_cast<FreeFrame*>(h + 1);
    f->next = pool->local[c];
    pool->local[c] = f;
  }
  return true;
}

bool reserveFrames(std::span<const FrameNeed> needs) noexcept {
  std::array<std::size_t, classes> counts{};
  for (const FrameNeed& n : needs)
    if (const std::size_t c = classOf(n.size); c < classes) counts[c] += n.count;
  bool all = true;
  for (std::size_t c = 0; c < classes; ++c)
    if (counts[c] > 0) all = reserveFrames(smallest << c, counts[c]) && all;
  return all;
}

} // namespace KVLib::Async
