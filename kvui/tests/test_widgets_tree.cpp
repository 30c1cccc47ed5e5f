#include <kvui/widgets/tree.h>

#include "fonttest.h"
#include "widgettest.h"

#include <map>
#include <set>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// Nodes named by strings: "" is the root, children are given by a table.
struct Names : TreeModel {
  std::map<std::string, std::vector<std::string>> kids{
      {"", {"drums", "bass"}}, {"drums", {"kick", "snare", "hat"}}, {"kick", {"kick 1"}}, {"bass", {}}};
  Value root() override { return Value(std::string()); }
  Value child(const Value& p, std::uint64_t i) override { return Value(kids[p.toString()].at(i)); }
  std::uint64_t childCount(const Value& p) override {
    auto it = kids.find(p.toString());
    return it == kids.end() ? 0 : it->second.size();
  }
  bool isLeaf(const Value& v) override { return !kids.count(v.toString()); }
  std::uint64_t indexOfChild(const Value&, const Value&) override { return NoRow; }
  void setValue(const TreePath&, const Value&) override {}
  bool isEditable(const TreePath&) override { return false; }
};

// Expansion remembered by the path's values.
struct States : TreeStateModel {
  std::set<std::vector<std::string>> open;
  static std::vector<std::string> key(const TreePath& p) {
    std::vector<std::string> k;
    for (auto& v : p->values()) k.push_back(v.toString());
    return k;
  }
  void setExpanded(const TreePath& p, bool on) override {
    if (on) open.insert(key(p));
    else open.erase(key(p));
  }
  bool isExpanded(const TreePath& p) override { return open.count(key(p)) != 0; }
};

struct TreeTest : FontTest {
  static KVLib::Ref<Tree> make(std::shared_ptr<TreeStateModel> state = nullptr) {
    auto t = KVLib::makeRef<Tree>(std::make_shared<Names>(), nullptr, nullptr, std::move(state), 0);
    t->setIndent(16);
    t->setRowHeight(10);
    t->uniformRows = true;
    t->setBounds({0, 0, 200, 200});
    t->layoutRows();
    return t;
  }
  static std::vector<std::string> shown(Tree& t) {
    std::vector<std::string> out;
    for (auto& r : t.rows()) out.push_back(std::string(r.level, '>') + r.path->value().toString());
    return out;
  }
  static void key(Tree& t, std::uint8_t special) {
    KeyEvent e;
    e.source = &t;
    e.tag = KeyEvent::Down;
    e.key.special = special;
    Component::dispatchShortcut(&t, e);
  }
  static void press(Tree& t, Point p) {
    MouseEvent e;
    e.source = &t;
    e.tag = MouseEvent::Pressed;
    e.point = p;
    e.button = 1;
    e.state = ButtonState::Left;
    t.processMouseEvent(e);
    e.tag = MouseEvent::Released;
    e.state = 0;
    t.processMouseEvent(e);
  }
};

using S = std::vector<std::string>;

TEST_F(TreeTest, ExpandCollapseAndTheExpanderCell) {
  auto t = make();
  EXPECT_EQ(shown(*t), S{">"});
  t->setRowExpanded(0, true);
  EXPECT_EQ(shown(*t), (S{">", ">>drums", ">>bass"}));
  // Level 2: the expander cell is 16 to 32; its edges do not toggle.
  press(*t, {16, 15});
  EXPECT_FALSE(t->isRowExpanded(1));
  EXPECT_TRUE(t->isSelected(1));
  press(*t, {20, 15});
  EXPECT_EQ(shown(*t), (S{">", ">>drums", ">>>kick", ">>>snare", ">>>hat", ">>bass"}));
  EXPECT_EQ(t->selectionModel()->selectedIndices(), std::vector<std::uint64_t>{1});  // unchanged
  press(*t, {20, 15});
  EXPECT_EQ(shown(*t).size(), 3u);
  EXPECT_THROW(t->isLeaf(TreePath()), std::invalid_argument);
  EXPECT_THROW(t->pathAt(9), std::out_of_range);
}

TEST_F(TreeTest, LeftAndRightKeys) {
  auto t = make();
  t->setRowExpanded(0, true);
  t->selectPath(t->pathAt(1), ListSelectionModel::Replace);  // drums
  key(*t, TextView::RightKey);
  EXPECT_TRUE(t->isRowExpanded(1));
  key(*t, TextView::LeftKey);  // collapses, stays selected
  EXPECT_FALSE(t->isRowExpanded(1));
  EXPECT_TRUE(t->isPathSelected(t->pathAt(1)));
  key(*t, TextView::LeftKey);  // to the parent
  EXPECT_TRUE(t->isPathSelected(t->pathAt(0)));
  t->setRowExpanded(1, true);
  t->selectPath(t->pathAt(2), ListSelectionModel::Replace);  // kick
  key(*t, TextView::RightKey);
  EXPECT_TRUE(t->isRowExpanded(2));
  t->selectPath(t->pathAt(4), ListSelectionModel::Replace);  // snare: a leaf
  const auto before = shown(*t);
  key(*t, TextView::RightKey);
  EXPECT_EQ(shown(*t), before);
}

TEST_F(TreeTest, MarkedRowByPath) {
  auto t = make();
  EXPECT_THROW(t->markedPath(), std::out_of_range) << "none marked";
  t->setRowExpanded(0, true);  // rows: root drums bass
  const TreePath bass = t->pathAt(2);
  t->setMarkedRow(bass);
  EXPECT_EQ(t->markedKey(), 2u);
  EXPECT_EQ(t->markedPath(), bass);
  t->setRowExpanded(1, true);  // drums' three rows go before bass
  t->setMarkedRow(bass);
  EXPECT_EQ(t->markedKey(), 5u);
  EXPECT_FALSE(t->isPathSelected(bass)) << "marking selects nothing";
}

