// Selections over the model's lists as the lists grow, shrink, reorder and are replaced: keys are
// positions, a shortened list keeps what is left (and falls back to its last item), another list
// (or the same list of another bank) starts empty; items are found by identity, never by name;
// listeners hear only real changes. Also the cells of a wave matrix.
#include <om/ui/core/selection.h>

#include <om/model/program.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

using OM::Ui::CellSelection;
using OM::Ui::Selection;
using Groups = std::vector<KVLib::Ref<OM::Group>>;
using Set = std::set<std::size_t>;
// Stands for "no index": the lead of an empty selection, and what indexOf() gives for an item that
// is not in the list.
constexpr std::size_t none = Selection<Groups>::none;

Groups groups(std::size_t n) {
  Groups g;
  for (std::size_t i = 0; i < n; ++i) g.push_back(KVLib::makeRef<OM::Group>("G"));  // same names: identity counts
  return g;
}

// Counts the notifications of a selection for as long as it lives, since the handle is a member.
// The bound lambda holds this object's address, so it must stay where it was built.
struct Counted {
  template <class S> explicit Counted(S& s) : handle(s.listeners().bind([this] { ++count; })) {}
  int count = 0;
  KVLib::NotificationBinder::Handle handle;
};

TEST(Selections, SelectWithAndWithoutClearing) {
  Groups list = groups(5);
  struct Case {
    Set before;
    std::size_t lead, key;
    bool clear;
    Set after;
    std::size_t afterLead;
    bool changed;
  };
  // Columns: the keys and lead before, the key and the clear flag passed to select(), then the
  // expected keys, lead and result. A move of the lead alone counts as a change.
  const std::vector<Case> cases = {
      {{1, 3}, 1, 3, true, {3}, 3, true},     // clearing keeps the key alone
      {{3}, 3, 3, true, {3}, 3, false},       // already exactly that: no change
      {{1, 3}, 1, 3, false, {1, 3}, 3, true}, // the lead moves
      {{1, 3}, 3, 3, false, {1, 3}, 3, false},
      {{}, none, 7, false, {}, none, false},  // past the list: nothing
      {{2}, 2, 7, true, {}, none, true},      // past the list with clearing: emptied
      {{}, none, 4, false, {4}, 4, true},
  };
  for (const Case& c : cases) {
    Selection<Groups> s(&list);
    for (std::size_t k : c.before) s.select(k, false);
    // Each select() moves the lead to its key, and the set is walked upwards, so the highest key
    // would lead. Selecting the wanted lead once more puts it right without changing the keys.
    if (c.lead != none) s.select(c.lead, false);
    EXPECT_EQ(s.select(c.key, c.clear), c.changed) << c.key;
    EXPECT_EQ(s.indices(), c.after) << c.key;
    EXPECT_EQ(s.lead(), c.afterLead) << c.key;
  }
}

TEST(Selections, ReBindingToTheSameListAsItChanges) {
  struct Case {
    std::size_t size;
    Set before;
    std::size_t lead;
    std::size_t newSize;
    Set after;
    std::size_t afterLead;
    bool changed;
  };
  // In the third row the list shrinks from 8 to 5, which removes only key 7. The lead still moves
  // from 1 to 3, although 1 is still selected: the lead follows the removal, not its own survival.
  const std::vector<Case> cases = {
      {5, {3, 4}, 4, 3, {2}, 2, true},     // all selected went: the new last item
      {5, {1, 4}, 4, 4, {1}, 1, true},     // one went: the other stays, no fallback
      {8, {1, 3, 7}, 1, 5, {1, 3}, 3, true},  // every removal moves the lead
      {5, {4}, 4, 0, {}, none, true},      // emptied list: nothing to fall back to
      {5, {1}, 1, 5, {1}, 1, false},       // unchanged
      {5, {1}, 1, 9, {1}, 1, true},        // grown: a change, same keys
      {5, {}, none, 2, {}, none, true},    // nothing selected: no fallback
  };
  for (const Case& c : cases) {
    Groups list = groups(c.size);
    Selection<Groups> s(&list);
    for (std::size_t k : c.before) s.select(k, false);
    if (c.lead != none) s.select(c.lead, false);
    list.resize(c.newSize);
    // resize() fills the new places with empty references, so real groups are put there.
    if (c.newSize > c.size)
      for (std::size_t i = c.size; i < c.newSize; ++i) list[i] = KVLib::makeRef<OM::Group>("G");
    // The address of the list is the same as before, so the selection can tell a change only by
    // the size it remembers. That is why growing from 5 to 9 reports one with the same keys and
    // lead.
    EXPECT_EQ(s.setList(&list), c.changed) << c.size << "->" << c.newSize;
    EXPECT_EQ(s.indices(), c.after) << c.size << "->" << c.newSize;
    EXPECT_EQ(s.lead(), c.afterLead) << c.size << "->" << c.newSize;
  }
}

