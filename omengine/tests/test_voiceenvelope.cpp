// The voice's envelopes advanced block by block: stage shapes, rates, sustain holding, hold
// modes, releases from where the envelope stands, and the idle output.
#include <omengine/voiceenvelope.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>

using namespace OMEngine;

namespace {

constexpr double rate = 44100;
constexpr std::size_t block = 32;

SoundParameters::Aeg aeg(float attack, float d1, float d2, float release, float sustain = 0.5f) {
  SoundParameters::Aeg a;
  a.time = {attack, d1, d2, release};
  a.level = {0, 1, 0.8f, sustain, 0};
  a.curve = {0, 0, 0, 0};
  return a;
}

// Blocks until the stage changes, at most `limit`.
int blocksInStage(detail::StagedEnvelope<4>& e, int limit = 100000) {
  const auto s = e.stage;
  int n = 0;
  while (e.stage == s && n < limit) {
    e.advance(block);
    ++n;
  }
  return n;
}

} // namespace

TEST(VoiceEnvelope, ShapesAndRates) {
  struct Case {
    float a, x, y;
  };
  const Case shapes[] = {{0, 0.3f, 0.3f}, {1, 0.5f, 0.0625f}, {-1, 0.5f, 0.9375f}, {0.5f, 1, 1}, {-0.5f, 0, 0}};
  for (const Case& c : shapes) EXPECT_NEAR(stageShape(c.a, c.x), c.y, 1e-6) << c.a << " " << c.x;
  for (float x : {-3.5f, -1.0f, 0.0f, 0.25f, 1.0f, 2.7f}) EXPECT_NEAR(fastExp2(x), std::exp2(x), std::exp2(x) * 4e-3) << x;
  EXPECT_EQ(fastExp2(1), 2.0f);
  EXPECT_FLOAT_EQ(stageIncrement(0, 44100), 1.0f);
  EXPECT_FLOAT_EQ(stageIncrement(0, 88200), 0.5f);
  EXPECT_NEAR(stageIncrement(10, 48000), 1.0 / 480, 1e-7);
}

TEST(VoiceEnvelope, AmpStagesRunIntoSustainAndRelease) {
  VoiceAmpEnvelope e;
  e.load(aeg(10, 20, 5, 30), rate);
  e.trigger(true);
  EXPECT_EQ(e.stage, 1);
  // 10 ms at 44.1 kHz is 441 samples: the stage ends on the 14th block.
  EXPECT_EQ(blocksInStage(e), 14);
  EXPECT_EQ(e.stage, 2);
  EXPECT_EQ(blocksInStage(e), 28);
  EXPECT_EQ(e.stage, 3);
  // Decay 2 ends in the sustain hold of the same stage.
  int n = 0;
  while (e.step != 0 && n < 1000) {
    e.advance(block);
    ++n;
  }
  EXPECT_EQ(n, 7);
  // Sustain holds while the key is down.
  for (int i = 0; i < 100; ++i) e.advance(block);
  EXPECT_EQ(e.stage, 3);
  EXPECT_FLOAT_EQ(e.output, 0.5f);
  e.release();
  EXPECT_EQ(e.stage, 4);
  EXPECT_EQ(blocksInStage(e), 42);
  EXPECT_EQ(e.stage, VoiceAmpEnvelope::idle);
  EXPECT_EQ(e.output, 0.0f);
  EXPECT_EQ(e.base, 1.0f);
}

TEST(VoiceEnvelope, ZeroTimesPassAtTrigger) {
  VoiceAmpEnvelope e;
  e.load(aeg(0, 0, 0, 0), rate);
  e.trigger(true);
  EXPECT_EQ(e.stage, 3);
  EXPECT_FLOAT_EQ(e.output, 0.5f);
}

TEST(VoiceEnvelope, TimeModulationDoublesTheOtherRates) {
  VoiceAmpEnvelope slow, fast;
  slow.load(aeg(0, 100, 5, 30), rate);
  fast.load(aeg(0, 100, 5, 30), rate);
  fast.timeMod = 0.25f;
  slow.trigger(true);
  fast.trigger(true);
  ASSERT_EQ(slow.stage, 2);
  EXPECT_DOUBLE_EQ(fast.step, 2 * slow.step);
  VoiceAmpEnvelope attack;
  attack.load(aeg(100, 100, 5, 30), rate);
  attack.attackMod = -0.25f;
  attack.trigger(true);
  EXPECT_NEAR(attack.step, stageIncrement(100, rate) / 2, 1e-9);
}

