// The unit of work that a scheduler's run loop runs: continuations, coroutine resumptions, waiters.
#pragma once

namespace KVLib::Async {

class Task {
public:
  virtual ~Task() = default;
  virtual void run() = 0;

  // The task will never run (its scheduler went away, or there was none to take it).
  // Heap tasks delete themselves; a coroutine destroys its frame; a waiting cooperative
  // thread is unwound.
  virtual void discard() noexcept { delete this; }

  // The outcome this task waited for can no longer come. A task that owns its own memory
  // is discarded; a coroutine or a cooperative thread is resumed with "broken promise".
  virtual void abandon() noexcept { discard(); }

private:
  friend class Scheduler;
  // The next task of the scheduler's queue while this one waits in it: queuing allocates nothing.
  Task* m_next = nullptr;
};

} // namespace KVLib::Async
