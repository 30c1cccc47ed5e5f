// Stereo voices per core at 48 kHz of the RAM sample oscillator, per interpolation level:
// the counter "voices" is the number of such voices one core renders in real time.
//   constant: no modulation, a 44.1 kHz wave (ratio 0.919)
//   changing: a pitch input that moves every control block (a vibrato of +-50 cents)
//   looping:  a forward loop with a crossfade, played across its seam again and again
//   up:       a fifth above the root (ratio 1.38), where the sinc kernel is stretched
//   resting:  looping as above, a held pitch input and loop inputs connected but at rest, in
//             calls of 128 frames: what a call costs before its frames counts here
// each with the baseline kernels (set:0) and, where the machine runs them, the AVX2 (set:1) and
// AVX-512 (set:2) ones; the context names the set picked at start-up. BM_RamVoiceMono plays a mono wave of the same samples at the
// sinc levels, where a mono frame should cost well under a stereo one. BM_PlainStereoLinear, a hand-vectorised stereo linear loop
// over the same data at constant pitch, is the practical limit of a core. BM_RamVoicesInTurn plays
// many voices over a bank larger than the caches, one call each in turn, as an engine does.
// BM_SfizzShapedVoice plays the constant and changing scenarios at levels 0 to 2 the way sfizz's
// voice does (per frame: the pitch in cents, its ratio as a vectorised 2^x, a running float sum of the steps
// four at a time, its whole and fractional parts, an end test, then nearest, linear or Hermite
// reads of each channel), as
// a stand-in for sfizz where it is not installed: BM_RamVoice's changing-pitch time over this
// one's is the ratio against it.
#include <kvplug/synth/ramosc.h>

#include "synth/kernelsets.h"

#include <benchmark/benchmark.h>

#include <emmintrin.h>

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
  explicit Fixture(int channels) : data(441000, std::uint8_t(channels)) {
    info.rootKey = 60;
    info.sampleRate = 44100;
    info.start = 0;
    info.end = data.frames();
    info.frames = data.frames();
    info.channels = std::uint8_t(channels);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int c = 0; c < channels; ++c)
      for (std::uint32_t f = 0; f < data.frames(); ++f)
        data.channel(c)[f] = 0.5f * std::sin(2 * std::numbers::pi * 0.01 * f) + noise(rng);
    KVPlug::Wave::Segment loop(100000, 120000, KVPlug::Wave::SegmentBase::Mode::Forward);
    loop.xfade = 1000;
    info.loops.push_back(loop);
  }
};

const Fixture& fixture(int channels = 2) {
  static const Fixture stereo(2), mono(1);
  return channels == 1 ? mono : stereo;
}

enum Scenario { Constant, Changing, Looping, Up, Resting };