TEST(VoiceEnvelope, ReleaseInAttackStartsFromTheValueReached) {
  VoiceAmpEnvelope e;
  e.load(aeg(100, 20, 5, 30), rate);
  e.trigger(true);
  for (int i = 0; i < 10; ++i) e.advance(block);
  const float reached = e.value();
  EXPECT_GT(reached, 0.05f);
  EXPECT_LT(reached, 0.1f);
  e.release();
  EXPECT_EQ(e.stage, 4);
  EXPECT_FLOAT_EQ(e.startLevel, reached);
  EXPECT_FLOAT_EQ(e.value(), reached);
}

TEST(VoiceEnvelope, HoldModes) {
  // Oneshot runs into a release that holds the sustain level.
  VoiceAmpEnvelope oneshot;
  oneshot.load(aeg(0, 0, 1, 10), rate);
  oneshot.trigger(true);
  oneshot.setHoldMode(VoiceAmpEnvelope::Oneshot);
  blocksInStage(oneshot);
  EXPECT_EQ(oneshot.stage, 4);
  EXPECT_EQ(oneshot.step, 0.0);
  for (int i = 0; i < 100; ++i) oneshot.advance(block);
  EXPECT_FLOAT_EQ(oneshot.output, 0.5f);
  oneshot.release();  // a note-off does not move it
  EXPECT_EQ(oneshot.step, 0.0);

  // Trigger runs through sustain into a moving release without a note-off.
  VoiceAmpEnvelope held;
  held.load(aeg(0, 0, 1, 10), rate);
  held.trigger(true);
  held.setHoldMode(VoiceAmpEnvelope::Trigger);
  blocksInStage(held);
  EXPECT_EQ(held.stage, 4);
  EXPECT_GT(held.step, 0.0);
}

TEST(VoiceEnvelope, EveryChangeOfTheStepKeepsItsBlockStep) {
  // advance takes a block's move from blockStep: every way the step changes (a stage's start,
  // its end into sustain, release or idle, a load while running, a release, a frozen release,
  // a reset, a time modulation) leaves the two agreeing to the bit.
  const auto agree = [](const auto& e) {
    return std::bit_cast<std::uint64_t>(e.blockStep) == std::bit_cast<std::uint64_t>(double(block) * e.step);
  };
  struct Case {
    const char* name;
    std::array<float, 4> times;
    VoiceAmpEnvelope::HoldMode mode;
    float timeMod;
  };
  const Case cases[] = {
      {"into sustain, then released", {3, 5, 8, 6}, VoiceAmpEnvelope::Normal, 0},
      {"zero times at the trigger", {0, 0, 4, 2}, VoiceAmpEnvelope::Normal, 0},
      {"sustain passed into the release", {2, 2, 3, 4}, VoiceAmpEnvelope::Trigger, 0},
      {"a frozen release", {1, 1, 2, 5}, VoiceAmpEnvelope::Oneshot, 0},
      {"time modulated", {7, 9, 11, 13}, VoiceAmpEnvelope::Normal, -0.3f},
  };
  for (const Case& c : cases) {
    VoiceAmpEnvelope e;
    e.timeMod = c.timeMod;
    e.load(aeg(c.times[0], c.times[1], c.times[2], c.times[3]), rate);
    e.trigger(true);
    e.setHoldMode(c.mode);
    EXPECT_TRUE(agree(e)) << c.name;
    for (int i = 0; i < 400; ++i) {
      if (i == 100) e.load(aeg(c.times[0], c.times[1], c.times[2] * 2, c.times[3], 0.3f), rate);
      if (i == 200) e.release();
      e.advance(block);
      ASSERT_TRUE(agree(e)) << c.name << " at block " << i << ", stage " << e.stage;
    }
    // The release ran out into idle, but where it holds.
    EXPECT_EQ(e.running(), c.mode == VoiceAmpEnvelope::Oneshot) << c.name;
    e.reset();
    EXPECT_TRUE(agree(e)) << c.name;
  }
  VoiceEnvelope env;
  detail::EnvParams p;
  p.time = {2, 3, 5};
  env.load(p, rate);
  env.trigger(true);
  for (int i = 0; i < 300; ++i) {
    if (i == 100) env.release();
    env.advance(block);
    ASSERT_TRUE(agree(env)) << "modulation envelope at block " << i << ", stage " << env.stage;
  }
}

