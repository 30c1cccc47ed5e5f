// Background work finished on the UI thread: each piece of work is a task that the list polls
// at every idle tick while it holds any, newest first, until the task answers that it is done
// (having delivered its result on the UI thread). The list idles only while it holds tasks.
//
// A poll that throws ends its task, silently. Destroying the list cancels every task first and
// then polls them every millisecond until all have finished, so a task's work must end soon
// after its cancel. UI thread only.
#pragma once

#include <kvui/loop/idletask.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace KVPlug::Uix {

class AsyncTasks : public KVUi::IdleTask {
public:
  class Task {
  public:
    virtual ~Task() = default;
    // True once the task is done; it is then destroyed.
    virtual bool poll() = 0;
    // Asks the work behind the task to stop soon; polls still decide when it is done.
    virtual void cancel() noexcept {}
  };

  AsyncTasks() = default;
  ~AsyncTasks() override;

  // The first task starts the idle ticks.
  void add(std::unique_ptr<Task> task);
  // One round: every task polled once, newest first; tasks added meanwhile are polled in the
  // same tick, and the unfinished ones once more after them.
  void idle() override;

  std::size_t size() const noexcept { return m_tasks.size(); }
  bool empty() const noexcept { return m_tasks.empty(); }

private:
  std::vector<std::unique_ptr<Task>> m_tasks;  // oldest first
};

} // namespace KVPlug::Uix
