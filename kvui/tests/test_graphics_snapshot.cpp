// Snapshots: a component and its children painted offscreen into a bitmap.
#include <kvui/components/component.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/graphics.h>

#include "drawtest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

using namespace KVUi;

namespace {
class Snapshot : public KVUiTest::FontTest {};

KVLib::Ref<Component> box(const Rect& r, const Color& c) {
  KVLib::Ref<Component> b(new Component());
  b->setBackground(KVLib::Ref<Background>(new SolidColor(c)));
  b->setBounds(r);
  return b;
}
} // namespace

TEST_F(Snapshot, PaintsTheAreaFromItsTopLeft) {
  auto outer = box(Rect(10, 10, 60, 40), Color(255, 0, 0));
  outer->add(box(Rect(5, 5, 15, 15), Color(0, 0, 255)));
  outer->setBounds(Rect(10, 10, 60, 40));
  auto shot = Graphics::snapshot(*outer);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->preferredSize(), Size(50, 30));

  Graphics g(50, 30, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    shot->paintRect(g, Rect(0, 0, 50, 30));
  }
  const auto corner = KVUiTest::at(g, 0, 0);
  EXPECT_EQ(corner.a, 255);
  EXPECT_EQ(corner.r, 255);
  EXPECT_EQ(corner.b, 0);
  const auto child = KVUiTest::at(g, 7, 7);   // the child at (5, 5) of the component's own space
  EXPECT_EQ(child.b, 255);
  EXPECT_EQ(child.r, 0);

  // A part of it: the area is in the component's bounds space.
  auto part = Graphics::snapshot(*outer, Rect(15, 15, 25, 25));
  EXPECT_EQ(part->preferredSize(), Size(10, 10));
  Graphics h(10, 10, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(h);
    part->paintRect(h, Rect(0, 0, 10, 10));
  }
  EXPECT_EQ(KVUiTest::at(h, 2, 2).b, 255);
  EXPECT_THROW(Graphics::snapshot(*outer, Rect(0, 0, 0, 0)), std::invalid_argument);
}
