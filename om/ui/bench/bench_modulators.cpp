// The LFO and step-sequencer pages' costs: a step-count change from 16 to 128 steps and back
// (resampling under the plug-in mutex, the page's enabling), one idle poll of every page's models
// of the sound editor with nothing changed, a step drawn through the grid's sequence, and the
// LFO page's own poll of its activity light while a voice plays.
#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/soundeditor/lfopanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include <kvui/graphics/d2dsupport.h>
#include <kvui/widgets/tabbedpane.h>

#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using KVLib::Ref;
using OM::Ui::SoundEditor;

struct Rig {
  Rig() {
    host.start(48000, 256);
    OM::Bank bank;
    auto p = KVLib::makeRef<OM::Program>();
    bank.programs.push_back(p);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->currentPerformance()->slots[0]);
    sound = KVLib::makeRef<SoundEditor>(*slot);
  }
  ~Rig() {
    sound = nullptr;
    slot.reset();
  }
  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  SoundEditor::SeqPanel& seq(std::size_t i) { return dynamic_cast<SoundEditor::SeqPanel&>(*sound->envTabs()->page(2 + i)); }
  SoundEditor::LfoPanel& lfo(std::size_t i) { return dynamic_cast<SoundEditor::LfoPanel&>(*sound->lfoTabs()->page(i)); }

  KVUi::UiResourceAchor anchor;
  KVTest::TempFolder folder{"omui-bench-modulators"};
  KVTest::CallLog calls;
  Ref<OM::Ombrix> plugin =
      KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::HeadlessHost host{Ref<KVPlug::AudioPlugin>(plugin), calls};
  std::unique_ptr<OM::Ui::SlotEditor> slot;
  Ref<SoundEditor> sound;
};

// Two changes per iteration: 16 to 128, then back.
void BM_StepCountChange16To128(benchmark::State& state) {
  Rig rig;
  auto& page = rig.seq(0);
  page.steps->setNumber(2);
  for (auto _ : state) {
    page.steps->setNumber(5);
    page.steps->setNumber(2);
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_StepCountChange16To128)->Unit(benchmark::kMicrosecond);

void BM_IdlePollOfTheSoundEditorUnchanged(benchmark::State& state) {
  Rig rig;
  for (std::size_t i = 0; i < 3; ++i) rig.seq(i).steps->setNumber(5);
  rig.sound->poll();
  for (auto _ : state) rig.sound->poll();
}
BENCHMARK(BM_IdlePollOfTheSoundEditorUnchanged)->Unit(benchmark::kMicrosecond);

void BM_StepDrawnThroughTheGrid(benchmark::State& state) {
  Rig rig;
  auto& page = rig.seq(1);
  page.steps->setNumber(5);
  auto& sequence = *page.grid()->sequence();
  std::size_t i = 0;
  for (auto _ : state) {
    sequence.set_value(i, double(i % 255) / 127.0 - 1.0);
    ++i;
  }
}
BENCHMARK(BM_StepDrawnThroughTheGrid)->Unit(benchmark::kMicrosecond);

void BM_ActivityPollWithNoVoice(benchmark::State& state) {
  Rig rig;
  auto& page = rig.lfo(0);
  for (auto _ : state) page.pollAll();
}
BENCHMARK(BM_ActivityPollWithNoVoice)->Unit(benchmark::kMicrosecond);

} // namespace
