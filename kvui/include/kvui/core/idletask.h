// Idle ticks: objects that want to run a little work regularly on the UI thread. One updater per
// process ticks every registered task; the plug-in wrappers drive it from their host's run loop
// timer, so however many instances and timers call tick, the tasks run at most once per interval.
#pragma once

#include <chrono>

namespace KVUi {

class IdleTask {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds interval{33};

  IdleTask() noexcept = default;
  IdleTask(const IdleTask&) = delete;
  IdleTask& operator=(const IdleTask&) = delete;
  // Ends the registration.
  virtual ~IdleTask();

  // The work of one tick; a task may stop (or start) itself or others from here.
  virtual void idle() {}

  void startIdle();
  void stopIdle() noexcept;
  bool idleRunning() const noexcept;

  // Ticks every registered task when at least one interval has passed since the last tick;
  // true when it ticked. An exception from a task's idle is logged and the tick goes on.
  static bool tick(Clock::time_point now = Clock::now());
  static int runningTasks() noexcept;
};

} // namespace KVUi
