/*
 * Drives a scroll pane without a window: events are built by hand and passed straight to the pane,
 * its bars or its view, and the result is read from the view port's two scroll numbers. Most
 * expectations follow from the ratio of a fixed view size to a fixed pane size, less the room the
 * bars take. The tests that depend on time switch the run loop to a manual clock first, so timers
 * advance only by the amounts given here.
 */
#include <kvui/loop/runloop.h>
#include <kvui/widgets/scrollpane.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace KVUi;

namespace {

// A view of a fixed size that asks for nothing inside a scroll pane.
struct Fixed : Component {
  explicit Fixed(Size s) : size(s) {}
  Size computeMinimalSize() override { return {}; }
  Size computePreferredSize() override { return size; }
  Size size;
};

// A bar area of a known size: the bars' pens are 1 wide and they have no buttons.
struct Pane {
  Pane(Size view, std::uint32_t flags, Size pane = {300, 200}) {
    v = KVLib::makeRef<Fixed>(view);
    view_ = v.get();
    p = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(v), flags);
    p->setBounds(Rect(Point(), pane));
  }
  // The scroll offsets in view units. The view's top left corner lies at their negatives, so an
  // offset of 100 puts the view at -100.
  std::int64_t hv() const { return p->viewport().horizontal()->number(); }
  std::int64_t vv() const { return p->viewport().vertical()->number(); }
  bool wheel(std::uint64_t tag, double delta) {
    MouseWheelEvent e;
    e.source = p.get();
    e.tag = tag;
    e.delta = delta;
    p->processMouseWheelEvent(e);
    return e.handled;
  }
  KVLib::Ref<Fixed> v;
  Fixed* view_;
  KVLib::Ref<ScrollPane> p;
};

// The button is the one that changed and the state is the set still held. A drag therefore passes
// button 0 with a held state, and a release passes its button with state 0.
void mouse(Component& c, std::uint64_t tag, Point at, std::uint8_t button, std::uint16_t state) {
  MouseEvent e;
  e.source = &c;
  e.tag = tag;
  e.point = at;
  e.button = button;
  e.state = state;
  c.processMouseEvent(e);
}

// Builds the expected saved state: four doubles, 32 bytes, with the lowest byte of each first
// whatever the host's byte order. The number 1.0 gives six zero bytes, then F0 and 3F.
std::vector<std::uint8_t> state(double a, double b, double c, double d) {
  std::vector<std::uint8_t> out;
  for (double x : {a, b, c, d}) {
    std::uint64_t u;
    std::memcpy(&u, &x, 8);
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(u >> (8 * i)));
  }
  return out;
}

TEST(ScrollPane, ChildrenIdsAndEmptyView) {
  Pane t({100, 100}, 0x3);
  auto& kids = t.p->children();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].get(), &t.p->viewport());
  EXPECT_EQ(kids[1]->id(), 0x48534300);
  EXPECT_EQ(kids[2]->id(), 0x56534300);
  ASSERT_NE(t.p->horizontalScrollBar(), nullptr);
  EXPECT_TRUE(t.p->horizontalScrollBar()->horizontal());
  EXPECT_FALSE(t.p->verticalScrollBar()->horizontal());
  EXPECT_EQ(t.p->view().get(), t.view_);
  EXPECT_EQ(t.p->stretch(), 3);

  Pane none({10, 10}, 0);
  EXPECT_EQ(none.p->horizontalScrollBar(), nullptr);
  EXPECT_EQ(none.p->horizontalBarHeight(), 0);
  try {
    ScrollPane bad(nullptr, 0x80003);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad component");
  }
}

TEST(ScrollPane, BarsAlwaysShownAroundASmallView) {
  Pane t({100, 50}, 0x3);
  const double hh = t.p->horizontalBarHeight(), vw = t.p->verticalBarWidth();
  EXPECT_GT(hh, 0);
  EXPECT_GT(vw, 0);
  EXPECT_TRUE(t.p->horizontalBarArea()->isVisible());
  EXPECT_TRUE(t.p->verticalBarArea()->isVisible());
  EXPECT_EQ(t.p->viewportSize(), Size(300 - vw, 200 - hh));
  // The view asks for 100 x 50 but is stretched to fill the view port. That leaves no range to
  // scroll, so the notches below are reported as handled and still move nothing.
  EXPECT_EQ(t.p->viewSize(), t.p->viewportSize());
  EXPECT_TRUE(t.wheel(MouseWheelEvent::Vertical, 1));
  EXPECT_TRUE(t.wheel(MouseWheelEvent::Horizontal, -1));
  EXPECT_EQ(t.hv(), 0);
  EXPECT_EQ(t.vv(), 0);
}

