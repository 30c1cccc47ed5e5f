// Host automation arrives on the audio thread, the editor's models re-read their values on the UI
// thread's idle tick: the change counter is what both threads touch (ThreadSanitizer watches it,
// label "threaded"). The tick after the last change polls, a tick without a change does not.
#include <kvplug/uix/automated.h>

#include <kvplug/midi/event.h>
#include <kvplug/uix/mappings.h>

#include "testhost.h"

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

std::uint64_t intHash(const std::any& k) { return std::uint64_t(std::any_cast<int>(k)); }
bool intEqual(const std::any& a, const std::any& b) { return std::any_cast<int>(a) == std::any_cast<int>(b); }

// A learn: the audio thread meets a controller while listening, the UI tick hands the source to
// the listener. The tick looks for a pending learn before it takes the plug-in mutex.
TEST(PolledAutomation, ALearnOnTheAudioThreadReachesTheIdleTick) {
  KVTest::CallLog log;
  auto plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
  KVPlug::Uix::AutomatedParamHandler handler(
      *plugin, 8, [](const std::any&) { return KVPlug::ParameterPtr(); },
      std::make_unique<KVPlug::Uix::MappingsImpl>(&intHash, &intEqual), KVPlug::Uix::Filter{}, 0);

  constexpr int learns = 200;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    KVPlug::MidiEvent cc;
    cc.status = 0xB0;
    cc.data1 = 7;
    cc.data2 = 100;
    while (!done.load(std::memory_order_acquire)) {
      std::lock_guard lock(plugin->mutex);
      handler.midiEvents(&cc, 1);
    }
  });
  int heard = 0;
  for (int i = 0; i < learns; ++i) {
    bool got = false;
    handler.listen(std::any(0), {}, [&](KVPlug::Uix::Source s) {
      got = true;
      if (s.index() == 1) ++heard;
    });
    while (!got) handler.idle();
  }
  done.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(heard, learns) << "every learn named the controller";
  EXPECT_FALSE(handler.isListening());
}

} // namespace
