// The typed number models: the integer view per parameter type, typed text, the conversions of
// values a widget hands over, the read-only wrapper, and the model of a value of several kinds
// (the start offset) that follows the kind it holds at every call.
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/variantmodel.h>

#include <kvplug/filters/paramenums.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/startoffset.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace T = KVPlug::ParamTypes;
using KVPlug::Uix::ParamModel;
using KVPlug::Uix::ParamModelBase;
using KVPlug::Uix::TypedValue;
using KVPlug::Uix::VariantParamModel;

// Lets a model read and write a plain variable of the test. It does not own the target, which has
// to outlive the model, and set() stores what it is given, so any limiting the tests see is done
// by the model. A test can also change the variable behind the model's back.
template <typename S>
struct RefWrapper {
  S* target;
  S get() const { return *target; }
  void set(const S& v) { *target = v; }
};

template <typename P>
using Model = ParamModel<P, RefWrapper<typename P::storage_type>>;

// Only the address of x is kept, so x must live as long as the model returned.
template <typename P>
std::shared_ptr<Model<P>> over(typename P::storage_type& x) {
  return std::make_shared<Model<P>>(RefWrapper<typename P::storage_type>{&x});
}

TEST(ParamModel, TheIntegerViewScalesEachKindOfParameter) {
  struct Case {
    const char* name;
    std::int64_t minimum, maximum, deflt, at;  // at: the number of the value 0.3 (or 300)
  };
  float level = 0.3f, level01 = 0.3f, gain1 = 0.3f, gain2 = 0.3f, ms = 300, pct = 30;
  std::int32_t cutoff = 300;
  // The number is the value times a scale that depends on the type: 0.3 gives 1500 at 5000 per
  // unit for level -1..1, but 3000 at 10000 per unit for level 0..1. Both gains have 100000
  // positions, so gain 0..2 has 50000 per unit and 0.3 becomes 15000. Time and percent count
  // hundredths, and the cutoff is its own number.
  const std::vector<std::pair<Case, std::shared_ptr<KVUi::NumberModel>>> cases = {
      {{"level -1..1", -5000, 5000, 0, 1500}, over<T::Level_m1_1>(level)},
      {{"level 0..1", 0, 10000, 0, 3000}, over<T::Level_0_1>(level01)},
      {{"gain 0..1", 0, 100000, 100000, 30000}, over<T::Gain_0_1_d1>(gain1)},
      {{"gain 0..2", 0, 100000, 50000, 15000}, over<T::Gain_0_2_d1>(gain2)},
      {{"time", 0, 10000000, 0, 30000}, over<T::Time_0_100000>(ms)},
      {{"percent", 0, 10000, 0, 3000}, over<T::Percent_0_100>(pct)},
      {{"cutoff", 20, 20000, 20000, 300},
       over<T::FreqI_20_20000_d20000>(cutoff)},
  };
  for (const auto& [c, m] : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m->minimum(), c.minimum);
    EXPECT_EQ(m->maximum(), c.maximum);
    EXPECT_EQ(m->defaultNumber(), c.deflt);
    EXPECT_EQ(m->number(), c.at);
  }
  // And back: a number of the view lands on the value, limited to the bounds.
  auto& lm = *cases[0].second;
  // -2500 / 5000 is -0.5, written through the wrapper into the local variable.
  lm.setNumber(-2500);
  EXPECT_FLOAT_EQ(level, -0.5f);
  // 9000 / 5000 would be 1.8, which the parameter limits to 1.
  lm.storeNumber(9000);  // past the view's end: the parameter's own limit
  EXPECT_FLOAT_EQ(level, 1.0f);
  cases[6].second->storeNumber(5);
  EXPECT_EQ(cutoff, 20);
}

