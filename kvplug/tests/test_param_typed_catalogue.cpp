// What each typed value type reports as its default and range, the enumeration lists and the
// table of beat lengths.
#include "typed_fixtures.h"
#include "valuetest.h"

#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/modulation/lfo.h>
#include <kvplug/modulation/seq.h>
#include <kvplug/param/typed/remapped.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace TypedTest;

namespace {

using ValueTest::i8;
using ValueTest::text;
using ValueTest::u8;
// Fixes the alternative, so that the tables expect an int32 and not a float or an 8-bit integer.
Value i32(std::int32_t v) { return Value(v); }

// One line of a range table. The functions hide the value type, so that rows for different types
// fit into one vector; range and default are asked for when the row is checked, not when it is
// built.
struct Row {
  const char* name;
  std::function<Range()> range;
  std::function<Value()> defaultValue;
  Range expected;
};

template <typename P>
Row row(const char* name, Range expected) {
  // Goes through Probe<P>, whereas valueRow asks the type's own static functions.
  return {name, ValueTest::Probe<P>::range, ValueTest::Probe<P>::defaultValue, expected};
}

// For types that only editors hold, without names of their own yet.
template <typename P>
Row valueRow(const char* name, Range expected) {
  return {name, [] { return P::range(); }, [] { return P::defaultValue(); }, expected};
}

void expectRange(const Row& r) {
  const Range got = r.range();
  EXPECT_EQ(text(got.minimum), text(r.expected.minimum)) << r.name;
  EXPECT_EQ(text(got.maximum), text(r.expected.maximum)) << r.name;
  EXPECT_EQ(text(got.defaultValue), text(r.expected.defaultValue)) << r.name;
  EXPECT_EQ(got.steps, r.expected.steps) << r.name;
  EXPECT_EQ(got.kind, r.expected.kind) << r.name;
  // The default is reported in two places, inside the range and by itself, and both must agree
  // with the table.
  EXPECT_EQ(text(r.defaultValue()), text(r.expected.defaultValue)) << r.name;
}

} // namespace

