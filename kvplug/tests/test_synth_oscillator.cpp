#include "synthtest.h"

#include <kvplug/synth/oscillator.h>
#include <kvplug/synth/ramosc.h>

#include <gtest/gtest.h>

#include <variant>

using namespace KVPlug::Synth;
using KVPlug::StartOffset;
using State = Oscillator::PlayState;
using Trigger = Oscillator::Trigger;

namespace {

// Play information that counts how often it was destroyed.
struct Counted {
  int* destroyed;
  int value;
  ~Counted() { ++*destroyed; }
};
struct CountedDeleter final : State::_Deleter {
  void destroy(State& s) const noexcept override { s.as<Counted>().~Counted(); }
};
const CountedDeleter countedDeleter;

// The smallest oscillator: the base start and nothing to render.
struct Plain final : Oscillator {
  StartOffsetValue startOffset(const Trigger&, const StartOffsetValue& o, const StartOffsetValue&) const override {
    return o;
  }
  RenderResult render(const KVPlug::DSPContext&, float* const*, int, int frames, int, std::uint8_t channels, PlayState&,
                      short) const noexcept override {
    return {channels, frames};
  }
};

StartOffsetValue T(float v) { return StartOffsetValue(std::in_place_index<0>, v); }
StartOffsetValue P(float v) { return StartOffsetValue(std::in_place_index<1>, v); }
StartOffsetValue E(float v) { return StartOffsetValue(std::in_place_index<2>, v); }
StartOffsetValue S(std::uint32_t v) { return StartOffsetValue(std::in_place_index<3>, v); }

} // namespace

TEST(PlayState, LifecycleAndReset) {
  Plain osc;
  const auto ctx = SynthTest::contextAt(44100);
  State s;
  EXPECT_FALSE(s.isActive());
  EXPECT_EQ(osc.position(s), -1.0);

  Trigger silent;  // key 0, velocity 0: a start that counts as idle
  EXPECT_TRUE(osc.init(ctx, s, silent));
  EXPECT_FALSE(s.isActive());

  Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.reverse = 1;
  EXPECT_TRUE(osc.init(ctx, s, t));
  EXPECT_TRUE(s.isActive());
  EXPECT_EQ(s.direction, -2.0f);
  EXPECT_EQ(s.inputMask, 0);
  EXPECT_FALSE(osc.init(ctx, s, t));  // already running

  int destroyed = 0;
  s.emplace<Counted>(countedDeleter, &destroyed, 7);
  s.reset();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(s.deleter, nullptr);
  EXPECT_EQ(s.done, 1);
  EXPECT_FALSE(s.isActive());
  EXPECT_EQ(osc.position(s), -1.0);
  s.reset();  // nothing left to release
  EXPECT_EQ(destroyed, 1);
}

TEST(PlayState, MovesTakeThePlayInformationOnly) {
  int destroyed = 0;
  {
    State a;
    a.key = 60;
    a.velocity = 1;
    a.position = 42;
    a.emplace<Counted>(countedDeleter, &destroyed, 7);

    State b(std::move(a));
    EXPECT_EQ(b.deleter, &countedDeleter);
    EXPECT_EQ(b.as<Counted>().value, 7);
    EXPECT_EQ(b.position, 0);  // the header is not transferred
    EXPECT_EQ(b.key, 0);
    EXPECT_EQ(a.deleter, nullptr);
    EXPECT_EQ(a.position, 42);  // the source keeps its header
    EXPECT_EQ(destroyed, 0);

    State c;
    c.emplace<Counted>(countedDeleter, &destroyed, 9);
    c = std::move(b);  // c's own play information is released first
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(c.as<Counted>().value, 7);
    EXPECT_EQ(b.deleter, nullptr);
  }
  EXPECT_EQ(destroyed, 2);  // the destructor releases what c held
}

TEST(Oscillator, ConnectsTheInputsItKnows) {
  const auto wave = SynthTest::sineWave(100, 1, 44100, 0.01);
  SingleWaveRamSampleOscillator ram(&wave->info, &wave->data, {0, 100}, 0);
  Plain plain;
  const float pitch = 120, wt = 0.5f, buffer[4] = {};
  const Oscillator::InputBinding bindings[] = {{"pitch", &pitch, buffer}, {"wtpos", &wt, buffer}, {"loop_end", &wt, buffer}};
  State s;
  plain.init(SynthTest::contextAt(44100), s, Trigger{60, 100});  // inputs are cleared at a start
  plain.connectInputs(s, bindings, 3);
  EXPECT_EQ(s.inputMask, 1);  // only "pitch" is a base input

  ram.init(SynthTest::contextAt(44100), s, Trigger{60, 100});
  ram.connectInputs(s, bindings, 3);
  EXPECT_EQ(s.inputMask, 0b101);  // "wtpos" is not a RAM input
  EXPECT_EQ(s.inputValues[0], 120.0f);
  EXPECT_EQ(s.inputValues[2], 0.5f);
  EXPECT_EQ(s.inputBuffers[2], buffer);
  EXPECT_EQ(s.inputBuffers[1], nullptr);
}

