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

// A filter over part of a flattened walk stops at the part's end, not at the walk's; over the
// whole walk it must agree with nested loops.
TEST(RangeViews, FilteringAPartOfAFlattenedWalk) {
  Lists lists{{1, 2}, {}, {3, 4, 5}, {6}, {}, {7, 8}};
  std::vector<int> all;
  for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  const struct {
    std::size_t from, to;  // positions in the flattened walk
    int divisor;
  } cases[] = {{0, 8, 1}, {0, 8, 2}, {0, 8, 9}, {1, 5, 1}, {1, 5, 2}, {2, 3, 3}, {3, 3, 1}, {5, 8, 7}, {0, 6, 3}};
  for (const auto& c : cases) {
    auto whole = flat(lists);
    auto a = whole.begin(), b = whole.begin();
    for (std::size_t i = 0; i < c.from; ++i) ++a;
    for (std::size_t i = 0; i < c.to; ++i) ++b;
    auto kept = KVLib::filter(KVLib::make_range(a, b), [&](int& v) { return v % c.divisor == 0; });
    std::vector<int> want;
    for (std::size_t i = c.from; i < c.to; ++i)
      if (all[i] % c.divisor == 0) want.push_back(all[i]);
    EXPECT_EQ(walk(kept), want) << c.from << ".." << c.to << " by " << c.divisor;
  }
}

TEST(RangeViews, AnEmptyPredicateIsRefusedOnlyWhenCalled) {
  std::vector<int> values{1, 2};
  using It = std::vector<int>::iterator;
  const std::function<bool(int&)> none;
  EXPECT_THROW((KVLib::filter_iterator<It>(values.begin(), values.end(), none)), std::bad_function_call);
  EXPECT_THROW((KVLib::filter_iterator<It>(values.begin(), values.end(), static_cast<bool (*)(int&)>(nullptr))),
               std::bad_function_call);
  // At the end nothing is tested, so nothing is called.
  KVLib::filter_iterator<It> end(values.end(), values.end(), none);
  EXPECT_TRUE(end == KVLib::filter_iterator<It>(values.end(), values.end(), none));
}

} // namespace
