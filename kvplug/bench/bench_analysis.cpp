// Offline analysis over 10 s of audio at 44100 Hz: pitch detection (target under 60 ms), the loop
// finder on a sustain (under 1 s), and peak and level measurement (at least 300 M samples/s).
#include <kvplug/wave/analysis.h>
#include <kvplug/wave/loopfinder.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace KVPlug::Wave;

constexpr std::uint32_t Rate = 44100;
constexpr std::uint32_t Frames = Rate * 10;

// A tone with a short attack, a slight vibrato and a release: something to find loops in.
std::shared_ptr<RamSource> tone(std::uint8_t channels) {
  Data d(Frames, channels);
  double phase = 0;
  for (std::uint32_t i = 0; i < Frames; ++i) {
    const double t = double(i) / Rate;
    const double env = std::min({1.0, t / 0.05, (10.0 - t) / 0.5});
    phase += 2 * std::numbers::pi * 220 * (1 + 0.002 * std::sin(2 * std::numbers::pi * 5 * t)) / Rate;
    const double x = 0.6 * env * (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
    for (std::uint8_t c = 0; c < channels; ++c) d[c][i] = float(x);
  }
  DataInfo info;
  info.frames = Frames;
  info.channels = channels;
  info.end = Frames;
  info.sampleRate = Rate;
  return std::make_shared<RamSource>(info, std::move(d));
}

void BM_PitchDetect(benchmark::State& state) {
  const auto src = tone(1);
  const Analysis a(*src);
  for (auto _ : state) benchmark::DoNotOptimize(a.pitch_detect());
  state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_PitchDetect)->Unit(benchmark::kMillisecond);

void BM_LoopFinder(benchmark::State& state) {
  const auto src = tone(1);
  LoopFinder f;
  f.maxLoops = 1;
  for (auto _ : state) benchmark::DoNotOptimize(f.find(*src));
}
BENCHMARK(BM_LoopFinder)->Unit(benchmark::kMillisecond);

void BM_Peak(benchmark::State& state) {
  const auto src = tone(2);
  const Analysis a(*src);
  for (auto _ : state) benchmark::DoNotOptimize(a.peak());
  state.SetItemsProcessed(state.iterations() * Frames * 2);
}
BENCHMARK(BM_Peak)->Unit(benchmark::kMillisecond);

void BM_Rms(benchmark::State& state) {
  const auto src = tone(2);
  const Analysis a(*src);
  for (auto _ : state) benchmark::DoNotOptimize(a.rms());
  state.SetItemsProcessed(state.iterations() * Frames * 2);
}
BENCHMARK(BM_Rms)->Unit(benchmark::kMillisecond);

} // namespace