TEST(Selections, KeysArePositionsSoAReorderKeepsThePlace) {
  Groups list = groups(4);
  Selection<Groups> s(&list);
  s.select(1, true);
  OM::Group* before = s.leadItem();
  std::swap(list[1], list[2]);
  // Neither the address nor the size changed, so the swap goes unnoticed: lead 1 now names what
  // was item 2, and the item selected before is found at 2.
  EXPECT_FALSE(s.setList(&list));
  EXPECT_EQ(s.lead(), 1u);
  EXPECT_NE(s.leadItem(), before);
  EXPECT_EQ(s.indexOf(before), 2u);
}

TEST(Selections, AnotherListOrAnotherBankStartsEmpty) {
  Groups a = groups(3), b = groups(3);
  // The last argument, 7, is the number that tells one bank from another; it is compared along
  // with the address of the list.
  Selection<Groups> s(&a, false, 7);
  s.select(1, true);
  Counted heard(s);
  EXPECT_TRUE(s.setListAndNotify(&b, 7));
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(heard.count, 1);
  // select() does not notify, so the count stays at 1 until the next re-binding. The selection is
  // filled again so that there is something for the new bank number to empty.
  s.select(1, true);
  EXPECT_TRUE(s.setListAndNotify(&b, 8)) << "the same vector of a new bank is another list";
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.setListAndNotify(&b, 8));
  EXPECT_EQ(heard.count, 2) << "re-binding to the same unchanged list tells nobody";
}

TEST(Selections, ItemsAreFoundByIdentity) {
  Groups list = groups(3);
  KVLib::Ref<OM::Group> stranger = KVLib::makeRef<OM::Group>(*list[1]);  // an equal copy
  Selection<Groups> s(&list, true);
  Counted heard(s);
  EXPECT_TRUE(s.selectItem(list[2].get(), true));
  EXPECT_EQ(s.lead(), 2u);
  EXPECT_EQ(s.indexOf(stranger.get()), none);
  // The clear flag is set, so a failed search still drops the old key 2. That is a real change,
  // and the listener is told a second time.
  EXPECT_TRUE(s.selectItem(stranger.get(), true));
  EXPECT_TRUE(s.empty()) << "an item not in the list selects nothing";
  EXPECT_EQ(heard.count, 2);
  EXPECT_TRUE(s.setListAndSelect(&list, list[0].get()));
  EXPECT_EQ(s.leadItem(), list[0].get());
  EXPECT_FALSE(s.setListAndSelect(&list, list[0].get()));
  EXPECT_EQ(heard.count, 3);
}

TEST(Selections, ASingleSelectionHoldsOneIndex) {
  Groups list = groups(5);
  Selection<Groups> s(&list, true);
  s.select(1, false);
  // Clearing is not asked for, but a single selection replaces key 1 with 3 all the same.
  s.select(3, false);
  EXPECT_EQ(s.indices(), Set{3});
  list.resize(3);
  EXPECT_TRUE(s.setList(&list));
  EXPECT_EQ(s.indices(), Set{2}) << "a single key past the end falls back to the last item";
}

