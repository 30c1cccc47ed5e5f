// The run loop of a scheduler, the thread's current scheduler, and the thread's own scheduler.
#include <kvlib/async/future.h>
#include <kvlib/async/io.h>
#include <kvlib/async/scheduler.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace KVLib::Async {

namespace {

constinit thread_local Scheduler* tlsCurrent = nullptr;

class NoPoll final : public PollQueue {
public:
  bool poll(Deadline) override { return false; }
  void attach(IO::BufferImpl&) override {}
};

bool pastDeadline(Deadline deadline) noexcept {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return now.count() >= deadline;
}

[[noreturn]] void noScheduler() { throw std::runtime_error("No scheduler active"); }

} // namespace

// First in, first out through the tasks' own links.
class TaskQueue {
public:
  bool empty() const noexcept { return !m_head; }
  void push(Task* task, Task*& (*link)(Task&)) noexcept {
    link(*task) = nullptr;
    if (m_tail) link(*m_tail) = task;
    else m_head = task;
    m_tail = task;
  }
  Task* pop(Task*& (*link)(Task&)) noexcept {
    Task* t = m_head;
    m_head = link(*t);
    if (!m_head) m_tail = nullptr;
    link(*t) = nullptr;
    return t;
  }

private:
  Task* m_head = nullptr;
  Task* m_tail = nullptr;
};

class Scheduler::Impl {
public:
  void push(Task* task) noexcept { queue.push(task, &Scheduler::link); }
  Task* pop() noexcept { return queue.pop(&Scheduler::link); }
  TaskQueue queue;
  PollQueue* pollQueue = nullptr;
  NoPoll noPoll;
  bool dying = false;
};

Scheduler::Scope::Scope(Scheduler& scheduler) noexcept
    : m_slot(&tlsCurrent), m_previous(std::exchange(tlsCurrent, &scheduler)) {}

Scheduler::Scope::~Scope() { *m_slot = m_previous; }

Scheduler::Scheduler() : m_impl(std::make_unique<Impl>()) { m_impl->pollQueue = &m_impl->noPoll; }

Scheduler::Scheduler(PollQueue& pollQueue) : m_impl(std::make_unique<Impl>()) {
  m_impl->pollQueue = &pollQueue;
}

Scheduler::Scheduler(Scheduler&& other) noexcept = default;

Scheduler& Scheduler::operator=(Scheduler&& other) noexcept {
  if (this != &other) {
    Scheduler old(std::move(*this));
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

Scheduler::~Scheduler() {
  if (!m_impl) return;
  // Discarding a task may abandon others (a continuation's own waiters), which then come
  // here again: they are discarded too, never run.
  m_impl->dying = true;
  while (!m_impl->queue.empty()) {
    m_impl->pop()->discard();
  }
}

void Scheduler::run(Deadline deadline) {
  Impl& impl = *m_impl;
  for (;;) {
    while (!impl.queue.empty()) {
      impl.pop()->run();
    }
    const bool more = impl.pollQueue->poll(deadline);
    if (!impl.queue.empty()) continue;
    // A poll queue that still waits for something ends the run at the deadline all the same.
    if (!more || (deadline != noDeadline && pastDeadline(deadline))) return;
  }
}

void Scheduler::runUntil(bool (*ready)(const void*), const void* arg) {
  Impl& impl = *m_impl;
  while (!ready(arg)) {
    if (!impl.queue.empty()) {
      impl.pop()->run();
    } else if (!impl.pollQueue->poll(noDeadline) && impl.queue.empty()) {
      return;
    }
  }
}

PollQueue& Scheduler::pollQueue() const noexcept { return *m_impl->pollQueue; }

void Scheduler::push(std::unique_ptr<Task> task) {
  if (!task) return;
  if (m_impl->dying) return; // destroyed with the scheduler
  m_impl->push(task.release());
}

Scheduler& Scheduler::current() {
  if (!tlsCurrent) noScheduler();
  return *tlsCurrent;
}

Scheduler* Scheduler::currentOrNull() noexcept { return tlsCurrent; }

void Scheduler::schedule(std::unique_ptr<Task> task) {
  if (!tlsCurrent) noScheduler(); // the task goes with the unique_ptr
  tlsCurrent->push(std::move(task));
}

void Scheduler::attach(IO::BufferImpl& buffer) {
  if (!tlsCurrent) noScheduler();
  tlsCurrent->m_impl->pollQueue->attach(buffer);
}

void Scheduler::scheduleDelivery(Task* task, bool abandoned) noexcept {
  Scheduler* s = tlsCurrent;
  if (!s) {
    detail::reportDropped(abandoned ? "a wait was abandoned on a thread with no scheduler active; the waiter is dropped"
                                    : "a result arrived on a thread with no scheduler active; its waiter is dropped",
                          nullptr, !abandoned);
    task->discard();
    return;
  }
  if (s->m_impl->dying) {
    task->discard();
    return;
  }
  s->m_impl->push(task);
}

Scheduler& Scheduler::thisThread() {
  // Destroyed in reverse order when the thread ends: the scheduler before its poll queue.
  static thread_local IO::IOPollQueue queue;
  static thread_local Scheduler scheduler(queue);
  return scheduler;
}

} // namespace KVLib::Async
