// Timer: a window-less timer of the calling thread; its callback runs on that thread each time
// the interval elapses, until stopped. Intervals below 10 ms count as 10 ms.
//
// The module's run loop (loop/runloop.h) keeps running timers in its heap and fires them from
// dispatch. Tests move its manual clock on with advanceClock, which fires the timers that fall
// due, in deadline order, each as often as it falls due.
#pragma once

#include <kvlib/core/invokable.h>

#include <cstdint>

namespace KVUi {

class Timer {
public:
  Timer(KVLib::invokable<void()> callback, std::uint64_t intervalMs);
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // false, changing nothing, when the timer already runs.
  bool start();
  // false when the timer was not running.
  bool stop();
  // Restarts a running timer with the new interval; nothing when the interval is the same.
  void setInterval(std::uint64_t intervalMs);

  bool running() const noexcept { return m_running; }
  std::uint64_t interval() const noexcept { return m_interval; }

  // The run loop's clock in milliseconds, and moving its manual clock on by ms, firing what falls due.
  static std::uint64_t clockNow();
  static void advanceClock(std::uint64_t ms);

private:
  friend class RunLoop;
  void schedule();
  void unschedule();

  KVLib::invokable<void()> m_callback;
  std::uint64_t m_interval;
  std::uint64_t m_deadline = 0;
  std::uint64_t m_sequence = 0;  // orders timers due at the same time by when they were started
  bool m_running = false;
};

} // namespace KVUi
