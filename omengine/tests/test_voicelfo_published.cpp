// A voice's sequencer position as the editor's step view reads it: published by the rendering
// thread after every start and block, read by another thread without a lock.
#include <omengine/voicelfo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
