/*
 * Folds and unfolds a pane by clicking its switch and by restoring a saved byte, then checks the
 * layout with the header on each of the four sides. The content is a box of known size and
 * stretch, so the expected sizes follow from the header's own minimal height. Button events are
 * passed straight to the switch, without a window.
 */
#include <kvui/widgets/foldingpane.h>

#include "fonttest.h"
#include "widgettest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct Box : Component {
  Size computeMinimalSize() override { return {200, 150}; }
  std::uint8_t stretch() override { return 3; }
};

struct FoldingPaneTest : FontTest {
  static void click(Button& b) {
    MouseEvent e;
    e.source = &b;
    e.tag = MouseEvent::Pressed;
    e.button = 1;
    e.state = ButtonState::Left;
    // The press has to come first, with the button held in the state; the same event is then
    // reused as its release.
    b.processMouseEvent(e);
    e.tag = MouseEvent::Released;
    e.state = 0;
    b.processMouseEvent(e);
  }
};

TEST_F(FoldingPaneTest, TheSwitchFoldsAndTheStateFollows) {
  auto p = KVLib::makeRef<FoldingPane>(KVLib::makeRef<Box>(), "Section", FoldingPane::Top);
  p->setBounds({0, 0, 300, 300});
  EXPECT_TRUE(p->isExpanded());
  const double header = p->header()->minimalSize().h;
  // Unfolded, the box's 150 adds to the header; folded, the header stands alone.
  EXPECT_EQ(p->minimalSize().h, header + 150);
  EXPECT_EQ(p->stretch(), 3);
  click(*p->toggle());
  EXPECT_FALSE(p->isExpanded());
  EXPECT_EQ(p->minimalSize().h, header);
  EXPECT_EQ(p->stretch(), 1);  // no vertical stretch while folded under a top header
  EXPECT_EQ(*p->saveState(), std::vector<std::uint8_t>{0});
  // Code that sets the model without arming it folds nothing.
  p->model()->setValue(Value(true));
  EXPECT_FALSE(p->isExpanded());
  // A restored state arms the model around its change.
  p->restoreState({1});
  EXPECT_TRUE(p->isExpanded());
  // A state of two bytes is ignored; if its first byte counted, the pane would fold.
  p->restoreState({0, 0});
  EXPECT_TRUE(p->isExpanded());
}

TEST_F(FoldingPaneTest, HeaderOnEachSide) {
  for (std::uint32_t side : {FoldingPane::Left, FoldingPane::Right, FoldingPane::Top, FoldingPane::Bottom}) {
    auto p = KVLib::makeRef<FoldingPane>(KVLib::makeRef<Box>(), "S", side);
    p->setBounds({0, 0, 400, 400});
    // Header and content must share an edge, without gap or overlap.
    const Rect h = p->header()->bounds(), c = p->content()->bounds();
    switch (side) {
    case FoldingPane::Left: EXPECT_EQ(h.x2, c.x1); break;
    case FoldingPane::Right: EXPECT_EQ(h.x1, c.x2); break;
    case FoldingPane::Top: EXPECT_EQ(h.y2, c.y1); break;
    case FoldingPane::Bottom: EXPECT_EQ(h.y1, c.y2); break;
    }
  }
}

} // namespace
