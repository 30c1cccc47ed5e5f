// Futures, promises, continuations, eager coroutines and async threads.
#include <kvlib/async/future.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVLib::Async;

namespace {

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// A scheduler made current for the test's body.
class AsyncFuture : public ::testing::Test {
protected:
  Scheduler scheduler;
  Scheduler::Scope scope{scheduler};
};

Future<int> addLater(Future<int> a, int b) { co_return co_await a + b; }

Future<int, uint8_t> render(bool fail) {
  if (fail) throw std::runtime_error("render failed");
  co_return {64, uint8_t(2)};
}

Future<std::string> mix(bool fail) {
  auto [frames, channels] = co_await render(fail);
  co_return std::to_string(frames) + "x" + std::to_string(channels);
}

Future<> chain(std::vector<int>& log, Future<int> in) {
  log.push_back(1);
  int v = co_await std::move(in);
  log.push_back(v);
}

// What a coroutine saw once `in` settled: "value N", "error <what>" (the error taken) or
// "gone" (nothing came), without a throw.
Future<std::string> outcome(Future<int> in) {
  co_await in.settled();
  if (in.failed()) {
    std::string what;
    try {
      std::rethrow_exception(in.takeError());
    } catch (const std::exception& e) {
      what = e.what();
    }
    co_return "error " + what + (in.empty() ? "" : " (still held)");
  }
  if (!in.available()) co_return std::string("gone");
  co_return "value " + std::to_string(in.get());
}

} // namespace

TEST_F(AsyncFuture, ReadyAndPendingThen) {
  std::vector<std::string> log;
  Future<int> ready(20);
  Future<int> r = ready.then([&](int v) {
    log.push_back("ready");
    return makeReadyFuture(v + 1);
  });
  EXPECT_EQ(log, std::vector<std::string>{"ready"}); // before then returned
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(r.get(), 21);

  Promise<int> p;
  Future<> pending = p.getFuture().then([&](int v) { log.push_back("pending " + std::to_string(v)); });
  p.setValue(5);
  EXPECT_EQ(log.size(), 1u); // runs on a later turn of the scheduler
  scheduler.run();
  EXPECT_EQ(log.back(), "pending 5");
  pending.get();
}

