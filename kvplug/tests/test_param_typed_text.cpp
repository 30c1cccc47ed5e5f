// Typed values as text: what write shows (the converted and limited value in its unit's form)
// and what read takes back, for every form, with the number texts checked against Python's
// formatting of the same numbers.
#include "tempfolder.h"
#include "typed_fixtures.h"

#include <kvlib/text/lexical.h>
#include <kvplug/modulation/curve.h>
#include <kvplug/param/typed/remapped.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace TypedTest;

namespace {

const float fnan = std::numeric_limits<float>::quiet_NaN();

// Pairs a default-built typed value with a parameter bound to it by reference, so that each check
// starts from the type's default and shares no state.
template <typename P>
struct Plain {
  // Declared ahead of param, since members are initialised in order and param takes a reference to
  // it.
  P value;
  _VParamImpl<P, P&> param{value, ""};
};

// Writes the value passed in, not the one stored in the temporary Plain. The returned string is a
// copy, so it outlives that temporary.
template <typename P>
std::string text(const Value& v) {
  return Plain<P>().param.toString(v);
}

// read() on a fresh stream over the text, as fromString does, without its check of the stream.
template <typename P>
Value parsed(const std::string& s) {
  Plain<P> p;
  std::istringstream in(s);
  // Starts as an int8, so where a test expects a float, int32 or uint32, a match also proves that
  // read replaced the alternative and not just the number.
  Value v = std::int8_t(0);
  p.param.read(in, v);
  return v;
}

using ValueTest::i8;
using ValueTest::message;
using ValueTest::u8;
Value i32(std::int32_t v) { return Value(v); }
// std::get throws when v holds another alternative, so every use also checks that the result is a
// float.
float f(const Value& v) { return std::get<float>(v); }

} // namespace

TEST(TypedWrite, NumberForms) {
  EXPECT_EQ(text<T::Level_m1_1>(-1.f), "-100%");
  // Levels show as whole percents with halves going away from zero: 0.125 × 100 = 12.5 becomes 13.
  EXPECT_EQ(text<T::Level_0_1_d1>(0.125f), "13%");
  EXPECT_EQ(text<T::Level_0_1_d1>(1.5f), "100%");
  // NaN is limited to the minimum of the range, which is why the same input gives -100% here and
  // 0% in the next check.
  EXPECT_EQ(text<T::Level_m1_1>(fnan), "-100%");
  EXPECT_EQ(text<T::Level_0_1>(fnan), "0%");

  // Only an exact 0 is "-inf dB". A tiny positive gain stops at the floor instead: 0.00002 is
  // about -94 dB and shows as -90.
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.f), "-inf dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.0000005f), "-90 dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.00002f), "-90 dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(1.f), "0 dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.5f), "-6 dB");
  EXPECT_EQ(text<T::Gain_0_2_d1>(2.f), "6 dB");
  // From 10 dB up in magnitude three significant digits are kept, below that two: 0.3 is -10.457
  // and gives -10.5, while 0.9 is -0.915 and gives -0.92. Trailing zeros are dropped, so -6.02
  // shows as -6.
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.3f), "-10.5 dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.1f), "-20 dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(0.9f), "-0.92 dB");
  EXPECT_EQ(text<T::Gain_0_1_d1>(2.f), "0 dB");

  EXPECT_EQ(text<T::FreqI_20_20000_d20000>(i32(5)), "20Hz");
  EXPECT_EQ(text<T::FreqI_20_20000_d20000>(i32(1000)), "1kHz");
  EXPECT_EQ(text<T::FreqI_20_20000_d20000>(i32(1500)), "1.5kHz");
  // Three significant digits, counted after the change to kHz: 12345 becomes 12.345 and then 12.3.
  EXPECT_EQ(text<T::FreqI_20_20000_d20000>(i32(12345)), "12.3kHz");
  EXPECT_EQ(text<T::FreqI_20_20000_d20000>(20000.0), "20kHz");
  EXPECT_EQ(text<T::Freq_0_500_d500>(600.f), "500Hz");
  EXPECT_EQ(text<T::Freq_0_500_d500>(440.f), "440Hz");
  EXPECT_EQ(text<T::Freq_0_500_d500>(123.456f), "123Hz");

  EXPECT_EQ(text<T::Percent_0_100>(50.f), "50%");
  EXPECT_EQ(text<T::Percent_0_100>(7.5f), "7.5%");
  EXPECT_EQ(text<T::Phase_0_100>(33.333f), "33.3%");
  // The digit count is chosen before rounding: 9.996 is below 10, gets two digits, and those round
  // up to 10.
  EXPECT_EQ(text<T::Percent_0_100>(9.996f), "10%");
  EXPECT_EQ(text<T::Percent_0_100>(100.f), "100%");
  EXPECT_EQ(text<T::Percent_m100_100>(-7.5f), "-7.5%");

  EXPECT_EQ(text<T::Cents_0_150>(i32(150)), "150Ct");
  EXPECT_EQ(text<T::Cents_0_150>(i32(300)), "150Ct");
  EXPECT_EQ(text<T::Velocity_m50_50>(i32(-50)), "-50");
  EXPECT_EQ(text<T::Velocity_0_127>(u8(65)), "65");  // a number, not "A"
  EXPECT_EQ(text<T::PlainU8_0_7>(i32(300)), "7");
  EXPECT_EQ(text<T::PlainU8_1_6_d1>(i32(0)), "1");
  // A fraction is cut off when a number goes into an integer type, not rounded: 4410.9 gives 4410.
  EXPECT_EQ(text<T::PlainU32>(4410.9), "4410");
  EXPECT_EQ(text<T::PlainI_0_4>(-2.0), "0");
  EXPECT_EQ(text<T::Bool>(0.0f), "false");
  EXPECT_EQ(text<T::Bool>(-0.5), "true");
}

