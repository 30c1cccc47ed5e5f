// Sound parameters: defaults, comparison and copies, offsets between two sounds and their
// application, each sum limited to its field's bounds.
#include <omengine/soundparams.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>

using namespace OMEngine;
using Start = KVPlug::StartOffset::Value;
using KVPlug::Modulation::Curve;

namespace {

// The index picks the variant's alternative, because a bare float would not tell milliseconds from
// percent.
Start ms(float v) { return Start(std::in_place_index<0>, v); }
Start percent(float v) { return Start(std::in_place_index<1>, v); }
// The count is unsigned, so a negative one is passed wrapped around: -1000 becomes 4294966296.
Start frames(std::uint32_t v) { return Start(std::in_place_index<3>, v); }

} // namespace

TEST(SoundParameters, DefaultsCompareAndGiveZeroOffsets) {
  SoundParameters a, b;
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.unison, 1);
  EXPECT_EQ(a.aeg.time[SoundParameters::Aeg::Release], 50.0f);
  EXPECT_EQ(a.filter2.slope, KVPlug::Filters::SvfLTP::Slope::dB12);
  EXPECT_EQ(a.lfo[0].sync, Sync::Key);
  EXPECT_TRUE(a.insert.isEmpty());
  const auto o = a.offsetsFrom(b);
  // Two equal sounds give a result that is present and zero. An empty result means something else:
  // that the difference cannot be told as offsets.
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->isZero());
  // A NaN on either side counts as equal.
  a.pan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(a == b);
}