TEST(VoiceEnvelope, ModulationEnvelopeEndsAtItsLastLevel) {
  detail::EnvParams p;
  p.time = {0, 0, 10};
  p.level = {0, 1, 0.6f, 0.25f};
  p.curve = {0, 0, 0};
  VoiceEnvelope e;
  e.load(p, rate);
  e.trigger(true);
  EXPECT_EQ(e.stage, 2);
  EXPECT_FLOAT_EQ(e.output, 0.6f);
  e.release();
  while (e.running()) e.advance(block);
  EXPECT_EQ(e.output, 0.0f);
  e.advance(block);
  EXPECT_FLOAT_EQ(e.output, 0.25f);
  // A retrigger from idle without restart starts from the last level.
  e.trigger(false);
  EXPECT_EQ(e.stage, 2);
  e.passSustain = true;
  e.release();
  EXPECT_EQ(e.stage, 2);
}

TEST(VoiceEnvelope, ReloadKeepsARunningStageGoing) {
  VoiceAmpEnvelope e;
  e.load(aeg(0, 0, 0, 10), rate);
  e.trigger(true);
  ASSERT_EQ(e.stage, 3);
  // A new sustain level is reached within the decay-2 time and held.
  e.load(aeg(0, 0, 1, 10, 0.2f), rate);
  blocksInStage(e, 3);
  EXPECT_EQ(e.stage, 3);
  EXPECT_FLOAT_EQ(e.value(), 0.2f);
  VoiceEnvelope idle;
  idle.load(detail::EnvParams(), rate);
  EXPECT_EQ(idle.step, 0.0);
  EXPECT_EQ(idle.span, 0.0f);
}

TEST(VoiceEnvelope, EveryBlockInAStageIsTheValueAtItsPosition) {
  // A block's output is value() at the position it reached, times the amplitude, bit for bit,
  // through every shape; a stage with a negative time runs backwards and holds its start.
  struct Case {
    const char* name;
    float attack, curve;
  };
  const Case cases[] = {{"linear", 20, 0}, {"slow start", 15, 1}, {"fast start", 15, -1},
                        {"half slow", 9, 0.5f}, {"half fast", 9, -0.5f}, {"negative time", -10, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceAmpEnvelope e;
    SoundParameters::Aeg a = aeg(c.attack, 20, 5, 30);
    a.curve = {c.curve, c.curve, c.curve, c.curve};
    e.load(a, rate);
    e.trigger(true);
    e.ampMod = 0.25f;
    for (int b = 0; b < 40 && e.stage == 1; ++b) {
      const float out = e.advance(block);
      if (e.stage != 1) break;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(e.value() * (e.base + e.ampMod)))
          << "block " << b;
    }
    if (c.attack < 0) {
      EXPECT_LT(e.position, 0.0);
      EXPECT_EQ(e.value(), e.startLevel);
    }
  }
}

TEST(VoiceEnvelope, ALoadWhileAStageRunsShapesItsNextBlocksByTheNewCurve) {
  // Each stage keeps its shape's term in x beside the shape: a load that changes the curves
  // changes both, in the attack and in the release alike.
  struct Case {
    float from, to;
    bool released;
  };
  const Case cases[] = {{0, 1, false}, {1, -1, false}, {-1, 0.5f, false}, {-0.5f, 0, false},
                        {0.5f, -0.5f, true}, {-1, 1, true}, {0, -0.25f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << (c.released ? ", released" : ""));
    VoiceAmpEnvelope e;
    SoundParameters::Aeg a = aeg(20, 20, 5, 30);
    a.curve = {c.from, c.from, c.from, c.from};
    e.load(a, rate);
    e.trigger(true);
    if (c.released) e.release();
    for (int b = 0; b < 3; ++b) e.advance(block);
    a.curve = {c.to, c.to, c.to, c.to};
    e.load(a, rate);
    const std::int32_t stage = e.stage;
    const float out = e.advance(block);
    ASSERT_EQ(e.stage, stage);
    const float x = float(std::max(e.position, 0.0));
    const float made = (stageShape(c.to, x) * e.span + e.startLevel) * (e.base + e.ampMod);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(made));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(e.value()), std::bit_cast<std::uint32_t>(stageShape(c.to, x) * e.span + e.startLevel));
  }
}

