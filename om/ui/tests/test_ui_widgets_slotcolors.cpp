// The slot's colour in the widgets: the polled slot models, the colour mask over a skin brush,
// the palette, and the dot, label and toolbar that paint in the slot's colour.
#include <om/ui/widgets/colormask.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/slotcolors.h>

#include <om/settings/settings.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include "paneltest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

using namespace OM::Ui;

namespace {

// Straight alpha and premultiplied red of a format-0 pixel.
struct Px {
  int a, r;
};
Px pixel(KVUi::Graphics& g, int x, int y) {
  auto p = g.pixels();
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
  return {int(v >> 24), int((v >> 16) & 255)};
}

constexpr KVUi::Color red(255, 0, 0, 255);

class SlotColors : public EditorTest::WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    build.program({"P", {{"G", "S", {{"kick"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    editor().setActive(true);
  }
  void TearDown() override {
    se.reset();
    Fixture::TearDown();
  }
  OM::ProgramSlot& slot() { return se->slot(); }
  void poll() { editor().pollSource().poll(); }

  std::unique_ptr<SlotEditor> se;
};

} // namespace

// A colour change reaches the model's listeners once, on the next poll, and a mask over the model
// once; polls without a change and a mask set to its own colour stay silent.
TEST_F(SlotColors, ColourChangesAreAnnouncedOnce) {
  auto model = makeSlotValueModel(*se, slot().color);
  auto mask = KVLib::makeRef<ColorMask>(defaultSlotMask(0), model);
  int values = 0, masks = 0;
  auto r1 = model->addChangeListener([&](const KVUi::ValueModelEvent&) { ++values; });
  auto r2 = mask->addChangeListener([&] { ++masks; });
  poll();
  EXPECT_EQ(values, 0);
  slot().color = red;
  poll();
  poll();
  EXPECT_EQ(values, 1);
  EXPECT_EQ(masks, 1);
  EXPECT_EQ(mask->color(), red);
  mask->setColor(red);
  EXPECT_EQ(masks, 1) << "the same colour";

  // Written through the model: once, and the next poll does not repeat it.
  model->setValue(KVUi::Value(std::string("#00ff00")));
  EXPECT_EQ(slot().color, KVUi::Color(0, 255, 0, 255));
  poll();
  EXPECT_EQ(values, 2);
  EXPECT_THROW(model->setValue(KVUi::Value(std::string("no colour"))), std::invalid_argument);
  EXPECT_EQ(slot().color, KVUi::Color(0, 255, 0, 255));
  EXPECT_EQ(model->defaultValue().as<KVUi::Color>(), KVUi::Color(255, 255, 255, 255));

  auto name = makeSlotValueModel(*se, slot().name);
  int names = 0;
  auto r3 = name->addChangeListener([&](const KVUi::ValueModelEvent&) { ++names; });
  slot().name = "Lead";
  poll();
  EXPECT_EQ(names, 1);
  EXPECT_EQ(name->value().toString(), "Lead");
}

TEST_F(SlotColors, AMaskNeedsAColourModel) {
  auto text = std::make_shared<KVUiTest::Holder>(KVUi::Value(std::string("red")));
  EXPECT_THROW(ColorMask(defaultSlotMask(0), text), std::bad_cast);
  auto colour = std::make_shared<KVUiTest::Holder>(KVUi::Value(red));
  ColorMask mask(defaultSlotMask(0), colour);
  EXPECT_EQ(mask.color(), red);
  EXPECT_THROW(colour->setValue(KVUi::Value(std::string("blue"))), std::bad_cast);
}

// The brush's alpha, not its colour, decides where the colour shows; a wrapped background that is
// no brush paints as it is.
TEST_F(SlotColors, TheMaskPaintsTheColourThroughTheBrushsAlpha) {
  ColorMask mask(KVUi::BackgroundRef(defaultSlotMask(0)), red);
  KVUi::Graphics g(100, 10, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(g);
    mask.paintRect(g, KVUi::Rect(0, 0, 100, 10));
  }
  const Px left = pixel(g, 0, 5), middle = pixel(g, 35, 5), past = pixel(g, 80, 5);
  EXPECT_NEAR(left.a, 153, 3);
  EXPECT_EQ(left.r, left.a) << "red, no white";
  EXPECT_GT(middle.a, 10);
  EXPECT_LT(middle.a, left.a);
  EXPECT_EQ(past.a, 0) << "faded out at 70 %";

  auto sized = KVLib::makeRef<KVUiTest::Sized>(4, 4);
  ColorMask plain(KVUi::BackgroundRef(sized), red);
  plain.paintRect(g, KVUi::Rect(0, 0, 4, 4));
  EXPECT_EQ(sized->painted.size(), 1u);
}

TEST_F(SlotColors, ThePaletteFollowsItsSwitch) {
  OM::Settings& s = editor().settings();
  s.groupPalette.colours = {0xFF112233u, 0x80445566u};
  s.useAlternateGroupPalette = false;
  EXPECT_EQ(make_palette_model(*se)->size(), 0u) << "off: no rows, though the settings hold colours";
  s.useAlternateGroupPalette = true;
  auto palette = make_palette_model(*se);
  ASSERT_EQ(palette->size(), 2u);
  EXPECT_EQ(palette->valueAt(0).as<KVUi::Color>(), KVUi::Color(0x11, 0x22, 0x33, 0xFF));
  EXPECT_EQ(palette->valueAt(1).as<KVUi::Color>(), KVUi::Color(0x44, 0x55, 0x66, 0x80));
  EXPECT_FALSE(palette->isEditable(0));
  EXPECT_THROW(palette->valueAt(2), std::out_of_range);
}

TEST_F(SlotColors, TheDotSitsInsideItsInset) {
  slot().color = red;
  auto dot = KVLib::makeRef<ColorDot>(*se);
  const KVUi::Size min = dot->computeMinimalSize();
  EXPECT_EQ(min.w, 10);
  EXPECT_EQ(min.h, 10);
  dot->setBounds(KVUi::Rect(0, 0, 10, 10));
  KVUi::Graphics g(10, 10, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(g);
    dot->paintComponent(g);
  }
  const KVUi::Rect ink = KVUiTest::inkBox(g);
  EXPECT_GE(ink.x1, 1);
  EXPECT_GE(ink.y1, 1);
  EXPECT_LE(ink.x2, 9);
  EXPECT_LE(ink.y2, 9);
  EXPECT_EQ(pixel(g, 5, 5).r, 255);
}

// Without a skin the label's wash fades out at 70 % of its width; it follows the slot's colour
// as the editor reads it at paint time.
TEST_F(SlotColors, TheLabelWashesItsLeftInTheSlotsColour) {
  slot().color = red;
  auto label = KVLib::makeRef<SlotLabel>(*se, 0, 0);
  ASSERT_FALSE(label->mask());
  KVUi::Graphics g(100, 10, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(g);
    label->paintBackground(g, KVUi::Rect(0, 0, 100, 10), 0, 0);
  }
  EXPECT_NEAR(pixel(g, 0, 5).a, 153, 3);
  EXPECT_EQ(pixel(g, 0, 5).r, pixel(g, 0, 5).a);
  EXPECT_EQ(pixel(g, 80, 5).a, 0);
  EXPECT_EQ(label->text(), slot().name) << "the slot's name";
}

TEST_F(SlotColors, TheToolbarMarksItsLeftSquare) {
  slot().color = red;
  auto bar = KVLib::makeRef<Toolbar>(*se);
  bar->setBounds(KVUi::Rect(0, 0, 100, 20));
  KVUi::Graphics g(100, 20, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(g);
    bar->paintAll(g);
  }
  const KVUi::Rect ink = KVUiTest::inkBox(g);
  EXPECT_GE(ink.x1, 1);
  EXPECT_LE(ink.x2, 19) << "within the square at the left end, inset by the position";
  EXPECT_GT(ink.width(), 0);
}

TEST_F(SlotColors, TheActionMenuFaceIsAColourMaskLabel) {
  auto m = KVLib::makeRef<ActionMenu>(*se, KVUi::Menu::Items{});
  EXPECT_TRUE(dynamic_cast<ColorMaskLabel*>(m->label()));
  auto plain = KVLib::makeRef<ActionMenu>(KVUi::Menu::Items{});
  EXPECT_FALSE(dynamic_cast<ColorMaskLabel*>(plain->label()));
}

// A skin brush behind the label becomes a mask in the slot's colour, made anew by each style;
// a background that is no brush stays as it is.
TEST_F(SlotColors, TheMaskLabelTintsABrushBackground) {
  auto skinOf = [](const char* text) {
    KVLib::Ref<KVUi::Skin> skin(new KVUi::Skin(std::string("test.skin")));
    skin->parse(std::string_view(text), false);
    return skin;
  };
  slot().color = red;
  auto label = KVLib::makeRef<ColorMaskLabel>(*se, std::string(), 1, 0);
  skinOf("label { background: linear-gradient(left, right, white, black); }")->apply(*label, nullptr, true);
  ASSERT_TRUE(label->mask());
  EXPECT_EQ(label->background().get(), label->mask().get());
  EXPECT_EQ(label->mask()->color(), red);
  int masks = 0;
  auto reg = label->mask()->addChangeListener([&] { ++masks; });
  slot().color = KVUi::Color(0, 0, 255, 255);
  poll();
  poll();
  EXPECT_EQ(masks, 1);
  EXPECT_EQ(label->mask()->color(), KVUi::Color(0, 0, 255, 255));

  auto plain = KVLib::makeRef<ColorMaskLabel>(*se, std::string(), 1, 0);
  skinOf("label { background: 3/3 none; }")->apply(*plain, nullptr, true);
  EXPECT_FALSE(plain->mask()) << "no brush, no tint";
}