TEST(ScrollPane, BarsAsNeededTestHorizontalFirstOnly) {
  // 310 does not fit in 300, so the horizontal bar appears; a height of 10 still fits in what it
  // leaves, so the vertical one stays hidden. The range is 310 - 300 = 10.
  Pane wide({310, 10}, 0x2003);
  const double hh = wide.p->horizontalBarHeight();
  EXPECT_TRUE(wide.p->horizontalBarArea()->isVisible());
  EXPECT_FALSE(wide.p->verticalBarArea()->isVisible());
  EXPECT_EQ(wide.p->viewportSize(), Size(300, 200 - hh));
  EXPECT_EQ(wide.p->viewport().horizontal()->maximum(), 10);

  // Narrowed by the vertical bar, the view port is not re-tested for the horizontal one.
  Pane tall({300, 400}, 0x2003);
  const double vw = tall.p->verticalBarWidth();
  EXPECT_TRUE(tall.p->verticalBarArea()->isVisible());
  EXPECT_EQ(tall.p->viewportSize(), Size(300 - vw, 200));
  EXPECT_EQ(tall.p->viewSize(), Size(300, 400));
}

TEST(ScrollPane, WheelRouting) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint64_t tag;
    double delta;
    std::int64_t h, v;  // offsets after one notch from the middle (h 100, v 100)
  };
  // View 1300 x 1200 in a 300 x 200 pane: one notch is a fifth of the visible extent.
  const auto V = MouseWheelEvent::Vertical, H = MouseWheelEvent::Horizontal;
  Case cases[] = {
      {"only horizontal: a vertical notch away scrolls toward the end", 0x1, V, 1, 100 + 60, 0},
      {"only horizontal: toward the user, back", 0x1, V, -1, 100 - 60, 0},
      {"only horizontal: tilt right scrolls toward the start", 0x1, H, 1, 100 - 60, 0},
      {"only vertical: a notch away scrolls up", 0x2, V, 1, 0, 100 - 40},
      {"only vertical: a tilt right scrolls up too", 0x2, H, 1, 0, 100 - 40},
      {"both: vertical goes to the vertical bar", 0x3, V, -1, 100, -1},
      {"both: horizontal goes to the horizontal bar", 0x3, H, -1, -1, 100},
  };
  for (auto& k : cases) {
    Pane t({1300, 1200}, k.flags);
    // Both axes are set to 100, but one without a bar is expected to stay at 0.
    t.p->viewport().horizontal()->setNumber(100);
    t.p->viewport().vertical()->setNumber(100);
    const Size port = t.p->viewportSize();
    EXPECT_TRUE(t.wheel(k.tag, k.delta)) << k.name;
    std::int64_t h = k.h, v = k.v;
    if (k.flags == 0x3) {  // the bars take room: compute from the real view port
      // A -1 in the table marks the offset to compute here; the other axis keeps its 100. The step
      // is cut to whole units: a port 187 high would give 37.4, so 137.
      if (h < 0) h = 100 + std::int64_t(0.2 * port.w);
      if (v < 0) v = 100 + std::int64_t(0.2 * port.h);
    }
    EXPECT_EQ(t.hv(), h) << k.name;
    EXPECT_EQ(t.vv(), v) << k.name;
    EXPECT_EQ(t.view_->bounds().topLeft(), Point(-double(t.hv()), -double(t.vv()))) << k.name;
  }
}

