// Unique naming: 1,000 programs named "Bass" added one after the other to a bank whose list
// already holds "Bass" and "Bass (1)" .. "Bass (10000)". Each new name is the first free number
// of the series, so a walk that restarts the list after every clash is quadratic in the list;
// the naming alone, then the whole add command (edit, undo record, insertion).
#include <om/ui/core/adding.h>
#include <om/ui/core/sharedstate.h>

#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/plugin/ombrix.h>

#include <kvlib/fs/filename.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

std::vector<Ref<OM::Program>> basses(int count) {
  std::vector<Ref<OM::Program>> list;
  for (int n = 0; n <= count; ++n) {
    list.push_back(KVLib::makeRef<OM::Program>());
    list.back()->setName(n ? "Bass (" + std::to_string(n) + ")" : std::string("Bass"));
  }
  return list;
}

void BM_UniqueNameOf1000BassAmong10000(benchmark::State& state) {
  const std::vector<Ref<OM::Program>> start = basses(10000);
  const auto nameOf = [](const Ref<OM::Program>& p) -> const std::string& { return p->name(); };
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Ref<OM::Program>> list = start;
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      list.push_back(KVLib::makeRef<OM::Program>());
      list.back()->setName(OM::uniqueName(std::string("Bass"), list, nameOf));
    }
    benchmark::DoNotOptimize(list.back()->name());
  }
}
BENCHMARK(BM_UniqueNameOf1000BassAmong10000)->Unit(benchmark::kMillisecond);

void BM_AddProgram1000BassAmong10000(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "omui_bench_naming";
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    state.PauseTiming();
    auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
    OM::Bank bank;
    for (const auto& p : basses(10000)) bank.programs.push_back(p);
    plugin->loadBank(std::move(bank), true, false);
    OM::Ui::Editor& editor = OM::Ui::EditingRoot::of(*plugin);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      auto program = KVLib::makeRef<OM::Program>();
      program->setName("Bass");
      OM::Ui::addProgram(editor, program);
    }
    state.PauseTiming();
    benchmark::DoNotOptimize(plugin->editedBank().programs.back()->name());
    plugin.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddProgram1000BassAmong10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
