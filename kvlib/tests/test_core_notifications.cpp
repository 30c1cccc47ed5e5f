#include <kvlib/core/notifications.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace KVLib;
using Handle = NotificationBinder::Handle;

TEST(Invokable, WrapsAnyCallableAndSharesIt) {
  int calls = 0;
  invokable<int(int)> twice([&](int x) { ++calls; return 2 * x; });
  invokable<int(int)> copy = twice;
  EXPECT_EQ(copy(21), 42);
  EXPECT_EQ(twice(1), 2);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(copy, twice);
  EXPECT_EQ(twice.get()->refCount(), 2);

  // Move-only state, a result type of pairs, plain functions.
  auto owned = std::make_unique<int>(5);
  invokable<std::pair<bool, bool>()> state([p = std::move(owned)] { return std::pair{*p == 5, false}; });
  EXPECT_EQ(state(), std::pair(true, false));
  invokable<int(int)> fn(+[](int x) { return -x; });
  EXPECT_EQ(fn(3), -3);
}

TEST(Invokable, EmptyFormsAndEmptyCall) {
  int (*null)(int) = nullptr;
  std::function<int(int)> none;
  EXPECT_FALSE(invokable<int(int)>(null));
  EXPECT_FALSE(invokable<int(int)>(none));
  EXPECT_FALSE(invokable<void()>());
  EXPECT_THROW(invokable<void()>()(), std::bad_function_call);
}

TEST(Invokable, CopiesMayBeDroppedOnOtherThreads) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  invokable<void()> f([keep = std::move(alive)] {});
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([copy = f] {
      for (int n = 0; n < 10000; ++n) invokable<void()> local = copy;
    });
  f.reset();
  for (auto& t : threads) t.join();
  EXPECT_TRUE(watch.expired());
}

namespace {
// A source with a call log; listener n appends n.
struct Fixture : ::testing::Test {
  Notifications<int> src;
  std::vector<int> log;
  notification_added add(int n) {
    return src.bind([this, n](int) { log.push_back(n); });
  }
};
} // namespace

TEST_F(Fixture, IdsGrowAndOnlyTheLargestIsReused) {
  EXPECT_EQ(add(1).id, 1u);
  EXPECT_EQ(add(2).id, 2u);
  EXPECT_EQ(add(3).id, 3u);
  src.remove(3);
  EXPECT_EQ(add(3).id, 3u);
  src.remove(2);
  EXPECT_EQ(add(4).id, 4u);
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(add(5).source, static_cast<notification_removable*>(&src));
}

TEST_F(Fixture, RemovalDuringDelivery) {
  struct Case {
    const char* what;
    int remover;                    // the listener that removes
    std::vector<std::uint64_t> ids; // what it removes
    std::vector<int> first, second; // calls of the two deliveries
  };
  const Case cases[] = {
      {"removes a later one", 1, {2}, {1, 3}, {1, 3}},
      {"removes itself", 2, {2}, {1, 2, 3}, {1, 3}},
      {"removes an earlier one", 3, {1}, {1, 2, 3}, {2, 3}},
      {"removes every other", 1, {1, 2, 3}, {1}, {}},
      {"removes missing ids", 2, {7, 7}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Notifications<int> s;
    std::vector<int> calls;
    int remover = c.remover;
    for (int n = 1; n <= 3; ++n)
      s.bind([&, n](int) {
        calls.push_back(n);
        if (n == remover)
          for (auto id : c.ids) s.remove(id);
      });
    s.notify(0);
    EXPECT_EQ(calls, c.first);
    calls.clear();
    remover = 0;
    s.notify(0);
    EXPECT_EQ(calls, c.second);
  }
}

TEST_F(Fixture, ListenerBoundDuringDeliveryIsCalledUnlessBoundByTheLast) {
  bool once = false;
  src.bind([&](int) {
    log.push_back(1);
    if (!once) { once = true; add(10); }
  });
  add(2);
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 10}));

  Notifications<int> last;
  std::vector<int> calls;
  last.bind([&](int) {
    calls.push_back(1);
    if (calls.size() == 1) last.bind([&](int) { calls.push_back(2); });
  });
  last.notify(0);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  last.notify(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 2}));
}

