#include <kvlib/core/selectionset.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

using Sel = KVLib::selection_set<std::uint64_t>;
using Runs = KVLib::interval_set<std::uint64_t>;
constexpr std::uint64_t None = Sel::none;

namespace {

Sel make(std::set<std::uint64_t> s, std::uint64_t lead) {
  Runs runs;
  for (std::uint64_t i : s) runs.insert(i);
  return Sel(std::move(runs), lead);
}
std::set<std::uint64_t> members(const Runs& r) {
  std::set<std::uint64_t> out;
  r.forEach([&](std::uint64_t i) { out.insert(i); });
  return out;
}

} // namespace

TEST(IntervalSet, RunsMergeAndSplit) {
  Runs r;
  r.insertRange(10, 20);
  r.insertRange(30, 40);
  EXPECT_EQ(r.runs(), 2u);
  r.insertRange(21, 29);  // touches both: one run
  EXPECT_EQ(r.runs(), 1u);
  EXPECT_EQ(r.size(), 31u);
  EXPECT_FALSE(r.insert(15));
  EXPECT_TRUE(r.erase(15));
  EXPECT_FALSE(r.erase(15));
  EXPECT_EQ(r.runs(), 2u);
  EXPECT_EQ(r.size(), 30u);
  EXPECT_FALSE(r.contains(15));
  EXPECT_TRUE(r.contains(16));
  std::uint64_t next = 0;
  EXPECT_TRUE(r.nextAbove(14, next));
  EXPECT_EQ(next, 16u);
  EXPECT_TRUE(r.nextAbove(5, next));
  EXPECT_EQ(next, 10u);
  EXPECT_FALSE(r.nextAbove(40, next));
  r.insertRange(0, 50);  // swallows everything
  EXPECT_EQ(r.runs(), 1u);
  EXPECT_EQ(r.size(), 51u);
  EXPECT_TRUE(r.erase(0));
  EXPECT_TRUE(r.erase(50));
  EXPECT_EQ(r.first(), 1u);
  EXPECT_EQ(r.last(), 49u);
  Runs top;
  top.insertRange(None - 2, None - 1);  // no overflow at the top of the range
  top.insert(None - 4);
  EXPECT_EQ(top.size(), 3u);
  EXPECT_EQ(top.toVector(), (std::vector<std::uint64_t>{None - 4, None - 2, None - 1}));
}

TEST(SelectionSet, ExtendTable) {
  struct Row {
    std::set<std::uint64_t> start;
    std::uint64_t lead, to;
    std::set<std::uint64_t> expected;
  };
  std::vector<Row> rows = {
      {{}, None, 4, {4}},
      {{2, 3, 4, 5}, 5, 3, {2, 3}},
      {{2, 3, 4, 5}, 2, 3, {3, 4, 5}},
      {{2, 3, 4, 5}, 3, 8, {3, 4, 5, 6, 7, 8}},
      {{2, 3, 4, 5}, 5, 8, {2, 3, 4, 5, 6, 7, 8}},
      {{2, 3, 4, 5}, 2, 8, {2, 3, 4, 5, 6, 7, 8}},
      {{2, 3, 4, 5}, 4, 0, {0, 1, 2, 3, 4}},
      {{2, 3, 4, 5}, 2, 0, {0, 1, 2, 3, 4, 5}},
      {{3}, 3, 6, {3, 4, 5, 6}},
      {{3, 4, 5, 6}, 6, 1, {1, 2, 3, 4, 5, 6}},
      {{1, 9}, 9, 5, {1, 2, 3, 4, 5}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Sel s = make(rows[i].start, rows[i].lead);
    EXPECT_TRUE(s.extendTo(rows[i].to)) << i;
    EXPECT_EQ(members(s.indices()), rows[i].expected) << i;
    EXPECT_EQ(s.lead(), rows[i].to) << i;
  }
}

TEST(SelectionSet, SelectAndDeselect) {
  Sel s = make({7}, 7);
  EXPECT_FALSE(s.select(7, true));  // already exactly {7} with lead 7
  EXPECT_TRUE(s.select(7, false) == false);
  EXPECT_TRUE(s.select(3, false));
  EXPECT_EQ(s.lead(), 3u);
  EXPECT_TRUE(s.select(7, false));  // only the lead moves
  EXPECT_EQ(s.lead(), 7u);
  EXPECT_TRUE(s.select(None, true));
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.lead(), None);
  EXPECT_TRUE(s.select(None, true));  // clearing always counts; the owner's check filters it

  Sel d = make({2, 3, 4, 5}, 5);
  EXPECT_TRUE(d.deselect(5));
  EXPECT_EQ(d.lead(), 4u);
  Sel e = make({2, 3, 4, 5}, 5);
  EXPECT_TRUE(e.deselect(3));
  EXPECT_EQ(e.lead(), 4u);  // moves although it was 5
  EXPECT_FALSE(e.deselect(3));
  Sel f = make({4}, 4);
  f.deselect(4);
  EXPECT_EQ(f.lead(), None);

  EXPECT_EQ(make({1, 3, 8}, 3).toVector(), (std::vector<std::uint64_t>{1, 8, 3}));
  EXPECT_TRUE(make({1}, None).toVector().empty());
  EXPECT_EQ(make({1, 3, 8}, 3).first(), 1u);
  EXPECT_EQ(make({}, None).last(), None);
}

namespace {
using Notified = KVLib::notifier_selection_set<std::vector<int>>;
}

