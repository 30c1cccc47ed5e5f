/*
 * Runs timers on a simulated clock that moves only when advanceClock() is called. Each thread has
 * its own clock and list of running timers, so a timer must be started, stopped and destroyed on
 * the same thread. The list holds plain addresses: moving a running timer replaces its entry, and
 * destroying one removes it.
 */
#include <kvui/models/timer.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace KVUi {

namespace {

struct Clock {
  std::uint64_t now = 0;
  std::uint64_t sequence = 0;
  std::vector<Timer*> running;
};

Clock& clock() {
  thread_local Clock c;
  return c;
}

// The floor of 10 keeps a zero interval from coming due endlessly at the same instant in
// advanceClock().
std::uint64_t effective(std::uint64_t ms) { return std::max<std::uint64_t>(ms, 10); }

} // namespace

Timer::Timer(KVLib::invokable<void()> callback, std::uint64_t intervalMs)
    : m_callback(std::move(callback)), m_interval(intervalMs) {}

Timer::Timer(Timer&& other) noexcept
    : m_callback(std::move(other.m_callback)), m_interval(other.m_interval), m_deadline(other.m_deadline),
      m_sequence(other.m_sequence), m_running(other.m_running) {
  if (m_running) {
    auto& r = clock().running;
    // The entry is swapped, not rescheduled, so the pending deadline survives the move.
    std::replace(r.begin(), r.end(), &other, this);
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
    auto& r = clock().running;
    std::replace(r.begin(), r.end(), &other, this);
    other.m_running = false;
  }
  return *this;
}

Timer::~Timer() { stop(); }

void Timer::schedule() {
  Clock& c = clock();
  m_deadline = c.now + effective(m_interval);
  // Breaks ties: timers due at the same instant fire in the order they were scheduled.
  m_sequence = ++c.sequence;
  c.running.push_back(this);
  m_running = true;
}

void Timer::unschedule() {
  auto& r = clock().running;
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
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
    // Waiting starts over: the new interval counts in full from the current time.
    unschedule();
    schedule();
  }
}

std::uint64_t Timer::clockNow() { return clock().now; }

// Fires due timers in deadline order. One with interval 100 started at 0 and advanced by 250 fires
// at 100 and 200, then the clock rests at 250 with the next deadline at 300.
void Timer::advanceClock(std::uint64_t ms) {
  Clock& c = clock();
  const std::uint64_t target = c.now + ms;
  for (;;) {
    // Searched anew on each pass, because a callback may start, stop or destroy timers.
    Timer* due = nullptr;
    for (Timer* t : c.running)
      if (t->m_deadline <= target &&
          (!due || t->m_deadline < due->m_deadline ||
           (t->m_deadline == due->m_deadline && t->m_sequence < due->m_sequence)))
        due = t;
    if (!due) break;
    // Callbacks see the moment they were due, not the target time.
    c.now = due->m_deadline;
    due->m_deadline += effective(due->m_interval);
    // The callback may stop or destroy its own timer: hold it, and touch the timer no more.
    KVLib::invokable<void()> callback = due->m_callback;
    if (callback) callback();
  }
  c.now = target;
}

} // namespace KVUi