TEST_F(Fixture, NestedDeliveryIsAdjustedByRemoval) {
  // Listener 2 starts a nested delivery; inside it, listener 2 removes 3 while both the inner
  // and the outer delivery are about to call 3. Neither may call it.
  add(1);
  src.bind([&](int v) {
    log.push_back(2);
    if (v == 0) src.notify(1);
    else src.remove(3);
  });
  add(3);
  add(4);
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1, 2, 4, 4}));
}

TEST_F(Fixture, ThrowingListenerStopsDeliveryOnly) {
  add(1);
  bool fail = true;
  src.bind([&](int) {
    if (fail) throw std::runtime_error("boom");
    log.push_back(2);
  });
  add(3);
  EXPECT_THROW(src.notify(0), std::runtime_error);
  EXPECT_EQ(log, (std::vector<int>{1}));
  fail = false;
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{1, 1, 2, 3}));
  // A later removal must not touch the finished delivery's record.
  src.remove(1);
}

TEST_F(Fixture, HandlesRemoveTheirRegistration) {
  {
    Handle h = add(1);
    EXPECT_TRUE(h.attached());
    add(2);
    src.notify(0);
  }
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 2}));

  Handle a = add(3);
  Handle b = std::move(a);
  EXPECT_FALSE(a.attached());
  Handle c;
  c = std::move(b);
  a.reset();  // moved-from: does nothing
  b.reset();
  log.clear();
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{2, 3}));
  c.reset();
  log.clear();
  src.notify(0);
  EXPECT_EQ(log, (std::vector<int>{2}));
}

TEST(Notifications, HandlesOutliveTheSource) {
  Handle moved;
  Handle kept;
  {
    Notifications<> s;
    kept = Handle(s.bind([] {}));
    Handle first = s.bind([] {});
    moved = std::move(first);
    EXPECT_TRUE(moved.attached());
  }
  EXPECT_FALSE(moved.attached());
  EXPECT_FALSE(kept.attached());
  // Destroying them now does nothing (ASan would see a use of the dead source).
}

TEST(Notifications, DirectRemovalDetachesTheHandleSoAReusedIdSurvives) {
  Notifications<> s;
  int calls = 0;
  s.bind([] {});
  Handle h = s.bind([] {});
  s.remove(2);
  EXPECT_FALSE(h.attached());
  s.bind([&] { ++calls; });  // takes id 2 again
  h.reset();
  s.notify();
  EXPECT_EQ(calls, 1);
}

TEST(Notifications, ArgumentlessBindThroughTheBinderInterface) {
  Notifications<const std::string&, int> s;
  NotificationBinder& binder = s;
  int changes = 0;
  binder.bind(invokable<void()>([&] { ++changes; }));
  s.bind([] {});  // a lambda without arguments goes the same way
  std::string seen;
  s.bind([&](const std::string& t, int n) { seen = t + std::to_string(n); });
  s.notify("x", 1);
  s.notify("y", 2);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(seen, "y2");
}

TEST(Notifications, SelfRemovingListenerKeepsItsStateForTheCall) {
  Notifications<> s;
  Handle h;
  std::string result;
  h = s.bind([&h, &result, text = std::string(100, 'x')] {
    h.reset();       // drops the table's reference to this very lambda
    result = text;   // its captures must still be alive
  });
  s.notify();
  EXPECT_EQ(result.size(), 100u);
  EXPECT_TRUE(s.empty());
}

TEST(Notifications, ListenerMayDestroyTheSource) {
  auto s = std::make_unique<Notifications<>>();
  int after = 0;
  s->bind([&] { s.reset(); });
  s->bind([&] { ++after; });
  s->notify();
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(after, 0);
}