TEST(TypedCatalogue, RangesOfTheAutomatedTypes) {
  using K = Range::Kind;
  // For a continuous type the steps divide the span: 0..500 in 5000 steps is 0.1 each. An integer
  // has maximum minus minimum, 20000 - 20 = 19980 for the cutoff, and -1 where that is more than
  // an int can hold, as for the 32-bit frames. Enumerations count their entries, one more than the
  // last position: the beat runs from 0 to 44 and has 45. Bool counts 2 in the same way.
  const std::vector<Row> rows = {
      row<T::Level_m1_1>("level -1..1", {-1.f, 1.f, 0.f, 100, K::Continuous}),
      row<T::Level_0_1_d1>("level 0..1 default 1", {0.f, 1.f, 1.f, 100, K::Continuous}),
      row<T::Level_0_1>("level 0..1", {0.f, 1.f, 0.f, 100, K::Continuous}),
      row<T::Gain_0_2_d1>("gain 0..2", {0.f, 2.f, 1.f, 100, K::Continuous}),
      row<T::Gain_0_1_d1>("gain 0..1", {0.f, 1.f, 1.f, 100, K::Continuous}),
      row<T::Freq_0_500_d500>("rate", {0.f, 500.f, 500.f, 5000, K::Continuous}),
      row<T::FreqI_20_20000_d20000>("cutoff", {i32(20), i32(20000), i32(20000), 19980, K::Integer}),
      row<T::Percent_0_100>("percent", {0.f, 100.f, 0.f, 1000, K::Continuous}),
      row<T::Phase_0_100>("phase", {0.f, 100.f, 0.f, 1000, K::Continuous}),
      row<T::Cents_0_150>("cents", {i32(0), i32(150), i32(0), 150, K::Integer}),
      row<T::PlainI_0_4>("octave", {i32(0), i32(4), i32(0), 4, K::Integer}),
      row<T::PlainU32>("frames", {std::uint32_t(0), std::uint32_t(4294967295u), std::uint32_t(0), -1, K::Integer}),
      row<T::PlainU8_1_6_d1>("unison", {u8(1), u8(6), u8(1), 5, K::Integer}),
      row<T::PlainU8_1_32_d1>("arp size", {u8(1), u8(32), u8(1), 31, K::Integer}),
      row<T::PlainU8_0_7>("arp pattern", {u8(0), u8(7), u8(0), 7, K::Integer}),
      row<T::Velocity_0_127>("velocity offset", {i8(0), i8(127), i8(0), 127, K::Integer}),
      row<T::Velocity_m50_50>("detune", {i8(-50), i8(50), i8(0), 100, K::Integer}),
      row<T::Velocity_m127_127>("transpose", {i8(-127), i8(127), i8(0), 254, K::Integer}),
      row<T::Bool>("bool", {u8(0), u8(1), u8(1), 2, K::Boolean}),
      row<T::Time_0_100000>("time", {0.f, 100000.f, 0.f, 1000000, K::Continuous}),
      row<T::Beat>("beat", {u8(0), u8(44), u8(0), 45, K::Enumeration}),
      row<T::LfoMode>("lfo mode", {u8(0), u8(1), u8(0), 2, K::Enumeration}),
      row<T::LfoType>("lfo type", {u8(0), u8(4), u8(0), 5, K::Enumeration}),
      row<T::SeqSyncMode>("seq sync mode", {u8(0), u8(1), u8(0), 2, K::Enumeration}),
      row<T::SeqStepInterpolation>("seq interpolation", {u8(0), u8(1), u8(0), 2, K::Enumeration}),
      row<T::BiquadType>("biquad type", {u8(0), u8(10), u8(0), 11, K::Enumeration}),
      row<T::BiquadPoles>("biquad poles", {u8(0), u8(2), u8(0), 3, K::Enumeration}),
      row<T::SvfType>("svf type", {u8(0), u8(9), u8(0), 10, K::Enumeration}),
      row<T::SvfSlope>("svf slope", {u8(0), u8(2), u8(0), 3, K::Enumeration}),
  };
  for (const Row& r : rows) expectRange(r);
}

TEST(TypedCatalogue, RangesOfTheOtherTypes) {
  using K = Range::Kind;
  // Fractional and lopsided bounds follow the same arithmetic: (10 - 0.1) / 0.1 = 99, (10 + 9) /
  // 0.1 = 190 and 6 + 5 = 11. The lowest int32 is written as -2147483647 - 1 because the literal
  // 2147483648 does not fit an int. The float row ends at 2147483648 because a float cannot hold
  // 2147483647. BeatReversed has one position more than Beat.
  const std::vector<Row> rows = {
      row<T::PlainI_1_32_d1>("declared default below the minimum", {i32(1), i32(32), i32(1), 31, K::Integer}),
      row<T::Velocity_1_127_d1>("velocity from 1", {i8(1), i8(127), i8(1), 126, K::Integer}),
      row<T::PlainU8_1_128_d1>("steps from 1", {u8(1), u8(128), u8(1), 127, K::Integer}),
      row<T::Freq_0p1_10_d0p1>("fractional bounds", {0.1f, 10.f, 0.1f, 99, K::Continuous}),
      row<T::Freq_m9_10>("asymmetric", {-9.f, 10.f, 0.f, 190, K::Continuous}),
      row<T::PlainI8_m5_6>("asymmetric int", {i8(-5), i8(6), i8(0), 11, K::Integer}),
      row<T::Plain_i32>("float over the int32 span", {-2147483648.f, 2147483648.f, 0.f, 100, K::Continuous}),
      row<T::PlainI_i32>("int32 span", {i32(-2147483647 - 1), i32(2147483647), i32(0), -1, K::Integer}),
      row<T::Tempo_0_300_d120>("tempo", {0.f, 300.f, 120.f, 100, K::Continuous}),
      row<T::Time_0_50_d5>("short time", {0.f, 50.f, 5.f, 500, K::Continuous}),
      row<T::RootKey_m1_127>("root key", {i8(-1), i8(127), i8(0), 128, K::Integer}),
      row<T::KeyOrNone>("key or none", {i8(-1), i8(127), i8(0), 128, K::Integer}),
      row<T::BeatReversed>("reversed beats", {u8(0), u8(45), u8(0), 46, K::Enumeration}),
      valueRow<T::MidiChannel>("channel", {u8(0), u8(16), u8(0), 17, K::Enumeration}),
      valueRow<T::MidiCtrl>("controller", {u8(0), u8(127), u8(0), 128, K::Enumeration}),
      valueRow<T::MidiCtrlNumbered>("numbered controller", {u8(0), u8(127), u8(0), 128, K::Enumeration}),
      valueRow<T::Bus>("bus mode", {u8(0), u8(1), u8(0), 2, K::Enumeration}),
      valueRow<T::SegmentMode>("loop mode", {u8(0), u8(5), u8(0), 6, K::Enumeration}),
  };
  for (const Row& r : rows) expectRange(r);
  // The value types are exactly as large as what they hold.
  static_assert(sizeof(T::Velocity_0_127) == 1 && sizeof(T::FreqI_20_20000_d20000) == 4 && sizeof(T::Beat) == 1);
  // The width does not follow from the number of entries: SeqSyncMode has two and takes four
  // bytes, while Beat has 45 and takes one.
  static_assert(sizeof(T::SeqSyncMode) == 4 && sizeof(StartOffsetParam) == 8);
}

