// Formatted text: editing keeps every character's run format, paragraph settings, positions in
// UTF-16 units over surrogate pairs and combining marks, carets, runs drawn in their colours, and
// edited texts laid out like fresh copies.
#include <kvui/graphics/caretformat.h>
#include <kvui/graphics/graphics.h>

#include "drawtest.h"
#include "fonttest.h"
#include "layouttest.h"
#include "platform/cairo/graphics_impl.h"

#include <cmath>
#include <memory>

using namespace KVUi;
using KVLib::makeRef;
using KVLib::Ref;
using Format = CaretFormat::Format;

namespace {

class Formatted : public KVUiTest::FontTest {
protected:
  static Format colour(Color c, std::uint32_t flags = 0) {
    return Format(new CaretFormat::Impl(Ref<Font>(new Font("normal", 12, flags)), makeRef<SolidColor>(c)));
  }
};

TEST_F(Formatted, RunFormats) {
  Format plain = colour(Color(0, 0, 0));
  EXPECT_FALSE(plain->smallCaps());
  EXPECT_TRUE(colour(Color(0, 0, 0), Font::SmallCaps)->smallCaps());
  EXPECT_EQ(plain->family(), "DejaVu Sans");
  CaretFormat::Impl fallback;
  EXPECT_EQ(fallback.font(), Font::systemFont());
  EXPECT_EQ(fallback.brush()->color(), Color(0, 0, 0));

  // Applying sets the font and the text brush, and the fill brush only for decorated fonts.
  Graphics g(10, 10, 0, Point(1, 1));
  g.setFillColor(Color(1, 2, 3));
  plain->apply(g);
  EXPECT_EQ(g.impl().text.brush, plain->brush());
  EXPECT_FALSE(g.impl().fill.brush);
  Format under = colour(Color(255, 0, 0), Font::Underline);
  under->apply(g);
  EXPECT_EQ(g.impl().fill.brush, under->brush());
  EXPECT_EQ(g.font(), under->font());
}

TEST_F(Formatted, Editing) {
  Format caps = colour(Color(0, 0, 0), Font::AllCaps);
  CaretFormat t(u"", caps);
  EXPECT_TRUE(t.runs().empty());
  t.insert(0, u"abc", 0, 3, caps);
  EXPECT_EQ(t.displayText(), u"ABC");
  EXPECT_EQ(t.text(), u"abc");
  t.insert(99, u"xyz", 1, 99);  // beyond the end appends; the count may exceed the rest
  EXPECT_EQ(t.text(), u"abcyz");
  EXPECT_EQ(t.displayText(), u"ABCYZ");
  t.erase(1, 2);
  EXPECT_EQ(t.text(), u"ayz");
  t.erase(2, 100);
  EXPECT_EQ(t.text(), u"ay");
  EXPECT_EQ(t.runs().size(), 2u);
  EXPECT_EQ(t.substring(1, 10), u"y");
  try {
    t.substring(5, 1);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid string position");
  }

  Format red = colour(Color(255, 0, 0)), bold = colour(Color(0, 0, 0), Font::Bold);
  CaretFormat s(u"hello", red);
  s.applyFormat(bold, 1, 3);
  EXPECT_EQ(s.defaultFormat(), bold);
  s.setText(u"new");
  EXPECT_EQ(s.formatAt(0), red);  // the old first character's format
  s.clear();
  EXPECT_EQ(s.defaultFormat(), red);
  s.insert(0, u"again");
  EXPECT_EQ(s.formatAt(4), red);
  EXPECT_EQ(s.formatAt(100), red);
}

TEST_F(Formatted, CopiedRunsKeepEveryColour) {
  Format red = colour(Color(255, 0, 0)), blue = colour(Color(0, 0, 255));
  CaretFormat src(u"rrbb", red);
  src.applyFormat(blue, 2, 4);
  CaretFormat dst(u"....", colour(Color(0, 0, 0)));
  dst.copyRuns(src, 0, 4, 0);
  // Same weight, different colours: each character keeps its own, not the run's first.
  EXPECT_EQ(dst.formatAt(1), red);
  EXPECT_EQ(dst.formatAt(2), blue);
  CaretFormat copy(src);
  EXPECT_EQ(copy.formatAt(3), blue);
  CaretFormat assigned;
  assigned = src;
  EXPECT_EQ(assigned.formatAt(0), red);
  EXPECT_EQ(assigned.formatAt(3), blue);
  // Typing after a blue character types blue.
  src.insert(4, u"!");
  EXPECT_EQ(src.formatAt(4), blue);
}

TEST_F(Formatted, ParagraphSettingsAndSize) {
  CaretFormat t(u"one two three four five six");
  t.setTextAlignment(7);
  EXPECT_EQ(t.textAlignment(), 0);
  t.setParagraphAlignment(2);
  EXPECT_EQ(t.paragraphAlignment(), 2);
  t.setWordWrapping(9);
  EXPECT_EQ(t.wordWrapping(), 0);
  Size one = t.size();
  EXPECT_EQ(t.lineMetrics().size(), 1u);
  t.setMaxSize(60, 0);
  EXPECT_GT(t.lineMetrics().size(), 2u);
  EXPECT_LE(t.size().w, 60);
  EXPECT_EQ(t.size().w, std::ceil(t.size().w));
  auto lines = t.lineMetrics();
  std::size_t total = 0;
  for (const auto& l : lines) total += l.length;
  EXPECT_EQ(total, t.text().size());
  EXPECT_EQ(CaretFormat::lineOf(lines, 0).first, 0u);
  EXPECT_EQ(CaretFormat::lineOf(lines, 1000).first, lines.size() - 1);
  EXPECT_EQ(CaretFormat::lineOf(lines, lines[0].length).second, lines[0].length);
  t.setWordWrapping(2);
  EXPECT_EQ(t.size(), one);

  EditableCaretFormat e(u"ab");
  e.setLayoutBox(0, 0);
  EXPECT_EQ(e.lineMetrics().size(), 1u);
}

TEST_F(Formatted, SurrogatesAndCombiningMarks) {
  // U+1D11E (a surrogate pair), then "e" with a combining acute accent.
  std::u16string text = u"a\U0001D11Ee\u0301b";
  ASSERT_EQ(text.size(), 6u);
  CaretFormat t(text);
  Point afterA = t.hitTestPosition(1, false), inPair = t.hitTestPosition(2, false);
  EXPECT_EQ(afterA, inPair);  // the second unit of a pair stands at its pair's start
  EXPECT_GT(t.hitTestPosition(3, false).x, afterA.x);
  auto c = t.normalizeCaret({2, 0}, true, false);
  EXPECT_EQ(c.position, 1u);
  EXPECT_EQ(c.trailing, 2u);  // the pair is one cluster
  auto m = t.normalizeCaret({4, 0}, true, false);
  EXPECT_EQ(m.position, 3u);
  EXPECT_EQ(m.trailing, 2u);  // e and its mark
  EXPECT_EQ(t.normalizeCaret({4, 0}, false, false).trailing, 0u);
  CaretFormat::HitTestMetrics hm;
  auto [inside, trailing] = t.hitTestPoint(t.hitTestPosition(5, false) + Point(1, 2), &hm);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(trailing);
  EXPECT_EQ(hm.textPosition, 5u);
  auto [outside, _] = t.hitTestPoint(Point(5000, 2), nullptr);
  EXPECT_FALSE(outside);
}

TEST_F(Formatted, RangesAndClusters) {
  CaretFormat t(u"alpha beta gamma delta");
  t.setMaxSize(70, 0);
  ASSERT_GT(t.lineMetrics().size(), 1u);
  auto all = t.hitTestRange(0, t.text().size(), Point(10, 20));
  ASSERT_EQ(all.size(), t.lineMetrics().size());  // one piece per line
  EXPECT_GE(all[0].left, 10);
  EXPECT_GE(all[0].top, 20);
  EXPECT_GT(all[1].top, all[0].top);
  EXPECT_EQ(t.hitTestRange(0, t.text().size(), Point(0, 0), 1).size(), 1u);
  auto caret = t.hitTestRange(3, 0, Point(0, 0));
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_EQ(caret[0].width, 0);
  EXPECT_NEAR(caret[0].left, t.hitTestPosition(3, false).x, 1e-9);

  CaretFormat marks(u"e\u0301x\U0001D11E");
  auto clusters = marks.clusterMetrics();
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].length, 2u);
  EXPECT_EQ(clusters[1].length, 1u);
  EXPECT_EQ(clusters[2].length, 2u);
  double sum = 0;
  for (const auto& c : clusters) sum += c.width;
  EXPECT_NEAR(sum, CaretFormat(u"e\u0301x\U0001D11E").hitTestPosition(5, false).x, 0.01);
}

