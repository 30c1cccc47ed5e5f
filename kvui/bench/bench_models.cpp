// The models on the repaint and key paths: Value copies and compares, selecting and toggling
// rows with their event, type-ahead over many rows. "allocs" counts heap allocations per
// iteration.
#include <kvui/models/listmodel.h>
#include <kvui/models/listsearch.h>
#include <kvui/models/value.h>

#include <kvui/loop/runloop.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloccount.h"

using namespace KVUi;

// Every timer here runs on the loop's manual clock, from the first one on.
static const bool manualClock = (RunLoop::instance().useManualClock(), true);

namespace {

void countAllocs(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(double(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_ValueCopyCompareInline(benchmark::State& state) {
  Value a(std::int64_t(5));
  long before = g_allocs.load();
  for (auto _ : state) {
    Value b(a);
    benchmark::DoNotOptimize(b);
    bool same = b == a;
    benchmark::DoNotOptimize(same);
  }
  countAllocs(state, before);
}
BENCHMARK(BM_ValueCopyCompareInline);

// All of 100,000 rows by replace and extend (as Control+A does), then one toggle; one event each.
void BM_Select100000AndToggle(benchmark::State& state) {
  ListSelectionT<> selection;
  std::size_t events = 0;
  auto reg = selection.addListener([&](const ListSelectionEvent&) { ++events; });
  for (auto _ : state) {
    selection.select(0, ListSelectionModel::Replace);
    selection.select(99999, ListSelectionModel::Extend);
    selection.select(50000, ListSelectionModel::Toggle);
  }
  benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_Select100000AndToggle)->Unit(benchmark::kMicrosecond);

// The worst key: from the first row, only the last of 10,000 rows matches.
void BM_TypeAhead10000(benchmark::State& state) {
  std::vector<std::string> rows(10000);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = "sample " + std::to_string(i);
  rows.back() = "zither";
  ListModelAdaptor<std::string> list(rows);
  ListSelectionT<> selection;
  ListModelSearch search(selection, list);
  for (auto _ : state) {
    selection.select(0, ListSelectionModel::Replace);
    search.handleKey(Event::tag("KEY DOWN"), U'z', 0);
    state.PauseTiming();
    Timer::advanceClock(1000);  // the prefix expires
    state.ResumeTiming();
  }
  if (selection.lead() != 9999) state.SkipWithError("the last row was not found");
}
BENCHMARK(BM_TypeAhead10000)->Unit(benchmark::kMicrosecond);

} // namespace
