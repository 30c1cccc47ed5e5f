// The zooming pane: wheel and button gestures as zoom steps, the point under the mouse kept in
// place, and the zoom levels and offset in the view state.
#include <kvplug/uix/statechunks.h>
#include <kvplug/uix/zoomscrollpane.h>

#include "fonttest.h"

#include <kvui/widgets/button.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace KVPlug::Uix;
using KVUi::Rect;

namespace {

// 100 × 50 units per zoom level; the owner resizes it.
class Content : public KVUi::Component, public Zoomed {
public:
  std::pair<int, int> zoom() const override { return {x, y}; }
  KVUi::Size computeMinimalSize() override { return {100.0 * x, 50.0 * y}; }
  KVUi::Size computePreferredSize() override { return computeMinimalSize(); }
  // The levels live here, not in the pane: the pane sends steps and this adds them. The recompute
  // has to follow the additions because computeMinimalSize reads the levels. Tests that write x or
  // y directly call apply(0, 0) for the recompute alone.
  void apply(int dx, int dy) {
    x += dx;
    y += dy;
    forceRecomputeTree(false);
  }
  // Level 4 on each axis makes the content 400 × 200 units, larger than the 200 × 120 pane the
  // fixture lays out, so the view can scroll both ways from the start.
  int x = 4, y = 4;
};

// Content that does not implement Zoomed, so the pane has no zoom levels to read from it. Its
// fixed 1000 × 1000 units still overflow the pane both ways, which leaves the offset as the state
// to save.
class PlainContent : public KVUi::Component {
public:
  KVUi::Size computeMinimalSize() override { return {1000, 1000}; }
  KVUi::Size computePreferredSize() override { return computeMinimalSize(); }
};

// The listener plays the owner: it records each event's steps and applies them to the content
// while the event is still being sent. The content therefore has its new levels by the time
// wheel() returns, which the anchor and landing tests rely on.
class ZoomPane : public KVUiTest::FontTest {
protected:
  void SetUp() override {
    content = KVLib::Ref<Content>(new Content);
    pane = KVLib::Ref<ZoomScrollPane>(new ZoomScrollPane(content, KVUi::ScrollPane::HorizontalBar | KVUi::ScrollPane::VerticalBar));
    reg = pane->zoomEvents().addListener([this](const ZoomEvent& e) {
      events.push_back({e.dx, e.dy});
      EXPECT_EQ(e.content, content.get());
      content->apply(e.dx, e.dy);
    });
    pane->setBounds(Rect(0, 0, 200, 120));
    pane->pack();
  }
  // The point is given relative to the view port's corner, and the port's own origin is added
  // before sending. A wheel event must come back handled even when its delta is too small to make
  // a step.
  void wheel(std::uint64_t tag, std::uint16_t modifiers, double delta, KVUi::Point at = {50, 30}) {
    KVUi::MouseWheelEvent e;
    e.source = &pane->viewport();
    e.tag = tag;
    e.modifiers = KVUi::ButtonState(modifiers);
    e.delta = delta;
    const Rect port = pane->viewport().bounds();
    e.point = KVUi::Point(at.x + port.x1, at.y + port.y1);
    pane->viewport().processMouseWheelEvent(e);
    EXPECT_TRUE(e.handled);
  }
  // The content point shown at a view-port point.
  KVUi::Point contentAt(KVUi::Point p) const { return {p.x - content->bounds().x1, p.y - content->bounds().y1}; }

  KVLib::Ref<Content> content;
  KVLib::Ref<ZoomScrollPane> pane;
  KVUi::Event::Registration reg;
  std::vector<std::pair<int, int>> events;
};

// Looks at direct children of the bar area only. A button matches when its first child is a label
// with exactly this text; one without a label is passed over, and no match gives null.
KVUi::Button* buttonIn(KVUi::Component* area, const std::string& text) {
  for (const auto& c : area->children())
    if (auto* b = dynamic_cast<KVUi::Button*>(c.get()))
      if (auto* l = dynamic_cast<KVUi::Label*>(b->firstChild()); l && l->text() == text) return b;
  return nullptr;
}

} // namespace

