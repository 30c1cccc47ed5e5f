// Typed values: a Value of any alternative converted, limited in its wide domain and stored;
// enumerations by list position; the start offset keeping its alternative; the places a
// parameter reaches through its accessor.
#include "typed_fixtures.h"

#include <kvplug/param/typed/accessors.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using namespace TypedTest;

namespace {

// NaN compares false with each bound and has no integer value, so the tests pin where it lands:
// the lower bound for a limited number, zero for an unbounded unsigned one, false for a boolean,
// and a refusal for an enumeration.
const float fnan = std::numeric_limits<float>::quiet_NaN();
const double dinf = std::numeric_limits<double>::infinity();

// The parameter is bound to the local field by reference, so `set` converts, limits and writes
// into `p`, and the result is what the field really holds afterwards. An exception from `set`
// passes straight through; the enumeration tests rely on that.
template <typename P>
typename P::storage_type stored(const Value& v) {
  P p;
  _VParamImpl<P, P&> param(p, "");
  param.set(v);
  return p.value;
}

// Only `std::out_of_range` is turned into its message; another exception type escapes and fails
// the test. The text returned when nothing is thrown matches none of the expected messages, so a
// missing refusal shows up in the comparison.
template <typename F>
std::string outOfRange(F f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "<no exception>";
}

using ValueTest::u8;

} // namespace

// The order matters: the number is limited while still in a wide type and only then narrowed to
// the field's type. Many inputs are picked so that narrowing first would give a different,
// plausible result.
TEST(TypedValues, NumbersAreLimitedBeforeTheyAreNarrowed) {
  EXPECT_EQ(stored<T::Level_m1_1>(fnan), -1.f);
  EXPECT_EQ(stored<T::Level_m1_1>(dinf), 1.f);
  EXPECT_EQ(stored<T::Level_m1_1>(-dinf), -1.f);
  EXPECT_EQ(stored<T::Level_m1_1>(0.25), 0.25f);
  EXPECT_EQ(stored<T::Level_m1_1>(2.5f), 1.f);
  EXPECT_EQ(stored<T::Level_m1_1>(std::int32_t(-3)), -1.f);
  EXPECT_EQ(stored<T::Gain_0_2_d1>(0.5), 0.5f);
  EXPECT_EQ(stored<T::Freq_m9_10>(-9.5), -9.f);
  EXPECT_EQ(stored<T::Freq_m9_10>(10.5), 10.f);

  EXPECT_EQ(stored<T::FreqI_20_20000_d20000>(std::int32_t(20001)), 20000);
  EXPECT_EQ(stored<T::FreqI_20_20000_d20000>(19.9f), 20);
  EXPECT_EQ(stored<T::FreqI_20_20000_d20000>(fnan), 20);
  // Beyond 32 bits a number is too large, not -1 or the most negative integer.
  EXPECT_EQ(stored<T::FreqI_20_20000_d20000>(std::uint32_t(4294967295u)), 20000);
  // Converting 1e10 straight to a 32-bit integer is undefined in C++, so the upper bound has to be
  // applied while the value is still a double.
  EXPECT_EQ(stored<T::FreqI_20_20000_d20000>(1e10), 20000);
  EXPECT_EQ(stored<T::FreqI_20_20000_d20000>(std::int64_t(-5000000000LL)), 20);

  // As a signed 8-bit number 200 would be -56 and end at 0, the wrong end of the range.
  EXPECT_EQ(stored<T::Velocity_0_127>(std::int32_t(200)), 127);
  EXPECT_EQ(stored<T::Velocity_0_127>(127.9), 127);
  // Wrapped to eight bits, 300 becomes 44, which lies within 0 to 127 and would be stored
  // unnoticed.
  EXPECT_EQ(stored<T::Key_0_127>(std::int32_t(300)), 127);
  EXPECT_EQ(stored<T::Velocity_m50_50>(std::uint8_t(200)), 50);
  EXPECT_EQ(stored<T::PlainU8_1_32_d1>(300.7), 32);
  EXPECT_EQ(stored<T::PlainU8_1_32_d1>(std::int8_t(0)), 1);
  EXPECT_EQ(stored<T::PlainU8_0_7>(std::int32_t(300)), 7);
  // The low byte of 256 is 0, so narrowing first would end at the lower bound 1 instead of 6.
  EXPECT_EQ(stored<T::PlainU8_1_6_d1>(std::int32_t(256)), 6);

  // Without bounds, the type's own range.
  EXPECT_EQ(stored<T::PlainU32>(std::int8_t(-1)), 0u);
  // Three billion is exact as a float but larger than a signed 32-bit integer can hold, so the
  // path to an unsigned field must not lead through one.
  EXPECT_EQ(stored<T::PlainU32>(3e9f), 3000000000u);
  // The low 32 bits of 2^40 are all zero; cutting them off would store 0 instead of the maximum.
  EXPECT_EQ(stored<T::PlainU32>(std::uint64_t(1) << 40), 4294967295u);
  EXPECT_EQ(stored<T::PlainU32>(fnan), 0u);
  EXPECT_EQ(stored<T::PlainI16>(std::int32_t(40000)), 32767);

  // Unsigned 64-bit values convert as unsigned, also above 2^63.
  EXPECT_EQ(stored<T::Plain_i32>(std::numeric_limits<std::uint64_t>::max()), 2147483648.f);
  // Read as signed, the largest 64-bit value is -1 and would be limited to 0, the opposite end.
  EXPECT_EQ(stored<T::Level_0_1_d1>(std::numeric_limits<std::uint64_t>::max()), 1.f);
  EXPECT_EQ(stored<T::Plain_0_500>(std::uint64_t(1) << 63), 500.f);
}

