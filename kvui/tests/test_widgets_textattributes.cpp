/*
 * Checks how text attributes turn a font, brushes, insets and alignments into measured sizes, text
 * layouts and painted pixels. Expected sizes are computed from the font rather than written down
 * as numbers, and painting is judged by the bounds of its ink or by comparing two surfaces pixel
 * by pixel. A further test edits a layout through UTF-8 byte positions, which the layout
 * translates to its own UTF-16 positions.
 */
#include <kvui/graphics/caretformat.h>
#include <kvui/models/styleflags.h>
#include <kvui/widgets/textattributes.h>

#include "fonttest.h"
#include "layouttest.h"
#include "widgettest.h"

#include <cmath>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using TextAttributesTest = FontTest;

TEST_F(TextAttributesTest, DefaultsOfAnUnstyledComponent) {
  TextViewAttributes a;
  EXPECT_EQ(a.font.get(), Font::stock(0));
  EXPECT_EQ(a.brush->color(), Color(0, 0, 0, 255));
  EXPECT_EQ(a.insets.w, 3.0);
  EXPECT_EQ(a.insets.h, 3.0);
  EXPECT_EQ(a.halign, 0);
  EXPECT_EQ(a.valign, 0);
  EXPECT_EQ(a.caretBrush->color(), Color(0, 0, 0, 255));
  EXPECT_EQ(a.selectionBrush->color(), Color(200, 235, 240, 127));
}

TEST_F(TextAttributesTest, Measuring) {
  // The default insets are 3 on each side, so each axis grows by 6, and the sum is rounded up only
  // after that. An empty string still gets the height of one line.
  TextAttributes a;
  const double line = a.font->measure("A").h;
  const Size aaa = a.font->measure("AAA");
  const Size word = a.font->measure("Word");
  Sized big(200, 50);
  struct Case {
    const char* name;
    Size got;
    Size want;
  };
  // NoText measures as many letters A as the width argument says: 3 gives the size of "AAA", and 0
  // gives nothing, not even the insets. Vertical swaps the axes, so 100 by 14 becomes 14 + 6 = 20
  // wide and 100 + 6 = 106 high. The 200 by 50 background wins over the smaller room for two
  // letters.
  Case cases[] = {
      {"empty string", a.measure("", 0, 0), {6, std::ceil(line + 6)}},
      {"a string", a.measure("Word", 0, 0), {std::ceil(word.w + 6), std::ceil(word.h + 6)}},
      {"NoText without width", a.measure("Word", 0, StyleFlags::NoText), {0, 0}},
      {"NoText keeps three characters",
       a.measure("Word", 3, StyleFlags::NoText),
       {std::ceil(aaa.w + 6), std::ceil(aaa.h + 6)}},
      {"insets before the exchange", a.measureLayoutSize(nullptr, {100, 14}, 0, StyleFlags::Vertical), {20, 106}},
      {"laid-out size under NoText", a.measureLayoutSize(&big, {100, 14}, 0, StyleFlags::NoText), {0, 0}},
      {"background minimum", a.measureEmpty(&big, "", 2, 0), {200, 50}},
      {"empty edit of two characters",
       a.measureEmpty(nullptr, "", 2, 0),
       {std::ceil(a.font->measure("AA").w + 6), std::ceil(line + 6)}},
  };
  for (auto& k : cases) {
    EXPECT_DOUBLE_EQ(k.got.w, k.want.w) << k.name;
    EXPECT_DOUBLE_EQ(k.got.h, k.want.h) << k.name;
  }
  // Measuring a finished layout must follow the same rule: its own width plus 6, rounded up, and
  // just the 6 when it holds no text.
  auto layout = a.createLayout("Word");
  const Size m = a.measureLayout(nullptr, *layout, 0, 0);
  EXPECT_EQ(m.w, std::ceil(layout->size().w + 6));
  auto empty = a.createLayout("");
  EXPECT_EQ(a.measureLayout(nullptr, *empty, 0, 0).w, 6);
}

