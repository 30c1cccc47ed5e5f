// Cooperative threads: code on a stack of its own that runs inside one OS thread until it suspends.
#pragma once

#include <cstddef>
#include <exception>

namespace KVLib::Async {

namespace detail {
struct StackPool;
}

class Thread {
public:
  // One stack chunk from this OS thread's pool; goes back to the pool when destroyed.
  class Stack {
  public:
    Stack() noexcept = default;
    // Throws std::bad_alloc when the pool yields no chunk.
    static Stack allocate();
    Stack(Stack&& other) noexcept;
    Stack& operator=(Stack&& other) noexcept;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack();

    void* top() const noexcept { return m_top; }
    void* bottom() const noexcept { return static_cast<char*>(m_top) - m_size; }
    std::size_t size() const noexcept { return m_size; }
    explicit operator bool() const noexcept { return m_top != nullptr; }

  private:
    void release() noexcept;
    void* m_top = nullptr;
    std::size_t m_size = 0;
    detail::StackPool* m_pool = nullptr;
  };

  // The thread runs on the whole chunk; it does not start until first resumed.
  explicit Thread(Stack stack) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The thread's body.
  virtual void run() = 0;
  // A suspended thread is unwound first: the objects on its stack are destroyed. Derived
  // classes whose stack objects use their members call unwind() in their own destructor.
  virtual ~Thread();

  // Runs the thread until it suspends or its run returns. An exception that escapes run
  // is rethrown here. A thread that has ended must not be resumed.
  void resume();
  // Called by the thread's own code: back to whoever resumed it, until resumed again.
  void suspend();
  // Destroys the objects on a suspended thread's stack (forced unwinding); the thread ends.
  void unwind() noexcept;

  bool started() const noexcept { return m_caller != nullptr || m_ended; }
  bool suspended() const noexcept;
  bool ended() const noexcept { return m_ended; }

  // The cooperative thread whose code is running on this OS thread, or none.
  static Thread* current() noexcept;

protected:
  // For a thread object that lives at the top of its own stack chunk: sp is the object's
  // address, the usable stack lies below it.
  Thread(Stack stack, void* sp) noexcept;
  // Called on the resumer's side once the thread has ended; may destroy the thread.
  virtual void finished() noexcept {}
  // Takes the chunk out, so that it goes back to the pool only after the object is gone.
  Stack takeStack() noexcept { return static_cast<Stack&&>(m_stack); }

private:
  friend struct ThreadAccess;

  Stack m_stack;
  void* m_sp;                           // usable top of the stack
  alignas(void*) unsigned char m_fiber[sizeof(void*)]; // the suspended context, or none
  void* m_caller = nullptr;             // the resumer's context, kept on the thread's stack
  std::exception_ptr m_escaped;         // an exception that left run
  bool m_ended = false;
  // Sanitizer bookkeeping of the stack switches.
  void* m_fakeStack = nullptr;
  const void* m_resumerBottom = nullptr;
  std::size_t m_resumerSize = 0;
};

namespace detail {
// Inside a catch-all of a cooperative thread's body: lets the forced unwinding of the thread's
// stack go on, and returns for every other exception.
void rethrowIfUnwinding();
// Destroys a thread object that lives at the top of its own stack chunk, then returns the chunk.
void destroyOnOwnStack(Thread* thread, Thread::Stack stack) noexcept;
}

} // namespace KVLib::Async