TEST_F(Formatted, CaretsAndSelections) {
  EditableCaretFormat e(u"abcd");
  e.caret = {3, 1};
  e.anchor = 1;
  EXPECT_EQ(e.selection(), std::make_pair(std::size_t(1), std::size_t(4)));
  EditableCaretFormat shorter(u"ab");
  shorter.caret = {3, 1};
  shorter.anchor = 1;
  EXPECT_EQ(shorter.selection(), std::make_pair(std::size_t(1), std::size_t(2)));
  Format red = colour(Color(255, 0, 0));
  e.applyFormat(red, 0, 1);
  e.caret = {0, 0};
  e.updateCaretFormat();
  EXPECT_EQ(e.caretFormat, red);
  e.caret = {2, 0};
  Rect r = e.caretRect();
  EXPECT_NEAR(r.width(), 2, 1e-9);
  EXPECT_NEAR(r.center().x, e.hitTestPosition(2, false).x, 1e-9);
  EXPECT_GT(r.height(), 10);

  EditableCaretFormat box(u"");
  box.setLayoutBox(50, 20);
  box.takeOver(CaretFormat(u"taken"));
  EXPECT_EQ(box.text(), u"taken");
  EXPECT_EQ(box.boxWidth(), 50);
}

TEST_F(Formatted, RunsDrawInTheirColours) {
  Format red = colour(Color(255, 0, 0)), blue = colour(Color(0, 0, 255));
  CaretFormat t(u"MMMMWWWW", red);
  t.applyFormat(blue, 4, 8);
  Graphics g(120, 20, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    g.drawTextLayout(t, {0, 0, 120, 20});
  }
  double split = t.hitTestPosition(4, false).x;
  int reds = 0, blues = 0, wrong = 0;
  auto px = g.pixels();
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      auto p = KVUiTest::pixel(g, x, y);
      if (p.a < 128) continue;
      bool left = x < split;
      if (p.r > p.b) (left ? ++reds : ++wrong);
      else (left ? ++wrong : ++blues);
    }
  EXPECT_GT(reds, 20);
  EXPECT_GT(blues, 20);
  EXPECT_EQ(wrong, 0);
}

