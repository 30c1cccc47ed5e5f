// The wave-matrix page's costs: a 16 x 16 matrix painted with both overlays at 1200 x 800, a
// point's hit on it, the playing cells taken from 256 voices (each tick's work), select all on a
// 128 x 128 matrix with the page's listeners present, and one poll of the fourteen cell and axis
// models of the control panel.
#include <om/ui/panels/matrix/matrixmodels.h>
#include <om/ui/panels/matrix/matrixview.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvui/graphics/graphics.h>
#include <kvui/models/remapwrapper.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;
using Cell = OM::Ui::CellSelection::Cell;

// A matrix of the size whose cells play the waves in turn, with uneven levels and pans so the
// overlays have something to say.
Ref<OM::WaveMatrix> matrixOf(std::size_t columns, std::size_t rows, const std::vector<Ref<OM::Wave>>& waves) {
  auto m = KVLib::makeRef<OM::WaveMatrix>();
  m->setName(std::to_string(columns) + " columns");
  m->setColumnCount(columns, false);
  m->setRowCount(rows, false);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < columns; ++x) {
      OM::Mapping& c = m->cell(x, y);
      c.setSource(OM::Mapping::Source(std::in_place_index<0>, waves[(y * columns + x) % waves.size()]));
      c.level[0] = float((x + y) % 9) / 4;
      c.pan[0] = float(int(x) - int(y)) / float(columns + rows);
    }
  m->markSaved();
  return m;
}

// A plug-in whose bank holds 16 waves, a 16 x 16 and a 128 x 128 matrix, a program over the
// first wave; a slot editor on it editing the matrix of the size asked for, a cell player, the
// grid view at 1200 x 800 and the panel's fourteen models.
struct Rig {
  explicit Rig(std::size_t size) : Rig(waves16()) {
    matrix = size == 16 ? small.get() : large.get();
    slot->matrices().selectItem(matrix, true);
    slot->cells().setListAndNotify(matrix);
    player = std::make_shared<OM::Ui::AutoPlayer>(*slot, OM::Ui::AutoPlayer::Cells);
    view = KVLib::makeRef<OM::Ui::MatrixView::Impl>(*slot, *player);
    view->setBounds({0, 0, 1200, 800});
    view->resized();
    cells = OM::Ui::makeCellModels(*slot);
    x = OM::Ui::makeAxisModels(*slot, true);
    y = OM::Ui::makeAxisModels(*slot, false);
  }
  ~Rig() {
    cells = {};
    x = y = {};
    view = nullptr;
    player.reset();
  }
  static std::vector<Ref<OM::Wave>> waves16() {
    std::vector<Ref<OM::Wave>> waves;
    for (int i = 0; i < 16; ++i) waves.push_back(OMBench::memoryWave(std::to_string(i) + "wave", KVPlug::Wave::Data(1000, 1), 48000));
    return waves;
  }
  explicit Rig(const std::vector<Ref<OM::Wave>>& waves)
      : small(matrixOf(16, 16, waves)), large(matrixOf(128, 128, waves)),
        base(waves, {KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, waves[0]), OM::Mapping::Mode::RAM,
                                                std::nullopt, Midi::Bounds{{0, 0}, {127, 127}})},
             {small, large}),
        slot(base.slot), plugin(base.plugin) {}
  // The attenuation slider's model is a view of the polled gain model.
  static KVUi::NumberModel* polledOf(const std::shared_ptr<KVUi::NumberModel>& m) {
    using Remapped = KVUi::RemappedValueModel<KVUi::RemapWrapper<KVLib::Math::RemapExpFixed<3>>>;
    if (auto* r = dynamic_cast<Remapped*>(m.get())) return r->target().get();
    return m.get();
  }
  // The fourteen value models of the control panel, as polled models.
  std::vector<KVPlug::PolledModel*> models() const {
    std::vector<KVPlug::PolledModel*> out;
    for (const auto* m : {&cells.xThreshold, &cells.yThreshold, &cells.attenuation, &cells.pan, &cells.shift,
                          &cells.tune, &cells.fine, &cells.reverse, &cells.root, &cells.mode, &x.source,
                          &x.roundRobin, &y.source, &y.roundRobin})
      if (auto* polled = dynamic_cast<KVPlug::PolledModel*>(polledOf(*m))) out.push_back(polled);
    return out;
  }

  Ref<OM::WaveMatrix> small, large;
  OMBench::SlotRig base;
  std::unique_ptr<OM::Ui::SlotEditor>& slot;
  Ref<OM::Ombrix>& plugin;
  OM::WaveMatrix* matrix = nullptr;
  std::shared_ptr<OM::Ui::AutoPlayer> player;
  Ref<OM::Ui::MatrixView::Impl> view;
  OM::Ui::CellModels cells;
  OM::Ui::AxisModels x, y;
};

