/*
 * Drives a tabbed pane without a window and checks that the selected index, the visible page and
 * the selected tab button stay in step. The fixture builds panes with empty pages, reads which
 * pages are visible and clicks tabs with hand-made events. Clicks, insertions, removals, restored
 * state and drags all change the selection, and the tests then read it back from the pane. Where a
 * page has to be recognised after its index moved, its pointer is kept from before the change.
 */
#include <kvui/components/transferhandler.h>
#include <kvui/widgets/tabbedpane.h>

#include "fonttest.h"
#include "widgettest.h"

#include <ios>

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct TabbedPaneTest : FontTest {
  static KVLib::Ref<TabbedPane> make(int n, std::uint32_t flags = TabbedPane::Top) {
    auto t = KVLib::makeRef<TabbedPane>(nullptr, flags);
    // Passing the current tabCount() as the index appends each tab, so "Tab 0" comes first and
    // selects itself.
    for (int i = 0; i < n; ++i) t->addTab(KVLib::makeRef<Component>(), "Tab " + std::to_string(i), nullptr, t->tabCount());
    t->setBounds({0, 0, 400, 200});
    return t;
  }
  static std::vector<bool> shown(TabbedPane& t) {
    std::vector<bool> v;
    // One flag for each page in tab order; with a selection, exactly one is expected to be true.
    for (auto& p : t.pages()) v.push_back(p->isVisible());
    return v;
  }
  static void click(Button& b) {
    MouseEvent e;
    e.source = &b;
    e.tag = MouseEvent::Pressed;
    e.button = 1;
    e.state = ButtonState::Left;
    b.processMouseEvent(e);
    e.tag = MouseEvent::Released;
    // The same event is sent again as the release: no button is held any more, but button still
    // names the one let go.
    e.state = 0;
    b.processMouseEvent(e);
  }
};

using B = std::vector<bool>;

TEST_F(TabbedPaneTest, FirstTabSelectsItselfLaterOnesStayHidden) {
  auto t = make(3);
  EXPECT_EQ(t->selectedIndex(), 0u);
  EXPECT_EQ(shown(*t), (B{true, false, false}));
  EXPECT_TRUE(t->tabButton(0)->isSelected());
  EXPECT_FALSE(t->tabButton(1)->isSelected());
  click(*t->tabButton(2));
  EXPECT_EQ(t->selectedIndex(), 2u);
  EXPECT_EQ(shown(*t), (B{false, false, true}));
  EXPECT_FALSE(t->tabButton(0)->isSelected());
  // The click selects the tab without moving the focus to its button.
  EXPECT_FALSE(t->tabButton(2)->hasFocus());
}

TEST_F(TabbedPaneTest, RemovingTabs) {
  // after is an index once the tab is gone, while page is an index into the list from before. With
  // 4 tabs, 2 selected and 0 removed, the selection becomes 1 and still shows old page 2.
  struct Case { const char* name; int tabs; std::uint64_t selected, removed; std::uint64_t after; std::uint64_t page; };
  Case cases[] = {
      {"the selected one: the next moves in", 4, 1, 1, 1, 2},
      {"the selected last one: the new last", 4, 3, 3, 2, 2},
      {"one before the selected: the same page stays", 4, 2, 0, 1, 2},
      {"one after the selected", 4, 1, 3, 1, 1},
      {"nothing selected: the last remaining", 3, NoRow, 0, 1, 2},
      {"the only tab: nothing", 1, 0, 0, NoRow, NoRow},
  };
  for (auto& k : cases) {
    auto t = make(k.tabs);
    // A copy taken before the removal, so page numbers keep their old meaning and the removed page
    // stays alive.
    auto pages = t->pages();
    // make() leaves the first tab selected, so having no selection takes an explicit clear.
    if (k.selected == NoRow) t->selectionModel()->clear();
    else t->setSelectedIndex(k.selected);
    t->removeTabAt(k.removed);
    EXPECT_EQ(t->selectedIndex(), k.after) << k.name;
    for (std::uint64_t i = 0; i < t->tabCount(); ++i)
      EXPECT_EQ(t->page(i)->isVisible(), i == k.after) << k.name << " tab " << i;
    // Once the only tab is removed there is no page left to compare.
    if (k.page != NoRow) {
      EXPECT_EQ(t->page(k.after).get(), pages[k.page].get()) << k.name;
    }
  }
  auto t = make(2);
  Component stranger;
  EXPECT_THROW(t->removeTab(&stranger), std::invalid_argument);
  EXPECT_THROW(t->page(5), std::out_of_range);
  t->removeAllTabs();
  EXPECT_EQ(t->tabCount(), 0u);
  EXPECT_EQ(t->children().size(), 1u);  // the bar stays
  EXPECT_EQ(t->selectedIndex(), NoRow);
}