TEST_F(TextAttributesTest, CreateLayoutTakesTheAlignment) {
  TextAttributes a;
  a.halign = 2;
  a.valign = 1;
  auto l = a.createLayout("x");
  EXPECT_EQ(l->textAlignment(), 2);
  EXPECT_EQ(l->paragraphAlignment(), 1);
  // Values outside the known alignments must fall back to 0 on both axes instead of reaching the
  // layout.
  a.halign = 9;
  a.valign = 7;
  l = a.createLayout("x");
  EXPECT_EQ(l->textAlignment(), 0);
  EXPECT_EQ(l->paragraphAlignment(), 0);
}

TEST_F(TextAttributesTest, ShrinkToFitScalesOnlyTheAxisThatOverflows) {
  TextAttributes a;
  const std::string text = "A rather long caption";
  const Rect r(0, 0, 60, 40); // inner 54 x 34: too narrow, high enough
  // The reference gets a box 400 wide, so its caption is neither cut nor scaled and shows the
  // natural ink size.
  Graphics plain(400, 40, 0, Point(1, 1));
  {
    Graphics::DrawScope d(plain);
    a.paintText(plain, text, Rect(0, 0, 400, 40), 0);
  }
  Graphics shrunk(400, 40, 0, Point(1, 1));
  {
    Graphics::DrawScope d(shrunk);
    a.paintText(shrunk, text, r, StyleFlags::ShrinkToFit);
  }
  const Rect p = inkBox(plain), s = inkBox(shrunk);
  ASSERT_FALSE(s.isEmpty());
  // The inner right edge is 60 - 3 = 57. Width shrinks to less than half while height and top stay
  // within a pixel, which proves that the two axes are scaled separately.
  EXPECT_LE(s.x2, 57);
  EXPECT_LT(s.width(), p.width() * 0.5);
  EXPECT_NEAR(s.height(), p.height(), 1.0);
  EXPECT_NEAR(s.y1, p.y1, 1.0);
}

TEST_F(TextAttributesTest, ShowEndMovesByTheSpareHeightToo) {
  TextAttributes a;
  const std::string text = "A rather long caption that ends here";
  const Size t = a.font->measure(text);
  const Rect r(0, 0, 80, 40);
  Graphics plain(80, 40, 0, Point(1, 1)), shown(80, 40, 0, Point(1, 1));
  {
    Graphics::DrawScope d(plain);
    a.paintText(plain, text, r, 0);
  }
  {
    Graphics::DrawScope d(shown);
    a.paintText(shown, text, r, StyleFlags::ShowEnd);
  }
  const Rect p = inkBox(plain), s = inkBox(shown);
  ASSERT_FALSE(s.isEmpty());
  // The inner height is 40 - 2 * 3 = 34. What the line leaves of it is the distance the text moves
  // down, so with ShowEnd it rests on the bottom inset.
  EXPECT_NEAR(s.y1 - p.y1, 34 - t.h, 1.0);
  // The end is drawn: ink reaches the inner right edge region, the start is cut.
  EXPECT_GT(s.x2, 70);
}

TEST_F(TextAttributesTest, NoTextDrawsNothing) {
  TextAttributes a;
  Graphics g(80, 40, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    // Both ways of painting, from a string and from a ready layout, go to the same surface, so ink
    // from either one fails the check.
    a.paintText(g, "Hello", Rect(0, 0, 80, 40), StyleFlags::NoText);
    auto l = a.createLayout("Hello");
    a.paint(g, *l, Rect(0, 0, 80, 40), StyleFlags::NoText);
  }
  EXPECT_TRUE(inkBox(g).isEmpty());
}

} // namespace