TEST(ParamModel, ValuesCarryTheParameterAndItsUnitText) {
  std::int32_t cutoff = 20000;
  auto model = over<T::FreqI_20_20000_d20000>(cutoff);
  auto& m = *model;
  // The text comes from the parameter type, which shows 20000 Hz in kHz.
  EXPECT_EQ(m.value().toString(), "20kHz");
  EXPECT_EQ(m.value(), KVUi::Value(TypedValue<T::FreqI_20_20000_d20000>{20000}));
  EXPECT_EQ(m.defaultValue(), m.value());
  float gain = 1;
  EXPECT_EQ(over<T::Gain_0_1_d1>(gain)->defaultValue(), KVUi::Value(TypedValue<T::Gain_0_1_d1>{1.0f}));
  // The same number of another parameter type is another value.
  std::int32_t other = 20000;
  EXPECT_NE(m.value(), over<T::FreqI_0_22050_d22050>(other)->value());
}

TEST(ParamModel, StoringAValueConvertsItLikeTheWidgetsNeed) {
  float ms = 10;
  auto model = over<T::Time_0_100000>(ms);
  auto& m = *model;
  struct Case {
    KVUi::Value given;
    float expected;
  };
  // The type held by the Value picks the conversion: a float is taken as milliseconds, while an
  // int64 is a position of the view, so 4550 becomes 4550 / 100 = 45.5 ms.
  const std::vector<Case> cases = {
      {KVUi::Value(TypedValue<T::Time_0_100000>{250.0f}), 250},
      {KVUi::Value(123.5f), 123.5f},       // a plain float of the type, within bounds
      {KVUi::Value(200000.0f), 100000},    // limited
      {KVUi::Value(std::int64_t(4550)), 45.5f},  // a number of the integer view
      {KVUi::Value(std::string("250")), 250},    // text: a bare number, no unit
      {KVUi::Value(std::string("12.5 ms")), 12.5f},
      {KVUi::Value(std::string("-5")), 0},
      {KVUi::Value(std::string("")), 0},  // empty text: the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.toString());
    // No case expects 10, so a store that wrote nothing would fail in each of them.
    ms = 10;
    m.store(c.given);
    EXPECT_FLOAT_EQ(ms, c.expected);
  }
  // Text that can't be read must throw before anything is written, so 77 has to survive.
  ms = 77;
  EXPECT_THROW(m.store(KVUi::Value(std::string("abc"))), KVLib::bad_lexical_cast);
  EXPECT_FLOAT_EQ(ms, 77);
}

TEST(ParamModel, TextParsersPerKind) {
  using Pct = ParamModelBase<T::Percent_0_100>;
  EXPECT_FLOAT_EQ(Pct::parseText("150"), 100);
  EXPECT_FLOAT_EQ(Pct::parseText(" 12.5%"), 12.5f);
  using Frames = ParamModelBase<KVPlug::Param<std::uint32_t, KVPlug::plain_type, KVPlug::_NoBounds<std::uint32_t>>>;
  // Whole numbers follow the C prefixes: 0x10 is hexadecimal 16 and 010 is octal 8, not ten.
  EXPECT_EQ(Frames::parseText("0x10"), 16u);
  EXPECT_EQ(Frames::parseText("010"), 8u);
  EXPECT_EQ(Frames::parseText("12345"), 12345u);
  // A minus sign is refused for the unsigned type instead of wrapping to a huge frame count.
  EXPECT_THROW(Frames::parseText("-1"), KVLib::bad_lexical_cast);
  using Level = ParamModelBase<T::Level_m1_1>;
  // Text with a decimal point is the level itself, and whole numbers are divided by 100: -300 is
  // read as -3 and then limited to -1. A comma also works as the decimal sign.
  EXPECT_FLOAT_EQ(Level::parseText("-0.25"), -0.25f);
  EXPECT_FLOAT_EQ(Level::parseText("-300"), -1.0f);
  EXPECT_FLOAT_EQ(Level::parseText("-150"), -1.0f);
  EXPECT_FLOAT_EQ(Level::parseText("0,25"), 0.25f);
  EXPECT_FLOAT_EQ(Level::parseText("50"), 0.5f) << "a whole number is a percentage";
  using Cut = ParamModelBase<T::FreqI_20_20000_d20000>;
  EXPECT_EQ(Cut::parseText("99999"), 20000);
  EXPECT_EQ(Cut::parseText("1"), 20);
  // The prefix is applied before the limit: 2.5 kHz is 2500, while 25 kHz is 25000 and is cut to
  // 20000.
  EXPECT_EQ(Cut::parseText("2.5 kHz"), 2500);
  EXPECT_EQ(Cut::parseText("25 kHz"), 20000);
  // Empty text fails in the parser itself. A model's store() takes it as the default instead, so
  // that case is handled outside parseText.
  for (const char* bad : {"abc", "", "x12"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Pct::parseText(bad), KVLib::bad_lexical_cast);
    EXPECT_THROW(Cut::parseText(bad), KVLib::bad_lexical_cast);
    EXPECT_THROW(Level::parseText(bad), KVLib::bad_lexical_cast);
  }
  try {
    Cut::parseText("abc");
  } catch (const KVLib::bad_lexical_cast& e) {
    // The message is the text as typed, with nothing added.
    EXPECT_STREQ(e.what(), "abc");
  }
}

