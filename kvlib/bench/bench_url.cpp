// URL parsing and escaping. "allocs" counts heap allocations per iteration: parsing a URL
// must make none.
#include <kvlib/url/url.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "alloccount.h"

namespace {

void reportAllocs(benchmark::State& state, long before) {
  state.counters["allocs"] =
      benchmark::Counter(double(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
}

const char* const samples[] = {
  "file:///home/me/Samples/Drums/Kits/Acoustic%20Kit%2001/Kick%20Hard.wav",
  "http://user:pw@192.168.1.20:8080/a/b/c;x=1;y=2?q=1&r=2#frag",
  "res://#default%2factive%402x.png",
};

// The text is copied outside the timing; what is measured is the first component access.
void BM_ParseLazyUrl(benchmark::State& state) {
  const std::string text = samples[state.range(0)];
  std::vector<KVLib::URL> urls(64, KVLib::URL(text));
  std::size_t i = 0;
  long before = 0, during = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (i == urls.size()) {
      for (auto& u : urls) u = text;
      i = 0;
    }
    before = g_allocs.load();
    state.ResumeTiming();
    benchmark::DoNotOptimize(urls[i++].path());
    during += g_allocs.load() - before;
  }
  state.counters["allocs"] = benchmark::Counter(double(during), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParseLazyUrl)->DenseRange(0, 2);

void BM_Escape(benchmark::State& state) {
  const std::string text = "Acoustic Kit 01/Kick Hard (take 3) \xc3\xa9.wav";
  long before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(KVLib::URL::escape(text));
  reportAllocs(state, before);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Escape);

void BM_UnescapeNothingToDo(benchmark::State& state) {
  const std::string text = "plain-name-without-escapes.wav";
  for (auto _ : state) benchmark::DoNotOptimize(KVLib::URL::unescape(text));
}
BENCHMARK(BM_UnescapeNothingToDo);

} // namespace
