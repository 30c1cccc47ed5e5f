// The run loop on its manual clock and, where the descriptor matters, on the real one; the idle
// updater and its cursor rules.
#include <kvui/loop/idletask.h>
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include "loop/frame_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace KVUi;

namespace {

// Checks the run loop's timers, posted tasks, sources and quit flag, then the idle updater that
// ticks on top of it. The tests share one RunLoop instance, so what one leaves registered can
// reach the next. The first group polls the loop's descriptor on the real clock and calls dispatch
// by hand. The later groups switch to the manual clock, where advanceClock fires whatever falls
// due before it returns, so exact counts and orders can be compared. Tests that need the real
// clock have to run before that switch.
bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // A timeout of 0 asks without waiting. A poll that times out gives 0 and a failed one -1, and
  // both count as not readable.
  return ::poll(&p, 1, timeoutMs) == 1;
}

// Records what "PlatformFrame" logs at ERROR.
struct ErrorLog {
  std::vector<std::string> lines;
  KVLib::NotificationBinder::Handle reg;
  ErrorLog() {
    reg = platformFrameLog().records().bind([this](const KVLib::Logger::Record& r) {
      // The text is copied into lines, so it can still be read after the record is gone.
      if (r.level == KVLib::Logger::ERROR) lines.push_back(*r.text);
    });
  }
};

} // namespace

TEST(RunLoop, TimerFiresThroughTheDescriptorOnTheRealClock) {
  RunLoop& loop = RunLoop::instance();
  ASSERT_FALSE(loop.manualClock()) << "this test must run before any manual-clock test in its process";
  int fired = 0;
  Timer t([&] { ++fired; }, 20);
  EXPECT_FALSE(readable(loop.fd(), 0));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(readable(loop.fd(), 1000)) << "the timerfd never armed the loop";
  loop.dispatch();
  EXPECT_EQ(fired, 1);
  // Dispatch cleared readiness until the next deadline.
  EXPECT_FALSE(readable(loop.fd(), 0));
  t.stop();
  // Waits three intervals of 20 ms, long enough for a timer that was still armed to show.
  EXPECT_FALSE(readable(loop.fd(), 60));
  loop.dispatch();
  EXPECT_EQ(fired, 1);
}

TEST(RunLoop, PostedTasksWakeTheLoopAndRunInOrderOnce) {
  RunLoop& loop = RunLoop::instance();
  std::string s;
  loop.post([&] {
    s += "a";
    loop.post([&] { s += "c"; });  // runs at the next dispatch, not this one
  });
  loop.post([&] { s += "b"; });
  EXPECT_TRUE(readable(loop.fd(), 0));
  loop.dispatch();
  EXPECT_EQ(s, "ab");
  // The task posted during the first dispatch is still queued, so the descriptor must stay ready
  // or a waiting host would not come back for it.
  EXPECT_TRUE(readable(loop.fd(), 0));
  loop.dispatch();
  EXPECT_EQ(s, "abc");
  EXPECT_FALSE(readable(loop.fd(), 0));
}

TEST(RunLoop, OutermostDispatchLogsFailuresAndGoesOn) {
  RunLoop& loop = RunLoop::instance();
  ErrorLog log;
  std::string s;
  loop.post([] { throw std::runtime_error("task broke"); });
  loop.post([&] { s += "after"; });
  EXPECT_NO_THROW(loop.dispatch());
  EXPECT_EQ(s, "after");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("task broke"), std::string::npos) << log.lines[0];
}

TEST(RunLoop, NestedPumpPassesFailuresOnAndKeepsTheRest) {
  RunLoop& loop = RunLoop::instance();
  ErrorLog log;
  std::string s;
  bool caught = false;
  loop.post([&] {
    loop.post([] { throw std::runtime_error("inner"); });
    loop.post([&] { s += "kept"; });
    try {
      // This pump runs inside a dispatch, so the failure comes out here to the caller instead of
      // going to the log.
      loop.pump(0);
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "inner";
    }
    // Back to 1 although the pump ended by an exception: the depth is restored on that path too.
    EXPECT_EQ(loop.depth(), 1);
  });
  loop.dispatch();
  EXPECT_TRUE(caught);
  EXPECT_TRUE(log.lines.empty());
  loop.dispatch();  // the task behind the failed one is not lost
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(loop.depth(), 0);
}

TEST(RunLoop, QuitRequestIsAFlagForTheOuterLoop) {
  RunLoop& loop = RunLoop::instance();
  EXPECT_FALSE(loop.quitRequested());
  loop.requestQuit();
  EXPECT_TRUE(readable(loop.fd(), 0));
  loop.dispatch();
  EXPECT_TRUE(loop.quitRequested());  // dispatch leaves it
  EXPECT_TRUE(loop.takeQuit());
  EXPECT_FALSE(loop.quitRequested());
}