TEST(ParamModel, TimeTextReadsItsUnit) {
  using Time = ParamModelBase<T::Time_0_100000>;
  using Signed = ParamModelBase<T::Millis_m100000_100000>;
  // A bare number is in milliseconds, units ignore case, and the limit comes after the conversion:
  // 0.01h is 36 s or 36000 ms, while 2 m is 120000 ms and is cut to 100000.
  const std::vector<std::pair<const char*, float>> cases = {
      {"250", 250},        {"2 s", 2000},    {"1.5s", 1500},   {"1.5m", 90000},
      {"250 MS", 250},     {"0.01h", 36000}, {"200000", 100000}, {"2 m", 100000},
      {"12.3ms", 12.3f},   {"-5", 0},
  };
  for (const auto& [text, ms] : cases) {
    SCOPED_TRACE(text);
    EXPECT_FLOAT_EQ(Time::parseText(text), ms);
  }
  // This needs the type that reaches below zero; Time_0_100000 would limit the result to 0, as it
  // does for "-5".
  EXPECT_FLOAT_EQ(Signed::parseText("-2 s"), -2000);
  // What a time field shows reads back as the value it shows.
  for (const float ms : {0.0f, 12.3f, 250.0f, 1500.0f, 90000.0f}) {
    // The values have few digits because the shown text is rounded: 1234.5 ms appears as "1.23s"
    // and could not be read back exactly.
    float x = ms;
    auto model = over<T::Time_0_100000>(x);
    const std::string shown = model->value().toString();
    SCOPED_TRACE(shown);
    // 7 is none of the values tried, so the match below proves that store() wrote.
    x = 7;
    model->store(KVUi::Value(shown));
    EXPECT_FLOAT_EQ(x, ms);
  }
  // A wrong unit fails as such and leaves the value alone; no number is unreadable text.
  float x = 77;
  auto model = over<T::Time_0_100000>(x);
  for (const char* bad : {"3 min", "2 sec", "1.5 Hz"}) {
    SCOPED_TRACE(bad);
    try {
      model->store(KVUi::Value(std::string(bad)));
      ADD_FAILURE() << "stored";
    } catch (const std::invalid_argument& e) {
      // rfind with position 0 tests only whether the message starts with this prefix; the unit
      // that follows differs from case to case.
      EXPECT_EQ(std::string(e.what()).rfind("Bad time unit: ", 0), 0u) << e.what();
    }
    EXPECT_FLOAT_EQ(x, 77);
  }
  try {
    Time::parseText("3 min");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Bad time unit: min");
  }
  // A unit or a sign without digits counts as unreadable text, not as a bad unit, so the number is
  // looked for first.
  for (const char* bad : {"abc", "s", "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(model->store(KVUi::Value(std::string(bad))), KVLib::bad_lexical_cast);
  }
  EXPECT_FLOAT_EQ(x, 77);
  EXPECT_THROW(Time::parseText(""), KVLib::bad_lexical_cast);
}

// The view of an enumeration is the position in its list, and its text is the name at that
// position. Numbers and names outside the list are refused, not limited as they are for numeric
// parameters.
TEST(ParamModel, EnumerationsUseTheirPositionsAndNames) {
  auto type = KVPlug::Filters::Biquad::Type::Off;
  auto model = over<T::BiquadType>(type);
  auto& m = *model;
  EXPECT_EQ(m.minimum(), 0);
  EXPECT_EQ(m.maximum(), 10);
  m.setNumber(1);
  EXPECT_EQ(m.number(), 1);
  // The name is taken from the model, so the test does not depend on its wording. Going back to 0
  // before the store makes sure that the name alone brings position 1 back.
  const std::string name = m.value().toString();
  m.setNumber(0);
  m.store(KVUi::Value(name));
  EXPECT_EQ(m.number(), 1);
  // There is no nearest entry to fall back to, so one past the last position throws and the value
  // stays.
  EXPECT_THROW(m.storeNumber(11), std::out_of_range);
  EXPECT_EQ(m.number(), 1);
  try {
    m.store(KVUi::Value(std::string("Nonsense")));
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: Nonsense");
  }
  // Empty text selects the default here as well, which is position 0.
  m.store(KVUi::Value(std::string()));
  EXPECT_EQ(m.number(), 0);
}

TEST(ParamModel, AReadOnlyModelShowsButRefusesEveryWrite) {
  float x = 0.5f;
  auto get = [&] { return x; };
  // The wrapper has a getter and nothing to write to. The model is otherwise the ordinary one, so
  // reading still scales: 0.5 * 5000 = 2500.
  ParamModel<T::Level_m1_1, KVPlug::Uix::read_only_wrapper<decltype(get)>> m(KVPlug::Uix::read_only_wrapper<decltype(get)>{get});
  EXPECT_EQ(m.number(), 2500);
  // A plain float, a text and a typed value are converted in different ways, and each way has to
  // end in the same refusal.
  for (const KVUi::Value& v : {KVUi::Value(0.1f), KVUi::Value(std::string("0.2")),
                               KVUi::Value(TypedValue<T::Level_m1_1>{0.3f})}) {
    SCOPED_TRACE(v.toString());
    try {
      m.setValue(v);
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "read-only value");
    }
  }
  EXPECT_THROW(m.setNumber(100), std::runtime_error);
  // Unreadable text fails as text does, before the refusal.
  EXPECT_THROW(m.setValue(KVUi::Value(std::string("abc"))), KVLib::bad_lexical_cast);
  EXPECT_FLOAT_EQ(x, 0.5f);
}