TEST(TypedWrite, Times) {
  // The unit is picked from the unrounded value, so a text can show the number where the next unit
  // would begin: 999.6 stays in milliseconds as "1000ms", and 59999 is 0.99998 minutes and so
  // prints as "60s". Likewise 99.96 is under 100, keeps its one decimal and becomes "100.0ms".
  // Both 100000 and 200000 give 1.67m, as the upper bound is applied first.
  const std::pair<float, const char*> cases[] = {
      {0, "0ms"},        {5, "5.0ms"},      {12.34f, "12.3ms"}, {99.96f, "100.0ms"}, {0.04f, "0.0ms"},
      {250, "250ms"},    {999.6f, "1000ms"}, {1000, "1s"},       {1500, "1.5s"},      {59999, "60s"},
      {60000, "1m"},     {90000, "1.5m"},   {100000, "1.67m"},  {200000, "1.67m"},   {-5, "0ms"},
  };
  for (auto [ms, expected] : cases) EXPECT_EQ(text<T::Time_0_100000>(ms), expected) << ms;
}

TEST(TypedWrite, NamesAndAlternatives) {
  // The index is truncated before the name is looked up, so 2.9 picks entry 2.
  EXPECT_EQ(text<T::LfoType>(2.9), "Sawtooth");
  // Named values are not limited to their range as numbers are: an index without a name throws.
  EXPECT_EQ(message<std::out_of_range>([] { text<T::LfoType>(i8(-1)); }), "invalid array<T, N> subscript");
  EXPECT_EQ(text<T::Beat>(u8(28)), "1/4");
  EXPECT_EQ(text<T::Beat>(u8(44)), "1/128T");
  EXPECT_THROW(text<T::Beat>(u8(45)), std::out_of_range);
  EXPECT_EQ(text<T::BeatReversed>(u8(0)), "--");
  EXPECT_EQ(text<T::BeatReversed>(u8(45)), "16/1.");
  // Equal texts can have different indices in different types: "24dB" is index 0 here but index 2
  // in SvfSlope.
  EXPECT_EQ(text<T::BiquadPoles>(u8(0)), "24dB");
  EXPECT_EQ(text<T::SvfSlope>(u8(0)), "6dB");
  EXPECT_EQ(text<T::SvfType>(u8(9)), "HighShelf");
  EXPECT_EQ(text<T::SeqStepInterpolation>(u8(1)), "Smooth");

  // A Value carries no alternative: the start offset writes it as a time, along the curve.
  EXPECT_EQ(text<StartOffsetParam>(0.f), "~T;0ms");
  // Position 50000 / 100000 = 0.5 is raised to the fifth power: 0.03125 × 100000 = 3125 ms. In
  // float, 3125 × 0.001 lands just above 3.125, so three digits give 3.13 and not 3.12.
  EXPECT_EQ(text<StartOffsetParam>(50000.f), "~T;3.13s");
  EXPECT_EQ(text<StartOffsetParam>(100000.f), "~T;1.67m");
  StartOffsetParam s;
  s.value.emplace<StartOffset::Samples>(4410u);
  _VParamImpl<StartOffsetParam, StartOffsetParam&> p(s, "");
  // Although s holds samples at this point, toString still writes the time form, because it goes
  // by the Value alone.
  EXPECT_EQ(p.toString(Value(std::uint32_t(10))), "~T;0ms");
  std::ostringstream out;
  // Here the variant itself is written, so the alternative is known and the prefix becomes ~S.
  StartOffset::write(out, s.value);
  EXPECT_EQ(out.str(), "~S;4410");

  T::Time_0_100000 t;
  RemappedParam<_VParamImpl<T::Time_0_100000, T::Time_0_100000&>, KVLib::Math::RemapExpFixed<5>> remapped(t, "");
  EXPECT_EQ(remapped.toString(50000.f), "3.13s");
  EXPECT_EQ(remapped.toString(100000.f), "1.67m");
}

