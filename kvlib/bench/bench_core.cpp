// Reference counting and notification delivery. "allocs" counts heap allocations per iteration:
// delivery must make none.
#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "alloccount.h"

namespace {

struct Event {
  int value;
};

void reportAllocs(benchmark::State& state, long before) {
  state.counters["allocs"] =
      benchmark::Counter(double(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_NotifyListeners(benchmark::State& state) {
  KVLib::Notifications<const Event&> src;
  long sum = 0;
  for (int i = 0; i < state.range(0); ++i) src.bind([&sum](const Event& e) { sum += e.value; });
  Event e{1};
  long before = g_allocs.load();
  for (auto _ : state) {
    src.notify(e);
    benchmark::DoNotOptimize(sum);
  }
  reportAllocs(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NotifyListeners)->Arg(1)->Arg(4)->Arg(32);

void BM_NotifyWithSelfRemoval(benchmark::State& state) {
  // Each delivery one listener removes itself and another is bound: the delivery itself still
  // allocates nothing; the bind accounts for the allocations reported.
  KVLib::Notifications<const Event&> src;
  for (int i = 0; i < 8; ++i) src.bind([](const Event&) {});
  KVLib::NotificationBinder::Handle h;
  Event e{1};
  long before = g_allocs.load();
  for (auto _ : state) {
    h = src.bind([&h](const Event&) { h.reset(); });
    src.notify(e);
  }
  reportAllocs(state, before);
}
BENCHMARK(BM_NotifyWithSelfRemoval);

struct Obj : KVLib::RefCounted {};
struct AtomicObj : KVLib::AtomicRefCounted {};

template <typename T>
void BM_RefCopy(benchmark::State& state) {
  KVLib::Ref<T> r(new T);
  for (auto _ : state) {
    KVLib::Ref<T> copy = r;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_RefCopy<Obj>);
BENCHMARK(BM_RefCopy<AtomicObj>);

} // namespace