void voice(benchmark::State& bs, int channels) {
  const int level = int(bs.range(0));
  const auto scenario = Scenario(bs.range(1));
  const auto set = KVPlug::Synth::detail::KernelIsa(bs.range(2));
  const KVPlug::Synth::detail::KernelIsa chosen = KVPlug::Synth::detail::kernels().isa;
  if (!KVPlug::Synth::detail::useKernelSet(set)) {
    bs.SkipWithError("kernel set not available on this machine");
    return;
  }
  const Fixture& fx = fixture(channels);
  KVPlug::DSPContext ctx;
  ctx.sampleRate = OutputRate;
  ctx.samplePeriod = 1 / OutputRate;
  ctx.rateRatio = 44100 / OutputRate;
  ctx.inverseRateRatio = OutputRate / 44100;
  const bool looping = scenario == Looping || scenario == Resting;
  const int block = scenario == Resting ? 128 : Block;
  SingleWaveRamSampleOscillator osc(&fx.info, &fx.data, {0, fx.data.frames()}, looping ? 0 : 9);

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
  t.startOffset = StartOffsetValue(std::in_place_index<3>, looping ? 99000u : 1000u);
  const std::vector<float> rest(Block / 32 * 64, 0.0f);
  auto start = [&] {
    state.reset();
    osc.init(ctx, state, t);
    if (scenario == Changing || scenario == Up) {
      const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
      osc.connectInputs(state, &b, 1);
    }
    if (scenario == Resting) {
      const Oscillator::InputBinding b[4] = {{"pitch", &rest[0], rest.data()},
                                             {"loop_start", &rest[0], rest.data()},
                                             {"loop_end", &rest[0], rest.data()},
                                             {"loop_dir", &rest[0], rest.data()}};
      osc.connectInputs(state, b, 4);
    }
  };
  start();
  std::size_t pitchBlock = 0;
  for (auto _ : bs) {
    if (scenario == Changing || scenario == Up) {
      state.inputBuffers[0] = pitch.data() + pitchBlock;
      pitchBlock = (pitchBlock + Block / 32) % (pitch.size() / 2);
    }
    const RenderResult r = osc.render(ctx, outs, 0, block, 32, 2, state, 0);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    if (r.frames < block) start();
  }
  bs.counters["voices"] = benchmark::Counter(double(bs.iterations()) * block / OutputRate, benchmark::Counter::kIsRate);
  KVPlug::Synth::detail::useKernelSet(chosen);
}

void BM_RamVoice(benchmark::State& bs) { voice(bs, 2); }
void BM_RamVoiceMono(benchmark::State& bs) { voice(bs, 1); }

void levels(benchmark::internal::Benchmark* b) {
  for (const auto set : KVPlug::Synth::detail::everyKernelSet)
    for (int s = 0; s < 5; ++s)
      for (int q = 0; q <= 6; ++q) b->Args({q, s, int(set)});
  b->ArgNames({"level", "scenario", "set"});
}
void sincLevels(benchmark::internal::Benchmark* b) {
  for (const auto set : KVPlug::Synth::detail::everyKernelSet)
    for (int s = 0; s < 4; ++s)
      for (int q = 3; q <= 6; ++q) b->Args({q, s, int(set)});
  b->ArgNames({"level", "scenario", "set"});
}

