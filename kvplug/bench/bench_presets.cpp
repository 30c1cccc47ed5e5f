// Preset stores at the sizes users reach: 33 preset folders listed at every plug-in instance's
// creation, one preset loaded or saved.
#include <kvplug/param/presetvalues.h>
#include <kvplug/presets/presets.h>

#include <benchmark/benchmark.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Thirty-two integers, zero at first, stored in the "Global" section under one indexed "Step" key
// each. Reading and writing must build the same keys, or saved values won't be found again.
struct Steps {
  std::array<std::int32_t, 32> values{};
  friend bool operator==(const Steps&, const Steps&) = default;
  void readPreset(const KVLib::IniFile& doc) {
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = KVPlug::iniGet<KVPlug::PresetValue::Int>(doc, "Global", KVPlug::indexedKey("Step", i), values[i]);
  }
  void writePreset(KVLib::IniFile& doc) const {
    for (std::size_t i = 0; i < values.size(); ++i)
      KVPlug::iniSet<KVPlug::PresetValue::Int>(doc, "Global", KVPlug::indexedKey("Step", i), values[i]);
  }
};

// One shared instance that outlives the stores made inside the benchmarks.
const KVPlug::SimpleInitFileDataAdaptor<Steps>& adaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Steps> a;
  return a;
}

// A random suffix keeps concurrent runs apart. The destructor uses the error_code form of
// remove_all, so a failed removal is ignored instead of throwing during cleanup. Declare it before
// any store that uses its directory.
struct Scratch {
  Scratch() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("kvbench-presets-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

// 33 folders holding 1,000 presets between them, some in subfolders.
void BM_ListThirtyThreeFolders(benchmark::State& state) {
  Scratch s;
  for (int i = 0; i < 1000; ++i) {
    // As 33 is a multiple of 3, a store has either all its presets in "sub" or none: preset 36
    // goes to store3/sub, preset 37 straight into store4. That makes 11 stores with a subfolder
    // and 22 without, each holding 30 or 31 presets.
    const auto folder = s.dir / ("store" + std::to_string(i % 33)) / (i % 3 ? "" : "sub");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("Preset " + std::to_string(i) + ".preset")) << "[Global]\nStep0=1\n";
  }
  for (auto _ : state) {
    std::size_t n = 0;
    for (int f = 0; f < 33; ++f)
      n += KVPlug::Presets(adaptor(), KVLib::FS::Filename((s.dir / ("store" + std::to_string(f))).string()), ".preset").size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ListThirtyThreeFolders)->Unit(benchmark::kMillisecond);

void BM_LoadOnePreset(benchmark::State& state) {
  Scratch s;
  KVPlug::Presets store(adaptor(), KVLib::FS::Filename(s.dir.string()), ".preset");
  // The file has to be on disk before the rescan, which then finds it as the entry that store[0]
  // names in the loop.
  store.insertPreset(0, KVLib::FS::Filename((s.dir / "One.preset").string()), std::any(Steps{}), "One")->save();
  store.rescan();
  for (auto _ : state) {
    store[0].load();
    benchmark::DoNotOptimize(store[0].value());
  }
}
BENCHMARK(BM_LoadOnePreset)->Unit(benchmark::kMicrosecond);

void BM_SaveOnePreset(benchmark::State& state) {
  Scratch s;
  KVPlug::Presets store(adaptor(), KVLib::FS::Filename(s.dir.string()), ".preset");
  // Inserted once outside the loop, so the iterations time saving alone, again and again to the
  // same filename.
  auto p = store.insertPreset(0, KVLib::FS::Filename((s.dir / "One.preset").string()), std::any(Steps{}), "One");
  for (auto _ : state) p->save();
}
BENCHMARK(BM_SaveOnePreset)->Unit(benchmark::kMicrosecond);

} // namespace