TEST(TypedCatalogue, BooleanRangeFollowsTheReportedDefault) {
  // A subclass that reports false: the range takes the default through the object itself.
  struct Off : _VParamImpl<T::Bool, T::Bool&> {
    using _VParamImpl::_VParamImpl;
    // Answers with a double, yet the range reports the std::uint8_t 0, so the default is converted
    // to the type's own alternative. Without this override the range would report 1.
    Value defaultValue() const override { return 0.0; }
  };
  T::Bool b;
  Off off(b, "");
  const Range r = off.range();
  EXPECT_EQ(r.defaultValue, u8(0));
  EXPECT_EQ(r.steps, 2);
  // The value itself starts false.
  EXPECT_FALSE(b.value);
}

TEST(TypedCatalogue, RemappedTimeReportsThePlainRange) {
  T::Time_0_100000 t;
  // The curve changes how a normalised position maps to a value, not the bounds, the default or
  // the steps that the host is shown.
  RemappedParameter<WrapParamAsParameter<T::Time_0_100000>, KVLib::Math::RemapExpFixed<5>> glide(t, "Glide");
  EXPECT_EQ(glide.defaultValue(), Value(0.f));
  EXPECT_EQ(glide.range().maximum, Value(100000.f));
  EXPECT_EQ(glide.range().steps, 1000000);
  // A remapped effect cutoff reports its end-of-range default in its own alternative.
  T::FreqI_20_20000_d20000 f;
  RemappedParam<_VParamImpl<T::FreqI_20_20000_d20000, T::FreqI_20_20000_d20000&>, KVLib::Math::RemapExpFixed<3>> cut(f, "Cutoff");
  EXPECT_EQ(cut.defaultValue(), i32(20000));
  EXPECT_EQ(cut.range().steps, 19980);
}

TEST(TypedCatalogue, EnumerationTexts) {
  // The same position can mean different slopes in the two filters: 0 is 24dB in Biquad and 6dB in
  // SvfLTP, while position 1 reads alike in both. A stored position therefore cannot be carried
  // from one to the other.
  EXPECT_EQ(Filters::Biquad::polesName(0), "24dB");
  EXPECT_EQ(Filters::SvfLTP::slopeName(0), "6dB");
  EXPECT_EQ(Filters::Biquad::polesName(1), Filters::SvfLTP::slopeName(1));
  EXPECT_EQ(Filters::Biquad::typeName(10), "Tart");
  EXPECT_EQ(Filters::SvfLTP::typeName(7), "Bell");
  EXPECT_EQ(Modulation::LFO::typeName(4), "Exponent");
  EXPECT_EQ(Modulation::LFO::modeName(1), "Tempo");
  EXPECT_EQ(Modulation::Seq::syncModeName(1), "Step");
  EXPECT_EQ(Modulation::Seq::stepInterpolationName(0), "Stepped");
  // Positions run from 0 to 10, so 11 is the first one refused.
  EXPECT_THROW(Filters::Biquad::typeName(11), std::out_of_range);
  // Storage widths.
  static_assert(sizeof(Modulation::Seq::SyncMode) == 4 && sizeof(Modulation::Seq::StepInterpolation) == 4);
  static_assert(sizeof(Filters::Biquad::Type) == 1 && sizeof(Modulation::LFO::Type) == 1 && sizeof(BeatTraits::Length) == 1);
}

