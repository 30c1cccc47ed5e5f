/*
 * Polls background tasks from the idle timer until each is done. Adding to an empty list starts
 * the timer, and idle() stops it once nothing is left. Destruction cancels every task, then goes
 * on polling until the list is empty, so a task that never reports done blocks it.
 */
#include <kvplug/uix/asynctasks.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace KVPlug::Uix {

AsyncTasks::~AsyncTasks() {
  for (const auto& t : m_tasks) t->cancel();
  while (!m_tasks.empty()) {
    idle();
    if (!m_tasks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopIdle();
}

void AsyncTasks::add(std::unique_ptr<Task> task) {
  if (!task) return;
  const bool first = m_tasks.empty();
  m_tasks.push_back(std::move(task));
  if (first) startIdle();
}

void AsyncTasks::idle() {
  std::vector<std::unique_ptr<Task>> round = std::exchange(m_tasks, {});
  for (;;) {
    std::vector<std::unique_ptr<Task>> unfinished, finished;
    for (auto it = round.rbegin(); it != round.rend(); ++it) {
      // A poll that throws leaves this true, so a failing task is dropped instead of being polled
      // forever.
      bool done = true;
      try {
        done = (*it)->poll();
      } catch (...) {
      }
      (done ? finished : unfinished).push_back(std::move(*it));
    }
    round.clear();
    finished.clear();
    std::reverse(unfinished.begin(), unfinished.end());
    if (m_tasks.empty()) {
      m_tasks = std::move(unfinished);
      break;
    }
    // Tasks came during the round: they are the newest, polled first on the next turn.
    round = std::move(unfinished);
    for (auto& t : m_tasks) round.push_back(std::move(t));
    m_tasks.clear();
  }
  if (m_tasks.empty()) stopIdle();
}

} // namespace KVPlug::Uix
