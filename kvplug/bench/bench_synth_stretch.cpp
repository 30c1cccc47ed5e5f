// The stretch and pitch-shift cores at 48 kHz stereo over a RAM source:
//   fft1024, fft2048 and FFTW's planned in-place transforms of the same sizes (FFTW is a
//     yardstick here only, never linked into kvplug);
//   stereo voices per core ("voices") of the phase vocoder at a pitch ratio of 1.5, per
//     quality, pitch-shifting and tempo-following, and of the SOLA voice;
//   60 s of stereo through the offline pitch_shift and time_stretch.
// The counter "allocs" is the number of heap allocations per render (it must stay 0).
#include "alloccount.h"

#include <kvplug/synth/fft.h>
#include <kvplug/synth/phasevocoder.h>
#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/sola.h>
#include <kvplug/wave/process.h>
#include <kvplug/wave/source.h>
#include <kvplug/wave/transform.h>

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace KVPlug::Synth;

namespace {

// 512 frames are 10.7 ms at 48 kHz, and a whole multiple of the 32 used for the pitch values and
// in the render call.
constexpr int Block = 512;
constexpr double Rate = 48000;

// The two ratios are reciprocals, 44100 / 48000 = 0.91875 and its inverse 1.0884, so a change to
// one must be made to the other.
KVPlug::DSPContext context() {
  KVPlug::DSPContext c;
  c.sampleRate = Rate;
  c.samplePeriod = 1 / Rate;
  c.rateRatio = 44100 / Rate;
  c.inverseRateRatio = Rate / 44100;
  return c;
}

// The fixed seed gives each transform of one size the same input on each run.
std::vector<Complex32> noise(int n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<Complex32> x(n);
  for (auto& v : x) v = {d(rng), d(rng)};
  return x;
}

// The transform works in place, so each pass takes the previous output as its input and the values
// may grow. Once the first bin passes 1e30, still well below the float limit of 3.4e38, the saved
// input is copied back; the sizes match, so the vector keeps its storage.
template <class F>
void BM_Fft(benchmark::State& s) {
  auto x = noise(F::Size);
  const auto keep = x;
  for (auto _ : s) {
    F{}(x.data());
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
    if (std::abs(x[0]) > 1e30f) x = keep;
  }
}

void BM_Fftw(benchmark::State& s) {
  const int n = int(s.range(0));
  auto* x = fftwf_alloc_complex(std::size_t(n));
  // Planning with FFTW_MEASURE overwrites the array, so the input is copied in only afterwards.
  // Passing x twice makes the plan in-place.
  fftwf_plan plan = fftwf_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_MEASURE);
  const auto in = noise(n);
  std::memcpy(x, in.data(), sizeof(Complex32) * std::size_t(n));
  for (auto _ : s) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(x);
    benchmark::ClobberMemory();
    // FFTW does not normalise: a pass of 1024 points scales the RMS by 32, so about 20 passes
    // reach 1e30 and the input has to be restored.
    if (std::abs(x[0][0]) > 1e30f) std::memcpy(x, in.data(), sizeof(Complex32) * std::size_t(n));
  }
  fftwf_destroy_plan(plan);
  fftwf_free(x);
}

struct Wave {
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data;
  // 60 s at 48 kHz are 2,880,000 frames. The tone of 0.0093 cycles per frame is 446.4 Hz, and the
  // channel number added to its phase keeps the two channels different.
  Wave() : data(48000 * 60, 2) {
    info.rootKey = 60;
    info.sampleRate = 48000;
    info.start = 0;
    info.end = info.frames = data.frames();
    info.channels = 2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.05f, 0.05f);
    for (int c = 0; c < 2; ++c)
      for (std::uint32_t f = 0; f < data.frames(); ++f)
        data.channel(c)[f] = 0.4f * float(std::sin(2 * std::numbers::pi * 0.0093 * f + c)) + d(rng);
  }
};
// Built on the first call and then shared. Callers fetch it before their timed loop, so filling it
// is not measured.
const Wave& wave() {
  static const Wave w;
  return w;
}

enum Kind { Shift, Sync, Sola };