TEST(TypedCatalogue, BeatLengths) {
  struct Expected {
    std::size_t position;
    const char* name;
    int numerator, denominator;
    BeatTraits::Modifier modifier;
    double beats;
    double rate;
  };
  // beats is 4 * numerator / denominator, times 1.5 when dotted and times 2/3 for a triplet: 2/3T
  // gives 8/3 * 2/3 = 16/9. The rate is 1 / (60 * beats), the cycles per second at 1 BPM, so a
  // tempo multiplied by it is a frequency in Hz. 1/128T lasts 1/48 of a beat and gives 48 / 60 =
  // 0.8.
  const Expected rows[] = {
      {0, "16/1.", 16, 1, BeatTraits::Dotted, 96, 1.0 / 5760},   {1, "16/1", 16, 1, BeatTraits::Plain, 64, 1.0 / 3840},
      {2, "16/1T", 16, 1, BeatTraits::Triplet, 128.0 / 3, 1.0 / 2560}, {13, "1/1", 1, 1, BeatTraits::Plain, 4, 1.0 / 240},
      {15, "3/4.", 3, 4, BeatTraits::Dotted, 4.5, 1.0 / 270},     {18, "2/3.", 2, 3, BeatTraits::Dotted, 4, 1.0 / 240},
      {19, "2/3", 2, 3, BeatTraits::Plain, 8.0 / 3, 1.0 / 160},   {20, "2/3T", 2, 3, BeatTraits::Triplet, 16.0 / 9, 3.0 / 320},
      {28, "1/4", 1, 4, BeatTraits::Plain, 1, 1.0 / 60},          {29, "1/4T", 1, 4, BeatTraits::Triplet, 2.0 / 3, 1.0 / 40},
      {44, "1/128T", 1, 128, BeatTraits::Triplet, 1.0 / 48, 0.8},
  };
  for (const Expected& e : rows) {
    const BeatTraits::Row& r = BeatTraits::row(e.position);
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(BeatTraits::lengthName(e.position), e.name);
    EXPECT_EQ(r.numerator, e.numerator) << e.name;
    EXPECT_EQ(r.denominator, e.denominator) << e.name;
    EXPECT_EQ(r.modifier, e.modifier) << e.name;
    EXPECT_EQ(r.position, e.position);
    EXPECT_DOUBLE_EQ(BeatTraits::beats(BeatTraits::Length(e.position)), e.beats) << e.name;
    // The table holds floats, so the expected double is rounded to float first; the two can then
    // be compared exactly.
    EXPECT_EQ(r.rateFactor, float(e.rate)) << e.name;
  }
  // One beat at 120 BPM cycles at 2 Hz.
  EXPECT_FLOAT_EQ(BeatTraits::rateFactor(BeatTraits::Length(28)) * 120, 2.f);
  // Lengths of equal duration stay apart.
  EXPECT_DOUBLE_EQ(BeatTraits::beats(BeatTraits::Length(16)), BeatTraits::beats(BeatTraits::Length(21)));
  // Position 45 is an extra entry at the end of the table, with no length and a rate of 0. row()
  // accepts it, but the list of T::Beat stops at 44 and refuses it, so a valid row is not always a
  // valid beat parameter.
  const BeatTraits::Row& closing = BeatTraits::row(45);
  EXPECT_EQ(closing.name, "--");
  EXPECT_EQ(closing.rateFactor, 0.f);
  EXPECT_EQ(closing.numerator, 0);
  EXPECT_THROW(BeatTraits::row(46), std::out_of_range);
  EXPECT_THROW(T::Beat::list_type::value(45), std::out_of_range);
}