namespace {

TEST_F(TextAttributesTest, LayoutsEditedByBytePositions) {
  TextAttributes a;
  auto l = a.createLayout("h\xC3\xA9llo"); // é takes two bytes, one UTF-16 unit
  EXPECT_EQ(l->toUtf16Position(3), 2u);
  EXPECT_EQ(l->toUtf16Position(std::string::npos), 5u);
  // The ends may come in reverse order: byte 6 is the end of the text, unit 5, and byte 1 is unit
  // 1, so the range comes back sorted as 1 to 5.
  EXPECT_EQ(l->toUtf16Range(6, 1), (std::pair<std::size_t, std::size_t>(1, 5)));
  l->insert(3, "XY-Z", 1, 2); // "Y-" after the é
  EXPECT_EQ(l->utf8Text(), "h\xC3\xA9Y-llo");
  // The source offset 3 lies past the two bytes of "ab", which is an error and not an empty
  // insertion.
  EXPECT_THROW(l->insert(0, "ab", 3), std::out_of_range);
  l->append("!");
  // Bytes 1 and 2 are the two halves of the é, so one character goes.
  l->remove(1, 2);
  EXPECT_EQ(l->utf8Text(), "hY-llo!");
  auto bold = KVLib::makeRef<CaretFormat::Impl>(KVLib::Ref<Font>(Font::stock(1)), SolidColor::black());
  // Formatting one byte leaves the layout's default format alone; only a range over the whole
  // text, as in the second call, replaces the default too.
  l->applyFormatBytes(bold, 0, 1);
  EXPECT_EQ(l->formatAtByte(0).get(), bold.get());
  EXPECT_NE(l->defaultFormat().get(), bold.get());
  l->applyFormatBytes(bold, 0, std::string::npos);
  EXPECT_EQ(l->defaultFormat().get(), bold.get());
  l->appendFormatted(KVLib::makeRef<CaretFormat::Impl>(), "z");
  EXPECT_NE(l->formatAtByte(std::string::npos).get(), bold.get());
  // With no text left there is no formatted run to ask, so position 0 answers with the default
  // format.
  l->setText(std::string());
  EXPECT_TRUE(l->isEmpty());
  EXPECT_EQ(l->formatAtByte(0).get(), l->defaultFormat().get());
}

} // namespace