// Many voices in turn, as an engine plays them: 160 stereo voices at 44.1 kHz, each looping its
// own wave of a 64 MiB bank (more than the caches hold) at a pitch of its own, with a pitch input
// held and loop inputs connected but at rest, in calls of 256 frames. "voices" as above: what a
// call costs around its frames and what the samples cost to fetch from memory both count here.
void BM_RamVoicesInTurn(benchmark::State& bs) {
  constexpr int Voices = 160, Waves = 64, Call = 256;
  constexpr std::uint32_t Frames = 131072;  // per wave: 1 MiB of stereo floats
  const int level = int(bs.range(0));
  static const KVPlug::Wave::Data bank = [] {
    KVPlug::Wave::Data d(Frames * Waves, 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int c = 0; c < 2; ++c)
      for (std::uint32_t f = 0; f < d.frames(); ++f) d.channel(c)[f] = 0.5f * std::sin(0.03f * float(f)) + noise(rng);
    return d;
  }();
  std::vector<KVPlug::Wave::DataInfo> infos(Waves);
  std::vector<KVPlug::Wave::Data> views;
  std::vector<std::unique_ptr<SingleWaveRamSampleOscillator>> oscs;
  for (int w = 0; w < Waves; ++w) {
    KVPlug::Wave::DataInfo& info = infos[std::size_t(w)];
    info.rootKey = std::uint8_t(48 + w % 24);
    info.sampleRate = 44100;
    info.start = 0;
    info.end = Frames;
    info.frames = Frames;
    info.channels = 2;
    info.loops.push_back(KVPlug::Wave::Segment(8000 + 97 * std::uint32_t(w), Frames - 4000, KVPlug::Wave::SegmentBase::Mode::Forward));
    views.push_back(bank.view(std::uint32_t(w) * Frames, Frames));
  }
  for (int w = 0; w < Waves; ++w)
    oscs.push_back(std::make_unique<SingleWaveRamSampleOscillator>(&infos[std::size_t(w)], &views[std::size_t(w)],
                                                                   KVPlug::Wave::Range{0, Frames}, 0));
  KVPlug::DSPContext ctx;
  ctx.sampleRate = 44100;
  ctx.samplePeriod = 1 / 44100.0;
  ctx.rateRatio = 1;
  ctx.inverseRateRatio = 1;
  const std::vector<float> rest(Call / 32, 0.0f);
  std::vector<std::vector<float>> pitches;
  std::vector<Oscillator::PlayState> states(Voices);
  std::vector<float> left(Call), right(Call);
  float* outs[2] = {left.data(), right.data()};
  for (int v = 0; v < Voices; ++v) {
    Oscillator::Trigger t;
    t.key = std::uint8_t(40 + (v * 7) % 40);  // keys from below the roots to well above them
    pitches.emplace_back(Call / 32, float(t.key) * 100.0f + float(v % 5) * 3.0f);
    t.velocity = 100;
    t.quality = std::uint8_t(level);
    t.startOffset = StartOffsetValue(std::in_place_index<3>, std::uint32_t(v * 331));
    const SingleWaveRamSampleOscillator& osc = *oscs[std::size_t(v % Waves)];
    osc.init(ctx, states[std::size_t(v)], t);
    const std::vector<float>& pitch = pitches.back();
    const Oscillator::InputBinding b[4] = {{"pitch", &pitch[0], pitch.data()},
                                           {"loop_start", &rest[0], rest.data()},
                                           {"loop_end", &rest[0], rest.data()},
                                           {"loop_dir", &rest[0], rest.data()}};
    osc.connectInputs(states[std::size_t(v)], b, 4);
  }
  for (auto _ : bs) {
    for (int v = 0; v < Voices; ++v) {
      const RenderResult r = oscs[std::size_t(v % Waves)]->render(ctx, outs, 0, Call, 32, 2, states[std::size_t(v)], 100);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(left.data());
    }
  }
  bs.counters["voices"] =
      benchmark::Counter(double(bs.iterations()) * Voices * Call / 44100.0, benchmark::Counter::kIsRate);
}

// Constant-pitch stereo linear interpolation, four frames at a time, nothing else: no loop,
// no range end, no crossfade.
void BM_PlainStereoLinear(benchmark::State& bs) {
  const Fixture& fx = fixture();
  const float* l = fx.data.channel(0);
  const float* r = fx.data.channel(1);
  std::vector<float> left(Block), right(Block);
  const double ratio = 44100 / OutputRate;
  const double wrapAt = double(fx.data.frames() - 2 * Block);
  double pos = 1000;
  for (auto _ : bs) {
    const __m128d step = _mm_set1_pd(4 * ratio);
    __m128d pa = _mm_set_pd(pos + ratio, pos), pb = _mm_set_pd(pos + 3 * ratio, pos + 2 * ratio);
    for (int n = 0; n < Block; n += 4) {
      const __m128i ia = _mm_cvttpd_epi32(pa), ib = _mm_cvttpd_epi32(pb);
      const __m128 x = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(pa, _mm_cvtepi32_pd(ia))),
                                     _mm_cvtpd_ps(_mm_sub_pd(pb, _mm_cvtepi32_pd(ib))));
      alignas(16) int i[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_unpacklo_epi64(ia, ib));
      for (int c = 0; c < 2; ++c) {
        const float* s = c == 0 ? l : r;
        const __m128 a = _mm_set_ps(s[i[3]], s[i[2]], s[i[1]], s[i[0]]);
        const __m128 b = _mm_set_ps(s[i[3] + 1], s[i[2] + 1], s[i[1] + 1], s[i[0] + 1]);
        _mm_storeu_ps((c == 0 ? left : right).data() + n, _mm_add_ps(a, _mm_mul_ps(x, _mm_sub_ps(b, a))));
      }
      pa = _mm_add_pd(pa, step);
      pb = _mm_add_pd(pb, step);
    }
    pos += Block * ratio;
    if (pos >= wrapAt) pos = 1000;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  bs.counters["voices"] = benchmark::Counter(double(bs.iterations()) * Block / OutputRate, benchmark::Counter::kIsRate);
}

