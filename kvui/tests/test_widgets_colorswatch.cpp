// The colour swatch without a window: its own model, text stored as colours, the size, what it
// paints, when it takes the focus, and a palette that holds no colour refused before any dialog.
#include <kvui/graphics/graphics.h>
#include <kvui/models/simplemodel.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/colorswatch.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using ColorSwatchTest = FontTest;

TEST_F(ColorSwatchTest, OwnModelStartsRedAndReadsColourTexts) {
  auto s = KVLib::makeRef<ColorSwatch>();
  EXPECT_EQ(s->color(), Color(255, 0, 0, 255));
  EXPECT_EQ(s->model()->defaultValue(), Value(Color(255, 255, 255, 255)));
  EventLog log(*s, s->model().get());
  s->setColor(Color(1, 2, 3));
  s->setColor(Color(1, 2, 3));
  EXPECT_EQ(log.take(), Strings{"VALUCHNG rgb(1,2,3)"});  // no edit events
  struct Case { const char* text; std::optional<Color> expect; };
  const Case cases[] = {{"#102030", Color(0x10, 0x20, 0x30)}, {"blue", Color(0, 0, 255)},
                        {"rgba(1,2,3,0.5)", Color(1, 2, 3, 128)}, {"no colour", std::nullopt}};
  for (const auto& k : cases) {
    const Color before = s->color();
    if (k.expect) {
      s->model()->setValue(Value(std::string(k.text)));
      EXPECT_EQ(s->color().r, k.expect->r) << k.text;
      EXPECT_EQ(s->color().b, k.expect->b) << k.text;
    } else {
      EXPECT_THROW(s->model()->setValue(Value(std::string(k.text))), std::invalid_argument);
      EXPECT_EQ(s->color(), before);
    }
  }
  auto other = KVLib::makeRef<ColorSwatch>(std::make_shared<Holder>(Value(std::int64_t(3))), nullptr);
  EXPECT_THROW(other->color(), std::bad_cast);
}

TEST_F(ColorSwatchTest, SizePaintingAndFocus) {
  auto root = KVLib::makeRef<Component>();
  auto* s = static_cast<ColorSwatch*>(root->add(KVLib::makeRef<ColorSwatch>()));
  EXPECT_EQ(s->minimalSize(), Size(12, 12));
  LookAndFeel::skin()->apply(*root, nullptr, true);
  s->forceRecompute();
  EXPECT_EQ(s->minimalSize(), Size(16, 16));
  EXPECT_EQ(s->stretch(), 0);
  EXPECT_TRUE(s->isFocusable());
  EXPECT_FALSE(KVLib::makeRef<ColorSwatch>(nullptr, StyleFlags{ColorSwatch::OpenOnDoubleClick})->isFocusable());

  s->setBounds({2, 2, 10, 10});
  s->setColor(Color(0, 0, 255));
  Graphics g(12, 12, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    g.clear(Color(0, 0, 0, 0));
    s->paintComponent(g);
  }
  EXPECT_EQ(inkBox(g), Rect(2, 2, 10, 10));
}

TEST_F(ColorSwatchTest, APaletteThatHoldsNoColourIsRefusedBeforeTheDialog) {
  auto palette = std::make_shared<ListModelAdaptor<Value>>(std::vector<Value>{Value(Color(1, 1, 1)), Value(std::string("x"))});
  auto s = KVLib::makeRef<ColorSwatch>(palette, StyleFlags{});
  EXPECT_THROW(s->choose(), std::bad_cast);
  // With the double-click flag a single press or a right double-click opens nothing.
  auto d = KVLib::makeRef<ColorSwatch>(palette, StyleFlags{ColorSwatch::OpenOnDoubleClick});
  mouse(*d, MouseEvent::Pressed, {}, 1, ButtonState::Left);
  mouse(*d, MouseEvent::Pressed, {}, 3, ButtonState::Right | ButtonState::DoubleClick);
  EXPECT_THROW(mouse(*d, MouseEvent::Pressed, {}, 1, ButtonState::Left | ButtonState::DoubleClick), std::bad_cast);
}

} // namespace
