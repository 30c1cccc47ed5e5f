// Panes in a real window under Xvfb, input through XTEST: a split-pane separator dragged past
// its limits, a folding pane's switch, and tab buttons clicked.
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/splitpane.h>
#include <kvui/widgets/tabbedpane.h>

#include "widgettest.h"
#include "xvfb.h"

#include <gtest/gtest.h>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// A child with a fixed minimum and nothing to draw, so its width after a layout shows directly
// whether the pane respected that minimum.
struct Box : Component {
  explicit Box(Size m) : min(m) {}
  Size computeMinimalSize() override { return min; }
  std::uint8_t stretch() override { return 3; }
  Size min;
};

// Presses go to the deepest component under the pointer that takes mouse input; it keeps the
// mouse until the release.
struct Window : PlatformFrame::Client {
  // Keeps only a reference: the component tree must outlive the Window.
  explicit Window(Component& r) : root(r) {}
  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(255, 255, 255, 255));
    root.paintAll(g);
  }
  void dispatchInput(WindowInputEvent& w) override {
    Component* c = nullptr;
    if (w.tag == MouseEvent::Pressed) {
      // The deepest component that takes mouse input, as a frame finds it.
      c = root.deepestAt(w.position);
      while (c && !c->acceptsMouse()) c = c->parent();
      // A press that hits nothing stores null here, so the drags and the release that follow are
      // dropped below and not counted.
      captured = c;
    } else if (w.tag == MouseEvent::Released || w.tag == MouseEvent::Dragged) {
      c = captured;
    }
    if (!c) return;
    MouseEvent e;
    e.source = c;
    e.tag = w.tag;
    // Components expect the point in their parent's coordinates. With the parent at (10, 20), a
    // press at (50, 60) arrives as (40, 40). The root has no parent and takes the position as it
    // is.
    e.point = c->parent() ? c->parent()->pointFromRoot(w.position) : w.position;
    e.state = w.buttons;
    e.button = std::uint8_t(w.button);
    c->processMouseEvent(e);
    // Counted only after the component has processed the event, so a test that waits for the
    // counter can rely on the component's new state.
    if (w.tag == MouseEvent::Released) {
      captured = nullptr;
      ++releases;
    }
    if (w.tag == MouseEvent::Dragged) ++drags;
  }
  Component& root;
  Component* captured = nullptr;
  int releases = 0, drags = 0;
};

struct PanesX11 : ::testing::Test {
  // Components built in the test body already style themselves: the resources come first.
  void SetUp() override { anchor = std::make_unique<UiResourceAchor>(); }
  // Takes over the tree and shows it in a window at the root's origin, so window and root
  // coordinates coincide. If the server does not start, it returns with `why` set and no window or
  // frame, and the test must check that before using either. Raw pointers to components taken
  // earlier stay valid, since root keeps the tree alive.
  void open(KVLib::Ref<Component> r, Size size) {
    why = x.start();
    if (!why.empty()) return;
    root = std::move(r);
    root->setRootFrame(fakeFrame());
    root->setBounds(Rect(Point(), size));
    root->pack();
    window = std::make_unique<Window>(*root);
    frame = std::make_unique<PlatformFrame>(*window);
    frame->create(0, Rect(Point(), size), 0);
    pumpFor(100);
  }
  // Users go before what they use: the frame refers to the window, the window to the root
  // component, and the components to the resources. Each step also copes with an open() that gave
  // up early.
  void TearDown() override {
    if (frame) frame->close();
    frame.reset();
    window.reset();
    if (root) root->setRootFrame(nullptr);
    root = nullptr;
    anchor.reset();
  }
  void click(Point p) {
    // Input travels through the X server and arrives later, so the count is taken before the click
    // and the wait is for it to grow. A failed ASSERT here leaves only click(), not the calling
    // test.
    const int before = window->releases;
    x.moveTo(int(p.x), int(p.y));
    x.button(1, true);
    x.button(1, false);
    ASSERT_TRUE(pumpUntil([&] { return window->releases > before; }));
  }
  // Repacks what the clicks changed, as a frame's next paint would.
  void settle() {
    root->forceRecomputeTree(true);
    root->pack();
  }
  XServer x;
  std::string why;
  std::unique_ptr<UiResourceAchor> anchor;
  KVLib::Ref<Component> root;
  std::unique_ptr<Window> window;
  std::unique_ptr<PlatformFrame> frame;
};