namespace {

// Ties a position to its text for both directions: write turns the position into the text, read
// turns the text back.
struct TextCase {
  const char* name;
  std::function<std::string(const Value&)> write;
  std::function<Value(std::string_view)> read;
  Value position;
  const char* text;
};

template <typename P>
TextCase textCase(const char* name, Value position, const char* text) {
  return {name, ValueTest::Probe<P>::write, ValueTest::Probe<P>::read, position, text};
}

} // namespace

TEST(TypedCatalogue, RangesOfTheEffectAndEditorEnumerations) {
  using K = Range::Kind;
  // The MIDI, bus and loop mode rows appear here through Probe, while the earlier table asked the
  // types directly; both ways must report the same range. The two relative gains have 100 steps
  // each, whatever their span.
  const std::vector<Row> rows = {
      row<T::ChordizerType>("chord", {u8(0), u8(10), u8(0), 11, K::Enumeration}),
      row<T::DelayMode>("delay mode", {u8(0), u8(2), u8(0), 3, K::Enumeration}),
      row<T::DelaySync>("delay sync", {u8(0), u8(1), u8(0), 2, K::Enumeration}),
      row<T::LfoShape>("sequencer shape", {u8(0), u8(5), u8(0), 6, K::Enumeration}),
      row<T::SeqNumSteps>("steps", {u8(0), u8(6), u8(0), 7, K::Enumeration}),
      row<T::NoiseType>("noise", {u8(0), u8(2), u8(0), 3, K::Enumeration}),
      row<T::OscillatorType>("waveform", {u8(0), u8(12), u8(0), 13, K::Enumeration}),
      row<T::Knob>("knob", {u8(0), u8(2), u8(0), 3, K::Enumeration}),
      row<T::MidiChannel>("channel", {u8(0), u8(16), u8(0), 17, K::Enumeration}),
      row<T::MidiCtrl>("controller", {u8(0), u8(127), u8(0), 128, K::Enumeration}),
      row<T::Bus>("bus mode", {u8(0), u8(1), u8(0), 2, K::Enumeration}),
      row<T::SegmentMode>("loop mode", {u8(0), u8(5), u8(0), 6, K::Enumeration}),
      row<T::RelDb_m1_1>("relative gain", {-1.f, 1.f, 0.f, 100, K::Continuous}),
      row<T::RelDb_m3_3>("wide relative gain", {-3.f, 3.f, 0.f, 100, K::Continuous}),
  };
  for (const Row& r : rows) expectRange(r);
  static_assert(sizeof(FX::Chordizer::Type) == 4 && sizeof(FX::Delay::Mode) == 1 && sizeof(Modulation::Seq::NumSteps) == 1);
}

