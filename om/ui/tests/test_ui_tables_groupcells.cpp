// The group table's cell values: what typed text and other Values store, the texts written
// back, and that a failed read stores nothing.
#include <om/ui/tables/groupcells.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace GC = OM::Ui::GroupCells;
using OMEngine::Layer;

namespace {

template <class C> std::string textOf(const C& c) {
  std::ostringstream s;
  s << c;
  return s.str();
}

// Stores v into a cell and answers its text ("gain" columns answer the number itself); a throw
// answers the exception's kind and message, and must not have set anything.
template <class C, bool Number = false> std::string stored(const KVUi::Value& v) {
  bool set = false;
  C out;
  try {
    GC::store<C>(v, [&](const C& c) {
      out = c;
      set = true;
    });
  } catch (const KVLib::bad_lexical_cast& e) {
    return (set ? "SET " : "") + std::string("bad_lexical_cast: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return (set ? "SET " : "") + std::string("invalid_argument: ") + e.what();
  } catch (const std::out_of_range&) {
    return (set ? "SET " : "") + std::string("out_of_range");
  }
  if (!set) return "NOT SET";
  if constexpr (Number) {
    std::ostringstream s;
    s << float(out.value);
    return s.str();
  } else {
    return textOf(out);
  }
}

using Store = std::function<std::string(const KVUi::Value&)>;
const std::map<std::string, Store>& columns() {
  static const std::map<std::string, Store> m = {
      {"Mode", stored<GC::Mode>},       {"Poly", stored<GC::Poly>},
      {"Engine", stored<GC::Engine>},   {"Prio", stored<GC::Prio>},
      {"Chrd", stored<GC::Chord>},      {"Q", stored<GC::Quality>},
      {"Vol", stored<GC::Vol>},         {"Vol gain", stored<GC::Vol, true>},
      {"Pan", stored<GC::Pan>},         {"Pan level", stored<GC::Pan, true>},
      {"Shift", stored<GC::Shift>},     {"Tune", stored<GC::Tune>},
      {"Ks.Ct", stored<GC::KeyCents>},  {"Chk", stored<GC::Choke>},
      {"Cfd", stored<GC::ChokeFade>},   {"Out", stored<GC::Out>},
  };
  return m;
}

struct TextCase {
  const char* column;
  std::string text;
  std::string expected;
};

TEST(GroupCells, TypedTextStoresTheColumnsValue) {
  const std::vector<TextCase> cases = {
      // Enumeration names: exact bytes, one line.
      {"Poly", "Legato", "Legato"},
      {"Poly", "legato", "invalid_argument: Could not match input: legato"},
      {"Poly", "Legato ", "invalid_argument: Could not match input: Legato "},
      {"Poly", " Legato", "invalid_argument: Could not match input:  Legato"},
      {"Poly", "Mono\nLegato", "Mono"},
      {"Engine", "Timeshift", "Timeshift"},
      {"Chrd", "MinMaj7", "MinMaj7"},
      // Quality: its names, then the interpolation names; the message is the line alone.
      {"Q", "Sinc32", "Higher"},
      {"Q", "Higher", "Higher"},
      {"Q", "Linear", "Draft"},
      {"Q", "Sinc128", "Offline 2"},
      {"Q", "higher", "invalid_argument: higher"},
      // Empty text stores the default.
      {"Mode", "", "Normal"},
      {"Prio", "", "Last"},
      {"Chrd", "", "Note"},
      {"Q", "", "Default"},
      {"Vol gain", "", "1"},
      {"Cfd", "", "0"},
      {"Shift", "", "0"},
      // Integer bases, trailing text, clamps.
      {"Cfd", "0x10", "16"},
      {"Cfd", "010", "8"},
      {"Cfd", "12abc", "12"},
      {"Cfd", "5000", "1200"},
      {"Cfd", "-3", "0"},
      {"Tune", "010", "10"},
      {"Tune", "99", "50"},
      {"Tune", "-51", "-50"},
      {"Shift", "-200", "-127"},
      {"Shift", "-128", "-127"},
      {"Ks.Ct", "5000", "1200"},
      {"Ks.Ct", "-0x10", "-16"},
      {"Ks.Ct", "abc", "bad_lexical_cast: abc"},
      {"Chk", "300", "127"},
      {"Chk", "-5", "0"},
      {"Chk", "0x7f", "127"},
      // Gains and levels.
      {"Vol", "-inf", "-inf dB"},
      {"Vol", "-INF", "-inf dB"},
      {"Vol gain", "-inf", "0"},
      {"Vol gain", "12", "2"},
      {"Vol gain", "-6.0206", "0.5"},
      {"Vol", "abc", "invalid_argument: abc"},
      {"Pan", "abc", "invalid_argument: abc"},
      {"Pan", "50", "50%"},
      {"Pan level", "150", "1"},
      {"Pan level", "-150", "-1"},
      // Outputs: negative is none, and no clamp.
      {"Out", "--", "--"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(columns().at(c.column)(KVUi::Value(c.text)), c.expected) << c.column << " \"" << c.text << '"';
}

TEST(GroupCells, OtherValuesStoreByTypeOrThroughTheirText) {
  struct Case {
    const char* column;
    KVUi::Value value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Mode", KVUi::Value(Layer::PlayMode::Trigger), "Trigger"},
      // An int is no enumerator: its text 3 is read as a name.
      {"Mode", KVUi::Value(int(3)), "invalid_argument: Could not match input: 3"},
      {"Mode", KVUi::Value(static_cast<Layer::PlayMode>(9)), "out_of_range"},
      {"Mode", KVUi::Value(), "Normal"},
      {"Q", KVUi::Value(), "Default"},
      {"Mode", KVUi::Value(GC::make<GC::Mode>(Layer::PlayMode::Release)), "Release"},
      {"Poly", KVUi::Value(Layer::PolyMode::Mono), "Mono"},
      {"Q", KVUi::Value(OMEngine::Quality::High), "High"},
      {"Tune", KVUi::Value(std::int8_t(51)), "50"},
      {"Shift", KVUi::Value(std::int8_t(-128)), "-127"},
      {"Chk", KVUi::Value(std::uint8_t(200)), "127"},
      {"Cfd", KVUi::Value(std::int32_t(-1)), "0"},
      {"Vol gain", KVUi::Value(3.0f), "2"},
      {"Pan level", KVUi::Value(-0.25f), "-0.25"},
      // A double is no float: read through its text.
      {"Pan level", KVUi::Value(0.5), "0.5"},
      {"Out", KVUi::Value(std::int32_t(-7)), "--"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(columns().at(c.column)(c.value), c.expected) << c.column << " " << c.value.toString();
}

TEST(GroupCells, PlainNumbersClampAndEnumeratorsAreChecked) {
  EXPECT_EQ(GC::make<GC::Tune>(51).value, 50);
  EXPECT_EQ(GC::make<GC::Tune>(-51).value, -50);
  EXPECT_EQ(GC::make<GC::Shift>(-128).value, -127);
  EXPECT_EQ(GC::make<GC::Vol>(-1.0f).value, 0.0f);
  EXPECT_EQ(GC::make<GC::Out>(std::numeric_limits<std::int32_t>::max()).value, std::numeric_limits<std::int32_t>::max());
  EXPECT_THROW(GC::make<GC::Chord>(static_cast<KVPlug::FX::Chordizer::Type>(11)), std::out_of_range);
  EXPECT_THROW(GC::make<GC::Quality>(static_cast<OMEngine::Quality>(7)), std::out_of_range);
  // Printed as numbers, never as characters.
  EXPECT_EQ(KVUi::Value(GC::make<GC::Tune>(-5)).toString(), "-5");
  EXPECT_EQ(KVUi::Value(GC::make<GC::Choke>(65)).toString(), "65");
}

// The names of a column's enumerators that print empty or do not read back to their value.
template <class C> std::vector<std::string> namesNotReadBack(const char* column) {
  using L = typename C::param_type::list_type;
  std::vector<std::string> bad;
  for (std::size_t p = 0; p < C::param_type::count; ++p) {
    const C c = GC::make<C>(L::values[p]);
    const std::string text = textOf(c);
    if (text.empty() || GC::lexicalCast<C>(text).value != c.value)
      bad.push_back(std::string(column) + " " + std::to_string(p) + " \"" + text + "\"");
  }
  return bad;
}

TEST(GroupCells, EveryEnumerationNameReadsBack) {
  const std::vector<std::string> none;
  EXPECT_EQ(namesNotReadBack<GC::Mode>("Mode"), none);
  EXPECT_EQ(namesNotReadBack<GC::Poly>("Poly"), none);
  EXPECT_EQ(namesNotReadBack<GC::Engine>("Engine"), none);
  EXPECT_EQ(namesNotReadBack<GC::Prio>("Prio"), none);
  EXPECT_EQ(namesNotReadBack<GC::Chord>("Chrd"), none);
  EXPECT_EQ(namesNotReadBack<GC::Quality>("Q"), none);
}

TEST(GroupCells, BoolNameAndColourCells) {
  struct Case {
    KVUi::Value value;
    std::string expected;
  };
  const std::vector<Case> bools = {
      {KVUi::Value(true), "true"},           {KVUi::Value(std::string("true")), "true"},
      {KVUi::Value(std::string("1")), "true"}, {KVUi::Value(std::string("false")), "false"},
      {KVUi::Value(std::string("0")), "false"}, {KVUi::Value(std::string("TRUE")), "bad_lexical_cast: TRUE"},
      {KVUi::Value(std::string("")), "bad_lexical_cast: "}, {KVUi::Value(), "bad_lexical_cast: "},
  };
  for (const Case& c : bools) {
    std::string got;
    try {
      got = GC::readBool(c.value) ? "true" : "false";
    } catch (const KVLib::bad_lexical_cast& e) {
      got = std::string("bad_lexical_cast: ") + e.what();
    }
    EXPECT_EQ(got, c.expected) << c.value.toString();
  }

  EXPECT_EQ(GC::readName(KVUi::Value(std::string("Pads"))), "Pads");
  EXPECT_EQ(GC::readName(KVUi::Value(std::int32_t(12))), "12");

  const KVUi::Color red(255, 0, 0, 255);
  EXPECT_EQ(GC::readColor(KVUi::Value(red)), red);
  EXPECT_EQ(GC::readColor(KVUi::Value(red.toString())), red);
  try {
    GC::readColor(KVUi::Value(std::string("nocolour")));
    ADD_FAILURE() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "nocolour");
  }
}

TEST(GroupCells, NaNGainsAreOneValue) {
  const GC::Vol nan{GC::Vol::param_type(std::numeric_limits<float>::quiet_NaN())};
  EXPECT_EQ(KVUi::Value(nan), KVUi::Value(nan));
  EXPECT_NE(KVUi::Value(nan), KVUi::Value(GC::make<GC::Vol>(1.0f)));
}

} // namespace
