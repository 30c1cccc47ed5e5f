// Rendering allocates nothing: global operator new counts while a render runs.
#include "alloccount.h"
#include "synthtest.h"

#include <kvplug/synth/noise.h>
#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/synthosc.h>
#include <kvplug/synth/wavetable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace KVPlug::Synth;

namespace {

// On every thread.
int allocationsDuring(const std::function<void()>& f) {
  return AllocationCount::allocationsDuring(f, AllocationCount::Threads::All);
}

Oscillator::Trigger trig(int q) {
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = std::uint8_t(q);
  return t;
}

} // namespace

TEST(Render, AllocatesNothing) {
  EXPECT_GE(allocationsDuring(AllocationCount::allocateOnce), 1);  // the counter sees allocations
  auto wave = SynthTest::sineWave(70000, 2, 44100, 0.003);
  KVPlug::Wave::Segment loop(0, 2048, KVPlug::Wave::SegmentBase::Mode::Forward);
  loop.xfade = 100;
  wave->info.loops = {loop};
  const auto ctx = SynthTest::contextAt(48000);
  SingleWaveRamSampleOscillator ram(&wave->info, &wave->data, {0, 65536}, 0);
  WaveTableOscillator table(&wave->info, &wave->data, {0, 65536}, 0);
  NoiseOscillator noise(NoiseType::Blue);
  SynthOscillator synth(OscillatorType::Square);
  const std::vector<float> mod(64, 300.0f);
  const float start = 0;
  const Oscillator::InputBinding bindings[] = {{"pitch", &start, mod.data()}, {"loop_end", &start, mod.data()},
                                               {"pwm", &start, mod.data()}};
  SynthTest::Outputs out(2, 512);
  for (int q = 0; q <= 6; ++q) {
    for (const Oscillator* osc : std::initializer_list<const Oscillator*>{&ram, &table, &noise, &synth}) {
      for (std::size_t inputs : {0u, 1u, 3u}) {
        Oscillator::PlayState s;
        osc->init(ctx, s, trig(q));
        osc->connectInputs(s, bindings, inputs);
        const int n = allocationsDuring([&] {
          for (int block = 0; block < 4; ++block) (void)osc->render(ctx, out.data(), 0, 512, 32, 2, s, 0);
        });
        EXPECT_EQ(n, 0) << "level " << q << " inputs " << inputs;
      }
    }
  }
}
