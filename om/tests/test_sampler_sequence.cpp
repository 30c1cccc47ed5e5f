/*
 * Runs SequenceProcessor over many axis settings and checks which notes it plays, when its events
 * fall and how it ends. The helpers build on one another: settings() makes a preset, run() drains
 * a processor at 1000 frames a second, and notes() keeps only the NoteOn events of a run. Times
 * can therefore be read as milliseconds and frames alike. The last test pulls events block by
 * block instead, as a real-time caller would, and counts allocations.
 */
#include <om/sampler/sequence.h>

#include "alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using OM::SamplerPreset;
using OM::Sampling::SequenceProcessor;
using Axis = SamplerPreset::MidiAxis;
using T = Axis::Type;

namespace {

constexpr Axis none{};

SamplerPreset settings(Axis a0, Axis a1 = none, Axis a2 = none, float hold = 10, float release = 5, float gap = 2) {
  SamplerPreset s;
  s.axes = {a0, a1, a2};
  s.hold = hold;
  s.release = release;
  s.gap = gap;
  return s;
}

// Every event of a whole run, at 1000 frames a second (a millisecond is a frame).
std::vector<SequenceProcessor::Event> run(const SamplerPreset& s) {
  SequenceProcessor p(1000, s);
  std::vector<SequenceProcessor::Event> out;
  while (auto e = p.next()) {
    out.push_back(*e);
    if (out.size() > 100000) break;  // a sequence that never ends fails below, not here
  }
  EXPECT_TRUE(p.finished());
  return out;
}

struct Note {
  int key, velocity;
  friend bool operator==(const Note&, const Note&) = default;
};
// GoogleTest finds this operator through argument-dependent lookup and uses it to print the notes
// of a failed comparison.
std::ostream& operator<<(std::ostream& o, const Note& n) { return o << "{" << n.key << "," << n.velocity << "}"; }

std::vector<Note> notes(const SamplerPreset& s) {
  std::vector<Note> out;
  for (const auto& e : run(s))
    if (e.kind == SequenceProcessor::NoteOn) out.push_back({e.key, e.velocity});
  return out;
}

} // namespace

TEST(SamplerSequence, NotesOfEachAxisShape) {
  struct Case {
    const char* what;
    SamplerPreset s;
    std::vector<Note> expect;
  };
  // Without a Key axis the key is 0, and without a Vel axis the velocity is 84. Four velocity
  // divisions are 128 / 4 = 32 wide and give 32, 64, 96 and 128, the last cut to 127. Key step 4
  // from 24 gives 24, 28 and 32, the last cut to 30. With several axes the first changes slowest.
  const Case cases[] = {
      {"velocity in four divisions", settings({T::Vel, 128, 0, 127, 4}), {{0, 32}, {0, 64}, {0, 96}, {0, 127}}},
      {"key step clamps at Hi", settings({T::Key, 128, 24, 30, 4}), {{24, 84}, {28, 84}, {30, 84}}},
      {"key step 0 counts as 1", settings({T::Key, 128, 24, 26, 0}), {{24, 84}, {25, 84}, {26, 84}}},
      {"Lo above Hi plays Lo then Hi", settings({T::Key, 128, 30, 24, 2}), {{30, 84}, {24, 84}}},
      {"one key", settings({T::Key, 128, 127, 127, 4}), {{127, 84}}},
      {"velocity with 0 divisions is one", settings({T::Vel, 128, 0, 127, 0}), {{0, 127}}},
      {"keys outside, velocities inside",
       settings({T::Key, 128, 60, 61, 1}, {T::Vel, 128, 0, 127, 2}),
       {{60, 64}, {60, 127}, {61, 64}, {61, 127}}},
      {"a None axis between two is skipped",
       settings({T::Vel, 128, 0, 127, 2}, none, {T::Key, 128, 1, 2, 1}),
       {{1, 64}, {2, 64}, {1, 127}, {2, 127}}},
      {"every axis None plays nothing", settings(none), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(notes(c.s), c.expect) << c.what;
}

TEST(SamplerSequence, DefaultSettingsPlayTwentyTwoKeysAtFullVelocity) {
  SamplerPreset s;
  const auto n = notes(s);
  ASSERT_EQ(n.size(), 22u);
  // The last key is 24 + 3 x 21 = 87.
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i], (Note{int(24 + 3 * i), 127}));
}

