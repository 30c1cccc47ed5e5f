#include "synthtest.h"

#include <kvplug/synth/wavetable.h>

#include "synth/kernelsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace KVPlug::Synth;
using KVPlug::Wave::Segment;
using Mode = KVPlug::Wave::SegmentBase::Mode;
using State = Oscillator::PlayState;
using Trigger = Oscillator::Trigger;
using SynthTest::Outputs;

namespace {

Trigger trig(std::uint8_t quality = 1, bool reverse = false, StartOffsetValue offset = {}) {
  Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = quality;
  t.reverse = reverse;
  t.startOffset = offset;
  return t;
}

// 32 frames of 2048: frame k holds the constant k + 1, so the output names the blend.
std::unique_ptr<SynthTest::TestWave> steps(std::uint8_t channels = 1) {
  auto w = SynthTest::makeWave(65536, channels, 44100, [](std::uint32_t f, int c) { return float(f / 2048 + 1) + 100.0f * c; });
  w->info.loops = {Segment(0, 2048, Mode::Forward)};
  return w;
}

struct Table {
  std::unique_ptr<SynthTest::TestWave> wave;
  WaveTableOscillator osc;
  State state;
  KVPlug::DSPContext ctx = SynthTest::contextAt(44100);
  explicit Table(std::unique_ptr<SynthTest::TestWave> w, KVPlug::Wave::Range range = {0, 65536})
      : wave(std::move(w)), osc(&wave->info, &wave->data, range, 0) {}
  void position(float v, std::vector<float>& buffer) {
    std::fill(buffer.begin(), buffer.end(), v);
    const Oscillator::InputBinding b{"wtpos", &v, buffer.data()};
    osc.connectInputs(state, &b, 1);
  }
  RenderResult render(Outputs& out, int frames, int channels = 1) {
    return osc.render(ctx, out.data(), 0, frames, 32, std::uint8_t(channels), state, 0);
  }
};

} // namespace

