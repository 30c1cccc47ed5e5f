// Parameter values, groups, names and the handlers' storage, defaults and stored values.
#include <kvplug/param/parameter.h>

#include <kvplug/core/audioplugin.h>

#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace KVPlug;
using Parameter = AudioPlugin::Parameter;
using ParameterGroup = AudioPlugin::ParameterGroup;

namespace {

// A float parameter over [0, 10]; destroyed counts its destructions.
struct FloatParam : Parameter {
  // The counter is optional and must outlive the parameter, because the destructor writes to it.
  explicit FloatParam(std::string n, float v = 0, KVLib::Ref<ParameterGroup> g = {}, int* destroyed = nullptr)
      : Parameter(std::move(g)), n(std::move(n)), v(v), destroyed(destroyed) {}
  ~FloatParam() override {
    if (destroyed) ++*destroyed;
  }
  std::string_view name() const override { return n; }
  // Takes whichever alternative arrives, converts it to float and limits it to [0, 10], so
  // out-of-range input is not refused.
  void set(const Value& x) override { v = std::clamp(std::visit([](auto a) { return float(a); }, x), 0.f, 10.f); }
  Value get() const override { return v; }
  Value defaultValue() const override { return 2.5f; }
  Range range() const override { return {0.f, 10.f, 2.5f, 0, Range::Continuous}; }
  // Does not limit its result, so 1.2 gives 12; set does that when the value is stored.
  Value fromNormalized(double x) const override { return float(x * 10); }
  // Inverse of fromNormalized: 8 gives 0.8. Visiting lets it accept each numeric alternative, not
  // just float.
  double toNormalized(const Value& x) const override { return std::visit([](auto a) { return double(a); }, x) / 10; }
  std::string n;
  float v;
  int* destroyed;
};

// A parameter of any alternative, for the base text slots.
struct AnyParam : FloatParam {
  // Only get is replaced, so set still changes the inherited v and leaves any as it was.
  explicit AnyParam(Value v) : FloatParam("any"), any(v) {}
  Value get() const override { return any; }
  Value any;
};

// Gives an identifier that differs from the name, so tests can tell which of the two a style uses.
struct Named : FloatParam {
  using FloatParam::FloatParam;
  std::string_view identifier() const override { return "ident"; }
};

} // namespace

