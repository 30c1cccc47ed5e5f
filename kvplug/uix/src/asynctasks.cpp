#include <kvplug/uix/asynctasks.h>

#include <chrono>
#include <thread>

namespace KVPlug::Uix {

AsyncTasks::~AsyncTasks() {
  // A task that hung would hang the host at teardown: it is asked to end first.
  for (const auto& task : m_tasks) {
    try {
      task->cancel();
    } catch (...) {
    }
  }
  while (!m_tasks.empty()) {
    idle();
    if (!m_tasks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopIdle();
}

void AsyncTasks::add(std::unique_ptr<Task> task) {
  if (!task) return;
  if (m_tasks.empty()) startIdle();
  m_tasks.insert(m_tasks.begin(), std::move(task));
}

void AsyncTasks::idle() {
  std::vector<std::unique_ptr<Task>> round = std::move(m_tasks);
  m_tasks.clear();
  std::vector<std::unique_ptr<Task>> left;
  std::vector<std::unique_ptr<Task>> finished;
  for (;;) {
    for (auto& task : round) {
      bool done = true;
      try {
        done = task->poll();
      } catch (...) {
        // A failing task counts as finished; it has nobody to report to.
      }
      (done ? finished : left).push_back(std::move(task));
    }
    finished.clear();
    if (m_tasks.empty()) break;
    // Added during the round: polled now, ahead of the unfinished ones once more.
    round = std::move(m_tasks);
    m_tasks.clear();
    for (auto& task : left) round.push_back(std::move(task));
    left.clear();
  }
  m_tasks = std::move(left);
  if (m_tasks.empty()) stopIdle();
}

} // namespace KVPlug::Uix