TEST(SoundParameters, DifferencesThatAreNoOffsets) {
  // Each case changes one field that offsets cannot carry. The value set must differ from the
  // field's default, or the sound would still equal the base and the case would fail.
  const std::pair<const char*, std::function<void(SoundParameters&)>> cases[] = {
      {"glide mode", [](SoundParameters& s) { s.glideMode = GlideMode::All; }},
      {"lfo type", [](SoundParameters& s) { s.lfo[0].type = KVPlug::Modulation::LFO::Type::Square; }},
      {"lfo mode", [](SoundParameters& s) { s.lfo[1].mode = KVPlug::Modulation::LFO::Mode::Tempo; }},
      {"lfo sync", [](SoundParameters& s) { s.lfo[0].sync = Sync::Voice; }},
      {"seq mode", [](SoundParameters& s) { s.seq[2].mode = KVPlug::Modulation::LFO::Mode::Tempo; }},
      {"seq sync", [](SoundParameters& s) { s.seq[0].sync = Sync::None; }},
      {"filter type", [](SoundParameters& s) { s.filter1.type = KVPlug::Filters::Biquad::Type::LowPass; }},
      {"filter slope", [](SoundParameters& s) { s.filter2.slope = KVPlug::Filters::SvfLTP::Slope::dB24; }},
      {"env curve", [](SoundParameters& s) { s.env[1].curve[2] = 0.5f; }},
      {"aeg curve", [](SoundParameters& s) { s.aeg.curve[0] = 0.0f; }},
      {"volume", [](SoundParameters& s) { s.volume = 0.5f; }},
      {"pan", [](SoundParameters& s) { s.pan = 0.5f; }},
      {"velocity curve", [](SoundParameters& s) { s.velocityCurve = KVLib::makeRef<VelocityCurve>(Curve::Shape::Inverse); }},
      {"insert", [](SoundParameters& s) { s.insert.setType(Insert::Type::Chorus); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    SoundParameters base, s;
    change(s);
    EXPECT_FALSE(s == base);
    // The whole result is empty, not a partial set of offsets that would silently lose the change.
    EXPECT_FALSE(s.offsetsFrom(base));
  }
}

TEST(SoundParameters, OffsetsRoundTrip) {
  SoundParameters base, s;
  // The values lie within their fields' bounds, since applying limits each sum and a value outside
  // would not come back. Unison, for example, goes from 1 to 3 as an offset of 2.
  s.aeg.time[SoundParameters::Aeg::Attack] = 120;
  s.env[0].level[1] = 0.25f;
  s.lfo[1].rate = 3;
  s.lfo[1].beat = KVPlug::BeatTraits::Length(10);
  s.seq[0].depth = -0.5f;
  s.filter1.cutoff = 500;
  s.filter2.resonance = 0.4f;
  s.sends[2].level = 0.5f;
  s.unison = 3;
  s.unisonSpread = 40;
  s.velocityOffset = 20;
  s.start = ms(250);
  const auto o = s.offsetsFrom(base);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->isZero());
  SoundParameters applied = base;
  applied.applyOffsets(*o);
  EXPECT_TRUE(applied == s);
  // Offsets in one amplitude-envelope field alone are offsets too.
  SoundParameterOffsets aegOnly;
  aegOnly.aeg.level[3] = -0.1f;
  EXPECT_FALSE(aegOnly.isZero());
  EXPECT_FALSE(aegOnly == SoundParameterOffsets());
}

TEST(SoundParameters, StartOffsetsStaySigned) {
  struct Case {
    Start value, base, offset;
  };
  // Each offset is value minus base in the same unit. For frames, 10 - 1010 wraps to the unsigned
  // form of -1000, and adding 1010 to it wraps back to 10.
  const Case cases[] = {
      {ms(100), ms(300), ms(-200)},           // an earlier region start is kept
      {ms(300), ms(100), ms(200)},
      {percent(10), ms(300), ms(0)},          // another alternative: no offset
      {percent(10), percent(60), percent(-50)},
      {frames(10), frames(1010), frames(std::uint32_t(-1000))},
      {ms(5), ms(5), ms(0)},
  };
  for (const Case& c : cases) {
    SoundParameters base, s;
    base.start = c.base;
    s.start = c.value;
    const auto o = s.offsetsFrom(base);
    // A start in another unit still gives a result, unlike the differences in the test above; the
    // start's part of it is just zero milliseconds.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->start, c.offset) << c.offset.index();
    // Across units the zero offset cannot bring the value back, so the way back is checked for
    // matching units.
    if (c.value.index() == c.base.index()) {
      base.applyOffsets(*o);
      EXPECT_EQ(base.start, c.value);
    }
  }
}

TEST(SoundParameters, ApplyLimitsEverySum) {
  // `set` prepares the sound and the offsets, and `check` sees the sound after they have been
  // applied.
  struct Case {
    const char* name;
    std::function<void(SoundParameters&, SoundParameterOffsets&)> set;
    std::function<void(const SoundParameters&)> check;
  };
  // Some sums need care with their type. Velocity 100 + 50 is 150, beyond a signed byte, and must
  // be limited to 127 before it is narrowed. A unison offset of 251 stands for -5: 3 - 5 is
  // limited to 1, where an unsigned reading would end at the top. Frames go onto a time as plain
  // numbers: 99500 + 1000 is limited to 100000, and 300 - 1000 to 0. The same offset of -3 stops
  // at -1 for an envelope level but at 0 for an amplitude-envelope level.
  const Case cases[] = {
      {"velocity offset", [](SoundParameters& s, SoundParameterOffsets& o) { s.velocityOffset = 100; o.velocityOffset = 50; },
       [](const SoundParameters& s) { EXPECT_EQ(s.velocityOffset, 127); }},
      {"unison down", [](SoundParameters& s, SoundParameterOffsets& o) { s.unison = 3; o.unison = 251; },
       [](const SoundParameters& s) { EXPECT_EQ(s.unison, 1); }},
      {"unison up", [](SoundParameters& s, SoundParameterOffsets& o) { s.unison = 6; o.unison = 5; },
       [](const SoundParameters& s) { EXPECT_EQ(s.unison, 6); }},
      {"frames onto time", [](SoundParameters& s, SoundParameterOffsets& o) { s.start = ms(99500); o.start = frames(1000); },
       [](const SoundParameters& s) { EXPECT_EQ(s.start, ms(100000)); }},
      {"negative frames onto time", [](SoundParameters& s, SoundParameterOffsets& o) { s.start = ms(300); o.start = frames(std::uint32_t(-1000)); },
       [](const SoundParameters& s) { EXPECT_EQ(s.start, ms(0)); }},
      {"cutoff high", [](SoundParameters& s, SoundParameterOffsets& o) { s.filter1.cutoff = 19000; o.filter1.cutoff = 5000; },
       [](const SoundParameters& s) { EXPECT_EQ(s.filter1.cutoff, 20000); }},
      {"cutoff low", [](SoundParameters& s, SoundParameterOffsets& o) { s.filter2.cutoff = 100; o.filter2.cutoff = -500; },
       [](const SoundParameters& s) { EXPECT_EQ(s.filter2.cutoff, 20); }},
      {"send level", [](SoundParameters&, SoundParameterOffsets& o) { o.sendLevel[1] = 5; },
       [](const SoundParameters& s) { EXPECT_EQ(s.sends[1].level, 2.0f); }},
      {"spread", [](SoundParameters&, SoundParameterOffsets& o) { o.unisonSpread = -40; },
       [](const SoundParameters& s) { EXPECT_EQ(s.unisonSpread, 0); }},
      {"lfo rate", [](SoundParameters& s, SoundParameterOffsets& o) { s.lfo[0].rate = 490; o.lfo[0].timing.rate = 20; },
       [](const SoundParameters& s) { EXPECT_EQ(s.lfo[0].rate, 500.0f); }},
      {"env level", [](SoundParameters&, SoundParameterOffsets& o) { o.env[1].level[0] = -3; },
       [](const SoundParameters& s) { EXPECT_EQ(s.env[1].level[0], -1.0f); }},
      {"aeg level", [](SoundParameters&, SoundParameterOffsets& o) { o.aeg.level[0] = -3; },
       [](const SoundParameters& s) { EXPECT_EQ(s.aeg.level[0], 0.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are new in each round, so a case sees the defaults plus what it sets itself.
    SoundParameters s;
    SoundParameterOffsets o;
    c.set(s, o);
    s.applyOffsets(o);
    c.check(s);
  }
}

TEST(SoundParameters, UserCurvesAreCopiedAndPresetCurvesShared) {
  SoundParameters a;
  a.velocityCurve = KVLib::makeRef<VelocityCurve>(Curve::Shape::User);
  SoundParameters b = a;
  // Stops the test if the curve is shared, as the edit below would then change both sounds.
  ASSERT_NE(b.velocityCurve.get(), a.velocityCurve.get());
  b.velocityCurve->values[5] = 99;
  EXPECT_NE(a.velocityCurve->values[5], 99);
  EXPECT_FALSE(a == b);
  // A preset curve is shared by pointer, so writing to its values through one sound would show in
  // the other.
  a.velocityCurve = KVLib::makeRef<VelocityCurve>(Curve::Shape::Exponential2);
  SoundParameters c;
  // Goes through the assignment operator, where `b` above was made by the copy constructor; both
  // must treat curves alike.
  c = a;
  EXPECT_EQ(c.velocityCurve.get(), a.velocityCurve.get());
}

TEST(SoundParameters, CopiesCloneTheInsert) {
  SoundParameters a;
  a.insert.setType(Insert::Type::Chorus);
  SoundParameters b = a;
  EXPECT_TRUE(a == b);
  // The units are separate objects although the sounds compare equal, so inserts are compared by
  // content and not by address.
  EXPECT_NE(a.insert.unit(), b.insert.unit());
  // The edit must stay in b's own unit; were the unit shared, the two sounds would still be equal.
  b.insert.param(0).set(KVPlug::Value(3.0f));
  EXPECT_FALSE(a == b);
  const SoundParameters& same = b;
  // This is self-assignment through a reference. An assignment that dropped its old insert before
  // cloning the source's would lose the insert here.
  b = same;
  EXPECT_EQ(b.insert.type(), Insert::Type::Chorus);
}

// A voice's copy takes every value but leaves what would allocate: the curve, the insert and the
// sequencer steps stay its own.
TEST(SoundParameters, VoiceCopyTakesValuesOnly) {
  SoundParameters a;
  a.velocityCurve = KVLib::makeRef<VelocityCurve>(Curve::Shape::User);
  a.insert.setType(Insert::Type::Chorus);
  // The sequencer gets both a new step count and new plain values, so the checks below can tell a
  // copy of the values from a copy of the whole sequencer.
  a.seq[1].steps.setNumSteps(4);
  a.seq[1].rate = 3;
  a.seq[1].syncMode = KVPlug::Modulation::Seq::SyncMode::Step;
  a.aeg.time[SoundParameters::Aeg::Attack] = 12;
  a.filter2.cutoff = 500;
  a.sends[2].level = 0.25f;
  a.start = percent(30);
  SoundParameters b;
  // Taken before the assignment, to show afterwards that the steps were not touched.
  const auto stepsBefore = b.seq[1].steps;
  b.assignValues(a);
  EXPECT_EQ(b.seq[1].rate, 3);
  EXPECT_EQ(b.seq[1].syncMode, KVPlug::Modulation::Seq::SyncMode::Step);
  EXPECT_EQ(b.aeg.time[SoundParameters::Aeg::Attack], 12);
  EXPECT_EQ(b.filter2.cutoff, 500);
  EXPECT_EQ(b.sends[2].level, 0.25f);
  EXPECT_EQ(b.start, percent(30));
  // The target had no curve and no insert, and it gains neither, although the source has both.
  // Code that uses such a copy must get them in another way.
  EXPECT_FALSE(b.velocityCurve);
  EXPECT_TRUE(b.insert.isEmpty());
  // Rate and sync mode of this same sequencer were taken over above, so the steps are left out on
  // their own.
  EXPECT_TRUE(b.seq[1].steps == stepsBefore);
}
