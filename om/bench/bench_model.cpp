// The sound model's costs: the note-start calls the engine makes on the audio thread (a region's
// crossfade gain, a wave matrix's cell choice, a group's walk over its regions), which must not
// allocate ("allocs" counts heap allocations per iteration), and the editor's and loaders' work
// on a 1,000-region program (deep copy, adding it to a bank, the modified check through the
// wave mapper).
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include "alloccount.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

// Waves in memory, so no file is read while measuring.
std::vector<Ref<OM::Wave>> memoryWaves(std::size_t n) {
  std::vector<Ref<OM::Wave>> waves;
  for (std::size_t i = 0; i < n; ++i) {
    KVPlug::Wave::DataInfo info;
    info.frames = 1000;
    info.end = 1000;
    info.channels = 1;
    info.rootKey = 60;
    auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(1000, 1));
    // The index gives each wave its own URL.
    waves.push_back(KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + std::to_string(i)), source,
                                             &OM::defaultWaveContext()));
  }
  return waves;
}

// The alternative is chosen by position: 0 holds a wave, and 1 a matrix, as in the select
// benchmark.
OM::Mapping::Source src(const Ref<OM::Wave>& w) { return OM::Mapping::Source(std::in_place_index<0>, w); }

// 1,000 regions over the keyboard, 8 to a key range, on 100 waves, recorded by the program.
Ref<OM::Program> bigProgram(const std::vector<Ref<OM::Wave>>& waves) {
  auto p = KVLib::makeRef<OM::Program>();
  auto shape = KVLib::makeRef<OM::SoundParams>("s");
  p->soundShapes.push_back(shape);
  for (int g = 0; g < 10; ++g) {
    auto group = KVLib::makeRef<OM::Group>(std::to_string(g));
    // All ten groups share the one shape that the program lists.
    group->sound = shape;
    for (int r = 0; r < 100; ++r) {
      // Region 30 of group 1 gets 130 % 120 = 10, so keys 10 to 17. The largest start, 119, ends
      // at 126, which still fits a MIDI key and an int8_t.
      const int lo = (g * 100 + r) % 120;
      group->regions.push_back(KVLib::makeRef<OM::Region>(
          src(waves[std::size_t(r) % waves.size()]), OM::Mapping::Mode::RAM, std::nullopt,
          Midi::Bounds{{std::int8_t(lo), 0}, {std::int8_t(lo + 7), 127}}));
    }
    p->groups.push_back(group);
  }
  for (const auto& w : waves) p->waveRecord().record(*w, w->info());
  // Comes last, after the groups and the wave records are in place, so that the saved state is the
  // finished program.
  p->markSaved();
  return p;
}

// The caller reads the counter after its setup and right before its loop, so that setup does not
// count. The check uses the raw total and not the average: one allocation in a million iterations
// would show as almost zero, yet it still fails the run.
void reportAllocs(benchmark::State& state, long before) {
  const long allocs = g_allocs.load() - before;
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  if (allocs != 0) state.SkipWithError("a note-start path allocated");
}

void BM_RegionGain(benchmark::State& state) {
  OM::Region r(src(Ref<OM::Wave>(OM::Wave::builtinAt(1))), OM::Mapping::Mode::Auto, std::nullopt,
               {{36, 0}, {48, 127}});
  // The key runs from 36 to 48 and back to 36, passing both key fades and the flat part from 40 to
  // 44. Velocity 15 lies below the fade point of 20, so the velocity fade matters in each call.
  r.setFadeLowKey(40);
  r.setFadeHighKey(44);
  r.setFadeLowVelocity(20);
  std::int8_t key = 36;
  const long before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.gain({key, 15}));
    key = key == 48 ? 36 : std::int8_t(key + 1);
  }
  reportAllocs(state, before);
}
BENCHMARK(BM_RegionGain);

void BM_RegionSelect4x4(benchmark::State& state) {
  const auto waves = memoryWaves(4);
  auto m = KVLib::makeRef<OM::WaveMatrix>();
  m->setColumnCount(4, false);
  m->setRowCount(4, false);
  // Cell 6 is (2, 1) and takes wave 2, so four waves serve all sixteen cells.
  for (std::size_t i = 0; i < 16; ++i) m->cell(i % 4, i / 4).setWave(waves[i % 4]);
  m->xAxis.source = OMEngine::Modulation::Source(16);  // the mod wheel
  m->yAxis.source = OMEngine::Modulation::Source(12);  // velocity
  OM::Region r(OM::Mapping::Source(std::in_place_index<1>, m), OM::Mapping::Mode::Auto, std::nullopt,
               OM::Region::fullBounds);
  float value = -1.0f;
  OMEngine::SourceChoice choice;
  // Captures value by reference, so the step at the end of the loop reaches the next call. The
  // source is ignored and both axes read the same number, which moves the choice along the
  // diagonal. Assigned before the allocation counter is read, so storing the lambda is not
  // counted.
  choice.modulation = [&value](OMEngine::Modulation::Source) { return value; };
  const long before = g_allocs.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(&r.select(choice));
    value = value >= 1.0f ? -1.0f : value + 0.01f;
  }
  reportAllocs(state, before);
}
BENCHMARK(BM_RegionSelect4x4);

void BM_GroupNextSource1000(benchmark::State& state) {
  const auto waves = memoryWaves(10);
  OM::Group g("g");
  for (int r = 0; r < 1000; ++r) {
    // Key 64 lies in the ranges starting at 57 to 64, which is 8 of each 120 regions. The 1,000
    // regions make eight full rounds and 40 more starting at 0 to 39, so 64 ranges hold it.
    const int lo = r % 120;
    g.regions.push_back(KVLib::makeRef<OM::Region>(src(waves[std::size_t(r) % 10]), OM::Mapping::Mode::RAM,
                                                   std::nullopt, Midi::Bounds{{std::int8_t(lo), 0}, {std::int8_t(lo + 7), 127}}));
  }
  const long before = g_allocs.load();
  for (auto _ : state) {
    // findRegion continues from the cursor, so it is reset for each iteration and the walk goes on
    // until no region is left.
    std::size_t cursor = 0, found = 0;
    while (g.findRegion({64, 100}, cursor)) ++found;
    benchmark::DoNotOptimize(found);
  }
  reportAllocs(state, before);
}
BENCHMARK(BM_GroupNextSource1000)->Unit(benchmark::kMicrosecond);

void BM_ProgramClone1000(benchmark::State& state) {
  const auto waves = memoryWaves(100);
  const Ref<OM::Program> p = bigProgram(waves);
  // The copy is dropped at the end of the statement, so releasing it is part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(p->clone());
}
BENCHMARK(BM_ProgramClone1000)->Unit(benchmark::kMicrosecond);

void BM_BankAddProgram1000(benchmark::State& state) {
  const auto waves = memoryWaves(100);
  const Ref<OM::Program> p = bigProgram(waves);
  for (auto _ : state) {
    // A new bank each time, as a second add to the same one would find the program and its waves
    // already there.
    OM::Bank b;
    b.addProgram(p);
    benchmark::DoNotOptimize(b.waves.size());
  }
}
BENCHMARK(BM_BankAddProgram1000)->Unit(benchmark::kMicrosecond);

void BM_ProgramIsModified1000(benchmark::State& state) {
  const auto waves = memoryWaves(100);
  const Ref<OM::Program> p = bigProgram(waves);
  // Nothing changes p after markSaved, so the check cannot end early at a difference.
  for (auto _ : state) benchmark::DoNotOptimize(p->isModified());
}
BENCHMARK(BM_ProgramIsModified1000)->Unit(benchmark::kMicrosecond);

} // namespace
