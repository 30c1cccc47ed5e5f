/*
 * Checks how the layout classes place children and which sizes they ask for. Placement cases go
 * through run(), which turns Child rows into Box components, lets a layout place them and gives
 * back their bounds in the order of the rows; size checks hand a child list straight to the
 * layout. The grid bag cases work through a LayoutComponent, since constraints are handed over as
 * a child is inserted. Rectangles are written as left, top, right, bottom.
 */
#include <kvui/components/layouts.h>

#include <gtest/gtest.h>

#include <any>
#include <vector>

using namespace KVUi;
using KVLib::Ref;

namespace {

// A child of fixed minimal size, stretch and weight.
class Box : public Component {
public:
  Box(Size s, int stretch = 0, int weight = 0) : m_size(s), m_stretch(std::uint8_t(stretch)) { setWeight(weight); }
  Size computeMinimalSize() override { return m_size; }
  // In the cases below 1 lets a child grow in width, 2 in height and 3 in both.
  std::uint8_t stretch() override { return m_stretch; }

private:
  Size m_size;
  std::uint8_t m_stretch;
};

struct Child {
  Size size;
  int stretch = 0;
  int weight = 0;
  bool hidden = false;
};

// Lays the children out in bounds and answers their rectangles.
std::vector<Rect> run(Layout& l, const Rect& bounds, const std::vector<Child>& kids) {
  Component::Children list;
  for (auto& k : kids) {
    auto b = KVLib::makeRef<Box>(k.size, k.stretch, k.weight);
    // A hidden child stays in the list, so out has one rectangle for each row of kids; where a
    // layout passes it over, that rectangle is still empty.
    if (k.hidden) b->setVisible(false);
    list.push_back(b);
  }
  l.layout(bounds, list);
  std::vector<Rect> out;
  for (auto& c : list) out.push_back(c->bounds());
  return out;
}

using Rects = std::vector<Rect>;

TEST(Layouts, Flow) {
  const int top = Align::Top;
  struct Case { const char* name; int align; std::vector<Child> kids; Rects expected; };
  // Equal slots: 100 / 3 puts the slot centres at 16.67, 50 and 83.33. Less half of each width,
  // the left edges are 6.67, 45 and 73.33, rounded up to 7, 45 and 74. In the first case 20 + 10 +
  // 20 leaves 50 over, so the stretching child becomes 60 wide.
  Case cases[] = {
      {"filling child takes all extra", top, {{{20, 10}}, {{10, 10}, 1}, {{20, 10}}},
       {{0, 0, 20, 10}, {20, 0, 80, 10}, {80, 0, 100, 10}}},
      {"weight 1: units 5, 5 x perUnit", top, {{{20, 10}}, {{10, 10}, 1, 1}, {{20, 10}}},
       {{0, 0, 20, 10}, {20, 0, 80, 10}, {80, 0, 100, 10}}},
      {"right without pack stays left", top | Align::Right, {{{20, 10}}, {{10, 10}}, {{20, 10}}},
       {{0, 0, 20, 10}, {20, 0, 30, 10}, {30, 0, 50, 10}}},
      {"pack and right ends at the far edge", top | Align::Right | Align::Pack, {{{20, 10}}, {{10, 10}}, {{20, 10}}},
       {{50, 0, 70, 10}, {70, 0, 80, 10}, {80, 0, 100, 10}}},
      {"equal slots, centred, rounded up", top | Align::Center | Layout::EqualSlots, {{{20, 10}}, {{10, 10}}, {{20, 10}}},
       {{7, 0, 27, 10}, {45, 0, 55, 10}, {74, 0, 94, 10}}},
      {"hidden children take no room", top, {{{20, 10}}, {{30, 10}, 0, 0, true}, {{10, 10}, 1}},
       {{0, 0, 20, 10}, {0, 0, 0, 0}, {20, 0, 100, 10}}},
      {"middle centres across; row fills across", Align::Row, {{{20, 10}, 1}, {{20, 10}}},
       {{0, 0, 80, 20}, {80, 0, 100, 20}}},
  };
  for (auto& k : cases) {
    FlowLayout l(k.align, 0, {});
    EXPECT_EQ(run(l, {0, 0, 100, 20}, k.kids), k.expected) << k.name;
  }
  // Inset, offset and spacing.
  FlowLayout l(top | Align::Left, 4, {5, 2});
  l.offset = {1, 1};
  // Inset plus offset puts the first child at x = 5 + 1 and y = 2 + 1; the second starts at 26 + 4
  // = 30.
  EXPECT_EQ(run(l, {0, 0, 100, 20}, {{{20, 10}}, {{10, 10}}}), (Rects{{6, 3, 26, 13}, {30, 3, 40, 13}}));
  Component::Children list{KVLib::makeRef<Box>(Size(20, 10)), KVLib::makeRef<Box>(Size(10, 12))};
  EXPECT_EQ(l.minimalSize(list), Size(20 + 10 + 4 + 10, 12 + 4));
  l.alignment |= Layout::EqualSlots;
  // With equal slots each child counts as wide as the widest, 20. The offset is in neither size.
  EXPECT_EQ(l.minimalSize(list), Size(2 * 20 + 4 + 10, 12 + 4));
}

TEST(Layouts, Stack) {
  StackLayout l(Align::Left | Align::Top, 0, {});
  EXPECT_EQ(run(l, {0, 0, 20, 100}, {{{10, 20}}, {{10, 10}, 2}}), (Rects{{0, 0, 10, 20}, {0, 20, 10, 100}}));
  StackLayout packed(Align::Right | Align::Bottom | Align::Pack, 0, {});
  // The children use 30 of 100, so packing at the bottom starts the first one at 70.
  EXPECT_EQ(run(packed, {0, 0, 20, 100}, {{{10, 20}}, {{10, 10}}}), (Rects{{10, 70, 20, 90}, {10, 90, 20, 100}}));
  Component::Children list{KVLib::makeRef<Box>(Size(20, 10)), KVLib::makeRef<Box>(Size(10, 12))};
  EXPECT_EQ(l.preferredSize(list), Size(20, 22));
}

TEST(Layouts, Fill) {
  FillLayout l(9, 0, {2, 2});
  // The inset leaves 16 by 16. A 4 by 6 child is centred at x = 2 + (16 - 4) / 2 = 8 and y = 2 +
  // (16 - 6) / 2 = 7; stretch 1 widens it to 2..18. Unlike the flow, this layout places a hidden
  // child too.
  EXPECT_EQ(run(l, {0, 0, 20, 20}, {{{4, 4}, 3}, {{4, 6}}, {{4, 6}, 1, 0, true}}),
            (Rects{{2, 2, 18, 18}, {8, 7, 12, 13}, {2, 7, 18, 13}}));
  Component::Children none;
  EXPECT_EQ(l.minimalSize(none), Size(4, 4));
}

TEST(Layouts, Grid) {
  GridLayout l(2, 2, Align::Left | Align::Top, 0, {});
  std::vector<Child> five(5, Child{{10, 10}});
  // Four cells of 50 by 50 are filled row by row; the fifth child finds no cell and keeps empty
  // bounds.
  EXPECT_EQ(run(l, {0, 0, 100, 100}, five),
            (Rects{{0, 0, 10, 10}, {50, 0, 60, 10}, {0, 50, 10, 60}, {50, 50, 60, 60}, {0, 0, 0, 0}}));
  Component::Children list;
  for (int i = 0; i < 5; ++i) list.push_back(KVLib::makeRef<Box>(Size(10, i == 4 ? 30 : 10)));
  EXPECT_EQ(l.minimalSize(list), Size(20, 60));  // the fifth still counts

  GridLayout row(3, 1, Align::Left | Align::Top, 0, {});
  // The hidden child uses up no cell, so the third one moves to the second column, at 100 / 3 =
  // 33.
  EXPECT_EQ(run(row, {0, 0, 100, 10}, {{{10, 10}}, {{10, 10}, 0, 0, true}, {{10, 10}}}),
            (Rects{{0, 0, 10, 10}, {0, 0, 0, 0}, {33, 0, 43, 10}}));
  GridLayout centred(2, 1, Align::Center | Align::Middle | Align::Justified, 0, {});
  // Justified fills the cell, but a child that does not stretch gets its own width back.
  EXPECT_EQ(run(centred, {0, 0, 100, 20}, {{{10, 10}}, {{10, 10}, 1}}), (Rects{{0, 5, 10, 15}, {50, 5, 100, 15}}));
  try {
    GridLayout bad(0, 3, 9, 0, {});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Size cannot be zero");
  }
}

TEST(Layouts, GridBag) {
  auto pane = KVLib::makeRef<LayoutComponent>(
      KVLib::makeRef<GridBagLayout2>(Align::Left | Align::Top | Align::Pack, 0, Size()), 0);
  // The later k.span(2, 1) counts on at() leaving k itself unchanged: it must still have no
  // position there, or d2 would land in the second row.
  GridBagContraints k;
  auto* a = pane->insert(KVLib::makeRef<Box>(Size(10, 10)), k.at(0, 0).weights({0, 0}), nullptr, true);
  auto* b = pane->insert(KVLib::makeRef<Box>(Size(10, 10)), k.at(1, 0).weights({2, 0}), nullptr, true);
  auto* c = pane->insert(KVLib::makeRef<Box>(Size(50, 10)), k.at(0, 1).span(2, 0).weights({0, 0}), nullptr, true);
  // A span below 1 is stored as 1.
  auto& layout = static_cast<GridBagLayout2&>(*pane->layout());
  EXPECT_EQ(layout.constraintsOf(c)->gridheight, 1);
  // The span needs 30 more: shares 1 and 3 of 4, 7.5 and 22.5.
  EXPECT_EQ(pane->minimalSize(), Size(50, 20));
  // Pack keeps the columns at these sizes, though 100 by 100 is on offer.
  pane->setBounds({0, 0, 100, 100});
  EXPECT_EQ(a->bounds(), Rect(0, 0, 10, 10));
  EXPECT_EQ(b->bounds(), Rect(18, 0, 28, 10));  // 17.5, snapped
  EXPECT_EQ(c->bounds(), Rect(0, 10, 50, 20));

  // Negative positions: after the previous child's columns, in its row.
  auto flow = KVLib::makeRef<LayoutComponent>(KVLib::makeRef<GridBagLayout2>(Align::Left | Align::Top, 2, Size()), 0);
  auto* d1 = flow->add(KVLib::makeRef<Box>(Size(10, 10)));
  auto* d2 = flow->insert(KVLib::makeRef<Box>(Size(10, 10)), k.span(2, 1), nullptr, true);
  auto* d3 = flow->add(KVLib::makeRef<Box>(Size(10, 10)));
  auto* d4 = flow->insert(KVLib::makeRef<Box>(Size(10, 10)), k.at(0, 1), nullptr, true);
  // Columns: 12, 6, 6 (the span of 12 shares 12 - 0 over two), 12; rows 12, 12. No pack: grown to fill.
  EXPECT_EQ(flow->minimalSize(), Size(12 + 6 + 6 + 12 - 2, 24 - 2));
  flow->setBounds({0, 0, 34, 22});
  EXPECT_EQ(d1->bounds(), Rect(0, 0, 10, 10));
  EXPECT_EQ(d2->bounds(), Rect(12, 0, 22, 10));
  EXPECT_EQ(d3->bounds(), Rect(24, 0, 34, 10));
  EXPECT_EQ(d4->bounds(), Rect(0, 12, 10, 22));

  GridBagLayout2 empty(9, 3, {5, 5});
  // Insets of 2 * 5, less the gap of 3, which comes off even without columns or rows.
  EXPECT_EQ(empty.minimalSize({}), Size(7, 7));
  EXPECT_THROW(pane->insert(KVLib::makeRef<Box>(Size()), std::any(5), nullptr, true), std::bad_any_cast);
  // Removal forgets the constraints.
  pane->remove(c, true);
  EXPECT_EQ(layout.constraintsOf(c), nullptr);
}

TEST(Layouts, LayoutComponentAndPanel) {
  LayoutComponent plain(nullptr, 0);
  // A null layout is replaced by a flow layout. ASSERT ends the test if it is not, since the next
  // lines use the pointer.
  ASSERT_NE(dynamic_cast<FlowLayout*>(plain.layout().get()), nullptr);
  EXPECT_EQ(plain.layout()->alignment, 9);
  EXPECT_EQ(plain.preferredSize(), Size(10, 10));  // an empty row: just the inset
  Panel p(nullptr, 3);
  EXPECT_EQ(p.nameOf(), "pane");
  EXPECT_EQ(p.classNames(), (std::vector<std::string>{"ui-pane"}));
  p.addStyleClass("wide");
  EXPECT_EQ(p.classNames().size(), 2u);
  EXPECT_EQ(p.stretch(), 3);
  EXPECT_EQ(Component().stretch(), 0);
  // A child's change reaches the container's caches.
  auto* b = p.add(KVLib::makeRef<Box>(Size(20, 30)));
  // Asking before the child is hidden fills the cache, so the second answer shows that the change
  // dropped it. The inset adds 10 each way: 20 + 10 and 30 + 10.
  EXPECT_EQ(p.minimalSize(), Size(30, 40));
  b->setVisible(false);
  EXPECT_EQ(p.minimalSize(), Size(10, 10));
}

} // namespace
