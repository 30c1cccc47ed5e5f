// A guard against hangs for tests and fuzz loops: a step that has not ended within its limit
// ends the process with a message, since a thread that never returns cannot fail a test any
// other way. The limit is far above what any step takes, even on a busy machine that runs it
// many times slower (an input that takes well under a second alone once took over ten there);
// it only tells a hang from slowness.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace KVTest {

class Watchdog {
public:
  explicit Watchdog(std::chrono::milliseconds limit = std::chrono::seconds(60)) : m_limit(limit) {
    m_thread = std::thread([this] { watch(); });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  // Starts the clock for one step; onHang runs on the watchdog's thread before the process ends.
  void arm(std::string step, std::function<void()> onHang = {}) {
    {
      std::lock_guard lock(m_mutex);
      m_step = std::move(step);
      m_onHang = std::move(onHang);
      m_deadline = std::chrono::steady_clock::now() + m_limit;
      m_armed = true;
    }
    m_changed.notify_all();
  }
  void disarm() {
    std::lock_guard lock(m_mutex);
    m_armed = false;
  }

private:
  void watch() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      if (!m_armed) {
        m_changed.wait(lock);
        continue;
      }
      const auto deadline = m_deadline;
      if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_armed && !m_stop &&
          m_deadline == deadline) {
        std::fprintf(stderr, "Hang: %s did not end within %lld ms\n", m_step.c_str(),
                     static_cast<long long>(m_limit.count()));
        if (m_onHang) m_onHang();
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  std::chrono::milliseconds m_limit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::chrono::steady_clock::time_point m_deadline;
  std::string m_step;
  std::function<void()> m_onHang;
  bool m_armed = false, m_stop = false;
  std::thread m_thread;
};

} // namespace KVTest