// A boolean is true for whatever differs from zero, with no truncation first: 0.0001 would become
// 0 as an integer but counts as true. NaN is the exception, since a plain C++ conversion would
// make it true.
TEST(TypedValues, Booleans) {
  using B = T::Bool;
  EXPECT_FALSE(stored<B>(fnan));
  EXPECT_FALSE(stored<B>(0.0f));
  EXPECT_FALSE(stored<B>(-0.0));
  EXPECT_TRUE(stored<B>(0.0001));
  EXPECT_TRUE(stored<B>(-0.001));
  // Bit 32 is the only one set, so a detour through a 32-bit integer would give false.
  EXPECT_TRUE(stored<B>(std::int64_t(1) << 32));
  EXPECT_TRUE(stored<B>(std::uint8_t(2)));
  B b;
  _VParamImpl<B, B&> p(b, "");
  b.value = true;
  EXPECT_EQ(p.get(), u8(1));
  b.value = false;
  EXPECT_EQ(p.get(), u8(0));
}

TEST(TypedValues, EnumerationsTakeAPosition) {
  T::LfoMode mode;
  _VParamImpl<T::LfoMode, T::LfoMode&> p(mode, "");
  // Fractions are cut toward zero, so 1.9 selects position 1. Starting from this entry lets the
  // loop below notice a wrong write to position 0.
  p.set(1.9);
  EXPECT_EQ(mode.value, Modulation::LFO::Mode::Tempo);
  // Positions past the end, negative ones and NaN are refused and change nothing; a position is
  // never wrapped into the list (256 is not 0).
  for (Value v : {Value(std::int32_t(2)), Value(std::int32_t(256)), Value(std::int8_t(-1)), Value(fnan), Value(-1.5)}) {
    // The alternative's index is printed on failure because the loop mixes integer and floating
    // inputs.
    EXPECT_EQ(outOfRange([&] { p.set(v); }), "invalid array<T, N> subscript") << v.index();
    EXPECT_EQ(mode.value, Modulation::LFO::Mode::Tempo);
  }
  EXPECT_EQ(stored<T::BiquadType>(2.9f), Filters::Biquad::Type::HighPass);
  EXPECT_EQ(outOfRange([] { stored<T::BiquadType>(std::uint8_t(11)); }), "invalid array<T, N> subscript");
  // In eight bits 257 would be 1, a valid position in this three-entry list, so the check has to
  // come before narrowing.
  EXPECT_EQ(outOfRange([] { stored<T::BiquadPoles>(std::int32_t(257)); }), "invalid array<T, N> subscript");
  // Cutting toward zero turns -0.5 into position 0, which is accepted, whereas -1.5 above becomes
  // -1 and is refused.
  EXPECT_EQ(stored<T::BiquadPoles>(-0.5), Filters::Biquad::Poles::dB24);

  // The reversed list stores the length 45 - position.
  EXPECT_EQ(stored<T::BeatReversed>(std::uint8_t(5)), BeatTraits::Length(40));
  EXPECT_EQ(stored<T::Beat>(std::uint8_t(28)), BeatTraits::Length(28));

  // An enumerator outside the list reads as the list's length.
  T::BiquadPoles poles;
  // Seven is not in the list, so `get` answers 3, one past the last position and therefore a
  // number that `set` would refuse.
  poles.value = Filters::Biquad::Poles(7);
  EXPECT_EQ((_VParamImpl<T::BiquadPoles, T::BiquadPoles&>(poles, "").get()), u8(3));
  T::BeatReversed beat;
  beat.value = BeatTraits::Length(45);
  EXPECT_EQ((_VParamImpl<T::BeatReversed, T::BeatReversed&>(beat, "").get()), u8(0));
}

