// The editor's background threads: jobs posted on the editor's thread run one at a time per
// thread, in posting order, and leave their outcome in a slot that the editor's thread polls
// (a task of the editor's task list). Jobs never touch the live model's counted references,
// whose counts are plain: they work on what was handed to them and on what they make.
#pragma once

#include <kvlib/core/invokable.h>
#include <kvplug/uix/asynctasks.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace OM::Ui {

class Workers {
public:
  // What one job leaves for the editor's thread: a value or an error, once done is set.
  template <class T> struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::optional<T> value;
    std::exception_ptr error;
    bool ready() const noexcept { return done.load(std::memory_order_acquire); }
  };

  explicit Workers(unsigned threads);
  // Runs what is queued (cancelled jobs end at once), then joins.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void post(KVLib::invokable<void()> job);

  // Runs f(outcome) on a worker unless cancelled first; its result or error lands in the slot.
  template <class T, class F> std::shared_ptr<Outcome<T>> run(F f) {
    auto outcome = std::make_shared<Outcome<T>>();
    post([outcome, f = std::move(f)]() mutable {
      if (!outcome->cancelled.load(std::memory_order_acquire)) {
        try {
          outcome->value.emplace(f(*outcome));
        } catch (...) {
          outcome->error = std::current_exception();
        }
      }
      outcome->done.store(true, std::memory_order_release);
    });
    return outcome;
  }

  std::size_t threadCount() const noexcept { return m_threads.size(); }

private:
  void loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<KVLib::invokable<void()>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

// A task of the editor's task list over one job: done once the job left its outcome; cancelling
// the task cancels the job.
template <class T> class OutcomeTask : public KVPlug::Uix::AsyncTasks::Task {
public:
  explicit OutcomeTask(std::shared_ptr<Workers::Outcome<T>> outcome) : m_outcome(std::move(outcome)) {}
  void cancel() noexcept override { m_outcome->cancelled.store(true, std::memory_order_release); }

protected:
  Workers::Outcome<T>& outcome() const noexcept { return *m_outcome; }

private:
  std::shared_ptr<Workers::Outcome<T>> m_outcome;
};

} // namespace OM::Ui
