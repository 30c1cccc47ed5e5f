// Schedulers, their scopes and run loop, and cooperative threads with their stacks.
#include <kvlib/async/future.h>
#include <kvlib/async/scheduler.h>
#include <kvlib/async/thread.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVLib::Async;

namespace {

struct Recorder : Task {
  Recorder(std::vector<std::string>& log, std::string name, std::function<void()> then = {})
      : log(log), name(std::move(name)), then(std::move(then)) {}
  ~Recorder() override { log.push_back("~" + name); }
  void run() override {
    log.push_back(name);
    if (then) then();
    delete this;
  }
  std::vector<std::string>& log;
  std::string name;
  std::function<void()> then;
};

// A poll queue that reports events a given number of times.
struct CountingPoll : PollQueue {
  int events = 0;
  int polls = 0;
  std::function<void()> onPoll;
  bool poll(Deadline) override {
    ++polls;
    if (onPoll) onPoll();
    return events-- > 0;
  }
  void attach(IO::BufferImpl&) override {}
};

} // namespace

TEST(AsyncScheduler, RunOrderAndPolling) {
  std::vector<std::string> log;
  {
    Scheduler s;
    s.run(); // nothing queued, no poll queue: returns at once
    Scheduler::Scope scope(s);
    Scheduler::schedule(std::make_unique<Recorder>(log, "a", [&] {
      Scheduler::schedule(std::make_unique<Recorder>(log, "c")); // queued during run: same pass
    }));
    s.push(std::make_unique<Recorder>(log, "b"));
    s.run();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a", "~a", "b", "~b", "c", "~c"}));

  // A poll that reports events makes run look again; a task queued by the poll runs.
  CountingPoll poll;
  Scheduler s(poll);
  EXPECT_EQ(&s.pollQueue(), &poll);
  poll.events = 2;
  bool queued = false;
  poll.onPoll = [&] {
    if (!queued && poll.polls == 3) {
      queued = true;
      s.push(std::make_unique<Recorder>(log, "late"));
    }
  };
  log.clear();
  s.run();
  EXPECT_EQ(log, (std::vector<std::string>{"late", "~late"})); // queued while poll said "nothing more"
  EXPECT_EQ(poll.polls, 4);
}

TEST(AsyncScheduler, ScopesNestAndScheduleNeedsOne) {
  EXPECT_EQ(Scheduler::currentOrNull(), nullptr);
  std::vector<std::string> log;
  try {
    Scheduler::schedule(std::make_unique<Recorder>(log, "orphan"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No scheduler active");
  }
  EXPECT_EQ(log, std::vector<std::string>{"~orphan"}); // destroyed, never run
  EXPECT_THROW(Scheduler::current(), std::runtime_error);

  Scheduler outer, inner;
  {
    Scheduler::Scope a(outer);
    EXPECT_EQ(&Scheduler::current(), &outer);
    {
      Scheduler::Scope b(inner);
      EXPECT_EQ(&Scheduler::current(), &inner);
    }
    EXPECT_EQ(&Scheduler::current(), &outer);
  }
  EXPECT_EQ(Scheduler::currentOrNull(), nullptr);
}

TEST(AsyncScheduler, DestroyedSchedulerDiscardsItsTasks) {
  std::vector<std::string> log;
  {
    Scheduler s;
    s.push(std::make_unique<Recorder>(log, "x"));
    s.push(std::make_unique<Recorder>(log, "y"));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~x", "~y"}));

  // Move assignment destroys the scheduler that it replaces.
  log.clear();
  Scheduler a, b;
  a.push(std::make_unique<Recorder>(log, "old"));
  b.push(std::make_unique<Recorder>(log, "new"));
  a = std::move(b);
  EXPECT_EQ(log, std::vector<std::string>{"~old"});
  a.run();
  EXPECT_EQ(log, (std::vector<std::string>{"~old", "new", "~new"}));
}

TEST(AsyncScheduler, ThisThreadIsPerThread) {
  Scheduler* mine = &Scheduler::thisThread();
  EXPECT_EQ(mine, &Scheduler::thisThread());
  Scheduler* other = nullptr;
  std::thread([&] { other = &Scheduler::thisThread(); }).join();
  EXPECT_NE(mine, other);
  mine->run(); // its I/O poll queue has nothing outstanding: returns at once
}

namespace {

struct Flag {
  explicit Flag(bool& f) : f(f) {}
  ~Flag() { f = true; }
  bool& f;
};

class StepThread : public Thread {
public:
  StepThread() : Thread(Stack::allocate()) {}
  ~StepThread() override { unwind(); }
  void run() override {
    Flag guard(destroyed);
    seenInside = Thread::current();
    for (int i = 0; i < 3; ++i) {
      ++steps;
      suspend();
      seenAfterSuspend = Thread::current();
    }
    if (throwAtEnd) throw std::runtime_error("thread failed");
  }
  int steps = 0;
  bool destroyed = false;
  bool throwAtEnd = false;
  Thread* seenInside = nullptr;
  Thread* seenAfterSuspend = nullptr;
};

} // namespace

TEST(AsyncThread, ResumeSuspendAndEnd) {
  StepThread t;
  EXPECT_FALSE(t.started());
  t.resume();
  EXPECT_EQ(t.seenInside, &t);
  EXPECT_EQ(Thread::current(), nullptr);
  EXPECT_TRUE(t.suspended());
  EXPECT_EQ(t.steps, 1);
  t.resume();
  EXPECT_EQ(t.seenAfterSuspend, &t);
  t.resume();
  t.resume(); // runs to the end
  EXPECT_TRUE(t.ended());
  EXPECT_TRUE(t.destroyed);
  EXPECT_EQ(Thread::current(), nullptr);
  EXPECT_THROW(t.resume(), std::logic_error);
}

TEST(AsyncThread, ErrorLeavingRunReachesTheResumer) {
  StepThread t;
  t.throwAtEnd = true;
  for (int i = 0; i < 3; ++i) t.resume();
  EXPECT_THROW(t.resume(), std::runtime_error);
  EXPECT_TRUE(t.ended());
}

TEST(AsyncThread, DestroyingASuspendedThreadUnwindsItsStack) {
  bool destroyed = false;
  {
    StepThread t;
    t.resume();
    t.resume();
    ASSERT_TRUE(t.suspended());
    t.unwind();
    EXPECT_TRUE(t.destroyed);
    EXPECT_TRUE(t.ended());
    EXPECT_EQ(Thread::current(), nullptr);
  }
  {
    auto* t = new StepThread;
    t->resume();
    struct Probe : Thread {
      Probe(bool& d) : Thread(Stack::allocate()), d(d) {}
      void run() override {
        Flag f(d);
        suspend();
      }
      bool& d;
    } probe(destroyed);
    probe.resume();
    delete t;
  } // ~Thread unwinds the probe
  EXPECT_TRUE(destroyed);
}

TEST(AsyncThread, CatchAllInsideTheThreadLetsTheUnwindingThrough) {
  bool caughtOther = false, cleaned = false;
  {
    struct Catching : Thread {
      Catching(bool& c, bool& d) : Thread(Stack::allocate()), c(c), d(d) {}
      void run() override {
        Flag f(d);
        try {
          suspend();
        } catch (...) {
          detail::rethrowIfUnwinding();
          c = true;
        }
      }
      bool& c;
      bool& d;
    } t(caughtOther, cleaned);
    t.resume();
  }
  EXPECT_TRUE(cleaned);
  EXPECT_FALSE(caughtOther);
}

TEST(AsyncThread, AsyncThreadUnwoundWhenItsWaiterIsDiscarded) {
  // The thread waits in get; its waiter is queued and then the scheduler goes away: the thread
  // is unwound (through async's own catch-all) and its future ends as a broken promise.
  bool cleaned = false;
  Future<int> result;
  {
    Scheduler s;
    Scheduler::Scope scope(s);
    Promise<int> p;
    result = async([&] {
      Flag f(cleaned);
      return p.getFuture().get() + 1;
    });
    EXPECT_FALSE(result.available());
    p.setValue(1); // the waiter is queued, never run
  }
  EXPECT_TRUE(cleaned);
  try {
    result.get();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "broken promise");
  }
}

TEST(AsyncThread, StacksComeFromAPoolOf128KiBChunks) {
  void* first;
  {
    Thread::Stack s = Thread::Stack::allocate();
    EXPECT_EQ(s.size(), 131072u);
    first = s.top();
  }
  Thread::Stack again = Thread::Stack::allocate();
  EXPECT_EQ(again.top(), first); // back in the pool, handed out again
  Thread::Stack other = Thread::Stack::allocate();
  EXPECT_NE(other.top(), first);

  // An async thread's chunk goes back only once its thread object is gone.
  again = Thread::Stack();
  Future<int> f = async([] { return 7; });
  EXPECT_EQ(f.get(), 7);
  Thread::Stack reused = Thread::Stack::allocate();
  EXPECT_EQ(reused.top(), first);
}
