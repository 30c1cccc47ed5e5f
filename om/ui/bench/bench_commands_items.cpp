// The bank commands on big banks: delete unused over 1,000 programs (every other one played),
// 10,000 waves (a quarter played) and 200 matrices (none played); replacing a program that 64
// performances of 16 slots each play; and the lazy views of the mappings against the nested
// loops they stand for, over 100 programs of 10 groups of 20 regions and 20 matrices of 8 x 8.
#include <om/ui/commands/items.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/undo/mappings.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>
#include <om/plugin/ombrix.h>

#include <kvlib/fs/filename.h>
#include <kvui/undo/queue.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

Ref<OM::Wave> memoryWave(std::size_t n) {
  KVPlug::Wave::DataInfo info;
  info.frames = 16;
  info.end = 16;
  info.channels = 1;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(16, 1));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + std::to_string(n)), source, &OM::defaultWaveContext());
}

Ref<OM::Region> region(const Ref<OM::Wave>& w) {
  return KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, w), OM::Mapping::Mode::RAM,
                                    std::nullopt, Midi::Bounds{{0, 0}, {127, 127}});
}

Ref<OM::Program> program(const std::vector<Ref<OM::Wave>>& waves, std::size_t groups, std::size_t regions,
                         std::size_t first) {
  auto p = KVLib::makeRef<OM::Program>();
  auto shape = KVLib::makeRef<OM::SoundParams>("s");
  p->soundShapes.push_back(shape);
  for (std::size_t g = 0; g < groups; ++g) {
    auto group = KVLib::makeRef<OM::Group>(std::to_string(g));
    group->sound = shape;
    for (std::size_t r = 0; r < regions; ++r) group->regions.push_back(region(waves[(first + g * regions + r) % waves.size()]));
    p->groups.push_back(group);
  }
  return p;
}

struct Plugin {
  Plugin() {
    const auto dir = std::filesystem::temp_directory_path() / "omui_bench_items";
    std::filesystem::create_directories(dir);
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  }
  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  Ref<OM::Ombrix> plugin;
};

void BM_DeleteUnused1000Programs10000Waves200Matrices(benchmark::State& state) {
  std::vector<Ref<OM::Wave>> waves;
  for (std::size_t n = 0; n < 10000; ++n) waves.push_back(memoryWave(n));
  for (auto _ : state) {
    state.PauseTiming();
    Plugin p;
    OM::Bank bank;
    for (const auto& w : waves) bank.addWave(w);
    auto performance = KVLib::makeRef<OM::Performance>();
    for (std::size_t i = 0; i < 1000; ++i) {
      // Every other program is played; the played ones play the first 2,500 waves.
      auto prog = program(waves, 1, 5, (i / 2) * 5 % 2500);
      bank.addProgram(prog);
      if (i % 2 == 0) performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0u, prog, 0));
    }
    for (std::size_t m = 0; m < 200; ++m) bank.addWaveMatrix(KVLib::makeRef<OM::WaveMatrix>());
    bank.addPerformance(performance);
    bank.currentPerformance = performance;
    p.plugin->loadBank(std::move(bank), true, false);
    state.ResumeTiming();
    OM::Ui::deleteUnused(p.editor());
    state.PauseTiming();
    benchmark::DoNotOptimize(p.plugin->editedBank().waves.size());
    p.plugin.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteUnused1000Programs10000Waves200Matrices)->Unit(benchmark::kMillisecond);

void BM_ReplaceProgramIn64PerformancesOf16Slots(benchmark::State& state) {
  const std::vector<Ref<OM::Wave>> waves{memoryWave(0)};
  Plugin p;
  Ref<OM::Program> a = program(waves, 1, 1, 0), b = program(waves, 1, 1, 0);
  OM::Bank bank;
  bank.addProgram(a);
  for (std::size_t i = 0; i < 64; ++i) {
    auto performance = KVLib::makeRef<OM::Performance>();
    for (unsigned s = 0; s < 16; ++s) performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(s, a, 0));
    bank.addPerformance(performance);
  }
  bank.currentPerformance = bank.performances.front();
  p.plugin->loadBank(std::move(bank), true, false);
  for (auto _ : state) {
    OM::Ui::replaceProgram(p.editor(), a, b);
    std::swap(a, b);
    state.PauseTiming();
    p.editor().undoQueue().clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplaceProgramIn64PerformancesOf16Slots)->Unit(benchmark::kMicrosecond);

// A bank of 20,000 regions and 1,280 cells; a quarter of the regions play the wave looked for.
struct Mappings {
  Mappings() {
    std::vector<Ref<OM::Wave>> waves;
    for (std::size_t n = 0; n < 4; ++n) waves.push_back(memoryWave(n));
    wanted = waves[0].get();
    OM::Bank bank;
    for (const auto& w : waves) bank.addWave(w);
    for (std::size_t i = 0; i < 100; ++i) bank.addProgram(program(waves, 10, 20, i));
    for (std::size_t m = 0; m < 20; ++m) {
      auto matrix = KVLib::makeRef<OM::WaveMatrix>();
      matrix->resize(8, 8);
      bank.addWaveMatrix(matrix);
    }
    p.plugin->loadBank(std::move(bank), true, false);
  }
  Plugin p;
  const OM::Wave* wanted = nullptr;
};

void BM_MappingsThroughTheViews(benchmark::State& state) {
  Mappings m;
  const OM::Wave* wanted = m.wanted;
  for (auto _ : state) {
    auto views = OM::Ui::collect_mappings(*m.p.plugin, [wanted](const OM::Mapping& x) { return x.wave() == wanted; });
    std::size_t n = 0;
    for (auto it = views.first.begin(); !(it == views.first.end()); ++it) ++n;
    for (auto it = views.second.begin(); !(it == views.second.end()); ++it) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_MappingsThroughTheViews)->Unit(benchmark::kMicrosecond);

void BM_MappingsThroughNestedLoops(benchmark::State& state) {
  Mappings m;
  const OM::Wave* wanted = m.wanted;
  for (auto _ : state) {
    OM::Bank& bank = m.p.plugin->editedBank();
    std::size_t n = 0;
    for (const auto& prog : bank.programs)
      for (const auto& g : prog->groups)
        for (const auto& r : g->regions) n += r->wave() == wanted;
    for (const auto& matrix : bank.waveMatrices)
      for (const OM::Mapping& cell : matrix->cells()) n += cell.wave() == wanted;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_MappingsThroughNestedLoops)->Unit(benchmark::kMicrosecond);

} // namespace
