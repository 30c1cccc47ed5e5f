// A scroll pane in a real window under Xvfb: wheel notches, a thumb drag and a held press on the
// track arrive through XTEST as the window layer reports them; a drag from another client that
// hovers near an edge scrolls the view.
#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/scrollpane.h>

#include "xdndsource.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct Fixed : Component {
  explicit Fixed(Size s) : size(s) {}
  Size computeMinimalSize() override { return {}; }
  Size computePreferredSize() override { return size; }
  Size size;
};

// Wheel events go to the pane, mouse events to the vertical bar, as a frame routes them.
struct Window : PlatformFrame::Client {
  explicit Window(ScrollPane& p) : pane(p) {}
  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(255, 255, 255, 255));
    pane.paintAll(g);
  }
  void dispatchInput(WindowInputEvent& w) override {
    if (w.tag == MouseWheelEvent::Vertical || w.tag == MouseWheelEvent::Horizontal) {
      MouseWheelEvent e;
      e.source = &pane;
      e.tag = w.tag;
      e.delta = w.wheel;
      e.point = w.position;
      e.modifiers = w.buttons;
      pane.processMouseWheelEvent(e);
      w.consumed = e.handled;
      ++wheels;
      return;
    }
    auto* bar = pane.verticalScrollBar();
    MouseEvent e;
    e.source = bar;
    e.tag = w.tag;
    if (w.tag == MouseEvent::Moved && w.buttons.test(ButtonState::Left)) e.tag = MouseEvent::Dragged;
    e.point = pane.verticalBarArea()->pointFromParent(w.position);
    e.state = w.buttons;
    e.button = std::uint8_t(w.button);
    bar->processMouseEvent(e);
    if (w.tag == MouseEvent::Pressed) ++presses;
    if (w.tag == MouseEvent::Released) ++releases;
    if (e.tag == MouseEvent::Dragged) ++drags;
  }
  ScrollPane& pane;
  int wheels = 0, presses = 0, releases = 0, drags = 0;
};

struct ScrollX11 : ::testing::Test {
  void SetUp() override {
    why = x.start();
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    anchor = std::make_unique<UiResourceAchor>();
    pane = KVLib::makeRef<ScrollPane>(KVLib::makeRef<Fixed>(Size(100, 2000)), ScrollPane::VerticalBar);
    pane->setBounds({0, 0, 120, 200});
    window = std::make_unique<Window>(*pane);
    frame = std::make_unique<PlatformFrame>(*window);
    frame->create(0, Rect(0, 0, 120, 200), 0);
    pumpFor(100);
  }
  void TearDown() override {
    if (frame) frame->close();
    frame.reset();
    window.reset();
    pane = nullptr;
    anchor.reset();
  }
  std::int64_t value() const { return pane->viewport().vertical()->number(); }
  // A point of the bar in window coordinates.
  Point onBar(double alongTrack) const {
    auto* bar = pane->verticalScrollBar();
    const Rect t = bar->track().translated(pane->verticalBarArea()->bounds().topLeft());
    return {t.center().x, t.y1 + alongTrack};
  }
  XServer x;
  std::string why;
  std::unique_ptr<UiResourceAchor> anchor;
  KVLib::Ref<ScrollPane> pane;
  std::unique_ptr<Window> window;
  std::unique_ptr<PlatformFrame> frame;
};

TEST_F(ScrollX11, WheelNotchesScrollAFifthOfThePage) {
  x.moveTo(50, 100);
  for (int i = 0; i < 2; ++i) {
    x.button(5, true);  // toward the user: down
    x.button(5, false);
  }
  ASSERT_TRUE(pumpUntil([&] { return window->wheels >= 2; }));
  EXPECT_EQ(value(), 2 * 40);  // a fifth of 200 per notch
  x.button(4, true);
  x.button(4, false);
  ASSERT_TRUE(pumpUntil([&] { return window->wheels >= 3; }));
  EXPECT_EQ(value(), 40);
}