TEST(NotifierSelectionSet, RebindingDropsIndicesPastTheEndAndKeepsALead) {
  std::vector<int> items(10);
  Notified s(&items);
  s.selectRange(std::vector<std::size_t>{7, 8, 12}, true);  // 12 lies past the end: skipped
  EXPECT_EQ(s.indices(), (std::set<std::size_t>{7, 8}));
  items.resize(5);
  EXPECT_TRUE(s.rebind(&items));
  EXPECT_EQ(s.indices(), std::set<std::size_t>{4});  // all dropped: the last element, as lead
  EXPECT_EQ(s.lead(), 4u);

  Notified none(&items);
  items.resize(3);
  EXPECT_TRUE(none.rebind(&items));  // a new size is a change
  EXPECT_TRUE(none.empty());         // no lead before: stays empty
  EXPECT_FALSE(none.rebind(&items));

  std::vector<int> other(4);
  s.select(1, true);
  EXPECT_TRUE(s.rebind(&other));  // another container clears
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.lead(), Notified::none);
}

TEST(NotifierSelectionSet, GesturesAnswerWhetherTheyChangedAnything) {
  std::vector<int> items{5, 6, 7, 8};
  Notified s(&items);
  int calls = 0;
  KVLib::NotificationBinder::Handle h = s.listeners().bind([&](Notified&) { ++calls; });
  EXPECT_TRUE(s.select(2, true));
  EXPECT_FALSE(s.select(2, true));
  EXPECT_TRUE(s.select(3, false));
  EXPECT_TRUE(s.deselect(3));
  EXPECT_EQ(s.lead(), 2u);
  EXPECT_FALSE(s.deselect(3));
  EXPECT_EQ(calls, 0);  // the owner announces
  EXPECT_EQ(s.selectIf([](int v) { return v % 2 == 0; }), 3u);  // 2 leaves, 1 and 3 come
  EXPECT_EQ(s.indices(), (std::set<std::size_t>{1, 3}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.selectIf([](int v) { return v % 2 == 0; }), 0u);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(s.select(Notified::none, true));
  EXPECT_TRUE(s.empty());

  Notified one(&items, true);
  one.select(1, false);
  one.select(3, false);
  EXPECT_EQ(one.indices(), std::set<std::size_t>{3});  // single: at most one
}

TEST(NotifierSelectionSet, ToggleAndExtendStayInsideTheList) {
  struct Row {
    const char* what;
    std::set<std::size_t> start;
    std::size_t lead;
    char gesture;  // 't' toggle, 'e' extend
    std::size_t at;
    bool changed;
    std::set<std::size_t> expected;
    std::size_t expectedLead;
  };
  constexpr std::size_t N = Notified::none;
  const std::size_t huge = std::size_t{1} << 63;
  const std::vector<Row> rows = {
      {"toggle adds as lead", {2}, 2, 't', 5, true, {2, 5}, 5},
      {"toggle drops, lead to next above", {2, 5, 7}, 7, 't', 5, true, {2, 7}, 7},
      {"toggle drops the lead, lead to the last", {2, 5}, 5, 't', 5, true, {2}, 2},
      {"toggle at the list's size is ignored", {2}, 2, 't', 10, false, {2}, 2},
      {"toggle far past the end is ignored", {}, N, 't', huge, false, {}, N},
      {"extend from nothing selects one", {}, N, 'e', 4, true, {4}, 4},
      {"extend down from the lead", {3}, 3, 'e', 6, true, {3, 4, 5, 6}, 6},
      {"extend up keeps the far end", {2, 3, 4, 5}, 2, 'e', 0, true, {0, 1, 2, 3, 4, 5}, 0},
      {"extend inside cuts at the index", {2, 3, 4, 5}, 5, 'e', 3, true, {2, 3}, 3},
      {"extend over a gap", {1, 9}, 9, 'e', 5, true, {1, 2, 3, 4, 5}, 5},
      {"extend to where it already is", {3, 4, 5}, 5, 'e', 5, false, {3, 4, 5}, 5},
      {"extend to 2^63 stops at the last row", {7}, 7, 'e', huge, true, {7, 8, 9}, 9},
      {"extend past the end from nothing", {}, N, 'e', huge, true, {9}, 9},
  };
  for (const Row& r : rows) {
    std::vector<int> items(10);
    Notified s(&items);
    for (std::size_t i : r.start) s.select(i, false);
    if (r.lead != N) s.select(r.lead, false);
    const bool changed = r.gesture == 't' ? s.toggle(r.at) : s.extendTo(r.at);
    EXPECT_EQ(changed, r.changed) << r.what;
    EXPECT_EQ(s.indices(), r.expected) << r.what;
    EXPECT_EQ(s.lead(), r.expectedLead) << r.what;
  }

  std::vector<int> empty;
  Notified none(&empty);
  EXPECT_FALSE(none.extendTo(0));  // an empty list has no row to extend to
  EXPECT_FALSE(none.toggle(0));
  EXPECT_TRUE(none.empty());

  std::vector<int> items(10);
  Notified one(&items, true);
  one.select(2, false);
  EXPECT_TRUE(one.extendTo(6));  // a single selection moves instead of spanning
  EXPECT_EQ(one.indices(), std::set<std::size_t>{6});
  EXPECT_TRUE(one.toggle(4));
  EXPECT_EQ(one.indices(), std::set<std::size_t>{4});
}