TEST(StartOffset, SumsInTheUnitOfTheOffset) {
  auto wave = SynthTest::sineWave(44100, 1, 44100, 0.01);
  SingleWaveRamSampleOscillator osc(&wave->info, &wave->data, {0, 44100}, 0);
  const Trigger t{60, 100};
  struct Case {
    StartOffsetValue offset, modulation, want;
  } cases[] = {
      {P(10), P(95), P(100)},
      {T(99000), T(5000), T(100000)},
      {S(10), S(5), S(15)},
      {S(0xFFFFFFF0u), S(0x20), S(0x10)},  // frames wrap in 32 bits
      {P(10), S(4410), P(20)},
      {T(100), S(22050), T(600)},
      {P(50), T(-1e9f), P(50)},  // a negative time converts to 0 frames
      {T(0), P(std::nanf("")), T(0)},
  };
  for (const Case& c : cases) {
    const StartOffsetValue r = osc.startOffset(t, c.offset, c.modulation);
    EXPECT_EQ(r.index(), c.want.index());
    EXPECT_EQ(r, c.want) << "offset kind " << c.offset.index();
  }
  // Without a wave: 0 frames.
  SingleWaveRamSampleOscillator none(nullptr, nullptr, {0, 0}, 0);
  EXPECT_EQ(none.startOffset(t, P(50), P(10)), S(0));
}

TEST(StartOffset, FramesOfEveryUnit) {
  auto wave = SynthTest::sineWave(1000, 1, 44100, 0.01);
  KVPlug::Wave::DataInfo& info = wave->info;
  info.rootKey = 69;  // 440 Hz: a period of 100 frames at 44100 Hz
  info.start = 0;
  info.end = 1000;
  EXPECT_EQ(startOffsetToFrames(E(50), info), 50u);
  EXPECT_EQ(startOffsetToFrames(T(10), info), 441u);
  EXPECT_EQ(startOffsetToFrames(P(12.5f), info), 125u);
  EXPECT_EQ(startOffsetToFrames(S(77), info), 77u);
  info.rootKey = KVPlug::Wave::Info::NoRoot;
  EXPECT_EQ(startOffsetToFrames(E(50), info), 500u);  // half the play range
  info.rootKey = 69;
  info.fineTune = 50;  // whole hundreds of cents only
  EXPECT_EQ(startOffsetToFrames(E(50), info), 50u);
  EXPECT_NEAR(std::get<2>(convertStartOffset(S(50), StartOffset::Phase, info)), 100.0 * 50 * 440 / 44100, 1e-4);
  EXPECT_EQ(convertStartOffset(S(441), StartOffset::Time, info), T(10));

  // An empty play range neither divides by zero nor takes a remainder by zero.
  info.end = 0;
  EXPECT_EQ(startOffsetToFrames(E(50), info), 0u);
  EXPECT_EQ(convertStartOffset(S(50), StartOffset::Percent, info), P(0));
  info.rootKey = KVPlug::Wave::Info::NoRoot;
  EXPECT_EQ(convertStartOffset(S(50), StartOffset::Phase, info), E(0));
}

namespace {

struct Wrapper final : AbstractWrapperOscillator {
  using AbstractWrapperOscillator::AbstractWrapperOscillator;
  bool init(const KVPlug::DSPContext& ctx, PlayState& s, Trigger t) const noexcept override {
    s.reset();
    s.emplace<WrapperState>(wrapperDeleter());
    return AbstractWrapperOscillator::init(ctx, s, t);
  }
  RenderResult render(const KVPlug::DSPContext& c, float* const* o, int off, int n, int b, std::uint8_t ch,
                      PlayState& s, short k) const noexcept override {
    return wrapped().render(c, o, off, n, b, ch, *innerState(s), k);
  }
};

} // namespace

TEST(WrapperOscillator, PlaysTheWrappedOscillatorOnItsInnerState) {
  auto wave = SynthTest::sineWave(1000, 1, 22050, 0.01);
  SingleWaveRamSampleOscillator ram(&wave->info, &wave->data, {0, 1000}, 0);
  Wrapper w(ram);
  const auto ctx = SynthTest::contextAt(44100);
  State s;
  EXPECT_EQ(w.position(s), -1.0);
  EXPECT_EQ(w.sourceRate(ctx, s), 44100.0);
  Trigger t{60, 100};
  t.startOffset = S(100);
  EXPECT_FALSE(w.init(ctx, s, t));
  ASSERT_NE(AbstractWrapperOscillator::innerState(s), nullptr);
  EXPECT_TRUE(s.isActive());
  EXPECT_EQ(w.position(s), 100.0);
  EXPECT_EQ(w.sourceRate(ctx, s), 22050.0);
  EXPECT_EQ(w.startOffset(t, P(10), P(5)), P(15));
  s.reset();  // releases the inner state with the wrapper's
  EXPECT_EQ(AbstractWrapperOscillator::innerState(s), nullptr);
  // Without a wrapper state of its own the start plays nothing.
  EXPECT_FALSE(static_cast<const AbstractWrapperOscillator&>(w).AbstractWrapperOscillator::init(ctx, s, t));
  EXPECT_FALSE(s.isActive());
}
