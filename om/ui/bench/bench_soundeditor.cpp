// The sound editor's costs over a program of one sound and 128 regions: building the editor with
// every page; one poll of all its models with nothing changed, and one after the region
// selection changed; an Alt write of one control over all 128 selected regions; and the recall
// of a modulation matrix preset (all sixteen rows, with its undo record).
#include <om/ui/panels/soundeditor/modpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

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

#include <memory>
#include <optional>
#include <string>

namespace {

using KVLib::Ref;

constexpr int regionCount = 128;

// A plug-in with the editor's shared state and one slot playing a program of one sound whose
// group has 128 regions over one wave in memory.
Ref<OM::Wave> rootedWave() {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = 1000;
  info.channels = 1;
  info.rootKey = 60;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(1000, 1));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/w"), source, &OM::defaultWaveContext());
}

// One region a key, all velocities.
std::vector<Ref<OM::Region>> keyRegions(const Ref<OM::Wave>& wave) {
  std::vector<Ref<OM::Region>> regions;
  for (int r = 0; r < regionCount; ++r)
    regions.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave),
                                                 OM::Mapping::Mode::RAM, std::nullopt,
                                                 Midi::Bounds{{std::int8_t(r), 0}, {std::int8_t(r), 127}}));
  return regions;
}

struct Rig : OMBench::SlotRig {
  Rig() : Rig(rootedWave()) {}
  explicit Rig(const Ref<OM::Wave>& wave) : SlotRig({wave}, keyRegions(wave)) {}
};

void BM_BuildSoundEditor(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    auto editor = KVLib::makeRef<OM::Ui::SoundEditor>(*rig.slot);
    benchmark::DoNotOptimize(editor.get());
  }
}
BENCHMARK(BM_BuildSoundEditor)->Unit(benchmark::kMillisecond);

void BM_PollNothingChanged(benchmark::State& state) {
  Rig rig;
  auto editor = KVLib::makeRef<OM::Ui::SoundEditor>(*rig.slot);
  editor->poll();
  for (auto _ : state) editor->poll();
}
BENCHMARK(BM_PollNothingChanged)->Unit(benchmark::kMicrosecond);

// The region selection's listener polls every model at once.
void BM_PollAfterRegionChange(benchmark::State& state) {
  Rig rig;
  auto editor = KVLib::makeRef<OM::Ui::SoundEditor>(*rig.slot);
  rig.slot->regions().selectAndNotify(0, true);
  // Two regions that show different values.
  rig.plugin->bank().programs[0]->groups[0]->regions[1]->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
  rig.plugin->bank().programs[0]->groups[0]->regions[1]->offsets()->filterBalance = 0.5f;
  std::size_t next = 1;
  for (auto _ : state) {
    rig.slot->regions().selectAndNotify(next, true);
    next ^= 1;
  }
}
BENCHMARK(BM_PollAfterRegionChange)->Unit(benchmark::kMicrosecond);

void BM_AltWriteOver128Regions(benchmark::State& state) {
  Rig rig;
  auto editor = KVLib::makeRef<OM::Ui::SoundEditor>(*rig.slot);
  for (int r = 0; r < regionCount; ++r) rig.slot->regions().selectAndNotify(std::size_t(r), false);
  editor->offsetEdit = true;
  const auto& balance = editor->balanceModels().value;
  balance->setNumber(100);  // every region gets its offsets record
  std::int64_t n = 0;
  for (auto _ : state) balance->setNumber(n++ % 2 ? 200 : -200);
  editor->offsetEdit = false;
}
BENCHMARK(BM_AltWriteOver128Regions)->Unit(benchmark::kMicrosecond);

void BM_MatrixPresetRecall(benchmark::State& state) {
  Rig rig;
  OMEngine::Modulation::Matrix a, b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source(4), OMEngine::Modulation::Dest(1 + i), 0.5f, false);
    b[i] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source(5), OMEngine::Modulation::Dest(1 + i), -0.5f, true);
  }
  bool which = false;
  for (auto _ : state) {
    OM::Ui::SoundEditor::ModPanel::recall(*rig.slot, which ? a : b);
    which = !which;
  }
}
BENCHMARK(BM_MatrixPresetRecall)->Unit(benchmark::kMicrosecond);

} // namespace