// Comparing two `Value` objects also compares their alternatives, so an equal number in another
// type would fail here. Enumerations answer with their list position, not the enumerator's own
// number.
TEST(TypedValues, GetAnswersInTheStoredTypesAlternative) {
  Sound s;
  s.pan.value = 0.5f;
  s.cutoff.value = 440;
  s.filterType.value = Filters::Biquad::Type::Peak;
  T::Velocity_0_127 vel{100};
  T::PlainU8_0_7 pattern{3};
  T::PlainU32 frames{4410};
  EXPECT_EQ((_VParamImpl<T::Level_m1_1, T::Level_m1_1&>(s.pan, "").get()), Value(0.5f));
  EXPECT_EQ((_VParamImpl<T::FreqI_20_20000_d20000, T::FreqI_20_20000_d20000&>(s.cutoff, "").get()), Value(std::int32_t(440)));
  EXPECT_EQ((_VParamImpl<T::BiquadType, T::BiquadType&>(s.filterType, "").get()), u8(7));
  EXPECT_EQ((_VParamImpl<T::Velocity_0_127, T::Velocity_0_127&>(vel, "").get()), Value(std::int8_t(100)));
  EXPECT_EQ((_VParamImpl<T::PlainU8_0_7, T::PlainU8_0_7&>(pattern, "").get()), u8(3));
  EXPECT_EQ((_VParamImpl<T::PlainU32, T::PlainU32&>(frames, "").get()), Value(std::uint32_t(4410)));
}

TEST(TypedValues, StartOffsetKeepsItsAlternative) {
  Sound s;
  _VParamImpl<StartOffsetParam, StartOffsetParam&> p(s.start, "");

  // The alternative is chosen before `set`, which writes into the active one and never switches
  // it: the float 12.7 ends as 12 samples.
  s.start.value.emplace<StartOffset::Samples>(0u);
  p.set(12.7f);
  // An assertion rather than an expectation, because `std::get` on the next line throws if another
  // alternative is active.
  ASSERT_EQ(s.start.value.index(), std::size_t(StartOffset::Samples));
  EXPECT_EQ(std::get<StartOffset::Samples>(s.start.value), 12u);
  EXPECT_EQ(p.get(), Value(std::uint32_t(12)));
  EXPECT_EQ(p.defaultValue(), Value(std::uint32_t(0)));
  const Range frames = p.range();
  EXPECT_EQ(frames.minimum, Value(std::uint32_t(0)));
  EXPECT_EQ(frames.maximum, Value(std::uint32_t(4294967295u)));
  EXPECT_EQ(frames.steps, -1);
  EXPECT_EQ(frames.kind, Range::Integer);

  s.start.value.emplace<StartOffset::Percent>(0.f);
  // An integer input does not select the integer alternative; 250 is limited to 100 and stays a
  // percentage.
  p.set(std::int32_t(250));
  ASSERT_EQ(s.start.value.index(), std::size_t(StartOffset::Percent));
  EXPECT_EQ(std::get<StartOffset::Percent>(s.start.value), 100.f);

  // The time moves along the fifth-power curve: set and get are each other's inverse.
  s.start.value.emplace<StartOffset::Time>(1000.f);
  // The stored time is 100000 * (x / 100000)^5 for an outside value x. Going back, 1000 / 100000 =
  // 0.01, whose fifth root is 0.3981, giving about 39810.7.
  EXPECT_NEAR(std::get<float>(p.get()), 39810.7f, 0.05f);
  p.set(p.get());
  EXPECT_NEAR(std::get<StartOffset::Time>(s.start.value), 1000.f, 0.01f);
  p.set(50000.f);
  // Half of the scale gives 0.5^5 = 0.03125, and 100000 times that is 3125.
  EXPECT_EQ(std::get<StartOffset::Time>(s.start.value), 3125.f);
  EXPECT_EQ(p.defaultValue(), Value(0.f));
  const Range time = p.range();
  EXPECT_EQ(time.maximum, Value(100000.f));
  EXPECT_EQ(time.steps, 1000000);
  EXPECT_EQ(time.kind, Range::Continuous);
}