TEST(RunLoop, SourcesAreDrainedAndMayRemoveThemselves) {
  RunLoop& loop = RunLoop::instance();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int drained = 0, id = -1;
  // Captured by reference because the id is known only once addSource has returned, while the
  // callback needs it later to remove itself.
  id = loop.addSource(fds[0], [&] {
    // Reads until the pipe is empty, which ends the loop only because O_NONBLOCK is set before the
    // first dispatch; on a blocking pipe the read after the last byte would hang.
    char c;
    while (::read(fds[0], &c, 1) == 1) ++drained;
    if (drained >= 2) loop.removeSource(id);
  });
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  ASSERT_TRUE(readable(loop.fd(), 0));
  loop.dispatch();
  EXPECT_EQ(drained, 1);
  ASSERT_EQ(::write(fds[1], "y", 1), 1);
  loop.dispatch();
  EXPECT_EQ(drained, 2);
  ASSERT_EQ(::write(fds[1], "z", 1), 1);
  EXPECT_FALSE(readable(loop.fd(), 0));  // no longer watched
  loop.dispatch();
  EXPECT_EQ(drained, 2);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A library that reads events ahead (xcb does in every round trip) holds them where its descriptor
// shows nothing: the loop's descriptor stays readable while a source holds some, and a pump does not
// sleep on them.
TEST(RunLoop, EventsASourceHoldsKeepTheLoopReady) {
  RunLoop& loop = RunLoop::instance();
  int held = 0, drained = 0;
  // There is no descriptor to watch here, so the last function, which reports whether anything is
  // held, is the loop's only sign of work.
  const int id = loop.addSource(
      -1, [&] { drained += std::exchange(held, 0); }, [&] { return held > 0; });
  // Read ahead by a task, after its dispatch drained the sources.
  loop.post([&] { ++held; });
  loop.dispatch();
  EXPECT_EQ(drained, 0);
  EXPECT_TRUE(readable(loop.fd(), 0)) << "whoever waits on the descriptor sleeps on the held event";
  loop.dispatch();
  EXPECT_EQ(drained, 1);
  EXPECT_FALSE(readable(loop.fd(), 0));
  // Read ahead between dispatches: a modal loop's pump takes it at once, not at the next wake (here
  // a timer far off).
  ++held;
  EXPECT_TRUE(loop.holding());
  bool slept = false;
  // The only other thing that could wake a pump without a time limit. If the pump slept, it would
  // be 30 seconds until this fired and set the flag.
  Timer far([&] { slept = true; }, 30000);
  ASSERT_TRUE(far.start());
  EXPECT_TRUE(loop.pump(-1));
  far.stop();
  EXPECT_FALSE(slept) << "the pump slept with an event held";
  EXPECT_EQ(drained, 2);
  EXPECT_FALSE(loop.holding());
  // The source's functions refer to locals of this test, and the loop outlives them.
  loop.removeSource(id);
}

TEST(RunLoopManual, TimersFireInDeadlineOrderAsOftenAsDue) {
  RunLoop& loop = RunLoop::instance();
  loop.useManualClock();
  std::string s;
  Timer a([&] { s += "a"; }, 30), b([&] { s += "b"; }, 20), zero([&] { s += "0"; }, 0);
  a.start();
  b.start();
  zero.start();  // interval 0 counts as 10 ms
  Timer::advanceClock(60);
  EXPECT_EQ(s, "0b0a0b00ab0");  // at 10, 20, 30, 40, 50, 60; started order breaks ties
  // Compared with an earlier count because a and b are still running.
  const auto before = loop.timerCount();
  zero.stop();
  EXPECT_EQ(loop.timerCount(), before - 1);
  // A second stop finds nothing running and says so.
  EXPECT_FALSE(zero.stop());
}

TEST(RunLoopManual, SetIntervalRestartsAndMovesFollowTheObject) {
  RunLoop::instance().useManualClock();
  int fired = 0;
  Timer t([&] { ++fired; }, 100);
  t.start();
  Timer::advanceClock(50);
  // The deadline stays at 100 ms, so the next 50 ms reach it. A restart here would have moved it
  // to 150.
  t.setInterval(100);  // same interval: no restart
  Timer::advanceClock(50);
  EXPECT_EQ(fired, 1);
  // Set at 100 ms, so the next firing is due at 140: nothing at 139, one at 140.
  t.setInterval(40);  // restarts from now
  Timer::advanceClock(39);
  EXPECT_EQ(fired, 1);
  Timer::advanceClock(1);
  EXPECT_EQ(fired, 2);
  // The running state moves along with its deadline, so the new object fires 40 ms after the last
  // firing without being started.
  Timer moved(std::move(t));
  EXPECT_FALSE(t.running());
  Timer::advanceClock(40);
  EXPECT_EQ(fired, 3);
  Timer target([] {}, 5);
  target.start();
  // The target's own 5 ms timer has to be dropped by the assignment, which leaves one timer
  // registered, not two.
  target = std::move(moved);
  EXPECT_EQ(RunLoop::instance().timerCount(), 1u);
  Timer::advanceClock(40);
  EXPECT_EQ(fired, 4);
}

TEST(RunLoopManual, ACallbackThatDestroysItsTimerIsKeptAliveWhileItRuns) {
  RunLoop::instance().useManualClock();
  std::string s;
  // Built empty first so that the callback assigned next can capture the pointer to its own timer.
  auto* t = new Timer(nullptr, 10);
  *t = Timer(
      [&, t] {
        std::string local = "ran";
        delete t;
        // Runs after the delete and still uses the captured s, which works only while the callback
        // object is kept alive until it returns.
        s = local;
      },
      10);
  t->start();
  Timer::advanceClock(30);
  EXPECT_EQ(s, "ran");
  EXPECT_EQ(RunLoop::instance().timerCount(), 0u);
}

namespace {
struct Recorder : IdleTask {
  std::string& log;
  std::string name;
  std::function<void()> extra;
  Recorder(std::string& l, std::string n) : log(l), name(std::move(n)) {}
  void idle() override {
    // The name is logged before extra runs, so a task whose extra throws still shows up in the
    // log.
    log += name;
    if (extra) extra();
  }
};
} // namespace

TEST(IdleTask, TheUpdaterTimerRunsWhileTasksAreRegistered) {
  RunLoop::instance().useManualClock();
  std::string log;
  auto updater = IdleTask::Updater::instance();
  EXPECT_FALSE(updater->timerRunning());
  {
    Recorder a(log, "a");
    a.startIdle();
    a.startIdle();  // one entry
    EXPECT_EQ(updater->taskCount(), 1u);
    EXPECT_TRUE(updater->timerRunning());
    // A tick is due every 33 ms: none at 32, the first at 33, and two more by 99.
    Timer::advanceClock(32);
    EXPECT_EQ(log, "");
    Timer::advanceClock(1);
    EXPECT_EQ(log, "a");
    Timer::advanceClock(66);
    EXPECT_EQ(log, "aaa");
  }
  EXPECT_EQ(updater->taskCount(), 0u);
  EXPECT_FALSE(updater->timerRunning());
}

TEST(IdleTask, StoppingTheNextTaskDuringATickSkipsIt) {
  RunLoop::instance().useManualClock();
  std::string log;
  std::vector<std::unique_ptr<Recorder>> tasks;
  for (char c : std::string("abcd")) tasks.push_back(std::make_unique<Recorder>(log, std::string(1, c)));
  for (auto& t : tasks) t->startIdle();
  // Whichever task runs first stops every other one: none of them runs in that tick.
  for (auto& t : tasks)
    t->extra = [&, self = t.get()] {
      for (auto& o : tasks)
        if (o.get() != self) o->stopIdle();
    };
  Timer::advanceClock(33);
  EXPECT_EQ(log.size(), 1u) << log;
  Timer::advanceClock(33);
  EXPECT_EQ(log.size(), 2u) << log;
  // Which task runs first is left open, but the one that stopped the others must be the one that
  // runs again.
  EXPECT_EQ(log[0], log[1]);
  for (auto& t : tasks) t->stopIdle();
}

TEST(IdleTask, ANestedTickIsSkippedAndTicksResumeAfterIt) {
  RunLoop::instance().useManualClock();
  std::string log;
  Recorder other(log, "o");
  Recorder modal(log, "m");
  bool nested = false;
  modal.extra = [&] {
    if (nested) return;
    nested = true;
    // A modal loop running inside idle: its timers fire, the updater's tick is skipped.
    Timer::advanceClock(100);
    log += "|";
  };
  other.startIdle();
  modal.startIdle();
  Timer::advanceClock(33);
  EXPECT_EQ(std::count(log.begin(), log.end(), 'o'), 1) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), 'm'), 1) << log;
  log.clear();
  Timer::advanceClock(33);
  EXPECT_EQ(log.size(), 2u) << log;
}

