// The product's plug-in object on the audio thread: a voice's oscillator built in place in its
// record and emptied again (built-in saw: no sample files needed), which must not allocate
// ("allocs" counts heap allocations per iteration); and a whole bank swap with six effects,
// whose processors are made before the plug-in mutex is taken.
#include <om/model/group.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include "alloccount.h"

#include <benchmark/benchmark.h>

#include <kvlib/url/url.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <utility>

namespace {

using KVLib::Ref;

struct Folder {
  Folder() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("ombench-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

OM::Bank sawBank(bool effects) {
  auto program = KVLib::makeRef<OM::Program>();
  auto group = KVLib::makeRef<OM::Group>("g");
  group->regions.push_back(KVLib::makeRef<OM::Region>(OM::Wave::builtin(KVLib::URL("builtin://#OSC:Saw")),
                                                      OM::Mapping::Mode::Auto, std::nullopt, OM::Region::fullBounds));
  program->groups.push_back(group);
  auto perf = KVLib::makeRef<OM::Performance>();
  perf->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, program, 0));
  if (effects)
    for (std::size_t i = 0; i < OM::Performance::effectCount; ++i)
      perf->effects[i].setType(i % 2 ? OMEngine::FxType::Reverb : OMEngine::FxType::Delay);
  OM::Bank bank;
  bank.addPerformance(perf);
  bank.currentPerformance = perf;
  return bank;
}

void BM_CreateOscillatorAndStop(benchmark::State& state) {
  Folder folder;
  Ref<OM::Ombrix> plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.path.string()), 0);
  plugin->loadBank(sawBank(false), true, false);
  OM::ProgramSlot& slot = *plugin->bank().currentPerformance->slots[0];
  OM::Group& group = *slot.program->groups[0];
  OM::Region& region = *group.regions[0];
  OMEngine::Playing p;
  p.strip = &slot;
  p.layer = &group;
  p.region = &region;
  p.source = &region;
  OMEngine::Voice voice(3);
  KVPlug::Synth::Oscillator::Trigger t;
  const long before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(plugin->createOscillator(voice, p, t));
    plugin->voiceStopped(voice);
  }
  const long allocs = g_allocs.load() - before;
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  if (allocs != 0) state.SkipWithError("an audio-thread path allocated");
}
BENCHMARK(BM_CreateOscillatorAndStop);

// The whole swap: six processors made outside the lock, then the exchange under it.
void BM_BankSwapSixEffects(benchmark::State& state) {
  Folder folder;
  Ref<OM::Ombrix> plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.path.string()), 0);
  plugin->setSampleRate(48000);
  plugin->setMaxBlockSize(256);
  OM::Bank a = sawBank(true);
  OM::Bank b = sawBank(true);
  for (auto _ : state) {
    b = plugin->bank(std::move(b));
    benchmark::DoNotOptimize(plugin->hasSendProcessor(0));
  }
  (void)a;
}
BENCHMARK(BM_BankSwapSixEffects)->Unit(benchmark::kMicrosecond);

// What a swap holds the plug-in mutex for, the audio thread's wait: the six prepared processors
// exchanged into their slots and the two banks swapped, as the swap does under the lock (the
// processors are made before it and freed after it).
void BM_BankSwapUnderTheLock(benchmark::State& state) {
  Folder folder;
  Ref<OM::Ombrix> plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.path.string()), 0);
  plugin->setSampleRate(48000);
  plugin->setMaxBlockSize(256);
  OM::Bank installed = sawBank(true), next = sawBank(true);
  std::array<OMEngine::Plugin::SendProcessor, 6> slots, prepared;
  for (std::size_t i = 0; i < 6; ++i) {
    const OMEngine::Effect& e = next.currentPerformance->effects[i];
    if (e.isEmpty()) continue;
    prepared[i].unit = e.unit();
    prepared[i].processor = prepared[i].unit->effect().createProcessor(48000);
  }
  for (auto _ : state) {
    std::unique_lock lock(plugin->mutex);
    for (std::size_t i = 0; i < 6; ++i) prepared[i] = std::exchange(slots[i], std::move(prepared[i]));
    std::swap(installed, next);
  }
  benchmark::DoNotOptimize(slots[0].processor.get());
}
BENCHMARK(BM_BankSwapUnderTheLock);

} // namespace
