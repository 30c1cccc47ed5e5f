// Cooperative threads over boost.context fibers on per-OS-thread pooled stacks.
#include <kvlib/async/thread.h>

#include <boost/context/fiber.hpp>
#include <boost/context/pooled_fixedsize_stack.hpp>

#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define KV_ASAN_FIBERS 1
#endif

namespace ctx = boost::context;

namespace KVLib::Async {

namespace detail {
// 128 KiB stacks, 32 of them reserved by the first allocation, no maximum.
struct StackPool {
  ctx::pooled_fixedsize_stack chunks;
  int refs = 0; // the owning OS thread plus every chunk handed out
};
} // namespace detail

namespace {

static_assert(sizeof(ctx::fiber) == sizeof(void*) && alignof(ctx::fiber) <= alignof(void*));

struct PoolHolder {
  detail::StackPool* pool = nullptr;
  ~PoolHolder() {
    if (pool && --pool->refs == 0) delete pool;
  }
};

thread_local PoolHolder tlsPool;
constinit thread_local Thread* tlsCurrentThread = nullptr;

detail::StackPool& threadPool() {
  if (!tlsPool.pool) {
    tlsPool.pool = new detail::StackPool{};
    tlsPool.pool->refs = 1;
  }
  return *tlsPool.pool;
}

// The chunk belongs to the Thread, not to the fiber: it goes back to the pool only when the
// thread object is gone, even when that object lives on the chunk.
struct ChunkKept {
  void deallocate(ctx::stack_context&) noexcept {}
};

// AddressSanitizer must be told about every switch between stacks, or it reports errors that
// are none (and misses real ones) once exceptions unwind a fiber's stack.
#if KV_ASAN_FIBERS
inline void startSwitch(void** fakeStack, const void* bottom, std::size_t size) noexcept {
  __sanitizer_start_switch_fiber(fakeStack, bottom, size);
}
inline void finishSwitch(void* fakeStack, const void** bottom, std::size_t* size) noexcept {
  __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
}
#else
inline void startSwitch(void**, const void*, std::size_t) noexcept {}
inline void finishSwitch(void*, const void**, std::size_t*) noexcept {}
#endif

} // namespace

// Private members for the fiber functions.
struct ThreadAccess {
  static ctx::fiber& fiber(Thread* t) noexcept { return *std::launder(reinterpret_cast<ctx::fiber*>(t->m_fiber)); }
  static ctx::fiber& caller(Thread* t) noexcept { return *static_cast<ctx::fiber*>(t->m_caller); }
  static const void* bottom(Thread* t) noexcept { return t->m_stack.bottom(); }
  static std::size_t usable(Thread* t) noexcept {
    return static_cast<std::size_t>(static_cast<char*>(t->m_sp) - static_cast<const char*>(t->m_stack.bottom()));
  }

  static ctx::fiber entry(Thread* t, ctx::fiber&& from) noexcept {
    finishSwitch(nullptr, &t->m_resumerBottom, &t->m_resumerSize);
    t->m_caller = &from;
    try {
      t->run();
    } catch (ctx::detail::forced_unwind& unwinding) {
      // The end of an unwound thread: its stack is clean now.
#ifndef BOOST_ASSERT_IS_VOID
      unwinding.caught = true;
#endif
    } catch (...) {
      t->m_escaped = std::current_exception();
    }
    t->m_ended = true;
    ctx::fiber back = std::move(caller(t));
    startSwitch(nullptr, t->m_resumerBottom, t->m_resumerSize); // this stack's fake frames die
    return back;
  }

