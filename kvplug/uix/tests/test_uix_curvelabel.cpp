// The curve picture: where its line runs for unsigned and signed curves, the fill towards the
// bottom or the middle, and when it is drawn again.
#include <kvplug/uix/curvesequence.h>
#include <kvplug/uix/views/curvelabel.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include "fonttest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using KVPlug::Modulation::Curve;
using KVPlug::Uix::MappingSequence;
using KVPlug::Uix::ModCurveLabel;
using KVUi::Point;

namespace {

using ModCurveLabelTest = KVUiTest::FontTest;

template <class M> std::shared_ptr<MappingSequence<M>> over(KVLib::Ref<M>& curve) {
  return std::make_shared<MappingSequence<M>>([&curve] { return curve; }, [&curve](KVLib::Ref<M> c) { curve = c; });
}

// The alpha of the pixel at (x, y) of a 40 × 20 paint.
int alphaAt(KVUi::Graphics& g, int x, int y) {
  auto p = g.pixels();
  return int(*reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x) >> 24);
}

struct Painted {
  explicit Painted(ModCurveLabel& l) : g(40, 20, 0, Point(1, 1)) { l.paintComponent(g); }
  KVUi::Graphics g;
};

TEST_F(ModCurveLabelTest, PicturesOfUnsignedAndSignedCurves) {
  // A velocity curve of 8 steps at full level: the line along the top edge.
  auto velocity = KVLib::makeRef<Curve::Mapping<char, 128, 0, 1>>(Curve::Shape::User);
  velocity->values.fill(127);
  velocity->setStride(16);
  auto label = KVLib::makeRef<ModCurveLabel>(over(velocity));
  label->setBounds({0, 0, 40, 20});
  {
    Painted p(*label);
    // Inside the label's insets (3, 3): the picture is 34 × 14 from (3, 3).
    EXPECT_EQ(KVUiTest::inkBox(p.g), KVUi::Rect(3, 3, 37, 17));
    EXPECT_GT(alphaAt(p.g, 20, 3), 0);
    EXPECT_EQ(alphaAt(p.g, 20, 10), 0);  // no fill without the skin's
    EXPECT_TRUE(label->hasPicture());
  }
  // A signed curve at 0: the line through the middle.
  auto bipolar = KVLib::makeRef<Curve::Mapping<char, 256, -1, 1>>(Curve::Shape::User);
  bipolar->setStride(16);
  auto mid = KVLib::makeRef<ModCurveLabel>(over(bipolar));
  mid->setBounds({0, 0, 40, 20});
  Painted p(*mid);
  EXPECT_GT(alphaAt(p.g, 20, 10) + alphaAt(p.g, 20, 9), 0);
  EXPECT_EQ(alphaAt(p.g, 20, 5), 0);
  EXPECT_EQ(alphaAt(p.g, 20, 15), 0);
}

TEST_F(ModCurveLabelTest, FilledTowardsTheBaselineAndDrawnAgain) {
  auto curve = KVLib::makeRef<Curve::Mapping<char, 256, -1, 1>>(Curve::Shape::User);
  curve->values.fill(127);
  curve->setStride(32);
  auto root = KVLib::makeRef<KVUi::Component>();
  auto* label = static_cast<ModCurveLabel*>(root->add(KVLib::makeRef<ModCurveLabel>(over(curve))));
  auto skin = KVLib::makeRef<KVUi::Skin>(std::string("test"));
  skin->parse(".mod-curve-label { weight: 1; }\ncurve { fill: #ff0000; frame: #0000ff 2; }", false);
  skin->apply(*root, nullptr, true);
  label->setBounds({0, 0, 40, 20});
  EXPECT_EQ(label->curvePen().width, 2);
  {
    Painted p(*label);
    // Full level: filled from the top line down to the middle line, not below it.
    EXPECT_GT(alphaAt(p.g, 20, 5), 0);
    EXPECT_EQ(alphaAt(p.g, 20, 15), 0);
  }
  // The curve changed: drawn again at the next paint (now all at -1: filled below the middle).
  curve->values.fill(-127);
  label->curveChanged();
  EXPECT_FALSE(label->hasPicture());
  {
    Painted p(*label);
    EXPECT_GT(alphaAt(p.g, 20, 15), 0);
    EXPECT_EQ(alphaAt(p.g, 20, 5), 0);
  }
  label->setBounds({0, 0, 30, 20});
  EXPECT_FALSE(label->hasPicture());
  EXPECT_GE(label->computeMinimalSize().w, 10);
}

TEST_F(ModCurveLabelTest, WithoutACurveItShowsItsText) {
  KVLib::Ref<Curve::Mapping<char, 256, -1, 1>> none;
  auto label = KVLib::makeRef<ModCurveLabel>(over(none));
  label->setBounds({0, 0, 40, 20});
  Painted p(*label);
  EXPECT_FALSE(label->hasPicture());
  EXPECT_TRUE(KVUiTest::inkBox(p.g).isEmpty());
}

} // namespace
