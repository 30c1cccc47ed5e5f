// What the audio thread writes and the editor's idle tick reads without a lock: the channel
// records and the arpeggiator's playing step. A second thread writes them while this one polls
// them as an idle tick would; under ThreadSanitizer every such read of a plain field is a
// reported race, and the values read must be ones the writer could have left.
#include <kvplug/core/instrument.h>
#include <kvplug/fx/arpeggiator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using namespace KVPlug;

namespace {

constexpr int rounds = 2000;

// The writer's velocities and controller values: all odd, so a torn or made-up byte shows.
std::uint8_t odd(int i) { return std::uint8_t(1 + 2 * (i % 60)); }

} // namespace

TEST(PublishedState, ChannelRecordsReadWhileNotesArrive) {
  InstrumentChannels channels(16);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int i = 0; i < rounds; ++i) {
      InstrumentChannels::Channel& ch = channels.channel(std::uint8_t(i % 16));
      const auto key = std::uint8_t(36 + i % 48);
      ch.noteOn(key, odd(i), 0);
      ch.setController(std::uint8_t(i % 120), odd(i));
      ch.setPitchBend(std::uint8_t(i & 0x7F), 0x40);
      ch.setChannelPressure(odd(i));
      if (i % 3) ch.noteOff(key);
      if (i % 97 == 0) ch.resetAll();
    }
    done = true;
  });

  std::uint64_t lastCount = 0;
  while (!done) {
    const InstrumentChannels::Channel& omni = channels.omni;
    const std::uint64_t count = omni.changeCount;
    EXPECT_GE(count, lastCount) << "the change counter never runs back";
    lastCount = count;
    for (const auto& k : omni.keys) {
      const std::uint8_t v = k.velocity;
      EXPECT_TRUE(v == 0 || v % 2 == 1) << int(v);
    }
    for (const auto& c : omni.controllers) {
      const std::uint8_t v = c;
      EXPECT_TRUE(v == 0x80 || v % 2 == 1) << int(v);
    }
    const std::int16_t bend = omni.pitchBend;
    EXPECT_GE(bend, 0);
    EXPECT_LT(bend, 128);
    (void)omni.newestHeld();
    (void)omni.controllerValue(1, true);
  }
  audio.join();
  EXPECT_GE(channels.omni.changeCount, lastCount);
}

TEST(PublishedState, ArpeggiatorStepReadWhileItPlays) {
  FX::Arpeggiator arp;
  FX::Arpeggiator::Params pattern;
  pattern.size = 12;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<MidiEvent> events;
    events.reserve(256);
    for (int i = 0; i < rounds; ++i) {
      events.clear();
      if (i % 400 == 0) events.emplace_back(0x90, 0, 60, 100);
      if (i % 400 == 399) events.emplace_back(0x80, 0, 60, 0);
      arp.process(48000, 140, pattern, events, 64, true, false);
    }
    done = true;
  });

  // The grid's idle tick: the playing step while the arpeggiator runs, and the play line. Only
  // whole slices are published: a step is never seen half advanced, past the pattern's end.
  while (!done) {
    const std::int32_t phase = arp.phase;
    const std::uint8_t step = arp.step;
    const double position = arp.stepPosition;
    EXPECT_TRUE(phase >= 0 && phase <= 2) << phase;
    EXPECT_LT(step, pattern.size);
    EXPECT_TRUE(std::isfinite(position));
  }
  audio.join();
  // Idle after the last release, as the writer left it.
  EXPECT_EQ(arp.phase, 0);
  EXPECT_EQ(arp.stepPosition, -1.0);
}