TEST(TypedWrite, StreamFormatCarriesOver) {
  Plain<T::Time_0_100000> t;
  Plain<T::Freq_0_500_d500> f;
  std::ostringstream out;
  // The order matters. Writing 5 ms leaves the stream in fixed notation, so the three digits of
  // the frequency then count decimals and 440 turns into 440.000. The toString calls further down
  // do not share this stream and give the plain text.
  t.param.write(out, 5.f);
  f.param.write(out, 440.f);
  EXPECT_EQ(out.str(), "5.0ms440.000Hz");
  EXPECT_EQ(t.param.toString(5.f), "5.0ms");
  EXPECT_EQ(f.param.toString(440.f), "440Hz");
}

TEST(TypedWrite, EachTextStartsFromAFreshStreamState) {
  // A write that asks for another text while it writes gets a stream of its own.
  struct Nested : _VParamImpl<T::Time_0_100000, T::Time_0_100000> {
    Nested() : _VParamImpl(T::Time_0_100000{}, "") {}
    std::ostream& write(std::ostream& out, const Value& v) const override {
      Plain<T::Freq_0_500_d500> inner;
      // This inner toString runs while the outer one is still in progress. With one shared stream
      // its text or format would end up in the outer result.
      out << '[' << inner.param.toString(440.f) << ']';
      return _VParamImpl::write(out, v);
    }
  } nested;
  EXPECT_EQ(nested.toString(5.f), "[440Hz]5.0ms");
  // A write that fails leaves nothing behind for the next text.
  Plain<T::Beat> beat;
  // Index 45 is one past the last beat name, so the write throws partway through a toString. The
  // three texts after it must come out as if that had not happened.
  EXPECT_THROW(beat.param.toString(std::uint8_t(45)), std::out_of_range);
  Plain<T::Freq_0_500_d500> rate;
  EXPECT_EQ(rate.param.toString(12.5f), "12.5Hz");
  Plain<T::Bool> b;
  EXPECT_EQ(b.param.toString(1.0), "true");
  Plain<T::PlainU32> n;
  EXPECT_EQ(n.param.toString(std::uint32_t(1)), "1");
}

