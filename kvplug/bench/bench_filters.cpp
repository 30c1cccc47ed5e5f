// The filters per voice frame at 48 kHz (items are frames): steady, sweeping and creeping
// cutoff, and the ladder models; the biquad's settled test per call; the effect units' lookups,
// creation and preset texts; one arpeggiator slice with eight held keys.
#include <kvplug/filters/bassline.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::Filters;

namespace {

constexpr double Rate = 48000;
constexpr std::size_t Frames = 1024;

struct Audio {
  std::vector<float> l, r;
  float* ch[2];
  std::vector<float> steady, glide, creep, zero;
  Audio()
      : l(Frames), r(Frames), steady(Frames / 32, 0.0f), glide(Frames / 32), creep(Frames / 32),
        zero(Frames / 32, 0.0f) {
    for (std::size_t i = 0; i < Frames; ++i) {
      l[i] = 0.3f * std::sin(0.01f * float(i));
      r[i] = 0.3f * std::cos(0.013f * float(i));
    }
    for (std::size_t k = 0; k < glide.size(); ++k) glide[k] = float(k) * 40.0f;  // a rising sweep
    // A target that moves a few hundredths of a cent per block, as a long envelope's decay does:
    // the smoother never rests, the coefficients never move.
    for (std::size_t k = 0; k < creep.size(); ++k) creep[k] = -0.03f * float(k);
    ch[0] = l.data();
    ch[1] = r.data();
  }
};

enum Motion { Held, Sweep, Creep };

template <typename M, typename P>
void run(benchmark::State& state, M& m, const P& p, int motion, std::uint8_t channels = 2) {
  Audio a;
  m.set(p);
  if constexpr (requires { m.reset(0.0f, 0.0f, 0.0f); }) m.reset(0, 0, 0);
  else m.reset();
  for (auto _ : state) {
    const float* cutoff = motion == Sweep ? a.glide.data() : motion == Creep ? a.creep.data() : a.steady.data();
    m.process(Rate, a.ch, a.ch, 0, Frames, 32, channels, cutoff, a.zero.data());
    benchmark::DoNotOptimize(a.l.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * Frames));
}

void Biquad(benchmark::State& state) {
  Biquad::Modulator m;
  Biquad::Params p;
  p.type = Biquad::Type(state.range(0));
  p.poles = Biquad::Poles(state.range(1));
  p.cutoff = 2000;
  p.resonance = 0.4f;
  run(state, m, p, int(state.range(2)), std::uint8_t(state.range(3)));
}
// Type, poles (0 "24dB", 1 "12dB"), motion (held, sweep, creep), channels.
BENCHMARK(Biquad)
    ->Args({1, 1, 0, 2})
    ->Args({1, 0, 0, 2})
    ->Args({1, 1, 1, 2})
    ->Args({1, 0, 1, 2})
    ->Args({1, 1, 2, 2})
    ->Args({1, 0, 2, 2})
    ->Args({1, 1, 2, 1})
    ->Args({1, 0, 2, 1})
    ->Args({9, 1, 0, 2})
    ->Args({10, 1, 0, 2});

// The settled test a voice asks of every slice (items are calls): 64 voices' filters, settled,
// each over a slice of eight control blocks whose modulation stands still.
void BiquadSettledRun(benchmark::State& state) {
  constexpr std::size_t Voices = 64, Steps = 8;
  std::vector<Biquad::Modulator> m(Voices);
  std::vector<float> cutoff(Voices * Steps), resonance(Voices * Steps, 0.0f);
  for (std::size_t v = 0; v < Voices; ++v) {
    Biquad::Params p;
    p.type = Biquad::Type::LowPass;
    p.poles = Biquad::Poles(v % 2);
    p.cutoff = 500 + std::int32_t(v) * 97;
    p.resonance = 0.2f;
    m[v].set(p);
    m[v].reset(0, 0, 0);
    std::fill_n(cutoff.begin() + std::ptrdiff_t(v * Steps), Steps, -1200.0f + float(v) * 10.0f);
  }
  // Played once so that each one's smoother rests where its modulation holds it.
  Audio a;
  for (std::size_t v = 0; v < Voices; ++v)
    for (int k = 0; k < 40; ++k)
      m[v].process(Rate, a.ch, a.ch, 0, 32 * Steps, 32, 2, &cutoff[v * Steps], &resonance[v * Steps]);
  std::int64_t settled = 0;
  for (auto _ : state) {
    for (std::size_t v = 0; v < Voices; ++v) {
      float drive;
      settled += m[v].settledRun(Rate, 32 * Steps, 32, &cutoff[v * Steps], &resonance[v * Steps], nullptr, drive);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(settled);
  state.counters["settled"] = double(settled) / double(state.iterations() * Voices);
  state.SetItemsProcessed(std::int64_t(state.iterations() * Voices));
}
BENCHMARK(BiquadSettledRun);

// Held glides as a voice engine plays them (items are frames): 64 voices' filters in turn, each
// over a slice of a few control blocks whose cutoff creeps (the coefficients hold, the smoother
// never rests), every voice on its own input.
void BiquadHeldGlidesInTurn(benchmark::State& state) {
  constexpr std::size_t Voices = 64, Steps = 64;
  const std::size_t slice = std::size_t(state.range(0));
  const auto channels = std::uint8_t(state.range(1));
  std::vector<Biquad::Modulator> m(Voices);
  std::vector<float> cutoff(Steps), resonance(Steps, 0.0f);
  for (std::size_t k = 0; k < Steps; ++k) cutoff[k] = -0.03f * float(k);
  std::vector<std::vector<float>> audio(Voices * 2, std::vector<float>(32 * slice));
  for (std::size_t v = 0; v < Voices; ++v) {
    Biquad::Params p;
    p.type = Biquad::Type::LowPass;
    p.poles = Biquad::Poles::dB12;
    p.cutoff = 500 + std::int32_t(v) * 97;
    p.resonance = 0.2f;
    m[v].set(p);
    m[v].reset(0, 0, 0);
    for (std::size_t i = 0; i < audio[2 * v].size(); ++i)
      audio[2 * v][i] = audio[2 * v + 1][i] = 0.3f * std::sin(0.01f * float(i * (v + 1)));
  }
  std::size_t at = 0;
  for (auto _ : state) {
    for (std::size_t v = 0; v < Voices; ++v) {
      float* ch[2] = {audio[2 * v].data(), audio[2 * v + 1].data()};
      m[v].process(Rate, ch, ch, 0, 32 * slice, 32, channels, &cutoff[at], &resonance[at]);
    }
    at = (at + slice) % (Steps - slice);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * Voices * 32 * slice));
}
// Control blocks a slice, channels.
BENCHMARK(BiquadHeldGlidesInTurn)->Args({1, 1})->Args({4, 1})->Args({4, 2});

void Svf(benchmark::State& state) {
  SvfLTP::Modulator m;
  SvfLTP::Params p;
  p.type = SvfLTP::Type::LowPass;
  p.slope = SvfLTP::Slope(state.range(0));
  p.cutoff = 2000;
  p.resonance = 0.4f;
  run(state, m, p, int(state.range(1)));
}
// Slope (1 "12dB", 2 "24dB"), gliding.
BENCHMARK(Svf)->Args({1, 0})->Args({1, 1})->Args({2, 0});

void BasslineFilter(benchmark::State& state) {
  Bassline::Modulator m;
  ParamsBase p;
  p.cutoff = 2000;
  p.resonance = 0.5f;
  run(state, m, p, int(state.range(0)));
}
BENCHMARK(BasslineFilter)->Arg(0)->Arg(1);

void FindParam(benchmark::State& state) {
  const auto delay = FX::Unit::create(7);
  for (auto _ : state) benchmark::DoNotOptimize(delay->findParam("high CUT"));
}
BENCHMARK(FindParam);

void CreateLightUnit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FX::Unit::create(5));
}
BENCHMARK(CreateLightUnit);

void PresetTexts(benchmark::State& state) {
  const FX::Unit::Preset preset(*FX::Unit::create(std::uint32_t(state.range(0))));
  for (auto _ : state) {
    FX::Unit::Preset::Texts out;
    benchmark::DoNotOptimize(preset.toTexts(out));
  }
}
BENCHMARK(PresetTexts)->Arg(7)->Arg(5);

void ArpeggiatorSlice(benchmark::State& state) {
  FX::Arpeggiator arp;
  FX::Arpeggiator::Params pattern;
  pattern.mode = FX::Arpeggiator::Mode(state.range(0));
  std::vector<MidiEvent> events;
  events.reserve(64);
  for (int k = 60; k < 68; ++k) events.emplace_back(0x90, 0, k, 100);
  arp.process(Rate, 120, pattern, events, 256, true, false);
  for (auto _ : state) {
    events.clear();
    arp.process(Rate, 120, pattern, events, 256, true, false);
    benchmark::DoNotOptimize(events.data());
  }
}
// Up and Poly.
BENCHMARK(ArpeggiatorSlice)->Arg(0)->Arg(5);

} // namespace