TEST(TypedCatalogue, NamesOfTheEffectAndEditorEnumerations) {
  // The number is the position in the list, not the number a user sees: channel position 0 reads
  // "1", and steps position 6 reads "256".
  const std::vector<TextCase> cases = {
      textCase<T::ChordizerType>("chord", u8(1), "1 Oct"),
      textCase<T::ChordizerType>("chord", u8(9), "MinMaj7"),
      textCase<T::DelayMode>("delay mode", u8(2), "PingPong"),
      textCase<T::DelaySync>("delay sync", u8(1), "Tempo"),
      textCase<T::LfoShape>("sequencer shape", u8(5), "Noise"),
      textCase<T::SeqNumSteps>("steps", u8(0), "<off>"),
      textCase<T::SeqNumSteps>("steps", u8(6), "256"),
      textCase<T::Knob>("knob", u8(1), "Circular"),
      textCase<T::MidiChannel>("channel", u8(0), "1"),
      textCase<T::MidiChannel>("omni", u8(16), "Omni"),
      textCase<T::MidiCtrl>("controller", u8(7), "Main volume"),
      textCase<T::MidiCtrlNumbered>("numbered controller", u8(0), "000: Bank Select"),
      textCase<T::MidiCtrlNumbered>("numbered controller", u8(7), "007: Main volume"),
      textCase<T::MidiCtrlNumbered>("numbered controller", u8(127), "127: poly mode on"),
      // Positions 0 and 1 hold the modes 1 and 2.
      textCase<T::Bus>("mono", u8(0), "Mono"),
      textCase<T::Bus>("stereo", u8(1), "Stereo"),
      textCase<T::SegmentMode>("loop mode", u8(3), "Bidirectional"),
  };
  // Checking both directions shows that the text of a position leads back to that same position.
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.write(c.position), c.text) << c.name;
    EXPECT_EQ(c.read(c.text), c.position) << c.name;
  }
  // The parameters over five LFO types do not take the sequencer's sixth.
  T::LfoType type;
  const _VParamImpl<T::LfoType, T::LfoType&> typeParam(type, "");
  EXPECT_THROW(typeParam.fromString("Noise"), std::invalid_argument);
  T::Bus bus;
  const _VParamImpl<T::Bus, T::Bus&> busParam(bus, "");
  // The list has two positions, Mono and Stereo, so another layout's name is refused.
  EXPECT_THROW(busParam.fromString("Surround 5.1"), std::invalid_argument);
  EXPECT_EQ(Modulation::Seq::stepCount(Modulation::Seq::NumSteps::Off), 0u);
  // stepCount gives the number of steps itself, not the position, and 0 for Off.
  EXPECT_EQ(Modulation::Seq::stepCount(Modulation::Seq::NumSteps::Steps32), 32u);
  EXPECT_EQ(Modulation::Seq::stepCount(Modulation::Seq::NumSteps::Steps256), 256u);
  EXPECT_EQ(FX::Chordizer::typeName(10), "Min7");
  EXPECT_THROW(FX::Chordizer::typeName(11), std::out_of_range);
}

TEST(TypedCatalogue, NumberedControllers) {
  T::MidiCtrlNumbered cc;
  _VParamImpl<T::MidiCtrlNumbered, T::MidiCtrlNumbered&> p(cc, "");
  // The number alone, or the plain name, reads too; only the first line counts.
  EXPECT_EQ(p.fromString("7"), u8(7));
  // Leading zeros are padding and the number is read as decimal: "064" is 64, where an octal
  // reading would give 52.
  EXPECT_EQ(p.fromString("064"), u8(64));
  EXPECT_EQ(p.fromString("Main volume"), u8(7));
  EXPECT_EQ(p.fromString("010: Pan\n011: Expression"), u8(10));
  // Each of the 128 controllers must survive being written and read back, not just the few spelled
  // out above.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(p.fromString(p.toString(u8(i))), u8(i)) << i;

  // Returns the message of the refusal. A std::out_of_range is not a std::invalid_argument, so it
  // is not caught here and would fail the test.
  const auto invalid = [&](const char* text) {
    try {
      p.fromString(text);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    // Matches none of the expected messages, so a text that reads without throwing fails the
    // comparison.
    return std::string("<no exception>");
  };
  // Names must match in case: "Main volume" reads, "main volume" does not.
  EXPECT_EQ(invalid("main volume"), "Invalid MIDI control: main volume");
  EXPECT_EQ(invalid(""), "Invalid MIDI control: ");
  EXPECT_EQ(invalid("Midi CC 7"), "Invalid MIDI control: Midi CC 7");
  // The text starts with a number, but 127 is the last controller, so the error is out_of_range
  // and not the invalid_argument given for text that names no controller at all.
  EXPECT_THROW(p.fromString("128: none"), std::out_of_range);
  EXPECT_THROW(p.toString(u8(128)), std::out_of_range);
  // set throws for a position past the end instead of limiting it to 127, unlike a gain over 0..2,
  // where setting 3 stores 2.
  EXPECT_THROW(p.set(u8(128)), std::out_of_range);
  static_assert(sizeof(T::MidiCtrlNumbered) == 1);
}
