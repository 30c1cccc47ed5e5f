// The render path cannot throw: every oscillator's render is noexcept, and a play state that
// holds another oscillator's play (a fault of the caller) renders a silent block and is counted
// instead of raising on the audio thread. Debug builds stop at the fault, so there the test
// expects the stop.
#include "synthtest.h"

#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/streamer.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/synth/synthosc.h>
#include <kvplug/synth/wavetable.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace KVPlug::Synth;

namespace {

// The calls the audio thread makes, checked where the compiler sees them.
static_assert(noexcept(std::declval<const Oscillator&>().render(std::declval<const KVPlug::DSPContext&>(), nullptr,
                                                                 0, 0, 0, 0, std::declval<Oscillator::PlayState&>(), 0)));
static_assert(noexcept(std::declval<const Oscillator&>().renderAsync(std::declval<const KVPlug::DSPContext&>(),
                                                                      nullptr, 0, 0, 0, 0,
                                                                      std::declval<Oscillator::PlayState&>(), 0)));
static_assert(noexcept(std::declval<PlayInfo&>().render(
    std::declval<const KVPlug::DSPContext&>(), nullptr, 0, 0, 0, 0, std::declval<Oscillator::PlayState&>(), 0)));
static_assert(noexcept(std::declval<StreamOscillator::Buffer&>().render(
    std::declval<const KVPlug::DSPContext&>(), nullptr, 0, 0, 0, 0, std::declval<Oscillator::PlayState&>(), 0)));

Oscillator::Trigger trig() {
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  return t;
}

struct Case {
  const char* name;
  // Renders 64 frames from offset 16 of a state holding a synthesizer play; answers the
  // channels and frames reported.
  std::function<RenderResult(const KVPlug::DSPContext&, float* const*, Oscillator::PlayState&)> render;
};

} // namespace

TEST(RenderPath, AStateHoldingAnotherPlayRendersSilenceAndIsCounted) {
  auto wave = SynthTest::sineWave(4096, 2, 44100, 0.01);
  SingleWaveRamSampleOscillator ram(&wave->info, &wave->data, {0, 4096}, 0);
  WaveTableOscillator table(&wave->info, &wave->data, {0, 4096}, 0);
  KVPlug::Wave::Streamer streamer(1, 4096);
  SingleWaveStreamOscillator stream(streamer, nullptr, &wave->info, {0, 4096}, &wave->data, ~std::size_t(0));
  const Case cases[] = {
      {"RAM", [&](auto& c, auto o, auto& s) { return ram.render(c, o, 16, 64, 32, 2, s, 0); }},
      {"wavetable", [&](auto& c, auto o, auto& s) { return table.render(c, o, 16, 64, 32, 2, s, 0); }},
      {"stream",
       [&](auto& c, auto o, auto& s) {
         auto f = stream.renderAsync(c, o, 16, 64, 32, 2, s, 0);
         const auto [frames, channels] = f.get();
         return RenderResult{channels, frames};
       }},
  };
  const auto ctx = SynthTest::contextAt(44100);
  SynthOscillator synth(OscillatorType::Square);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Oscillator::PlayState s;
    synth.init(ctx, s, trig());
    ASSERT_TRUE(s.isActive());
    SynthTest::Outputs out(2, 128);
#ifdef NDEBUG
    const std::uint64_t before = Oscillator::uninitializedRenders();
    const RenderResult r = c.render(ctx, out.data(), s);
    EXPECT_EQ(r, (RenderResult{2, 64}));
    EXPECT_EQ(Oscillator::uninitializedRenders(), before + 1);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 128; ++i)
        EXPECT_EQ(out[ch][i], i >= 16 && i < 80 ? 0.0f : SynthTest::Outputs::Marker) << "channel " << ch << " frame " << i;
#else
    EXPECT_DEATH(c.render(ctx, out.data(), s), "State not initialized");
#endif
  }
}