TEST(VParam, BaseWritePrintsEveryAlternativeAsANumber) {
  // The held value plays no part here, since toString prints the value it is given. The one-byte
  // types matter most: streamed directly they would come out as characters.
  AnyParam p{std::int8_t(0)};
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {std::int8_t(-5), "-5"},
      {std::uint8_t(200), "200"},
      {std::int16_t(-30000), "-30000"},
      {std::uint16_t(65535), "65535"},
      {std::int32_t(-2147483647 - 1), "-2147483648"},
      {std::uint32_t(4000000000u), "4000000000"},
      {std::int64_t(-9000000000), "-9000000000"},
      {std::uint64_t(18446744073709551615ull), "18446744073709551615"},
      {0.5f, "0.5"},
      {1.0 / 3, "0.333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.toString(c.v), c.text) << c.text;
}

// The types narrower than 32 bits come back as int32 and are not limited to their own range: with
// a current uint8, "300" gives 300. Limiting is left to the parameter's set. The other types keep
// their own alternative.
TEST(VParam, BaseReadTakesTheTypeOfTheCurrentValue) {
  struct Case {
    Value current;
    const char* text;
    Value expected;
  } cases[] = {
      {std::int8_t(1), "-100", std::int32_t(-100)},
      {std::uint8_t(1), "300", std::int32_t(300)},
      {std::int16_t(1), "7", std::int32_t(7)},
      {std::uint16_t(1), " 8", std::int32_t(8)},
      {std::int32_t(1), "9x", std::int32_t(9)},
      {std::uint32_t(1), "4000000000", std::uint32_t(4000000000u)},
      {std::int64_t(1), "-9000000000", std::int64_t(-9000000000)},
      {std::uint64_t(1), "18446744073709551615", std::uint64_t(18446744073709551615ull)},
      {1.f, "0.25", 0.25f},
      {1.0, "1e300", 1e300},
  };
  for (const auto& c : cases) {
    AnyParam p{c.current};
    Value v = p.fromString(c.text);
    // Comparing variants also compares the alternative held, so a right number in the wrong type
    // fails.
    EXPECT_EQ(v, c.expected) << c.text;
  }
}

TEST(VParam, FromStringFailsWhenNothingConverts) {
  FloatParam p("p");
  // The exception carries the input as its message, and empty text is an error too, not zero.
  for (const char* bad : {"", "abc", " ", "-", "x1"}) {
    try {
      p.fromString(bad);
      // Reached only if no exception came. It records the failure without leaving the loop, so the
      // remaining texts are still tried.
      ADD_FAILURE() << "'" << bad << "' converted";
    } catch (const KVLib::bad_lexical_cast& e) {
      EXPECT_STREQ(e.what(), bad);
    }
  }
  EXPECT_EQ(p.fromString("1.5"), Value(1.5f));
  // A number followed by other text still converts; the rest is not the parameter's business.
  EXPECT_EQ(p.fromString("2 dB"), Value(2.f));
}

TEST(VParam, NormalisedHelpersGoThroughTheSlots) {
  FloatParam p("p", 5);
  // 5 of 10 gives 0.5 and the default 2.5 gives 0.25. Setting 0.8 goes through fromNormalized to 8
  // and then through set.
  EXPECT_DOUBLE_EQ(p.getNormalized(), 0.5);
  EXPECT_DOUBLE_EQ(p.defaultNormalized(), 0.25);
  p.setNormalized(0.8);
  EXPECT_FLOAT_EQ(p.v, 8.f);
}

TEST(ParameterGroup, PrefixesNamesAndIds) {
  // Declared before the groups so that it is destroyed after them.
  DefaultParameterHandler h(nullptr, 4);
  auto amp = KVLib::makeRef<ParameterGroup>(h, "Amp Env", "Amp Env");
  auto attack = KVLib::makeRef<ParameterGroup>(h, "Attack", "Attack", amp);
  auto tabbed = KVLib::makeRef<ParameterGroup>(h, "a\tb\nc d", "Long Name");
  // The first text, with its whitespace removed, is appended to the parent's prefix to form
  // idPrefix. The second text is the name, joined to the parent's full name with a space.
  EXPECT_EQ(amp->idPrefix, "AmpEnv");
  EXPECT_EQ(amp->fullName, "Amp Env");
  EXPECT_EQ(attack->idPrefix, "AmpEnvAttack");
  EXPECT_EQ(attack->fullName, "Amp Env Attack");
  EXPECT_EQ(tabbed->idPrefix, "abcd");
  EXPECT_EQ(tabbed->name, "Long Name");
  // Ids count from 1 in order of construction, parent or not, and groupCounter holds the last one
  // given.
  EXPECT_EQ(amp->id, 1);
  EXPECT_EQ(attack->id, 2);
  EXPECT_EQ(tabbed->id, 3);
  EXPECT_EQ(h.groupCounter, 3);
}

TEST(ParameterGroup, CountsItsLiveParameters) {
  DefaultParameterHandler h(nullptr, 1);
  auto g = KVLib::makeRef<ParameterGroup>(h, "G", "G");
  {
    auto a = KVLib::makeRef<FloatParam>("a", 0.f, g);
    auto b = KVLib::makeRef<FloatParam>("b", 0.f, g);
    EXPECT_EQ(g->parameterCount, 2);
    // One reference is g itself and one is held by each of the two parameters. Both counts must
    // fall again when the inner scope ends.
    EXPECT_EQ(g->refCount(), 3);
  }
  EXPECT_EQ(g->parameterCount, 0);
  EXPECT_EQ(g->refCount(), 1);
}

TEST(Parameter, NameStyles) {
  DefaultParameterHandler h(nullptr, 1);
  auto env = KVLib::makeRef<ParameterGroup>(h, "Amp Env", "Amp Envelope");
  Named grouped("Attack Time", 0, env);
  Named loose("Attack Time");
  FloatParam plain("Gain");
  // Style 0 is the identifier, 1 the group's prefix plus the name, 2 the bare name, and 3 the
  // group's full name plus the name. The name's own space stays in style 1, and without a group 1
  // and 3 fall back to the name.
  EXPECT_EQ(parameterName(grouped, 0), "ident");
  EXPECT_EQ(parameterName(grouped, 1), "AmpEnvAttack Time");
  EXPECT_EQ(parameterName(grouped, 2), "Attack Time");
  EXPECT_EQ(parameterName(grouped, 3), "Amp Envelope Attack Time");
  EXPECT_EQ(parameterName(loose, 1), "Attack Time");
  EXPECT_EQ(parameterName(loose, 3), "Attack Time");
  EXPECT_EQ(parameterName(plain, 0), "Gain");  // the identifier defaults to the name
  EXPECT_THROW(parameterName(plain, 4), std::invalid_argument);
  EXPECT_THROW(parameterName(plain, -1), std::invalid_argument);
}

TEST(ParameterHandler, DefaultNames) {
  struct Grouped : DefaultParameterHandler {
    using DefaultParameterHandler::DefaultParameterHandler;
    // Only index 3 has a group, so the other indexes show the names without a prefix.
    KVLib::Ref<ParameterGroup> defaultGroup(int index) const override { return index == 3 ? g : nullptr; }
    KVLib::Ref<ParameterGroup> g;
  } h(nullptr, 2000);
  h.g = KVLib::makeRef<ParameterGroup>(h, "Amp Env", "Amp Env");
  struct Case {
    int index, style;
    const char* name;
  } cases[] = {
      {7, 0, "Param007"},    {7, 1, "Param007"},      {7, 2, "Param 007"},      {7, 3, "Param 007"},
      {1234, 0, "Param1234"}, {1234, 2, "Param 1234"}, {0, 0, "Param000"},
      {3, 0, "Param003"},    {3, 1, "AmpEnvParam003"}, {3, 2, "Param 003"},      {3, 3, "AmpEnvParam 003"},
  };
  // Numbers are padded to at least three digits, so 7 gives "007" and 1234 stays whole. With a
  // group, style 3 here uses the prefix without spaces, unlike parameterName, which uses the full
  // name.
  for (const auto& c : cases) EXPECT_EQ(h.defaultName(c.index, c.style), c.name) << c.index << "/" << c.style;
  EXPECT_THROW(h.defaultName(1, 4), std::invalid_argument);
}

TEST(ParameterHandler, ValueTextAndParse) {
  DefaultParameterHandler h(nullptr, 2);
  // Without a value the stored one is printed, and that starts at 0. A given value is limited to
  // the 32-bit integer range first, so 1e10 prints as 2147483647 in six digits.
  EXPECT_EQ(h.valueText(0, std::nullopt), "0");
  EXPECT_EQ(h.valueText(0, 0.25), "0.25");
  EXPECT_EQ(h.valueText(0, 1e10), "2.14748e+09");
  EXPECT_EQ(h.valueText(0, -1e10), "-2.14748e+09");
  EXPECT_EQ(h.valueText(0, 1.0 / 3), "0.333333");
  h.setValue(1, 0.5);
  EXPECT_EQ(h.valueText(1, std::nullopt), "0.5");

  EXPECT_DOUBLE_EQ(h.parseValue(0, "12.5"), 12.5);
  EXPECT_DOUBLE_EQ(h.parseValue(0, " -3"), -3);
  // Numbers beyond the 32-bit range are limited, not refused; only text that doesn't convert
  // throws.
  EXPECT_DOUBLE_EQ(h.parseValue(0, "1e12"), 2147483647.0);
  EXPECT_DOUBLE_EQ(h.parseValue(0, "-1e12"), -2147483648.0);
  for (const char* bad : {"", "abc", "."}) {
    try {
      h.parseValue(0, bad);
      ADD_FAILURE() << bad;
    } catch (const KVLib::bad_lexical_cast& e) {
      EXPECT_STREQ(e.what(), bad);
    }
  }
}

TEST(ParameterHandler, CheckIndexNamesTheIndex) {
  DefaultParameterHandler h(nullptr, 5);
  EXPECT_NO_THROW(h.checkIndex(0));
  EXPECT_NO_THROW(h.checkIndex(4));
  // The lowest int checks that the message is built without negating the index.
  for (int bad : {5, -1, std::numeric_limits<int>::min()}) {
    try {
      h.checkIndex(bad);
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), "parameter index: " + std::to_string(bad));
    }
  }
  EXPECT_TRUE(h.isValid(4));
  EXPECT_FALSE(h.isValid(5));
  EXPECT_FALSE(h.isValid(-1));
  // A negative count is refused, while a count of 0 is allowed.
  EXPECT_THROW(DefaultParameterHandler(nullptr, -1), std::invalid_argument);
}

