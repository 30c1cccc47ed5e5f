// Background work finished on the UI thread: each task tells, when polled at idle, whether it
// has finished (and then delivers its result). The list idles while it holds tasks. UI thread
// only; the work itself runs wherever the task started it.
#pragma once

#include <kvui/loop/idletask.h>

#include <memory>
#include <vector>

namespace KVPlug::Uix {

class AsyncTasks : public KVUi::IdleTask {
public:
  class Task {
  public:
    virtual ~Task() = default;
    // True once finished (having done its UI-thread part); false to be polled again.
    virtual bool poll() = 0;
    // Asks the background work to end soon; the list's destructor calls it first.
    virtual void cancel() {}
  };

  AsyncTasks() = default;
  // Cancels every task, then polls until all have finished.
  ~AsyncTasks() override;

  void add(std::unique_ptr<Task> task);
  // One round: every task polled once, newest first; tasks added meanwhile in the same tick.
  void idle() override;
  bool empty() const noexcept { return m_tasks.empty(); }
  std::size_t size() const noexcept { return m_tasks.size(); }

private:
  // Newest first.
  std::vector<std::unique_ptr<Task>> m_tasks;
};

} // namespace KVPlug::Uix
