// The undo queue at the editor's limit: adds that trim the oldest each time.
#include <kvui/undo/queue.h>

#include <benchmark/benchmark.h>

namespace {

void BM_UndoAdds100kAtLimit20(benchmark::State& state) {
  for (auto _ : state) {
    KVUi::Undo::Queue q(20);
    int value = 0;
    for (int i = 0; i < 100000; ++i) q.push("edit", [&value] { ++value; }, [&value] { --value; });
    benchmark::DoNotOptimize(q.size());
  }
}
BENCHMARK(BM_UndoAdds100kAtLimit20)->Unit(benchmark::kMillisecond);

} // namespace
