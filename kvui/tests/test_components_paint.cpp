/*
 * Checks what a component tree draws and what it asks of its parents, without opening a window.
 * The drawing cases call Component::paintChild on a small Graphics inside a DrawScope; the pixel
 * checks read the result back with at(). Other cases follow requests on their way up: repaints
 * arrive at Root and scroll requests at a local Pane, which just record the rectangles. Pointers
 * from add() are plain ones and last only while the tree does.
 */
#include <kvui/components/component.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/background.h>

#include "drawtest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KVUi;
using KVLib::Ref;
using KVUiTest::at;

namespace {

// A frame that is never opened: the trees under test only borrow its hooks.
Frame* fakeFrame() {
  // Made on first use and not deleted, so it outlives each root that borrows it.
  static Frame* const frame = new Frame();
  return frame;
}

// A root that records what reaches the frame.
class Root : public Component {
public:
  std::vector<Rect> invalidated;

protected:
  void frameInvalidate(const Rect& r) override { invalidated.push_back(r); }
};

// Bounds are in the coordinates of the later parent. Without a fill no background is set, so the
// box adds no pixels of its own.
Ref<Component> box(const Rect& r, const Ref<SolidColor>& fill = nullptr) {
  auto c = KVLib::makeRef<Component>();
  c->setBounds(r);
  if (fill) c->setBackground(fill);
  return c;
}

TEST(ComponentPaint, ChildrenInLocalSpaceLaterOnTop) {
  Graphics g(60, 60, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  auto root = box({10, 10, 50, 50}, SolidColor::blue());
  auto* a = root->add(box({0, 0, 20, 20}, SolidColor::red()));
  root->add(box({10, 10, 30, 30}, SolidColor::green()));
  // Half outside its parent: clipped to it.
  a->add(box({15, 15, 40, 40}, SolidColor::white()));
  Component::paintChild(g, root.get());
  EXPECT_EQ(at(g, 5, 5).a, 0);
  EXPECT_EQ(at(g, 12, 12).r, 255);            // a at 10..30
  EXPECT_EQ(at(g, 22, 22).g, 255);            // the later child on top
  EXPECT_EQ(at(g, 45, 45).b, 255);            // the root's own background
  // a's child starts at 10 + 15 = 25 and is cut off at a's edge, 30; the green sibling is painted
  // after a's whole subtree.
  EXPECT_EQ(at(g, 27, 27).g, 255);            // the later sibling covers a's child
  // Row 11 lies above that child, which starts at y = 25, so a's own red shows here: b is 0 and r
  // 255.
  EXPECT_EQ(at(g, 26, 11).b, 0);              // inside a's child, inside a: white
  EXPECT_EQ(at(g, 26, 11).r, 255);
}

TEST(ComponentPaint, OpacityMultipliesAndInvisibleSkips) {
  Graphics g(20, 20, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  auto root = box({0, 0, 20, 20});
  root->setOpacity(0.5f);
  auto* c = root->add(box({0, 0, 10, 10}, SolidColor::red()));
  c->setOpacity(0.5f);
  auto* hidden = root->add(box({10, 10, 20, 20}, SolidColor::red()));
  hidden->setVisible(false);
  Component::paintChild(g, root.get());
  // 0.5 * 0.5 * 255 = 63.75; the tolerance takes up rounding.
  EXPECT_NEAR(at(g, 5, 5).a, 64, 2);
  EXPECT_EQ(at(g, 15, 15).a, 0);
}

TEST(ComponentPaint, DisabledSubtreeGreyedOnce) {
  Graphics g(20, 10, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  g.clear(Color(255, 255, 255));
  auto root = box({0, 0, 20, 10});
  auto* panel = root->add(box({0, 0, 20, 10}));
  auto* red = panel->add(box({0, 0, 10, 10}, SolidColor::red()));
  panel->add(box({10, 0, 20, 10}, SolidColor::red()));
  panel->setEnabled(false);
  // Disabled twice over, by itself and through panel, while the right half is disabled through
  // panel alone. Greying at each level would make the two halves differ.
  red->setEnabled(false);
  Component::paintChild(g, root.get());
  // Greyed: the channels of a pixel come close together, the same in both halves.
  auto p = at(g, 5, 5), q = at(g, 15, 5);
  EXPECT_LT(std::abs(p.r - p.g), 60);
  EXPECT_EQ(p.r, q.r);
  EXPECT_EQ(p.g, q.g);
}

TEST(ComponentPaint, RepaintRequestsShrinkToWhatAncestorsShow) {
  auto root = KVLib::makeRef<Root>();
  root->setBounds({0, 0, 100, 100});
  auto* panel = root->add(box({10, 10, 60, 60}));
  auto* child = panel->add(box({40, 40, 80, 80}));  // half outside the panel
  child->repaint();
  EXPECT_TRUE(root->invalidated.empty());  // detached
  root->setRootFrame(fakeFrame());
  child->repaint();
  ASSERT_EQ(root->invalidated.size(), 1u);
  // The child's 40..80 is 50..90 in the root; the panel shows up to 60, which leaves 50..60.
  EXPECT_EQ(root->invalidated[0], Rect(50, 50, 60, 60));
  root->invalidated.clear();
  child->repaintRect({0, 0, 0, 5});  // empty
  panel->setVisible(false);
  // Drops what came before, so the check is about the child's own request under a hidden parent.
  root->invalidated.clear();
  child->repaint();
  EXPECT_TRUE(root->invalidated.empty());
  root->setRootFrame(nullptr);
}

TEST(ComponentPaint, CoordinatesAndVisibleRect) {
  auto root = box({5, 5, 105, 105});
  auto* panel = root->add(box({10, 10, 60, 60}));
  auto* child = panel->add(box({40, 40, 80, 80}));
  // In the parent's coordinates: panel is 50 wide, so 40..80 is cut to 40..50.
  EXPECT_EQ(child->visibleRect(), Rect(40, 40, 50, 50));
  EXPECT_EQ(root->visibleRect(), Rect(5, 5, 105, 105));
  Point p{33, 44};
  // Points are in the parent's coordinates too: root's 5 and panel's 10 are added, the child's own
  // 40 is not.
  EXPECT_EQ(child->pointToRoot(p), Point(48, 59));
  EXPECT_EQ(child->pointToRoot(child->pointFromRoot(p)), p);
  EXPECT_EQ(child->rectToRoot({0, 0, 1, 1}), Rect(15, 15, 16, 16));
  Rect anchor;
  child->setTooltip(std::string("Gain"));
  EXPECT_EQ(child->tooltip({}, anchor), "Gain");
  // tooltip fills anchor with the visible part in root terms: 40 + 15 to 50 + 15.
  EXPECT_EQ(anchor, Rect(55, 55, 65, 65));
}

TEST(ComponentPaint, ScrollIntoViewWaitsForVisibility) {
  struct Pane : Component {
    std::vector<Rect> asked;
    void scrollRectToVisible(const Rect& r) override { asked.push_back(r); }
  };
  auto pane = KVLib::makeRef<Pane>();
  auto* c = pane->add(box({1, 1, 5, 5}));
  c->setVisible(false);
  c->scrollIntoView();
  EXPECT_TRUE(pane->asked.empty());
  c->setVisible(true);
  // The waiting request goes out here with the new bounds. Had it gone out when the child became
  // visible, the old bounds would have been recorded.
  c->setBounds({2, 2, 6, 6});
  ASSERT_EQ(pane->asked.size(), 1u);
  EXPECT_EQ(pane->asked[0], Rect(2, 2, 6, 6));
  // Default: clipped to the bounds and passed up; empty stops.
  auto* inner = c->add(box({0, 0, 2, 2}));
  (void)inner;
  c->scrollRectToVisible({10, 10, 20, 20});
  EXPECT_EQ(pane->asked.size(), 1u);
  // c adds its own position on the way up: 1 + 2 = 3.
  c->scrollRectToVisible({1, 1, 2, 2});
  EXPECT_EQ(pane->asked.back(), Rect(3, 3, 4, 4));
}

} // namespace

namespace {

struct Noting : Decorator {
  // Keeps a plain pointer, so the log has to outlive the decorator.
  Noting(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void attach(Component*) override { log->push_back("attach " + name); }
  void paintBefore(Component&, Graphics&) override { log->push_back("before " + name); }
  void paintAfter(Component&, Graphics&) override { log->push_back("after " + name); }
  std::vector<std::string>* log;
  std::string name;
};

TEST(ComponentPaint, DecoratorsStackInOrder) {
  std::vector<std::string> log;
  struct Logged : Component {
    explicit Logged(std::vector<std::string>* l) : log(l) {}
    void paintComponent(Graphics&) override { log->push_back("paint"); }
    std::vector<std::string>* log;
  };
  auto c = KVLib::makeRef<Logged>(&log);
  c->setBounds({0, 0, 10, 10});
  c->decorator(KVLib::makeRef<Noting>(&log, "a"));
  Decorator* first = c->decorator().get();
  // With a second decorator the component wraps both in a Decorators, the first staying in front;
  // a third joins that same object.
  c->decorator(KVLib::makeRef<Noting>(&log, "b"));
  auto* many = dynamic_cast<Decorators*>(c->decorator().get());
  ASSERT_NE(many, nullptr);
  c->decorator(KVLib::makeRef<Noting>(&log, "c"));
  EXPECT_EQ(c->decorator().get(), many);
  ASSERT_EQ(many->members().size(), 3u);
  EXPECT_EQ(many->members()[0].get(), first);
  Graphics g(10, 10, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  Component::paintChild(g, c.get());
  // Wrapping does not attach a again, and the after calls run in the same order as the before
  // calls, not reversed.
  EXPECT_EQ(log, (std::vector<std::string>{"attach a", "attach b", "attach c", "before a", "before b", "before c",
                                           "paint", "after a", "after b", "after c"}));
}

} // namespace
