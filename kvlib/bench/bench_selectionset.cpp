// Toggling and shift-extending rows of a list selection over 100,000 rows.
#include <kvlib/core/selectionset.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

using Set = KVLib::notifier_selection_set<std::vector<int>>;
constexpr std::size_t rows = 100000;

// Every tenth row on, then off again.
void BM_ToggleRows(benchmark::State& state) {
  std::vector<int> list(rows);
  Set s(&list);
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows; i += 10) s.toggle(i);
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(rows / 10));
}
BENCHMARK(BM_ToggleRows);

// A span of the whole list from its first row, then back to a short one.
void BM_ExtendWholeList(benchmark::State& state) {
  std::vector<int> list(rows);
  Set s(&list);
  s.select(0, true);
  for (auto _ : state) {
    s.extendTo(rows - 1);
    s.extendTo(10);
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_ExtendWholeList);

// An extend far past the end costs what one to the last row does.
void BM_ExtendPastTheEnd(benchmark::State& state) {
  std::vector<int> list(rows);
  Set s(&list);
  for (auto _ : state) {
    s.select(rows / 2, true);
    s.extendTo(std::size_t{1} << 63);
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_ExtendPastTheEnd);

} // namespace
