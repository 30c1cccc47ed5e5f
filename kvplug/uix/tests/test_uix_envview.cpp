// The envelope view without a window: its layout (sustain gap, bipolar baseline, minimal size),
// where it puts the points, what a drag does to the models and which gesture events it reports,
// and that a model changed elsewhere is drawn again.
#include <kvplug/uix/views/envview.h>

#include <kvui/graphics/graphics.h>

#include "controltest.h"
#include "tagname.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using KVPlug::Uix::EnvView;
using KVUi::MouseEvent;
using KVUi::Point;

namespace {

constexpr std::uint16_t Left = KVUi::ButtonState::Left;

// Levels and times 0..100. With bounds 124 × 64 and the default margins (2, 2) the inner area is
// 120 × 60 from (2, 2); with the sustain gap (12) after point 2 a segment is 36 wide.
struct Env {
  explicit Env(std::vector<std::int64_t> levels, std::int32_t sustain = 2, std::int64_t lo = 0) {
    std::vector<EnvView::Point> points;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      auto level = testModel(lo, 100, levels[i]);
      auto time = i + 1 < levels.size() ? testModel(0, 100, 50) : nullptr;
      this->levels.push_back(level);
      times.push_back(time);
      points.push_back({level, time, nullptr});
    }
    view = KVLib::makeRef<EnvView>(std::move(points), sustain);
    view->setBounds({0, 0, 124, 64});
    paint();
  }
  void paint() {
    KVUi::Graphics g(124, 64, 0, Point(1, 1));
    view->paintComponent(g);
  }
  std::vector<std::shared_ptr<TestNumberModel>> levels, times;
  KVLib::Ref<EnvView> view;
};

TEST(EnvView, Layout) {
  struct Case { const char* name; std::int32_t sustain; std::int64_t lo; double gap, segment, baseline, minH; };
  const Case cases[] = {
      {"sustain after point 2: a tenth of the width", 2, 0, 12, 36, 62, 34},
      {"sustain index past the points: no gap", 4, 0, 0, 30, 62, 34},
      {"negative index: no gap", -1, 0, 0, 30, 62, 34},
      {"levels -100..100: bipolar", 4, -100, 0, 30, 32, 64},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Env e({0, 100, 50, 0}, k.sustain, k.lo);
    EXPECT_DOUBLE_EQ(e.view->sustainGap(), k.gap);
    EXPECT_DOUBLE_EQ(e.view->segmentWidth(), k.segment);
    EXPECT_DOUBLE_EQ(e.view->baseline(), k.baseline);
    EXPECT_EQ(e.view->isBipolar(), k.lo < 0);
    EXPECT_EQ(e.view->computeMinimalSize(), KVUi::Size(124, k.minH));
  }
}

TEST(EnvView, PointsSitWhereTheModelsSay) {
  Env e({0, 100, 50, 0});
  // Each time is half its range: 18 across; the gap lies between points 2 and 3.
  const std::vector<Point> expect = {{2, 62}, {20, 2}, {38, 32}, {68, 62}};
  EXPECT_EQ(e.view->positions(), expect);
  EXPECT_EQ(e.view->hitTest({21, 3}), 1);
  EXPECT_EQ(e.view->hitTest({30, 30}), -1);

  // A level and a time changed elsewhere (automation) drop the cached curve; the next paint
  // moves the point.
  e.levels[1]->setNumber(25);
  e.times[0]->setNumber(100);
  EXPECT_FALSE(e.view->hasCachedCurve());
  e.paint();
  EXPECT_TRUE(e.view->hasCachedCurve());
  EXPECT_EQ(e.view->positions()[1], Point(38, 47));
}

