/*
 * Keeps a timer's callback, interval and running flag, and leaves the waiting to the thread's or
 * program's RunLoop instance, which is handed the timer's address. start() and stop() return
 * whether they changed anything, and the destructor stops the timer so that the run loop is told
 * before the address goes away.
 */
#include <kvui/loop/timer.h>

#include <kvui/loop/runloop.h>

#include <utility>

namespace KVUi {

Timer::Timer(KVLib::invokable<void()> callback, std::uint64_t intervalMs)
    : m_callback(std::move(callback)), m_interval(intervalMs) {}

Timer::Timer(Timer&& other) noexcept
    : m_callback(std::move(other.m_callback)), m_interval(other.m_interval), m_deadline(other.m_deadline),
      m_sequence(other.m_sequence), m_running(other.m_running) {
  if (m_running) {
    // The new address takes the old one's place, with deadline and sequence carried over. Clearing
    // the old flag keeps the source's destructor from unscheduling.
    RunLoop::instance().replaceTimer(&other, this);
    other.m_running = false;
  }
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this == &other) return *this;
  stop();
  m_callback = std::move(other.m_callback);
  m_interval = other.m_interval;
  m_deadline = other.m_deadline;
  m_sequence = other.m_sequence;
  m_running = other.m_running;
  if (m_running) {
    RunLoop::instance().replaceTimer(&other, this);
    other.m_running = false;
  }
  return *this;
}

Timer::~Timer() { stop(); }

void Timer::schedule() {
  RunLoop::instance().insertTimer(this);
  m_running = true;
}

void Timer::unschedule() {
  RunLoop::instance().eraseTimer(this);
  m_running = false;
}

bool Timer::start() {
  if (m_running) return false;
  schedule();
  return true;
}

bool Timer::stop() {
  if (!m_running) return false;
  unschedule();
  return true;
}

void Timer::setInterval(std::uint64_t intervalMs) {
  if (intervalMs == m_interval) return;
  m_interval = intervalMs;
  if (m_running) {
    // Inserted afresh, because the interval of a scheduled timer has changed.
    unschedule();
    schedule();
  }
}

std::uint64_t Timer::clockNow() { return RunLoop::instance().now(); }

void Timer::advanceClock(std::uint64_t ms) { RunLoop::instance().advanceClock(ms); }

} // namespace KVUi
