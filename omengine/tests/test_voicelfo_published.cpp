// A voice's sequencer position as the editor's step view reads it: published by the rendering
// thread after every start and block, read by another thread without a lock.
#include <omengine/voicelfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

using namespace OMEngine;
using LFO = KVPlug::Modulation::LFO;

TEST(VoiceSequencerPosition, ReadWhileTheVoiceRenders) {
  detail::SeqParams p;
  p.steps.steps.values.assign(16, 0);
  p.rate = 3;
  p.sync = Sync::Key;
  LFO::Timing t;
  t.sampleRate = 48000;
  VoiceSequencer seq;
  seq.load(p, t);

  std::atomic<bool> done{false};
  std::thread render([&] {
    for (int note = 0; note < 20; ++note) {
      seq.trigger(p, t, nullptr);
      // The published phase is the one the voice plays from.
      EXPECT_EQ(seq.shownPhase, seq.seq.state.phase.phase);
      for (int block = 0; block < 100; ++block) seq.advance(32);
      EXPECT_EQ(seq.shownPhase, seq.seq.state.phase.phase);
    }
    done = true;
  });
  while (!done) {
    const float x = seq.shownPosition();
    EXPECT_GE(x, 0.0f);
    EXPECT_LE(x, 1.0f);
  }
  render.join();
  EXPECT_FLOAT_EQ(seq.shownPosition(), LFO::position(seq.seq.state.phase.phase));
}

// The editor's activity light reads an LFO's output at idle: published at every start and block,
// whether or not the matrix reads the LFO, and the value the voice itself would use.
TEST(VoiceLfoOutput, PublishedReadOrUnread) {
  detail::LfoParams p;
  p.rate = 7;
  p.depth = 0.8f;
  LFO::Timing t;
  t.sampleRate = 48000;
  for (bool unread : {false, true}) {
    SCOPED_TRACE(unread);
    VoiceLfo lfo;
    lfo.load(p, t);
    lfo.trigger(p, t, nullptr);
    EXPECT_EQ(lfo.shownOutput(), lfo.output);
    lfo.unread = unread;
    float lowest = 1, highest = -1;
    for (int block = 0; block < 300; ++block) {
      lfo.advance(32);
      lfo.settle();
      EXPECT_EQ(lfo.shownOutput(), lfo.output) << block;
      lowest = std::min<float>(lowest, lfo.shownOutput());
      highest = std::max<float>(highest, lfo.shownOutput());
    }
    // 300 blocks of 32 frames are 1.4 cycles at 7 Hz: the whole swing of the depth.
    EXPECT_NEAR(highest, 0.8f, 0.01f);
    EXPECT_NEAR(lowest, -0.8f, 0.01f);
  }
}

// An unread LFO in a steady run publishes what its output is made of and the editor makes it;
// runs start and end while the editor reads (sound edits, rows starting to read it, the rate
// modulation moving). Every value read is one the voice showed at some block: never a mix of
// two runs' values.
TEST(VoiceLfoOutput, SteadyRunsReadWhileTheVoiceRenders) {
  detail::LfoParams a;
  a.rate = 5;
  a.depth = 0.8f;
  a.sync = Sync::Key;
  detail::LfoParams b = a;
  b.rate = 3;
  b.depth = 0.3f;
  b.type = LFO::Type::Triangle;
  LFO::Timing t;
  t.sampleRate = 48000;
  VoiceLfo lfo;
  const auto script = [&](auto&& shown) {
    for (int note = 0; note < 20; ++note) {
      lfo.load(note % 2 ? b : a, t);
      shown();
      lfo.trigger(note % 2 ? b : a, t, nullptr);
      lfo.unread = true;
      shown();
      for (int block = 0; block < 400; ++block) {
        if (block % 97 == 50) {
          lfo.load(block % 2 ? a : b, t);
          shown();
        }
        if (block % 37 == 36) lfo.settle();
        lfo.rateMod = block > 200 ? 0.5f : 0.0f;
        lfo.ampMod = 0.01f * float(block % 3);
        lfo.advance(32);
        shown();
      }
    }
  };
  std::vector<std::uint32_t> values{std::bit_cast<std::uint32_t>(lfo.shownOutput())};
  script([&] { values.push_back(std::bit_cast<std::uint32_t>(lfo.shownOutput())); });
  std::sort(values.begin(), values.end());

  lfo = VoiceLfo{};
  std::atomic<bool> done{false};
  std::thread render([&] {
    script([] {});
    done = true;
  });
  int strays = 0;
  while (!done) strays += !std::binary_search(values.begin(), values.end(), std::bit_cast<std::uint32_t>(lfo.shownOutput()));
  render.join();
  EXPECT_EQ(strays, 0);
}
