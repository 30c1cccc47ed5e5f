// Paint times of the editing views at their usual sizes: a 32-step arpeggiator grid at 400 × 160,
// a 128-step view with and without a spline, an 8-point envelope whose curve is rebuilt every
// paint.
#include <kvplug/uix/views/arpgrid.h>
#include <kvplug/uix/views/envview.h>
#include <kvplug/uix/views/seqview.h>

#include <kvui/graphics/graphics.h>

#include "widgettest.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// Paints c, at its bounds' size, once per iteration; `before` runs ahead of every paint.
void paintLoop(benchmark::State& state, KVUi::Component& c, const std::function<void()>& before = {}) {
  // Built once, ahead of the timed loop, so creating the surface is not part of the result. Its
  // size comes from the bounds, so callers must call setBounds first.
  KVUi::Graphics g(c.bounds().width(), c.bounds().height(), 0, KVUi::Point(1, 1));
  for (auto _ : state) {
    // Runs inside the timed loop, so its cost counts towards the reported time.
    if (before) before();
    c.paintComponent(g);
    // Makes the compiler assume that memory is read here, so it cannot drop the paint's writes as
    // unused.
    benchmark::ClobberMemory();
  }
}

void BM_ArpGridPaint32Steps(benchmark::State& state) {
  KVPlug::FX::Arpeggiator arp;
  arp.phase = 2;
  arp.step = 5;
  KVPlug::FX::Arpeggiator::Params p;
  p.size = 32;
  // The remainders vary the steps: every third one starting at 0 has first field 0, and step 7
  // gets {1, 0, -3, 6, 100}. The int casts come before the subtractions, which would otherwise
  // wrap in std::size_t.
  for (std::size_t i = 0; i < 32; ++i) p.steps[i] = {std::uint8_t(i % 3 != 0), std::int8_t(int(i % 5) - 2),
                                                    std::int8_t(int(i % 7) - 3), std::uint8_t(4 + i % 5), 100};
  // The callbacks hold p and arp by reference; both are declared before grid and so outlive this
  // reference to it.
  auto grid = KVLib::makeRef<KVPlug::Uix::ArpGrid>([&] { return p; }, [&](const auto& q) { p = q; }, [&] { return &arp; });
  grid->setBounds({0, 0, 400, 160});
  paintLoop(state, *grid);
}
BENCHMARK(BM_ArpGridPaint32Steps)->Unit(benchmark::kMicrosecond);

void BM_StepView128WithSpline(benchmark::State& state) {
  KVPlug::Modulation::Curve::Sequence params;
  params.steps.values.assign(128, 0);
  params.setSplineMode(true);
  params.spline.insert(1, {-0.5f, 0.8f});
  params.spline.insert(2, {0.2f, -0.6f});
  // Runs after both inserts, so that the steps are computed from the finished knots.
  params.renderFromSpline();
  auto view = KVLib::makeRef<KVPlug::Uix::SeqView>(params, 128);
  view->setBounds({0, 0, 512, 131});
  paintLoop(state, *view);
}
BENCHMARK(BM_StepView128WithSpline)->Unit(benchmark::kMicrosecond);

void BM_EnvView8Points(benchmark::State& state) {
  std::vector<KVPlug::Uix::EnvView::Point> points;
  std::vector<std::shared_ptr<KVUi::NumberModel>> levels;
  for (int i = 0; i < 8; ++i) {
    // The model is shared with the point below, so the loop can change a level through this vector
    // after points has been moved away.
    levels.push_back(KVUiTest::numberModel(0, 100, 10 * i));
    points.push_back({levels.back(), KVUiTest::numberModel(0, 100, 50), KVUiTest::numberModel(0, 100, 30)});
  }
  auto view = KVLib::makeRef<KVPlug::Uix::EnvView>(std::move(points), 3);
  view->setBounds({0, 0, 300, 80});
  std::int64_t n = 0;
  // Gives 1, 2, ... 99, 0, 1: successive values always differ, so no paint sees the level of the
  // one before.
  paintLoop(state, *view, [&] { levels[2]->setNumber(++n % 100); });  // the curve is built again
}
BENCHMARK(BM_EnvView8Points)->Unit(benchmark::kMicrosecond);

void BM_StepView128Steps(benchmark::State& state) {
  KVPlug::Modulation::Curve::Sequence params;
  params.steps.values.assign(128, 0);
  // A ramp from -127 at i = 0 through 1 at i = 64 to 127 at i = 127, all within std::int8_t.
  for (std::size_t i = 0; i < 128; ++i) params.steps.values[i] = std::int8_t(int(i * 2) - 127);
  auto view = KVLib::makeRef<KVPlug::Uix::SeqView>(params, 128);
  view->setBounds({0, 0, 512, 131});
  paintLoop(state, *view);
}
BENCHMARK(BM_StepView128Steps)->Unit(benchmark::kMicrosecond);
} // namespace
