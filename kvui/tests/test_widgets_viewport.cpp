#include <kvui/widgets/viewport.h>

#include "widgettest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct Fixed : Component {
  explicit Fixed(Size s) : size(s) {}
  Size computeMinimalSize() override { return size; }
  Size size;
};

struct Port {
  Port(Size view, std::uint8_t axes, Size port = {100, 50}) {
    auto v = KVLib::makeRef<Fixed>(view);
    fixed = v.get();
    p = KVLib::makeRef<ViewPort>(std::move(v), axes);
    p->setBounds(Rect(Point(), port));
    reg = p->addListener([this](const Event::Object<Component>& e) { seen.push_back(tagName(e.tag)); });
  }
  KVLib::Ref<ViewPort> p;
  Fixed* fixed;
  std::vector<std::string> seen;
  Event::Registration reg;
};

TEST(ViewPort, OffsetAndPacking) {
  Port t({300, 20}, ViewPort::Horizontal);
  EXPECT_EQ(t.fixed->bounds(), Rect(0, 0, 300, 50));  // grown to the port's height
  t.p->setOffset({0, 0});
  EXPECT_TRUE(t.seen.empty());
  t.p->setOffset({500, 0});  // not clamped
  EXPECT_EQ(t.p->offset(), Point(500, 0));
  // The view's move also reaches the listeners as 'COMPSIZE', as every notification of it does.
  EXPECT_EQ(t.seen, (std::vector<std::string>{"COMPSIZE", "VPRTOFFS"}));
  // Packing pulls the offset back so nothing empty shows past the far edge.
  t.p->setBounds({0, 0, 120, 50});
  EXPECT_EQ(t.p->offset(), Point(180, 0));
  // A shrink of the minimal size keeps the view's size and offset.
  t.fixed->size = {50, 10};
  t.p->setBounds({0, 0, 110, 50});
  EXPECT_EQ(t.fixed->bounds().width(), 300);
  EXPECT_EQ(t.p->offset(), Point(180, 0));
}

TEST(ViewPort, ScrollRectToVisible) {
  struct Case { const char* name; Size view; Point start; Rect r; Point offset; bool fires; };
  Case cases[] = {
      {"already visible", {300, 50}, {0, 0}, {10, 0, 20, 10}, {0, 0}, false},
      {"right of the visible part", {300, 50}, {0, 0}, {150, 0, 160, 10}, {60, 0}, true},
      {"a fractional shift is truncated", {300, 50}, {0, 0}, {100, 0, 110.7, 10}, {10, 0}, true},
      {"left of it", {300, 50}, {100, 0}, {20, 0, 30, 10}, {20, 0}, true},
      {"a narrow view stays at 0", {80, 50}, {0, 0}, {150, 0, 160, 10}, {0, 0}, false},
  };
  for (auto& k : cases) {
    Port t(k.view, ViewPort::Horizontal);
    t.p->setOffset(k.start);
    t.seen.clear();
    // The request comes in the port's coordinates, as the tree hands it up.
    t.p->scrollRectToVisible(k.r.translated({-k.start.x, -k.start.y}));
    EXPECT_EQ(t.p->offset(), k.offset) << k.name;
    EXPECT_EQ(std::count(t.seen.begin(), t.seen.end(), "VPRTOFFS"), k.fires ? 1 : 0) << k.name;
  }
}

TEST(ViewPort, MinimalSizeAndSizeEvents) {
  Port h({300, 20}, ViewPort::Horizontal);
  EXPECT_EQ(h.p->minimalSize(), Size(0, 20));
  Port both({300, 20}, ViewPort::Horizontal | ViewPort::Vertical);
  EXPECT_EQ(both.p->minimalSize(), Size(0, 0));
  h.seen.clear();
  h.fixed->send(Tags::recompute);
  ASSERT_FALSE(h.seen.empty());
  EXPECT_EQ(h.seen.front(), "COMPSIZE");
}

} // namespace
