// Paint times of the editing views at their usual sizes: a 32-step arpeggiator grid at 400 × 160,
// a 128-step view with a spline, an 8-point envelope whose curve is rebuilt every paint.
#include <kvplug/uix/views/arpgrid.h>
#include <kvplug/uix/views/envview.h>
#include <kvplug/uix/views/seqview.h>

#include <kvui/graphics/graphics.h>

#include "widgettest.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ArpGridPaint32Steps(benchmark::State& state) {
  KVPlug::FX::Arpeggiator arp;
  arp.phase = 2;
  arp.step = 5;
  KVPlug::FX::Arpeggiator::Params p;
  p.size = 32;
  for (std::size_t i = 0; i < 32; ++i) p.steps[i] = {std::uint8_t(i % 3 != 0), std::int8_t(int(i % 5) - 2),
                                                    std::int8_t(int(i % 7) - 3), std::uint8_t(4 + i % 5), 100};
  auto grid = KVLib::makeRef<KVPlug::Uix::ArpGrid>([&] { return p; }, [&](const auto& q) { p = q; }, [&] { return &arp; });
  grid->setBounds({0, 0, 400, 160});
  KVUi::Graphics g(400, 160, 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    grid->paintComponent(g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ArpGridPaint32Steps)->Unit(benchmark::kMicrosecond);

void BM_StepView128WithSpline(benchmark::State& state) {
  KVPlug::Modulation::Curve::Sequence params;
  params.steps.values.assign(128, 0);
  params.setSplineMode(true);
  params.spline.insert(1, {-0.5f, 0.8f});
  params.spline.insert(2, {0.2f, -0.6f});
  params.renderFromSpline();
  auto view = KVLib::makeRef<KVPlug::Uix::SeqView>(params, 128);
  view->setBounds({0, 0, 512, 131});
  KVUi::Graphics g(512, 131, 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    view->paintComponent(g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StepView128WithSpline)->Unit(benchmark::kMicrosecond);

void BM_EnvView8Points(benchmark::State& state) {
  std::vector<KVPlug::Uix::EnvView::Point> points;
  std::vector<std::shared_ptr<KVUi::NumberModel>> levels;
  for (int i = 0; i < 8; ++i) {
    levels.push_back(KVUiTest::numberModel(0, 100, 10 * i));
    points.push_back({levels.back(), KVUiTest::numberModel(0, 100, 50), KVUiTest::numberModel(0, 100, 30)});
  }
  auto view = KVLib::makeRef<KVPlug::Uix::EnvView>(std::move(points), 3);
  view->setBounds({0, 0, 300, 80});
  KVUi::Graphics g(300, 80, 0, KVUi::Point(1, 1));
  std::int64_t n = 0;
  for (auto _ : state) {
    levels[2]->setNumber(++n % 100);  // the curve is built again
    view->paintComponent(g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EnvView8Points)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {
void BM_StepView128Steps(benchmark::State& state) {
  KVPlug::Modulation::Curve::Sequence params;
  params.steps.values.assign(128, 0);
  for (std::size_t i = 0; i < 128; ++i) params.steps.values[i] = std::int8_t(int(i * 2) - 127);
  auto view = KVLib::makeRef<KVPlug::Uix::SeqView>(params, 128);
  view->setBounds({0, 0, 512, 131});
  KVUi::Graphics g(512, 131, 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    view->paintComponent(g);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StepView128Steps)->Unit(benchmark::kMicrosecond);
} // namespace
