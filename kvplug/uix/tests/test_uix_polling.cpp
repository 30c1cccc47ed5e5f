// Host automation arrives on the audio thread, the editor's models re-read their values on the UI
// thread's idle tick: the change counter is what both threads touch (ThreadSanitizer watches it,
// label "threaded"). The tick after the last change polls, a tick without a change does not.
#include <kvplug/uix/automated.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct CountingModel : KVPlug::PolledModel {
  void poll() override { ++polls; }
  int polls = 0;  // the UI thread's
};

TEST(PolledAutomation, TheIdleTickSeesTheAudioThreadsChanges) {
  constexpr int slots = 4;
  constexpr std::uint32_t changes = 20000;
  KVPlug::PolledAutomationHandler handler(nullptr, slots);
  CountingModel model;
  handler.add(&model);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (std::uint32_t i = 0; i < changes; ++i) handler.hostSetNormalized(int(i % slots), 0.5);
    done.store(true, std::memory_order_release);
  });
  while (!done.load(std::memory_order_acquire)) handler.idle();
  audio.join();

  handler.idle();
  EXPECT_EQ(handler.lastSeen, changes);
  const int polled = model.polls;
  EXPECT_GE(polled, 1);
  EXPECT_LE(polled, int(changes));
  handler.idle();
  EXPECT_EQ(model.polls, polled) << "a tick without a change polled";
  handler.remove(&model);
}

} // namespace
