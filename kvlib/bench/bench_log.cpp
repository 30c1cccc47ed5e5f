// A log call below the threshold must cost about one comparison; a delivered message is shown for
// scale.
#include <kvlib/log/logger.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_Baseline(benchmark::State& state) {
  int level = KVLib::Logger::INFO;
  for (auto _ : state) {
    benchmark::DoNotOptimize(level);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Baseline);

void BM_LogBelowThreshold(benchmark::State& state) {
  KVLib::Logger logger("Bench");
  std::string text = "some text";
  double value = 0.25;
  for (auto _ : state) {
    logger.log(KVLib::Logger::DEBUG, "value {} of {}", value, text);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LogBelowThreshold);

void BM_LogDelivered(benchmark::State& state) {
  KVLib::Logger logger("Bench");
  logger.records().remove(1);  // no debugger output: measure formatting and delivery only
  std::size_t total = 0;
  logger.records().bind([&](const KVLib::Logger::Record& r) { total += r.text->size(); });
  std::string text = "some text";
  double value = 0.25;
  for (auto _ : state) logger.log(KVLib::Logger::INFO, "value {} of {}", value, text);
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_LogDelivered);

} // namespace
