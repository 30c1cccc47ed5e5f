// The preset bar's model and the transfer flavours at the sizes users reach: naming a new preset
// in a store of 1,000 presets that took every "New Preset (n)", a list refresh of 1,000 rows, and
// 10,000 loops and 10,000 URLs packed and unpacked.
#include <kvplug/param/presetvalues.h>
#include <kvplug/uix/flavours.h>
#include <kvplug/uix/presetswrapper.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct Gain {
  std::int32_t value = 0;
  friend bool operator==(const Gain&, const Gain&) = default;
};

} // namespace

template <>
struct KVPlug::IniPreset<Gain> {
  static Gain make() { return {}; }
  static void read(const KVLib::IniFile& doc, Gain& g) { g.value = iniGet<PresetValue::Int>(doc, "Global", "Gain", g.value); }
  static void write(KVLib::IniFile& doc, const Gain& g) { iniSet<PresetValue::Int>(doc, "Global", "Gain", g.value); }
  static bool equal(const Gain& a, const Gain& b) { return a == b; }
};

namespace {

const KVPlug::SimpleInitFileDataAdaptor<Gain>& adaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Gain> a;
  return a;
}

// An empty folder of its own for the store, removed at the end.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("kvbench-presets-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

// 1,000 presets in memory, "New Preset" and "New Preset (1)" to "New Preset (999)".
void fill(KVPlug::Presets& store, const Folder& folder) {
  for (int i = 0; i < 1000; ++i) {
    const std::string name = i == 0 ? "New Preset" : "New Preset (" + std::to_string(i) + ")";
    store.insertPreset(store.size(), KVLib::FS::Filename((folder.path / (name + ".preset")).string()), Gain{i}, name);
  }
}

void BM_NewPresetName(benchmark::State& state) {
  Folder folder;
  KVPlug::Presets store(adaptor(), KVLib::FS::Filename(folder.path.string()), ".preset");
  fill(store, folder);
  KVPlug::Uix::PresetsWrapper wrapper(store);
  for (auto _ : state) benchmark::DoNotOptimize(wrapper.freeName());
}
BENCHMARK(BM_NewPresetName)->Unit(benchmark::kMillisecond);

// What a drop-down does when the list changed: every row's value and text.
void BM_ListRefresh(benchmark::State& state) {
  Folder folder;
  KVPlug::Presets store(adaptor(), KVLib::FS::Filename(folder.path.string()), ".preset");
  fill(store, folder);
  KVPlug::Uix::PresetsWrapper wrapper(store);
  const auto& model = *wrapper.listModel();
  for (auto _ : state) {
    std::size_t chars = 0;
    for (std::uint64_t i = 0; i < model.size(); ++i) chars += model.valueAt(i).toString().size();
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_ListRefresh)->Unit(benchmark::kMicrosecond);

std::vector<KVPlug::Wave::Segment> loops() {
  std::vector<KVPlug::Wave::Segment> out;
  for (std::uint32_t i = 0; i < 10000; ++i) {
    out.emplace_back("Loop " + std::to_string(i), i * 100, i * 100 + 4410, KVPlug::Wave::SegmentBase::Mode::Forward);
    if (i % 2) out.back().xfade = 32;
  }
  return out;
}

void BM_LoopsPack(benchmark::State& state) {
  const std::any value = loops();
  for (auto _ : state) benchmark::DoNotOptimize(KVPlug::Uix::LoopFlavour::instance().pack(value));
}
BENCHMARK(BM_LoopsPack)->Unit(benchmark::kMillisecond);

void BM_LoopsUnpack(benchmark::State& state) {
  const auto bytes = KVPlug::Uix::LoopFlavour::instance().pack(loops());
  for (auto _ : state) benchmark::DoNotOptimize(KVPlug::Uix::LoopFlavour::instance().unpackBytes(bytes));
}
BENCHMARK(BM_LoopsUnpack)->Unit(benchmark::kMillisecond);

std::vector<KVLib::URL> urls() {
  std::vector<KVLib::URL> out;
  for (int i = 0; i < 10000; ++i) out.push_back(KVLib::URL::fromPath("/home/user/Samples/Kit " + std::to_string(i) + ".wav"));
  return out;
}

void BM_URLsPack(benchmark::State& state) {
  const std::any value = urls();
  for (auto _ : state) benchmark::DoNotOptimize(KVPlug::Uix::URLListFlavour::instance().pack(value));
}
BENCHMARK(BM_URLsPack)->Unit(benchmark::kMillisecond);

void BM_URLsUnpack(benchmark::State& state) {
  const auto bytes = KVPlug::Uix::URLListFlavour::instance().pack(urls());
  for (auto _ : state) benchmark::DoNotOptimize(KVPlug::Uix::URLListFlavour::instance().unpackBytes(bytes));
}
BENCHMARK(BM_URLsUnpack)->Unit(benchmark::kMillisecond);

} // namespace
