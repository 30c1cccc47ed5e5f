// The modulation arc over a dial: the angles of the modulated value and of the dial's value, the
// box inside the dial's inset, the pen from the skin, and a rebuild after each change that moves
// the arc (the modulated value, the dial's value, a resize) and none otherwise.
#include <omengine/ui/modarcdecorator.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/dial.h>

#include "widgettest.h"

#include <gtest/gtest.h>

using OMEngine::Ui::Dial2DModDecorator;

namespace {

// Both models run from 0 to 100. The dial's rectangle is given by its edges, so it is 40 by 40
// with its corner at (10, 20). The arc is not attached to the dial here; paint() calls it
// directly.
struct Fixture {
  Fixture(std::int64_t value, std::int64_t modulated) {
    dialModel = KVUiTest::numberModel(0, 100, value);
    modulation = KVUiTest::numberModel(0, 100, modulated);
    dial = KVLib::makeRef<KVUi::Dial>(dialModel);
    dial->setBounds({10, 20, 50, 60});
    arc = KVLib::makeRef<Dial2DModDecorator>(modulation);
  }
  const Dial2DModDecorator::Geometry& paint() {
    // Each call paints on a new surface, so a build count that stays the same comes from what the
    // arc itself keeps.
    KVUi::Graphics g(80, 80, 0, KVUi::Point(1, 1));
    arc->paintAfter(*dial, g);
    return *arc->geometry();
  }
  std::shared_ptr<KVUi::NumberModel> dialModel, modulation;
  KVLib::Ref<KVUi::Dial> dial;
  KVLib::Ref<Dial2DModDecorator> arc;
};

TEST(ModArc, AnglesFromTheModulatedValueToTheDials) {
  struct Case { const char* name; std::int64_t value, modulated; double from, to; };
  // A value v lies at 135 + v / 100 * 270 degrees: 0 gives 135, 25 gives 202.5, 50 gives 270 and
  // 100 gives 405. The arc starts at the modulated value and ends at the dial's, so from may be
  // larger than to.
  const Case cases[] = {
      {"equal: a zero-length arc", 50, 50, 270, 270},
      {"above the value", 0, 100, 405, 135},
      {"below the value: the other way", 100, 25, 202.5, 405},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f(k.value, k.modulated);
    const auto& geo = f.paint();
    EXPECT_NEAR(geo.from, k.from, 1e-3);
    EXPECT_NEAR(geo.to, k.to, 1e-3);
    const KVUi::Point in = f.dial->inset();
    const double half = f.arc->pen().width / 2;
    // The box is drawn in by half the pen's width beyond the inset, because a stroke spreads
    // equally to both sides of its path. A pen of width 4 moves each edge by 2.
    EXPECT_EQ(geo.box, KVUi::Rect(10 + in.x + half, 20 + in.y + half, 50 - in.x - half, 60 - in.y - half));
  }
}

TEST(ModArc, RebuiltWhenTheArcMoves) {
  Fixture f(20, 60);
  f.paint();
  // The first paint builds once, and the counts below go on from here.
  ASSERT_EQ(f.arc->builds(), 1u);
  f.paint();
  EXPECT_EQ(f.arc->builds(), 1u);  // nothing changed

  // Moves only the start: 135 + 0.8 * 270 = 351 degrees.
  f.modulation->setNumber(80);
  EXPECT_NEAR(f.paint().from, 135 + 0.8 * 270, 1e-3);
  EXPECT_EQ(f.arc->builds(), 2u);

  // Moves only the end, to 135 + 0.4 * 270 = 243 degrees.
  f.dialModel->setNumber(40);
  EXPECT_NEAR(f.paint().to, 135 + 0.4 * 270, 1e-3);
  EXPECT_EQ(f.arc->builds(), 3u);

  // A resize changes the box but not the angles, so from is still 351 afterwards.
  f.dial->setBounds({0, 0, 100, 100});
  const auto& geo = f.paint();
  EXPECT_EQ(f.arc->builds(), 4u);
  EXPECT_GT(geo.box.width(), 80);
  EXPECT_NEAR(geo.from, 135 + 0.8 * 270, 1e-3);
}

TEST(ModArc, PenFromTheSkin) {
  struct Case { const char* name; const char* rules; double width; };
  const Case cases[] = {
      {"no modulation sub-style: width 4", "dial { background: none; }", 4},
      {"the skin's pen", "dial { background: none; }\nmodulation { frame: #ff0000 2.5; }", 2.5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f(0, 100);
    auto skin = KVLib::makeRef<KVUi::Skin>(std::string("test"));
    skin->parse(std::string(k.rules), false);
    auto root = KVLib::makeRef<KVUi::Component>();
    // The dial has to be in the tree and carry the decorator before the skin is applied to the
    // root, or the skin's rules would not reach the arc. The fixture keeps its own reference to
    // read the pen from.
    root->add(f.dial);
    f.dial->decorator(KVLib::Ref<KVUi::Decorator>(f.arc));
    skin->apply(*root, nullptr, true);
    EXPECT_DOUBLE_EQ(f.arc->pen().width, k.width);
  }
}

TEST(ModArc, DrawsInk) {
  Fixture f(0, 100);
  KVUi::Graphics g(80, 80, 0, KVUi::Point(1, 1));
  f.arc->paintAfter(*f.dial, g);
  const KVUi::Rect ink = KVUiTest::inkBox(g);
  // The values 0 and 100 give the full sweep of 270 degrees, so the ink must be wide. The outer
  // rectangle is the dial's bounds with one unit of slack on each side.
  EXPECT_GT(ink.width(), 20);
  EXPECT_TRUE(KVUi::Rect(9, 19, 51, 61).containsRect(ink));
}

} // namespace