TEST_F(TabbedPaneTest, InsertingBeforeTheSelectedTabShiftsTheSelection) {
  auto t = make(3);
  t->setSelectedIndex(1);
  // The page is remembered by its address, because the insertion at 0 moves it from index 1 to 2.
  Component* visible = t->page(1).get();
  t->addTab(KVLib::makeRef<Component>(), "new", nullptr, 0);
  EXPECT_EQ(t->selectedIndex(), 2u);
  EXPECT_TRUE(visible->isVisible());
  EXPECT_EQ(t->page(2).get(), visible);
  EXPECT_FALSE(t->page(0)->isVisible());
}

TEST_F(TabbedPaneTest, IndexOfViewStateAndErrors) {
  auto t = make(3);
  // A page, its tab button and the content inside that button all lead to the same index; null
  // gives NoRow.
  EXPECT_EQ(t->indexOf(t->page(1).get()), 1u);
  EXPECT_EQ(t->indexOf(t->tabButton(2).get()), 2u);
  EXPECT_EQ(t->indexOf(t->tabButton(2)->content()), 2u);
  EXPECT_EQ(t->indexOf(nullptr), NoRow);
  t->setSelectedIndex(2);
  auto bytes = *t->saveState();
  // The state is the selected index in eight bytes, lowest first.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
  auto u = make(3);
  u->restoreState(bytes);
  EXPECT_EQ(u->selectedIndex(), 2u);
  // Seven bytes are refused with an exception.
  bytes.pop_back();
  EXPECT_THROW(u->restoreState(bytes), std::ios_base::failure);
  // The bar can lie on one side only, so two side flags together are refused.
  EXPECT_THROW(KVLib::makeRef<TabbedPane>(nullptr, TabbedPane::Top | TabbedPane::Left), std::invalid_argument);
}

TEST_F(TabbedPaneTest, LayoutPutsTheBarOnItsSide) {
  for (std::uint32_t side : {TabbedPane::Top, TabbedPane::Bottom, TabbedPane::Left, TabbedPane::Right}) {
    auto t = make(2, side);
    t->setBounds({0, 0, 401, 201});
    // The bar has to touch the frame exactly, while the page only must not overlap the bar, so
    // space between them is allowed.
    const Rect bar = t->tabBar()->bounds(), page = t->page(0)->bounds(), f = t->frameRect();
    switch (side) {
    case TabbedPane::Top: EXPECT_EQ(bar.y2, f.y1); EXPECT_GE(page.y1, bar.y2); break;
    case TabbedPane::Bottom: EXPECT_EQ(bar.y1, f.y2); EXPECT_LE(page.y2, bar.y1); break;
    case TabbedPane::Left: EXPECT_EQ(bar.x2, f.x1); EXPECT_GE(page.x1, bar.x2); break;
    case TabbedPane::Right: EXPECT_EQ(bar.x1, f.x2); EXPECT_LE(page.x2, bar.x1); break;
    }
    // An empty bar could satisfy the edge checks above, so its area is checked as well.
    EXPECT_GT(bar.width() * bar.height(), 0) << side;
  }
}

} // namespace

// A drag over a tab switches to it but is refused there; a handler the tab had comes first.
TEST_F(TabbedPaneTest, DraggingOverATabSelectsIt) {
  auto t = make(3);
  TransferSupport s;
  s.dragging = true;
  s.component = t->tabButton(2).get();
  // Asking whether the drop is possible is what switches the tab; the answer None still refuses
  // the drop on the button itself.
  EXPECT_EQ(t->tabButton(2)->transferHandler()->canImport(s), Transfer::None);
  EXPECT_EQ(t->selectedIndex(), 2u);
  EXPECT_EQ(shown(*t), (B{false, false, true}));

  struct Takes : TransferHandler {
    Transfer canImport(TransferSupport&) override { return Transfer::Copy; }
  };
  auto own = KVLib::makeRef<Button>(KVLib::Ref<Component>(), StyleFlags::Toggle);
  // Set before addTab, so the pane finds this handler and chains it with its own.
  own->setTransferHandler(KVLib::makeRef<Takes>());
  auto bare = KVLib::makeRef<TabbedPane>(nullptr, 0);  // no header: the button is the tab
  bare->addTab(KVLib::makeRef<Component>(), KVLib::Ref<Component>(own), 0);
  // After addTab the button no longer holds Takes directly but a chain, through which the Copy
  // from Takes wins over the refusal seen above.
  auto* chained = dynamic_cast<ChainedTransferHandler*>(own->transferHandler());
  ASSERT_TRUE(chained);
  s.component = own.get();
  EXPECT_EQ(chained->canImport(s), Transfer::Copy);
}
