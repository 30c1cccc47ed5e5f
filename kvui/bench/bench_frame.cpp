// The window layer under a private Xvfb: full and partial presents, and an idle tick over many
// tasks on the run loop's manual clock; a motion event dispatched through a large tree.
#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/idletask.h>
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include "platform/xcb/display.h"

#include "xserver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace KVUi;

namespace {

struct Client : PlatformFrame::Client {
  void paint(Graphics& g, const Rect& dirty) override {
    g.setFillColor(Color(40, 80, 160));
    g.paintRect(dirty, Graphics::Fill);
  }
};

// Waits until the server has handled everything our connection sent.
void roundTrip() {
  xcb_connection_t* c = X11::Display::current()->conn();
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void present(benchmark::State& state, Rect area) {
  KVUiTest::XServerCore x;
  if (!x.start().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  xcb_window_t host = x.hostWindow(1280, 800);
  Client c;
  PlatformFrame f(c);
  f.create(host, Rect(0, 0, 1200, 800), PlatformFrame::Child);
  KVUiTest::pumpFor(50);
  for (auto _ : state) {
    f.invalidate(area);
    f.update();
    roundTrip();
  }
  f.close();
}

void BM_PresentFull(benchmark::State& state) { present(state, Rect(0, 0, 1200, 800)); }
BENCHMARK(BM_PresentFull)->Unit(benchmark::kMillisecond);

void BM_PresentSmall(benchmark::State& state) { present(state, Rect(300, 200, 340, 240)); }
BENCHMARK(BM_PresentSmall)->Unit(benchmark::kMicrosecond);

void BM_IdleTick(benchmark::State& state) {
  RunLoop::instance().useManualClock();
  std::vector<std::unique_ptr<OnIdle>> tasks;
  long ticks = 0;
  for (int i = 0; i < state.range(0); ++i) tasks.push_back(std::make_unique<OnIdle>([&] { ++ticks; }));
  for (auto _ : state) Timer::advanceClock(IdleTask::Updater::intervalMs);
  benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_IdleTick)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Children keep the bounds they are given.
struct Fixed : Layout {
  Fixed() : Layout(0, 0, {}) {}
  void layout(const Rect&, const Children&) override {}
  Size minimalSize(const Children&) override { return {}; }
  Size preferredSize(const Children&) override { return {}; }
};

struct Leaf : Component {
  long moves = 0;
  void mouseMoved(MouseEvent&) override { ++moves; }
};

// 40 layers of 50 leaves (2,041 components), every layer covering the whole frame and taking no
// mouse itself: the pointer moves between two leaves of the bottom layer, so the hit test looks
// at every component, and each move exits one leaf and enters another.
void BM_MotionThroughTree(benchmark::State& state) {
  auto frame = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>());
  frame->setBounds(Rect(0, 0, 1000, 800));
  for (int r = 0; r < 40; ++r) {
    auto row = KVLib::makeRef<Panel>(KVLib::makeRef<Fixed>());
    row->setBounds(Rect(0, 0, 1000, 800));
    for (int c = 0; c < 50; ++c) {
      auto leaf = KVLib::makeRef<Leaf>();
      leaf->setMouseOverride(true);
      leaf->setBounds(Rect(c * 20, r * 20, c * 20 + 20, r * 20 + 20));
      row->add(std::move(leaf));
    }
    frame->add(std::move(row));
  }
  MouseEvent e;
  e.source = frame.get();
  e.tag = MouseEvent::Moved;
  bool left = false;
  for (auto _ : state) {
    e.point = Point(left ? 5 : 25, 5);
    e.handled = false;
    left = !left;
    frame->dispatchMouseEvent(e);
  }
  benchmark::DoNotOptimize(e.handled);
}
BENCHMARK(BM_MotionThroughTree)->Unit(benchmark::kMicrosecond);

} // namespace
