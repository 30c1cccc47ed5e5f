// The slot strip's costs: one idle poll of its models with nothing changed (the editor's poll
// and the MIDI light's own tick), and one dial gesture's begin and commit through the gesture
// state over the slot's snapshot.
#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>
#include <om/ui/panels/slotpanel/slotstrip.h>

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
    loadOnSlot0(bank, KVLib::makeRef<OM::Program>());
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->currentPerformance()->slots[0]);
    strip = KVLib::makeRef<OM::Ui::SlotEditor2>(*slot, KVLib::makeRef<KVUi::Panel>(), Ref<KVUi::TransferHandler>());
  }
  ~Rig() {
    strip = nullptr;
    slot.reset();
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
  Ref<OM::Ui::SlotEditor2> strip;
};

void BM_SlotStripIdlePollUnchanged(benchmark::State& state) {
  Rig rig;
  // The window is open: its models are polled.
  rig.editor().setActive(true);
  KVUi::Component* light = rig.strip->control("active");
  for (auto _ : state) {
    rig.slot->pollSource().poll();
    light->idle();
  }
}
BENCHMARK(BM_SlotStripIdlePollUnchanged)->Unit(benchmark::kMicrosecond);

void BM_SlotStripDialGestureOverTheSlotSnapshot(benchmark::State& state) {
  Rig rig;
  OM::Ui::StatefulEditing editing;
  KVUi::Component* dial = rig.strip->control("slot-volume");
  float volume = 1.0f;
  for (auto _ : state) {
    editing.handleEvent(*rig.slot, dial, KVUi::Tags::editBegin, OM::Ui::State::ProgramSlot);
    {
      OM::Ui::ProductLock lock(rig.slot->root());
      rig.slot->slot().volume = (volume = 1.5f - volume);
    }
    editing.handleEvent(*rig.slot, dial, KVUi::Tags::editChange, OM::Ui::State::ProgramSlot);
    editing.handleEvent(*rig.slot, dial, KVUi::Tags::editEnd, OM::Ui::State::ProgramSlot);
  }
}
BENCHMARK(BM_SlotStripDialGestureOverTheSlotSnapshot)->Unit(benchmark::kMicrosecond);

} // namespace
