// The voice pool: construction by index, the used end, and the render of ranges with voices
// that complete at once, wait, or fail.
#include <kvplug/core/voices.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVLib::Async::Future;
using KVLib::Async::Promise;
using KVPlug::Async::VoiceRange;
using KVPlug::Async::Voices;

struct TestVoice {
  explicit TestVoice(std::int64_t i) : index(i) {}
  std::int64_t index;
  int renders = 0;
};

// Voices that complete at once, wait for a promise the test keeps, or fail (at once, after a
// wait, or by throwing), rendered through the pool on a scheduler of the test's own.
struct Fixture {
  explicit Fixture(std::size_t n) : pool(n), promises(n) {}
  std::size_t run(std::vector<VoiceRange> ranges) {
    KVLib::Async::Scheduler scheduler;
    KVLib::Async::Scheduler::Scope scope(scheduler);
    auto op = [&](TestVoice& v) -> Future<> {
      ++v.renders;
      order.push_back(v.index);
      const auto i = std::size_t(v.index);
      if (v.index == throwing) throw std::runtime_error("bad voice");
      if (v.index == failing) return KVLib::Async::makeFailedFuture<>(std::make_exception_ptr(std::runtime_error("bad voice")));
      if (allWaiting || std::find(waiting.begin(), waiting.end(), v.index) != waiting.end())
        return promises[i].getFuture();
      return KVLib::Async::makeReadyFuture<>();
    };
    // The same op in the pool's other form: runs of voices done at once with nothing to await
    // make no future.
    struct Runs {
      decltype(op)& render;
      TestVoice* startRun(TestVoice* v, TestVoice* stop, Future<>& later) noexcept {
        for (; v < stop; ++v) {
          Future<> f;
          try {
            f = render(*v);
          } catch (...) {
            f = KVLib::Async::makeFailedFuture<>(std::current_exception());
          }
          if (!f.holdsValueAlone()) {
            later = std::move(f);
            return v;
          }
        }
        return stop;
      }
    } runs{op};
    Future<std::size_t> done = inRuns ? pool.parallel_process(ranges, runs) : pool.parallel_process(ranges, op);
    startedBeforeWaits = order.size();
    availableAtOnce = done.available();
    if (allWaiting)
      for (std::size_t i = 0; i < promises.size(); ++i) waiting.push_back(std::int64_t(i));
    for (std::int64_t w : waiting) {
      if (w == failingLate) promises[std::size_t(w)].setException(std::make_exception_ptr(std::runtime_error("late")));
      else promises[std::size_t(w)].setValue();
    }
    scheduler.run();
    return done.get();
  }
  Voices<TestVoice> pool;
  std::vector<Promise<>> promises;
  std::vector<std::int64_t> order;
  std::size_t startedBeforeWaits = 0;
  bool availableAtOnce = false;
  std::vector<std::int64_t> waiting;
  bool allWaiting = false;  // every voice, without a list to search
  bool inRuns = false;      // the op's startRun form
  std::int64_t failing = -1, throwing = -1, failingLate = -1;
};

// Each case twice: with the op that answers a future for every voice, then with startRun.
template <class Case, std::size_t N>
std::vector<std::pair<Case, bool>> withEitherOp(const Case (&cases)[N]) {
  std::vector<std::pair<Case, bool>> out;
  for (const bool inRuns : {false, true})
    for (const Case& c : cases) out.emplace_back(c, inRuns);
  return out;
}

TEST(CoreVoices, VoicesKnowTheirIndexAndTheUsedEndFollowsHandOuts) {
  Voices<TestVoice> pool(5);
  ASSERT_EQ(pool.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(pool[i].index, std::int64_t(i));
  pool.handedOut(2);
  EXPECT_EQ(pool.used(), 0u) << "only a voice right at the end moves it";
  pool.handedOut(0);
  pool.handedOut(1);
  EXPECT_EQ(pool.used(), 2u);
  pool.setUsed(9);
  EXPECT_EQ(pool.used(), 5u);
}

TEST(CoreVoices, RangesRenderTheUsedVoicesOnly) {
  struct Case {
    std::size_t used;
    std::vector<VoiceRange> ranges;
    std::size_t count;
    std::vector<std::int64_t> order;
  } cases[] = {
      {0, {{0, 8}}, 0, {}},
      {8, {}, 0, {}},
      {4, {{4, 8}}, 0, {}},
      {6, {{0, 2}, {4, 8}}, 4, {0, 1, 4, 5}},
      {8, {{2, 4}, {0, 1}}, 3, {2, 3, 0}},
  };
  for (const auto& c : cases) {
    Fixture f(8);
    f.pool.setUsed(c.used);
    EXPECT_EQ(f.run(c.ranges), c.count);
    EXPECT_EQ(f.order, c.order);
  }
}

TEST(CoreVoices, WaitingVoicesLetTheNextOnesRunFirst) {
  struct Case {
    std::vector<VoiceRange> ranges;
    std::vector<std::int64_t> waiting;
    std::size_t count;
  } cases[] = {
      {{{0, 6}}, {1}, 6},
      {{{0, 6}}, {0, 5}, 6},
      {{{0, 2}, {2, 5}, {5, 6}}, {0, 2, 3}, 6},
      {{{0, 3}, {4, 9}}, {4, 8}, 8},
  };
  for (const auto& [c, inRuns] : withEitherOp(cases)) {
    SCOPED_TRACE(inRuns ? "startRun" : "a future a voice");
    Fixture f(9);
    f.pool.setUsed(9);
    f.inRuns = inRuns;
    f.waiting = c.waiting;
    EXPECT_EQ(f.run(c.ranges), c.count);
    EXPECT_FALSE(f.availableAtOnce);
    EXPECT_EQ(f.startedBeforeWaits, c.count) << "every voice started before any wait ended";
    EXPECT_TRUE(std::is_sorted(f.order.begin(), f.order.end())) << "in index order";
  }
}

TEST(CoreVoices, AFailureIsPassedOnAfterEveryVoiceRan) {
  struct Case {
    const char* name;
    std::int64_t failing, throwing, failingLate;
  } cases[] = {
      {"a failed future", 2, -1, -1},
      {"an operation that throws", -1, 2, -1},
      {"a failure after a wait", -1, -1, 2},
      {"the first range's failure", 4, -1, 1},
  };
  for (const auto& [c, inRuns] : withEitherOp(cases)) {
    SCOPED_TRACE(std::string(c.name) + (inRuns ? ", startRun" : ""));
    Fixture f(6);
    f.pool.setUsed(6);
    f.inRuns = inRuns;
    f.failing = c.failing;
    f.throwing = c.throwing;
    f.failingLate = c.failingLate;
    f.waiting = {0, 1, 2, 5};
    try {
      f.run({{0, 3}, {3, 6}});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.failingLate >= 0 ? "late" : "bad voice");
    }
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(f.pool[i].renders, 1) << i;
  }
}