TEST(TypedWrite, EveryAccessorWritesTheSameAndTouchesNothing) {
  Sound s;
  // Differs from both numbers used below, 440 and 2500, so the check at the end would notice a
  // toString or fromString that stored something.
  s.cutoff.value = 1234;
  Selection sel;
  sel.selected = &s;
  _VParamImpl<T::FreqI_20_20000_d20000, T::FreqI_20_20000_d20000&> byRef(s.cutoff, "");
  // Reaches the same cutoff through the selection at the time of the call, instead of through a
  // fixed reference.
  _VParamImpl<T::FreqI_20_20000_d20000, call_wrapper_p<T::FreqI_20_20000_d20000, decltype(cutoffOf)>> byTarget(&sel, "");
  ParameterImpl<_VParamImpl<T::FreqI_20_20000_d20000, T::FreqI_20_20000_d20000&>> host(
      _VParamImpl<T::FreqI_20_20000_d20000, T::FreqI_20_20000_d20000&>(s.cutoff, "Cutoff"));
  // The curve bends only the host's normalised scale, so this one must read and write the same
  // texts as the unmapped parameters.
  RemappedParameter<WrapParamAsParameter<T::FreqI_20_20000_d20000>, KVLib::Math::RemapExpFixed<3>> remapped(s.cutoff, "Cutoff");
  ArpBlock block;
  // Makes the strum accessor resolve to patterns[2], the entry checked for being untouched at the
  // end.
  block.current = 2;
  using Strum = arp_indirect<T::Level_0_1_d1, arp_wrapper<ArpBlock>>;
  _VParamImpl<T::Level_0_1_d1, Strum> strum(Strum(arp_wrapper<ArpBlock>(&block), ArpField::Strum), "");
  T::Level_0_1_d1 level;
  _VParamImpl<T::Level_0_1_d1, T::Level_0_1_d1&> levelByRef(level, "");
  // Going through const VParam pointers tests the common interface, and shows that making and
  // reading texts needs no mutable parameter.
  for (const VParam* p : {static_cast<const VParam*>(&byRef), static_cast<const VParam*>(&byTarget),
                          static_cast<const VParam*>(&host), static_cast<const VParam*>(&remapped)}) {
    EXPECT_EQ(p->toString(i32(440)), "440Hz");
    EXPECT_EQ(p->fromString("2.5kHz"), i32(2500));
  }
  EXPECT_EQ(strum.toString(0.25f), levelByRef.toString(0.25f));
  EXPECT_EQ(strum.fromString("25"), levelByRef.fromString("25"));
  EXPECT_EQ(s.cutoff.value, 1234);
  EXPECT_EQ(block.patterns[2].strum, 0.f);
}

