// Gradients with many stops: a fresh gradient (its pattern made anew) painted across a 400 x 400
// bitmap, at counts below, at and far above the cap, and a skin's gradient token parsed.
#include <kvui/graphics/background.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace KVUi;

namespace {

std::vector<GradientStop> alternating(std::size_t n) {
  std::vector<GradientStop> stops;
  for (std::size_t i = 0; i < n; ++i)
    stops.push_back({double(i) / double(n), i % 2 ? Color(255, 0, 0) : Color(0, 0, 255)});
  return stops;
}

void BM_PaintGradientStops(benchmark::State& state) {
  const auto stops = alternating(std::size_t(state.range(0)));
  Graphics g(400, 400, 0, Point(1, 1));
  for (auto _ : state) {
    Graphics::DrawScope draw(g);
    g.setFill(KVLib::makeRef<LinearGradient>(1, 5, 0, stops));
    g.paintRect(Rect(0, 0, 400, 400), Graphics::Fill);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PaintGradientStops)->Arg(16)->Arg(256)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseGradientStops(benchmark::State& state) {
  std::string token = "linear-gradient(left, right";
  for (std::int64_t i = 0; i < state.range(0); ++i) token += i % 2 ? ", red" : ", #0000ff";
  token += ")";
  for (auto _ : state) {
    Skin::Context context;
    KVLib::Ref<Brush> brush;
    benchmark::DoNotOptimize(context.parseBrush(token, brush));
  }
}
BENCHMARK(BM_ParseGradientStops)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