TEST(ParameterHandler, ArrayAndMapStorage) {
  // 7 is neither named mode, yet the handler must still come up with storage that behaves the
  // same.
  for (int mode : {int(AbstractParameterHandler::Array), int(AbstractParameterHandler::Map), 7}) {
    SCOPED_TRACE(mode);
    DefaultParameterHandler h(nullptr, 10, mode);
    auto a = KVLib::makeRef<FloatParam>("a");
    auto b = KVLib::makeRef<FloatParam>("b");
    // setParameter returns the object that was there before, so an empty result means the slot was
    // free.
    EXPECT_FALSE(h.setParameter(7, a));
    EXPECT_FALSE(h.setParameter(3, b));
    EXPECT_EQ(h.parameter(7), a.get());
    EXPECT_EQ(h.parameter(3), b.get());
    EXPECT_EQ(h.parameter(5), nullptr);
    auto all = h.parameters();
    ASSERT_EQ(all.size(), 10u);
    // The list has an entry for each index, with empty references where no parameter is installed.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(all[i].get(), i == 7 ? a.get() : i == 3 ? b.get() : nullptr) << i;
    EXPECT_EQ(a->refCount(), 3);  // a, the storage, the list
    // The list holds references as well, so it is emptied before the count below is expected to
    // drop to 1.
    all.clear();
    EXPECT_EQ(h.setParameter(7, nullptr), a);
    EXPECT_EQ(h.parameter(7), nullptr);
    EXPECT_EQ(a->refCount(), 1);
    // The cast below is valid only for map storage, hence the check of the mode.
    if (mode == AbstractParameterHandler::Map) {
      auto& pairs = static_cast<const AbstractParameterHandler::MapParameters&>(h.storage()).pairs();
      ASSERT_EQ(pairs.size(), 2u);
      // Index 3 was added after 7 but comes first, because pairs are kept sorted by index.
      EXPECT_EQ(pairs[0].first, 3);
      EXPECT_EQ(pairs[1].first, 7);  // an emptied pair stays
      EXPECT_FALSE(pairs[1].second);
    }
  }
}

