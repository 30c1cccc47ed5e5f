// The panels' costs: the slot panel rebuilding its views for 16 and 64 slots (a switch between
// two performances of that many slots, each of which builds every view anew), and the file
// panel's filter rule over a folder of 5,000 files.
#include <om/ui/panels/filepanel/filepanel.h>
#include <om/ui/panels/slotpanel/slotpanel.h>

#include <om/ui/commands/filegroups.h>
#include <om/ui/core/sharedstate.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/plugin/ombrix.h>

#include <kvlib/vfs/local.h>
#include <kvui/graphics/d2dsupport.h>

#include "slotrig.h"
#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using KVLib::Ref;

struct Rig : OMBench::PluginRig {
  explicit Rig(int slots) {
    OM::Bank bank;
    auto program = KVLib::makeRef<OM::Program>();
    bank.programs.push_back(program);
    for (const char* name : {"A", "B"}) {
      auto performance = KVLib::makeRef<OM::Performance>();
      performance->setName(name);
      for (int i = 0; i < slots; ++i) performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(i % 16, program, 0));
      bank.insertPerformance(performance);
    }
    bank.currentPerformance = bank.performances.front();
    plugin->loadBank(bank, true, false);
  }
};

void BM_SlotPanelRebuild(benchmark::State& state) {
  Rig rig(int(state.range(0)));
  auto panel = KVLib::makeRef<OM::Ui::SlotPanel>(rig.editor());
  auto& selection = sharedState(rig.editor()).performanceSelection();
  selection.setListAndNotify(&rig.plugin->bank().performances, sharedState(rig.editor()).bankGeneration());
  std::size_t next = 1;
  for (auto _ : state) {
    selection.selectAndNotify(next, true);
    next = 1 - next;
  }
  state.counters["views"] = double(panel->views().size());
}
BENCHMARK(BM_SlotPanelRebuild)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_FilterFiveThousandFiles(benchmark::State& state) {
  Rig rig(0);
  const std::filesystem::path dir = std::filesystem::path(rig.folder.string()) / "many";
  std::filesystem::create_directories(dir);
  const char* kinds[] = {".wav", ".WAV", ".flac", ".omprog", ".txt"};
  std::vector<KVLib::VFS::ItemRef> items;
  for (int i = 0; i < 5000; ++i) {
    const std::filesystem::path file = dir / ("f" + std::to_string(i) + kinds[i % 5]);
    std::ofstream(file) << "x";
    items.push_back(KVLib::VFS::ItemImpl::open(file.string()));
  }
  auto panel = KVLib::makeRef<OM::Ui::FilePanel>(rig.editor());
  const KVUi::FilterGroup& waves = OM::Ui::waveFileFilter();
  std::size_t shown = 0;
  for (auto _ : state) {
    shown = 0;
    for (const auto& item : items) shown += panel->accepts(item, waves) ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
  state.counters["shown"] = double(shown);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_FilterFiveThousandFiles)->Unit(benchmark::kMillisecond);

} // namespace
