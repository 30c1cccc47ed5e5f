// The voice pool: construction by index, the used end, and the render of ranges with voices
// that complete at once, wait, or fail.
#include <kvplug/core/voices.h>

#include <gtest/gtest.h>

#include <stdexcept>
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

struct Fixture {
  explicit Fixture(std::size_t n) : pool(n), pending(n) {}
  std::size_t run(std::vector<VoiceRange> ranges) {
    return pool.parallel_process(
        ranges, pending,
        [&](TestVoice& v) -> Future<> {
          ++v.renders;
          order.push_back(v.index);
          if (v.index == failing) return KVLib::Async::makeFailedFuture<>(std::make_exception_ptr(std::runtime_error("bad voice")));
          if (v.index == waiting) return promise.getFuture();
          return KVLib::Async::makeReadyFuture<>();
        },
        [&](Future<>& f) {
          if (!f.available()) {
            waited.push_back(order.size());
            promise.setValue();
          }
          f.get();
        });
  }
  Voices<TestVoice> pool;
  std::vector<Future<>> pending;
  std::vector<std::int64_t> order;
  std::vector<std::size_t> waited;
  std::int64_t failing = -1, waiting = -1;
  Promise<> promise;
};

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

TEST(CoreVoices, AWaitingVoiceLetsTheNextOnesRunFirst) {
  Fixture f(6);
  f.pool.setUsed(6);
  f.waiting = 1;
  EXPECT_EQ(f.run({{0, 6}}), 6u);
  EXPECT_EQ(f.order, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(f.waited, std::vector<std::size_t>{6}) << "waited for once every voice had started";
}

TEST(CoreVoices, AFailureIsRethrownAfterEveryVoiceRan) {
  Fixture f(6);
  f.pool.setUsed(6);
  f.failing = 2;
  EXPECT_THROW(f.run({{0, 6}}), std::runtime_error);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(f.pool[i].renders, 1) << i;
}

} // namespace
