/*
 * Checks a bounded queue between one producer and one consumer, first on a single thread for its
 * capacity, refusals and order, then with a real producer thread against the consuming test
 * thread. Push and pop report a full or empty ring through their result, so the threaded test
 * tries again after a yield on either side.
 */
#include <kvlib/async/spscring.h>

#include "alloccount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using KVLib::Async::SpscRing;

TEST(SpscRing, CapacityRoundsUpToAPowerOfTwo) {
  struct Case {
    std::size_t asked, got;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{8, 8}, Case{9, 16}, Case{1000, 1024}}) {
    SpscRing<int> ring(c.asked);
    EXPECT_EQ(ring.capacity(), c.got) << c.asked;
  }
  EXPECT_THROW(SpscRing<int>(0), std::invalid_argument);
  // 2^40 is already a power of two, so the size alone is the reason for the refusal.
  EXPECT_THROW(SpscRing<int>(std::size_t(1) << 40), std::invalid_argument);
}

TEST(SpscRing, FullRefusesEmptyReturnsNothingAndOrderHoldsAcrossTheWrap) {
  SpscRing<int> ring(4);
  EXPECT_FALSE(ring.pop());
  int next = 0, expect = 0;
  // Many laps with a changing fill level, so every slot is reused from both sides.
  for (int lap = 0; lap < 50; ++lap) {
    // The fill runs 1, 2, 3, 4 and starts over. These laps begin after 0, 1, 3 and 6 values, so
    // with four slots some of them straddle the end of the ring.
    const int fill = 1 + lap % 4;
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(ring.push(next++));
    if (fill == 4) {
      // A refused push must store nothing: a stray -1 would break the expected sequence in the
      // pops below.
      EXPECT_FALSE(ring.push(-1));
    }
    EXPECT_EQ(ring.size(), std::size_t(fill));
    for (int i = 0; i < fill; ++i) {
      const auto v = ring.pop();
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, expect++);
    }
    EXPECT_TRUE(ring.empty());
  }
}

TEST(SpscRing, CarriesMoveOnlyValuesAndPushAndPopAllocateNothing) {
  SpscRing<std::unique_ptr<int>> ring(2);
  auto a = std::make_unique<int>(7);
  int* raw = a.get();
  const int allocs = AllocationCount::allocationsDuring([&] {
    EXPECT_TRUE(ring.push(std::move(a)));
    auto back = ring.pop();
    // A failed ASSERT leaves only the lambda, so the allocation count is still compared.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(back->get(), raw);
    a = std::move(*back);
  });
  EXPECT_EQ(allocs, 0);
}

// One producer and one consumer hammer the ring; every value arrives once and in order.
TEST(SpscRing, TwoThreadsSeeEveryValueInOrder) {
  constexpr std::uint64_t count = 200000;
  SpscRing<std::uint64_t> ring(64);
  std::thread producer([&] {
    for (std::uint64_t i = 0; i < count;) {
      // The counter moves on only after an accepted push, so a refused value is offered again and
      // none is skipped.
      if (ring.push(i)) ++i;
      else std::this_thread::yield();
    }
  });
  std::uint64_t expect = 0;
  bool inOrder = true;
  while (expect < count) {
    if (const auto v = ring.pop()) {
      // A mismatch is remembered instead of asserted here: returning early would destroy a thread
      // that is still joinable, which terminates the program.
      inOrder = inOrder && *v == expect;
      ++expect;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(ring.empty());
}