// A reader at `quality` at a held pitch of `bs.range(1)` cents, no loop, the wave played at its
// own rate, in calls of `call` frames: the fixed-step reads alone at the ratio 2^(cents / 1200).
void heldSteps(benchmark::State& bs, std::uint8_t quality, int call) {
  const int channels = int(bs.range(0));
  const Fixture& fx = fixture(channels);
  KVPlug::DSPContext ctx;
  ctx.sampleRate = 44100;
  ctx.samplePeriod = 1 / 44100.0;
  ctx.rateRatio = 1;
  ctx.inverseRateRatio = 1;
  SingleWaveRamSampleOscillator osc(&fx.info, &fx.data, {0, fx.data.frames()}, 9);
  std::vector<float> left(call), right(call);
  float* outs[2] = {left.data(), right.data()};
  Oscillator::PlayState state;
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = quality;
  t.startOffset = StartOffsetValue(std::in_place_index<3>, 1000u);
  const std::vector<float> pitch(std::size_t(call) / 32 * 64, float(bs.range(1)));
  auto start = [&] {
    state.reset();
    osc.init(ctx, state, t);
    const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
    osc.connectInputs(state, &b, 1);
  };
  start();
  for (auto _ : bs) {
    const RenderResult r = osc.render(ctx, outs, 0, call, 32, 2, state, 0);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    if (r.frames < call) start();
  }
  bs.counters["voices"] = benchmark::Counter(double(bs.iterations()) * call / 44100, benchmark::Counter::kIsRate);
}

// The 4th-order reader at a held pitch, no loop, the wave played at its own rate: the fixed-step
// reads alone at the ratio 2^(cents / 1200). At and below 1 each eight frames' taps lie close
// together; just above 1 some eights' do; above that they are gathered.
void BM_RamHermiteSteps(benchmark::State& bs) { heldSteps(bs, 2, Block); }

// The linear reader at a held pitch, no loop, the wave at its own rate, in calls of 256 frames
// as an engine makes them: at and below a ratio of 1 each eight frames' taps lie within nine
// frames, up to 2 within seventeen, above that they are gathered.
void BM_RamLinearSteps(benchmark::State& bs) { heldSteps(bs, 1, 256); }

