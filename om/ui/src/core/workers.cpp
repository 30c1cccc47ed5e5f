#include <om/ui/core/workers.h>

namespace OM::Ui {

Workers::Workers(unsigned threads) {
  if (threads == 0) threads = 1;
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { loop(); });
}

Workers::~Workers() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void Workers::post(KVLib::invokable<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void Workers::loop() {
  for (;;) {
    KVLib::invokable<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Jobs keep their own errors; one that escapes must not end the thread.
    try {
      if (job) job();
    } catch (...) {
    }
  }
}

} // namespace OM::Ui