  // Switches into the thread; unwinding raises the forced unwind at its suspension point.
  static void switchIn(Thread* t, bool unwinding) {
    ctx::fiber& f = fiber(t);
    void* fakeStack = nullptr;
    startSwitch(&fakeStack, bottom(t), usable(t));
    if (!unwinding) {
      f = std::move(f).resume();
    } else {
      f = std::move(f).resume_with([t](ctx::fiber&& from) -> ctx::fiber {
        finishSwitch(t->m_fakeStack, &t->m_resumerBottom, &t->m_resumerSize);
        caller(t) = std::move(from);
        throw ctx::detail::forced_unwind();
      });
    }
    finishSwitch(fakeStack, nullptr, nullptr);
  }
};

// ---- Stack ----

Thread::Stack Thread::Stack::allocate() {
  detail::StackPool& pool = threadPool();
  ctx::stack_context sc = pool.chunks.allocate();
  Stack s;
  s.m_top = sc.sp;
  s.m_size = sc.size;
  s.m_pool = &pool;
  ++pool.refs;
  return s;
}

Thread::Stack::Stack(Stack&& other) noexcept
    : m_top(std::exchange(other.m_top, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_pool(std::exchange(other.m_pool, nullptr)) {}

Thread::Stack& Thread::Stack::operator=(Stack&& other) noexcept {
  if (this != &other) {
    release();
    m_top = std::exchange(other.m_top, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_pool = std::exchange(other.m_pool, nullptr);
  }
  return *this;
}

Thread::Stack::~Stack() { release(); }

void Thread::Stack::release() noexcept {
  if (!m_top) return;
#if KV_ASAN_FIBERS
  // Frames that never returned (a fiber's entry) leave poisoned shadow behind.
  ASAN_UNPOISON_MEMORY_REGION(bottom(), m_size);
#endif
  ctx::stack_context sc;
  sc.sp = m_top;
  sc.size = m_size;
  m_pool->chunks.deallocate(sc);
  if (--m_pool->refs == 0) delete m_pool;
  m_top = nullptr;
  m_size = 0;
  m_pool = nullptr;
}

// ---- Thread ----

Thread::Thread(Stack stack) noexcept : m_stack(std::move(stack)), m_sp(m_stack.top()) {
  new (m_fiber) ctx::fiber();
}

Thread::Thread(Stack stack, void* sp) noexcept : m_stack(std::move(stack)), m_sp(sp) {
  new (m_fiber) ctx::fiber();
}

Thread::~Thread() {
  unwind();
  ThreadAccess::fiber(this).~fiber();
}

bool Thread::suspended() const noexcept {
  return bool(ThreadAccess::fiber(const_cast<Thread*>(this))) && m_caller != nullptr;
}

Thread* Thread::current() noexcept { return tlsCurrentThread; }

void Thread::resume() {
  if (m_ended) throw std::logic_error("Cooperative thread resumed after its end");
  ctx::fiber& f = ThreadAccess::fiber(this);
  if (!f) {
    if (m_caller) throw std::logic_error("Cooperative thread resumed while running");
    f = ctx::fiber(std::allocator_arg,
                   ctx::preallocated(m_sp, ThreadAccess::usable(this),
                                     ctx::stack_context{m_stack.size(), m_stack.top()}),
                   ChunkKept{},
                   [this](ctx::fiber&& from) { return ThreadAccess::entry(this, std::move(from)); });
  }
  Thread* previous = std::exchange(tlsCurrentThread, this);
  ThreadAccess::switchIn(this, false);
  tlsCurrentThread = previous;
  if (m_ended) {
    std::exception_ptr escaped = std::move(m_escaped);
    finished(); // may destroy this
    if (escaped) std::rethrow_exception(escaped);
  }
}

void Thread::suspend() {
  if (tlsCurrentThread != this) throw std::logic_error("Cooperative thread suspended from outside");
  ctx::fiber& c = ThreadAccess::caller(this);
  startSwitch(&m_fakeStack, m_resumerBottom, m_resumerSize);
  c = std::move(c).resume();
  finishSwitch(m_fakeStack, &m_resumerBottom, &m_resumerSize);
}

void Thread::unwind() noexcept {
  if (!suspended()) return;
  Thread* previous = std::exchange(tlsCurrentThread, this);
  ThreadAccess::switchIn(this, true);
  tlsCurrentThread = previous;
  m_escaped = nullptr;
  finished(); // may destroy this
}

namespace detail {
void rethrowIfUnwinding() {
  try {
    throw;
  } catch (const ctx::detail::forced_unwind&) {
    throw;
  } catch (...) {
  }
}

void destroyOnOwnStack(Thread* thread, Thread::Stack stack) noexcept {
  thread->~Thread();
  (void)stack; // released on return, after the object is gone
}
} // namespace detail

} // namespace KVLib::Async
