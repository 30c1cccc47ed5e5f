// Coroutine frames come from the thread's pool: reused on the thread, handed back to their
// owner from another thread, and still freed when their owner has ended.
#include <kvlib/async/framepool.h>
#include <kvlib/async/future.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace KVLib::Async;

namespace {

Future<int> waitFor(Future<int>& f) {
  const int v = co_await std::move(f);
  co_return v + 1;
}

} // namespace

TEST(AsyncFramePool, WaitingCoroutinesReuseTheirFrames) {
  Scheduler s;
  Scheduler::Scope scope(s);
  const auto round = [&] {
    Promise<int> p;
    Future<int> in = p.getFuture();
    Future<int> out = waitFor(in);
    EXPECT_FALSE(out.available());
    p.setValue(41);
    s.run();
    EXPECT_EQ(out.get(), 42);
  };
  round();
  const std::uint64_t before = detail::framesFromSystem();
  for (int i = 0; i < 100; ++i) round();
  EXPECT_EQ(detail::framesFromSystem(), before);
}

TEST(AsyncFramePool, FramesFreedElsewhereGoBackToTheirOwner) {
  std::vector<void*> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(detail::allocateFrame(200));
  const std::uint64_t before = detail::framesFromSystem();
  std::thread([&] {
    for (void* f : frames) detail::freeFrame(f);
  }).join();
  for (int i = 0; i < 8; ++i) frames[std::size_t(i)] = detail::allocateFrame(200);
  EXPECT_EQ(detail::framesFromSystem(), before) << "the owner took them back";
  for (void* f : frames) detail::freeFrame(f);

  // A thread's frames outlive it; freeing them later frees its pool (ASan finds a leak or a
  // use after free otherwise).
  std::vector<void*> orphans;
  std::thread([&] {
    for (int i = 0; i < 4; ++i) orphans.push_back(detail::allocateFrame(1000));
  }).join();
  for (void* f : orphans) detail::freeFrame(f);
  // Some given back from another thread while their owner lives, the rest freed by the owner
  // before it ends or by another thread after: either way the pool goes exactly once.
  for (const int keptOut : {0, 2}) {
    std::vector<void*> left;
    std::thread([&] {
      std::vector<void*> mine;
      for (int i = 0; i < 5; ++i) mine.push_back(detail::allocateFrame(300));
      std::thread([&] {
        detail::freeFrame(mine[0]);
        detail::freeFrame(mine[1]);
      }).join();
      for (int i = 2; i < 5 - keptOut; ++i) detail::freeFrame(mine[std::size_t(i)]);
      left.assign(mine.end() - keptOut, mine.end());
    }).join();
    EXPECT_EQ(left.size(), std::size_t(keptOut));
    for (void* f : left) detail::freeFrame(f);
  }
  // Beyond the largest class a frame comes from the system and goes back to it.
  detail::freeFrame(detail::allocateFrame(1 << 16));
}

TEST(AsyncFramePool, ReservedFramesComeWithoutAskingTheSystem) {
  std::thread([] {
    reserveFrames(300, 16);
    const std::uint64_t before = detail::framesFromSystem();
    EXPECT_EQ(before, 16u);
    reserveFrames(260, 10);  // the same class, already held
    EXPECT_EQ(detail::framesFromSystem(), before);
    std::vector<void*> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(detail::allocateFrame(500));
    EXPECT_EQ(detail::framesFromSystem(), before);
    frames.push_back(detail::allocateFrame(500));
    EXPECT_EQ(detail::framesFromSystem(), before + 1) << "the seventeenth is new";
    // Handed back from another thread, they count towards the next reservation.
    std::thread([&] {
      for (void* f : frames) detail::freeFrame(f);
    }).join();
    reserveFrames(500, 17);
    EXPECT_EQ(detail::framesFromSystem(), before + 1);
    reserveFrames(1 << 16, 4);  // beyond the largest class: never pooled
    EXPECT_EQ(detail::framesFromSystem(), before + 1);
  }).join();
}

// Shared objects over the pool: made on one thread, let go of on another, made again from the
// same frames.
TEST(AsyncFramePool, SharedObjectsOverThePool) {
  struct Payload {
    int values[20] = {};
  };
  std::thread([] {
    std::vector<std::shared_ptr<Payload>> made;
    for (int i = 0; i < 4; ++i) made.push_back(std::allocate_shared<Payload>(FrameAllocator<Payload>()));
    made[2]->values[19] = 7;
    EXPECT_EQ(made[2]->values[19], 7);
    const std::uint64_t before = detail::framesFromSystem();
    std::thread([&] { made.clear(); }).join();
    for (int i = 0; i < 4; ++i) made.push_back(std::allocate_shared<Payload>(FrameAllocator<Payload>()));
    EXPECT_EQ(detail::framesFromSystem(), before);
  }).join();
}

TEST(AsyncFramePool, NeedsOfOneClassAddUp) {
  std::thread([] {
    const FrameNeed needs[] = {{300, 5}, {400, 6}, {100, 2}};
    reserveFrames(needs);
    const std::uint64_t before = detail::framesFromSystem();
    EXPECT_EQ(before, 13u);
    std::vector<void*> frames;
    for (int i = 0; i < 11; ++i) frames.push_back(detail::allocateFrame(500));
    EXPECT_EQ(detail::framesFromSystem(), before) << "eleven of 257 to 512 bytes were reserved";
    for (void* f : frames) detail::freeFrame(f);
  }).join();
}

// The classes' edges: a frame reserved at one size serves an allocation at another exactly when
// both fall in one class (64 bytes, then doubling to 8 KiB).
TEST(AsyncFramePool, ClassEdges) {
  struct Case {
    std::size_t reserved, asked;
    bool served;
  };
  const Case cases[] = {
      {1, 64, true},      {64, 65, false},    {65, 128, true},    {128, 129, false},
      {129, 256, true},   {512, 513, false},  {513, 1024, true},  {4097, 8192, true},
      {4096, 4097, false}, {8192, 8192, true}, {100, 0, false},   {0, 64, true},
  };
  for (const Case& c : cases)
    std::thread([&] {
      reserveFrames(c.reserved, 1);
      const std::uint64_t before = detail::framesFromSystem();
      void* f = detail::allocateFrame(c.asked);
      EXPECT_EQ(detail::framesFromSystem() == before, c.served) << c.reserved << " for " << c.asked;
      detail::freeFrame(f);
    }).join();
}

// A coroutine called once tells the size of its frame: reserving that many lets so many wait
// at once without the system.
TEST(AsyncFramePool, AFramesSizeIsKnownOnceCalled) {
  std::thread([] {
    Scheduler s;
    Scheduler::Scope scope(s);
    Future<int> ready = makeReadyFuture<int>(1);
    EXPECT_EQ(waitFor(ready).get(), 2);
    const std::size_t size = detail::lastFrameSize();
    EXPECT_GT(size, 0u);
    reserveFrames(size, 8);
    const std::uint64_t before = detail::framesFromSystem();
    std::vector<Promise<int>> promises(8);
    std::vector<Future<int>> ins, outs;
    for (auto& p : promises) ins.push_back(p.getFuture());
    for (auto& in : ins) outs.push_back(waitFor(in));
    EXPECT_EQ(detail::framesFromSystem(), before);
    for (auto& p : promises) p.setValue(0);
    s.run();
    for (auto& out : outs) EXPECT_EQ(out.get(), 1);
  }).join();
}