TEST_F(ScrollX11, ThumbDragAndHeldTrackPress) {
  const Rect thumb = pane->verticalScrollBar()->thumbRect();
  const double trackLength = pane->verticalScrollBar()->track().height();
  const Point start = onBar(thumb.height() / 2);
  x.moveTo(int(start.x), int(start.y));
  x.button(1, true);
  ASSERT_TRUE(pumpUntil([&] { return window->presses >= 1; }));
  x.moveTo(int(start.x), int(start.y) + 10);
  ASSERT_TRUE(pumpUntil([&] { return window->drags >= 1 && value() > 0; }));
  EXPECT_EQ(value(), std::int64_t(10 * 2000 / trackLength));
  x.button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return window->releases >= 1; }));

  // Held low on the track: a page at once, more while held, until the thumb reaches the pointer.
  pane->viewport().vertical()->setNumber(0);
  const Point low = onBar(trackLength * 0.9);
  x.moveTo(int(low.x), int(low.y));
  x.button(1, true);
  ASSERT_TRUE(pumpUntil([&] { return window->presses >= 2; }));
  EXPECT_GE(value(), 200);
  pumpFor(1200);
  x.button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return window->releases >= 2; }));
  EXPECT_GT(value(), 1000);
  EXPECT_TRUE(pane->verticalScrollBar()->thumbRect().contains(pane->verticalBarArea()->pointFromParent(low)));
  EXPECT_FALSE(pane->verticalScrollBar()->repeatTimer().running());
}

// XDND from the host's connection over a frame holding a tall view in a scroll pane; the real
// pointer (moved by XTEST) is where the view port looks. Each position 10 units inside the bottom
// edge scrolls down a step; one in the middle does nothing.
TEST(ScrollDrop, AHoverNearTheBottomEdgeScrollsDownOnEveryMove) {
  XServer x;
  if (std::string why = x.start(); !why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  const xcb_window_t host = x.hostWindow(640, 480);
  auto frame = KVLib::makeRef<Frame>();
  struct Tall : Fixed {
    Tall() : Fixed(Size(150, 2000)) {}
    Size computeMinimalSize() override { return {150, 150}; }
  };
  auto view = KVLib::makeRef<Tall>();
  Component* view_ = view.get();
  auto* pane = static_cast<ScrollPane*>(frame->add(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(view),
                                                                                ScrollPane::VerticalBar)));
  pane->setBounds({0, 0, 200, 200});
  frame->open(Rect(100, 50, 300, 250), std::uintptr_t(host), PlatformFrame::Child);
  pumpFor(50);
  const xcb_window_t win = xcb_window_t(frame->nativeHandle());
  KVUiTest::XdndSource source(x);
  source.type = "UTF8_STRING";
  const double scrolled0 = -view_->bounds().y1;
  ASSERT_EQ(scrolled0, 0);
  // The frame lays the pane out; the view port in the frame's units.
  const Rect port = pane->rectToParent(pane->viewportBounds());
  ASSERT_GT(port.height(), 60);
  // Positions are paced: the next goes out once the frame has answered the last.
  auto hoverAt = [&](Point p) {
    const int rx = 100 + int(p.x), ry = 50 + int(p.y);
    x.moveTo(rx, ry);
    source.position(win, rx, ry, "XdndActionCopy");
    ASSERT_FALSE(source.await("XdndStatus").empty());
  };
  source.enter(win);
  hoverAt({port.center().x, port.y2 - 10});
  const double first = -view_->bounds().y1;
  EXPECT_GT(first, 0);
  hoverAt({port.center().x, port.y2 - 10});
  const double second = -view_->bounds().y1;
  EXPECT_GT(second, first);
  hoverAt(port.center());
  EXPECT_EQ(-view_->bounds().y1, second);
  source.send(win, "XdndLeave", 0, 0, 0, 0);
  pumpFor(20);
  frame->close();
}

} // namespace