// Paragraphs are not laid out alone: tab stops come from the text's first character whatever font
// a paragraph opens in, a paragraph of digits after a right-to-left one runs right to left, and
// without a width lines centre on the widest line of the text.
TEST_F(Formatted, ParagraphsShareTabStopsDirectionAndWidth) {
  const Format plain = colour(Color(0, 0, 0));
  const Format big = Format(new CaretFormat::Impl(Ref<Font>(new Font("normal", 24)), makeRef<SolidColor>(Color(0, 0, 0))));
  const CaretFormat one(u"\tc", plain);
  const double stop = one.hitTestPosition(1, false).x;
  CaretFormat opened(u"a\nB\tc", plain);
  opened.applyFormat(big, 2, 3);
  ASSERT_LT(opened.hitTestPosition(3, false).x, stop);  // the big B ends before the first stop
  EXPECT_EQ(opened.hitTestPosition(4, false).x, stop);
  for (const std::u16string& t : {std::u16string(u"\u05e9\u05dc\u05d5\u05dd\n123"), std::u16string(u"\u05e9\u05dc\u05d5\u05dd\n\n123")}) {
    CaretFormat rtl(t, colour(Color(0, 0, 0)));
    rtl.setMaxSize(150, 0);
    EXPECT_GT(rtl.hitTestPosition(t.size() - 3, false).x, 100);
  }
  CaretFormat centred(u"a\nthe widest line", plain);
  centred.setWordWrapping(2);
  centred.setTextAlignment(1);
  const double widest = centred.hitTestPosition(17, false).x - centred.hitTestPosition(2, false).x;
  EXPECT_NEAR(centred.hitTestPosition(0, false).x, (widest - (centred.hitTestPosition(0, true).x - centred.hitTestPosition(0, false).x)) / 2, 1);
}

