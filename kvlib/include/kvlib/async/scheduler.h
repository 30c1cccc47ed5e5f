// Per-thread run loops of tasks, the poll queues they wait on, and the scope that makes one current.
#pragma once

#include <kvlib/async/task.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace KVLib::Async {

namespace IO {
struct BufferImpl;
}

// Deadlines are steady_clock points in nanoseconds; 0 means none.
using Deadline = int64_t;
constexpr Deadline noDeadline = 0;

inline Deadline deadlineAfter(std::chrono::nanoseconds delay) noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch() + delay)
      .count();
}

// Waits for outside events (completed reads) that may queue more tasks.
class PollQueue {
public:
  virtual ~PollQueue() = default;
  // True when the caller should look at its queue again, false when nothing more can come.
  virtual bool poll(Deadline deadline) = 0;
  // Registers a read being started whose completion this queue observes.
  virtual void attach(IO::BufferImpl& buffer) = 0;
};

// A first-in, first-out queue of tasks drained by one OS thread.
class Scheduler {
public:
  class Impl;

  // Makes a scheduler current for this OS thread; restores the previous one when it ends.
  class Scope {
  public:
    explicit Scope(Scheduler& scheduler) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Scheduler** m_slot;
    Scheduler* m_previous;
  };

  Scheduler();                               // waits on nothing: run returns once the queue is empty
  explicit Scheduler(PollQueue& pollQueue);  // the poll queue must outlive the scheduler
  Scheduler(Scheduler&& other) noexcept;
  Scheduler& operator=(Scheduler&& other) noexcept;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  // Queued tasks are discarded without running.
  ~Scheduler();

  // Runs queued tasks in order; when the queue is empty waits on the poll queue, and returns
  // when the poll queue has nothing more to wait for (or the deadline passed) and nothing is queued.
  void run(Deadline deadline = noDeadline);
  PollQueue& pollQueue() const noexcept;
  // Appends to this scheduler's queue, current or not.
  void push(std::unique_ptr<Task> task);

  // The current scheduler of this OS thread; throws std::runtime_error "No scheduler active".
  static Scheduler& current();
  static Scheduler* currentOrNull() noexcept;
  // Appends to the current scheduler's queue; without one the task is destroyed and
  // "No scheduler active" is thrown.
  static void schedule(std::unique_ptr<Task> task);
  // Registers a read being started with the current scheduler's poll queue.
  static void attach(IO::BufferImpl& buffer);
  // This OS thread's own scheduler over its own I/O poll queue, made on first use.
  static Scheduler& thisThread();

  // Internal: queue a task taken from a promise; never throws. Without a current scheduler
  // the task is discarded and reported (an assertion in debug builds, unless abandoned).
  static void scheduleDelivery(Task* task, bool abandoned = false) noexcept;
  // Internal: run this scheduler until ready(arg) holds or nothing more can come.
  void runUntil(bool (*ready)(const void*), const void* arg);

private:
  static Task*& link(Task& task) noexcept { return task.m_next; }
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVLib::Async