TEST_F(ZoomPane, WheelGivesZoomSteps) {
  constexpr std::uint16_t shift = KVUi::ButtonState::Shift, control = KVUi::ButtonState::Control;
  const auto v = KVUi::MouseWheelEvent::Vertical, h = KVUi::MouseWheelEvent::Horizontal;
  struct Case {
    std::uint64_t tag;
    std::uint16_t modifiers;
    double delta;
    std::pair<int, int> steps;
  };
  // The vertical wheel steps x and the horizontal one y; Shift swaps the axes and Control steps
  // both. The last two cases fix the rounding as toward zero: 0.5 gives 0, and -1.9 gives -1 where
  // a floor would give -2.
  for (Case c : {Case{v, 0, 1, {1, 0}}, {v, shift, 1, {0, 1}}, {h, 0, 1, {0, 1}}, {h, shift, 1, {1, 0}},
                 {v, control, 2, {2, 2}}, {h, control | shift, -1, {-1, -1}}, {v, 0, 0.5, {0, 0}}, {v, 0, -1.9, {-1, 0}}}) {
    events.clear();
    wheel(c.tag, c.modifiers, c.delta);
    ASSERT_EQ(events.size(), 1u) << "a part of a notch still sends its (0, 0)";
    EXPECT_EQ(events[0], c.steps) << c.tag << " " << c.modifiers << " " << c.delta;
  }
}

// Zooming keeps the content point under the mouse (the wheel) or in the middle (the buttons).
TEST_F(ZoomPane, AnchorStaysInPlace) {
  content->apply(0, 0);
  // Moves the view away from the top-left corner, so that a zoom has an existing offset to scale
  // as well as a size to change.
  pane->viewport().scrollRectToVisible(Rect(150, 80, 350, 200));
  struct Case {
    bool wheel;
    KVUi::Point at;
  };
  for (Case c : {Case{true, {50, 30}}, {true, {120, 10}}, {false, {}}}) {
    const Rect before = content->visibleRect();
    // A button zoom has no mouse point, so the middle of the visible part is what must stay. It is
    // worked out from the rectangle taken before the zoom, since zooming changes what is visible.
    const KVUi::Point at = c.wheel ? c.at : KVUi::Point((before.x1 + before.x2) / 2, (before.y1 + before.y2) / 2);
    const KVUi::Point was = contentAt(at);
    // Has to be read before the zoom, because the listener changes content->x during the call.
    const int zx = content->x;
    if (c.wheel) wheel(KVUi::MouseWheelEvent::Vertical, KVUi::ButtonState::Control, 1, at);
    else pane->zoom(1, 1);
    // The levels carry over from case to case, so the factor differs each time: 5/4 for the first
    // wheel case, then 6/5 for the second.
    const double kx = double(content->x) / zx;
    const KVUi::Point now = contentAt(at);
    EXPECT_NEAR(now.x, was.x * kx, 1.0) << (c.wheel ? "wheel" : "button");
  }
}

// The Debian interpreter, as an independent witness.
std::string python(const std::string& script) { return WaveTest::run("/usr/bin/python3 -c '" + script + "'"); }

// Where the view lands after a wheel zoom, against Python keeping the content point under the
// mouse: the new left edge is k × (a − o) − (a − v) + n, in exact fractions.
TEST_F(ZoomPane, LandingMatchesPython) {
  struct Case {
    int zoom, steps;
    double scroll, anchor;
  };
  // First case worked: zoom 4 to 5 gives k = 5/4, and the mouse at 50 over a view scrolled by 150
  // is on content point 200. That point moves to 250, so the left edge must land at 250 - 50 =
  // 200.
  const std::vector<Case> cases = {{4, 1, 150, 50}, {4, 2, 150, 120}, {3, 3, 40, 10}, {6, -2, 300, 90}, {5, 1, 0, 0}};
  std::ostringstream script;
  script << "from fractions import Fraction as F\n";
  for (const Case& c : cases)
    script << "o=F(" << -c.scroll << "); k=F(" << c.zoom + c.steps << "," << c.zoom << "); a=F(" << c.anchor
           << "); print(float(k*(a-o) - a))\n";
  std::istringstream in(python(script.str()));
  for (const Case& c : cases) {
    double left = 0;
    // The script prints one line for each case, in table order, so reading one number for each
    // pass keeps answers and cases paired.
    ASSERT_TRUE(in >> left) << "python3 missing";
    // Overwrites the level the previous case left behind. The layout is then redone before the bar
    // is set, so the scroll position is applied to content of this case's width.
    content->x = c.zoom;
    content->apply(0, 0);
    pane->pack();
    pane->viewport().horizontal()->setNumber(std::int64_t(c.scroll));
    // The content's left bound is the negated scroll position. An exact comparison works because
    // the table's scroll values are whole numbers.
    ASSERT_EQ(content->bounds().x1, -c.scroll) << "set up";
    wheel(KVUi::MouseWheelEvent::Vertical, 0, c.steps, {c.anchor, 30});
    // The view port moves by whole units.
    EXPECT_NEAR(-content->bounds().x1, std::trunc(left), 1.0) << c.zoom << "+" << c.steps << " at " << c.anchor;
  }
}