// An edited text measures, hits and draws like a copy laid out afresh, whether the edit stayed in
// its paragraph or the text had to be laid out as a whole (right-to-left letters, a paragraph that
// opens in another font than the text's first character, centred lines without a width).
TEST_F(Formatted, EditsLayOutLikeAFreshCopy) {
  const std::u16string text = u"One two three four five six seven\nEight\tnine\n\nTen eleven twelve thirteen\r\nEnd";
  const Format big = colour(Color(0, 0, 0), Font::Bold), plain = colour(Color(0, 0, 0));
  using Edit = void (*)(CaretFormat&, const Format&);
  struct Case { const char* name; int alignment, wrapping; Edit prepare, edit; };
  const Edit none = [](CaretFormat&, const Format&) {};
  const Case cases[] = {
      {"typing into the second paragraph", 0, 0, none,
       [](CaretFormat& t, const Format&) { t.insert(38, u" and more words than fit", 0, 24); }},
      {"erasing in the fourth, which no longer wraps", 3, 0, none, [](CaretFormat& t, const Format&) { t.erase(50, 18); }},
      {"typing in a paragraph that opens in another font", 0, 0,
       [](CaretFormat& t, const Format& f) { t.applyFormat(f, 34, 35); },
       [](CaretFormat& t, const Format&) { t.insert(40, u"ty", 0, 2); }},
      {"another font typed at a paragraph's start", 0, 0, none,
       [](CaretFormat& t, const Format& f) { t.insert(34, u"Big ", 0, 4, f); }},
      {"an empty paragraph's break in another font", 2, 0,
       [](CaretFormat& t, const Format& f) { t.applyFormat(f, 45, 46); },
       [](CaretFormat& t, const Format&) { t.insert(60, u"x", 0, 1); }},
      {"Hebrew typed into one paragraph", 0, 0, none,
       [](CaretFormat& t, const Format&) { t.insert(40, u"\u05e9\u05dc\u05d5\u05dd", 0, 4); }},
      {"the only Hebrew word erased", 0, 0,
       [](CaretFormat& t, const Format&) { t.insert(40, u"\u05e9\u05dc\u05d5\u05dd", 0, 4); },
       [](CaretFormat& t, const Format&) { t.erase(40, 4); }},
      {"centred lines without a width", 1, 2, none, [](CaretFormat& t, const Format&) { t.insert(20, u"wider", 0, 5); }},
      {"a letter between CR and LF", 0, 1, none, [](CaretFormat& t, const Format&) { t.insert(73, u"x", 0, 1); }},
      {"a line break typed", 0, 0, none, [](CaretFormat& t, const Format&) { t.insert(10, u"\n", 0, 1); }},
      {"an erase across paragraphs", 0, 0, none, [](CaretFormat& t, const Format&) { t.erase(30, 10); }},
      // The rest of the text stays: the lone half shows as a replacement character.
      {"half a surrogate pair erased", 0, 0,
       [](CaretFormat& t, const Format&) { t.insert(36, u"\U0001F600", 0, 2); },
       [](CaretFormat& t, const Format&) { t.erase(37, 1); }},
  };
  const Size area(160, 200);
  auto draw = [&](CaretFormat& t) {
    auto g = std::make_unique<Graphics>(area, 0, Point(1, 1));
    Graphics::DrawScope d(*g);
    g->drawTextLayoutAt(t, {2, 3});
    return g;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaretFormat t(text, plain);
    t.setTextAlignment(c.alignment);
    t.setWordWrapping(c.wrapping);
    t.setMaxSize(150, 0);
    c.prepare(t, big);
    draw(t);  // laid out before the edit
    c.edit(t, big);
    CaretFormat fresh(t);
    EXPECT_TRUE(KVUiTest::sameLayout(t, fresh, area));
    EXPECT_TRUE(KVUiTest::samePixels(*draw(t), *draw(fresh)));
  }
}

} // namespace