// The sfizz-shaped voice: see the opening comment.
void BM_SfizzShapedVoice(benchmark::State& bs) {
  const int level = int(bs.range(0));
  const auto scenario = Scenario(bs.range(1));
  const Fixture& fx = fixture(2);
  const float* src[2] = {fx.data.channel(0), fx.data.channel(1)};
  const int sampleEnd = int(fx.data.frames()) - 1;
  std::vector<float> pitch(Block / 32 * 64);
  for (std::size_t i = 0; i < pitch.size(); ++i)
    pitch[i] = scenario == Changing ? float(50 * std::sin(i * 0.7)) : 0.0f;
  std::vector<float> left(Block), right(Block), cents(Block), jumps(Block), coeffs(Block);
  std::vector<int> indices(Block);
  const float baseRatio = float(44100 / OutputRate);
  int sourcePosition = 1000;
  float floatOffset = 0;
  std::size_t pitchBlock = 0;
  float lastCents = 0;
  for (auto _ : bs) {
    // The modulation target per frame: a linear ramp to each control block's value.
    for (int b = 0; b < Block / 32; ++b) {
      const float to = pitch[pitchBlock + std::size_t(b)], step = (to - lastCents) / 32;
      for (int i = 0; i < 32; ++i) cents[std::size_t(b * 32 + i)] = lastCents + step * float(i + 1);
      lastCents = to;
    }
    pitchBlock = (pitchBlock + Block / 32) % (pitch.size() / 2);
    // 2^x side by side, as a vectorising compiler makes sfizz's powf in its fast-math builds.
    for (int i = 0; i < Block; ++i) cents[std::size_t(i)] *= 1.0f / 1200;
    KVPlug::Synth::detail::pow2Batch(cents.data(), jumps.data(), Block);
    for (int i = 0; i < Block; ++i) jumps[std::size_t(i)] *= baseRatio;
    jumps[0] += floatOffset;
    // The running sum four at a time, as sfizz's SIMD helpers make it.
    __m128 carry = _mm_setzero_ps();
    for (int i = 0; i < Block; i += 4) {
      __m128 x = _mm_loadu_ps(&jumps[std::size_t(i)]);
      x = _mm_add_ps(x, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 4)));
      x = _mm_add_ps(x, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 8)));
      x = _mm_add_ps(x, carry);
      _mm_storeu_ps(&jumps[std::size_t(i)], x);
      carry = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
    }
    for (int i = 0; i < Block; ++i) {
      const float p = jumps[std::size_t(i)];
      const int whole = int(p);
      indices[std::size_t(i)] = whole + sourcePosition;
      coeffs[std::size_t(i)] = p - float(whole);
    }
    bool ended = false;
    for (int i = 0; i < Block; ++i)
      if (indices[std::size_t(i)] >= sampleEnd) {
        for (int j = i; j < Block; ++j) indices[std::size_t(j)] = sampleEnd - 2, coeffs[std::size_t(j)] = 0;
        ended = true;
        break;
      }
    for (int c = 0; c < 2; ++c) {
      const float* s = src[c];
      float* out = (c == 0 ? left : right).data();
      for (int i = 0; i < Block; ++i) {
        const float* v = s + indices[std::size_t(i)];
        const float t = coeffs[std::size_t(i)];
        if (level == 0) {
          out[i] = v[t >= 0.5f ? 1 : 0];
        } else if (level == 1) {
          out[i] = v[0] + t * (v[1] - v[0]);
        } else {
          const float c1 = 0.5f * (v[1] - v[-1]);
          const float c2 = v[-1] - 2.5f * v[0] + 2.0f * v[1] - 0.5f * v[2];
          const float c3 = 0.5f * (v[2] - v[-1]) + 1.5f * (v[0] - v[1]);
          out[i] = ((c3 * t + c2) * t + c1) * t + v[0];
        }
      }
    }
    sourcePosition = indices[Block - 1];
    floatOffset = coeffs[Block - 1];
    if (ended) sourcePosition = 1000, floatOffset = 0;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  bs.counters["voices"] = benchmark::Counter(double(bs.iterations()) * Block / OutputRate, benchmark::Counter::kIsRate);
}

// The set of kernels the dispatcher picked, in the context printed before the table.
const bool named = [] {
  benchmark::AddCustomContext("playback kernels", KVPlug::Synth::detail::kernels().name);
  return true;
}();

} // namespace

BENCHMARK(BM_RamVoice)->Apply(levels);
BENCHMARK(BM_RamVoiceMono)->Apply(sincLevels);
BENCHMARK(BM_PlainStereoLinear);
BENCHMARK(BM_SfizzShapedVoice)->ArgsProduct({{0, 1, 2}, {Constant, Changing}})->ArgNames({"level", "scenario"});
BENCHMARK(BM_RamVoicesInTurn)->Arg(1)->Arg(2)->ArgName("level");
BENCHMARK(BM_RamHermiteSteps)->ArgsProduct({{1, 2}, {-700, -100, 0, 50, 150, 700}})->ArgNames({"channels", "cents"});
BENCHMARK(BM_RamLinearSteps)->ArgsProduct({{1, 2}, {-700, -100, 0, 150, 700, 1100, 1300}})->ArgNames({"channels", "cents"});