TEST(ScrollPane, ThumbDragAccumulatesSmallMoves) {
  // A 600-unit view over a 300-unit track: one unit of drag is two units of value.
  Pane t({600, 10}, 0x1, {300, 100});
  auto* bar = t.p->horizontalScrollBar();
  const Rect track = bar->track();
  ASSERT_EQ(track.width(), 300);
  EXPECT_DOUBLE_EQ(bar->proportion(), 0.5);
  const Rect thumb = bar->thumbRect();
  const Point at(thumb.x1 + 5, thumb.center().y);
  mouse(*bar, MouseEvent::Pressed, at, 1, ButtonState::Left);
  EXPECT_TRUE(bar->dragging());
  mouse(*bar, MouseEvent::Dragged, {at.x + 0.25, at.y}, 0, ButtonState::Left);
  EXPECT_EQ(t.hv(), 0);  // 0.5 units: nothing yet
  // The fraction from the first move must not be lost. From 0.25 to 1 is 1.5 units of value, which
  // with the earlier 0.5 makes 2; dropping that half would leave 1.
  mouse(*bar, MouseEvent::Dragged, {at.x + 1, at.y}, 0, ButtonState::Left);
  EXPECT_EQ(t.hv(), 2);
  mouse(*bar, MouseEvent::Dragged, {at.x + 1000, at.y}, 0, ButtonState::Left);
  EXPECT_EQ(t.hv(), 300);  // clamped at the maximum
  mouse(*bar, MouseEvent::Released, {at.x + 1000, at.y}, 1, 0);
  EXPECT_FALSE(bar->dragging());
}

TEST(ScrollPane, TrackPressPagesWithAutoRepeatUntilTheThumbArrives) {
  RunLoop::instance().useManualClock();
  // View 2000 high in 200: a page is 200, the track 200 units long.
  Pane t({10, 2000}, 0x2, {100, 200});
  auto* bar = t.p->verticalScrollBar();
  const Rect track = bar->track();
  const Point at(track.center().x, track.y1 + 0.75 * track.height());  // at value 1350 or so
  mouse(*bar, MouseEvent::Pressed, at, 1, ButtonState::Left);
  // The press pages once at once, the first repeat comes after 250 ms and later ones 80 ms apart.
  EXPECT_EQ(t.vv(), 200);  // at once
  Timer::advanceClock(249);
  EXPECT_EQ(t.vv(), 200);
  Timer::advanceClock(1);
  EXPECT_EQ(t.vv(), 400);
  Timer::advanceClock(80);
  EXPECT_EQ(t.vv(), 600);
  // Twenty more pages would be 4000 units, far past the maximum of 2000 - 200 = 1800. Paging has
  // therefore ended by itself here, and the thumb lying over the press point shows that it did not
  // run on to the end.
  Timer::advanceClock(80 * 20);
  // Paging stops once the thumb covers the press point.
  const Rect thumb = bar->thumbRect();
  EXPECT_TRUE(thumb.contains(at));
  const auto stopped = t.vv();
  Timer::advanceClock(800);
  EXPECT_EQ(t.vv(), stopped);
  mouse(*bar, MouseEvent::Released, at, 1, 0);
  EXPECT_FALSE(bar->repeatTimer().running());
}

TEST(ScrollPane, ScrollRectToVisible) {
  struct Case {
    const char* name;
    Size view;
    Rect request;  // in the view's coordinates
    std::int64_t v;
  };
  // The port shows 200 units from offset 0. In the third case the request is 300 long and cannot
  // fit, so the bottom edges meet at 400 and its first 100 units stay out of view.
  Case cases[] = {
      {"below: bottom edges meet", {100, 1000}, {0, 500, 10, 520}, 520 - 200},
      {"inside: no move", {100, 1000}, {0, 10, 10, 20}, 0},
      {"taller than the port: shifts by the difference of the overhangs", {100, 1000}, {0, 300, 10, 600}, 600 - 200},
      {"short view stays at the top", {100, 50}, {0, 40, 10, 300}, 0},
  };
  for (auto& k : cases) {
    Pane t(k.view, 0x2, {100, 200});
    t.view_->scrollRectToVisible(k.request);
    EXPECT_EQ(t.vv(), k.v) << k.name;
  }
}

