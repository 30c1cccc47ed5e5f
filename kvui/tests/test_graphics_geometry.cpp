/*
 * Checks small value types by comparing results with hand-worked numbers: points, sizes,
 * rectangles, key codes, button states, colours and line styles. Tables of cases run through one
 * loop, and the row's text goes into the failure message. Two colour tests take their expected
 * values from Python instead: a helper runs a script through the shell and returns its output,
 * which the test reads back word by word. The display scale is shared state, so the test that
 * changes it puts the old value back.
 */
#include <kvui/types/color.h>
#include <kvui/types/geometry.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

using namespace KVUi;

namespace {

TEST(Geometry, ContainmentAndEmptiness) {
  Rect r(0, 0, 10, 10);
  EXPECT_TRUE(r.contains({0, 0}));
  // The left and top edges belong to the rectangle, the right and bottom ones do not, so
  // neighbours sharing an edge never both contain a point. isWithin below differs: it accepts the
  // far corner (10, 10).
  EXPECT_FALSE(r.contains({10, 5}));
  EXPECT_FALSE(r.contains({5, 10}));
  EXPECT_TRUE(Point(10, 10).isWithin(r));
  EXPECT_TRUE(containsRect(r, Rect(0, 0, 10, 10)));
  EXPECT_FALSE(containsRect(r, Rect(5, 5, 4, 6))); // inverted inner
  EXPECT_TRUE(Rect(5, 5, 5, 9).isEmpty());
  EXPECT_TRUE(Rect(5, 5, 9, 5).isEmpty());
  Rect inv(5, 5, 4, 9);
  EXPECT_TRUE(inv.isEmpty());
  // The right edge is pulled up to the left one, 4 becoming 5. The edges are not swapped, so the
  // result is still empty.
  EXPECT_EQ(inv.normalize(), Rect(5, 5, 5, 9));
}

TEST(Geometry, EdgeOperations) {
  struct Case {
    const char* what;
    Rect got, want;
  };
  Rect a(0, 0, 10, 10);
  // clampTo puts a disjoint result on the bounds' near edge (20), clampedTo on the rectangle's own
  // far edge (10). snap rounds the origin and the size separately, halves away from zero: left 0.5
  // becomes 1, width 9.7 becomes 10, so the right edge is 11 although 10.2 alone would round to
  // 10.
  const Case cases[] = {
      {"clampTo disjoint", Rect(a).clampTo({20, 0, 30, 10}), {20, 0, 20, 10}},
      {"clampTo overlap", Rect(a).clampTo({5, -5, 30, 5}), {5, 0, 10, 5}},
      {"clampedTo option", a.clampedTo(Rect(20, 0, 30, 10)), {10, 0, 10, 10}},
      {"clampedTo none", a.clampedTo(std::nullopt), a},
      {"united none", a.united(std::nullopt), a},
      {"unite", Rect(0, 0, 1, 1).unite({5, 5, 6, 6}), {0, 0, 6, 6}},
      {"snap", Rect(0.5, 0.4, 10.2, 10.4).snap(), {1, 0, 11, 10}},
      {"snap negative half", Rect(-2.5, -0.5, 0, 1).snap(), {-3, -1, 0, 1}},
      {"roundOut", Rect(-1.5, 0.5, 9.2, 9.0).roundOut(), {-1, 0, 10, 9}},
      {"truncate", Rect(-1.5, 0.5, 9.7, -9.7).truncate(), {-1, 0, 9, -9}},
      {"translated", Rect(1, 2, 4, 8).translated({10, 20}), {11, 22, 14, 28}},
      {"centerIn", Rect(0, 0, 4, 2).centerIn({10, 10, 20, 20}), {13, 14, 17, 16}},
      {"multiplied", Rect(1, 2, 3, 6).multiplied(Size(2, 0.5)), {2, 1, 6, 3}},
      {"divided", Rect(2, 1, 6, 3).divided(Point(2, 0.5)), {1, 2, 3, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  Rect s(0, 0, 10, 10);
  // Moving one corner leaves the opposite one where it is: left 0 and bottom 10 stay. setSize then
  // measures from the top left, so the bottom is -5 + 4 = -1.
  s.setTopRight({20, -5});
  EXPECT_EQ(s, Rect(0, -5, 20, 10));
  s.setSize({3, 4});
  EXPECT_EQ(s, Rect(0, -5, 3, -1));
}

TEST(Geometry, PointsAndSizes) {
  // 20 lies beyond a height of 10 and comes out as 0, neither 2 nor a clamped 1.
  EXPECT_EQ(Point(5, 20).fractionOf(Size(10, 10)), Point(0.5, 0));
  EXPECT_EQ(Point(3, 4).length(), 5);
  EXPECT_EQ(Point(1, 2) + Size(3, 4), Point(4, 6));
  EXPECT_EQ(Size(1, 2).multiply(Point(3, 4)), Size(3, 8));
  Point r(2.5, -2.5);
  EXPECT_EQ(r.round(), Point(3, -3));
  Point f(-0.5, 0.5);
  EXPECT_EQ(f.floor(), Point(-1, 0));
  // 1e300 fits no integer type, so rounding up has to stay in floating point.
  Size c(0.1, 1e300);
  EXPECT_EQ(c.ceil(), Size(1, 1e300));
  Size m(5, 5);
  // Each axis is limited by itself: width 5 drops to 3, while height 5 is already under 9 and
  // stays. expandTo does the reverse.
  m.shrinkTo(Size(3, 9));
  EXPECT_EQ(m, Size(3, 5));
  m.expandTo(Point(4, 7));
  EXPECT_EQ(m, Size(4, 7));

  // Copied because systemDpiScale() hands out the shared value itself. The checks up to the
  // restore are EXPECTs, which go on after a failure, so the restore is still reached.
  auto saved = systemDpiScale();
  systemDpiScale() = {2, 1.5};
  EXPECT_EQ(Point(10, 10).toDevice(), Point(20, 15));
  EXPECT_EQ(Rect(1, 2, 3, 4).toDevice(), Rect(2, 3, 6, 6));
  EXPECT_EQ(Point(20, 15).fromDevice(), Point(10, 10));
  systemDpiScale() = saved;
}

TEST(Geometry, TextForms) {
  EXPECT_EQ(toString(Point(1.5, 20)), "[1.5, 20]");
  EXPECT_EQ(toString(Rect(0, 0, 100.25, 1e7)), "[0, 0, 100.25, 1e+07]");
}

TEST(Geometry, KeysAndButtons) {
  KeyCode a{65, 0, {}};
  EXPECT_TRUE(a.matches('a'));
  EXPECT_TRUE(a.matches('A'));
  EXPECT_FALSE(a.matches('b'));
  // A held modifier stops the match for both cases of the letter, and so does a non-zero second
  // field below.
  KeyCode shifted{65, 0, ButtonState::Shift};
  EXPECT_FALSE(shifted.matches('a'));
  EXPECT_FALSE(shifted.matches('A'));
  EXPECT_TRUE(shifted.isShift());
  KeyCode special{65, 3, {}};
  EXPECT_FALSE(special.matches('A'));
  EXPECT_TRUE(ButtonState(ButtonState::Control).test(0x0380));
  EXPECT_FALSE(ButtonState(ButtonState::Shift | ButtonState::Left).test(0x0380));

  // Distinct keys spread over distinct hashes.
  std::unordered_set<std::size_t> hashes;
  for (int ch = 0; ch < 64; ++ch)
    for (std::uint16_t mod : {0, 0x40, 0x200}) hashes.insert(KeyCodeHash{}(KeyCode{ch, 0, mod}));
  // Equal hashes collapse in the set, so a single collision among the 192 keys makes the count
  // fall short.
  EXPECT_EQ(hashes.size(), 64u * 3u);
}

// Colours against Python's webcolors and colorsys (the Debian interpreter, where python3-webcolors lives).
std::string python(const std::string& script) {
  // The shell sees the script between single quotes, so a script must not contain one. Double
  // quotes and line breaks pass through unchanged.
  std::string cmd = "/usr/bin/python3 -c '" + script + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Color, NamedTableMatchesWebcolors) {
  std::string listing = python(
      "import webcolors\n"
      "d = dict(webcolors.CSS3_NAMES_TO_HEX)\n"
      "d[\"rebeccapurple\"] = \"#663399\"\n"
      "[print(k, v) for k, v in sorted(d.items())]\n");
  ASSERT_FALSE(listing.empty()) << "python3-webcolors missing";
  std::istringstream in(listing);
  std::string name, hex;
  std::size_t seen = 0;
  while (in >> name >> hex) {
    ++seen;
    auto c = Color::tryParse(name);
    if (name == "cyan" || name == "magenta") {
      EXPECT_FALSE(c) << name;
      continue;
    }
    ASSERT_TRUE(c) << name;
    EXPECT_EQ(c->toHexString(), hex) << name;
  }
  // The two counts work together: 148 names were read, two of them are refused, and the other 146
  // were found. A table of exactly 146 therefore holds no name that the listing lacks.
  EXPECT_EQ(seen, 148u);
  EXPECT_EQ(Color::names().size(), 146u);
}

TEST(Color, Parsing) {
  struct Case {
    const char* text;
    std::optional<Color> want;
  };
  // An alpha up to 1 is a fraction and loses its remainder: 0.5 * 255 = 127.5 gives 127. Whole
  // numbers from 2 are taken as the byte itself, and 300 stops at 255. Colour channels do not stop
  // there: 256 comes out as 0.
  const Case cases[] = {
      {"Red", Color(255, 0, 0)}, {"RED", Color(255, 0, 0)}, {"red", Color(255, 0, 0)}, {" red", std::nullopt},
      {"aqua", Color(0, 255, 255)}, {"fuchsia", Color(255, 0, 255)}, {"blanchedalmond", Color(255, 235, 205)},
      {"#80FF0040", Color(128, 255, 0, 64)}, {"#abc", std::nullopt}, {"#102030", Color(16, 32, 48)},
      {"rgba(10,20,30,1)", Color(10, 20, 30, 255)}, {"rgba(10,20,30,0.5)", Color(10, 20, 30, 127)},
      {"rgba(10,20,30,.5)", Color(10, 20, 30, 127)}, {"rgba(10,20,30,2)", Color(10, 20, 30, 2)},
      {"rgba(10,20,30,33)", Color(10, 20, 30, 33)}, {"rgba(10,20,30,1.5)", Color(10, 20, 30, 255)},
      {"rgba(10,20,30,300)", Color(10, 20, 30, 255)}, {"rgba(10,20,30,10.5)", std::nullopt},
      {"rgb( 1 , 2 , 3 )", Color(1, 2, 3)}, {"rgb(256,0,0)", Color(0, 0, 0)}, {"rgb(1,2)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Color::tryParse(c.text), c.want) << c.text;

  // A number too large to convert throws even from tryParse, unlike other malformed text, which
  // gives an empty result.
  EXPECT_THROW(Color::tryParse("rgb(99999999999,0,0)"), std::out_of_range);
  try {
    Color::parse("notacolour");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "notacolour");
  }
  std::istringstream in("blue nonsense");
  Color c;
  in >> c;
  EXPECT_EQ(c, Color(0, 0, 255));
  EXPECT_THROW(in >> c, std::invalid_argument);
}

TEST(Color, Writing) {
  struct Case {
    Color c;
    const char* text;
    const char* hex;
  };
  // A name is used only for an opaque colour, so transparent black is written as rgba. Alpha is
  // printed as a fraction, 128 / 255 = 0.501961, and hex adds its two digits only when alpha is
  // below 255.
  const Case cases[] = {
      {{255, 228, 196}, "bisque", "#ffe4c4"},
      {{127, 127, 127}, "rgb(127,127,127)", "#7f7f7f"},
      {{0, 0, 0, 0}, "rgba(0,0,0,0)", "#00000000"},
      {{1, 2, 3, 128}, "rgba(1,2,3,0.501961)", "#01020380"},
      {{0, 0, 0}, "black", "#000000"},
      {{0, 255, 255}, "aqua", "#00ffff"},
      {{128, 128, 128}, "gray", "#808080"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.c.toString(), c.text);
    EXPECT_EQ(c.c.toHexString(), c.hex);
    std::ostringstream s;
    s << Color::hex << c.c;
    EXPECT_EQ(s.str(), c.hex);
  }
}

TEST(Color, HslAgainstColorsys) {
  // Python's colorsys gives hue, lightness, saturation in [0, 1].
  const std::array<Color, 8> colours = {Color(255, 0, 0), Color(0, 128, 0), Color(12, 34, 200), Color(250, 250, 10),
                                        Color(255, 255, 255), Color(0, 0, 0), Color(90, 60, 70), Color(1, 254, 128)};
  std::string script = "import colorsys\nfor c in [";
  for (const Color& c : colours)
    script += "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "),";
  // colorsys returns lightness before saturation and hue as a part of one turn; the print swaps
  // the two and scales hue to degrees, in the order read below.
  script += "]:\n h, l, s = colorsys.rgb_to_hls(c[0]/255, c[1]/255, c[2]/255)\n print(\"%.9f %.9f %.9f\" % (h*360, s, l))\n";
  std::istringstream in(python(script));
  for (const Color& c : colours) {
    double h, s, l;
    ASSERT_TRUE(in >> h >> s >> l);
    Hsl hsl(c);
    EXPECT_NEAR(hsl.hue, h, 1e-6) << c;
    EXPECT_NEAR(hsl.saturation, s, 1e-6) << c;
    EXPECT_NEAR(hsl.lightness, l, 1e-6) << c;
    Color back = hsl.toColor();
    EXPECT_NEAR(back.r, c.r, 1) << c;
    EXPECT_NEAR(back.g, c.g, 1) << c;
    EXPECT_NEAR(back.b, c.b, 1) << c;
  }
}

TEST(Color, Arithmetic) {
  Hsl h(Color(200, 100, 50));
  // The first argument shifts lightness, which stops at 0, and the last shifts hue in whole turns:
  // 0.5 adds 180 degrees and wraps at 360.
  Hsl d = h.adjusted(-0.1, 0, 0, 0);
  EXPECT_NEAR(d.lightness, h.lightness - 0.1, 1e-12);
  EXPECT_EQ(Hsl(Color(10, 10, 10)).adjusted(-0.5, 0, 0, 0).lightness, 0);
  EXPECT_NEAR(h.adjusted(0, 0, 0, 0.5).hue, std::fmod(h.hue + 180, 360), 1e-9);

  // Products are divided by 256 and cut: 100 * 255 / 256 gives 99, so multiplying by 255 still
  // takes one off.
  EXPECT_EQ(Color(200, 100, 0, 200).multiply(Color(128, 255, 9, 100)), Color(100, 99, 0, 255));
  EXPECT_EQ(Color(100, 200, 3, 7).scale(1.5), Color(150, 255, 4, 7));
  EXPECT_EQ(Color(100, 200, 3, 7).scale(-1), Color(255, 255, 255, 7)); // out of range gives 255
  EXPECT_EQ(Color(200, 100, 0, 200).add(Color(100, 100, 1, 100)), Color(255, 200, 1, 255));
  // Screen cuts the same way: 255 - 255 * 255 / 256 leaves 1 for two zeros, and 255 - 127 * 127 /
  // 256 gives 192.
  EXPECT_EQ(Color(0, 255, 128, 0).screen(Color(0, 0, 128, 0)), Color(1, 255, 192, 0));
  // The argument's channel picks the formula. 50 is dark and multiplies: 2 * 100 * 50 / 256 = 39.
  // 200 is light and screens: 255 - 2 * 155 * 55 / 256 = 189.
  EXPECT_EQ(Color(100, 100, 0, 0).overlay(Color(200, 50, 0, 0)), Color(189, 39, 0, 0));
  EXPECT_EQ(Color::grey(Color(255, 0, 0), 1.0), Color(127, 127, 127));
  Color c(10, 20, 30, 40);
  c.addTo(Color(1, 1, 1, 1));
  EXPECT_EQ(c, Color(11, 21, 31, 41));
}

TEST(LineStyle, SharedStylesAndEquality) {
  EXPECT_TRUE(LineStyle::solid().dashes.empty());
  EXPECT_EQ(LineStyle::dashed().dashes, (std::vector<double>{1.0, 1.0}));
  LineStyle a = LineStyle::dashed();
  EXPECT_EQ(a, LineStyle::dashed());
  // The change goes to a copy, so the shared dashed style keeps its offset and the two now differ.
  a.dashOffset = 0.5;
  EXPECT_NE(a, LineStyle::dashed());
  LineStyle b = LineStyle::solid();
  b.cap = 1;
  EXPECT_NE(b, LineStyle::solid());
}

} // namespace
