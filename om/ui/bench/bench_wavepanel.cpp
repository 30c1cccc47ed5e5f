// The wave tab's costs over 1,000 selected waves: every enable test of the wave menu and its
// submenus, as opening the menus runs them (the channel and wavetable tests visit every selected
// wave); and restoring the panel's saved state (the split pane's sizes and the three dialog
// settings read back through the preset texts).
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/waveeditor/wavepanel.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>

#include "slotrig.h"
#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using KVLib::Ref;

Ref<OM::Wave> memoryWave(int n) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = 1000;
  info.channels = 2;
  info.rootKey = 60;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(1000, 2));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + std::to_string(n)), source, &OM::defaultWaveContext());
}

// A program of one group with 1,000 regions, each on a stereo wave of its own, all selected.
std::vector<Ref<OM::Wave>> stereoWaves() {
  std::vector<Ref<OM::Wave>> waves;
  for (int i = 0; i < 1000; ++i) waves.push_back(memoryWave(i));
  return waves;
}

std::vector<Ref<OM::Region>> regionsOver(const std::vector<Ref<OM::Wave>>& waves) {
  std::vector<Ref<OM::Region>> regions;
  for (const Ref<OM::Wave>& wave : waves)
    regions.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave),
                                                 OM::Mapping::Mode::RAM, std::nullopt, OM::Region::fullBounds));
  return regions;
}

struct Rig : OMBench::SlotRig {
  Rig() : Rig(stereoWaves()) {}
  explicit Rig(const std::vector<Ref<OM::Wave>>& waves) : SlotRig(waves, regionsOver(waves)) {
    const std::size_t n = slot->waves().list() ? slot->waves().list()->size() : 0;
    for (std::size_t i = 0; i < n; ++i) slot->waves().selectAndNotify(i, false);
    panel = KVLib::makeRef<OM::Ui::WavePanel>(*slot, OM::Ui::WavePanel::Pages{});
  }
  ~Rig() { panel = nullptr; }

  Ref<OM::Ui::WavePanel> panel;
};

// Every enabled test of the menu and its submenus; how many ran.
int runTests(const KVUi::Menu& menu, int& enabled) {
  int n = 0;
  for (const auto& i : menu.items()) {
    if (i->enabledTest) {
      ++n;
      enabled += i->enabledTest() ? 1 : 0;
    }
    if (i->submenu) n += runTests(*i->submenu, enabled);
  }
  return n;
}

void BM_WaveMenuEveryEnableTestOver1000Waves(benchmark::State& state) {
  Rig rig;
  if (rig.slot->waves().size() < 1000) {
    state.SkipWithError("the waves are not selected");
    return;
  }
  int tests = 0;
  for (auto _ : state) {
    int enabled = 0;
    tests = runTests(rig.panel->contextMenu(), enabled);
    benchmark::DoNotOptimize(enabled);
  }
  state.counters["tests"] = tests;
}
BENCHMARK(BM_WaveMenuEveryEnableTestOver1000Waves)->Unit(benchmark::kMillisecond);

void BM_WavePanelRestoreState(benchmark::State& state) {
  Rig rig;
  rig.panel->dialogSettings().pitchShift = -250;
  rig.panel->dialogSettings().spliceMapOptions.sampleName = "{B}_{K}";
  const std::vector<std::uint8_t> blob = *rig.panel->saveState();
  for (auto _ : state) rig.panel->restoreState(blob);
  state.counters["bytes"] = double(blob.size());
}
BENCHMARK(BM_WavePanelRestoreState)->Unit(benchmark::kMicrosecond);

} // namespace
