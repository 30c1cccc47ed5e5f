// The slot editor's bulk layout costs: collecting every mapping of a big bank (128 programs of
// 64 regions, 8 matrices of 128 cells), laying out 1,000 items over the keyboard, and the splice
// map's dealing of 1,000 items into variations with a group made of each.
#include <om/ui/commands/splice.h>
#include <om/ui/core/layout.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/undo/mappings.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/filename.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

// A thousand silent frames without a sample rate.
Ref<OM::Wave> memoryWave() {
  return OMBench::memoryWave("0", KVPlug::Wave::Data(1000, 1), KVPlug::Wave::Info::NoSampleRate);
}

// The items share one wave and differ in root key. Since 7 and 96 have no common factor, each run
// of 96 items takes every key from 24 to 119 once, in scattered order: item 0 gets 24, item 1 gets
// 31, item 14 gets 26. A thousand items therefore put 10 or 11 on each key.
std::vector<OM::Ui::LayoutItem> items(std::size_t n, const Ref<OM::Wave>& wave) {
  std::vector<OM::Ui::LayoutItem> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    OM::Ui::LayoutItem item;
    item.source = wave;
    item.rootKey = std::uint8_t(24 + (i * 7) % 96);
    out.push_back(std::move(item));
  }
  return out;
}

// The bank holds 128 x 64 = 8192 regions made with the one wave, and 8 x 16 x 8 = 1024 matrix
// cells that are given no wave here. The search thus meets both mappings that match and cells it
// has to pass over.
void BM_CollectMappings(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "omui_bench_splice";
  std::filesystem::create_directories(dir);
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, nullptr);
  auto wave = memoryWave();
  OM::Bank bank;
  bank.addWave(wave);
  for (int p = 0; p < 128; ++p) {
    auto program = KVLib::makeRef<OM::Program>();
    auto group = KVLib::makeRef<OM::Group>(std::to_string(p));
    for (int r = 0; r < 64; ++r)
      group->regions.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave),
                                                          OM::Mapping::Mode::RAM, std::nullopt,
                                                          OM::Region::fullBounds));
    program->groups.push_back(group);
    bank.programs.push_back(program);
  }
  for (int m = 0; m < 8; ++m) {
    auto matrix = KVLib::makeRef<OM::WaveMatrix>();
    matrix->setColumnCount(16, false);
    matrix->setRowCount(8, false);
    bank.addWaveMatrix(matrix);
  }
  plugin->loadBank(std::move(bank), true, false);
  // A raw pointer is enough for the comparison, because the local `wave` keeps its reference until
  // the loop is over.
  const OM::Wave* target = wave.get();
  for (auto _ : state) {
    // The index is tested first because `std::get<0>` throws when the source holds another
    // alternative.
    auto [regions, cells] = OM::Ui::collect_mappings(*plugin, [target](const OM::Mapping& m) {
      return m.source().index() == 0 && std::get<0>(m.source()).get() == target;
    });
    // Walking both results and handing the count to the benchmark keeps the work from being
    // optimized away; the walk is itself inside the timed loop.
    std::size_t n = 0;
    for (auto&& r : regions) n += bool(r);
    for (auto&& c : cells) n += c.container != nullptr;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CollectMappings)->Unit(benchmark::kMicrosecond);

// The target area has 92 keys, 36 to 127, for 1000 items, so the items outnumber the keys by more
// than ten to one. Some root keys, such as item 0's 24, lie below the area.
void BM_LayoutMappings(benchmark::State& state) {
  const auto list = items(1000, memoryWave());
  for (auto _ : state) {
    auto out = OM::Ui::layoutMappings(list, Midi::Bounds{{36, 0}, {127, 127}}, true, 1, false, true);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LayoutMappings)->Unit(benchmark::kMicrosecond);

void BM_DealAndGroupVariations(benchmark::State& state) {
  const auto list = items(1000, memoryWave());
  OM::SpliceMapOptions options;
  options.variations = 4;
  const OM::Ui::SpliceOrigins origins;
  for (auto _ : state) {
    // A fresh vector each time keeps groups from piling up over the iterations, and puts releasing
    // them inside the measured time.
    std::vector<Ref<OM::Group>> groups;
    const auto buckets = OM::Ui::dealVariations(list, options.variations);
    // The loop follows the number of buckets returned, not the option. The index is narrowed to 8
    // bits, which holds for up to 256 buckets.
    for (std::size_t p = 0; p < buckets.size(); ++p)
      OM::Ui::makeVariationGroup(buckets[p], std::uint8_t(p), options, origins, groups);
    benchmark::DoNotOptimize(groups.data());
  }
}
BENCHMARK(BM_DealAndGroupVariations)->Unit(benchmark::kMicrosecond);

} // namespace
