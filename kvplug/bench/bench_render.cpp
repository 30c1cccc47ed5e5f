// The framework's own cost of one host block of 64 frames with no voices: meter, mutex, buffer
// binding, MIDI queueing, spans cut at the events, dispatch. "allocs" counts heap allocations per
// block; the render path must make none (the benchmark fails otherwise).
#include "../tests/testhost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "alloccount.h"

namespace {

using KVPlug::AudioPlugin;
using KVPlug::MidiEvent;

// An instrument with no voices: every span and event costs only the framework.
class Silent final : public KVPlug::Instrument {
public:
  Silent()
      : Instrument(1, nullptr, KVTest::stereoLayout(), 0, nullptr, 0, AudioPlugin::Options{AudioPlugin::Option::MidiInput}, 0,
                   0, 16) {}
  using Instrument::process;
  void process(int offset, int frames) override { benchmark::DoNotOptimize(offset + frames); }
  void allSoundOff(std::uint8_t) override {}
};

void BM_RenderBlock(benchmark::State& state) {
  constexpr int frames = 64;
  const int count = int(state.range(0));
  KVTest::CallLog log;
  auto plugin = KVLib::makeRef<Silent>();
  KVTest::HeadlessHost host(plugin, log);
  host.start(48000, frames);

  // Note-ons and note-offs in turn, spread over the block, on all sixteen channels.
  std::vector<MidiEvent> events;
  for (int i = 0; i < count; ++i)
    events.push_back(KVTest::midi(i % 2 ? 0x80 : 0x90, i % 16, 36 + (i / 2) % 64, 100, i * frames / count));

  host.block(frames, events);  // warm-up: first touches happen outside the measurement
  const long before = g_allocs.load();
  for (auto _ : state) host.block(frames, events.data(), count);
  const long allocs = g_allocs.load() - before;
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  state.counters["events"] = count;
  if (allocs != 0) state.SkipWithError("the render path allocated");
}
BENCHMARK(BM_RenderBlock)->Arg(0)->Arg(8)->Arg(128);

} // namespace