void BM_StretchVoice(benchmark::State& s) {
  const int quality = int(s.range(0));
  const auto kind = Kind(s.range(1));
  const Wave& w = wave();
  auto ctx = context();
  ctx.tempo = 150;  // the tempo-following kinds at 1.5 x the wave's 100
  SingleWaveRamSampleOscillator ram(&w.info, &w.data, {0, w.data.frames()}, 9);
  PhaseVocoderOscillator shift(ram, KVPlug::RootInfo{60, 0}, PhaseVocoderOscillator::Mode::PitchShift, 0);
  PhaseVocoderOscillator sync(ram, KVPlug::RootInfo{60, 0}, PhaseVocoderOscillator::Mode::TempoSync, 100);
  SolaOscillator sola(ram, 100);
  // The casts give all branches one type; without them the conditional has no common type for the
  // two oscillator classes.
  const Oscillator& osc = kind == Shift ? static_cast<const Oscillator&>(shift)
                          : kind == Sync ? static_cast<const Oscillator&>(sync)
                                         : static_cast<const Oscillator&>(sola);
  // A ratio of 1.5 is 702 cents.
  const float cents = kind == Sola ? 0.0f : float(1200 * std::log2(1.5));
  // 512 / 32 = 16 equal values, with the same 32 passed to render below.
  const std::vector<float> pitch(Block / 32, cents);
  std::vector<float> left(Block), right(Block);
  float* outs[2] = {left.data(), right.data()};
  Oscillator::PlayState state;
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = std::uint8_t(quality);
  // Used for the first start and again whenever the voice runs out; init comes before the pitch
  // input is bound.
  auto start = [&] {
    osc.init(ctx, state, t);
    const Oscillator::InputBinding b{"pitch", &cents, pitch.data()};
    osc.connectInputs(state, &b, 1);
  };
  start();
  long allocs = 0;
  for (auto _ : s) {
    // Points the input back to the first of the 16 values, whatever the last render left in the
    // slot.
    state.inputBuffers[0] = pitch.data();
    const long before = g_allocs.load();
    const RenderResult r = osc.render(ctx, outs, 0, Block, 32, 2, state, 0);
    allocs += g_allocs.load() - before;
    benchmark::DoNotOptimize(left.data());
    // A short block means the voice has ended, so it is restarted with the clock stopped. At 1.5
    // times the tempo the wave lasts about 3750 blocks.
    if (r.frames < Block) {
      s.PauseTiming();
      start();
      s.ResumeTiming();
    }
  }
  // Seconds of audio rendered per second of run time, which is the number of voices one core can
  // sustain: 10 µs per block would give about 1067.
  s.counters["voices"] = benchmark::Counter(double(s.iterations()) * Block / Rate, benchmark::Counter::kIsRate);
  s.counters["allocs"] = double(allocs) / double(std::max<benchmark::IterationCount>(s.iterations(), 1));
}

// Registers 2 x 5 + 1 = 11 runs. The order {quality, kind} must match range(0) and range(1) in
// BM_StretchVoice.
void voiceArgs(benchmark::internal::Benchmark* b) {
  for (int k : {Shift, Sync})
    for (int q = 0; q <= 4; ++q) b->Args({q, k});
  b->Args({4, Sola});
  b->ArgNames({"quality", "kind"});
  b->Unit(benchmark::kMicrosecond);
}

void BM_Offline(benchmark::State& s) {
  const Wave& w = wave();
  KVPlug::Wave::RamSource source(w.info, KVPlug::Wave::Data(w.data, 0, w.data.frames()));
  KVPlug::Wave::TransformImpl transform(source);
  for (auto _ : s) {
    // Built inside the loop, so its construction is timed with the transform, while the source is
    // set up once outside.
    const KVPlug::Wave::Processing p(transform);
    auto r = s.range(0) == 0 ? p.pitch_shift(700) : p.time_stretch(1.25f);
    benchmark::DoNotOptimize(r.get());
  }
  s.SetLabel(s.range(0) == 0 ? "pitch_shift 60 s stereo" : "time_stretch 60 s stereo");
}

} // namespace

BENCHMARK_TEMPLATE(BM_Fft, fft1024);
BENCHMARK_TEMPLATE(BM_Fft, fft2048);
// The sizes must stay equal to those of fft1024 and fft2048 for the figures to be comparable.
BENCHMARK(BM_Fftw)->Arg(1024)->Arg(2048);
BENCHMARK(BM_StretchVoice)->Apply(voiceArgs);
BENCHMARK(BM_Offline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
