// Batch conversion of 100 short WAV files (1000 frames each, made by sox) into a folder on tmpfs:
// "files/s" is the conversion rate, loading, checking the protected set and writing included.
#include <om/ui/commands/batch.h>
#include <om/ui/core/sharedstate.h>

#include <om/plugin/ombrix.h>
#include <om/ui/core/product.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Folder {
  explicit Folder(const fs::path& root) {
    std::random_device rd;
    path = root / ("ombench-" + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Answers every folder request with the destination; asks nothing else.
struct Destination : OM::Ui::WindowServices {
  explicit Destination(std::string folder) : folder(std::move(folder)) {}
  std::optional<std::vector<std::string>> chooseFiles(const FileRequest&) override {
    return std::vector<std::string>{folder};
  }
  std::string folder;
};

void BM_BatchConvertWaves(benchmark::State& state) {
  const fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  Folder work(fs::temp_directory_path());
  Folder sources(work.path);
  const fs::path one = sources.path / "one.wav";
  const std::string sox = "sox -r 44100 -c 1 -n -b 16 '" + one.string() + "' synth 1000s sine 440 2>/dev/null";
  if (std::system(sox.c_str()) != 0) {
    state.SkipWithError("sox is missing");
    return;
  }
  std::vector<KVLib::URL> urls;
  for (int i = 0; i < 100; ++i) {
    const fs::path f = sources.path / ("w" + std::to_string(i) + ".wav");
    fs::copy_file(one, f);
    urls.push_back(KVLib::URL::fromPath(f.string()));
  }
  fs::remove(one);
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(work.path.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  OM::Ui::Editor& editor = OM::Ui::EditingRoot::of(*plugin);
  std::size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Folder dest(shm);
    sharedState(editor).setWindowServices(std::make_unique<Destination>(dest.path.string()));
    state.ResumeTiming();
    const OM::Ui::BatchResult r = OM::Ui::batchConvert(editor, urls);
    files += r.written.size();
    state.PauseTiming();
    if (r.written.size() != urls.size()) state.SkipWithError("not every file was converted");
    state.ResumeTiming();
  }
  sharedState(editor).setWindowServices(nullptr);
  state.counters["files/s"] = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchConvertWaves)->Unit(benchmark::kMillisecond);

} // namespace
