// Stereo voices per core at 48 kHz of the RAM sample oscillator, per interpolation level:
// the counter "voices" is the number of such voices one core renders in real time.
//   constant: no modulation, a 44.1 kHz wave (ratio 0.919)
//   changing: a pitch input that moves every control block (a vibrato of +-50 cents)
//   looping:  a forward loop with a crossfade, played across its seam again and again
//   up:       a fifth above the root (ratio 1.38), where the sinc kernel is stretched
#include <kvplug/synth/ramosc.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace KVPlug::Synth;

namespace {

constexpr int Block = 512;
constexpr double OutputRate = 48000;

struct Fixture {
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data;
  Fixture() : data(441000, 2) {
    info.rootKey = 60;
    info.sampleRate = 44100;
    info.start = 0;
    info.end = data.frames();
    info.frames = data.frames();
    info.channels = 2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int c = 0; c < 2; ++c)
      for (std::uint32_t f = 0; f < data.frames(); ++f)
        data.channel(c)[f] = 0.5f * std::sin(2 * std::numbers::pi * 0.01 * f) + noise(rng);
    KVPlug::Wave::Segment loop(100000, 120000, KVPlug::Wave::SegmentBase::Mode::Forward);
    loop.xfade = 1000;
    info.loops.push_back(loop);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

enum Scenario { Constant, Changing, Looping, Up };

void BM_RamVoice(benchmark::State& bs) {
  const int level = int(bs.range(0));
  const auto scenario = Scenario(bs.range(1));
  const Fixture& fx = fixture();
  KVPlug::DSPContext ctx;
  ctx.sampleRate = OutputRate;
  ctx.samplePeriod = 1 / OutputRate;
  ctx.rateRatio = 44100 / OutputRate;
  ctx.inverseRateRatio = OutputRate / 44100;
  SingleWaveRamSampleOscillator osc(&fx.info, &fx.data, {0, fx.data.frames()}, scenario == Looping ? 0 : 9);

  std::vector<float> pitch(Block / 32 * 64);
  for (std::size_t i = 0; i < pitch.size(); ++i)
    pitch[i] = scenario == Up ? 700.0f : scenario == Changing ? float(50 * std::sin(i * 0.7)) : 0.0f;
  std::vector<float> left(Block), right(Block);
  float* outs[2] = {left.data(), right.data()};

  Oscillator::PlayState state;
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = std::uint8_t(level);
  t.startOffset = StartOffsetValue(std::in_place_index<3>, scenario == Looping ? 99000u : 1000u);
  auto start = [&] {
    state.reset();
    osc.init(ctx, state, t);
    if (scenario == Changing || scenario == Up) {
      const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
      osc.connectInputs(state, &b, 1);
    }
  };
  start();
  std::size_t pitchBlock = 0;
  for (auto _ : bs) {
    if (scenario == Changing || scenario == Up) {
      state.inputBuffers[0] = pitch.data() + pitchBlock;
      pitchBlock = (pitchBlock + Block / 32) % (pitch.size() / 2);
    }
    const RenderResult r = osc.render(ctx, outs, 0, Block, 32, 2, state, 0);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    if (r.frames < Block) start();
  }
  bs.counters["voices"] = benchmark::Counter(double(bs.iterations()) * Block / OutputRate, benchmark::Counter::kIsRate);
}

void levels(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 4; ++s)
    for (int q = 0; q <= 6; ++q) b->Args({q, s});
  b->ArgNames({"level", "scenario"});
}

} // namespace

BENCHMARK(BM_RamVoice)->Apply(levels);
