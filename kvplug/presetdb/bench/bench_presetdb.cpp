// The preset database at the size of a large collection: cataloguing 100,000 presets, a text
// search and a browse refresh over them.
#include <kvplug/presetdb/database.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Times three uses of the database over a shared set of 100,000 presets in ten libraries: filling
// an empty database, a word search, and switching the browsed category. The references are built
// once, in a function-local static, and exist before a timed loop starts. The databases are made
// with the default arguments and so search synchronously, which puts the whole search inside the
// timed call.
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
  void readPreset(const KVLib::IniFile&) {}
  void writePreset(KVLib::IniFile&) const {}
};

const KVPlug::SimpleInitFileDataAdaptor<Nothing>& adaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<Nothing> a;
  return a;
}

constexpr int catalogueSize = 100000;
const char* const categoryNames[] = {"Pad", "Bass", "Lead", "Keys", "Drums", "Strings", "Brass", "FX", "Vocal", "Synth"};

void fill(KVPlug::Database& db, const std::vector<KVPlug::Database::PresetRef>& presets,
          const std::vector<KVPlug::Database::LibraryRef>& libs) {
  db.reserve(presets.size());
  std::vector<KVPlug::category_tag> sets;
  // Set i pairs names i and i + 3, wrapping at ten, so that set 8 is Vocal and Bass.
  for (int i = 0; i < 10; ++i) sets.push_back(db.categorySet({categoryNames[i], categoryNames[(i + 3) % 10]}));
  std::vector<KVPlug::category_tag> libTags;
  for (const auto& l : libs) libTags.push_back(db.addLibrary(l));
  // With ten libraries and ten sets both remainders agree: preset 123 gets library 3 and set 3.
  // libs must not be empty, or the remainder divides by zero.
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
  // The same order as the database's default, so add finds each place at the end with one
  // comparison.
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
    // The word "bass" brings in the Bass category and "123" brings in none; sets 1 and 8 carry
    // Bass, so 20,000 presets pass on category.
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
