// Declaration values: numbers, colours, and what each property's tokens produce.
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using namespace KVUi;
using A = Skin::Attribute;

namespace {

// The attributes of one declaration as "type:value" words.
std::string attributes(const std::string& declaration) {
  // Wraps the declaration in a rule for the type x, parses it and prints what the first rule
  // holds, in the order in which it is stored. Exceptions from parsing pass through to the caller,
  // which some checks rely on.
  KVLib::Ref<Skin> skin(new Skin(std::string("values.skin")));
  skin->parse("x { " + declaration + " }", false);
  std::ostringstream os;
  const auto& rules = skin->context()->rules;
  // Differs from an empty result on purpose: a rule whose only property is unknown is still kept,
  // with no declarations, and prints as "".
  if (rules.empty()) return "<no rule>";
  for (const auto& a : rules[0].declarations) {
    if (os.tellp() > 0) os << ' ';
    // The type is printed as its number, so the expected strings depend on the order of the enum
    // and have to follow when a value is inserted.
    os << int(a->type) << ':';
    // The casts below are unchecked. Each type must be paired with the value class its attribute
    // was created with, or the read is undefined.
    switch (a->type) {
    case A::fontSize: case A::lineWidth: case A::spacing: {
      const auto& c = static_cast<const A::CoordAttribute&>(*a);
      // The r marks a number that had a sign and is relative, so -2 prints as -2r and 12 as 12.
      os << c.value << (c.relative ? "r" : "");
      break;
    }
    case A::fontName: os << static_cast<const Skin::AttributeImpl<std::string>&>(*a).value; break;
    case A::fontFace: os << static_cast<const Skin::AttributeImpl<Font::Face>&>(*a).value; break;
    case A::fontBrush: case A::colorBrush: case A::fillBrush:
      os << static_cast<const Skin::AttributeImpl<KVLib::Ref<Brush>>&>(*a).value->describe();
      break;
    case A::lineStyle: {
      const auto& l = static_cast<const Skin::AttributeImpl<LineStyle>&>(*a).value;
      // The cap comes first and then the dash lengths, so a round cap with the pattern 4-2 prints
      // as 1,4,2 and a solid line as the cap alone.
      os << int(l.cap);
      for (double d : l.dashes) os << ',' << d;
      break;
    }
    case A::inset: case A::offset: case A::borderRadius: case A::backgroundSize:
      os << pointText(static_cast<const Skin::AttributeImpl<Point>&>(*a).value);
      break;
    case A::alignment: os << static_cast<const Skin::AttributeImpl<Align>&>(*a).value.flags; break;
    case A::weight: os << static_cast<const Skin::AttributeImpl<int>&>(*a).value; break;
    case A::inherit: os << int(static_cast<const Skin::AttributeImpl<A::Klass>&>(*a).value); break;
    case A::outline: os << int(static_cast<const Skin::AttributeImpl<Outline>&>(*a).value.edges); break;
    case A::styleFlags: os << static_cast<const Skin::AttributeImpl<StyleFlags>&>(*a).value.flags; break;
    default: os << '?'; break;
    }
  }
  return os.str();
}

} // namespace