namespace {

// What an envelope's next blocks are made of; both envelopes of a pair see the same.
struct UnreadCase {
  const char* name;
  detail::EnvParams params;
  int releaseAt;        // block of the release, or -1
  int reloadAt;         // block at which params2 is loaded, or -1
  detail::EnvParams params2;
  int readEvery;        // the unread one is settled and compared every so many blocks
  // The time modulation from the trigger on: a rate factor other than a power of two gives steps
  // of more bits than a float's, whose sums round.
  float timeMod = 0;
};

detail::EnvParams envParams(std::array<float, 3> time, std::array<float, 3> curve, float amp = 1.0f) {
  detail::EnvParams p;
  p.amp = amp;
  p.time = time;
  p.level = {0.1f, 1.0f, 0.45f, 0.05f};
  p.curve = curve;
  return p;
}

std::uint32_t bitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }

std::array<UnreadCase, 7> unreadCases() {
  return {{
      {"every shape, released in the decay", envParams({4, 9, 30}, {-1, 0.5f, 0}), 30, -1, {}, 3},
      {"slow starts, released while held", envParams({2, 3, 20}, {1, 1, 1}), 200, -1, {}, 7},
      {"fast starts, reloaded in the decay", envParams({3, 12, 25}, {-0.5f, -1, -0.25f}), 150, 20,
       envParams({1, 6, 5}, {0.25f, 0, 1}, 0.5f), 5},
      {"zero times pass at the trigger", envParams({0, 0, 15}, {0, 0, -1}), 10, -1, {}, 1},
      {"sustain passed through, never read", envParams({2, 2, 8}, {0.5f, -0.5f, 0}), -1, -1, {}, 100000},
      {"reloaded while held", envParams({1, 2, 40}, {0, 0, 0}), 120, 60, envParams({1, 2, 40}, {0, 0, 0}, 2.0f), 11},
      {"long stages under a time modulation", envParams({150, 100, 100}, {0.5f, -0.5f, 0}), 350, -1, {}, 9, -0.07f},
  }};
}

} // namespace

TEST(VoiceEnvelope, UnreadBlocksSettleToTheOutputOfEveryBlockAdvanced) {
  // One envelope advances every block, the other skips its outputs and is settled now and
  // then: at every settle, and after every release, reload and stage end, both hold the same
  // bits. The amplitude modulation moves at every block, as a matrix row would move it.
  for (const UnreadCase& c : unreadCases()) {
    SCOPED_TRACE(c.name);
    VoiceEnvelope every, unread;
    for (VoiceEnvelope* e : {&every, &unread}) {
      e->load(c.params, rate);
      e->timeMod = c.timeMod;
      e->trigger(true);
      e->passSustain = c.readEvery == 100000;
    }
    int stageEnds = 0;
    const auto same = [&](int b, const char* at) {
      unread.settle();
      ASSERT_EQ(bitsOf(unread.output), bitsOf(every.output)) << at << " " << b;
      ASSERT_EQ(unread.stage, every.stage) << at << " " << b;
      ASSERT_EQ(unread.position, every.position) << at << " " << b;
      ASSERT_EQ(bitsOf(unread.startLevel), bitsOf(every.startLevel)) << at << " " << b;
    };
    for (int b = 0; b < 400; ++b) {
      if (b == c.reloadAt) {
        every.load(c.params2, rate);
        unread.load(c.params2, rate);
        same(b, "reload");
      }
      if (b == c.releaseAt) {
        every.release();
        unread.release();
        same(b, "release");
      }
      every.ampMod = unread.ampMod = 0.01f * float(b % 13);
      const auto stage = every.stage;
      every.advance(block);
      // Now and then a block is read straight after unread ones, with no settle between: it
      // makes its own output, and nothing is left due.
      const bool readNow = b % 17 == 5;
      if (readNow)
        unread.advance(block);
      else
        unread.advanceUnread(block);
      if (readNow) {
        ASSERT_FALSE(unread.due) << b;
        ASSERT_EQ(bitsOf(unread.output), bitsOf(every.output)) << b;
      }
      if (every.stage != stage) {
        ++stageEnds;
        ASSERT_FALSE(unread.due) << b;  // a stage's end makes the output at once
        same(b, "stage end");
      }
      if (b % c.readEvery == 0) same(b, "read");
    }
    same(400, "end");
    EXPECT_GE(stageEnds, 1);
  }
}

