// The pick list without a window: moves of the selection and of everything in both directions,
// the moved items selected where they went, the buttons' enabled state, each move one gesture,
// and the lists' minimum rows.
#include <kvui/widgets/picklist.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using PickListTest = FontTest;

std::vector<Value> values(const std::string& letters) {
  std::vector<Value> v;
  for (char c : letters) v.emplace_back(std::string(1, c));
  return v;
}

std::string letters(const std::vector<Value>& v) {
  std::string s;
  for (const auto& x : v) s += x.toString();
  return s;
}

std::vector<std::uint64_t> selected(List& l) { return l.selectionModel()->selectedIndices(); }

TEST_F(PickListTest, MovesKeepOrderAndSelectWhatMoved) {
  using Rows = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    std::string left, right;
    Rows selectLeft, selectRight;
    int action;  // 0 ">", 1 ">>", 2 "<", 3 "<<"
    std::string leftAfter, rightAfter;
    Rows selectedLeft, selectedRight;
  };
  const Case cases[] = {
      {"selected right", "abcd", "x", {1, 3}, {}, 0, "ac", "bdx", {}, {0, 1}},
      {"all right", "ab", "x", {}, {}, 1, "", "abx", {}, {0, 1}},
      {"selected left", "a", "xyz", {}, {2}, 2, "za", "xy", {0}, {}},
      {"all left", "a", "xy", {0}, {}, 3, "xya", "", {0, 1}, {}},
      {"nothing selected: row 0 of the target only", "ab", "x", {}, {}, 0, "ab", "x", {}, {0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto p = KVLib::makeRef<PickList>(values(k.left), values(k.right), 8);
    for (auto r : k.selectLeft) p->leftList().selectionModel()->select(r, ListSelectionModel::Add);
    for (auto r : k.selectRight) p->rightList().selectionModel()->select(r, ListSelectionModel::Add);
    EventLog log(*p, static_cast<ValueModel*>(nullptr));
    Button& b = p->button(k.action);
    if (b.isEnabled()) {
      mouse(b, MouseEvent::Pressed, {}, 1, ButtonState::Left);
      mouse(b, MouseEvent::Released, {}, 1, 0);
    } else {
      // ">" is disabled with nothing selected; the move itself still resets the selections.
      ASSERT_EQ(k.action, 0);
      p->moveSelectedRight();
    }
    EXPECT_EQ(letters(p->left()), k.leftAfter);
    EXPECT_EQ(letters(p->right()), k.rightAfter);
    EXPECT_EQ(selected(p->leftList()), k.selectedLeft);
    EXPECT_EQ(selected(p->rightList()), k.selectedRight);
    EXPECT_EQ(log.log, (Strings{"EDITBEGI", "EDITEND "}));
    EXPECT_EQ(p->leftList().count(), k.leftAfter.size());
  }
}

TEST_F(PickListTest, ButtonsFollowSelectionsAndContents) {
  auto p = KVLib::makeRef<PickList>(values("ab"), values("x"), 8);
  auto enabled = [&] {
    std::string s;
    for (int i = 0; i < 4; ++i) s += p->button(i).isEnabled() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(enabled(), "0101");  // nothing selected; both sides hold items
  p->leftList().selectionModel()->select(0, ListSelectionModel::Replace);
  EXPECT_EQ(enabled(), "1101");
  p->moveAllRight();
  EXPECT_EQ(enabled(), "0011");  // the left is empty; the moved items are selected on the right
  p->moveAllLeft();
  EXPECT_EQ(enabled(), "1100");
}

TEST_F(PickListTest, DoubleClickMovesTheClickedListsSelection) {
  auto p = KVLib::makeRef<PickList>(values("ab"), values("xyz"), 8);
  p->rightList().selectionModel()->select(1, ListSelectionModel::Replace);
  // The press of a double-click and the click after it both carry the bit: the second moves nothing.
  mouse(p->rightList(), MouseEvent::Pressed, {}, 1, ButtonState::Left | ButtonState::DoubleClick);
  mouse(p->rightList(), MouseEvent::Clicked, {}, 1, ButtonState::DoubleClick);
  EXPECT_EQ(letters(p->left()), "yab");
  EXPECT_EQ(letters(p->right()), "xz");
  EXPECT_EQ(selected(p->leftList()), std::vector<std::uint64_t>{0});
}

TEST_F(PickListTest, MinimumRowsFromTheItemsOrGiven) {
  struct Case { std::string left, right; std::optional<std::uint64_t> rows; std::uint64_t expect; };
  const Case cases[] = {{"ab", "c", std::nullopt, 3}, {"abcdefghijklmnopqrstuvwxy", "", std::nullopt, 10}, {"a", "", 7, 7}};
  for (const auto& k : cases) {
    auto p = KVLib::makeRef<PickList>(values(k.left), values(k.right), 8, k.rows);
    EXPECT_EQ(p->leftList().minimumRows(), k.expect);
    EXPECT_EQ(p->rightList().minimumRows(), k.expect);
  }
}

} // namespace