TEST_F(PanesX11, SeparatorDraggedPastItsLimits) {
  auto split = KVLib::makeRef<SplitPane>(KVLib::makeRef<Box>(Size(40, 10)), KVLib::makeRef<Box>(Size(60, 10)),
                                         SplitPane::SideBySide, 0.5);
  SplitPane* s = split.get();
  open(std::move(split), {305, 100});
  if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  const Point grip = s->separator()->bounds().center();
  x.moveTo(int(grip.x), int(grip.y));
  x.button(1, true);
  // Each offset is from the original grip, not from the last point. Waiting for a drag after every
  // move makes sure the separator has seen it before the next one is sent.
  for (int dx : {-50, -120, -300}) {
    const int before = window->drags;
    x.moveTo(int(grip.x) + dx, int(grip.y));
    ASSERT_TRUE(pumpUntil([&] { return window->drags > before; }));
  }
  x.button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return window->releases >= 1; }));
  settle();
  EXPECT_LT(s->position(), 0.0);  // the drag itself is not limited
  EXPECT_EQ(s->first()->bounds().width(), 40);  // the layout keeps the first child's minimum
  // settle() has moved the separator, so its centre is read again; only the height of the old grip
  // still holds.
  x.moveTo(int(s->separator()->bounds().center().x), int(grip.y));
  x.button(1, true);
  x.moveTo(300, int(grip.y));
  // The counters are not reset between the drags: after the three moves above this is the fourth,
  // and the release below is the second. At x 300 of 305 only 5 units would be left for the second
  // child, which needs 60.
  ASSERT_TRUE(pumpUntil([&] { return window->drags >= 4; }));
  x.button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return window->releases >= 2; }));
  settle();
  EXPECT_EQ(s->second()->bounds().width(), 60);  // and the second's
}

TEST_F(PanesX11, FoldingSwitchAndTabButtons) {
  auto column = KVLib::makeRef<Panel>(KVLib::makeRef<StackLayout>(0x8 | 0x1, 0.0, Size(0, 0)), 3);
  auto* fold = static_cast<FoldingPane*>(column->add(KVLib::makeRef<FoldingPane>(KVLib::makeRef<Box>(Size(100, 80)), "Loops", FoldingPane::Top)));
  auto* tabs = static_cast<TabbedPane*>(column->add(KVLib::makeRef<TabbedPane>(nullptr, TabbedPane::Top)));
  // Adding at tabCount() appends, so "Zones" is page 0, "Groups" 1 and "Loops" 2.
  for (const char* t : {"Zones", "Groups", "Loops"}) tabs->addTab(KVLib::makeRef<Box>(Size(100, 50)), t, nullptr, tabs->tabCount());
  open(std::move(column), {300, 400});
  if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  const Rect sw = fold->toggle()->rectToRoot(fold->toggle()->bounds());
  ASSERT_GT(sw.width(), 0);
  click(sw.center());
  EXPECT_FALSE(fold->isExpanded());
  // The saved state is a single byte, 0 while folded.
  EXPECT_EQ(*fold->saveState(), std::vector<std::uint8_t>{0});
  settle();
  // Folding changed the layout, so the switch is looked up again after settle() instead of reusing
  // the old rectangle.
  const Rect sw2 = fold->toggle()->rectToRoot(fold->toggle()->bounds());
  click(sw2.center());
  EXPECT_TRUE(fold->isExpanded());
  settle();
  // "Loops" first, then "Groups", so the second click has to change a selection that a click made.
  for (std::uint64_t i : {2u, 1u}) {
    auto b = tabs->tabButton(i);
    click(b->parent()->rectToRoot(b->bounds()).center());
    EXPECT_EQ(tabs->selectedIndex(), i);
    EXPECT_TRUE(tabs->page(i)->isVisible());
  }
}

} // namespace