TEST(TypedRead, NumberForms) {
  // A whole number without a decimal point is taken as a percentage, one with a point as the level
  // itself: "1" is 0.01 but "1.0" is 1.
  EXPECT_EQ(f(parsed<T::Level_m1_1>("1")), 0.01f);
  EXPECT_EQ(f(parsed<T::Level_m1_1>("1.0")), 1.f);
  EXPECT_EQ(f(parsed<T::Level_m1_1>("50")), 0.5f);
  EXPECT_EQ(f(parsed<T::Level_m1_1>("50%")), 0.5f);
  EXPECT_EQ(f(parsed<T::Level_m1_1>("50 %")), 0.5f);
  EXPECT_EQ(f(parsed<T::Level_m1_1>("-25")), -0.25f);
  // The number ends at the comma, leaving a whole 0 and thus 0%.
  EXPECT_EQ(f(parsed<T::Level_m1_1>("0,5")), 0.f);
  EXPECT_EQ(f(parsed<T::Level_0_1>("150")), 1.f);
  EXPECT_EQ(f(parsed<T::Level_m1_1>("nan")), -1.f);
  EXPECT_EQ(f(parsed<T::Level_0_1>("50 ")), 1.f);  // no "%" follows: the level 50, limited
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::Level_m1_1>("%"); }), "%");

  // Decibels become a factor by 10^(dB / 20): 6 gives 1.99526, just inside the upper bound of 2.
  // The next check reads the same text with an upper bound of 1 and is limited.
  EXPECT_NEAR(f(parsed<T::Gain_0_2_d1>("6")), 1.99526f, 1e-5f);
  EXPECT_EQ(f(parsed<T::Gain_0_1_d1>("6")), 1.f);
  EXPECT_EQ(f(parsed<T::Gain_0_1_d1>("-infinity")), 0.f);
  EXPECT_NEAR(f(parsed<T::Gain_0_1_d1>("-6 dB")), 0.501187f, 1e-6f);
  EXPECT_EQ(f(parsed<T::Gain_0_1_d1>("-INF dB")), 0.f);
  // A bare number is in decibels too, so "0" means unity gain and not silence.
  EXPECT_EQ(f(parsed<T::Gain_0_1_d1>("0")), 1.f);

  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("5"), i32(20));
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("25000"), i32(20000));
  // The product with 1000 must arrive at 19990 exactly; a result slightly below it, cut to an
  // integer, would give 19989.
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("19.99 kHz"), i32(19990));
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("440 Hz"), i32(440));
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("1.5 KHZ"), i32(1500));
  // Far beyond the range is the maximum, not a wrapped minimum.
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("1e12"), i32(20000));
  // Without a number the value is 0, which the lower bound then raises to 20.
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>("Hz"), i32(20));
  // Only the full unit scales the number. A lone "k" is ignored, so the result is 1.5 and not
  // 1500.
  EXPECT_EQ(f(parsed<T::Freq_0_500_d500>("1.5k")), 1.5f);
  EXPECT_EQ(f(parsed<T::Freq_0_500_d500>("440Hz")), 440.f);

  // One semitone is 100 cents: 2 st is 200, limited to 150.
  EXPECT_EQ(parsed<T::Cents_0_150>("2 st"), i32(150));
  EXPECT_EQ(parsed<T::Cents_0_150>("-10"), i32(0));
  EXPECT_EQ(parsed<T::Cents_0_150>("50 ct"), i32(50));
  EXPECT_EQ(parsed<T::Cents_0_150>("1st"), i32(100));
  EXPECT_EQ(parsed<T::Cents_0_150>("1.5 st"), i32(150));
  EXPECT_EQ(parsed<T::Cents_0_150>("99.9"), i32(99));
  // An unknown unit is ignored and the number is read as cents, unlike times, where it throws.
  EXPECT_EQ(parsed<T::Cents_0_150>("2 semitones"), i32(2));
  // Leading blanks are refused, with the whole text as the message.
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::Cents_0_150>(" 50"); }), " 50");

  // 8-bit values saturate before they are limited: 200 is the most, not -56.
  EXPECT_EQ(parsed<T::Velocity_0_127>("200"), i8(127));
  EXPECT_EQ(parsed<T::Velocity_0_127>("127"), i8(127));
  EXPECT_EQ(parsed<T::Velocity_0_127>(""), i8(0));
  EXPECT_EQ(parsed<T::Velocity_0_127>("abc"), i8(0));
  EXPECT_EQ(parsed<T::Velocity_m127_127>("-128"), i8(-127));
  EXPECT_EQ(parsed<T::PlainU8_1_6_d1>("0"), u8(1));
  EXPECT_EQ(parsed<T::PlainU8_1_6_d1>("7"), u8(6));
  // Shows the saturation clearly: the low eight bits of 256 are 0, which would be limited to 1,
  // the wrong end of the range.
  EXPECT_EQ(parsed<T::PlainU8_1_6_d1>("256"), u8(6));
  EXPECT_EQ(parsed<T::PlainU8_1_32_d1>("300"), u8(32));
  EXPECT_EQ(parsed<T::PlainI_0_4>("3"), i32(3));
  // Larger than any int32, so it must not pass through a signed 32-bit number on the way.
  EXPECT_EQ(parsed<T::PlainU32>("4000000000"), Value(std::uint32_t(4000000000u)));

  EXPECT_EQ(f(parsed<T::Percent_0_100>("50%")), 50.f);
  EXPECT_EQ(f(parsed<T::Phase_0_100>("150")), 100.f);
  EXPECT_EQ(parsed<T::Bool>("true"), u8(1));
  EXPECT_EQ(parsed<T::Bool>("0"), u8(0));
  EXPECT_EQ(parsed<T::Bool>("1"), u8(1));
  // A word that is neither a number nor "true" reads as false and does not throw.
  EXPECT_EQ(parsed<T::Bool>("yes"), u8(0));
}

TEST(TypedRead, Times) {
  // A number without a unit is in milliseconds. The single-letter units are accepted in either
  // case, so "2M" is two minutes, 120000 ms, limited to 100000. "1.67m" is 100200 ms and is
  // limited as well, while "0.01h" is 36 s and stays in range.
  const std::pair<const char*, float> cases[] = {
      {"250", 250},   {"250ms", 250}, {"2 s", 2000}, {"2s", 2000},    {"2 S", 2000},     {"1.5s", 1500},
      {"1.67m", 100000}, {"2M", 100000}, {"-5", 0},   {"", 0},         {"abc", 0},        {"0.01h", 36000},
  };
  for (auto [s, ms] : cases) EXPECT_EQ(f(parsed<T::Time_0_100000>(s)), ms) << s;
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::Time_0_100000>("5 min"); }), "Bad time unit: min");
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::Time_0_100000>("5 Sec"); }), "Bad time unit: Sec");
}

