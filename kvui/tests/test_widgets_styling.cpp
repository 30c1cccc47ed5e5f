// Widgets read their styles: text attributes (font, colour, insets from the font size, alignment),
// a label's icon element and rebuilt layout, a text view's caret and selection brushes, the four
// layout attributes, and the "content" background each component gets in its own style.
#include <kvui/components/layouts.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/textview.h>

#include "drawtest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KVUi;
using KVLib::Ref;

namespace {

class Styling : public KVUiTest::FontTest {};

Ref<Skin> skinOf(const std::string& text) {
  Ref<Skin> skin(new Skin(std::string("test.skin")));
  skin->parse(std::string_view(text), false);
  return skin;
}

TEST_F(Styling, TextAttributesFromTheStyle) {
  struct Case {
    const char* rules;
    double fontSize;
    Size insets;
    int halign, valign;
    Color color;
  };
  const Case cases[] = {
      // Insets default to a third of the font size, rounded up, at least 2 and 1.
      {"label { font: normal 12; }", 12, {4, 4}, 0, 0, Color(0, 0, 0)},
      {"label { font: normal 3; }", 3, {2, 1}, 0, 0, Color(0, 0, 0)},
      {"label { font: normal 4; }", 4, {2, 2}, 0, 0, Color(0, 0, 0)},
      {"label { font: normal 12 #ff0000; position: 7/2 right bottom; }", 12, {7, 2}, 2, 2, Color(255, 0, 0)},
      {"label { position: center middle; }", 12, {4, 4}, 1, 1, Color(0, 0, 0)},
      {"label { position: justified; }", 12, {4, 4}, 3, 0, Color(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    Ref<Label> l = KVLib::makeRef<Label>("Text", 0, 0);
    skinOf(c.rules)->apply(*l, nullptr, true);
    const TextAttributes& a = l->attributes();
    ASSERT_TRUE(a.font);
    EXPECT_EQ(a.font->size(), c.fontSize);
    EXPECT_EQ(a.insets.w, c.insets.w);
    EXPECT_EQ(a.insets.h, c.insets.h);
    EXPECT_EQ(a.halign, c.halign);
    EXPECT_EQ(a.valign, c.valign);
    ASSERT_TRUE(a.brush);
    EXPECT_EQ(a.brush->color(), c.color);
    // The layout is made again in the new attributes.
    EXPECT_EQ(l->layout().formatAt(0)->size(), float(c.fontSize));
    EXPECT_EQ(l->layout().textAlignment(), c.halign);
    EXPECT_EQ(l->text(), "Text");
  }
}

TEST_F(Styling, ALabelTakesItsIconFromTheIconElementUnlessOneWasGiven) {
  Ref<Label> l = KVLib::makeRef<Label>("Text", 0, 0);
  skinOf("label { weight: 0; }\nlabel .icon { background: #00ff00; }")->apply(*l, nullptr, true);
  ASSERT_TRUE(l->icon());
  EXPECT_EQ(l->icon()->color(), Color(0, 255, 0));
  skinOf("label { weight: 0; }\nlabel .icon { background: none; }")->apply(*l, nullptr, true);
  EXPECT_EQ(l->icon(), nullptr);
  auto given = KVLib::makeRef<SolidColor>(Color(0, 0, 255));
  l->setIcon(given);
  skinOf("label { weight: 1; }")->apply(*l, nullptr, true);
  EXPECT_EQ(l->icon(), given.get());
}

TEST_F(Styling, ATextViewFormatsItsWholeTextAndReadsCaretAndSelection) {
  Ref<TextView> v = KVLib::makeRef<TextView>("Hello world");
  v->setBounds({0, 0, 200, 40});
  v->moveCaret(TextView::End, 0, false, true);
  skinOf(".ui-textview { font: normal 14 #0000ff; position: 2/3; }\n"
         ".ui-textview .caret { fill: #ff0000; }\n"
         ".ui-textview .select:active { fill: #00ff00; }\n")
      ->apply(*v, nullptr, true);
  const TextViewAttributes& a = v->attributes();
  EXPECT_EQ(a.caretBrush->color(), Color(255, 0, 0));
  EXPECT_EQ(a.selectionBrush->color(), Color(0, 255, 0));
  for (std::size_t i : {0u, 5u, 10u}) {
    EXPECT_EQ(v->layout().formatAt(i)->size(), 14.f);
    EXPECT_EQ(v->layout().formatAt(i)->brush()->color(), Color(0, 0, 255));
  }
  EXPECT_EQ(v->layout().boxWidth(), 196);   // the bounds less the insets
  EXPECT_EQ(v->layout().boxHeight(), 34);
  EXPECT_EQ(v->scroll(), Point(0, 0));
  // Without rules for them: a black caret and the pale blue selection.
  skinOf(".ui-textview { weight: 0; }")->apply(*v, nullptr, true);
  EXPECT_EQ(v->attributes().caretBrush->color(), Color(0, 0, 0));
  EXPECT_EQ(v->attributes().selectionBrush->color(), Color(200, 235, 240, 127));
  EXPECT_EQ(v->layout().formatAt(0)->size(), 12.f);
}

TEST_F(Styling, LayoutsReadInsetOffsetSpacingAndAlignment) {
  Ref<Panel> p = KVLib::makeRef<Panel>(KVLib::makeRef<FlowLayout>(Align::Right, 12, Size(1, 1)));
  Layout& l = *p->layout();
  skinOf("pane { position: 3 2/1 right bottom; }")->apply(*p, nullptr, true);
  EXPECT_EQ(l.spacing, 3);
  EXPECT_EQ(l.inset.w, 2);
  EXPECT_EQ(l.inset.h, 1);
  EXPECT_EQ(l.alignment, int(Align::Right | Align::Bottom));
  // A style without them puts the defaults in place of what the layout was made with.
  skinOf("pane { weight: 0; }")->apply(*p, nullptr, true);
  EXPECT_EQ(l.spacing, 5);
  EXPECT_EQ(l.inset.w, 5);
  EXPECT_EQ(l.inset.h, 5);
  EXPECT_EQ(l.offset, Point(0, 0));
  EXPECT_EQ(l.alignment, int(Align::Left | Align::Top));
}

TEST_F(Styling, ContentGivesEachComponentItsOwnTextBackground) {
  auto skin = skinOf(".a { content: \"Hi\" '\\41' \"\"; font: normal 12 #ff0000; }\n"
                     ".b { content: \"Hi\" '\\41'; font: normal 20; }\n");
  Ref<Component> a = KVLib::makeRef<Component>(), b = KVLib::makeRef<Component>();
  a->addStyleClass("a");
  b->addStyleClass("b");
  skin->apply(*a, nullptr, true);
  skin->apply(*b, nullptr, true);
  ASSERT_TRUE(a->background());
  ASSERT_TRUE(b->background());
  // A text background for every state (it does not paint states itself).
  EXPECT_NE(a->background()->describe().find("content gen"), std::string::npos);
  EXPECT_NE(a->background().get(), b->background().get());
  // Each laid out in its own font: the escape is the code point, the pieces joined by a blank.
  TextAttributes twelve;
  twelve.font = Font::stock(0)->derive(12, Font::stock(0)->flags());
  const Size s = twelve.createLayout("Hi A")->size();
  EXPECT_EQ(a->background()->size(), Size(std::ceil(s.w), std::ceil(s.h)));
  EXPECT_GT(b->background()->size().h, a->background()->size().h);
  // Painted in the style's colour.
  Graphics g(Size(60, 30), 0);
  g.clear(Color(255, 255, 255));
  a->background()->paintRect(g, Rect(0, 0, 60, 30), 0, 0);
  int red = 0;
  auto px = g.pixels();
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(px.data + y * px.stride)[x];
      if (((v >> 16) & 0xff) > 200 && ((v >> 8) & 0xff) < 80) ++red;
    }
  EXPECT_GT(red, 10);
}

} // namespace