TEST(TypedAccessors, CallWrapperFollowsItsTarget) {
  Sound a, b;
  a.pan.value = -0.5f;
  b.pan.value = 0.75f;
  Selection sel;
  // The parameter keeps a pointer to the selection and looks the sound up on each access, so `sel`
  // must outlive it, and changing `selected` redirects it without rebuilding.
  sel.selected = &a;
  _VParamImpl<T::Level_m1_1, call_wrapper_p<T::Level_m1_1, decltype(panOf)>> pan(&sel, "Pan");
  EXPECT_EQ(sel.calls, 0);  // building asks nothing
  EXPECT_EQ(pan.get(), Value(-0.5f));
  sel.selected = &b;
  EXPECT_EQ(pan.get(), Value(0.75f));
  pan.set(2.0);
  EXPECT_EQ(b.pan.value, 1.f);
  EXPECT_EQ(a.pan.value, -0.5f);
  // Reading the default, range and text never asks the target.
  const int calls = sel.calls;
  (void)pan.defaultValue();
  (void)pan.range();
  (void)pan.toString(Value(0.5f));
  (void)pan.fromString("25");
  EXPECT_EQ(sel.calls, calls);

  // A refused value leaves the target unasked and untouched.
  _VParamImpl<T::LfoMode, call_wrapper_p<T::LfoMode, decltype([](SoundTarget&) -> T::LfoMode& {
                                           throw std::logic_error("asked");
                                         })>>
      mode(&sel, "");
  // The accessor throws a plain `std::logic_error`, which is not a `std::out_of_range`. The
  // expectation therefore holds only if position 9 is refused before the accessor is called.
  EXPECT_THROW(mode.set(std::uint8_t(9)), std::out_of_range);

  // A plain member of an engine record serves as well as a typed field.
  _VParamImpl<T::Level_0_1, call_wrapper_p<T::Level_0_1, decltype(rawLevelOf)>> raw(&sel, "");
  raw.set(0.25);
  EXPECT_EQ(b.rawLevel, 0.25f);
  EXPECT_EQ(raw.get(), Value(0.25f));
}

TEST(TypedAccessors, VariantThroughTheTargetReadsTheCurrentAlternative) {
  Sound a, b;
  a.start.value.emplace<StartOffset::Samples>(100u);
  b.start.value.emplace<StartOffset::Percent>(25.f);
  Selection sel;
  sel.selected = &a;
  _VParamImpl<StartOffsetParam, call_wrapper_p<StartOffsetParam, decltype(startOf)>> start(&sel, "Start");
  // The range comes from the alternative active in the selected sound: a quarter of 4294967295 is
  // 1073741823.75, rounded to 1073741824. After the switch to `b`, the same 0.25 means 25 percent.
  EXPECT_EQ(start.fromNormalized(0.25), Value(std::uint32_t(1073741824u)));
  sel.selected = &b;
  EXPECT_EQ(start.fromNormalized(0.25), Value(25.f));
  start.set(std::int32_t(40));
  EXPECT_EQ(std::get<StartOffset::Percent>(b.start.value), 40.f);
  EXPECT_EQ(std::get<StartOffset::Samples>(a.start.value), 100u);
}