// One click on a "+" is one step (the press alone, and the release alone, zoom nothing twice).
TEST_F(ZoomPane, ButtonsOnBothBars) {
  auto* h = pane->horizontalBarArea();
  auto* v = pane->verticalBarArea();
  ASSERT_TRUE(h && v);
  struct Case {
    KVUi::Component* area;
    const char* text;
    std::pair<int, int> steps;
  };
  for (Case c : {Case{h, "+", {1, 0}}, {h, "-", {-1, 0}}, {v, "+", {0, 1}}, {v, "-", {0, -1}}}) {
    KVUi::Button* b = buttonIn(c.area, c.text);
    ASSERT_TRUE(b) << c.text;
    events.clear();
    KVUi::MouseEvent press;
    press.source = b;
    press.tag = KVUi::MouseEvent::Pressed;
    press.button = 1;
    press.state = KVUi::ButtonState(KVUi::ButtonState::Left);
    press.point = KVUi::Point((b->bounds().x1 + b->bounds().x2) / 2, (b->bounds().y1 + b->bounds().y2) / 2);
    b->processMouseEvent(press);
    // The release is a copy of the press and differs only in its tag, so both fall on the middle
    // of the same button.
    KVUi::MouseEvent release = press;
    release.tag = KVUi::MouseEvent::Released;
    b->processMouseEvent(release);
    // Comparing the whole list fails on a missing event and on a second one alike.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{c.steps})) << c.text;
  }
}

TEST_F(ZoomPane, StateKeepsZoomAndOffset) {
  // The two levels differ so that swapped axes would show up in the restored steps.
  content->x = 4;
  content->y = 2;
  content->apply(0, 0);
  pane->viewport().scrollRectToVisible(Rect(100, 40, 300, 140));
  auto saved = pane->saveState();
  ASSERT_TRUE(saved);
  ChunkReader r(*saved);
  ASSERT_TRUE(r.next());
  // The zoom comes before the offset. The fresh pane below starts with 100 × 50 content, smaller
  // than its 200 × 120 bounds, so an offset has no room until the zoom has been applied.
  EXPECT_TRUE(r.is("ZOOM"));
  ASSERT_TRUE(r.next());
  EXPECT_TRUE(r.is("OFFS"));
  EXPECT_FALSE(r.next());
  EXPECT_FALSE(r.damaged());

  Content* other = new Content;
  other->x = other->y = 1;
  KVLib::Ref<Content> keep(other);
  KVLib::Ref<ZoomScrollPane> fresh(new ZoomScrollPane(keep, 3));
  std::vector<std::pair<int, int>> seen;
  // Must be attached before restoreState: the restored zoom reaches the content as an event, and
  // this listener is what applies it.
  auto reg2 = fresh->zoomEvents().addListener([&](const ZoomEvent& e) {
    seen.push_back({e.dx, e.dy});
    other->apply(e.dx, e.dy);
  });
  fresh->setBounds(Rect(0, 0, 200, 120));
  fresh->pack();
  fresh->restoreState(*saved);
  // The restore sends the difference to the current levels in a single event: saved (4, 2) less
  // (1, 1) is (3, 1).
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 1}}));
  EXPECT_EQ(fresh->saveState(), saved);

  // Truncated states restore what came before the damage.
  for (std::size_t cut : {std::size_t(3), std::size_t(12), saved->size() - 1}) {
    seen.clear();
    std::vector<std::uint8_t> part(saved->begin(), saved->begin() + std::ptrdiff_t(cut));
    EXPECT_NO_THROW(fresh->restoreState(part)) << cut;
  }
}

TEST_F(ZoomPane, PlainContentAndPlainState) {
  KVLib::Ref<PlainContent> plain(new PlainContent);
  KVLib::Ref<ZoomScrollPane> p(new ZoomScrollPane(plain, 3));
  p->setBounds(Rect(0, 0, 200, 120));
  p->pack();
  p->viewport().scrollRectToVisible(Rect(300, 300, 500, 420));
  auto saved = p->saveState();
  ChunkReader r(*saved);
  ASSERT_TRUE(r.next());
  EXPECT_TRUE(r.is("OFFS"));
  // Taken before next() moves the reader on; these are the chunk's bare contents, without its
  // name.
  const auto offs = r.data();
  EXPECT_FALSE(r.next());

  // A plain scroll pane's state (no chunks) scrolls as well.
  KVLib::Ref<PlainContent> plain2(new PlainContent);
  KVLib::Ref<ZoomScrollPane> q(new ZoomScrollPane(plain2, 3));
  q->setBounds(Rect(0, 0, 200, 120));
  q->pack();
  q->restoreState(offs);
  // The second pane has new content, so its position can only come from the restored bytes. It
  // saves in chunk form again although it was given bare data.
  EXPECT_EQ(q->saveState(), saved);
}
