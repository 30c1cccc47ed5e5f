#include <kvui/core/idletask.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

namespace KVUi {

namespace {

// The process-wide updater. Ticks come from the host's UI thread, but a host may run more than
// one UI thread, so the list is locked; a task's idle runs outside the lock.
struct Updater {
  std::mutex mutex;
  std::vector<IdleTask*> tasks;
  IdleTask::Clock::time_point last{};
  bool ticked = false;
};

Updater& updater() {
  static Updater u;
  return u;
}

KVLib::Logger& log() {
  static KVLib::Logger l("idle");
  return l;
}

} // namespace

IdleTask::~IdleTask() { stopIdle(); }

void IdleTask::startIdle() {
  Updater& u = updater();
  std::lock_guard lock(u.mutex);
  if (std::find(u.tasks.begin(), u.tasks.end(), this) == u.tasks.end()) u.tasks.push_back(this);
}

void IdleTask::stopIdle() noexcept {
  Updater& u = updater();
  std::lock_guard lock(u.mutex);
  std::erase(u.tasks, this);
}

bool IdleTask::idleRunning() const noexcept {
  Updater& u = updater();
  std::lock_guard lock(u.mutex);
  return std::find(u.tasks.begin(), u.tasks.end(), this) != u.tasks.end();
}

int IdleTask::runningTasks() noexcept {
  Updater& u = updater();
  std::lock_guard lock(u.mutex);
  return int(u.tasks.size());
}

bool IdleTask::tick(Clock::time_point now) {
  Updater& u = updater();
  std::vector<IdleTask*> due;
  {
    std::lock_guard lock(u.mutex);
    if (u.ticked && now - u.last < interval) return false;
    u.ticked = true;
    u.last = now;
    due = u.tasks;
  }
  for (IdleTask* task : due) {
    {
      // A task stopped (or destroyed) by an earlier one this tick is skipped.
      std::lock_guard lock(u.mutex);
      if (std::find(u.tasks.begin(), u.tasks.end(), task) == u.tasks.end()) continue;
    }
    try {
      task->idle();
    } catch (...) {
      log().log(KVLib::Logger::ERROR, "idle task: {}", std::current_exception());
    }
  }
  return true;
}

} // namespace KVUi