TEST(WaveTable, TablePositionBlendsNeighbouringFrames) {
  Table t(steps());
  ASSERT_TRUE(t.osc.init(t.ctx, t.state, trig(0)));
  EXPECT_EQ(t.state.as<PlayInfo>().span(), 63488u);
  std::vector<float> buffer(64);
  struct Case {
    float position, value;
  } cases[] = {{-1, 1}, {1, 32}, {0, 16.5f}};  // 0: a = 31744, frames 15 and 16 half and half
  for (const Case& c : cases) {
    t.position(c.position, buffer);
    Outputs out(1, 256);
    ASSERT_EQ(t.render(out, 256).frames, 256);
    for (int i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(out[0][i], c.value) << c.position << " frame " << i;
  }
  // Position 0 reports the frame that weighs more of the two (a tie takes the later one).
  EXPECT_EQ(t.osc.position(t.state), 16.0 * 2048 + std::fmod(t.state.position, 2048.0) - std::fmod(t.state.position, 1.0));
}

TEST(WaveTable, UnconnectedPositionGlidesToTheMiddle) {
  Table t(steps());
  t.osc.init(t.ctx, t.state, trig(0));
  t.state.inputValues[1] = -1;  // a starting value left by the engine
  Outputs out(1, 64);
  t.render(out, 64);
  EXPECT_FLOAT_EQ(out[0][0], 1.0f);
  EXPECT_GT(out[0][31], 15.0f);
  EXPECT_FLOAT_EQ(out[0][63], 16.5f);
}

TEST(WaveTable, InvalidTableLoopsFailTheStart) {
  struct Case {
    const char* name;
    Segment loop;
    KVPlug::Wave::Range range;
    std::uint32_t infoEnd;
  } cases[] = {
      {"not a power of two", Segment(0, 2000, Mode::Forward), {0, 65536}, 65536},
      {"bidirectional", Segment(0, 2048, Mode::Bidirectional), {0, 65536}, 65536},
      {"no length", Segment(1024, 1024, Mode::Forward), {0, 65536}, 65536},
      {"outside the range", Segment(0, 2048, Mode::Forward), {1024, 65536}, 65536},
      {"range longer than the wave's", Segment(0, 2048, Mode::Forward), {0, 65536}, 60000},
  };
  for (const Case& c : cases) {
    auto w = steps();
    w->info.loops = {c.loop};
    w->info.end = c.infoEnd;
    Table t(std::move(w), c.range);
    EXPECT_FALSE(t.osc.init(t.ctx, t.state, trig(1))) << c.name;
    EXPECT_FALSE(t.state.isActive()) << c.name;
    EXPECT_EQ(t.osc.position(t.state), 0.0) << c.name;
    Outputs out(1, 8);
    EXPECT_EQ(t.render(out, 8), (RenderResult{0, 0})) << c.name;
  }
}

TEST(WaveTable, StartOffsetIsAPhaseOfOneFrame) {
  Table t(steps());
  const StartOffsetValue half(std::in_place_index<1>, 50.0f);  // 32768 frames of the table
  EXPECT_TRUE(t.osc.init(t.ctx, t.state, trig(1, false, half)));
  EXPECT_EQ(t.state.position, 1024.0);
  EXPECT_FALSE(t.osc.init(t.ctx, t.state, trig(1, true, half)));
  EXPECT_EQ(t.state.position, 2048.0 - 1024.0);
  EXPECT_EQ(t.state.direction, -2.0f);
  t.osc.selectLoop(t.state, 3);  // the table loop of a running play stays
  EXPECT_EQ(t.state.as<PlayInfo>().loop, 0u);
}

TEST(WaveTable, ChannelsAndIdlePositions) {
  for (std::uint8_t ch : {1, 2, 4}) {
    Table t(steps(ch));
    t.osc.init(t.ctx, t.state, trig(2));
    Outputs out(3, 16);
    EXPECT_EQ(t.render(out, 16, 2).channels, std::min<int>(ch, 2));
    EXPECT_EQ(out[2][0], Outputs::Marker);
  }
  Table t(steps());
  EXPECT_EQ(t.osc.position(t.state), 0.0);
  SingleWaveRamSampleOscillator ram(&t.wave->info, &t.wave->data, {0, 65536}, 0);
  EXPECT_EQ(ram.position(t.state), -1.0);
  // Another kind of play in the state.
  State other;
  other.key = 1;
  other.done = 0;
  other.emplace<AbstractWrapperOscillator::WrapperState>(AbstractWrapperOscillator::wrapperDeleter());
  EXPECT_THROW(t.osc.position(other), std::runtime_error);
}

// One cycle of a sine per table frame: every level plays a pure tone at the cycle rate,
// forwards and backwards, without inverting it; the sinc taps wrap around the cycle.
TEST(WaveTable, SineCyclesAtEveryLevel) {
  constexpr std::uint32_t fl = 256;
  for (bool reverse : {false, true}) {
    for (int q = 0; q <= 6; ++q) {
      auto w = SynthTest::makeWave(fl * 4, 1, 44100, [](std::uint32_t f, int) {
        return float(0.25 + 0.5 * std::sin(2 * std::numbers::pi * double(f % fl) / fl));
      });
      w->info.loops = {Segment(0, fl, Mode::Forward)};
      Table t(std::move(w), {0, fl * 4});
      t.ctx = SynthTest::contextAt(48000);
      t.osc.init(t.ctx, t.state, trig(std::uint8_t(q), reverse));
      Outputs out(1, 8192);
      ASSERT_EQ(t.render(out, 8192).frames, 8192);
      const float ratio = 44100.0f * (1.0f / 44100.0f) * float(44100.0 / 48000.0);
      const auto fit = SynthTest::fitTone(out[0].data(), 8192, double(ratio) / fl);
      EXPECT_NEAR(fit.amplitude, 0.5, 0.01) << "level " << q;
      const double purity = SynthTest::dB(fit.amplitude / fit.residual);
      const double minPurity[7] = {40, 90, 130, 85, 100, 120, 135};
      EXPECT_GT(purity, minPurity[q]) << "level " << q << " reverse " << reverse;
      double mean = 0;
      for (float v : out[0]) mean += v;
      EXPECT_NEAR(mean / 8192, 0.25, 0.01) << "level " << q << " reverse " << reverse;  // no inversion
    }
  }
}

TEST(WaveTable, PlayRangeMovesTheTableOrigin) {
  Table t(steps());
  t.osc.init(t.ctx, t.state, trig(0));
  std::vector<float> buffer(64);
  t.position(-1, buffer);
  RamSampleOscillator::setPlayRange(t.state, {4096, 65536});
  Outputs out(1, 16);
  t.render(out, 16);
  EXPECT_FLOAT_EQ(out[0][0], 3.0f);  // table frame 0 is now wave frame 2
}

// Every set of kernels the machine runs plays a table the same: the baseline the same values
// as the AVX2 set at levels 0 to 2, within 1e-6 at the sinc levels, and the AVX-512 set the
// AVX2 set's very values, with the pitch and the table position moving, below and above a
// ratio of 1.
TEST(WaveTable, KernelSetsAgree) {
  if (!detail::kernelSetAvailable(detail::KernelIsa::Avx2)) GTEST_SKIP() << "no AVX2 kernels on this machine";
  const detail::KernelIsa chosen = detail::kernels().isa;
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> u(-1, 1);
  // A value per block of 32 frames, and the one after the last block that the ramps aim at.
  std::vector<float> pitch(65), position(65);
  for (std::size_t i = 0; i < 65; ++i) {
    pitch[i] = 1500.0f * u(rng);
    position[i] = u(rng);
  }
  for (std::uint8_t channels : {1, 2}) {
    for (bool reverse : {false, true}) {
      for (int q = 0; q <= 6; ++q) {
        SCOPED_TRACE(testing::Message() << "level " << q << " channels " << int(channels) << " reverse " << reverse);
        auto w = SynthTest::makeWave(512 * 8, channels, 44100, [&](std::uint32_t, int) { return u(rng); });
        w->info.loops = {Segment(0, 512, Mode::Forward)};
        Outputs out[3] = {Outputs(2, 2048), Outputs(2, 2048), Outputs(2, 2048)};
        const bool wide = detail::kernelSetAvailable(detail::KernelIsa::Avx512);
        for (int set = 0; set < (wide ? 3 : 2); ++set) {
          ASSERT_TRUE(detail::useKernelSet(set == 2 ? detail::KernelIsa::Avx512
                                           : set   ? detail::KernelIsa::Avx2
                                                   : detail::KernelIsa::Baseline));
          WaveTableOscillator osc(&w->info, &w->data, {0, 512 * 8}, 0);
          State st;
          const auto ctx = SynthTest::contextAt(48000);
          osc.init(ctx, st, trig(std::uint8_t(q), reverse));
          const float start[2] = {0, 0};
          const Oscillator::InputBinding b[2] = {{"pitch", &start[0], pitch.data()}, {"wtpos", &start[1], position.data()}};
          osc.connectInputs(st, b, 2);
          ASSERT_EQ(osc.render(ctx, out[set].data(), 0, 2048, 32, 2, st, 0).frames, 2048);
        }
        for (int c = 0; c < channels; ++c)
          for (int i = 0; i < 2048; ++i) {
            ASSERT_NEAR(out[1][c][i], out[0][c][i], q <= 2 ? 0.0f : 1e-6f) << "channel " << c << " frame " << i;
            if (wide) {
              ASSERT_EQ(out[2][c][i], out[1][c][i]) << "AVX-512, channel " << c << " frame " << i;
            }
          }
      }
    }
  }
  detail::useKernelSet(chosen);
}