TEST(TypedRead, NamesAndAlternatives) {
  EXPECT_EQ(parsed<T::BiquadType>("LowPass"), u8(1));
  EXPECT_EQ(parsed<T::SvfType>("LowPass"), u8(1));
  // Names must match in case and to the last character. The message depends on the type: this one
  // adds a prefix, the SvfType below reports the bare text.
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::BiquadType>("lowpass"); }), "Could not match input: lowpass");
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::SvfType>("lowpass"); }), "lowpass");
  EXPECT_THROW(parsed<T::BiquadType>("LowPass "), std::invalid_argument);
  // SvfType also accepts this shorter name, although it writes the value as "HighShelf".
  // BiquadType refuses it.
  EXPECT_EQ(parsed<T::SvfType>("HiShelf"), u8(9));
  EXPECT_EQ(parsed<T::SvfType>("LoShelf"), u8(8));
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::BiquadType>("HiShelf"); }), "Could not match input: HiShelf");
  EXPECT_EQ(parsed<T::BiquadPoles>("12dB"), u8(1));
  // The enumeration text input of files and settings takes the older names too.
  std::istringstream older("HiShelf");
  Filters::SvfLTP::Type type{};
  readEnum(older, type);
  EXPECT_EQ(type, Filters::SvfLTP::Type::HighShelf);
  EXPECT_EQ(parsed<T::SvfSlope>("24dB"), u8(2));
  // The rest of the line is the name; a second line is left for whoever reads next.
  EXPECT_EQ(parsed<T::LfoType>("Square\nSinus"), u8(3));

  EXPECT_EQ(parsed<T::Beat>("1/4"), u8(28));
  EXPECT_EQ(parsed<T::Beat>("1/128T"), u8(44));
  // "--" is a name of BeatReversed only, where it takes index 0.
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<T::Beat>("--"); }), "Could not match input: --");
  EXPECT_EQ(parsed<T::BeatReversed>("--"), u8(0));
  EXPECT_EQ(parsed<T::BeatReversed>("16/1."), u8(45));

  // The prefix between "~" and ";" selects the alternative, and with it the type of the result:
  // samples come back as uint32, times and phases as float.
  EXPECT_EQ(parsed<StartOffsetParam>("~S;4410"), Value(std::uint32_t(4410)));
  EXPECT_EQ(parsed<StartOffsetParam>("~p%;150"), Value(100.f));
  EXPECT_EQ(parsed<StartOffsetParam>("~%;50"), Value(50.f));
  EXPECT_EQ(message<std::invalid_argument>([] { parsed<StartOffsetParam>("~q;5"); }), "Could not determine type: q");
  // Without the semicolon the 5 is not read and the result is 0.
  EXPECT_EQ(parsed<StartOffsetParam>("~T5"), Value(0.f));
  // No prefix means a time, and reading inverts the curve: (250 / 100000)^(1/5) = 0.301709, times
  // 100000 is 30170.9. One second gives 0.01^(1/5) = 0.398107 in the same way.
  EXPECT_NEAR(f(parsed<StartOffsetParam>("250")), 30170.9f, 0.05f);
  EXPECT_NEAR(f(parsed<StartOffsetParam>("~T;1s")), 39810.7f, 0.05f);
  EXPECT_EQ(parsed<StartOffsetParam>("~T;1s"), parsed<StartOffsetParam>("1000"));

  T::Time_0_100000 t;
  RemappedParam<_VParamImpl<T::Time_0_100000, T::Time_0_100000&>, KVLib::Math::RemapExpFixed<5>> remapped(t, "");
  EXPECT_EQ(remapped.fromString("0"), Value(0.f));
  EXPECT_NEAR(f(remapped.fromString("250")), 30170.9f, 0.05f);
  EXPECT_NEAR(f(remapped.fromString("1s")), 39810.7f, 0.05f);
  EXPECT_EQ(remapped.fromString("100000"), Value(100000.f));
  // fromString only returns the converted value; storing it takes a separate set.
  EXPECT_EQ(t.value, 0.f);
}

TEST(TypedRead, FailedReadKeepsTheValue) {
  Plain<T::BiquadType> p;
  std::istringstream in("nothing");
  // A double, which a successful read of a name would replace with a uint8, so both number and
  // alternative show that nothing was assigned.
  Value v = 3.5;
  EXPECT_THROW(p.param.read(in, v), std::invalid_argument);
  EXPECT_EQ(v, Value(3.5));
  // fromString refuses text that converts to nothing.
  Plain<T::Time_0_100000> t;
  // The helper parsed gives 0 for this same text, because it does not look at the stream after
  // read.
  EXPECT_THROW(t.param.fromString("abc"), KVLib::bad_lexical_cast);
}

