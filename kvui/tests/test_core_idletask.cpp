// The idle updater: one tick per interval however often it is asked, tasks that stop themselves
// or others during a tick, and the end of a registration with its task.
#include <kvui/core/idletask.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace KVUi;
using namespace std::chrono_literals;

namespace {

struct Task : IdleTask {
  int ticks = 0;
  std::function<void()> onIdle;
  void idle() override {
    ++ticks;
    if (onIdle) onIdle();
  }
};

// Far from any earlier test's ticks.
IdleTask::Clock::time_point at(std::chrono::milliseconds t) {
  static const IdleTask::Clock::time_point base = IdleTask::Clock::now() + 24h;
  return base + t;
}

TEST(IdleTask, AtMostOneTickPerInterval) {
  Task a, b;
  a.startIdle();
  b.startIdle();
  a.startIdle();  // once only
  EXPECT_EQ(IdleTask::runningTasks(), 2);
  const struct {
    std::chrono::milliseconds t;
    bool ticks;
  } calls[] = {{0ms, true}, {0ms, false}, {10ms, false}, {32ms, false}, {33ms, true}, {40ms, false}, {100ms, true}};
  int expected = 0;
  for (const auto& c : calls) {
    EXPECT_EQ(IdleTask::tick(at(1000h + c.t)), c.ticks) << c.t.count();
    expected += c.ticks;
    EXPECT_EQ(a.ticks, expected);
    EXPECT_EQ(b.ticks, expected);
  }
}

TEST(IdleTask, StoppingDuringATick) {
  Task a, b, c;
  a.onIdle = [&] { a.stopIdle(); b.stopIdle(); };
  c.onIdle = [&] { throw std::runtime_error("idle failed"); };
  a.startIdle();
  b.startIdle();
  c.startIdle();
  EXPECT_TRUE(IdleTask::tick(at(2000h)));
  EXPECT_EQ(a.ticks, 1);
  EXPECT_EQ(b.ticks, 0);  // stopped before its turn
  EXPECT_EQ(c.ticks, 1);  // its exception stayed inside the tick
  EXPECT_FALSE(a.idleRunning());
  EXPECT_TRUE(c.idleRunning());
  {
    Task gone;
    gone.startIdle();
    EXPECT_TRUE(gone.idleRunning());
  }
  EXPECT_EQ(IdleTask::runningTasks(), 1);
  c.stopIdle();
  EXPECT_EQ(IdleTask::runningTasks(), 0);
}

} // namespace
