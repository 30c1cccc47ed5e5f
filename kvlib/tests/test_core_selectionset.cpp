#include <kvlib/core/selectionset.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

using Sel = KVLib::selection_set<std::uint64_t>;
constexpr std::uint64_t None = Sel::none;

namespace {

Sel make(std::set<std::uint64_t> s, std::uint64_t lead) { return Sel(std::move(s), lead); }

} // namespace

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
    EXPECT_EQ(s.indices(), rows[i].expected) << i;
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
