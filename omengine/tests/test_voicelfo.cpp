// A voice's LFOs and sequencers: sync modes at the start, rate modulation in Hz, the quadratic
// fade-in and a sequencer's step values.
#include <omengine/voicelfo.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

using namespace OMEngine;
using LFO = KVPlug::Modulation::LFO;

namespace {

LFO::Timing timing() {
  LFO::Timing t;
  t.sampleRate = 48000;
  t.samplePosition = 1000;
  return t;
}

// A read and an unread copy of one LFO and of one sequencer, loaded and started alike.
struct Twins {
  VoiceLfo readL, lazyL;
  VoiceSequencer readS, lazyS;

  Twins(const detail::LfoParams& lp, const detail::SeqParams& sp, const LFO::Timing& t) {
    for (VoiceLfo* l : {&readL, &lazyL}) {
      l->load(lp, t);
      l->trigger(lp, t, nullptr);
    }
    for (VoiceSequencer* s : {&readS, &lazyS}) {
      s->load(sp, t);
      s->trigger(sp, t, nullptr);
    }
    lazyL.unread = lazyS.unread = true;
  }
};

} // namespace

TEST(VoiceLfo, SyncModesChooseThePhase) {
  detail::LfoParams p;
  p.rate = 2;
  p.pos = 0.25f;
  const auto t = timing();
  LFO::State other;
  other.phase.phase = 0x12345678;
  struct Case {
    Sync sync;
    const LFO::State* other;
    bool followsOther;
  };
  const Case cases[] = {{Sync::Key, &other, false}, {Sync::Group, nullptr, false}, {Sync::Group, &other, true},
                        {Sync::Voice, &other, true}};
  for (const Case& c : cases) {
    p.sync = c.sync;
    VoiceLfo lfo;
    lfo.load(p, t);
    lfo.trigger(p, t, c.other);
    EXPECT_EQ(lfo.state.phase.phase, c.followsOther ? other.phase.phase : 0x40000000u) << int(c.sync);
  }
  // None runs from the common clock.
  p.sync = Sync::None;
  VoiceLfo free;
  free.load(p, t);
  free.trigger(p, t, &other);
  EXPECT_EQ(free.state.phase.phase, std::uint32_t(0x40000000u + std::uint32_t(free.state.phase.increment * 1000.0)));
}

TEST(VoiceLfo, RateModulationAddsHertz) {
  detail::LfoParams p;
  p.rate = 1;
  p.sync = Sync::Key;
  const auto t = timing();
  VoiceLfo plain, faster;
  plain.load(p, t);
  faster.load(p, t);
  plain.trigger(p, t, nullptr);
  faster.trigger(p, t, nullptr);
  faster.rateMod = 1;
  plain.advance(32);
  faster.advance(32);
  EXPECT_NEAR(double(faster.state.phase.phase), 2.0 * plain.state.phase.phase, 64);
  EXPECT_NEAR(plain.state.phase.phase, 32.0 / 48000 * 4294967296.0, 64);
}

TEST(VoiceLfo, FadeInIsQuadratic) {
  detail::LfoParams p;
  p.type = LFO::Type::Square;
  p.pos = 0.1f;
  const auto t = timing();
  VoiceLfo none;
  none.load(p, t);
  none.trigger(p, t, nullptr);
  EXPECT_EQ(none.state.fadeLevel, 1.0f);
  p.fadeIn = 10;  // 480 samples
  VoiceLfo fading;
  fading.load(p, t);
  fading.trigger(p, t, nullptr);
  fading.rateMod = -p.rate;  // hold the phase still
  for (int i = 0; i < 8; ++i) fading.advance(30);
  const float f = fading.state.fadeLevel;
  EXPECT_NEAR(f, 0.5f, 1e-3);
  EXPECT_NEAR(fading.advance(32), none.advance(32) * f * f, 1e-3);
}

TEST(VoiceLfo, SingleStepSequencerHoldsItsValue) {
  detail::SeqParams p;
  p.steps.steps.values = {64};
  p.depth = 0.5f;
  const auto t = timing();
  VoiceSequencer seq;
  seq.load(p, t);
  seq.trigger(p, t, nullptr);
  for (int i = 0; i < 50; ++i) EXPECT_NEAR(seq.advance(32), 64 * 0.007874016f * 0.5f, 1e-6);
}