// ---- the start offset's kinds ----------------------------------------------------------------

using Start = KVPlug::StartOffset::Value;
using SP = KVPlug::StartOffsetParam;
using StartModel = VariantParamModel<SP, RefWrapper<Start>>;

TEST(VariantParamModel, EachKindHasItsOwnViewAndText) {
  // One row per kind that the start offset can hold, in index order: a time, two percentages and a
  // count of frames.
  struct Case {
    Start value;
    std::int64_t maximum, number;
    const char* text;
    std::int64_t past;     // a number past the maximum, to makeValue
    const char* pastText;  // what it gives
  };
  // The time row has 1234.5 * 100 = 123450, and one past its maximum is limited to 100000 ms,
  // shown as "1.67m". The frames row differs: valueOf() does not limit, and 4294967296, which is 2
  // to the 32nd, comes out as 0.
  const std::vector<Case> cases = {
      {Start(std::in_place_index<0>, 1234.5f), 10000000, 123450, "1.23s", 10000001, "1.67m"},
      {Start(std::in_place_index<1>, 12.5f), 10000, 1250, "12.5%", 10001, "100%"},
      {Start(std::in_place_index<2>, 50.0f), 10000, 5000, "50%", 20000, "100%"},
      {Start(std::in_place_index<3>, 4000000000u), 4294967295ll, 4000000000ll, "4000000000", 4294967296ll, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Start s = c.value;
    // The model is not told the kind; it finds it in s.
    StartModel m(RefWrapper<Start>{&s});
    EXPECT_EQ(m.minimum(), 0);
    EXPECT_EQ(m.maximum(), c.maximum);
    EXPECT_EQ(m.defaultNumber(), 0);
    EXPECT_EQ(m.number(), c.number);
    EXPECT_EQ(m.value().toString(), c.text);
    EXPECT_EQ(m.valueOf(c.past).toString(), c.pastText);
    EXPECT_EQ(m.stepping().amount, 1);
    EXPECT_EQ(m.stepping().mode, 0);
    // The default is number 0 of the kind held, so its text changes with the kind.
    EXPECT_EQ(m.defaultValue().toString(), m.valueOf(0).toString());
  }
}

TEST(VariantParamModel, WritesStayInTheKindHeld) {
  Start s(std::in_place_index<1>, 0.0f);
  StartModel m(RefWrapper<Start>{&s});
  // 150 is read as a percentage and limited to 100. Comparing whole variants also checks that the
  // index is still 1.
  m.store(KVUi::Value(std::string("150")));
  EXPECT_EQ(s, Start(std::in_place_index<1>, 100.0f));
  m.store(KVUi::Value(std::string("")));
  EXPECT_EQ(s, Start(std::in_place_index<1>, 0.0f));
  s = Start(std::in_place_index<1>, 7.0f);
  EXPECT_THROW(m.store(KVUi::Value(std::string("no number"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(s, Start(std::in_place_index<1>, 7.0f));

  // 250 is a time in kind 0 and frames in kind 3.
  s = Start(std::in_place_index<0>, 0.0f);
  // The same text goes to the parser of the kind held at this moment, so the model needs no word
  // of the switch made directly on s.
  m.store(KVUi::Value(std::string("250")));
  EXPECT_EQ(s, Start(std::in_place_index<0>, 250.0f));
  s = Start(std::in_place_index<3>, 0u);
  m.store(KVUi::Value(std::string("250")));
  EXPECT_EQ(s, Start(std::in_place_index<3>, 250u));

  // Frames: the number is limited to the view before it is stored.
  s = Start(std::in_place_index<3>, 0u);
  // Without the limit, 5000000000 would not fit into 32 bits; it stops at 4294967295.
  m.setNumber(5000000000ll);
  EXPECT_EQ(s, Start(std::in_place_index<3>, 4294967295u));
  // One step is one unit of the view: 0.01 ms, one frame.
  EXPECT_EQ(m.step(-1), 4294967294ll);
  s = Start(std::in_place_index<0>, 10.0f);
  // 10 ms is number 1000, so one step up is 1001, or 10.01 ms.
  m.step(1);
  EXPECT_FLOAT_EQ(std::get<0>(s), 10.01f);
}

TEST(VariantParamModel, APolledDialFollowsAKindSwitchWithoutBeingRebuilt) {
  Start s(std::in_place_index<0>, 250.0f);
  KVPlug::BasicPollSource source;
  // The polling model passes the wrapper on to StartModel and learns of changes to s only when
  // source.poll() runs. The source and s are declared first, so they outlive it.
  auto m = std::make_shared<KVPlug::PollingValueModel<StartModel>>(&source, RefWrapper<Start>{&s});
  std::vector<std::string> seen;
  auto handle = m->addChangeListener([&](const KVUi::ValueModelEvent& e) {
    // The new value comes as a pointer that may be null, hence the "?".
    seen.push_back(e.previous.toString() + " -> " + (e.value ? e.value->toString() : std::string("?")));
  });
  EXPECT_EQ(m->number(), 25000);
  // Nothing has changed since the model was made, so the first poll must report nothing.
  source.poll();
  EXPECT_TRUE(seen.empty());
  // 0 ms to 0 %: the same number, another kind: a change all the same.
  s = Start(std::in_place_index<0>, 0.0f);
  // Each assignment is polled on its own; two of them before one poll could not give two events.
  source.poll();
  s = Start(std::in_place_index<1>, 0.0f);
  source.poll();
  EXPECT_EQ((std::vector<std::string>{"250ms -> 0ms", "0ms -> 0%"}), seen);
  // The end of the view has dropped from 10000000 to 10000 in the same model object, as the bounds
  // are looked up at each call.
  EXPECT_EQ(m->maximum(), 10000);
  s = Start(std::in_place_index<2>, 0.0f);
  source.poll();
  // Kinds 1 and 2 are both percentages with the same maximum, and the number stays 0. The third
  // event therefore comes from the kind alone.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(m->maximum(), 10000);
  s = Start(std::in_place_index<3>, 0u);
  source.poll();
  EXPECT_EQ(m->maximum(), 4294967295ll);
}

} // namespace
