// IdleTask: work ticked regularly on the UI thread. One process-wide updater ticks every running
// task from a single 33 ms timer in the run loop, which runs only while some task is registered.
// A tick started while another runs (a modal loop inside an idle) is skipped, not queued; a task
// may stop itself or any other task inside idle, and a stopped task is not ticked afterwards.
// An exception leaving a task's idle is logged, and the tick goes on with the other tasks.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvui/loop/timer.h>

#include <functional>
#include <set>

namespace KVUi {

class IdleTask {
public:
  class Updater;

  IdleTask() noexcept = default;
  IdleTask(const IdleTask&) = delete;
  IdleTask& operator=(const IdleTask&) = delete;
  virtual ~IdleTask();

  // The work of one tick.
  virtual void idle() {}

  void startIdle();
  // Nothing when the task is not running.
  void stopIdle() noexcept;
  bool idleRunning() const noexcept { return bool(m_updater); }

private:
  KVLib::Ref<Updater> m_updater;
};

class IdleTask::Updater : public KVLib::RefCountedT<int, int> {
public:
  static constexpr std::uint64_t intervalMs = 33;
  // The process-wide updater, made on first use.
  static KVLib::Ref<Updater> instance();

  Updater();
  ~Updater() override;
  std::size_t taskCount() const noexcept { return m_tasks.size(); }
  bool timerRunning() const noexcept { return m_timer.running(); }

private:
  friend class IdleTask;
  void add(IdleTask* t);
  void remove(IdleTask* t) noexcept;
  void tick();

  Timer m_timer;
  // Ordered, node-based: a task started during a tick must not invalidate the tick's cursor
  // (a hash set's rehash would).
  std::set<IdleTask*> m_tasks;
  std::set<IdleTask*>::iterator* m_cursor = nullptr;
};

// An idle task calling a function; idle with an empty function throws std::bad_function_call.
class OnIdle : public IdleTask {
public:
  explicit OnIdle(std::function<void()> function, bool start = true);
  void idle() override;

private:
  std::function<void()> m_function;
};

} // namespace KVUi