// The error passed on is the first in index order, whether the voices before and after it
// complete at once or wait.
TEST(CoreVoices, TheFirstFailureInIndexOrderIsPassedOn) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> waiting;
    std::int64_t failing, failingLate;
    const char* expected;
  } cases[] = {
      {"at once before a late one", {3}, 1, 3, "bad voice"},
      {"late before one at once", {1}, 3, 1, "late"},
      {"late before one at once after a wait", {0, 1}, 4, 1, "late"},
      {"at once after every other voice waited", {0, 1, 2, 3, 5, 6, 7}, 4, -1, "bad voice"},
  };
  for (const auto& [c, inRuns] : withEitherOp(cases)) {
    SCOPED_TRACE(std::string(c.name) + (inRuns ? ", startRun" : ""));
    Fixture f(8);
    f.pool.setUsed(8);
    f.inRuns = inRuns;
    f.waiting = c.waiting;
    f.failing = c.failing;
    f.failingLate = c.failingLate;
    std::string got = "no exception";
    try {
      f.run({{0, 8}});
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(f.order.size(), 8u);
  }
}

// An op that tells which voices to pass over is never called for them, whether they come
// before a wait, after one (where the rest start as halves) or at a range's end; the count is
// still that of the used voices of the ranges.
TEST(CoreVoices, VoicesTheOpSkipsAreNeverCalled) {
  struct Op {
    std::vector<std::int64_t> skipped, waiting, order;
    std::vector<Promise<>>& promises;
    bool skips(const TestVoice& v) const noexcept {
      return std::find(skipped.begin(), skipped.end(), v.index) != skipped.end();
    }
    Future<> operator()(TestVoice& v) {
      order.push_back(v.index);
      if (std::find(waiting.begin(), waiting.end(), v.index) != waiting.end())
        return promises[std::size_t(v.index)].getFuture();
      return KVLib::Async::makeReadyFuture<>();
    }
  };
  struct Case {
    std::vector<VoiceRange> ranges;
    std::vector<std::int64_t> skipped, waiting, order;
  } cases[] = {
      {{{0, 8}}, {0, 3, 7}, {}, {1, 2, 4, 5, 6}},
      {{{0, 8}}, {2, 3, 4, 6}, {1}, {0, 1, 5, 7}},
      {{{0, 3}, {3, 8}}, {2, 3}, {0, 4}, {0, 1, 4, 5, 6, 7}},
      {{{0, 8}}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, {}},
  };
  for (const auto& c : cases) {
    Fixture f(8);
    f.pool.setUsed(8);
    Op op{c.skipped, c.waiting, {}, f.promises};
    KVLib::Async::Scheduler scheduler;
    KVLib::Async::Scheduler::Scope scope(scheduler);
    Future<std::size_t> done = f.pool.parallel_process(c.ranges, op);
    for (std::int64_t w : c.waiting) f.promises[std::size_t(w)].setValue();
    scheduler.run();
    EXPECT_EQ(done.get(), 8u);
    EXPECT_EQ(op.order, c.order);
  }
}

// A range of many voices: the starts do not nest one call per voice.
TEST(CoreVoices, ALongRangeRendersEveryVoice) {
  Fixture f(50000);
  f.pool.setUsed(50000);
  f.waiting = {0, 49999};
  EXPECT_EQ(f.run({{0, 50000}}), 50000u);
  EXPECT_EQ(f.order.size(), 50000u);
}

// Nor one call per voice that waits: every voice of a long range waiting nests as deep as
// the logarithm of the range.
TEST(CoreVoices, ALongRangeOfWaitingVoicesRendersEveryVoice) {
  Fixture f(50000);
  f.pool.setUsed(50000);
  f.allWaiting = true;
  EXPECT_EQ(f.run({{0, 50000}}), 50000u);
  EXPECT_EQ(f.startedBeforeWaits, 50000u);
  EXPECT_TRUE(std::is_sorted(f.order.begin(), f.order.end()));
}

} // namespace
