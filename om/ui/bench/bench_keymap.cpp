// The key map's hit test over 2,000 regions of one group laid out over the whole map: a point
// over the last region in the list (every region before it is checked and refused), with and
// without Control (the fade edges), and the clamped move of 2,000 selected regions.
#include <om/ui/panels/regions/mapgeometry.h>

#include <om/model/region.h>
#include <om/model/wave.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using OM::Ui::KeyMap::Geometry;

std::vector<KVLib::Ref<OM::Region>> regions(int n) {
  std::vector<KVLib::Ref<OM::Region>> out;
  for (int i = 0; i < n; ++i) {
    const auto k = std::int8_t(i % 120), v = std::int8_t((i / 120) % 120);
    out.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(KVLib::Ref<OM::Wave>(OM::Wave::builtinAt(1))),
                                             OM::Mapping::Mode::Auto, std::nullopt,
                                             Midi::Bounds{{k, v}, {std::int8_t(k + 7), std::int8_t(v + 7)}}));
  }
  return out;
}

void BM_HitTest2000(benchmark::State& state) {
  const auto list = regions(2000);
  Geometry g;
  g.layout(1292, 178);
  const Midi::Bounds& last = list.back()->bounds();
  const KVUi::Rect r = g.regionRect(last);
  const KVUi::Point p{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
  const bool control = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.hitTest(p, nullptr, list, control, false));
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_HitTest2000)->Arg(0)->Arg(1);

void BM_ClampedMove2000(benchmark::State& state) {
  const auto list = regions(2000);
  std::vector<Midi::Bounds> bounds;
  for (const auto& r : list) bounds.push_back(r->bounds());
  for (auto _ : state) benchmark::DoNotOptimize(OM::Ui::KeyMap::clampedDelta(bounds, 12, -5));
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ClampedMove2000);

} // namespace