// A modulator no row reads only steps its phase; settled when a row starts reading it, at any
// block, with rate and depth moving and a sequencer's steps replaced on the way, its output is
// bit for bit the one it would have made, and from there it runs on as the read one does.
TEST(VoiceLfo, UnreadModulatorsSettleToTheReadOutput) {
  const auto t = timing();
  detail::LfoParams lp;
  lp.rate = 3.7f;
  lp.fadeIn = 5;
  lp.depth = 0.8f;
  lp.type = LFO::Type::Triangle;
  detail::SeqParams sp;
  sp.rate = 2.3f;
  sp.fadeIn = 3;
  sp.steps.steps.values = {10, -90, 127, 40, -3};
  sp.stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Smooth;
  detail::SeqParams other = sp;
  other.steps.steps.values = {-127, 64};
  for (const int settleAt : {0, 1, 7, 40}) {
    Twins twins(lp, sp, t);
    auto& [readL, lazyL, readS, lazyS] = twins;
    for (int b = 0; b < 60; ++b) {
      if (b == settleAt) {
        lazyL.settle();
        lazyS.settle();
        lazyL.unread = lazyS.unread = false;
        ASSERT_EQ(lazyL.output, readL.output) << "settled at " << settleAt;
        ASSERT_EQ(lazyS.output, readS.output) << "settled at " << settleAt;
      }
      if (b == 20)
        for (VoiceSequencer* s : {&readS, &lazyS}) s->load(other, t);  // a sound edit mid-note
      readL.rateMod = lazyL.rateMod = 0.05f * float(b % 9);
      readL.ampMod = lazyL.ampMod = 0.01f * float(b % 5);
      readS.rateMod = lazyS.rateMod = -0.03f * float(b % 7);
      readS.ampMod = lazyS.ampMod = 0.02f * float(b % 3);
      readL.advance(32);
      lazyL.advance(32);
      readS.advance(32);
      lazyS.advance(32);
      EXPECT_EQ(lazyL.state.phase.phase, readL.state.phase.phase);
      EXPECT_EQ(lazyS.seq.state.phase.phase, readS.seq.state.phase.phase);
      EXPECT_EQ(lazyS.shownPhase.load(), readS.shownPhase.load());  // the step view's
      if (b >= settleAt) {
        ASSERT_EQ(lazyL.output, readL.output) << "settled at " << settleAt << ", block " << b;
        ASSERT_EQ(lazyS.output, readS.output) << "settled at " << settleAt << ", block " << b;
      }
    }
    // Settling again changes nothing.
    lazyL.settle();
    lazyS.settle();
    EXPECT_EQ(lazyL.output, readL.output);
    EXPECT_EQ(lazyS.output, readS.output);
  }
}

// An unread modulator in a steady run (fade-in over, the same rate modulation) only adds its
// phase step; what the editor shows of it (the LFO's output, the sequencer's phase) and what it
// settles to when a row starts reading it must stay those of a read twin at every block, across
// the run's starts and ends: the fade-in ending, the rate modulation moving, the amplitude
// modulation moving every block, a sound edit and a restart mid-note, and a block of another
// length.
TEST(VoiceLfo, SteadyRunsShowAndSettleAsTheReadTwin) {
  struct Case {
    const char* name;
    LFO::Type type;
    float fadeIn;     // ms
    int rateMovesAt;  // -1 never
    int loadAt, triggerAt, shortAt;
    int settleAt;
  };
  const Case cases[] = {
      {"plain", LFO::Type::Sinus, 0, -1, -1, -1, -1, 150},
      {"fade-in ends", LFO::Type::Triangle, 20, -1, -1, -1, -1, 90},
      {"rate moves", LFO::Type::Sawtooth, 0, 33, -1, -1, -1, 140},
      {"sound edit", LFO::Type::Square, 0, -1, 47, -1, -1, 120},
      {"restart", LFO::Type::Exponent, 7, -1, -1, 61, -1, 199},
      {"short block", LFO::Type::Sinus, 0, -1, -1, -1, 12, 100},
      {"settled early", LFO::Type::Triangle, 0, -1, -1, -1, -1, 3},
  };
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  const auto t = timing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::LfoParams lp;
    lp.rate = 4.3f;
    lp.depth = 0.7f;
    lp.fadeIn = c.fadeIn;
    lp.type = c.type;
    lp.pos = 0.3f;
    detail::LfoParams edited = lp;
    edited.rate = 11.0f;
    edited.depth = 0.4f;
    edited.type = LFO::Type::Sawtooth;
    detail::SeqParams sp;
    sp.rate = 1.7f;
    sp.fadeIn = c.fadeIn;
    sp.depth = 0.9f;
    sp.steps.steps.values = {10, -90, 127, 40};
    // Smooth steps: every block's phase gives its own value.
    sp.stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Smooth;
    detail::SeqParams editedSeq = sp;
    editedSeq.rate = 6.5f;
    editedSeq.steps.steps.values = {-20, 70};
    Twins twins(lp, sp, t);
    auto& [readL, lazyL, readS, lazyS] = twins;
    int steadyL = 0, steadyS = 0;
    for (int b = 0; b < 200; ++b) {
      if (b == c.loadAt) {
        for (VoiceLfo* l : {&readL, &lazyL}) l->load(edited, t);
        for (VoiceSequencer* s : {&readS, &lazyS}) s->load(editedSeq, t);
      }
      if (b == c.triggerAt) {
        for (VoiceLfo* l : {&readL, &lazyL}) l->trigger(lp, t, nullptr);
        for (VoiceSequencer* s : {&readS, &lazyS}) s->trigger(sp, t, nullptr);
      }
      if (b == c.settleAt) {
        lazyL.settle();
        lazyS.settle();
        ASSERT_EQ(bits(lazyL.output), bits(readL.output)) << "block " << b;
        ASSERT_EQ(bits(lazyS.output), bits(readS.output)) << "block " << b;
        lazyL.unread = lazyS.unread = false;
      }
      const float rate = c.rateMovesAt >= 0 && b >= c.rateMovesAt ? 0.35f : 0.0f;
      readL.rateMod = lazyL.rateMod = rate;
      readS.rateMod = lazyS.rateMod = -rate;
      readL.ampMod = lazyL.ampMod = 0.013f * float(b % 7);
      readS.ampMod = lazyS.ampMod = -0.021f * float(b % 4);
      const std::size_t n = b == c.shortAt ? 17 : 32;
      readL.advance(n);
      lazyL.advance(n);
      readS.advance(n);
      lazyS.advance(n);
      ASSERT_EQ(bits(lazyL.shownOutput()), bits(readL.shownOutput())) << "block " << b;
      ASSERT_EQ(lazyS.shownPhase.load(), readS.shownPhase.load()) << "block " << b;
      ASSERT_EQ(lazyL.state.phase.phase, readL.state.phase.phase) << "block " << b;
      steadyL += lazyL.run.on;
      steadyS += lazyS.run.on;
      if (b >= c.settleAt) {
        ASSERT_EQ(bits(lazyL.output), bits(readL.output)) << "block " << b;
        ASSERT_EQ(bits(lazyS.output), bits(readS.output)) << "block " << b;
      }
    }
    // The runs were taken while nothing read them.
    EXPECT_GT(steadyL, 0);
    EXPECT_GT(steadyS, 0);
  }
}

