// Preset stores and the preset database at the sizes users reach: 33 preset folders listed at
// every plug-in instance's creation, one preset loaded or saved, a catalogue of 100,000 presets,
// a text search and a browse refresh over it.
#include <kvplug/param/presetvalues.h>
#include <kvplug/presets/database.h>
#include <kvplug/presets/presets.h>

#include <benchmark/benchmark.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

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

const KVPlug::SimpleInitFileDataAdaptor<Steps>& adaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Steps> a;
  return a;
}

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
  auto p = store.insertPreset(0, KVLib::FS::Filename((s.dir / "One.preset").string()), std::any(Steps{}), "One");
  for (auto _ : state) p->save();
}
BENCHMARK(BM_SaveOnePreset)->Unit(benchmark::kMicrosecond);

constexpr int catalogueSize = 100000;
const char* const categoryNames[] = {"Pad", "Bass", "Lead", "Keys", "Drums", "Strings", "Brass", "FX", "Vocal", "Synth"};

void fill(KVPlug::Database& db, const std::vector<KVPlug::Database::PresetRef>& presets,
          const std::vector<KVPlug::Database::LibraryRef>& libs) {
  db.reserve(presets.size());
  std::vector<KVPlug::category_tag> sets;
  for (int i = 0; i < 10; ++i) sets.push_back(db.categorySet({categoryNames[i], categoryNames[(i + 3) % 10]}));
  std::vector<KVPlug::category_tag> libTags;
  for (const auto& l : libs) libTags.push_back(db.addLibrary(l));
  for (std::size_t i = 0; i < presets.size(); ++i) db.add(libTags[i % libTags.size()], sets[i % sets.size()], presets[i]);
}

struct Catalogue {
  Catalogue() {
    for (int l = 0; l < 10; ++l)
      libs.push_back(KVLib::makeRef<KVPlug::Library>(adaptor(), KVLib::URL::fromPath("/libraries/L" + std::to_string(l) + ".preset")));
    for (int i = 0; i < catalogueSize; ++i)
      presets.push_back(KVLib::makeRef<KVPlug::Preset>(
          adaptor(), KVLib::URL::fromPath("/presets/" + std::string(categoryNames[i % 10]) + std::to_string(i) + ".preset")));
  }
  std::vector<KVPlug::Database::LibraryRef> libs;
  std::vector<KVPlug::Database::PresetRef> presets;
};

const Catalogue& catalogue() {
  static const Catalogue c;
  return c;
}

// Presets added in table order (their locations ascend), as a library scan delivers them.
void BM_CatalogueAfterReserve(benchmark::State& state) {
  auto sorted = catalogue().presets;
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a->url().text() < b->url().text(); });
  for (auto _ : state) {
    KVPlug::Database db;
    fill(db, sorted, catalogue().libs);
    benchmark::DoNotOptimize(db.presetCount());
  }
}
BENCHMARK(BM_CatalogueAfterReserve)->Unit(benchmark::kMillisecond);

void BM_TextSearch(benchmark::State& state) {
  KVPlug::Database db;
  fill(db, catalogue().presets, catalogue().libs);
  for (auto _ : state) {
    db.search("bass 123", KVPlug::Database::Match::All);
    benchmark::DoNotOptimize(db.presets().container()->size());
  }
}
BENCHMARK(BM_TextSearch)->Unit(benchmark::kMillisecond);

void BM_BrowseRefresh(benchmark::State& state) {
  KVPlug::Database db;
  fill(db, catalogue().presets, catalogue().libs);
  db.selectLibrary(db.libraryTag(catalogue().libs[0]));
  const KVPlug::category_tag pad = db.addCategory("Pad"), bass = db.addCategory("Bass");
  bool flip = false;
  for (auto _ : state) {
    db.selectCategory((flip = !flip) ? pad : bass);
    benchmark::DoNotOptimize(db.presets().container()->size());
  }
}
BENCHMARK(BM_BrowseRefresh)->Unit(benchmark::kMillisecond);

} // namespace
