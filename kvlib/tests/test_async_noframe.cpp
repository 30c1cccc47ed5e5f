// A coroutine called when the system has no memory left throws nothing: it answers a future
// failed with std::bad_alloc. Frames reserved ahead still serve, and reserving answers whether
// it got them all.
#include "alloccount.h"

#include <kvlib/async/framepool.h>
#include <kvlib/async/future.h>

#include <gtest/gtest.h>

#include <new>
#include <thread>

using namespace KVLib::Async;

namespace {

Future<int> plusOne(Future<int>& f) {
  const int v = co_await std::move(f);
  co_return v + 1;
}

} // namespace

TEST(AsyncNoFrame, ACallWithoutAFrameFailsItsFutureAndReservedFramesStillServe) {
  // A thread of its own: its pool starts empty.
  std::thread([] {
    Scheduler s;
    Scheduler::Scope scope(s);
    Promise<int> p;
    Future<int> in = p.getFuture();
    Future<int> out;
    bool threw = false;
    try {
      AllocationCount::refuseDuring([&] { out = plusOne(in); });
    } catch (...) {
      threw = true;
    }
    EXPECT_FALSE(threw);
    ASSERT_TRUE(out.failed());
    EXPECT_THROW(out.get(), std::bad_alloc);
    const std::size_t size = detail::lastFrameSize();
    ASSERT_GT(size, 0u);

    // Prepared ahead, the frame is there when the system has none.
    EXPECT_TRUE(reserveFrames(size, 1));
    Promise<int> p2;
    Future<int> in2 = p2.getFuture();
    Future<int> out2;
    AllocationCount::refuseDuring([&] { out2 = plusOne(in2); });
    EXPECT_FALSE(out2.failed());
    p2.setValue(41);
    s.run();
    EXPECT_EQ(out2.get(), 42);

    // Reserving more than the pool holds while the system refuses: false, nothing thrown.
    bool reserved = true;
    AllocationCount::refuseDuring([&] { reserved = reserveFrames(size, 4); });
    EXPECT_FALSE(reserved);
  }).join();
}