namespace {

// True when some pixel differs from the top left one.
bool anyInk(Graphics& g) {
  // The first pixel is read before the loops, so the surface must have at least one.
  const auto p = g.pixels();
  const std::uint32_t first = *reinterpret_cast<const std::uint32_t*>(p.data);
  // Rows start p.stride bytes apart, which need not equal 4 * p.width, and pixel x lies 4 * x
  // bytes into its row.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (*reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x) != first) return true;
  return false;
}

// Plain text wider than its inset room takes the insets (but a unit at each edge) on the side its
// alignment leaves free before it ends in an ellipsis; cuts answers what paintText does. A text
// that ShrinkToFit or ShowEnd fits is never cut.
TEST_F(TextAttributesTest, TextWiderThanItsRoomTakesTheInsetsThenEndsInAnEllipsis) {
  TextAttributes a;
  // The extras in the table are derived from an inset of 3: keeping one unit at the edge leaves 2
  // to borrow on one side, so -2 fits and -3 is cut. Centred text borrows on both sides, so -4
  // fits and -5 is cut.
  ASSERT_EQ(a.insets.w, 3);
  const std::string text = "Resample";
  const double w = a.font->textWidth(text);
  struct Case {
    double extra; // the box's width beyond the text and its insets
    int halign;
    std::uint32_t flags;
    bool cut;
  } cases[] = {
      {0, 0, 0, false},
      {-2, 0, 0, false},
      {-3, 0, 0, true},
      {-2, 2, 0, false},
      {-3, 2, 0, true},
      {-4, 1, 0, false},
      {-5, 1, 0, true},
      {-20, 0, StyleFlags::ShrinkToFit, false},
      {-20, 0, StyleFlags::ShowEnd, false},
  };
  for (const Case& c : cases) {
    a.halign = std::uint8_t(c.halign);
    const Rect box(0, 0, w + 2 * a.insets.w + c.extra, 20);
    EXPECT_EQ(a.cuts(text, box, c.flags), c.cut) << c.extra << " align " << c.halign;
    Graphics g(100, 20, 0, Point(1, 1));
    Graphics::DrawScope d(g);
    EXPECT_EQ(a.paintText(g, text, box, c.flags), c.cut) << c.extra << " align " << c.halign;
  }
}

// Text left unclipped where its ink stays clear of the box must still give the pixels of the
// clipped drawing: boxes at every quarter of a pixel, from just narrow enough (a text wider
// ends in an ellipsis) to roomy, in each alignment, at three scales, over a background and
// inside an outer clip and a shift (as a table row paints a cell).
TEST_F(TextAttributesTest, TextInItsBoxPaintsThePixelsOfTheClippedDrawing) {
  TextAttributes a;
  // An alpha of 200 lets the background show through, so the compared pixels depend on the
  // blending as well as on the glyph shapes.
  a.brush = KVLib::makeRef<SolidColor>(Color(20, 40, 160, 200));
  const double line = a.font->measure("Ag").h;
  const char* texts[] = {"0", "-12.5 dB", "Legato", "gjpq\xC3\x89"};
  struct Fit {
    double dw, dh;
    int h, v;
  };
  // dw and dh are the room beyond the text inside the insets. The first entry is a quarter unit
  // too narrow, which the insets absorb without an ellipsis.
  const Fit fits[] = {{-0.25, 0, 0, 0}, {0, 0, 1, 1}, {0.5, 1, 2, 2}, {1, 2, 0, 1},
                      {1.5, 1, 1, 0},   {3, 6, 2, 1}, {12, 8, 1, 2}};
  const double offsets[] = {0, 0.16, 0.25, 0.5, 0.75, 0.84};
  const double scales[] = {1, 1.5, 2};
  int cases = 0, drawn = 0;
  for (const char* text : texts)
    for (const Fit& f : fits)
      for (double dx : offsets)
        for (double s : scales) {
          a.halign = std::uint8_t(f.h);
          a.valign = std::uint8_t(f.v);
          const Size t = a.font->measure(text);
          const Rect box(4 + dx, 3 + dx / 2, 4 + dx + t.w + f.dw + 2 * a.insets.w,
                         3 + dx / 2 + line + f.dh + 2 * a.insets.h);
          Graphics fast(90, 40, 0, Point(s, s)), clipped(90, 40, 0, Point(s, s));
          for (Graphics* g : {&fast, &clipped}) {
            Graphics::DrawScope d(*g);
            g->fillClear(Rect(0, 0, 90, 40), Color(250, 240, 200, 255));
            Graphics::ClipScope outer(*g, Rect(1.5, 0.5, 88.25, 39.5));
            Graphics::TransformScope shift(*g, Matrix::translation(0.5, 0));
            if (g == &fast) {
              a.paintText(*g, text, box, 0);
            } else {
              // The reference drawing clips to the inset box and draws the string directly with
              // the same font, brush and alignment. Fill, outer clip and shift are shared, so a
              // difference can only come from paintText.
              const Rect inner(box.x1 + a.insets.w, box.y1 + a.insets.h, box.x2 - a.insets.w, box.y2 - a.insets.h);
              Graphics::ClipScope clip(*g, inner);
              g->setFont(a.font.get());
              g->setTextBrush(a.brush);
              g->drawText(text, inner, a.halign, a.valign);
            }
          }
          ++cases;
          // Two blank surfaces would also compare equal. Counting the reference drawings that hold
          // ink, and requiring the count to match the number of cases, rules that out.
          if (anyInk(clipped)) ++drawn;
          EXPECT_TRUE(samePixels(fast, clipped)) << text << " dw " << f.dw << " dh " << f.dh << " align " << f.h << f.v
                                                 << " offset " << dx << " scale " << s;
        }
  EXPECT_EQ(cases, 4 * 7 * 6 * 3);
  EXPECT_EQ(drawn, cases);
}

} // namespace
