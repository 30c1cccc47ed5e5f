// The library's costs that users feel: opening an existing file, indexing in one transaction,
// and a table page and a search over 100,000 rows.
#include <om/library/library.h>

#include "library/libraryimpl.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using OM::Library;

// The random suffix keeps runs apart that share the temporary directory. The caller has to remove
// the folder.
std::string tempFolder(const char* name) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / (std::string("ombench-") + name + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Makes up banks from two counts instead of reading files, so indexing is timed without any
// parsing.
struct Loader : Library::Loader {
  int programs = 0, samples = 0;
  std::optional<int> detectKind(const KVLib::URL& url) override {
    return url.text().ends_with(".omb") ? std::optional<int>(0) : std::nullopt;
  }
  Bank load(const KVLib::URL& url, int, OM::ProcessCallbacks&) override {
    Bank b;
    for (int p = 0; p < programs; ++p) {
      Item item{KVLib::URL(url.text() + "#p" + std::to_string(p)), "Grand Piano " + std::to_string(p), {}};
      // The division is whole: 1000 samples over 100 programs give 10 each, and a remainder would
      // be dropped. With no programs the outer loop does not run, so nothing divides by zero.
      for (int s = 0; s < samples / programs; ++s) {
        const std::string n = "kick " + std::to_string(p) + "_" + std::to_string(s);
        // The name contains a space, so it is escaped for the URL and kept plain as the wave's
        // name.
        item.waves.push_back({KVLib::URL("file:///samples/" + KVLib::URL::escape(n) + ".wav"), n});
      }
      b.programs.push_back(std::move(item));
    }
    return b;
  }
};

void BM_OpenExisting(benchmark::State& state) {
  const std::string folder = tempFolder("open");
  { Library lib{KVLib::FS::Filename(folder)}; }
  for (auto _ : state) {
    // Opens the database file that the Library above created. The object goes out of scope in the
    // iteration, so closing is timed too.
    auto impl = std::make_shared<Library::Impl>(KVLib::FS::Filename(folder + "/library.db"));
    benchmark::DoNotOptimize(impl.get());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMillisecond);

// 100 programs using 1,000 samples, recorded in one run.
void BM_Index(benchmark::State& state) {
  const std::string folder = tempFolder("index");
  std::ofstream(folder + "/bank.omb") << "x";
  Loader loader;
  loader.programs = 100;
  loader.samples = 1000;
  OM::ProcessCallbacks callbacks;
  for (auto _ : state) {
    state.PauseTiming();
    // The database goes together with SQLite's side files, since a leftover log must not meet a
    // new database. The previous Library is already closed by then.
    std::filesystem::remove(folder + "/library.db");
    std::filesystem::remove(folder + "/library.db-wal");
    std::filesystem::remove(folder + "/library.db-shm");
    auto lib = std::make_unique<Library>(KVLib::FS::Filename(folder));
    state.ResumeTiming();
    lib->add(loader, {KVLib::URL::fromPath(folder + "/bank.omb")}, callbacks);
    state.PauseTiming();
    // Closes the database outside the timing and before the next iteration deletes its files.
    lib.reset();
    state.ResumeTiming();
  }
  // The 1000 here and the 100 below repeat the loader's counts and must change with them.
  state.counters["samples/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["programs/s"] = benchmark::Counter(100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond);

struct Big {
  Big() : folder(tempFolder("big")), lib(KVLib::FS::Filename(folder)) {
    auto& db = lib.impl()->database();
    // One transaction for all rows; otherwise SQLite would commit each of the 100,000 inserts
    // separately.
    db.exec("BEGIN");
    db.exec("INSERT INTO CONTAINERS(URL, FILE) VALUES('file:///lib/', '/lib')");
    // The literal parent 1 relies on the container above being the first row of a new database.
    Library::Statement s(db.getHandle(), "INSERT INTO SAMPLES(URL, NAME, PARENT) VALUES(?, ?, 1)");
    for (int i = 0; i < 100000; ++i) {
      Library::Statement::Scope scope(s);
      const std::string name = "sample " + std::to_string(i);
      s.bind("file:///lib/" + std::to_string(i) + ".wav", name).exec();
    }
    db.exec("COMMIT");
  }
  ~Big() { std::filesystem::remove_all(folder); }
  std::string folder;
  Library lib;
};

// Built on the first call and shared by the page and search benchmarks, which call it before their
// loops, so filling the table is not timed.
Big& big() {
  static Big b;
  return b;
}

// A page sorted by name, at the given depth (every read outside the cached page).
void BM_Page(benchmark::State& state) {
  auto [model, sorter, ops] = big().lib.sampleModel();
  sorter->setSortOrder(0, KVUi::RowSorter::descending);
  model->rowCount();
  std::int64_t flip = 0;
  for (auto _ : state) {
    // Alternates between two places 200 rows apart: at depth 1000 the reads go to 1200, 1000, 1200
    // and so on.
    flip ^= 200;
    benchmark::DoNotOptimize(model->value(0, state.range(0) + flip));
  }
}
BENCHMARK(BM_Page)->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
  auto [model, sorter, ops] = big().lib.sampleModel();
  int i = 0;
  for (auto _ : state) {
    // Cycles through ten texts, "ple 90" to "ple 99", so that consecutive searches differ. Each
    // text occurs in 1,111 names: for 90 these are 90, 900 to 909, 9000 to 9099 and 90000 to
    // 90999.
    ops->setSearchText("ple 9" + std::to_string(i++ % 10));
    benchmark::DoNotOptimize(model->rowCount());
    benchmark::DoNotOptimize(model->value(0, 0));
  }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

} // namespace