TEST(SkinValues, PropertiesProduceTheirAttributes) {
  KVLib::Ref<Brush> white(new SolidColor(Color(255, 255, 255)));
  // The expected strings take the brush text from describe itself, so they do not depend on how a
  // brush is written out.
  const std::string w = white->describe();
  struct Case {
    const char* declaration;
    std::string attributes;
  };
  // Each token gives its own attribute, so weight: 3 x -7 keeps both numbers and drops the unknown
  // x without an error. Four numbers split in two: 1/2/3/4 gives 22 with 1/2 and 21 with 3/4.
  // Alignment and outline words are collected and come last. The number after 26: says which
  // property was inherited.
  const Case cases[] = {
      {"font: inherit 12 white;", "26:0 1:12 3:" + w},
      {"font: bold italic \"Sans\" -2;", "1:-2r 0:Sans 4:6"},
      {"font: +1.5px;", "1:1.5r"},
      {"frame: 2 dashed-4-2 round;", "10:2 11:1,4,2"},
      {"frame: dashed-3 solid;", "11:0"},
      {"frame: 2 inherit;", "10:2 26:1"},
      {"fill: white inherit nonsense;", "9:" + w + " 26:2"},
      {"border-radius: 3 4/5;", "24:3.000000/3.000000 24:4.000000/5.000000"},
      {"position: 4 1/2/3/4 5/6 left center top inherit;", "20:4 22:1.000000/2.000000 21:3.000000/4.000000 21:5.000000/6.000000 26:4 19:11"},   // separate tokens only add bits,
      {"weight: 3 x -7;", "23:3 23:-7"},
      {"background: inherit layer outline-left outline-top 10/20;", "26:3 14:? 15:10.000000/20.000000 13:5"},
      {"style: shift nonsense;", "25:32768"},
      {"nonsense: 1 2 3;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(attributes(c.declaration), c.attributes) << c.declaration;
  // A number too large for int is an error and is not skipped like an unknown word.
  EXPECT_THROW(attributes("weight: 99999999999;"), std::out_of_range);

  KVLib::Ref<Skin> skin(new Skin(std::string("v.skin")));
  // Tags may be quoted or bare, and letters after the digits are ignored, so 75x is read as 75.
  skin->parse("x { font-variation-settings: wght=600 'wdth'=75x; }", false);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const auto& v = static_cast<const Skin::AttributeImpl<Pairs>&>(*skin->context()->rules.at(0).declarations.at(0)).value;
  // The four letters of a tag are packed into one number with the first letter in the highest
  // byte: w, g, h, t are 0x77, 0x67, 0x68, 0x74.
  EXPECT_EQ(v, (Pairs{{0x77676874u, 600u}, {0x77647468u, 75u}}));
  struct Bad {
    const char* token;
    bool range;   // std::out_of_range, else std::invalid_argument
  };
  // A token that stops right after the tag letters gives out_of_range. One that goes on with the
  // wrong character, or has no digits after the equals sign, gives invalid_argument.
  for (const Bad& b : {Bad{"wght", true}, Bad{"'wght", true}, Bad{"'wght=1", false}, Bad{"wght:1", false},
                       Bad{"wght=", false}, Bad{"wght=x", false}}) {
    const std::string text = std::string("x { font-variation-settings: ") + b.token + "; }";
    // Cuts the four characters "x { " from the front and the two of " }" from the end, because
    // attributes adds that wrapping itself.
    if (b.range) EXPECT_THROW(attributes(text.substr(4, text.size() - 6)), std::out_of_range) << b.token;
    else EXPECT_THROW(attributes(text.substr(4, text.size() - 6)), std::invalid_argument) << b.token;
  }
}

TEST(SkinValues, NumbersAndAlignments) {
  double v;
  bool rel;
  EXPECT_TRUE(Skin::Context::parseCoord("-.5px", v, rel));
  EXPECT_EQ(v, -0.5);
  EXPECT_TRUE(rel);
  EXPECT_FALSE(Skin::Context::parseCoord("5em", v, rel));
  Point p;
  EXPECT_FALSE(Skin::Context::parsePoint("1/2/3", p));
  Color c;
  EXPECT_TRUE(Skin::Context::parseColor("transparent", c));
  // transparent is white with an alpha of 0, not black.
  EXPECT_EQ(c, Color(255, 255, 255, 0));
  // Within one list the later word wins on the same axis, so right replaces left. In the next line
  // bottom replaces top, but pack belongs to neither axis and stays.
  EXPECT_EQ(A::parseAlign("left right").flags, Align::Right);
  EXPECT_EQ(A::parseAlign("top pack bottom").flags, Align::Bottom | Align::Pack);
  EXPECT_EQ(A::parseAlign("column").flags, Align::Justified);
}

// The number forms: [+-]?digits with an optional fraction (never a bare trailing dot), an
// optional "px", the whole token; points and insets join two and four of them with "/".
TEST(SkinValues, NumberForms) {
  struct Case {
    const char* token;
    std::optional<double> coord;
    std::optional<Point> point;
  };
  // Each token goes through both parsers, and nullopt means that the parser must refuse it. A
  // single number is therefore no point here, although border-radius accepts one and doubles it.
  const Case cases[] = {
      {"12", 12.0, std::nullopt},         {"+3px", 3.0, std::nullopt},      {".25", 0.25, std::nullopt},
      {"-0.5", -0.5, std::nullopt},       {"1.", std::nullopt, std::nullopt}, {"1.5.3", std::nullopt, std::nullopt},
      {"px", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt}, {"-", std::nullopt, std::nullopt},
      {"3pxpx", std::nullopt, std::nullopt}, {" 3", std::nullopt, std::nullopt}, {"3 ", std::nullopt, std::nullopt},
      {"1/2", std::nullopt, Point(1, 2)}, {"1px/-2.5px", std::nullopt, Point(1, -2.5)},
      {"1//2", std::nullopt, std::nullopt}, {"1/2/", std::nullopt, std::nullopt}, {"/2", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a parser that returned true without storing anything would
    // be noticed.
    double v = -99;
    bool rel = false;
    EXPECT_EQ(Skin::Context::parseCoord(c.token, v, rel), c.coord.has_value()) << c.token;
    if (c.coord) {
      EXPECT_EQ(v, *c.coord) << c.token;
      // The sign alone makes a number relative, so +3px counts as relative although its value is
      // the same as that of 3px.
      EXPECT_EQ(rel, c.token[0] == '+' || c.token[0] == '-') << c.token;
    }
    Point p;
    EXPECT_EQ(Skin::Context::parsePoint(c.token, p), c.point.has_value()) << c.token;
    if (c.point) {
      EXPECT_TRUE(p.x == c.point->x && p.y == c.point->y) << c.token;
    }
  }
  Point offset, inset;
  // The first pair is the offset and the second the inset. The unit is optional for each number
  // separately, and exactly four numbers are required.
  ASSERT_TRUE(Skin::Context::parseInsets("1/2px/.5/-4", offset, inset));
  EXPECT_TRUE(offset.x == 1 && offset.y == 2 && inset.x == 0.5 && inset.y == -4);
  EXPECT_FALSE(Skin::Context::parseInsets("1/2/3", offset, inset));
  EXPECT_FALSE(Skin::Context::parseInsets("1/2/3/4/5", offset, inset));

  struct IntCase {
    const char* token;
    std::optional<int> want;
  };
  // Unlike the coordinate parser, this one accepts white space around the number, but not inside
  // it, and takes no fraction and no unit.
  for (const IntCase& c : {IntCase{" 42 ", 42}, IntCase{"-7", -7}, IntCase{"+0", 0}, IntCase{"4 2", std::nullopt},
                           IntCase{"4.0", std::nullopt}, IntCase{"+-1", std::nullopt}, IntCase{"  ", std::nullopt},
                           IntCase{"\t9\n", 9}, IntCase{"12px", std::nullopt}}) {
    int v = -99;
    EXPECT_EQ(Skin::Context::parseInt(c.token, v), c.want.has_value()) << c.token;
    if (c.want) {
      EXPECT_EQ(v, *c.want) << c.token;
    }
  }
  int v;
  // One more than the largest 32-bit int. Well-formed digits that do not fit throw, while
  // malformed text only returns false. The next number is too large even for 64 bits.
  EXPECT_THROW(Skin::Context::parseInt("2147483648", v), std::out_of_range);
  EXPECT_THROW(Skin::Context::parseInt("99999999999999999999", v), std::out_of_range);
}

namespace {
// Cuts each offset to five characters without rounding, so 2/3, written as 0.666667, appears as
// 0.666.
std::string stopsOf(const std::vector<GradientStop>& stops) {
  std::string s;
  for (const auto& st : stops) s += (s.empty() ? "" : " ") + std::to_string(st.offset).substr(0, 5);
  return s;
}
} // namespace

TEST(SkinValues, Gradients) {
  Skin::Context ctx;
  // Returns a plain pointer although the local reference ends here. The brush stays alive because
  // the context keeps one for each token, so ctx must outlive the result.
  auto linear = [&](const std::string& token) {
    KVLib::Ref<Brush> b;
    EXPECT_TRUE(ctx.parseBrush(token, b)) << token;
    return dynamic_cast<LinearGradient*>(b.get());
  };
  auto* a = linear("linear-gradient(top, bottom, #000000 0%, #ffffff 100%)");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(stopsOf(a->stops()), "0.000 1.000");
  auto* b = linear("linear-gradient(top left, bottom right, red, green, blue)");
  ASSERT_NE(b, nullptr);
  // Stops without a position are placed at their index divided by their number: 0/3, 1/3 and 2/3.
  // The last of them therefore does not lie at 1.
  EXPECT_EQ(stopsOf(b->stops()), "0.000 0.333 0.666");
  KVLib::Ref<Brush> same;
  ASSERT_TRUE(ctx.parseBrush("linear-gradient(top left, bottom right, red, green, blue)", same));
  EXPECT_EQ(same.get(), b);   // one brush per token and context

  auto radial = [&](const std::string& token) {
    KVLib::Ref<Brush> br;
    EXPECT_TRUE(ctx.parseBrush(token, br)) << token;
    return KVLib::Ref<RadialGradient>(dynamic_cast<RadialGradient*>(br.get()));
  };
  // The commas inside rgba() must not split the arguments. The word circle gives shape 1 and, with
  // no size named, a radius of 0.75 in both directions.
  auto r1 = radial("radial-gradient(circle, rgba(255,255,255,0) 50%, #2cb7ea88 100%)");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->shape(), 1);
  EXPECT_EQ(r1->radius(), Point(0.75, 0.75));
  EXPECT_EQ(stopsOf(r1->stops()), "0.500 1.000");
  auto r2 = radial("radial-gradient(circle at 30% 40%, red, blue)");
  ASSERT_TRUE(r2);
  EXPECT_NEAR(r2->center().x, 0.3, 1e-12);
  EXPECT_NEAR(r2->center().y, 0.4, 1e-12);
  // Two percentages without the word at are the radii, whereas after at they are the centre, as in
  // the gradient before. Both are kept as fractions.
  auto r3 = radial("radial-gradient(50% 20%, red, blue)");
  ASSERT_TRUE(r3);
  EXPECT_NEAR(r3->radius().x, 0.5, 1e-12);
  EXPECT_NEAR(r3->radius().y, 0.2, 1e-12);

  struct Bad {
    const char* token;
    const char* error;
  };
  // One mistake in each: a missing comma after the side, a stop in px, a position before its
  // colour, no arguments, and an unknown unit.
  const Bad bad[] = {
      {"linear-gradient(top red, blue)", "Malformed gradientlinear-gradient(top red, blue)"},
      {"linear-gradient(top, bottom, red 10px)", "Malformed gradientlinear-gradient(top, bottom, red 10px)"},
      {"radial-gradient(circle, 50% red)", "Malformed gradientradial-gradient(circle, 50% red)"},
      {"linear-gradient()", "Malformed gradientlinear-gradient()"},
      {"radial-gradient(red 5q)", "Malformed gradientradial-gradient(red 5q)"},
  };
  for (const auto& c : bad) {
    KVLib::Ref<Brush> br;
    try {
      ctx.parseBrush(c.token, br);
      ADD_FAILURE() << c.token;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  KVLib::Ref<Brush> br;
  // An unknown side gives another type of exception. invalid_argument is not a runtime_error, so
  // the handler in the loop above would not have caught it.
  EXPECT_THROW(ctx.parseBrush("linear-gradient(sideways, red)", br), std::invalid_argument);
  // A long run of "rgb(" without ")" is read in one pass.
  std::string hostile = "linear-gradient(";
  // This makes 800000 characters. Looking ahead to the end anew for each of the 200000 openings
  // would take billions of steps, so a slow parser shows up as a run that hardly finishes.
  for (int i = 0; i < 200000; ++i) hostile += "rgb(";
  hostile += "red)";
  EXPECT_THROW(ctx.parseBrush(hostile, br), std::exception);
}
