#include <kvlib/core/rangeviews.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lists = std::vector<std::vector<int>>;

template <class R> std::vector<int> walk(const R& r) {
  std::vector<int> out;
  for (auto it = r.begin(); !(it == r.end()); ++it) out.push_back(*it);
  return out;
}

auto flat(Lists& lists) {
  return KVLib::flatten(KVLib::transform(KVLib::make_range(lists), [](std::vector<int>& v) { return KVLib::make_range(v); }));
}

TEST(RangeViews, FlatteningSkipsEmptyRangesAnywhere) {
  const struct {
    Lists lists;
    std::vector<int> want;
  } cases[] = {
      {{}, {}},
      {{{}, {}}, {}},
      {{{1, 2}, {3}}, {1, 2, 3}},
      {{{}, {1}, {}, {}, {2, 3}, {}}, {1, 2, 3}},
      {{{4}}, {4}},
  };
  for (auto c : cases) EXPECT_EQ(walk(flat(c.lists)), c.want);
}

TEST(RangeViews, FilteringKeepsOrderOverFlattenedViews) {
  Lists lists{{1, 2, 3}, {}, {4, 5, 6}};
  const struct {
    std::function<bool(int)> pred;
    std::vector<int> want;
  } cases[] = {
      {[](int) { return false; }, {}},
      {[](int) { return true; }, {1, 2, 3, 4, 5, 6}},
      {[](int v) { return v % 2 == 0; }, {2, 4, 6}},
      {[](int v) { return v > 5; }, {6}},
  };
  for (const auto& c : cases) {
    auto f = KVLib::filter(flat(lists), [&](int& v) { return c.pred(v); });
    EXPECT_EQ(walk(f), c.want);
  }
}

TEST(RangeViews, PositionsAndLazyCalls) {
  std::vector<int> cells{10, 20, 30};
  int calls = 0;
  auto indices = KVLib::transform(KVLib::positions(KVLib::make_range(cells)), [&](std::vector<int>::iterator it) {
    ++calls;
    return int(it - cells.begin());
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(walk(indices), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(calls, 3);
  // The builders always install functions; an iterator made without one refuses to call it.
  KVLib::transform_iterator<std::vector<int>::iterator, int> bare(cells.begin(), {});
  EXPECT_THROW(*bare, std::bad_function_call);
}

} // namespace
