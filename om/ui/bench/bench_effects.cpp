// The effects and arpeggiator panels' costs: one gesture's begin and commit through the gesture state over the
// arpeggiator's slot snapshot, an effect type switch with its processor (and its undo), and one
// idle poll of the effects page's and the arpeggiator tab's models with nothing changed.
#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/arp/arp.h>
#include <om/ui/panels/editing.h>
#include <om/ui/panels/effects/effects.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/plugin/ombrix.h>

#include <kvui/graphics/d2dsupport.h>
#include <kvui/models/edittags.h>

#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using KVLib::Ref;

struct Rig {
  Rig() {
    host.start(48000, 256);
    OM::Bank bank;
    auto p = KVLib::makeRef<OM::Program>();
    bank.programs.push_back(p);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
    performance->effects[0].setType(OMEngine::FxType::Chorus);
    bank.insertPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(bank, true, false);
  }
  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }

  KVTest::TempFolder folder{"omui-bench-panels"};
  KVTest::CallLog calls;
  Ref<OM::Ombrix> plugin =
      KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::HeadlessHost host{Ref<KVPlug::AudioPlugin>(plugin), calls};
};

void BM_GestureBeginAndCommitOverTheArpSnapshot(benchmark::State& state) {
  Rig rig;
  OM::Ui::SlotEditor slot(rig.editor(), rig.plugin->currentPerformance()->slots[0]);
  OM::Ui::StatefulEditing editing;
  auto widget = KVLib::makeRef<KVUi::Component>();
  std::uint8_t octave = 0;
  for (auto _ : state) {
    editing.handleEvent(slot, widget.get(), KVUi::Tags::editBegin, OM::Ui::State::Arpeggiator);
    {
      OM::Ui::ProductLock lock(slot.root());
      slot.slot().arpPatterns[0].octave = (octave ^= 1);
    }
    editing.handleEvent(slot, widget.get(), KVUi::Tags::editChange, OM::Ui::State::Arpeggiator);
    editing.handleEvent(slot, widget.get(), KVUi::Tags::editEnd, OM::Ui::State::Arpeggiator);
  }
}
BENCHMARK(BM_GestureBeginAndCommitOverTheArpSnapshot)->Unit(benchmark::kMicrosecond);

void BM_EffectTypeSwitch(benchmark::State& state) {
  Rig rig;
  bool delay = false;
  for (auto _ : state) {
    delay = !delay;
    OM::Ui::switchEffectType(rig.editor(), 0, delay ? OMEngine::FxType::Delay : OMEngine::FxType::Chorus);
  }
}
BENCHMARK(BM_EffectTypeSwitch)->Unit(benchmark::kMicrosecond);

void BM_IdlePollOfEffectsAndArpeggiatorUnchanged(benchmark::State& state) {
  KVUi::UiResourceAchor anchor;
  Rig rig;
  OM::Ui::SlotEditor slot(rig.editor(), rig.plugin->currentPerformance()->slots[0]);
  auto effects = KVLib::makeRef<OM::Ui::FXPanel>(rig.editor());
  auto arp = KVLib::makeRef<OM::Ui::ArpPanel>(slot);
  // The window is open: its models are polled.
  rig.editor().setActive(true);
  for (auto _ : state) rig.editor().pollSource().poll();
}
BENCHMARK(BM_IdlePollOfEffectsAndArpeggiatorUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
