// Stereo voices per core at 48 kHz of the wavetable, noise and synth oscillators: the counter
// "voices" is the number of such voices one core renders in real time.
//   wavetable: 32 frames of 2048, the table position sweeping, per interpolation level
//   noise:     per colour
//   synth:     per waveform, the pitch gliding (a new power of two every frame)
#include <kvplug/synth/noise.h>
#include <kvplug/synth/synthosc.h>
#include <kvplug/synth/wavetable.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace KVPlug::Synth;

namespace {

// One render call's length. With a control value every 32 frames a call reads 512 / 32 = 16 of
// them, which is the step of the modulation inputs below.
constexpr int Block = 512;
constexpr double OutputRate = 48000;

KVPlug::DSPContext context() {
  KVPlug::DSPContext ctx;
  ctx.sampleRate = OutputRate;
  ctx.samplePeriod = 1 / OutputRate;
  // Taken against 44.1 kHz: 44100 / 48000 = 0.91875, with its inverse beside it; the two must
  // change together.
  ctx.rateRatio = 44100 / OutputRate;
  ctx.inverseRateRatio = OutputRate / 44100;
  return ctx;
}

Oscillator::Trigger trigger(int quality) {
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = std::uint8_t(quality);
  return t;
}

// Iterations times Block / OutputRate is the seconds of audio rendered, and kIsRate divides that
// by the measured time: 1000 calls make 10.67 s, so done in 10 ms they give about 1067 voices.
void setVoices(benchmark::State& bs) {
  bs.counters["voices"] = benchmark::Counter(double(bs.iterations()) * Block / OutputRate, benchmark::Counter::kIsRate);
}

struct Table {
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data{65536, 2};
  Table() {
    info.rootKey = 60;
    info.sampleRate = 44100;
    info.end = info.frames = 65536;
    info.channels = 2;
    info.loops.push_back(KVPlug::Wave::Segment(0, 2048, KVPlug::Wave::SegmentBase::Mode::Forward));
    // The integer division f / 2048 numbers the table frames 0 to 31, so frame k holds k + 1 whole
    // sine cycles. Whole cycles make each frame end where it began, without a step at its seam.
    for (int c = 0; c < 2; ++c)
      for (std::uint32_t f = 0; f < 65536; ++f)
        data.channel(c)[f] = float(std::sin(2 * std::numbers::pi * (f % 2048) / 2048.0 * (1 + f / 2048)));
  }
};

void BM_WavetableVoice(benchmark::State& bs) {
  // Static, so that the 65536 sines per channel are computed once and not again for each level.
  static const Table table;
  const auto ctx = context();
  WaveTableOscillator osc(&table.info, &table.data, {0, 65536}, 0);
  Oscillator::PlayState state;
  osc.init(ctx, state, trigger(int(bs.range(0))));
  std::vector<float> sweep(Block / 32 * 64);
  for (std::size_t i = 0; i < sweep.size(); ++i) sweep[i] = float(std::sin(i * 0.05));
  const Oscillator::InputBinding b{"wtpos", &sweep[0], sweep.data()};
  osc.connectInputs(state, &b, 1);
  std::vector<float> l(Block), r(Block);
  float* outs[2] = {l.data(), r.data()};
  std::size_t at = 0;
  for (auto _ : bs) {
    // Moves the input bound above to the next 16 values without connecting it again. Slot 1 has to
    // be the one "wtpos" was bound to; the synth voice below moves its "pitch" in slot 0.
    state.inputBuffers[1] = sweep.data() + at;
    // Wraps at half of the 1024 values: the last window starts at 496 and ends at 511, well inside
    // the array.
    at = (at + Block / 32) % (sweep.size() / 2);
    osc.render(ctx, outs, 0, Block, 32, 2, state, 0);
    benchmark::DoNotOptimize(l.data());
  }
  setVoices(bs);
}
BENCHMARK(BM_WavetableVoice)->DenseRange(0, 6)->ArgName("level");

void BM_NoiseVoice(benchmark::State& bs) {
  const auto ctx = context();
  NoiseOscillator osc(NoiseType(bs.range(0)));
  Oscillator::PlayState state;
  // One init before the loop: the calls continue a single voice, and its start is not timed.
  osc.init(ctx, state, trigger(0));
  std::vector<float> l(Block), r(Block);
  float* outs[2] = {l.data(), r.data()};
  for (auto _ : bs) {
    osc.render(ctx, outs, 0, Block, 32, 2, state, 0);
    benchmark::DoNotOptimize(l.data());
  }
  setVoices(bs);
}
BENCHMARK(BM_NoiseVoice)->DenseRange(0, 2)->ArgName("colour");

void BM_SynthVoice(benchmark::State& bs) {
  const auto ctx = context();
  SynthOscillator osc(OscillatorType(bs.range(0)));
  Oscillator::PlayState state;
  osc.init(ctx, state, trigger(0));
  std::vector<float> pitch(Block / 32 * 64);
  // Neighbouring values differ, up to 100 cents either way, so the pitch keeps moving inside a
  // call as well as between calls.
  for (std::size_t i = 0; i < pitch.size(); ++i) pitch[i] = float(100 * std::sin(i * 0.3));
  const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
  osc.connectInputs(state, &b, 1);
  std::vector<float> l(Block), r(Block);
  float* outs[2] = {l.data(), r.data()};
  std::size_t at = 0;
  for (auto _ : bs) {
    state.inputBuffers[0] = pitch.data() + at;
    at = (at + Block / 32) % (pitch.size() / 2);
    osc.render(ctx, outs, 0, Block, 32, 2, state, 0);
    benchmark::DoNotOptimize(l.data());
  }
  setVoices(bs);
}
BENCHMARK(BM_SynthVoice)->DenseRange(0, 12)->ArgName("waveform");

} // namespace
