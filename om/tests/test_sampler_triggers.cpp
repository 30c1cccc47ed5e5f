/*
 * Checks the sampler's recording decision for each audio block, and the channel count and note
 * velocity calculations beside it. The decision tests carry one Triggers object and one Switches
 * through successive blocks, because a result can depend on earlier blocks and decide also writes
 * into the switches. A block supplies the playing state, controller value, levels and key state,
 * and the returned decision says whether to record or stop. The caller passes the position and the
 * end frame, where an end of 0 sets no limit.
 */
#include <om/sampler/triggers.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OM::SamplerPreset;
using namespace OM::Sampling;

TEST(SamplerTriggers, ChannelsOfTheChosenBus) {
  const int ins[] = {2, 1};  // a stereo and a mono input
  const int outs[] = {2};
  // Bus numbers run through the inputs first, then the outputs: 0 is the stereo input, 1 the mono
  // input, 2 the stereo output, and 3 is already past the table.
  const BusTable table{ins, outs};
  struct Case {
    const char* what;
    std::int32_t bus;
    bool after;
    int wanted, channels;
  };
  // A bus has channels only on its own side of the render: inputs before it, outputs after it.
  // Within that the result is the smaller of wanted and present, so 2 asked of the mono bus gives
  // 1.
  const Case cases[] = {
      {"stereo input before the render", 0, false, 2, 2},
      {"input bus after the render", 0, true, 2, 0},
      {"stereo asked of a mono bus", 1, false, 2, 1},
      {"mono asked of a stereo bus", 0, false, 1, 1},
      {"output bus after the render", 2, true, 2, 2},
      {"output bus before the render", 2, false, 2, 0},
      {"a bus past the table", 3, true, 2, 0},
      {"a bus far past the table", 1 << 30, false, 2, 0},
      {"a negative bus", -1, false, 2, 0},
      {"no channels wanted", 0, false, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(recordedChannels(table, c.bus, c.after, c.wanted), c.channels) << c.what;
  EXPECT_EQ(recordedChannels(BusTable{}, 0, false, 2), 0);
}

TEST(SamplerTriggers, NoteVelocities) {
  struct Case {
    int e, p, percent, v;
  };
  // Fractions go up: 127 at 75 percent is 95.25 and gives 96, and halfway from 64 to 127 is 95.5,
  // which gives 96 too. Percentages outside 0 to 100 must still end within the MIDI range, hence
  // 127 for 1000 and 0 for -50.
  const Case cases[] = {
      {127, 0, 75, 96},  // the default settings' notes
      {127, 0, 100, 127}, {127, 0, 0, 0},   {64, 0, 50, 32},
      {127, 64, 50, 96},  // a repeat of the key within the block starts from the one sent
      {127, 0, 1000, 127}, {127, 0, -50, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(noteVelocity(c.e, c.p, c.percent), c.v) << c.e << " " << c.p << " " << c.percent;
}

namespace {

// One call's input with its expected results; recordingAfter is the recording switch as decide
// leaves it.
struct Block {
  BlockState in;
  bool record, stop;
  bool recordingAfter;
};

// keyHeld has three states: -1 for no trigger key, 0 for a key that is up, 1 for one held down.
// The second channel gets half the level, so the first is the louder.
BlockState block(bool playing = false, int controller = -1, float level = 0, int keyHeld = -1) {
  BlockState b;
  b.channels = 2;
  b.playing = playing;
  b.controller = controller;
  b.levels = {level, level / 2};
  b.hasTriggerKey = keyHeld >= 0;
  b.keyHeld = keyHeld > 0;
  return b;
}

} // namespace

TEST(SamplerTriggers, EachTriggerStartsAndEndsATake) {
  struct Scenario {
    const char* what;
    Switches switches;
    std::vector<Block> blocks;
    Switches after;
  };
  Switches byHand;
  byHand.recording = true;
  Switches transport;
  transport.triggerTransport = true;
  Switches level;
  level.triggerThreshold = true;
  Switches cc;
  cc.triggerCC = true;
  Switches key;
  key.triggerKey = true;
  Switches listen;
  listen.listen = true;

  // The block that ends a take has stop set and record clear, so it is not recorded itself. With
  // the default settings a level of 0.5 is too low and 1.0 is enough. Controller value 192 is 64
  // in its low seven bits, so it starts a take.
  const Scenario scenarios[] = {
      {"by hand", byHand, {{block(), true, false, true}, {block(), true, false, true}}, byHand},
      {"transport start and stop",
       transport,
       {{block(false), false, false, false}, {block(true), true, false, true}, {block(false), false, true, false}},
       transport},
      {"level crosses the threshold once",
       level,
       {{block(false, -1, 0.5f), false, false, false},
        {block(false, -1, 1.0f), true, false, true},
        {block(false, -1, 0.0f), true, false, true}},
       byHand},  // one-shot: the trigger is off, the take goes on
      {"controller 64 starts, 63 ends, staying high does not restart",
       cc,
       {{block(false, 63), false, false, false},
        {block(false, 64), true, false, true},
        {block(false, 127), true, false, true},
        {block(false, 63), false, true, false},
        {block(false, 63), false, false, false}},
       cc},
      {"controller value keeps its low seven bits",
       cc,
       {{block(false, 128 + 64), true, false, true}},
       Switches{false, false, false, true, true, false, false}},
      {"key held and released",
       key,
       {{block(false, -1, 0, 0), false, false, false},
        {block(false, -1, 0, 1), true, false, true},
        {block(false, -1, 0, 0), false, true, false}},
       key},
      {"listening alone records nothing", listen, {{block(true, 127, 2.0f, 1), false, false, false}}, listen},
  };
  const SamplerPreset settings;
  for (const auto& sc : scenarios) {
    Triggers t;
    Switches s = sc.switches;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < sc.blocks.size(); ++i) {
      const auto d = t.decide(s, settings, sc.blocks[i].in, position, 0);
      EXPECT_EQ(d.record, sc.blocks[i].record) << sc.what << " block " << i;
      EXPECT_EQ(d.stop, sc.blocks[i].stop) << sc.what << " block " << i;
      EXPECT_EQ(s.recording, sc.blocks[i].recordingAfter) << sc.what << " block " << i;
      // A stop closes the take, so the triggers are reset before the next block. The controller
      // scenario then sends 63 again and expects neither a record nor a second stop.
      if (d.stop) t.reset();
      position += 512;
    }
    // Of the final switches these two are compared: the threshold trigger, which clears itself on
    // firing, and recording.
    EXPECT_EQ(s.triggerThreshold, sc.after.triggerThreshold) << sc.what;
    EXPECT_EQ(s.recording, sc.after.recording) << sc.what;
  }
}

TEST(SamplerTriggers, TheEndFrameAndAMissingBusEndOrSkipTheBlock) {
  SamplerPreset settings;
  Switches s;
  s.recording = true;
  Triggers t;
  // The end frame is exclusive: a block starting at 0 is recorded, one starting at 1024 stops the
  // take and clears the recording switch.
  EXPECT_TRUE(t.decide(s, settings, block(), 0, 1024).record);
  const auto end = t.decide(s, settings, block(), 1024, 1024);
  EXPECT_FALSE(end.record);
  EXPECT_TRUE(end.stop);
  EXPECT_FALSE(s.recording);

  // No channels to record: nothing moves, not even the triggers.
  Switches armed;
  armed.triggerThreshold = true;
  // A level of 2.0 is enough to fire, so the zero channel count alone holds the trigger back.
  BlockState none = block(false, -1, 2.0f);
  none.channels = 0;
  Triggers u;
  const auto d = u.decide(armed, settings, none, 0, 0);
  EXPECT_FALSE(d.record || d.meters || d.levelFired);
  EXPECT_TRUE(armed.triggerThreshold);
}

TEST(SamplerTriggers, LevelTriggerInMidiGenWaitsForTheReturningSound) {
  SamplerPreset settings;
  settings.mode = SamplerPreset::Mode::MidiGen;
  Switches s;
  s.triggerThreshold = true;
  Triggers t;
  // Not recording yet: in MidiGen the level does not start a take on its own.
  EXPECT_FALSE(t.decide(s, settings, block(false, -1, 2.0f), 0, 0).record);
  // The loud block before this did not use up the trigger: it is still armed at level 0.1 and
  // fires at 1.5.
  s.recording = true;  // the sequence starts
  auto d = t.decide(s, settings, block(false, -1, 0.1f), 512, 0);
  EXPECT_TRUE(d.record);
  EXPECT_TRUE(d.levelArmed);
  EXPECT_FALSE(d.levelFired);
  d = t.decide(s, settings, block(false, -1, 1.5f), 1024, 0);
  EXPECT_TRUE(d.levelFired);
  EXPECT_FALSE(s.triggerThreshold);
}

TEST(SamplerTriggers, TestSequenceRunsWithoutRecordingAndStopsWhenSwitchedOff) {
  SamplerPreset settings;
  settings.mode = SamplerPreset::Mode::Resample;
  Switches s;
  s.test = true;
  Triggers t;
  // startingTest holds on every block of the running test, not just the first.
  for (int i = 0; i < 3; ++i) {
    const auto d = t.decide(s, settings, block(), i * 512, 0);
    EXPECT_TRUE(d.record && d.startingTest && d.meters) << i;
    EXPECT_TRUE(t.testRunning());
  }
  s.test = false;
  // With no end frame given, the stop comes from the switch alone.
  EXPECT_TRUE(t.decide(s, settings, block(), 2048, 0).stop);
}