TEST(TypedAccessors, ArpeggiatorFieldsFollowTheCurrentPattern) {
  ArpBlock block;
  using Rate = arp_indirect<T::Beat, arp_wrapper<ArpBlock>>;
  using Strum = arp_indirect<T::Level_0_1_d1, arp_wrapper<ArpBlock>>;
  using Size = arp_indirect<T::PlainU8_1_32_d1, arp_wrapper<ArpBlock>>;
  // Each accessor pairs a way to the block with a field selector, while the parameter type
  // supplies conversion and limits. The pattern is not fixed here; `block.current` is read on each
  // access.
  _VParamImpl<T::Beat, Rate> rate(Rate(arp_wrapper<ArpBlock>(&block), ArpField::Rate), "ArpRate");
  _VParamImpl<T::Level_0_1_d1, Strum> strum(Strum(arp_wrapper<ArpBlock>(&block), ArpField::Strum), "ArpStrum");
  _VParamImpl<T::PlainU8_1_32_d1, Size> size(Size(arp_wrapper<ArpBlock>(&block), ArpField::Size), "ArpSize");

  block.current = 3;
  rate.set(std::uint8_t(28));
  strum.set(0.5f);
  size.set(std::int32_t(0));
  EXPECT_EQ(block.patterns[3].rate, BeatTraits::Length(28));
  EXPECT_EQ(block.patterns[3].strum, 0.5f);
  // Neighbouring fields and pattern 0 must stay as they were, which catches a wrong selector or a
  // wrong pattern index.
  EXPECT_EQ(block.patterns[3].shuffle, 0.f);
  EXPECT_EQ(block.patterns[3].size, 1);
  EXPECT_EQ(block.patterns[0].rate, BeatTraits::Length(0));

  // Pattern 5 is filled directly while 3 is still current, so the reads below can only succeed by
  // following the new index.
  block.patterns[5].rate = BeatTraits::Length(10);
  block.current = 5;
  EXPECT_EQ(rate.get(), u8(10));
  EXPECT_EQ(strum.get(), Value(0.f));
}

TEST(TypedAccessors, ArpeggiatorBlockFoundThroughASlotTarget) {
  struct Slot {
    ArpBlock arp;
  };
  struct SlotTarget {
    Slot* slot;
    Slot& current() { return *slot; }
  };
  Slot one, two;
  SlotTarget target{&one};
  auto arpOf = [](SlotTarget& t) -> ArpBlock& { return t.current().arp; };
  using Block = call_wrapper<ArpBlock, decltype(arpOf)>;
  using Octave = arp_indirect<T::PlainI_0_4, Block>;
  _VParamImpl<T::PlainI_0_4, Octave> octave(Octave(Block(&target), ArpField::Octave), "ArpOctave");
  octave.set(9.0);
  EXPECT_EQ(one.arp.patterns[0].octave, 4);
  // Two lookups are repeated on each access, first the slot and then its current pattern, so the
  // write below goes to pattern 7 of `two` and leaves `one` alone.
  target.slot = &two;
  two.arp.current = 7;
  octave.set(std::int8_t(2));
  EXPECT_EQ(two.arp.patterns[7].octave, 2);
  EXPECT_EQ(one.arp.patterns[0].octave, 4);
}

TEST(TypedValues, ValueFormHoldsItsOwnValue) {
  // With the plain type instead of a reference as accessor, the parameter owns its value and needs
  // no outside object to stay alive.
  _VParamImpl<T::Velocity_m127_127, T::Velocity_m127_127> own(T::Velocity_m127_127{}, "Transpose");
  // An 8-bit integer could hold -128, but the declared range ends at -127, so the limit comes from
  // the parameter and not from the storage type.
  own.set(std::int32_t(-128));
  EXPECT_EQ(own.get(), Value(std::int8_t(-127)));
  EXPECT_EQ(own.accessor.value, -127);
  // Moving takes the name over.
  auto moved = std::move(own);
  EXPECT_EQ(moved.name(), "Transpose");
  EXPECT_EQ(moved.get(), Value(std::int8_t(-127)));
}
