// The region tab's costs: the key map painted with 2,000 regions of the lead group, whole and
// after the pointer moved from one region to another; the region table reading every cell of
// its 2,000 rows after the list changed; and the slicer on a 5-minute wave laid out as 500 slice
// regions: an even apply, a transient apply that picks again from the cached flux, and one that
// detects the transients afresh.
#include <om/ui/commands/slices.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/layout.h>
#include <om/ui/panels/regions/mapview.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/regions/slicer.h>

#include <om/model/region.h>

#include <kvplug/wave/analysis.h>
#include <kvui/graphics/graphics.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;

using OMBench::memoryWave;

// Five minutes at 44.1 kHz of quiet noise with 500 decaying clicks, evenly spaced.
Ref<OM::Wave> clickWave() {
  constexpr std::uint32_t rate = 44100, frames = rate * 300, clicks = 500, gap = frames / clicks;
  KVPlug::Wave::Data data(frames, 1);
  std::uint32_t noise = 12345;
  for (std::uint32_t f = 0; f < frames; ++f) {
    noise = noise * 1664525u + 1013904223u;
    const float white = float(noise >> 8) / float(1u << 24) * 2 - 1;
    const std::uint32_t since = f % gap;
    const float envelope = since < 2000 ? 0.9f * (1 - float(since) / 2000) : 0.001f;
    data[0][f] = white * envelope;
  }
  return memoryWave("clicks", std::move(data), rate);
}

using Rig = OMBench::SlotRig;

// 2,000 regions of 8 x 8 notes over the map, as the key map's geometry benchmark lays them out,
// with varied tuning and levels so the painted and read cells differ, and with fades (each
// region's right edge fading) unless told otherwise.
std::vector<Ref<OM::Region>> mapRegions(const Ref<OM::Wave>& wave, bool fades = true) {
  std::vector<Ref<OM::Region>> out;
  for (int i = 0; i < 2000; ++i) {
    const auto k = std::int8_t(i % 120), v = std::int8_t((i / 120) % 120);
    auto r = KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave), OM::Mapping::Mode::RAM,
                                        std::nullopt, Midi::Bounds{{k, v}, {std::int8_t(k + 7), std::int8_t(v + 7)}});
    if (fades) r->setFadeHighKey(std::int8_t(k + 3 + i % 4));
    r->tune[0] = std::int8_t(i % 50);
    r->level[0] = float(i % 7) / 3;
    out.push_back(r);
  }
  return out;
}

Ref<OM::Wave> shortWave() { return memoryWave("w", KVPlug::Wave::Data(1000, 1)); }

// Every tenth region selected, the lead the 1000th.
void selectSome(OM::Ui::SlotEditor& slot) {
  for (std::size_t i = 0; i < 2000; i += 10) slot.regions().selectAndNotify(i, false);
  slot.regions().selectAndNotify(1000, false);
}

// range(0): 0 paints the whole map, 1 first moves the pointer onto another region (the hover
// changes every iteration) and then paints what that asks to repaint. range(1): 1 the regions
// fade, 0 they do not.
void BM_KeyMapRepaintOf2000Regions(benchmark::State& state) {
  const Ref<OM::Wave> wave = shortWave();
  Rig rig({wave}, mapRegions(wave, state.range(1) != 0));
  selectSome(*rig.slot);
  auto view = KVLib::makeRef<OM::Ui::KeyMap::MapView>(*rig.slot, nullptr);
  view->setBounds({0, 0, 1292, 178});
  view->resized();
  const auto& regions = rig.slot->group().regions;
  const KVUi::Rect a = view->geometry().regionRect(regions[500]->bounds());
  const KVUi::Rect b = view->geometry().regionRect(regions[1999]->bounds());
  const KVUi::Point points[2] = {{(a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2}, {(b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2}};
  const bool hover = state.range(0) != 0;
  KVUi::Graphics g(1292, 178, 0, KVUi::Point(1, 1));
  int turn = 0;
  for (auto _ : state) {
    if (hover) {
      KVUi::MouseEvent moved;
      moved.tag = KVUi::MouseEvent::Moved;
      moved.point = points[turn];
      view->mouseMoved(moved);
      turn ^= 1;
    }
    KVUi::Graphics::DrawScope draw(g);
    view->paintComponent(g);
  }
  if (hover && !view->hover().region) state.SkipWithError("the pointer hit no region");
  state.counters["regions"] = double(regions.size());
}
BENCHMARK(BM_KeyMapRepaintOf2000Regions)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);

void BM_RegionTableRefreshOf2000Rows(benchmark::State& state) {
  const Ref<OM::Wave> wave = shortWave();
  Rig rig({wave}, mapRegions(wave));
  selectSome(*rig.slot);
  auto list = KVLib::makeRef<OM::Ui::RegionList>(*rig.slot);
  auto& model = *list->model();
  for (auto _ : state) {
    rig.slot->notify(OM::Ui::State::RegionList, OM::Ui::EditorTags::editEnd);
    const std::uint64_t rows = model.rows();
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t c = 0; c < OM::Ui::RegionList::RegionModel::Count; ++c)
        benchmark::DoNotOptimize(model.valueAt({c, r}));
  }
  state.counters["rows"] = double(model.rows());
}
BENCHMARK(BM_RegionTableRefreshOf2000Rows)->Unit(benchmark::kMillisecond);

// The click wave cut evenly into 500 slices, laid out as slice regions from key 0 (those past the
// keyboard on key 127), the wave the slot editor's current one.
struct SliceRig {
  static Rig* make() {
    const Ref<OM::Wave> wave = clickWave();
    const KVPlug::Wave::Analysis analysis(*wave->source(), wave->info(), KVPlug::Wave::Range{0, wave->info().frames});
    wave->info().loops = analysis.divide_slices(500);
    auto regions = OM::Ui::makeSliceRegions(wave, wave->info().loops, Midi::Bounds{{0, 0}, {127, 127}}, 1);
    auto* rig = new Rig({wave}, std::move(regions));
    rig->slot->waves().selectAndNotify(0, true);
    return rig;
  }
};

// range(0) is the scheme: 0 evenly (500 and 501 slices in turn), 1 transient picking again from
// the cached flux (the threshold alternates), 2 transient detecting afresh (the highest frequency
// alternates, so the samples are read again). The applies run inside one gesture, as a slider
// drag does, so only the first records its undo step.
void BM_SlicerApplyOn5MinuteWave(benchmark::State& state) {
  std::unique_ptr<Rig> rig(SliceRig::make());
  const int kind = int(state.range(0));
  OM::Ui::Slicer slicer(*rig->slot, kind == 0 ? OM::Ui::Slicer::Scheme::Evenly : OM::Ui::Slicer::Scheme::Transient);
  if (slicer.groups().empty()) {
    state.SkipWithError("no slice run found");
    return;
  }
  OM::Ui::Editor::Edit gesture(*rig->slot, OM::Ui::State::All);
  OM::Ui::SliceParams params;
  params.slices = 500;
  slicer.apply(params);
  int turn = 0;
  for (auto _ : state) {
    turn ^= 1;
    if (kind == 0) params.slices = 500 + turn;
    else if (kind == 1) params.onsets.threshold = turn ? 1.6f : 1.5f;
    else params.onsets.max_frequency = turn ? 11025 : 22050;
    slicer.apply(params);
  }
  std::size_t slices = 0;
  for (const auto& s : slicer.wave()->info().loops) slices += s.isSlice();
  state.counters["slices"] = double(slices);
  state.counters["regions"] = double(rig->slot->group().regions.size());
}
BENCHMARK(BM_SlicerApplyOn5MinuteWave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