TEST(ScrollPane, ViewStateBytes) {
  Pane t({100, 1000}, 0x2, {100, 200});
  t.p->viewport().vertical()->setNumber(300);
  const double vw = t.p->verticalBarWidth();
  // The saved values are the edges of the visible part, not a position and a size: the last one is
  // 300 + 200 = 500.
  EXPECT_EQ(*t.p->saveState(), state(0, 300, 100 - vw, 500));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int64_t v;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto golden = state(0, 600, 50, 800);
  // Bad input is refused as a whole. The truncated state is one byte short of 32, and the infinite
  // one stays at 0 although its top edge of 600 is usable.
  Case cases[] = {
      {"golden", golden, 600},
      {"truncated", std::vector<std::uint8_t>(golden.begin(), golden.begin() + 31), 0},
      {"NaN", state(0, nan, 50, 800), 0},
      {"infinite", state(0, 600, 50, inf), 0},
  };
  for (auto& k : cases) {
    // Restored before the first layout: the request waits for the view port.
    auto view = KVLib::makeRef<Fixed>(Size(100, 1000));
    auto p = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(view), 0x2);
    p->restoreState(k.bytes);
    // A nonzero expected offset doubles as the sign that the bytes were accepted; refused bytes
    // must leave nothing pending.
    EXPECT_EQ(p->viewport().hasPending(), k.v != 0) << k.name;
    p->setBounds({0, 0, 100, 200});
    EXPECT_EQ(p->viewport().vertical()->number(), k.v) << k.name;
    EXPECT_FALSE(p->viewport().hasPending()) << k.name;
  }
}

TEST(ScrollPane, MiddleButtonFlick) {
  RunLoop::instance().useManualClock();
  Pane t({3000, 3000}, 0x80003, {300, 200});
  t.p->viewport().vertical()->setNumber(1500);
  mouse(*t.view_, MouseEvent::Pressed, {100, 100}, 2, ButtonState::Middle);
  EXPECT_EQ(t.p->viewport().state(), 1u);
  Timer::advanceClock(20);
  // The content follows the pointer: 50 units down brings the view down by 50, so the offset falls
  // from 1500 to 1450.
  mouse(*t.view_, MouseEvent::Dragged, {100, 150}, 0, ButtonState::Middle);
  EXPECT_EQ(t.vv(), 1450);
  mouse(*t.view_, MouseEvent::Released, {100, 150}, 2, 0);
  // (0 + 50 / 20) / 2 = 1.25 units per ms, times 4 on release.
  EXPECT_DOUBLE_EQ(t.p->viewport().velocity().y, 5.0);
  EXPECT_TRUE(t.p->viewport().flickTimer().running());
  EXPECT_EQ(t.p->viewport().flickTimer().interval(), 10u);
  Timer::advanceClock(10);
  EXPECT_EQ(t.vv(), 1450 - 500);
  EXPECT_DOUBLE_EQ(t.p->viewport().velocity().y, 5.0 * 0.85);
  // Long enough for the flick to run out. It heads toward the start, so the offset has to end at 0
  // and not below, with the timer stopped and the state back to 0.
  Timer::advanceClock(10000);
  EXPECT_FALSE(t.p->viewport().flickTimer().running());
  EXPECT_EQ(t.p->viewport().state(), 0u);
  EXPECT_EQ(t.vv(), 0);  // clamped at the start
}

TEST(ScrollPane, HeaderSitsAboveTheViewPort) {
  Pane t({100, 1000}, 0x2, {100, 200});
  auto header = KVLib::makeRef<Fixed>(Size(0, 0));
  struct Tall : Fixed {
    Tall() : Fixed({}) {}
    Size computeMinimalSize() override { return {20, 18}; }
  };
  t.p->setHeader(KVLib::makeRef<Tall>());
  // The pane already measures 100 x 200, so going through 201 makes both calls real changes of
  // size. The header then takes its minimal height of 18 but the pane's full width, not its own
  // 20.
  t.p->setBounds({0, 0, 100, 201});
  t.p->setBounds({0, 0, 100, 200});
  EXPECT_EQ(t.p->header()->bounds(), Rect(0, 0, 100, 18));
  EXPECT_EQ(t.p->viewportBounds().y1, 18);
  EXPECT_EQ(t.p->children().size(), 3u);
  t.p->setHeader(nullptr);
  EXPECT_EQ(t.p->children().size(), 2u);
  EXPECT_FALSE(t.p->header());
}

} // namespace
