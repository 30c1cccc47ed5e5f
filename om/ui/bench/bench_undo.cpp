// The undo actions' costs on big programs: an undo of a 10,000-region list (the exchange under
// the plug-in mutex is constant in the length; the search for dropped items is not) and of the
// 128 automation values, the snapshots and commit of the region, key-switch and region-list
// states with everything selected on 64 groups of 4,000 regions, and the search for the items
// a list step dropped (quadratic in the length, as it walks the live list per item). The time
// the plug-in mutex is held is measured inside the lock, from taking it to releasing it; the
// check after a segment move is timed on its own over 20,000 regions.
#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/copyitems.h>
#include <om/ui/undo/copylist.h>

#include <kvlib/fs/filename.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using KVLib::Ref;
using OM::Ui::State;

// A thousand silent frames without a sample rate.
Ref<OM::Wave> memoryWave() {
  return OMBench::memoryWave("0", KVPlug::Wave::Data(1000, 1), KVPlug::Wave::Info::NoSampleRate);
}

Ref<OM::Region> region(const Ref<OM::Wave>& w) {
  return KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, w), OM::Mapping::Mode::RAM,
                                    std::nullopt, Midi::Bounds{{0, 0}, {127, 127}});
}

// The time the undo actions hold the plug-in mutex, summed from the outermost lock taken to its
// release (benchmarks run on one thread).
struct Held {
  static inline std::chrono::steady_clock::time_point since;
  static inline std::chrono::nanoseconds total{};
  static inline int depth = 0;
  static void observe(bool taken) {
    const auto now = std::chrono::steady_clock::now();
    if (taken && depth++ == 0) since = now;
    if (!taken && --depth == 0) total += now - since;
  }
  static double seconds() { return std::chrono::duration<double>(total).count(); }
};

// A plug-in with an editor whose slot editor edits a program of `groups` groups and `regions`
// regions in all. With `segmented`, the wave has two forward segments and is listed in the
// bank, and every fourth region plays the first segment as its range.
struct Setup {
  Setup(std::size_t groups, std::size_t regions, bool segmented = false) {
    const auto dir = std::filesystem::temp_directory_path() / "omui_bench_undo";
    std::filesystem::create_directories(dir);
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
    wave = memoryWave();
    if (segmented)
      wave->info().loops = {KVPlug::Wave::Segment("a", 0, 500, KVPlug::Wave::Segment::Mode::Forward),
                            KVPlug::Wave::Segment("b", 500, 900, KVPlug::Wave::Segment::Mode::Forward)};
    auto program = KVLib::makeRef<OM::Program>();
    auto shape = KVLib::makeRef<OM::SoundParams>("s");
    program->soundShapes.push_back(shape);
    for (std::size_t g = 0; g < groups; ++g) {
      auto group = KVLib::makeRef<OM::Group>(std::to_string(g));
      group->sound = shape;
      for (std::size_t r = g; r < regions; r += groups) {
        group->regions.push_back(region(wave));
        if (segmented && r % 4 == 0) group->regions.back()->setRange(0);
      }
      program->groups.push_back(group);
    }
    OM::Bank bank;
    if (segmented) bank.addWave(wave);
    auto performance = KVLib::makeRef<OM::Performance>();
    performance->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0u, program, 0));
    bank.addPerformance(performance);
    bank.currentPerformance = performance;
    plugin->loadBank(std::move(bank), true, false);
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
  }
  ~Setup() {
    slot.reset();
    plugin.reset();
  }
  OM::Ui::Editor& editor() { return OM::Ui::EditingRoot::of(*plugin); }
  void selectAll() {
    for (std::size_t i = 0; i < slot->program().groups.size(); ++i) slot->groups().selectAndNotify(i, false);
    for (std::size_t i = 0; i < slot->group().regions.size(); ++i) slot->regions().selectAndNotify(i, false);
    slot->sounds().selectAndNotify(0, true);
  }

  Ref<OM::Ombrix> plugin;
  Ref<OM::Wave> wave;
  std::unique_ptr<OM::Ui::SlotEditor> slot;
};

// One step that reorders the one group's regions, everything selected.
void reorderRegions(Setup& s) {
  s.selectAll();
  OM::Ui::Editor::Edit e(*s.slot, State::RegionList);
  OM::Ui::ProductLock lock(s.slot->root());
  auto& list = s.slot->group().regions;
  std::swap(list.front(), list.back());
}

