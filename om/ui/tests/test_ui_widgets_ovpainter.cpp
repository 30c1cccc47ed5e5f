// The labelled slider with an overlay: it marks its background with the skin's overlay background
// exactly while its value equals the overlay's, in the rectangle, frame and state it was given.
#include <om/ui/widgets/ovpainter.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include "controltest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using Slider = OM::Ui::OvPainter<KVPlug::Uix::Labeled<KVUi::TextSlider>>;

namespace {

class OvPainterSlider : public KVUiTest::FontTest {};

// The raw slider pointer stays valid only while root, which holds the component, is alive. The two
// Sized backgrounds record each paint, so a test can tell the slider's own background from the
// overlay's.
struct Styled {
  explicit Styled(std::int64_t value, std::int64_t overlay,
                  const char* rules = ".ui-text-slider { background: face; }\noverlay { background: ov; }")
      : value(testModel(0, 100, value)), overlay(testModel(0, 100, overlay)) {
    auto skin = KVLib::makeRef<KVUi::Skin>(std::string("test"));
    skin->defineBackground("face", face);
    skin->defineBackground("ov", marks);
    skin->parse(std::string(rules), false);
    root = KVLib::makeRef<KVUi::Component>();
    // The constructor's integer parameters hide the members of the same name, so this-> is what
    // picks the models.
    slider = static_cast<Slider*>(root->add(KVLib::makeRef<Slider>("Cutoff", Slider::Models{this->value, this->overlay}, 5)));
    // Styling goes through the root, so the slider must already be its child here; before this
    // call it has no overlay background.
    skin->apply(*root, nullptr, true);
    slider->setBounds({0, 0, 60, 20});
  }
  KVLib::Ref<Sized> face = KVLib::makeRef<Sized>(60, 20, 3);
  KVLib::Ref<Sized> marks = KVLib::makeRef<Sized>(60, 20, 3);
  std::shared_ptr<TestNumberModel> value, overlay;
  KVLib::Ref<KVUi::Component> root;
  Slider* slider = nullptr;
};

TEST_F(OvPainterSlider, OverlayOnlyWhileTheValuesAreEqual) {
  struct Case { const char* name; std::int64_t value, overlay; bool marked; };
  const Case cases[] = {
      {"equal", 40, 40, true},
      {"overlay above", 40, 41, false},
      {"overlay below", 40, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Built anew for each case, so both painted lists start empty and the counts below belong to
    // one paint.
    Styled s(k.value, k.overlay);
    ASSERT_TRUE(s.slider->overlayBackground());
    KVUi::Graphics g(60, 20, 0, KVUi::Point(1, 1));
    // Rectangle, frame 2 and state 1 differ from the slider's bounds and from zero, so a mark
    // painted with defaults would not pass.
    s.slider->paintBackground(g, {2, 3, 50, 10}, 2, 1);
    ASSERT_EQ(s.face->painted.size(), 1u);  // the slider's own first
    ASSERT_EQ(s.marks->painted.size(), k.marked ? 1u : 0u);
    if (k.marked) {
      EXPECT_EQ(s.marks->painted[0].r, KVUi::Rect(2, 3, 50, 10));
      EXPECT_EQ(s.marks->painted[0].value, 2u);
      EXPECT_EQ(s.marks->painted[0].state, 1u);
    }
  }
}

TEST_F(OvPainterSlider, CaptionFaceIsMarkedToo) {
  // Not hovered: the caption is painted, over the same background.
  Styled s(10, 10);
  // Guards the premise: if the value were showing, the paint below would not exercise the caption.
  ASSERT_FALSE(s.slider->showsValue());
  KVUi::Graphics g(60, 20, 0, KVUi::Point(1, 1));
  s.slider->paintComponent(g);
  ASSERT_EQ(s.marks->painted.size(), 1u);
  EXPECT_EQ(s.marks->painted[0].r, s.slider->bounds());

  // Written straight into the model's field, with no setter call: the next paint compares 10 with
  // 11 and leaves the mark out.
  s.overlay->n = 11;
  // The list grows with each paint, so the first mark has to go before the second paint is judged.
  s.marks->painted.clear();
  s.slider->paintComponent(g);
  EXPECT_TRUE(s.marks->painted.empty());
}

TEST_F(OvPainterSlider, PlainWithoutAnOverlayElement) {
  // "ov" is still defined in the skin, but no rule assigns it. The values are equal, so only the
  // absent overlay background can keep the mark away.
  Styled s(10, 10, ".ui-text-slider { background: face; }");
  EXPECT_FALSE(s.slider->overlayBackground());
  KVUi::Graphics g(60, 20, 0, KVUi::Point(1, 1));
  s.slider->paintBackground(g, s.slider->bounds(), 0, 0);
  EXPECT_EQ(s.face->painted.size(), 1u);
  EXPECT_TRUE(s.marks->painted.empty());
}

TEST_F(OvPainterSlider, Construction) {
  auto v = testModel(0, 100, 0), o = testModel(0, 100, 0);
  Slider a("Level", v, o, 6);
  EXPECT_EQ(a.caption(), "Level");
  EXPECT_EQ(a.model(), v);
  EXPECT_EQ(a.overlayModel(), o);
  // No skin has been applied to this slider, and the overlay background comes from styling.
  EXPECT_FALSE(a.overlayBackground());
  EXPECT_EQ(a.textWidth(), 6u);
  EXPECT_TRUE(a.widgetFlags().flags & KVUi::StyleFlags::EditOnDoubleClick);
}

} // namespace