TEST(VoiceEnvelope, UnreadRunsOfBlocksAreTheirBlocksOneByOne) {
  // One envelope takes its unread blocks one call each, the other a run of them in one call,
  // runs of 0 to 40 blocks, through every stage, its end and the idle blocks after it; the
  // amplitude modulation moves between runs only. After every run both hold the same bits.
  constexpr int runs[] = {1, 2, 0, 5, 16, 3, 40, 7, 1, 33, 12};
  for (const UnreadCase& c : unreadCases()) {
    SCOPED_TRACE(c.name);
    VoiceEnvelope single, batched;
    for (VoiceEnvelope* e : {&single, &batched}) {
      e->load(c.params, rate);
      e->timeMod = c.timeMod;
      e->trigger(true);
      e->passSustain = c.readEvery == 100000;
    }
    int b = 0, stageEnds = 0;
    bool wentIdle = false;
    for (int r = 0; b < 700; ++r) {
      const int n = runs[r % std::size(runs)];
      if (c.releaseAt >= b && c.releaseAt < b + n) {
        single.release();
        batched.release();
      }
      single.ampMod = batched.ampMod = 0.02f * float(r % 7);
      for (int k = 0; k < n; ++k) {
        const auto stage = single.stage;
        single.advanceUnread(block);
        stageEnds += single.stage != stage;
      }
      batched.advanceUnreadBlocks(block, std::size_t(n));
      b += n;
      ASSERT_EQ(batched.stage, single.stage) << b;
      ASSERT_EQ(batched.position, single.position) << b;
      ASSERT_EQ(batched.step, single.step) << b;
      ASSERT_EQ(batched.due, single.due) << b;
      ASSERT_EQ(bitsOf(batched.dueGain), bitsOf(single.dueGain)) << b;
      ASSERT_EQ(bitsOf(batched.output), bitsOf(single.output)) << b;
      ASSERT_EQ(bitsOf(batched.startLevel), bitsOf(single.startLevel)) << b;
      ASSERT_EQ(bitsOf(batched.span), bitsOf(single.span)) << b;
      if (r % 3 == 0) {
        single.settle();
        batched.settle();
        ASSERT_EQ(bitsOf(batched.output), bitsOf(single.output)) << b;
      }
      wentIdle = wentIdle || !single.running();
    }
    EXPECT_GE(stageEnds, 1);
    EXPECT_EQ(wentIdle, c.releaseAt >= 0 || single.passSustain);
  }
}