TEST(TypedRead, WrittenTextsReadBack) {
  EXPECT_EQ(f(parsed<T::Level_0_1>(text<T::Level_0_1>(0.5f))), 0.5f);
  // Texts are rounded, so only values whose text is precise enough come back: 0.501187 is written
  // as "-6 dB", and 10^(-6/20) is 0.501187 again.
  EXPECT_NEAR(f(parsed<T::Gain_0_1_d1>(text<T::Gain_0_1_d1>(0.501187f))), 0.501187f, 1e-6f);
  EXPECT_EQ(f(parsed<T::Gain_0_1_d1>(text<T::Gain_0_1_d1>(0.f))), 0.f);
  EXPECT_EQ(parsed<T::FreqI_20_20000_d20000>(text<T::FreqI_20_20000_d20000>(i32(1500))), i32(1500));
  EXPECT_EQ(parsed<T::Cents_0_150>(text<T::Cents_0_150>(i32(150))), i32(150));
  EXPECT_EQ(parsed<T::Bool>(text<T::Bool>(u8(1))), u8(1));
  EXPECT_EQ(f(parsed<T::Time_0_100000>(text<T::Time_0_100000>(1500.f))), 1500.f);
  EXPECT_EQ(parsed<StartOffsetParam>("~T;1.67m"), Value(100000.f));
  // Holds only while every index has a name of its own. The loop bounds are the numbers of names,
  // so a type that gains an entry needs its bound raised here.
  for (int p = 0; p < 45; ++p) EXPECT_EQ(parsed<T::Beat>(text<T::Beat>(u8(p))), u8(p));
  for (int p = 0; p < 11; ++p) EXPECT_EQ(parsed<T::BiquadType>(text<T::BiquadType>(u8(p))), u8(p));
  for (int p = 0; p < 10; ++p) EXPECT_EQ(parsed<T::SvfType>(text<T::SvfType>(u8(p))), u8(p));
}

TEST(CurveShape, ReadsOneLineByName) {
  using Modulation::Curve;
  auto read = [](const std::string& s) {
    std::istringstream in(s);
    // A start value that none of the expected results equals, so a read that assigned nothing
    // would fail the checks.
    Curve::Shape shape = Curve::Shape::Exponential1;
    in >> shape;
    return shape;
  };
  EXPECT_EQ(read("Inverse Exponential 2"), Curve::Shape::InverseExponential2);
  EXPECT_EQ(read("User"), Curve::Shape::User);
  EXPECT_EQ(read("Linear\nUser"), Curve::Shape::Linear);
  EXPECT_EQ(message<std::invalid_argument>([&] { read("linear"); }), "Could not match input: linear");
  // The whole line has to be a name: a trailing blank, a second word, an empty line or only the
  // beginning of a name all throw.
  for (const char* bad : {"Linear ", "Linear User", "", "Exponential"}) EXPECT_THROW(read(bad), std::invalid_argument) << bad;
  std::istringstream in("nope");
  Curve::Shape kept = Curve::Shape::Logarithmic3;
  EXPECT_THROW(in >> kept, std::invalid_argument);
  EXPECT_EQ(kept, Curve::Shape::Logarithmic3);
  EXPECT_EQ(Curve::shapeName(Curve::Shape::InverseLogarithmic1), "Inverse Logarithmic 1");
}

