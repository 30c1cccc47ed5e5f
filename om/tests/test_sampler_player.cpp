#include <om/sampler/player.h>

#include "alloccount.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using OM::SamplerPreset;
using namespace OM::Sampling;
using T = SamplerPreset::MidiAxis::Type;

namespace {

struct Sent {
  int status, data1, data2;
  std::int64_t at;  // frames from the start
  friend bool operator==(const Sent&, const Sent&) = default;
};
std::ostream& operator<<(std::ostream& o, const Sent& s) {
  return o << std::hex << s.status << std::dec << " " << s.data1 << " " << s.data2 << " @" << s.at;
}

// Plays the whole sequence in blocks, as the audio thread would, with a buffer of `room` events.
std::vector<Sent> play(const SamplerPreset& s, double rate, int block, std::size_t room = 64, int blocks = 200) {
  SequenceProcessor seq(rate, s);
  std::vector<Sent> out;
  std::vector<KVPlug::MidiEvent> buffer(room);
  for (std::int64_t pos = 0, i = 0; i < blocks && !(seq.finished() && !seq.hasPending()); pos += block, ++i) {
    const std::size_t n = playBlock(seq, pos, block, s.velocity, 0, buffer);
    for (std::size_t k = 0; k < n; ++k) out.push_back({buffer[k].status, buffer[k].data1, buffer[k].data2, pos + buffer[k].frame});
  }
  return out;
}

} // namespace

TEST(SamplerPlayer, DefaultSettingsPlayVelocity96OnTheFirstChannel) {
  const auto sent = play(SamplerPreset{}, 1000, 512, 64, 100);
  ASSERT_EQ(sent.size(), 44u);  // 22 notes, on and off
  EXPECT_EQ(sent[0], (Sent{0x90, 24, 96, 0}));
  EXPECT_EQ(sent[1], (Sent{0x80, 24, 0, 1000}));
  EXPECT_EQ(sent[2], (Sent{0x90, 27, 96, 1750}));
  EXPECT_EQ(sent.back(), (Sent{0x80, 87, 0, 21 * 1750 + 1000}));
}

TEST(SamplerPlayer, ControllersComeBeforeTheirNoteAndRepeatsInABlockBuildOnTheLast) {
  SamplerPreset s;
  s.axes = {{{T::Vel, 128, 0, 127, 2}, {T::CC, 74, 0, 127, 1}, {}}};
  s.hold = s.release = s.gap = 0;
  const auto sent = play(s, 1000, 512);
  // Velocity 64 twice, then 127 twice, each with controller 0 then 127; at 75 %, every repeat of
  // key 0 in the block starts from the velocity sent before: 48, 48 + 16 x 0.75, 60 + 67 x 0.75 up.
  const std::vector<Sent> expect = {
      {0xB0, 74, 0, 0},  {0x90, 0, 48, 0},  {0x80, 0, 0, 0}, {0xB0, 74, 127, 0}, {0x90, 0, 60, 0},  {0x80, 0, 0, 0},
      {0xB0, 74, 0, 0},  {0x90, 0, 111, 0}, {0x80, 0, 0, 0}, {0xB0, 74, 127, 0}, {0x90, 0, 123, 0}, {0x80, 0, 0, 0},
  };
  EXPECT_EQ(sent, expect);
}

TEST(SamplerPlayer, AFullBufferDefersEventsWithoutLosingOneOrAllocating) {
  SamplerPreset s;
  s.axes = {{{T::Key, 128, 0, 9, 1}, {}, {}}};
  s.hold = s.release = s.gap = 0;  // ten notes at frame 0
  const auto all = play(s, 1000, 512);
  const auto small = play(s, 1000, 512, 5);
  ASSERT_EQ(all.size(), 20u);
  ASSERT_EQ(small.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(small[i].data1, all[i].data1) << i;
    EXPECT_EQ(small[i].status, all[i].status) << i;
  }
  EXPECT_GT(small.back().at, 0);  // later blocks took the rest

  SequenceProcessor seq(48000, SamplerPreset{});
  std::array<KVPlug::MidiEvent, 16> buffer;
  const int allocs = AllocationCount::allocationsDuring([&] {
    for (std::int64_t pos = 0; pos < 48000 * 10; pos += 512) playBlock(seq, pos, 512, 75, 0, buffer);
  });
  EXPECT_EQ(allocs, 0);
}
