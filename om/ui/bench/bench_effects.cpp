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

#include "slotrig.h"
#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using KVLib::Ref;

struct Rig : OMBench::PluginRig {
  Rig() {
    OM::Bank bank;
    loadOnSlot0(bank, KVLib::makeRef<OM::Program>(),
                [](OM::Performance& p) { p.effects[0].setType(OMEngine::FxType::Chorus); });
  }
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