// A caller that moves neither modulation may take a steady run's blocks at once: after them
// the phase, what the editor shows and what a settle gives must be those of taking them one
// by one, at any count, through the phase wrapping and a run that ends when the rate moves.
TEST(VoiceLfo, SteadyBlocksTakenAtOnceAreThoseTakenOneByOne) {
  struct Case {
    const char* name;
    float lfoRate, seqRate;  // Hz
    int batch;               // blocks taken at once
    int rateMovesAt;         // -1 never
  };
  const Case cases[] = {
      {"one at a time", 4.3f, 1.7f, 1, -1},
      {"seven at a time", 4.3f, 1.7f, 7, -1},
      {"fast, the phase wraps inside a batch", 190.0f, 95.0f, 13, -1},
      {"the rate moves: the run ends", 6.0f, 2.5f, 5, 41},
  };
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  const auto t = timing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::LfoParams lp;
    lp.rate = c.lfoRate;
    lp.depth = 0.6f;
    lp.type = LFO::Type::Sawtooth;
    detail::SeqParams sp;
    sp.rate = c.seqRate;
    sp.depth = 0.8f;
    sp.steps.steps.values = {10, -90, 127, 40};
    sp.stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Smooth;
    Twins twins(lp, sp, t);
    auto& [oneL, batchL, oneS, batchS] = twins;
    oneL.unread = oneS.unread = true;
    int owedL = 0, owedS = 0, batched = 0;
    for (int b = 0; b < 160; ++b) {
      const float rate = c.rateMovesAt >= 0 && b >= c.rateMovesAt ? 0.5f : 0.0f;
      // A moving modulation is the caller's to see: it pays what it owes first.
      if (bits(rate) != bits(batchL.rateMod)) {
        batchL.advanceSteady(std::uint32_t(std::exchange(owedL, 0)));
        batchS.advanceSteady(std::uint32_t(std::exchange(owedS, 0)));
      }
      oneL.rateMod = batchL.rateMod = rate;
      oneS.rateMod = batchS.rateMod = rate;
      oneL.advance(32);
      oneS.advance(32);
      if (batchL.steady(32)) ++owedL; else batchL.advance(32);
      if (batchS.steady(32)) ++owedS; else batchS.advance(32);
      batched += owedL > 1;
      if ((b + 1) % c.batch == 0) {
        batchL.advanceSteady(std::uint32_t(std::exchange(owedL, 0)));
        batchS.advanceSteady(std::uint32_t(std::exchange(owedS, 0)));
        ASSERT_EQ(batchL.state.phase.phase, oneL.state.phase.phase) << "block " << b;
        ASSERT_EQ(batchS.seq.state.phase.phase, oneS.seq.state.phase.phase) << "block " << b;
        ASSERT_EQ(bits(batchL.shownOutput()), bits(oneL.shownOutput())) << "block " << b;
        ASSERT_EQ(batchS.shownPhase.load(), oneS.shownPhase.load()) << "block " << b;
      }
    }
    batchL.advanceSteady(std::uint32_t(owedL));
    batchS.advanceSteady(std::uint32_t(owedS));
    for (VoiceLfo* l : {&oneL, &batchL}) l->settle();
    for (VoiceSequencer* s : {&oneS, &batchS}) s->settle();
    EXPECT_EQ(bits(batchL.output), bits(oneL.output));
    EXPECT_EQ(bits(batchS.output), bits(oneS.output));
    EXPECT_EQ(batched > 0, c.batch > 1);
  }
}