TEST(VoiceEnvelope, SettledRunsOfBlocksSeeEveryChangeBetweenThem) {
  // One envelope takes each run of unread blocks and settles after it; the other takes the
  // same run through settleAfter, which leaves an idle or held envelope as it is. Between runs
  // the amplitude modulation moves (and comes back), and the envelope is reloaded (at another
  // amplitude, or another sustain level alone), released and triggered again: after every run
  // both hold the same bits.
  constexpr int runs[] = {2, 2, 1, 0, 3, 2, 2, 16, 2, 0, 1, 2};
  for (const UnreadCase& c : unreadCases()) {
    SCOPED_TRACE(c.name);
    VoiceEnvelope plain, settled;
    for (VoiceEnvelope* e : {&plain, &settled}) {
      e->load(c.params, rate);
      e->timeMod = c.timeMod;
      e->trigger(true);
      e->passSustain = c.readEvery == 100000;
    }
    int b = 0, heldRuns = 0;
    for (int r = 0; b < 900; ++r) {
      const int n = runs[r % std::size(runs)];
      const bool within = c.releaseAt >= b && c.releaseAt < b + n;
      if (within) {
        plain.release();
        settled.release();
      }
      if (c.reloadAt >= b && c.reloadAt < b + n) {
        plain.load(c.params2, rate);
        settled.load(c.params2, rate);
      }
      if (r == 40) {
        // The same amplitude, another sustain level: a held envelope moves on to it.
        detail::EnvParams other = c.params;
        other.level[2] = 0.7f;
        plain.load(other, rate);
        settled.load(other, rate);
      }
      if (r == 58) {
        plain.trigger(false);
        settled.trigger(false);
      }
      // Steady for a while, then moved, then back to a value it had.
      plain.ampMod = settled.ampMod = r % 9 < 6 ? 0.0f : r % 9 == 6 ? 0.25f : r % 9 == 7 ? -0.125f : 0.0f;
      heldRuns += settled.held && !within;
      plain.advanceUnreadBlocks(block, std::size_t(n));
      plain.settle();
      settled.settleAfter(block, std::size_t(n));
      b += n;
      ASSERT_EQ(bitsOf(settled.output), bitsOf(plain.output)) << b;
      ASSERT_EQ(settled.stage, plain.stage) << b;
      ASSERT_EQ(settled.position, plain.position) << b;
      ASSERT_EQ(settled.step, plain.step) << b;
      ASSERT_EQ(settled.due, plain.due) << b;
      ASSERT_EQ(bitsOf(settled.startLevel), bitsOf(plain.startLevel)) << b;
    }
    EXPECT_GE(heldRuns, 1);
  }
}

TEST(VoiceEnvelope, SteppedRunsSettleWhenReadToTheBitsOfSettledRuns) {
  // stepAfter leaves the output to make: one envelope takes each run so and is settled only
  // now and then (rows read it only as they bind), the other takes every run through
  // settleAfter. Between runs the amplitude modulation moves and the envelope is reloaded and
  // released, which settle it first; whenever the stepped one is settled both hold the same bits.
  // A third takes the runs owed to it only where they must be taken (stepAfterRest): before its
  // gain moves, a release or a reload, and where it is read.
  constexpr int runs[] = {2, 1, 0, 3, 2, 16, 2};
  for (const UnreadCase& c : unreadCases()) {
    SCOPED_TRACE(c.name);
    VoiceEnvelope settled, stepped, owed;
    for (VoiceEnvelope* e : {&settled, &stepped, &owed}) {
      e->load(c.params, rate);
      e->timeMod = c.timeMod;
      e->trigger(true);
      e->passSustain = c.readEvery == 100000;
    }
    std::size_t due = 0;
    const auto pay = [&] {
      owed.stepAfterRest(block, due);
      due = 0;
    };
    int b = 0;
    for (int r = 0; b < 900; ++r) {
      const int n = runs[r % std::size(runs)];
      if (c.releaseAt >= b && c.releaseAt < b + n) {
        pay();
        settled.release();
        stepped.release();
        owed.release();
      }
      if (c.reloadAt >= b && c.reloadAt < b + n) {
        pay();
        settled.load(c.params2, rate);
        stepped.load(c.params2, rate);
        owed.load(c.params2, rate);
      }
      const float ampMod = r % 9 < 6 ? 0.0f : r % 9 == 6 ? 0.25f : r % 9 == 7 ? -0.125f : 0.0f;
      if (bitsOf(ampMod) != bitsOf(owed.ampMod)) pay();
      settled.ampMod = stepped.ampMod = owed.ampMod = ampMod;
      settled.settleAfter(block, std::size_t(n));
      stepped.stepAfter(block, std::size_t(n));
      due += std::size_t(n);
      b += n;
      ASSERT_EQ(stepped.stage, settled.stage) << b;
      ASSERT_EQ(stepped.position, settled.position) << b;
      if (r % 4 != 3) continue;
      stepped.settle();
      ASSERT_EQ(bitsOf(stepped.output), bitsOf(settled.output)) << b;
      pay();
      owed.settle();
      ASSERT_EQ(owed.stage, settled.stage) << b;
      ASSERT_EQ(owed.position, settled.position) << b;
      ASSERT_EQ(bitsOf(owed.output), bitsOf(settled.output)) << b;
    }
  }
}