TEST(EnvView, DragGestures) {
  struct Case {
    const char* name;
    std::uint8_t button;
    Point press;
    std::vector<Point> drags;
    Strings events;                            // tag and gesture point
    std::vector<std::int64_t> levels, times;   // after the release
  };
  const Case cases[] = {
      {"point 1 up and across", 1, {20, 2}, {{29, 17}},
       {"EDITBEGI 1", "EDITCHNG 1", "EDITEND  1"}, {0, 75, 50, 0}, {75, 50, 50}},
      {"point 3 starts after the gap", 1, {68, 62}, {{86, 62}},
       {"EDITBEGI 3", "EDITCHNG 3", "EDITEND  3"}, {0, 100, 50, 0}, {50, 50, 100}},
      {"point 3 left into the gap: time 0", 1, {68, 62}, {{45, 62}},
       {"EDITBEGI 3", "EDITCHNG 3", "EDITEND  3"}, {0, 100, 50, 0}, {50, 50, 0}},
      {"below the bottom margin: the minimum; above the top: the maximum", 1, {38, 32}, {{38, 90}, {38, -40}},
       {"EDITBEGI 2", "EDITCHNG 2", "EDITCHNG 2", "EDITEND  2"}, {0, 100, 100, 0}, {50, 50, 50}},
      {"point 0 moves only up and down", 1, {2, 62}, {{80, 32}},
       {"EDITBEGI 0", "EDITCHNG 0", "EDITEND  0"}, {50, 100, 50, 0}, {50, 50, 50}},
      {"dragged back to the start: the pair all the same", 1, {20, 2}, {{30, 20}, {20, 2}},
       {"EDITBEGI 1", "EDITCHNG 1", "EDITCHNG 1", "EDITEND  1"}, {0, 100, 50, 0}, {50, 50, 50}},
      {"press beside every point: nothing", 1, {30, 30}, {{40, 50}}, {}, {0, 100, 50, 0}, {50, 50, 50}},
      {"right button: nothing", 3, {20, 2}, {{29, 17}}, {}, {0, 100, 50, 0}, {50, 50, 50}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Env e({0, 100, 50, 0});
    Strings log;
    auto reg = widgetEvents(*e.view).addListener([&](const KVUi::Event::Object<KVUi::Component>& ev) {
      log.push_back(tagName(ev.tag) + " " + std::to_string(e.view->gesturePoint()));
    });
    mouse(*e.view, MouseEvent::Pressed, k.press, k.button, k.button == 1 ? Left : 0);
    for (const Point& p : k.drags) mouse(*e.view, MouseEvent::Dragged, p, 0, k.button == 1 ? Left : 0);
    mouse(*e.view, MouseEvent::Released, k.drags.back(), k.button, 0);
    EXPECT_EQ(log, k.events);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(e.levels[i]->number(), k.levels[i]) << "level " << i;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(e.times[i]->number(), k.times[i]) << "time " << i;
    EXPECT_FALSE(e.view->editing());
    EXPECT_EQ(e.view->pressedPoint(), -1);
    EXPECT_EQ(e.view->gesturePoint(), -1);
  }
}

TEST(EnvView, HoverFollowsThePointer) {
  Env e({0, 100, 50, 0});
  mouse(*e.view, MouseEvent::Moved, {37, 31}, 0);
  EXPECT_EQ(e.view->hoveredPoint(), 2);
  mouse(*e.view, MouseEvent::Exited, {90, 10}, 0);
  EXPECT_EQ(e.view->hoveredPoint(), -1);
  // A drag without a pressed point is a move.
  mouse(*e.view, MouseEvent::Dragged, {20, 2}, 0, Left);
  EXPECT_EQ(e.view->hoveredPoint(), 1);
}

TEST(EnvView, DrawsTheCurveOnlyWhenEnabled) {
  Env e({0, 100, 50, 0});
  KVUi::Graphics on(124, 64, 0, Point(1, 1));
  e.view->paintComponent(on);
  const KVUi::Rect ink = inkBox(on);
  // From the first point up to point 1 and down to the baseline under point 3, with the 10 by
  // 10 boxes of the points around them.
  EXPECT_EQ(ink, KVUi::Rect(0, 0, 73, 64));
  auto px = on.pixels();
  const auto at = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(px.data + y * px.stride + 4 * x); };
  EXPECT_EQ(at(40, 34) >> 24, 255u);  // inside the box of point 2 at (38, 32)
  EXPECT_EQ(at(40, 50) >> 24, 0u);
  e.view->setEnabled(false);
  KVUi::Graphics off(124, 64, 0, Point(1, 1));
  e.view->paintComponent(off);
  EXPECT_TRUE(inkBox(off).isEmpty());
}

TEST(EnvView, PointEquality) {
  auto a = testModel(0, 10, 3), b = testModel(0, 10, 3), c = testModel(0, 10, 4);
  struct Case { EnvView::Point x, y; bool equal; };
  const Case cases[] = {
      {{a, nullptr, nullptr}, {a, nullptr, nullptr}, true},
      {{a, nullptr, nullptr}, {b, nullptr, nullptr}, true},   // other models, same number
      {{a, nullptr, nullptr}, {c, nullptr, nullptr}, false},
      {{a, a, nullptr}, {a, nullptr, nullptr}, false},        // a model on one side only
      {{nullptr, nullptr, b}, {nullptr, nullptr, a}, true},
  };
  for (const auto& k : cases) EXPECT_EQ(k.x == k.y, k.equal);
}

} // namespace