TEST_F(TreeTest, ExpansionKeepsRowNumbersAndThePathsSelected) {
  auto t = make();
  t->setRowExpanded(0, true);
  t->setRowExpanded(1, true);  // rows: root drums kick snare hat bass
  t->selectPath(t->pathAt(5), ListSelectionModel::Replace);  // bass
  const TreePath bass = t->pathAt(5);
  t->setRowExpanded(2, true);  // kick 1 inserted before bass
  EXPECT_EQ(t->selectionModel()->selectedIndices(), std::vector<std::uint64_t>{5});
  EXPECT_TRUE(t->isPathSelected(bass));
}

TEST_F(TreeTest, StateModelRestoresDescendants) {
  auto state = std::make_shared<States>();
  auto t = make(state);
  t->setRowExpanded(0, true);
  t->setRowExpanded(1, true);
  t->setRowExpanded(1, false);
  t->setRowExpanded(1, true);
  EXPECT_EQ(shown(*t).size(), 6u);
  t->setRowExpanded(2, true);
  t->setRowExpanded(1, false);
  t->setRowExpanded(1, true);  // kick comes back expanded
  EXPECT_EQ(shown(*t), (S{">", ">>drums", ">>>kick", ">>>>kick 1", ">>>snare", ">>>hat", ">>bass"}));
  const double wide = t->contentWidth();
  t->setRowExpanded(1, false);
  EXPECT_EQ(t->contentWidth(), wide);
  // A state event from elsewhere expands a shown node.
  state->fireExpansionChanged(t->pathAt(1), true);
  EXPECT_TRUE(t->isRowExpanded(1));
  // No view state.
  EXPECT_FALSE(t->saveState());
  // Without a state model nodes come back collapsed.
  auto plain = make();
  plain->setRowExpanded(0, true);
  plain->setRowExpanded(1, true);
  plain->setRowExpanded(2, true);
  plain->setRowExpanded(1, false);
  plain->setRowExpanded(1, true);
  EXPECT_FALSE(plain->isRowExpanded(2));
}

} // namespace

// Rows with their own heights: expanding and collapsing moves the bottoms below the node, and
// they must equal those of a tree laid out afresh in the same state.
TEST_F(TreeTest, ExpansionMovesTheRowBottoms) {
  auto state = std::make_shared<States>();
  auto make = [&] {
    auto t = KVLib::makeRef<Tree>(std::make_shared<Names>(), nullptr, nullptr, state, 0);
    t->setRowGap(3);
    t->setBounds({0, 0, 200, 200});
    t->layoutRows();
    return t;
  };
  auto t = make();
  const std::vector<std::pair<std::uint64_t, bool>> steps{
      {0, true}, {1, true}, {2, true}, {2, false}, {5, true}, {1, false}, {1, true}, {0, false}};
  for (auto [row, on] : steps) {
    t->setRowExpanded(row, on);
    auto fresh = make();
    ASSERT_EQ(t->rowBottoms().size(), t->rows().size()) << row << on;
    EXPECT_EQ(t->rowBottoms().bottoms(), fresh->rowBottoms().bottoms()) << row << on;
  }
}

// The bottoms against a plain array of bottoms under random inserts and erases: every
// bottom, and the row found at heights on, between and past the bottoms (zero pitches make equal
// bottoms, where the first of them is the answer).
TEST(RowBottoms, MatchesAPlainArrayThroughInsertsAndErases) {
  std::vector<double> pitches;  // the reference
  RowBottoms b;
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto check = [&](int step) {
    ASSERT_EQ(b.size(), pitches.size()) << step;
    std::vector<double> want;
    double sum = 0;
    for (double p : pitches) want.push_back(sum += p);
    ASSERT_EQ(b.bottoms(), want) << step;
    EXPECT_EQ(b.back(), sum) << step;
    for (std::size_t i = 0; i < want.size(); i += 1 + want.size() / 16) EXPECT_EQ(b[i], want[i]) << step << " " << i;
    for (double y : {-1.0, 0.0, 0.5, 3.0, 7.0, sum / 2, sum - 0.5, sum, sum + 1}) {
      const auto it = std::lower_bound(want.begin(), want.end(), y);
      EXPECT_EQ(b.lowerBound(y), std::uint64_t(it - want.begin())) << step << " y " << y;
    }
  };
  check(-1);
  for (int step = 0; step < 300; ++step) {
    // Laid out afresh now and then: the array form, turned back into the tree by the next change.
    if (step % 50 == 25) b.assign(pitches.data(), pitches.size());
    if (pitches.empty() || next(3) != 0) {
      const std::uint64_t at = next(std::uint32_t(pitches.size() + 1)), n = 1 + next(40);
      std::vector<double> added;
      for (std::uint64_t i = 0; i < n; ++i) added.push_back(double(next(4)));  // zeros included
      b.insert(at, added.data(), n);
      pitches.insert(pitches.begin() + std::ptrdiff_t(at), added.begin(), added.end());
    } else {
      const std::uint64_t first = next(std::uint32_t(pitches.size())), last = first + 1 + next(std::uint32_t(pitches.size() - first));
      b.erase(first, last);
      pitches.erase(pitches.begin() + std::ptrdiff_t(first), pitches.begin() + std::ptrdiff_t(last));
    }
    check(step);
  }
  b.assign(pitches.data(), pitches.size());
  check(1000);
  b.erase(0, b.size());
  pitches.clear();
  check(1001);
}
