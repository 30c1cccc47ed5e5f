/*
 * Lays out split panes without a window and checks the bounds, positions and saved bytes that
 * result. Box stands for content with a fixed minimal size, so each expected width can be worked
 * out by hand. Setting the bounds lays the children out, so tests do that before they read widths
 * or aim the mouse. Events go straight to processMouseEvent: to the separator component for
 * SplitPane, but to the pane itself for MultiSplitPane, which finds the gap from the point. A drag
 * needs a press before it and lasts until the release.
 */
#include <kvui/widgets/splitpane.h>

#include "widgettest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ios>
#include <limits>

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct Box : Component {
  Box(Size min, std::uint8_t stretch = 3) : min(min), s(stretch) {}
  Size computeMinimalSize() override { return min; }
  std::uint8_t stretch() override { return s; }
  Size min;
  std::uint8_t s;
};

// The eight bytes of a double, lowest first, as the panes save them. For 0.25 that is six zero
// bytes, then 0xD0 and 0x3F.
std::vector<std::uint8_t> le(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(u >> (8 * i)));
  return out;
}

// state holds the buttons still down after the event and button the one that changed. Drags
// therefore leave button at 0, and a release passes state 0 with button 1.
void mouse(Component& c, std::uint64_t tag, Point p, std::uint16_t state, std::uint8_t button = 0) {
  MouseEvent e;
  e.source = &c;
  e.tag = tag;
  e.point = p;
  e.state = state;
  e.button = button;
  c.processMouseEvent(e);
}

TEST(SplitPane, SecondMinimumWinsAndDraggingMovesThePosition) {
  auto p = KVLib::makeRef<SplitPane>(KVLib::makeRef<Box>(Size(50, 10)), KVLib::makeRef<Box>(Size(200, 10)),
                                     SplitPane::SideBySide, 0.5);
  // The separator is 2 x 2 insets + a line of 1: 5 wide.
  p->setBounds({0, 0, 300, 100});
  // Of 300 units 5 go to the separator. Half of the other 295 would be 147.5, but the second box
  // needs 200, so the first gets 95.
  EXPECT_EQ(p->separator()->bounds(), Rect(95, 0, 100, 100));
  EXPECT_EQ(p->first()->bounds().width(), 95);
  EXPECT_EQ(p->second()->bounds().width(), 200);

  auto q = KVLib::makeRef<SplitPane>(KVLib::makeRef<Box>(Size(10, 10)), KVLib::makeRef<Box>(Size(10, 10)),
                                     SplitPane::SideBySide, 0.5);
  // 305 less the separator leaves 300 to share, so a drag of 30 units moves the position by 0.1,
  // from 0.5 to 0.6.
  q->setBounds({0, 0, 305, 100});
  auto* s = q->separator();
  const double x = s->bounds().center().x;
  mouse(*s, MouseEvent::Pressed, {x, 50}, ButtonState::Left, 1);
  mouse(*s, MouseEvent::Dragged, {x + 30, 50}, ButtonState::Left);
  EXPECT_NEAR(q->position(), 0.6, 1e-12);
  mouse(*s, MouseEvent::Dragged, {x + 3000, 50}, ButtonState::Left);  // past the end: the second keeps its minimum
  // The height differs by one unit, so the pane gets new bounds and is laid out with the dragged
  // position before the width is read.
  q->setBounds({0, 0, 305, 101});
  EXPECT_EQ(q->second()->bounds().width(), 10);
  mouse(*s, MouseEvent::Released, {x, 50}, 0, 1);
  EXPECT_FALSE(s->dragging());
}

TEST(SplitPane, ViewState) {
  auto p = KVLib::makeRef<SplitPane>(KVLib::makeRef<Box>(Size(10, 10)), KVLib::makeRef<Box>(Size(10, 10)), 0, 0.25);
  EXPECT_EQ(*p->saveState(), le(0.25));
  p->restoreState(le(0.75));
  EXPECT_EQ(p->position(), 0.75);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // A value that is not finite is ignored without an exception, and the position stays.
    p->restoreState(le(bad));
    EXPECT_EQ(p->position(), 0.75);
  }
  auto cut = le(0.5);
  // Seven bytes are too few for a double: this throws, and the position is still the one from
  // before.
  cut.pop_back();
  EXPECT_THROW(p->restoreState(cut), std::ios_base::failure);
  EXPECT_EQ(p->position(), 0.75);
}

