// Background executors: order, replacement of waiting jobs, idleness, shutdown with waiting
// jobs, failing jobs.
#include <kvplug/core/executor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace KVPlug;

namespace {

// Holds the worker inside a job until the test lets it go.
struct Gate {
  std::promise<void> entered, leave;
  std::shared_future<void> left{leave.get_future().share()};
  OfflineExecutor::Job job() {
    return [this] {
      entered.set_value();
      left.wait();
    };
  }
};

struct Recorder {
  std::mutex m;
  std::vector<char> order;
  void add(char c) {
    std::lock_guard lock(m);
    order.push_back(c);
  }
  std::vector<char> get() {
    std::lock_guard lock(m);
    return order;
  }
};

void drain(OfflineExecutor& ex) {
  std::promise<void> done;
  ex.post([&] { done.set_value(); });
  done.get_future().wait();
}

TEST(Executor, QueueingRunsEveryJobInOrderOneAtATime) {
  auto ex = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Queueing);
  EXPECT_TRUE(ex->idle());
  Recorder rec;
  std::atomic<int> running{0}, overlap{0};
  for (char c : std::string("ABCDEFGH"))
    ex->post([&, c] {
      if (++running > 1) ++overlap;
      rec.add(c);
      std::this_thread::yield();
      --running;
    });
  drain(*ex);
  EXPECT_EQ(rec.get(), (std::vector<char>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  EXPECT_EQ(overlap, 0);
  EXPECT_TRUE(ex->idle());
}

// Any mode other than replacing queues.
TEST(Executor, UnknownModeQueues) {
  auto ex = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::ExecMode(7));
  Gate gate;
  Recorder rec;
  ex->post(gate.job());
  gate.entered.get_future().wait();
  ex->post([&] { rec.add('B'); });
  ex->post([&] { rec.add('C'); });
  gate.leave.set_value();
  drain(*ex);
  EXPECT_EQ(rec.get(), (std::vector<char>{'B', 'C'}));
}

TEST(Executor, ReplacingKeepsOnlyTheLatestWaitingJob) {
  auto ex = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Replacing);
  Gate gate;
  Recorder rec;
  ex->post(gate.job());
  gate.entered.get_future().wait();
  EXPECT_TRUE(ex->idle());  // the running job does not count

  auto bState = std::make_shared<int>(0);
  std::weak_ptr<int> bWatch = bState;
  ex->post([&, s = std::move(bState)] { rec.add('B'); });
  EXPECT_FALSE(ex->idle());
  std::promise<void> cRan;
  ex->post([&] {
    rec.add('C');
    cRan.set_value();
  });
  EXPECT_TRUE(bWatch.expired());  // B was destroyed unrun
  gate.leave.set_value();
  cRan.get_future().wait();
  EXPECT_EQ(rec.get(), (std::vector<char>{'C'}));
}

// Whether the thread of this process is asleep (blocked), as the kernel reports it.
bool sleeping(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The state follows the command name, which is in parentheses and may hold spaces.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

TEST(Executor, DestructionFinishesTheRunningJobAndDropsTheWaiting) {
  auto ex = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Queueing);
  Gate gate;
  std::atomic<bool> finished{false}, waitingRan{false};
  auto waitingState = std::make_shared<int>(1);
  std::weak_ptr<int> watch = waitingState;
  ex->post([&] {
    gate.entered.set_value();
    gate.left.wait();
    finished = true;
  });
  ex->post([&, s = std::move(waitingState)] { waitingRan = true; });
  gate.entered.get_future().wait();
  // The running job may end only once the destruction has begun, or the worker would rightly
  // take the waiting one: the gate opens when this thread sleeps in the destructor's join, not
  // after a fixed time that a busy machine may spend before the destructor is even called.
  const pid_t destroyer = ::gettid();
  std::atomic<bool> destroying{false};
  std::thread releaser([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(destroying && sleeping(destroyer)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.leave.set_value();
  });
  destroying = true;
  ex.reset();
  releaser.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(waitingRan);
  EXPECT_TRUE(watch.expired());
}

// The threads of this process, as the kernel lists them.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The count once it settles at `want`, or what it is after a bounded wait: a joined thread's
// entry may stay listed a moment after the join returns.
std::size_t threadCountSettling(std::size_t want) {
  std::size_t n = threadCount();
  for (int i = 0; i < 200 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = threadCount();
  }
  return n;
}

TEST(Executor, IdleExecutorShutsDown) {
  // A sanitizer's runtime may start a helper thread of its own with the first thread made.
  OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Queueing).reset();
  const std::size_t before = threadCount();
  for (int i = 0; i < 20; ++i) {
    auto ex = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Queueing);
    if (i % 2) drain(*ex);
    EXPECT_TRUE(ex->idle());
    // Its worker runs while it lives...
    EXPECT_EQ(threadCountSettling(before + 1), before + 1) << "executor " << i;
  }
  // ...and is gone once it is, whether it ever ran a job or not.
  EXPECT_EQ(threadCountSettling(before), before);
}

TEST(Executor, FailingJobDoesNotStopTheLoop) {
  auto ex = OfflineExecutorFactory::makeDefault(OfflineExecutorFactory::Queueing);
  Recorder rec;
  ex->post([] { throw std::runtime_error("job failed"); });
  ex->post(OfflineExecutor::Job());  // an empty job is skipped
  ex->post([&] {
    rec.add('A');
    ex->post([&] { rec.add('B'); });  // jobs may post more
  });
  drain(*ex);
  drain(*ex);
  EXPECT_EQ(rec.get(), (std::vector<char>{'A', 'B'}));
}

} // namespace
