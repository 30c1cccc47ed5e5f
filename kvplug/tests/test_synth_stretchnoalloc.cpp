// The stretch and pitch-shift voices render without allocating: global operator new counts on
// this thread while renders run, the ready ones and those that wait for their source alike
// (frames, buffers and inner play states come from pools filled when the oscillators are
// made), and so do the starts of the voices.
#include "alloccount.h"
#include "stretchtest.h"

#include <kvplug/synth/phasevocoder.h>
#include <kvplug/synth/sola.h>

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

using namespace KVPlug::Synth;
using namespace StretchTest;
using AllocationCount::allocationsDuring;

TEST(StretchRender, StartsAndRendersAllocateNothing) {
  ASSERT_GE(allocationsDuring(AllocationCount::allocateOnce), 1);  // the counter sees allocations
  VectorOscillator src({sine(200000, 0.01), sine(200000, 0.02)});
  const KVPlug::RootInfo root{60, 0};
  PhaseVocoderOscillator shift(src, root, PhaseVocoderOscillator::Mode::PitchShift, 0);
  PhaseVocoderOscillator sync(src, root, PhaseVocoderOscillator::Mode::TempoSync, 100);
  SolaOscillator sola(src, 100);
  auto ctx = SynthTest::contextAt(48000);
  ctx.tempo = 150;
  const std::vector<float> mod(16, 700.0f);
  const float start = 700;
  const Oscillator::InputBinding pitch{"pitch", &start, mod.data()};
  SynthTest::Outputs out(2, 512);
  KVLib::Async::Scheduler scheduler;
  KVLib::Async::Scheduler::Scope scope(scheduler);
  for (bool deferred : {false, true}) {
    src.deferred = deferred;
    for (int q = 0; q <= 4; ++q) {
      for (const Oscillator* osc : std::initializer_list<const Oscillator*>{&shift, &sync, &sola}) {
        Oscillator::PlayState s;
        // Starting takes the buffers and the inner state from pools filled when the
        // oscillators were made.
        int n = allocationsDuring([&] { osc->init(ctx, s, trigger(q)); });
        osc->connectInputs(s, &pitch, 1);
        // Warm up the thread's scratch and the scheduler's queue.
        for (int block = 0; block < 2; ++block) {
          auto f = osc->renderAsync(ctx, out.data(), 0, 512, 32, 2, s, 0);
          while (!f.available()) {
            src.completeOne();
            scheduler.run();
          }
          (void)f.get();
        }
        for (int block = 0; block < 8; ++block) {
          auto f = KVLib::Async::Future<int, std::uint8_t>();
          n += allocationsDuring([&] {
            f = osc->renderAsync(ctx, out.data(), 0, 512, 32, 2, s, 0);
            while (!f.available()) {
              src.completeOne();
              scheduler.run();
            }
            (void)f.get();
          });
        }
        if (!deferred) n += allocationsDuring([&] { (void)osc->render(ctx, out.data(), 0, 512, 32, 2, s, 0); });
        EXPECT_EQ(n, 0) << "quality " << q << (deferred ? " waiting" : " ready");
      }
    }
  }
}