struct Multi {
  explicit Multi(std::vector<double> minima, double width = 400) {
    p = KVLib::makeRef<MultiSplitPane>(0, 0.0);
    // The pane owns the boxes, and the pointers kept here are borrowed. Bounds come after the
    // loop, so the layout sees all the children.
    for (double m : minima) boxes.push_back(static_cast<Box*>(p->add(KVLib::makeRef<Box>(Size(m, 10), 1))));
    p->setBounds({0, 0, width, 50});
  }
  std::vector<double> widths() const {
    std::vector<double> w;
    for (auto* b : boxes) w.push_back(b->bounds().width());
    return w;
  }
  KVLib::Ref<MultiSplitPane> p;
  std::vector<Box*> boxes;
};

TEST(MultiSplitPane, GapsMinimalSizeAndSharing) {
  // Three minima of 100 and two gaps of 6 make exactly 312, so nothing is left to share.
  Multi m({100, 100, 100}, 312);
  // Resizable children: a 6-unit gap after each but the last; no insets until styled.
  EXPECT_EQ(m.p->entries()[0].gap, 6);
  EXPECT_EQ(m.p->entries()[2].gap, 0);
  EXPECT_EQ(m.p->minimalSize().w, 312);
  EXPECT_EQ(m.widths(), (std::vector<double>{100, 100, 100}));

  // Weights 1 and 0 with 30 to spare: 20 and 10.
  auto p = KVLib::makeRef<MultiSplitPane>(0, 0.0);
  auto* a = p->add(KVLib::makeRef<Box>(Size(50, 10), 1));
  auto* b = p->add(KVLib::makeRef<Box>(Size(50, 10), 1));
  a->setWeight(1);
  // 136 less the gap of 6 and the two minima of 50 leaves the 30 to spare. The weight is set
  // beforehand, so this layout already uses it.
  p->setBounds({0, 0, 136, 20});
  EXPECT_EQ(a->bounds().width(), 70);
  EXPECT_EQ(b->bounds().width(), 60);
}

TEST(MultiSplitPane, DraggingASeparator) {
  Multi m({50, 50, 50}, 400);  // 400 - 12 of gaps: 129.33 each after sharing
  const auto w0 = m.widths();
  const double edge = m.boxes[0]->bounds().x2;
  // 3 units past the edge is the middle of the 6-unit gap; 3 units before it is still the first
  // box.
  EXPECT_EQ(m.p->separatorAt({edge + 3, 20}), 0);
  EXPECT_EQ(m.p->separatorAt({edge - 3, 20}), -1);
  mouse(*m.p, MouseEvent::Pressed, {edge + 3, 20}, ButtonState::Left, 1);
  mouse(*m.p, MouseEvent::Dragged, {edge + 3 - 20, 20}, ButtonState::Left);
  auto w = m.widths();
  EXPECT_NEAR(w[0], w0[0] - 20, 1);
  EXPECT_NEAR(w[1], w0[1] + 20, 1);
  // Far right: the second goes down to its minimum, then the third.
  mouse(*m.p, MouseEvent::Dragged, {1000, 20}, ButtonState::Left);
  w = m.widths();
  // With both at 50, the first box takes the rest: 388 - 100 = 288.
  EXPECT_EQ(w[1], 50);
  EXPECT_EQ(w[2], 50);
  mouse(*m.p, MouseEvent::Released, {1000, 20}, 0, 1);
  EXPECT_EQ(m.p->dragIndex(), -1);
}

TEST(MultiSplitPane, ViewState) {
  Multi m({50, 50}, 200);
  auto saved = *m.p->saveState();
  // One double of 8 bytes for each of the two children.
  ASSERT_EQ(saved.size(), 16u);
  std::vector<std::uint8_t> state = le(80);
  auto nan = le(std::numeric_limits<double>::quiet_NaN());
  // The values are matched to the children by position: the first gets 80, and the NaN leaves the
  // second as it was.
  state.insert(state.end(), nan.begin(), nan.end());
  const double before = m.p->entries()[1].size;
  m.p->restoreState(state);
  EXPECT_EQ(m.p->entries()[0].size, 80);
  EXPECT_EQ(m.p->entries()[1].size, before);
  m.p->restoreState(le(10));  // below the minimum: raised; the missing value leaves the second
  EXPECT_EQ(m.p->entries()[0].size, 50);
}

} // namespace
