// Background executors: jobs run one after the other on a thread of their own, away from the
// host's audio and UI threads; made through the dispatcher so that a wrapper could supply its own.
#pragma once

#include <kvlib/core/invokable.h>

#include <memory>

namespace KVPlug {

class OfflineExecutor {
public:
  using Job = KVLib::invokable<void()>;

  virtual ~OfflineExecutor() = default;
  // Never waits for a running job.
  virtual void post(Job job) = 0;
  // No job is waiting; the last one taken may still be running.
  virtual bool idle() = 0;
};

class OfflineExecutorFactory {
public:
  // Any value other than Replacing queues.
  enum ExecMode : int { Queueing = 0, Replacing = 1 };

  virtual ~OfflineExecutorFactory() = default;
  virtual std::unique_ptr<OfflineExecutor> create(ExecMode mode) = 0;

  // The executor every dispatcher makes unless a wrapper overrides create.
  static std::unique_ptr<OfflineExecutor> makeDefault(ExecMode mode);
};

} // namespace KVPlug
