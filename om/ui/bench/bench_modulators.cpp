// The LFO, step-sequencer and envelope pages' costs: a step-count change from 16 to 128 steps and
// back (resampling under the plug-in mutex, the page's enabling), one idle poll of every page's
// models of the sound editor with nothing changed, a step drawn through the grid's sequence, the
// LFO page's own poll of its activity light while a voice plays, and, painted offscreen, a
// 400×150 envelope view with its ghost, a repaint of the 128-step grid and one step of a point
// drag (the model write and the repaint it asks for).
#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/soundeditor/envpanel.h>
#include <om/ui/panels/soundeditor/lfopanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/soundshape.h>
#include <om/model/wave.h>

#include <kvplug/uix/views/seqview.h>
#include <kvui/graphics/graphics.h>

#include <kvui/graphics/d2dsupport.h>
#include <kvui/widgets/tabbedpane.h>

#include "slotrig.h"
#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using KVLib::Ref;
using OM::Ui::SoundEditor;

struct Rig : OMBench::PluginRig {
  // withRegion: one group on a sound with one region, selected, whose offsets the tests set.
  explicit Rig(bool withRegion = false) {
    OM::Bank bank;
    auto p = KVLib::makeRef<OM::Program>();
    if (withRegion) {
      auto shape = KVLib::makeRef<OM::SoundParams>("S");
      p->soundShapes.push_back(shape);
      auto group = KVLib::makeRef<OM::Group>("G");
      group->sound = shape;
      const Midi::Bounds all{{0, 0}, {127, 127}};
      group->regions.push_back(KVLib::makeRef<OM::Region>(
          OM::Mapping::Source(std::in_place_index<0>, OM::Wave::builtin(KVLib::URL("builtin://#OSC%3ASaw"))),
          OM::Mapping::Mode::Auto, std::nullopt, all));
      p->groups.push_back(group);
      program = p;
    }
    loadOnSlot0(bank, p);
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->currentPerformance()->slots[0]);
    sound = KVLib::makeRef<SoundEditor>(*slot);
    if (withRegion) slot->regions().selectAndNotify(0, true);
  }
  ~Rig() {
    sound = nullptr;
    slot.reset();
  }
  SoundEditor::SeqPanel& seq(std::size_t i) { return dynamic_cast<SoundEditor::SeqPanel&>(*sound->envTabs()->page(2 + i)); }
  SoundEditor::LfoPanel& lfo(std::size_t i) { return dynamic_cast<SoundEditor::LfoPanel&>(*sound->lfoTabs()->page(i)); }
  SoundEditor::EnvPanel& env(std::size_t i) { return dynamic_cast<SoundEditor::EnvPanel&>(*sound->envTabs()->page(i)); }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
  Ref<SoundEditor> sound;
  Ref<OM::Program> program;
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

// The general envelope's view at 400×150 with the sound's own envelope drawn behind: the lead
// region offsets a level and a time.
void BM_EnvelopeViewWithGhostPaint(benchmark::State& state) {
  Rig rig(true);
  auto& shape = *rig.program->soundShapes[0];
  shape.env[0].level = {-0.5f, 1.0f, 0.3f, 0.0f};
  auto& region = *rig.program->groups[0]->regions[0];
  region.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
  region.offsets()->env[0].level[2] = 0.4f;
  region.offsets()->env[0].time[1] = 300.0f;
  rig.sound->poll();
  auto* view = rig.env(0).view();
  view->setBounds({0, 0, 400, 150});
  KVUi::Graphics g(400, 150, 0, KVUi::Point(1, 1));
  view->paintComponent(g);
  if (!view->ghostShown()) state.SkipWithError("no ghost");
  for (auto _ : state) {
    // A changed level each time, so the curve is built again as after an edit.
    shape.env[0].level[1] = shape.env[0].level[1] == 1.0f ? 0.9f : 1.0f;
    rig.sound->poll();
    KVUi::Graphics::DrawScope d(g);
    view->paintComponent(g);
  }
}
BENCHMARK(BM_EnvelopeViewWithGhostPaint)->Unit(benchmark::kMicrosecond);

void BM_GridRepaintOf128Steps(benchmark::State& state) {
  Rig rig;
  auto& page = rig.seq(0);
  page.steps->setNumber(5);
  auto* grid = page.grid();
  auto& sequence = *grid->sequence();
  for (std::size_t i = 0; i < sequence.size(); ++i) sequence.set_value(i, double(i % 17) / 8.0 - 1.0);
  grid->setBounds({0, 0, 640, 160});
  KVUi::Graphics g(640, 160, 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    KVUi::Graphics::DrawScope d(g);
    grid->paintComponent(g);
  }
  state.SetItemsProcessed(128 * state.iterations());
}
BENCHMARK(BM_GridRepaintOf128Steps)->Unit(benchmark::kMicrosecond);

// One step of a drag on the amp envelope's first decay point: the time model written (through
// the remap, the undoable sound edit) and the view painted again.
void BM_EnvelopePointDragStep(benchmark::State& state) {
  Rig rig(true);
  SoundEditor::AegPanel* aeg = nullptr;
  std::vector<KVUi::Component*> todo{rig.sound.get()};
  while (!aeg && !todo.empty()) {
    KVUi::Component* c = todo.back();
    todo.pop_back();
    aeg = dynamic_cast<SoundEditor::AegPanel*>(c);
    for (const auto& child : c->children()) todo.push_back(child.get());
  }
  if (!aeg) {
    state.SkipWithError("no amp envelope page");
    return;
  }
  auto* view = aeg->view();
  view->setBounds({0, 0, 400, 150});
  KVUi::Graphics g(400, 150, 0, KVUi::Point(1, 1));
  auto& model = *aeg->decay1.value;
  const std::int64_t lo = model.maximum() / 4, hi = model.maximum() / 2;
  std::int64_t n = lo;
  std::size_t steps = 0;
  for (auto _ : state) {
    n = n >= hi ? lo : n + 1000;
    model.setNumber(n);
    if (++steps % 1024 == 0) {
      // Outside a gesture every write is an undo step: the queue is emptied now and then.
      state.PauseTiming();
      rig.editor().undoQueue().clear();
      state.ResumeTiming();
    }
    KVUi::Graphics::DrawScope d(g);
    view->paintComponent(g);
  }
}
BENCHMARK(BM_EnvelopePointDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