// One step over all 128 automation values.
void fillAutomation(Setup& s) {
  OM::Ui::Editor::Edit e(s.editor(), State::AutoParams);
  OM::Ui::ProductLock lock(s.slot->root());
  s.plugin->editedBank().automationOffsets.fill(0.5f);
}

// Undo and redo of the step; with `held`, each iteration's time is the time the undo held the
// mutex, measured inside the lock.
void undoRedo(benchmark::State& state, Setup& s, bool held) {
  if (held) OM::Ui::UndoLock::observeHolds(&Held::observe);
  for (auto _ : state) {
    Held::total = {};
    s.editor().undo();
    if (held) state.SetIterationTime(Held::seconds());
    s.editor().redo();
  }
  OM::Ui::UndoLock::observeHolds(nullptr);
  if (!held) state.SetItemsProcessed(state.iterations() * 2);
}

// Undo and redo of a step that reordered one group's list of n regions.
void BM_UndoRegionList(benchmark::State& state) {
  Setup s(1, std::size_t(state.range(0)));
  reorderRegions(s);
  undoRedo(state, s, false);
}
BENCHMARK(BM_UndoRegionList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The mutex held by the undo of that step: the list and the counters trade places inside the lock,
// constant in the length.
void BM_UndoRegionListLockHeld(benchmark::State& state) {
  Setup s(1, std::size_t(state.range(0)));
  reorderRegions(s);
  undoRedo(state, s, true);
}
// Fixed counts: the manual time is so short that a time budget would take hours of whole undos.
BENCHMARK(BM_UndoRegionListLockHeld)->Arg(1000)->Arg(10000)->Iterations(30)->UseManualTime()->Unit(benchmark::kNanosecond);

// Undo and redo of one step over all 128 automation values.
void BM_UndoAutomationValues(benchmark::State& state) {
  Setup s(1, 1);
  fillAutomation(s);
  undoRedo(state, s, false);
}
BENCHMARK(BM_UndoAutomationValues)->Unit(benchmark::kMicrosecond);

// The mutex held by the undo of that step: 128 floats exchanged inside one lock.
void BM_UndoAutomationValuesLockHeld(benchmark::State& state) {
  Setup s(1, 1);
  fillAutomation(s);
  undoRedo(state, s, true);
}
BENCHMARK(BM_UndoAutomationValuesLockHeld)->Iterations(20000)->UseManualTime()->Unit(benchmark::kNanosecond);

// The check after a segment move on 20,000 regions of one wave: it walks every mapping of the
// bank and re-derives the play data of the 5,000 whose range is the moved segment.
void BM_SegmentMoveCheck(benchmark::State& state) {
  Setup s(64, 20000, true);
  auto& loops = s.wave->info().loops;
  KVPlug::Wave::Segment moved = loops[0];
  moved.end = 400;
  const std::vector<std::pair<OM::Ui::SegmentAt, KVPlug::Wave::Segment>> items{{OM::Ui::SegmentAt{&loops, 0}, moved}};
  for (auto _ : state) OM::Ui::ItemCheck<KVPlug::Wave::Segment, OM::Ui::SegmentAt>::run(*s.plugin, items);
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_SegmentMoveCheck)->Unit(benchmark::kMillisecond);

// The snapshots an edit begins with and its commit, changing nothing, on 64 groups of 4,000
// regions with everything selected.
void BM_CreateUndoAndCommit(benchmark::State& state) {
  Setup s(64, 4000);
  s.selectAll();
  const State st = State(state.range(0));
  for (auto _ : state) {
    OM::Ui::Editor::Edit e(*s.slot, st);
  }
}
BENCHMARK(BM_CreateUndoAndCommit)->Arg(int(State::SoundParams))->Arg(int(State::KeySwitch))->Arg(int(State::RegionList))->Unit(benchmark::kMicrosecond);

// The items a list step dropped: every item of n, after all were replaced.
void BM_DroppedItems(benchmark::State& state) {
  Setup s(1, std::size_t(state.range(0)));
  auto& group = s.slot->group();
  OM::Ui::CopyList<Ref<OM::Region>, OM::Group> action(s.editor(), State::RegionList, group.regions, group);
  std::vector<Ref<OM::Region>> replaced;
  for (std::size_t i = 0; i < group.regions.size(); ++i) replaced.push_back(region(s.wave));
  std::swap(group.regions, replaced);
  for (auto _ : state) benchmark::DoNotOptimize(action.droppedItems());
  std::swap(group.regions, replaced);
}
BENCHMARK(BM_DroppedItems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
