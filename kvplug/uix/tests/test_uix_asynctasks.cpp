// The idle-time task list: polling order, tasks added while polling, a throwing poll, idling
// only while tasks are held, and a teardown that cancels a task which would never end.
#include <kvplug/uix/asynctasks.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using KVPlug::Uix::AsyncTasks;

struct Probe : AsyncTasks::Task {
  Probe(std::string name, std::vector<std::string>& log, std::function<bool(int)> poll)
      : name(std::move(name)), log(log), decide(std::move(poll)) {}
  bool poll() override {
    // Logged before deciding, so a poll that throws still shows up in the log.
    log.push_back(name);
    // The count goes up first, so decide sees 1 on the first poll; returning true means the task
    // is finished.
    return decide(++polls);
  }
  void cancel() noexcept override { cancelled = true; }
  std::string name;
  std::vector<std::string>& log;
  std::function<bool(int)> decide;
  int polls = 0;
  bool cancelled = false;
};

struct AsyncTaskList : ::testing::Test {
  std::unique_ptr<Probe> task(const char* name, std::function<bool(int)> poll) {
    return std::make_unique<Probe>(name, log, std::move(poll));
  }
  std::vector<std::string> log;
};

bool once(int) { return true; }

TEST_F(AsyncTaskList, PollsNewestFirstAndIdlesOnlyWhileItHoldsTasks) {
  const struct {
    const char* what;
    std::vector<int> roundsToFinish;  // per task A, B, C
    std::vector<std::string> expected;
  } cases[] = {
      {"all finish at once", {1, 1, 1}, {"C", "B", "A"}},
      {"B takes a second round", {1, 2, 1}, {"C", "B", "A", "B"}},
      {"A takes three", {3, 1, 1}, {"C", "B", "A", "A", "A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    AsyncTasks list;
    EXPECT_FALSE(list.idleRunning());
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      const int rounds = c.roundsToFinish[std::size_t(i)];
      list.add(task(names[i], [rounds](int n) { return n >= rounds; }));
    }
    EXPECT_TRUE(list.idleRunning()) << "the first task starts the ticks";
    // The slowest case needs three ticks; the cap of five turns a task that never ends into a
    // failed check instead of a hang.
    for (int round = 0; round < 5 && !list.empty(); ++round) list.idle();
    EXPECT_EQ(log, c.expected);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list.idleRunning()) << "the tick that finished the last task stopped them";
  }
}

TEST_F(AsyncTaskList, ATaskAddedWhilePollingIsPolledInTheSameTick) {
  AsyncTasks list;
  list.add(task("slow", [](int n) { return n >= 3; }));
  list.add(task("spawner", [&](int) {
    // This add runs inside the list's own polling, so the list must stand being changed at that
    // point.
    list.add(task("child", once));
    return true;
  }));
  list.idle();
  // The child goes ahead of the unfinished ones, which are polled once more.
  EXPECT_EQ(log, (std::vector<std::string>{"spawner", "slow", "child", "slow"}));
  // The slow task has had two of its three polls, both in the first tick, so the next tick ends
  // it.
  EXPECT_EQ(list.size(), 1u);
  list.idle();
  EXPECT_TRUE(list.empty());
}

TEST_F(AsyncTaskList, AThrowingPollEndsThatTaskOnly) {
  AsyncTasks list;
  list.add(task("A", once));
  // The return type is spelled out because a body that only throws would deduce void, which does
  // not fit std::function<bool(int)>.
  list.add(task("thrower", [](int) -> bool { throw std::runtime_error("broken"); }));
  list.add(task("C", [](int n) { return n >= 2; }));
  EXPECT_NO_THROW(list.idle());
  EXPECT_EQ(log, (std::vector<std::string>{"C", "thrower", "A"}));
  // The one left is C, whose first poll asked for another round; the thrower is dropped, not
  // retried.
  EXPECT_EQ(list.size(), 1u);
  list.idle();
  EXPECT_TRUE(list.empty());
}

TEST_F(AsyncTaskList, TeardownCancelsATaskThatWouldNeverEnd) {
  // Declared outside the block because the list's destructor still runs decide, which writes here.
  bool cancelled = false;
  {
    AsyncTasks list;
    auto endless = task("endless", [](int) { return false; });
    // Moving the unique_ptr into the list leaves the probe at the same address, so raw stays valid
    // for as long as the list holds the task.
    Probe* raw = endless.get();
    // Ends once cancelled, as background work that honours the request does.
    raw->decide = [raw, &cancelled](int) { return cancelled = raw->cancelled; };
    list.add(std::move(endless));
    list.add(task("few", [](int n) { return n >= 3; }));
    list.idle();
  }
  // Set only inside poll, so true here means that teardown called cancel() and then polled the
  // task again.
  EXPECT_TRUE(cancelled);
}

} // namespace