TEST_F(AsyncFuture, ErrorsSkipThenAndReachTheConsumer) {
  bool called = false;
  Future<int> failed = makeFailedFuture<int>(std::make_exception_ptr(std::runtime_error("bad")));
  Future<int> next = failed.then([&](int v) {
    called = true;
    return makeReadyFuture(v);
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(errorOf([&] { next.get(); }), "bad");

  // A callable that throws fails its future; discard_result passes errors on.
  Future<> thrown = makeReadyFuture(1).then([](int) -> Future<> { throw std::runtime_error("in then"); });
  EXPECT_EQ(errorOf([&] { thrown.discard_result().get(); }), "in then");
  Promise<int> p;
  Future<> d = p.getFuture().discard_result();
  p.setException(std::make_exception_ptr(std::runtime_error("late")));
  scheduler.run();
  EXPECT_EQ(errorOf([&] { d.get(); }), "late");
}

TEST_F(AsyncFuture, FinallyKeepsTheOutcomeUnlessItFails) {
  struct Case {
    bool inputFails;
    bool callableFails;
    const char* expected;
  };
  for (const Case& c : {Case{false, false, "7"}, Case{true, false, "input"}, Case{false, true, "cleanup"},
                        Case{true, true, "cleanup"}}) {
    {
      SCOPED_TRACE(std::string(c.expected) + " pending");
      int ran = 0;
      Promise<int> p;
      Future<int> out = p.getFuture().finally([&]() -> Future<> {
        ++ran;
        if (c.callableFails) return makeFailedFuture<>(std::make_exception_ptr(std::runtime_error("cleanup")));
        return makeReadyFuture<>();
      });
      EXPECT_EQ(ran, 0);
      if (c.inputFails) p.setException(std::make_exception_ptr(std::runtime_error("input")));
      else p.setValue(7);
      scheduler.run();
      EXPECT_EQ(ran, 1);
      EXPECT_EQ(errorOf([&] { throw std::runtime_error(std::to_string(out.get())); }), c.expected);
    }
    // The same on an input that is ready at once, with a callable returning nothing.
    int ran = 0;
    Future<int> in = c.inputFails ? makeFailedFuture<int>(std::make_exception_ptr(std::runtime_error("input")))
                                  : makeReadyFuture(7);
    Future<int> out = in.finally([&] {
      ++ran;
      if (c.callableFails) throw std::runtime_error("cleanup");
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(errorOf([&] { throw std::runtime_error(std::to_string(out.get())); }), c.expected);
  }
}

TEST_F(AsyncFuture, EagerCoroutines) {
  // Only ready awaits: finished before the call returns.
  Future<int> f = addLater(makeReadyFuture(40), 2);
  EXPECT_TRUE(f.available());
  EXPECT_EQ(f.get(), 42);

  // A pending await suspends; the delivery resumes it on a scheduler turn.
  std::vector<int> log;
  Promise<int> p;
  Future<> c = chain(log, p.getFuture());
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_FALSE(c.available());
  p.setValue(9);
  EXPECT_EQ(log, std::vector<int>{1});
  scheduler.run();
  EXPECT_EQ(log, (std::vector<int>{1, 9}));
  EXPECT_TRUE(c.available());
  c.get();

  // Several values, and an error thrown by the awaited coroutine's body.
  EXPECT_EQ(mix(false).get(), "64x2");
  EXPECT_EQ(errorOf([] { mix(true).get(); }), "render failed");
}

TEST_F(AsyncFuture, CoroutineChainsThroughTheScheduler) {
  Promise<int> p;
  Future<int> a = addLater(p.getFuture(), 1);
  Future<int> b = addLater(std::move(a), 10);
  Future<int> c = b.then([](int v) { return addLater(makeReadyFuture(v), 100); });
  p.setValue(1000);
  scheduler.run();
  EXPECT_EQ(c.get(), 1111);
}

TEST_F(AsyncFuture, SettledTakesNeitherValueNorError) {
  // Ready before the await, delivered while it waits, failed, and a promise that dies.
  EXPECT_EQ(outcome(makeReadyFuture(5)).get(), "value 5");
  Promise<int> later;
  Future<std::string> a = outcome(later.getFuture());
  EXPECT_FALSE(a.available());
  later.setValue(7);
  scheduler.run();
  EXPECT_EQ(a.get(), "value 7");
  Promise<int> failing;
  Future<std::string> b = outcome(failing.getFuture());
  failing.setException(std::make_exception_ptr(std::runtime_error("stream failed")));
  scheduler.run();
  EXPECT_EQ(b.get(), "error stream failed");  // taken: nothing is reported as the future goes
  auto dying = std::make_unique<Promise<int>>();
  Future<std::string> c = outcome(dying->getFuture());
  dying.reset();
  scheduler.run();
  EXPECT_EQ(c.get(), "error broken promise");
  EXPECT_EQ(outcome(Future<int>()).get(), "gone");  // nothing can come

  // takeError leaves any other outcome as it is.
  Future<int> kept(3);
  EXPECT_FALSE(kept.takeError());
  EXPECT_EQ(kept.get(), 3);
}

// Passes the awaited future's failure on with failWith, never by a throw; `alive` counts the
// coroutine's locals, which go as the coroutine ends either way.
Future<int> passOn(Future<int> in, int& alive) {
  struct Local {
    int& n;
    explicit Local(int& c) : n(c) { ++n; }
    ~Local() { --n; }
  } local(alive);
  co_await in.settled();
  if (in.failed()) co_await failWith(in.takeError());
  co_return in.get() + 1;
}

TEST_F(AsyncFuture, FailWithEndsTheCoroutineWithTheErrorAndItsLocals) {
  struct Case {
    const char* name;
    bool late, fails;
  };
  for (const Case c : {Case{"failed at once", false, true}, Case{"failed while it waits", true, true},
                       Case{"a value at once", false, false}, Case{"a value while it waits", true, false}}) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    Promise<int> p;
    Future<int> in = c.late ? p.getFuture() : c.fails ? makeFailedFuture<int>(std::make_exception_ptr(std::runtime_error("read failed")))
                                                      : makeReadyFuture(1);
    // An awaiting coroutine sees the error as a value too.
    Future<std::string> out = outcome(passOn(std::move(in), alive));
    if (c.late) {
      EXPECT_EQ(alive, 1);
      if (c.fails) p.setException(std::make_exception_ptr(std::runtime_error("read failed")));
      else p.setValue(1);
      scheduler.run();
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(out.get(), c.fails ? "error read failed" : "value 2");
  }
}

TEST_F(AsyncFuture, GetSemantics) {
  Future<int> f(3);
  EXPECT_EQ(f.get(), 3);
  EXPECT_EQ(f.get(), 3); // left in place
  Future<int> bad = makeFailedFuture<int>(std::make_exception_ptr(std::runtime_error("once")));
  EXPECT_EQ(errorOf([&] { bad.get(); }), "once");
  EXPECT_EQ(errorOf([&] { bad.get(); }), "broken promise");

  // Several values come as a tuple.
  Future<int, uint8_t> two(1, uint8_t(2));
  EXPECT_EQ(two.get(), std::make_tuple(1, uint8_t(2)));
}

TEST_F(AsyncFuture, PromiseAndFutureLifetimes) {
  // A promise destroyed before delivering: the future stays pending, get is a broken promise.
  Future<int> orphan;
  {
    Promise<int> p;
    orphan = p.getFuture();
  }
  EXPECT_FALSE(orphan.available());
  EXPECT_EQ(errorOf([&] { orphan.get(); }), "broken promise");

  // A future destroyed before delivery: the delivery does nothing.
  Promise<int> p;
  { Future<int> gone = p.getFuture(); }
  p.setValue(1);
  p.setException(std::make_exception_ptr(std::runtime_error("dropped")));

  // Moves on both sides keep them bound.
  Promise<int> q;
  Future<int> f1 = q.getFuture();
  Future<int> f2 = std::move(f1);
  Promise<int> q2 = std::move(q);
  q2.setValue(11);
  EXPECT_TRUE(f2.available());
  EXPECT_EQ(f2.get(), 11);

  // Without a continuation a second delivery overwrites; with one, the second is dropped.
  Promise<int> twice;
  Future<int> seen = twice.getFuture();
  twice.setValue(1);
  twice.setValue(2);
  EXPECT_EQ(seen.get(), 2);
  Promise<int> cont;
  std::vector<int> got;
  Future<> after = cont.getFuture().then([&](int v) { got.push_back(v); });
  cont.setValue(1);
  cont.setValue(2);
  scheduler.run();
  EXPECT_EQ(got, std::vector<int>{1});
  after.get();
}

TEST_F(AsyncFuture, AbandonedWaitsEndAsBrokenPromises) {
  // The awaited promise dies: the awaiting coroutine resumes with "broken promise".
  std::vector<int> log;
  auto p = std::make_unique<Promise<int>>();
  Future<> c = chain(log, p->getFuture());
  p.reset();
  scheduler.run();
  EXPECT_EQ(errorOf([&] { c.get(); }), "broken promise");

  // A continuation is destroyed without running; its future ends the same way.
  auto q = std::make_unique<Promise<int>>();
  bool called = false;
  Future<> t = q->getFuture().then([&](int) { called = true; });
  q.reset();
  scheduler.run();
  EXPECT_FALSE(called);
  EXPECT_EQ(errorOf([&] { t.get(); }), "broken promise");
}

TEST_F(AsyncFuture, AnEmptyFutureIsABrokenPromise) {
  // A default-made future has no promise and no outcome: a continuation never sees a value.
  bool called = false;
  Future<int> none;
  Future<> t = none.then([&](int) { called = true; });
  Future<> none2;
  Future<> u = none2.then([&] { called = true; });
  scheduler.run();
  EXPECT_FALSE(called);
  EXPECT_EQ(errorOf([&] { t.get(); }), "broken promise");
  EXPECT_EQ(errorOf([&] { u.get(); }), "broken promise");

  // Forwarded, the destination's future fails the same way.
  Promise<int> dest;
  Future<int> out = dest.getFuture();
  Future<int>().forward(dest);
  EXPECT_EQ(errorOf([&] { out.get(); }), "broken promise");
  Promise<> dest2;
  Future<> out2 = dest2.getFuture();
  Future<>().forward(dest2);
  EXPECT_EQ(errorOf([&] { out2.get(); }), "broken promise");
}

TEST_F(AsyncFuture, Forward) {
  // Ready: delivered at once.
  Promise<int> dest;
  Future<int> out = dest.getFuture();
  makeReadyFuture(5).forward(dest);
  EXPECT_EQ(out.get(), 5);

  // Pending: the source now delivers straight to the destination's future.
  Promise<int> src, dest2;
  Future<int> out2 = dest2.getFuture();
  Future<int> in = src.getFuture();
  in.forward(dest2);
  EXPECT_TRUE(in.empty());
  src.setValue(6);
  EXPECT_EQ(out2.get(), 6);
}

TEST_F(AsyncFuture, AsyncThreads) {
  // A plain value, finished at once.
  Future<int> a = async([] { return 1; });
  EXPECT_TRUE(a.available());
  EXPECT_EQ(a.get(), 1);

  // get inside the thread suspends it until the value arrives.
  Promise<int> p;
  std::vector<int> log;
  Future<int> b = async([&] {
    log.push_back(1);
    int v = p.getFuture().get();
    log.push_back(v);
    EXPECT_NE(Thread::current(), nullptr);
    return v * 2;
  });
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_EQ(Thread::current(), nullptr);
  p.setValue(21);
  scheduler.run();
  EXPECT_EQ(log, (std::vector<int>{1, 21}));
  EXPECT_EQ(b.get(), 42);

  // Errors thrown in the thread, and a callable that returns a future.
  Future<> c = async([]() -> void { throw std::runtime_error("decode failed"); });
  EXPECT_EQ(errorOf([&] { c.get(); }), "decode failed");
  Promise<int> q;
  Future<int> d = async([&] { return q.getFuture(); });
  q.setValue(8);
  EXPECT_EQ(d.get(), 8);

  // Many threads waiting at once, each on its own stack.
  std::vector<Promise<int>> ps(40);
  std::vector<Future<int>> fs;
  for (auto& pr : ps) fs.push_back(async([&pr] { return pr.getFuture().get() + 1; }));
  for (int i = 0; i < 40; ++i) ps[i].setValue(i);
  scheduler.run();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fs[i].get(), i + 1);
}

TEST(AsyncFutureNoScope, GetOnAPlainThreadRunsItsScheduler) {
  Scheduler s;
  Scheduler::Scope scope(s);
  Promise<int> p;
  Future<int> r = p.getFuture().then([](int v) { return makeReadyFuture(v + 1); });
  p.setValue(1);
  EXPECT_EQ(r.get(), 2); // runs the continuation queued on s
  Promise<int> never;
  Future<int> n = never.getFuture().then([](int v) { return makeReadyFuture(v); });
  EXPECT_EQ(errorOf([&] { n.get(); }), "broken promise"); // nothing more can come
}

// Faults that used to end the host's process are logged and dropped; debug builds stop there.
TEST(AsyncFutureDeathTest, UntakenErrorIsReportedAndDropped) {
  EXPECT_DEBUG_DEATH(
      { Future<int> f = makeFailedFuture<int>(std::make_exception_ptr(std::runtime_error("nobody took me"))); },
      "ERROR a future was destroyed holding an error nobody took: std::runtime_error: nobody took me");
}

TEST(AsyncFutureDeathTest, DeliveryWithoutSchedulerIsReportedAndDropped) {
  EXPECT_DEBUG_DEATH(
      {
        Promise<int> p;
        Future<> f = p.getFuture().then([](int) {});
        p.setValue(1); // no scheduler is current: the continuation is dropped
        EXPECT_EQ(errorOf([&] { f.get(); }), "broken promise");
      },
      "no scheduler active; its waiter is dropped");
}

// A task that counts its runs and notes whether the outcome had arrived when it ran.
struct NotedTask final : Task {
  Future<int>* future = nullptr;
  int runs = 0;
  bool sawValue = false;
  void run() override {
    ++runs;
    sawValue = future->available();
  }
  void discard() noexcept override {}
  void abandon() noexcept override { Scheduler::scheduleDelivery(this, true); }
};

TEST_F(AsyncFuture, NotifyRunsATaskOnceTheOutcomeArrivesAndWithdrawTakesItBack) {
  {
    Promise<int> p;
    Future<int> f = p.getFuture();
    NotedTask t;
    t.future = &f;
    f.notify(t);
    scheduler.run();
    EXPECT_EQ(t.runs, 0);
    p.setValue(7);
    scheduler.run();
    EXPECT_EQ(t.runs, 1);
    EXPECT_TRUE(t.sawValue);
    EXPECT_EQ(f.get(), 7);
  }
  {
    Promise<int> p;
    Future<int> f = p.getFuture();
    NotedTask t;
    t.future = &f;
    f.notify(t);
    f.withdraw(t);
    p.setValue(8);  // dropped: nobody is bound any more
    scheduler.run();
    EXPECT_EQ(t.runs, 0);
    EXPECT_FALSE(f.available());
  }
  {
    // The producer dies: the task runs with "broken promise" in the future.
    auto p = std::make_unique<Promise<int>>();
    Future<int> f = p->getFuture();
    NotedTask t;
    t.future = &f;
    f.notify(t);
    p.reset();
    scheduler.run();
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(errorOf([&] { (void)f.get(); }), "broken promise");
  }
}
