// The send effects and the output stage through the test product: send order and chains
// (cycles, mute, bypass, no output, several sends into one bus), the send processors' life,
// a voice's send returning through a send effect into an output bus, and a send behind a filter.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace OMEngine {
namespace {

using Testing::noteOn;
using Testing::EffectUnit;
using Testing::TestProduct;

constexpr int frames = 64;

struct Send {
  float gain = 1;
  std::int32_t output = -1;  // a bus number: 0 is Out 1, 1 + i the FX bus of send i
  bool bypass = false, mute = false;
};

// FX bus i holds input[i] before the stage runs (0: silent, never written).
struct SendCase {
  const char* name;
  std::array<Send, 6> sends;
  std::array<float, 6> input;
  float out;                                // Out 1 afterwards
  std::vector<std::pair<int, float>> fxAfter;  // (send, its bus) afterwards
};

// An effect that sounds with nothing at its input, as a reverb's tail does.
class ToneEffect final : public KVPlug::FX::Effect {
public:
  class Processor final : public KVPlug::FX::ProcessorImpl<ToneEffect> {
  public:
    using ProcessorImpl::ProcessorImpl;
    void process(float* const*, float* const* dst, std::size_t offset, std::size_t frames, std::size_t,
                 std::uint8_t channels, const float*, const float*) noexcept override {
      for (std::uint8_t c = 0; c < channels; ++c) std::fill_n(dst[c] + offset, frames, 0.25f);
    }
  };
  KVPlug::FX::ProcessorPtr createProcessor(double) override { return KVPlug::FX::ProcessorPtr(new Processor(*this)); }
};

class ToneUnit final : public EffectUnit<ToneEffect> {
public:
  ToneUnit() : EffectUnit("Tone") {}
};

void runCase(const SendCase& c) {
  SCOPED_TRACE(c.name);
  TestProduct p(48000, frames);
  for (std::size_t i = 0; i < 6; ++i) {
    p.setSend(i, c.sends[i].gain, c.sends[i].output);
    p.sendSettings[i].bypass = c.sends[i].bypass;
    p.sendSettings[i].mute = c.sends[i].mute;
  }
  {
    std::lock_guard lock(p.mutex);
    p.prepare();
  }
  p.clearBuses(frames);
  for (std::size_t i = 0; i < 6; ++i) {
    if (c.input[i] == 0) continue;
    const Plugin::Bus b = p.bus(std::int32_t(1 + i));  // marks the bus as carrying signal
    for (int ch = 0; ch < 2; ++ch) std::fill_n(b.buffers[ch], frames, c.input[i]);
  }
  p.processSends(frames);
  for (std::size_t ch = 0; ch < 2; ++ch)
    for (int k = 0; k < frames; ++k) ASSERT_NEAR(p.out(ch)[std::size_t(k)], c.out, 1e-6f) << "Out 1, channel " << ch;
  for (const auto& [send, value] : c.fxAfter)
    EXPECT_NEAR(p.out(2 + 2 * std::size_t(send))[0], value, 1e-6f) << "FX bus of send " << send;
}

TEST(EngineSends, OrderAndChains) {
  const SendCase cases[] = {
      {"all six into an output",
       {{{0.1f, 0}, {0.2f, 0}, {0.3f, 0}, {0.4f, 0}, {0.5f, 0}, {0.6f, 0}}},
       {1, 1, 1, 1, 1, 1},
       2.1f,
       {}},
      {"send 4 feeds send 2, which runs after it",
       {{{}, {}, {2.0f, 0}, {}, {0.5f, 3}, {}}},
       {0, 0, 1, 0, 1, 0},
       3.0f,
       {{2, 1.5f}}},
      {"a cycle runs each once, send 3 first",
       {{{}, {0.5f, 4}, {}, {0.25f, 2}, {}, {}}},
       {0, 1, 0, 1, 0, 0},
       0.0f,
       {{1, 1.25f}, {3, 1.625f}}},
      {"a muted send gives nothing, even when fed",
       {{{}, {}, {1.0f, 0, false, true}, {}, {0.5f, 3}, {}}},
       {0, 0, 1, 0, 1, 0},
       0.0f,
       {}},
      {"a bypassed send passes its bus unchanged", {{{0.5f, 0, true}, {}, {}, {}, {}, {}}}, {1, 0, 0, 0, 0, 0}, 1.0f, {}},
      {"a send without an output is dropped", {{{0.5f, -1}, {}, {}, {}, {}, {}}}, {1, 0, 0, 0, 0, 0}, 0.0f, {}},
      {"several bypassed sends into one silent send bus all reach it",
       {{{1.0f, 3, true}, {1.0f, 3, true}, {2.0f, 0}, {}, {}, {}}},
       {1, 0.5f, 0, 0, 0, 0},
       3.0f,
       {}},
      {"a bypassed send feeding a silent send still gets that send's effect",
       {{{1.0f, 2, true}, {0.5f, 0}, {}, {}, {}, {}}},
       {1, 0, 0, 0, 0, 0},
       0.5f,
       {}},
  };
  for (const auto& c : cases) EXPECT_NO_FATAL_FAILURE(runCase(c));
}

// The stage has work while a send has an effect or a send bus was reached, and only then: an
// effect runs with its bus silent, a send without one passes its bus on, and with neither
// nothing moves.
TEST(EngineSends, ASendRunsWhileItHasAnEffectOrItsBusWasReached) {
  const struct {
    const char* name;
    bool effect;
    float input;  // on FX 1 before the stage; 0: never reached
    float out;    // Out 1 afterwards
  } cases[] = {
      {"an effect sounds from a silent bus, as a tail does", true, 0, 0.25f},
      {"a send without an effect passes its bus on", false, 0.5f, 0.5f},
      {"neither: nothing moves", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProduct p(48000, frames);
    if (c.effect) p.sendFx[0] = std::make_unique<FXWrapper>(std::make_shared<ToneUnit>());
    p.sendSettings[0].output = 0;
    {
      std::lock_guard lock(p.mutex);
      p.prepare();
    }
    p.clearBuses(frames);
    if (c.input != 0) {
      const Plugin::Bus b = p.bus(1);
      for (int ch = 0; ch < 2; ++ch) std::fill_n(b.buffers[ch], frames, c.input);
    }
    p.processSends(frames);
    for (std::size_t ch = 0; ch < 2; ++ch) EXPECT_EQ(p.out(ch)[std::size_t(frames - 1)], c.out) << "channel " << ch;
  }
}

TEST(EngineSends, WithoutAPerformanceNothingRuns) {
  TestProduct p(48000, frames);
  p.setSend(0, 1.0f, 0);
  p.performance = false;
  p.clearBuses(frames);
  const Plugin::Bus b = p.bus(1);
  std::fill_n(b.buffers[0], frames, 1.0f);
  p.processSends(frames);
  EXPECT_EQ(p.out(0)[0], 0.0f);
}

TEST(EngineSends, AnEmptySendLetsGoOfItsProcessor) {
  TestProduct p(48000, frames);
  p.setSend(1, 0.5f, 0);
  {
    std::lock_guard lock(p.mutex);
    p.prepare();
  }
  EXPECT_TRUE(p.hasSendProcessor(1));
  EXPECT_FALSE(p.hasSendProcessor(0));
  std::weak_ptr<KVPlug::FX::Unit> unit = p.sendFx[1]->unit();
  p.sendFx[1] = std::make_unique<FXWrapper>(KVPlug::FX::Unit::emptyKind);
  EXPECT_FALSE(unit.expired()) << "the slot keeps its unit beside the processor";
  {
    std::lock_guard lock(p.mutex);
    p.prepare();
  }
  EXPECT_FALSE(p.hasSendProcessor(1));
  EXPECT_TRUE(unit.expired());
  p.setSend(2, 0.5f, 0);
  {
    std::lock_guard lock(p.mutex);
    p.prepare();
  }
  Plugin::SendProcessor old = p.setSendProcessor({}, 2);
  EXPECT_TRUE(old.processor && old.unit);
  EXPECT_FALSE(p.hasSendProcessor(2));
  p.close();
}

TEST(EngineSends, AVoicesSendReturnsThroughItsEffect) {
  TestProduct p(48000, 4096);
  p.setSend(0, 0.5f, 0);
  {
    std::lock_guard lock(p.mutex);
    p.prepare();
  }
  auto& send = p.strip.layer.sound.sends[0];
  send.dest = 1;
  send.level = 1;
  send.preFader = true;
  p.strip.layer.volume = 0;  // only the send is heard
  p.block(4096, {noteOn(69, 127)});
  float fx = 0, out = 0;
  for (int k = 2048; k < 4096; ++k) {
    fx = std::max(fx, std::fabs(p.out(2)[std::size_t(k)]));
    out = std::max(out, std::fabs(p.out(0)[std::size_t(k)]));
  }
  ASSERT_GT(fx, 0.1f);
  EXPECT_NEAR(out, 0.5f * fx, 1e-3f * fx);
  EXPECT_TRUE(p.activeOutput(0));
  EXPECT_TRUE(p.activeOutput(1));
  EXPECT_FALSE(p.activeOutput(2));
}

// A send from the sound or from the strip behind a filter: the one-pass tail, which has no send,
// must leave such a voice to the stages. Blocks of 64 frames, as a host plays them.
TEST(EngineSends, ASendBehindAFilterIsHeardFromTheSoundOrTheStrip) {
  for (const bool fromStrip : {false, true}) {
    SCOPED_TRACE(fromStrip ? "the strip's send" : "the sound's send");
    TestProduct p(48000, 64);
    p.setSend(0, 0.5f, 0);
    {
      std::lock_guard lock(p.mutex);
      p.prepare();
    }
    p.strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    const auto route = [](auto& send) {
      send.dest = 1;
      send.level = 1;
      send.preFader = true;
    };
    if (fromStrip) route(p.strip.sends[0]);
    else route(p.strip.layer.sound.sends[0]);
    p.strip.layer.volume = 0;  // only the send is heard
    float fx = 0;
    for (int b = 0; b < 64; ++b) {
      if (b == 0) p.block(64, {noteOn(69, 127)});
      else p.block(64);
      if (b < 32) continue;
      for (int k = 0; k < 64; ++k) fx = std::max(fx, std::fabs(p.out(2)[std::size_t(k)]));
    }
    EXPECT_GT(fx, 0.1f);
  }
}

// A block silences an FX bus only as far as something may have reached it since it was last
// silenced. After a long block and shorter ones fed it, and blocks that did not, a block of
// any length finds it silent over its whole length.
TEST(EngineSends, AnFxBusNothingReachesIsSilentWhateverTheBlockLengths) {
  TestProduct p(48000, 512);
  auto& send = p.strip.layer.sound.sends[0];
  send.dest = 1;  // FX 1; the send has no effect, so only the voice writes there
  send.level = 1;
  send.preFader = true;
  const auto peak = [&](int frames) {
    float m = 0;
    for (int k = 0; k < frames; ++k) m = std::max(m, std::fabs(p.out(2)[std::size_t(k)]));
    return m;
  };
  p.block(512, {noteOn(69, 127)});
  ASSERT_GT(peak(512), 0.1f);
  p.block(64);
  ASSERT_GT(peak(64), 0.1f);
  p.allSoundOff(16);
  for (int b = 0; b < 100 && p.activeVoices > 0; ++b) p.block(64);
  ASSERT_EQ(p.activeVoices, 0);
  for (const int frames : {64, 32, 512, 128, 512}) {
    p.block(frames);
    EXPECT_EQ(peak(frames), 0.0f) << "a block of " << frames;
  }

  // Blocks that keep the outputs silence nothing: what they left is silenced by the next block
  // that does not, though the last of them reached no bus.
  const auto kept = [&](const std::vector<KVPlug::MidiEvent>& events) {
    std::lock_guard lock(p.mutex);
    if (!events.empty()) p.handleMidi(events.data(), int(events.size()));
    p.render(64, true);
  };
  kept({noteOn(69, 127)});
  ASSERT_GT(peak(64), 0.1f);
  p.allSoundOff(16);
  for (int b = 0; b < 100 && p.activeVoices > 0; ++b) kept({});
  kept({});
  p.block(64);
  EXPECT_EQ(peak(64), 0.0f) << "after blocks that kept the outputs";
}

} // namespace
} // namespace OMEngine