// Python formats the same numbers by the units' rules; both must agree to the character.
TEST(TypedWrite, NumberTextsAgreeWithPython) {
  // The shell returns non-zero when python3 cannot be run, and the test is then skipped rather
  // than failed.
  if (std::system("python3 -c 'pass' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not available";
  const KVTest::TempFolder dir("kvtest-typed");
  // The fixed seed makes repeated runs with the same standard library use the same numbers, so a
  // mismatch can be reproduced.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> unit(0, 1);
  struct Case {
    // Must be one of the keys of the forms table in the script, which uses it to choose the
    // formatting function.
    const char* form;
    float value;
    std::string ours;
  };
  std::vector<Case> cases;
  Plain<T::Level_m1_1> level;
  // The script does not limit its input, so every number must lie inside its parameter's range.
  // The largest gain drawn below is 10^1.8, about 63.1, which needs this upper bound of 64.
  Plain<T::Gain_0_64_d1> gain;
  Plain<T::Freq_0_500_d500> rate;
  Plain<T::FreqI_20_20000_d20000> cutoff;
  Plain<T::Percent_0_100> percent;
  Plain<T::Time_0_100000> time;
  for (int i = 0; i < 4000; ++i) {
    const float l = float(unit(rng) * 2 - 1);
    // Gains spread over many decades, down to the -90 dB floor.
    const float g = float(std::pow(10.0, unit(rng) * 9 - 7.2));
    const float r = float(unit(rng) * 500);
    const std::int32_t c = 20 + std::int32_t(unit(rng) * 19980);
    // The cube favours small numbers, so that percentages below 10, with their two digits, get
    // nearly half of the cases.
    const float p = float(std::pow(unit(rng), 3) * 100);
    // The fourth power spreads the times over all units: draws below about 0.32 give milliseconds,
    // those above about 0.88 give minutes, and the rest seconds.
    const float t = float(std::pow(unit(rng), 4) * 100000);
    cases.push_back({"level", l, level.param.toString(l)});
    cases.push_back({"db", g, gain.param.toString(g)});
    cases.push_back({"freq", r, rate.param.toString(r)});
    // Cutoffs stay below 20000, which a float holds exactly, so the script gets the same number
    // that toString was given.
    cases.push_back({"freq", float(c), cutoff.param.toString(c)});
    cases.push_back({"percent", p, percent.param.toString(p)});
    cases.push_back({"time", t, time.param.toString(t)});
  }
  const std::string input = dir / "values.txt", script = dir / "format.py";
  {
    // The enclosing block closes the file, so its contents are written out before Python opens it.
    std::ofstream out(input);
    char hex[64];
    for (const Case& c : cases) {
      // Hexadecimal floating point carries the exact value across. A shortened decimal could push
      // a number over a rounding or unit boundary and report a false mismatch.
      std::snprintf(hex, sizeof hex, "%a", double(c.value));
      out << c.form << ' ' << hex << '\n';
    }
  }
  {
    std::ofstream out(script);
    // f32 rounds to single precision wherever the expected text depends on float arithmetic, as in
    // choosing and scaling the time unit. Removing it would change results close to a tie or a
    // unit boundary, such as 3125 ms.
    out << R"(import math, struct, sys
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
def level(v):
    x = v * 100
    return '%d%%' % int(x - 0.5 if x < 0 else x + 0.5)
def db(v):
    if v == 0: return '-inf dB'
    d = -90.0 if v < f32(1e-6) else max(-90.0, 20 * math.log10(v))
    return format(d, '.3g' if abs(d) >= 10 else '.2g') + ' dB'
def freq(v):
    return format(v * 0.001, '.3g') + 'kHz' if abs(v) >= 1000 else format(v, '.3g') + 'Hz'
def percent(v):
    return ('-' if v < 0 else '') + format(abs(v), '.3g' if abs(v) >= 10 else '.2g') + '%'
def time(v):
    m = f32(v * f32(1 / 60000))
    if abs(m) >= 1: return format(m, '.3g') + 'm'
    s = f32(v * f32(0.001))
    if abs(s) >= 1: return format(s, '.3g') + 's'
    return format(v, '.0f' if v == 0 or abs(v) >= 100 else '.1f') + 'ms'
forms = {'level': level, 'db': db, 'freq': freq, 'percent': percent, 'time': time}
for line in open(sys.argv[1]):
    form, hexv = line.split()
    print(forms[form](float.fromhex(hexv)))
)";
  }
  const std::string output = dir / "expected.txt";
  // The quotes keep paths with blanks in one piece. A failed script ends the test here, since
  // there would be no complete output to compare.
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + input + "' > '" + output + "'").c_str()), 0);
  std::ifstream expected(output);
  std::string line;
  std::size_t n = 0, mismatches = 0;
  for (; std::getline(expected, line) && n < cases.size(); ++n) {
    // The counter rises for every differing line, but only the first ten are printed, so a broken
    // form does not flood the log; the total is checked at the end.
    if (line != cases[n].ours && ++mismatches <= 10)
      ADD_FAILURE() << cases[n].form << ' ' << cases[n].value << ": ours " << cases[n].ours << ", Python " << line;
  }
  // Catches a script that printed fewer lines than there are cases, which the loop alone would
  // pass over.
  EXPECT_EQ(n, cases.size());
  EXPECT_EQ(mismatches, 0u);
}