// Both overlays on, a block of selected cells, one hovered, one sounding and a drop marker.
void BM_MatrixPaint16x16BothOverlays1200x800(benchmark::State& state) {
  Rig rig(16);
  for (std::uint8_t c = 2; c < 6; ++c) rig.slot->cells().selectAndNotify(Cell{c, c}, false);
  KVUi::MouseEvent moved;
  moved.tag = KVUi::MouseEvent::Moved;
  moved.point = {600, 400};
  rig.view->mouse(moved);
  rig.view->setDropHit(rig.view->hitAt({300, 200}));
  const OMEngine::OscillatorSource* sounding[] = {&rig.matrix->cell(9, 9)};
  rig.view->updatePlaying(sounding);
  rig.view->setDrawAttenuation(true);
  rig.view->setDrawPan(true);
  KVUi::Graphics g(1200, 800, 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    KVUi::Graphics::DrawScope draw(g);
    rig.view->paintComponent(g);
  }
  state.counters["cells"] = double(rig.matrix->cells().size());
}
BENCHMARK(BM_MatrixPaint16x16BothOverlays1200x800)->Unit(benchmark::kMillisecond);

// A point near the top right, past most thresholds of both axes.
void BM_MatrixHitTest16x16(benchmark::State& state) {
  Rig rig(16);
  const KVUi::Rect& grid = rig.view->grid();
  const KVUi::Point p{grid.x2 - 3, grid.y1 + 3};
  for (auto _ : state) benchmark::DoNotOptimize(rig.view->hitAt(p));
}
BENCHMARK(BM_MatrixHitTest16x16)->Unit(benchmark::kNanosecond);

// 256 voices, each on a cell of the 16 x 16 matrix but a quarter that play regions; every tick
// the voices move on by one cell, so the set of playing cells changes and their rectangles are
// asked to repaint.
void BM_MatrixPlayingCellsOf256Voices(benchmark::State& state) {
  Rig rig(16);
  OM::Region region(OM::Mapping::Source(std::in_place_index<0>, Ref<OM::Wave>(OM::Wave::builtinAt(1))),
                    OM::Mapping::Mode::RAM, std::nullopt, Midi::Bounds{{0, 0}, {127, 127}});
  std::vector<const OMEngine::OscillatorSource*> sources[2];
  for (int t = 0; t < 2; ++t)
    for (std::size_t v = 0; v < 256; ++v)
      sources[t].push_back(v % 4 == 3 ? static_cast<const OMEngine::OscillatorSource*>(&region)
                                      : &rig.matrix->cells()[(v * 7 + std::size_t(t)) % 256]);
  int tick = 0;
  for (auto _ : state) {
    rig.view->updatePlaying(sources[tick]);
    tick ^= 1;
  }
  state.counters["playing"] = double(rig.view->playing().size());
}
BENCHMARK(BM_MatrixPlayingCellsOf256Voices)->Unit(benchmark::kMicrosecond);

// The view's idle tick itself: the plug-in's voices scanned for the slot's (none sounding here).
void BM_MatrixIdleTick(benchmark::State& state) {
  Rig rig(16);
  for (auto _ : state) rig.view->idle();
  state.counters["voices"] = double(rig.plugin->voices().size());
}
BENCHMARK(BM_MatrixIdleTick)->Unit(benchmark::kMicrosecond);

// From one selected cell to all 16,384, the view and the fourteen models listening.
void BM_MatrixSelectAll128x128(benchmark::State& state) {
  Rig rig(128);
  auto& cells = rig.slot->cells();
  for (auto _ : state) {
    state.PauseTiming();
    cells.selectAndNotify(Cell{0, 0}, true);
    state.ResumeTiming();
    OM::Ui::MatrixGrid::selectAll(cells);
  }
  state.counters["cells"] = double(cells.size());
}
BENCHMARK(BM_MatrixSelectAll128x128)->Unit(benchmark::kMillisecond);

// Each of the fourteen models re-reads its field of the lead cell or matrix once; nothing changed.
void BM_MatrixPanelPollOf14Models(benchmark::State& state) {
  Rig rig(16);
  rig.slot->cells().selectAndNotify(Cell{5, 7}, true);
  const std::vector<KVPlug::PolledModel*> models = rig.models();
  if (models.size() != 14) {
    state.SkipWithError("the panel's models are not all polled models");
    return;
  }
  for (auto _ : state)
    for (KVPlug::PolledModel* m : models) m->poll();
  state.counters["models"] = double(models.size());
}
BENCHMARK(BM_MatrixPanelPollOf14Models)->Unit(benchmark::kMicrosecond);

} // namespace
