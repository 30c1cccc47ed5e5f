// The grid and the step view follow playback positions that another thread (the audio thread's
// stand-in) publishes while they poll, without a lock: what they read is always a value that was
// written. Run under ThreadSanitizer, which reports any plain access shared with the writer.
#include <kvplug/uix/views/arpgrid.h>
#include <kvplug/uix/views/seqview.h>

#include <kvlib/core/relaxed.h>
#include <kvui/graphics/graphics.h>

#include "widgettest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using KVPlug::FX::Arpeggiator;
using KVPlug::Uix::ArpGrid;
using KVPlug::Uix::SeqView;

namespace {

TEST(Playing, GridAndStepViewFollowAnotherThread) {
  Arpeggiator arp;
  Arpeggiator::Params pattern;
  KVLib::Relaxed<float> position{0};
  std::atomic<bool> stop{false};

  auto grid = KVLib::makeRef<ArpGrid>([&] { return pattern; }, [&](const Arpeggiator::Params& p) { pattern = p; },
                                      [&] { return &arp; });
  grid->setBounds({0, 0, 322, 128});
  KVPlug::Modulation::Curve::Sequence steps;
  steps.steps.values.assign(16, 0);
  auto root = KVLib::makeRef<KVUi::Component>();
  auto* view = static_cast<SeqView*>(
      root->add(KVLib::makeRef<SeqView>(steps, 16, [&]() -> SeqView::Positions { return position.load(); })));
  root->setRootFrame(KVUiTest::fakeFrame());

  std::thread writer([&] {
    // Steps 0..15 in turn, each with positions 0, 0.25, 0.5, 0.75 within it.
    for (std::uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      arp.phase = 2;
      arp.step = std::uint8_t((k / 4) % 16);
      arp.stepPosition = (k % 4) / 4.0;
      position = float(k % 64) / 64.0f;
    }
  });
  KVUi::Graphics g(322, 128, 0, KVUi::Point(1, 1));
  for (int i = 0; i < 2000; ++i) {
    grid->idle();
    view->idle();
    const std::uint8_t s = grid->playingStep();
    EXPECT_TRUE(s < 16 || s == ArpGrid::notPlaying) << int(s);
    ASSERT_EQ(view->positions().size(), 1u);
    const float p = view->positions()[0];
    EXPECT_TRUE(p >= 0 && p < 1 && p * 64 == std::floor(p * 64)) << p;
    if (i % 100 == 0) grid->paintComponent(g);
  }
  stop = true;
  writer.join();
  root->setRootFrame(nullptr);
}

} // namespace