TEST(IdleTask, OnIdleCallsItsFunction) {
  RunLoop::instance().useManualClock();
  int n = 0;
  OnIdle task([&] { ++n; });
  // Passing false leaves the task unregistered, whereas the one above ticks from its construction.
  // Its function is empty, so calling idle directly throws bad_function_call.
  OnIdle idle(nullptr, false);
  EXPECT_FALSE(idle.idleRunning());
  EXPECT_THROW(idle.idle(), std::bad_function_call);
  Timer::advanceClock(66);
  EXPECT_EQ(n, 2);
}

TEST(IdleTask, ATaskThatThrowsIsLoggedAndTheOthersStillTick) {
  RunLoop::instance().useManualClock();
  std::string log;
  std::vector<std::unique_ptr<Recorder>> tasks;
  for (char c : std::string("abc")) tasks.push_back(std::make_unique<Recorder>(log, std::string(1, c)));
  tasks[1]->extra = [] { throw std::runtime_error("search failed"); };
  for (auto& t : tasks) t->startIdle();
  EXPECT_NO_THROW(Timer::advanceClock(33));
  // All three names are there, the failing one included, so the failure neither ended the tick nor
  // reached the caller of advanceClock.
  EXPECT_EQ(log.size(), 3u) << log;
  for (auto& t : tasks) t->stopIdle();
}