TEST(SamplerSequence, ControllerAxisValuesInnermostFirstAndEndOfReleaseCarriesTheEndedNote) {
  const auto events = run(settings({T::Key, 128, 60, 61, 1}, {T::CC, 7, 0, 127, 2}));
  ASSERT_EQ(events.size(), 18u);  // two keys times three controller values, three events each
  // Two divisions of a controller give three values, because 0 is played as well; two divisions of
  // velocity give only 64 and 127.
  const std::uint8_t cc[] = {0, 64, 127, 0, 64, 127};
  for (std::size_t note = 0; note < 6; ++note) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& e = events[note * 3 + k];
      // The three events of a note come in the order of their enum values, 1 to 3, and carry the
      // same key and axis values throughout.
      EXPECT_EQ(e.kind, k + 1);
      EXPECT_EQ(e.key, note < 3 ? 60 : 61);
      // The CC axis was given second, so it is the inner one and comes first here. The unused
      // third axis leaves a default value at the end.
      EXPECT_EQ(e.axisValues[0], (SequenceProcessor::AxisValue{T::CC, 7, cc[note]}));
      EXPECT_EQ(e.axisValues[1], (SequenceProcessor::AxisValue{T::Key, 128, std::uint8_t(e.key)}));
      EXPECT_EQ(e.axisValues[2], SequenceProcessor::AxisValue{});
    }
  }
}

TEST(SamplerSequence, EventTimesFollowHoldReleaseAndGap) {
  const auto events = run(settings({T::Key, 128, 1, 2, 1}, none, none, 10, 5, 2));
  std::vector<std::int64_t> times;
  for (const auto& e : events) times.push_back(e.time);
  // The first note starts at 0, is released at 0 + 10 and ends at 15; the gap of 2 puts the next
  // start at 17, followed by 27 and 32. No gap is added to the last event.
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 10, 15, 17, 27, 32}));

  const auto zero = run(settings({T::Key, 128, 1, 1, 1}, none, none, 0, 0, 0));
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_EQ(zero[0].time, zero[1].time);
  EXPECT_EQ(zero[1].time, zero[2].time);
}

TEST(SamplerSequence, FrameCountsOfOddTimes) {
  struct Case {
    float ms;
    double rate;
    std::int32_t frames;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1, 44100, 45},      {1000, 48000, 48000}, {0, 48000, 0},     {-5, 48000, 0},
      {std::nanf(""), 48000, 0}, {inf, 48000, 0}, {-inf, 48000, 0},
      {3.0e9f, 48000, std::numeric_limits<std::int32_t>::max()},  // 40 days: clamped, not wrapped
      {10, 0, 0},
  };
  // A part of a frame rounds up: 1 ms at 44100 is 44.1 frames and counts as 45. Negative, NaN and
  // infinite times, like a rate of 0, give 0 frames.
  for (const auto& c : cases) EXPECT_EQ(OM::Sampling::msToFrames(c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;

  // A clamped hold still gives events in time order, without wrapping negative.
  const auto huge = run(settings({T::Key, 128, 1, 2, 1}, none, none, 3.0e9f, 3.0e9f, -1));
  for (std::size_t i = 1; i < huge.size(); ++i) EXPECT_GE(huge[i].time, huge[i - 1].time);
  // Two notes with a clamped hold and release each make four times the 32-bit maximum, and the gap
  // of -1 adds nothing. The sum fits only because event times are 64-bit.
  EXPECT_EQ(huge.back().time, 4 * std::int64_t(std::numeric_limits<std::int32_t>::max()));
}

TEST(SamplerSequence, BlockLimitsHoldBackEventsUntilTheirBlockWithoutAllocating) {
  SequenceProcessor p(1000, settings({T::Key, 128, 1, 2, 1}, none, none, 10, 5, 2));
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // {block start, event time}
  // Room is reserved up front because push_back runs inside the measured lambda, where a growing
  // vector would be counted as an allocation of the processor.
  seen.reserve(16);
  const int allocs = AllocationCount::allocationsDuring([&] {
    // An empty result from next(limit) may only mean that nothing is due before the limit, so the
    // end is asked from finished(). The last event, at 32, falls in block 32..35, well before the
    // bound of 64.
    for (std::int64_t block = 0; block < 64 && !p.finished(); block += 4) {
      while (auto e = p.next(block + 4)) seen.push_back({block, e->time});
    }
  });
  EXPECT_EQ(allocs, 0);
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [block, time] : seen) {
    EXPECT_GE(time, block);
    EXPECT_LT(time, block + 4);
  }
  EXPECT_TRUE(p.finished());
  EXPECT_FALSE(p.hasPending());
}
