#include <kvplug/core/executor.h>

#include <kvplug/core/exceptions.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace KVPlug {

namespace {

class OfflineExecutorImpl final : public OfflineExecutor {
public:
  explicit OfflineExecutorImpl(OfflineExecutorFactory::ExecMode mode) : m_mode(mode) {
    // Every field is set before the worker can look at them.
    m_worker = std::thread([this] { run(); });
  }

  ~OfflineExecutorImpl() override {
    {
      std::lock_guard lock(m_mutex);
      m_running = false;
    }
    m_wakeUp.notify_all();
    m_worker.join();
    // Waiting jobs never run; their captured state is released here, on the destroying thread.
    std::deque<Job> left;
    {
      std::lock_guard lock(m_mutex);
      left.swap(m_jobs);
    }
  }

  void post(Job job) override {
    std::deque<Job> replaced;
    {
      std::lock_guard lock(m_mutex);
      if (m_mode == OfflineExecutorFactory::Replacing) replaced.swap(m_jobs);
      m_jobs.push_back(std::move(job));
    }
    m_wakeUp.notify_all();
    // The replaced jobs are destroyed outside the lock, in case their destruction posts.
  }

  bool idle() override {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty();
  }

private:
  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_mutex);
        m_wakeUp.wait(lock, [this] { return !m_running || !m_jobs.empty(); });
        if (!m_running) return;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      try {
        if (job) job();
      } catch (...) {
        // A failing job must neither end the loop nor take the host down.
        reportWarning();
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wakeUp;
  std::thread m_worker;
  const OfflineExecutorFactory::ExecMode m_mode;
  bool m_running = true;
  std::deque<Job> m_jobs;
};

} // namespace

std::unique_ptr<OfflineExecutor> OfflineExecutorFactory::makeDefault(ExecMode mode) {
  return std::make_unique<OfflineExecutorImpl>(mode);
}

} // namespace KVPlug