TEST(Selections, ListenersSeeThePreviousStateAndTheUpdatingMark) {
  Groups list = groups(6);
  Selection<Groups> s(&list);
  s.select(4, false);
  s.select(2, false);
  std::vector<std::pair<std::size_t, std::size_t>> previous;
  bool updating = false;
  // The previous state is read inside the callback, where it describes the selection before the
  // change being told.
  auto h = KVLib::NotificationBinder::Handle(s.listeners().bind([&](auto&) {
    previous.emplace_back(s.previous().first, s.previous().count);
    updating = s.updating();
  }));
  list.resize(3);
  s.setListAndNotify(&list);
  // The keys were 2 and 4 in a list of 6: `first` is the lowest key, not the lead, and `count` is
  // the old size of the list, not the number of keys.
  EXPECT_EQ(previous.back(), (std::pair<std::size_t, std::size_t>{2, 6}));
  EXPECT_TRUE(updating);
  EXPECT_FALSE(s.updating());
  s.clearAndNotify();
  s.selectAndNotify(1, true);
  // A previous state without any key reads as 0 and 0, although the list still holds three items.
  EXPECT_EQ(previous.back(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(Selections, TableGesturesAreToldOncePerRealChange) {
  struct Case {
    const char* what;
    Set before;
    std::size_t lead, key;
    int how;
    Set after;
    std::size_t afterLead;
    bool changed;
  };
  // Far more than the 6 rows of the list: a span from the lead has to be cut at the last row, or
  // it would walk on towards 2^63.
  const std::size_t huge = std::size_t{1} << 63;
  // `how` is the kind of gesture and `lead` the row a span starts from. A row that expects a
  // change needs a non-empty `before`, because the check at the end reads its first key.
  const std::vector<Case> cases = {
      {"0 selects alone", {1, 3}, 1, 4, 0, {4}, 4, true},
      {"0 on the only row", {2}, 2, 2, 0, {2}, 2, false},
      {"1 adds as the lead", {1}, 1, 4, 1, {1, 4}, 4, true},
      {"2 adds", {1}, 1, 3, 2, {1, 3}, 3, true},
      {"2 drops", {1, 3}, 3, 1, 2, {3}, 3, true},
      {"2 at the list's size", {1}, 1, 6, 2, {1}, 1, false},
      {"3 spans from the lead", {1}, 1, 3, 3, {1, 2, 3}, 3, true},
      {"3 to 2^63 stops at the last row", {4}, 4, huge, 3, {4, 5}, 5, true},
      {"4 drops a selected row", {1, 3}, 3, 1, 4, {3}, 3, true},
      {"4 on a row not selected", {1, 3}, 3, 2, 4, {1, 3}, 3, false},
      {"4 past the list", {1}, 1, 9, 4, {1}, 1, false},
      {"another kind does nothing", {1}, 1, 2, 5, {1}, 1, false},
  };
  for (const Case& c : cases) {
    Groups list = groups(6);
    Selection<Groups> s(&list);
    for (std::size_t k : c.before) s.select(k, false);
    s.select(c.lead, false);
    std::vector<std::size_t> firstBefore;
    auto h = KVLib::NotificationBinder::Handle(s.listeners().bind([&](auto&) { firstBefore.push_back(s.previous().first); }));
    EXPECT_EQ(s.changeSelection(c.key, c.how), c.changed) << c.what;
    EXPECT_EQ(s.indices(), c.after) << c.what;
    EXPECT_EQ(s.lead(), c.afterLead) << c.what;
    EXPECT_EQ(firstBefore.size(), c.changed ? 1u : 0u) << c.what;
    if (c.changed) {
      EXPECT_EQ(firstBefore[0], *c.before.begin()) << c.what;  // the state before
    }
  }
}

TEST(Selections, AListenerRemovingItselfDoesNotStopTheDelivery) {
  Groups list = groups(3);
  Selection<Groups> s(&list);
  int second = 0;
  // Declared ahead of the binding because the callback resets this very handle while it is being
  // called.
  KVLib::NotificationBinder::Handle first;
  first = KVLib::NotificationBinder::Handle(s.listeners().bind([&] { first.reset(); }));
  auto h = KVLib::NotificationBinder::Handle(s.listeners().bind([&] { ++second; }));
  s.selectAndNotify(1, true);
  s.selectAndNotify(2, true);
  EXPECT_FALSE(first.attached());
  // Told in both deliveries: in the first, where the listener ahead of it detached itself, and in
  // the one after.
  EXPECT_EQ(second, 2);
}

TEST(Selections, AFixedArrayNeverChangesSize) {
  std::array<int, 6> effects{};
  Selection<std::array<int, 6>> s(&effects);
  s.select(5, false);
  s.select(0, false);
  // The size is part of the type, so re-binding the same array can never find a change; the keys
  // and the lead stay.
  EXPECT_FALSE(s.setList(&effects));
  EXPECT_EQ(s.indices(), (Set{0, 5}));
  EXPECT_EQ(s.leadItem(), &effects[0]);
  EXPECT_FALSE(s.select(6, false));
}

TEST(Selections, ALeadPastItsListCannotBeRead) {
  Groups list = groups(3);
  Selection<Groups> s(&list);
  s.select(2, true);
  // The lead stays at 2 while the list now ends at 1. Reading it checks the range and throws
  // instead of reaching past the end; setList() is what brings the keys back into range.
  list.pop_back();  // not re-bound yet
  EXPECT_THROW(s.leadItem(), std::out_of_range);
}

TEST(CellSelections, CellsFollowTheMatrixSize) {
  OM::WaveMatrix m;
  m.setColumnCount(3, false);
  m.setRowCount(2, false);
  CellSelection cells(&m);
  EXPECT_TRUE(cells.select({2, 1}, true));
  // Cells are given as column, then row. With 3 columns the last valid column is 2.
  EXPECT_FALSE(cells.select({3, 0}, false)) << "outside the columns";
  EXPECT_EQ(&cells.leadCellMapping(), &m.cell(2, 1));
  m.setRowCount(3, false);
  EXPECT_TRUE(cells.setList(&m)) << "a grown matrix is a change";
  EXPECT_TRUE(cells.contains({2, 1}));
  // Two columns and three rows remain, so (2, 1) loses its column. The fallback is the last cell,
  // column 1 of row 2.
  m.resize(2, 3);
  EXPECT_TRUE(cells.setList(&m));
  EXPECT_EQ(cells.cells().size(), 1u);
  EXPECT_EQ(cells.lead(), (CellSelection::Cell{1, 2})) << "everything went: the last cell";
  OM::WaveMatrix other;
  EXPECT_TRUE(cells.setList(&other));
  EXPECT_TRUE(cells.empty());
  // With nothing selected there is no lead to read, so the call throws rather than returning a
  // placeholder.
  EXPECT_THROW(cells.leadCellMapping(), std::out_of_range);
}

TEST(CellSelections, DeselectMovesTheLeadToTheNextCellInRowOrder) {
  OM::WaveMatrix m;
  m.setColumnCount(3, false);
  m.setRowCount(3, false);
  CellSelection cells(&m);
  for (CellSelection::Cell c : {CellSelection::Cell{2, 0}, {0, 1}, {1, 2}}) cells.select(c, false);
  // The loop left the lead at (1, 2). Selecting (0, 1) again makes the middle one of the three
  // lead, so that it has a neighbour on either side in row order: (2, 0) before it and (1, 2)
  // after it.
  cells.select({0, 1}, false);
  EXPECT_TRUE(cells.deselect({0, 1}));
  EXPECT_EQ(cells.lead(), (CellSelection::Cell{1, 2}));
  // (1, 2) was the last in row order, so no next cell exists and the lead goes back to (2, 0).
  EXPECT_TRUE(cells.deselect({1, 2}));
  EXPECT_EQ(cells.lead(), (CellSelection::Cell{2, 0}));
  // With more left, the last one deselected gives the lead to the one before it, not the first.
  for (CellSelection::Cell c : {CellSelection::Cell{0, 0}, {1, 1}, {2, 2}}) cells.select(c, false);
  // (2, 0) is still selected, which makes four: (0, 0), (2, 0), (1, 1), (2, 2) in row order. The
  // step above left a single cell, where the first and the one before are the same; here they
  // differ.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_TRUE(cells.deselect({2, 2}));
  EXPECT_EQ(cells.lead(), (CellSelection::Cell{1, 1}));
  EXPECT_FALSE(cells.deselect({2, 2})) << "not selected any more";
  EXPECT_EQ(cells.lead(), (CellSelection::Cell{1, 1}));
}

} // namespace
