// Attribute classes, per-state tables and the texts of queried values.
#include <kvui/skin/attribute.h>

#include <gtest/gtest.h>

#include <map>

using namespace KVUi;
using A = Skin::Attribute;

TEST(SkinAttributes, EveryTypeHasItsClass) {
  const std::map<int, A::Klass> expected = {
      {A::fontName, A::Klass::font}, {A::fontVariations, A::Klass::font}, {A::color, A::Klass::frame},
      {A::colorBrush, A::Klass::frame}, {A::fillColor, A::Klass::fill}, {A::fillBrush, A::Klass::fill},
      {A::lineWidth, A::Klass::frame}, {A::lineStyle, A::Klass::frame}, {A::background, A::Klass::background},
      {A::inverse, A::Klass::background}, {A::alignment, A::Klass::position}, {A::offset, A::Klass::position},
      {A::weight, A::Klass::other}, {A::borderRadius, A::Klass::fill}, {A::styleFlags, A::Klass::other}};
  for (const auto& [type, klass] : expected) EXPECT_EQ(A::kindOf(std::uint8_t(type)), klass) << type;
  // Numbers that are no attribute type, up to the largest a byte can hold. They must be refused
  // with an exception, not given a class.
  for (int bad : {26, 27, 127, 128, 255}) {
    try {
      A::kindOf(std::uint8_t(bad));
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "type");
    }
  }
}

namespace {

// A stand-in for a Style reader: each state's value is the rule's when one answers that state
// (a rule for "over" also answers "active"), else the default.
struct FakeReader {
  // Ordered by state, which operator() relies on to let the highest matching rule win.
  std::map<unsigned, Color> rules;   // rule state -> colour
  std::vector<std::uint16_t> asked;
  // Follows the contract of a reader: write the value for the state into out and report whether
  // out changed. Each state asked for is logged.
  bool operator()(Color& out, const Color& def, std::uint16_t state) {
    asked.push_back(state);
    Color v = def;
    // The mask drops the 256 that exact queries add to the state. With one rule for state 1, state
    // 0 keeps the default, while 1 and 2 both take the rule's colour.
    for (const auto& [s, c] : rules)
      if ((state & 0xff) >= s) v = c;
    const bool changed = !(out == v);
    out = v;
    return changed;
  }
};

} // namespace

TEST(SkinAttributes, PerStateTablesInheritTheNormalDefault) {
  const Color red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255, 255);
  StateMap<Color> defaults;
  // Only the normal state has a default; the other states fall back to it where no rule answers.
  defaults[PsuedoClass(0)] = red;
  FakeReader reader{{{1, blue}}, {}};
  auto values = makeStates<Color>(reader, defaults, false);
  EXPECT_EQ(values.at(PsuedoClass(0)), red);
  EXPECT_EQ(values.at(Over), blue);
  EXPECT_EQ(values.at(Active), blue);
  EXPECT_EQ(reader.asked, (std::vector<std::uint16_t>{0, 1, 2}));
  // The table already holds what the reader gives, so a second pass reports no change.
  EXPECT_FALSE(updateStates<Color>(reader, values, defaults, false));

  FakeReader none;
  // The last argument adds 256 to each state asked for. Without a rule or a default, a colour
  // comes out white.
  auto plain = makeStates<Color>(none, StateMap<Color>(), true);
  for (auto s : StyleStates::values) EXPECT_EQ(plain.at(s), white);
  EXPECT_EQ(none.asked, (std::vector<std::uint16_t>{256, 257, 258}));

  // The same table code for a number: with no default given, the value is 0.
  auto zero = [](double& out, const double& def, std::uint16_t) { out = def; return false; };
  auto numbers = makeStates<double>(zero, StateMap<double>(), false);
  EXPECT_EQ(numbers.at(Active), 0.0);

  StateMap<Color> empty;
  EXPECT_FALSE(empty.contains(Over));
  EXPECT_THROW(empty.at(Over), std::out_of_range);
  // at throws for a state with no entry, while [] adds one holding the type's default. FirstChild
  // is not one of the states a table has room for, so there even [] throws, and the map ends with
  // one entry.
  EXPECT_THROW(empty[FirstChild], std::out_of_range);
  EXPECT_EQ(empty[Over], white);
  EXPECT_EQ(empty.size(), 1u);
}

TEST(SkinAttributes, QueriedValueTexts) {
  struct Case {
    QueriedValue value;
    std::string text;
  };
  // Numbers print with six decimals, and a null reference as "<null>". Words come in a fixed order
  // whatever the order of the flags, so Left, Top and Row give "top left row". Toggle adds no word
  // to the style flags.
  const Case cases[] = {
      {1.5, "1.500000"},
      {LineStyle::solid(), "solid"},
      {LineStyle::dashed(), "dashed"},
      {KVLib::Ref<Background>(), "<null>"},
      {KVLib::Ref<Brush>(), "<null>"},
      {KVLib::Ref<Font>(), "<null>"},
      {Point(2, -0.5), "2.000000/-0.500000"},
      {Align{Align::Left | Align::Top | Align::Row}, "top left row"},
      {-42, "-42"},
      {TextAlignment{1, 2}, "right middle"},
      {TextAlignment{7, 9}, ""},
      {StyleFlags{StyleFlags::EditOnShiftClick | StyleFlags::Lowercase | StyleFlags::Toggle}, "lowercase shift"},
  };
  for (const auto& c : cases) EXPECT_EQ(toString(c.value), c.text) << c.value.index();
  EXPECT_EQ(toString(QueriedValue(Color(255, 0, 0))).empty(), false);

  EXPECT_EQ(pseudoClassText(FirstChild | Horizontal), "first-child:horizontal");
  EXPECT_EQ(pseudoClassText(Over), "over");
  EXPECT_EQ(pseudoClassText(0), "");
  // Eight bits are set and seven names come out, so a bit without a name adds nothing. The names
  // run from the lowest bit up.
  EXPECT_EQ(pseudoClassText(0xff), "over:active:first-child:last-child:bidirectional:horizontal:vertical");
}

TEST(SkinAttributes, StateSetsOverPseudoClasses) {
  PseudoClassSet set(PsuedoClass(0), Active);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.test(Active));
  EXPECT_FALSE(set.test(Vertical));
  // 3 is the bits of states 1 and 2 together, not one state, so the set refuses it.
  EXPECT_THROW(PseudoClassSet(PsuedoClass(3)), std::out_of_range);
}