TEST(ParameterHandler, MapStorageStaysSortedUnderManyInserts) {
  AbstractParameterHandler::MapParameters m;
  std::vector<KVLib::Ref<FloatParam>> ps;
  for (int i : {50, 10, 90, 30, 70, 0, 99, 20}) {
    ps.push_back(KVLib::makeRef<FloatParam>(std::to_string(i)));
    m.set(i, ps.back());
  }
  // Strictly less also rules out two pairs for one index.
  for (std::size_t i = 1; i < m.pairs().size(); ++i) EXPECT_LT(m.pairs()[i - 1].first, m.pairs()[i].first);
  for (const auto& p : ps) EXPECT_EQ(m.get(std::stoi(p->n)), p.get());
  // 40 falls between stored indexes and 100 past the last, the two ways a sorted search can miss.
  EXPECT_EQ(m.get(40), nullptr);
  EXPECT_EQ(m.get(100), nullptr);
  // A list of 60 has room for 0 to 59, so the parameters at 70, 90 and 99 must not be written into
  // it.
  EXPECT_EQ(m.list(60).size(), 60u);  // indexes beyond the count are left out
}

TEST(DefaultParameterHandler, StoredValuesAndTheValueOfTheObjectThatLeft) {
  DefaultParameterHandler h(nullptr, 4);
  // No object is installed yet, so the number is simply stored.
  h.setNormalized(1, 0.25);
  EXPECT_DOUBLE_EQ(h.normalized(1), 0.25);
  auto p = KVLib::makeRef<FloatParam>("p", 8.f);
  h.setParameter(1, p);
  EXPECT_DOUBLE_EQ(h.value(1), 0.25);  // installing copies nothing
  // With an object installed, normalized asks it, and 8 of 10 gives 0.8, while value still returns
  // the stored number.
  EXPECT_DOUBLE_EQ(h.normalized(1), 0.8);
  h.setNormalized(1, 0.5);
  EXPECT_FLOAT_EQ(p->v, 5.f);
  h.setParameter(1, nullptr);
  // On removal the object's normalised value, 5 / 10, replaces the stored 0.25, so the setting
  // outlives the object.
  EXPECT_DOUBLE_EQ(h.normalized(1), 0.5);
  EXPECT_DOUBLE_EQ(h.normalized(0), 0.0);
}

TEST(DefaultParameterHandler, EmptyAndRemoveAll) {
  DefaultParameterHandler none(nullptr, 0);
  EXPECT_TRUE(none.parameters().empty());
  none.removeAll();

  int destroyed = 0;
  DefaultParameterHandler h(nullptr, 3, AbstractParameterHandler::Map);
  // The temporary reference is gone after the call, which leaves the handler as sole owner;
  // removeAll must therefore destroy the object.
  h.setParameter(0, KVLib::makeRef<FloatParam>("a", 1.f, nullptr, &destroyed));
  h.setParameter(2, KVLib::makeRef<FloatParam>("b", 3.f, nullptr, &destroyed));
  h.removeAll();
  EXPECT_EQ(destroyed, 2);
  // The values are taken before the objects go: 1 / 10 and 3 / 10.
  EXPECT_DOUBLE_EQ(h.value(0), 0.1);
  EXPECT_DOUBLE_EQ(h.value(2), 0.3);
}

TEST(AssignableAutomation, AssignKeepsMinusOneAsTheFloor) {
  AssignableAutomation a;
  EXPECT_EQ(a.hostIndex, -1);
  a.assign(5);
  EXPECT_EQ(a.hostIndex, 5);
  // -2 leaves the index as it is, while -7 brings it to -1, the value for no assignment.
  a.assign(-2);
  EXPECT_EQ(a.hostIndex, 5);
  a.assign(-7);
  EXPECT_EQ(a.hostIndex, -1);
}
