// One full voice per 128-frame stereo block at 48 kHz over a RAM wave: playback alone, and with
// both filters and four matrix rows (LFO, envelope, velocity, controller) at Normal and High,
// with unison 4 or an insert beside them. "voices" is how many such voices one core keeps up
// with in real time.
#include "../tests/support/testproduct.h"

#include <kvplug/synth/ramosc.h>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace OMEngine;
using namespace OMEngine::Testing;

namespace {

constexpr int Block = 128;
constexpr std::uint32_t WaveFrames = 480000;

struct RamWave {
  RamWave() : data(WaveFrames, 2) {
    info.rootKey = 69;
    info.sampleRate = 48000;
    info.end = info.frames = WaveFrames;
    info.channels = 2;
    for (std::uint32_t f = 0; f < WaveFrames; ++f)
      for (int c = 0; c < 2; ++c) data.channel(c)[f] = 0.5f * float(std::sin(0.0575 * f + c));
  }
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data;
};

enum Setup { Playback, FullNormal, FullHigh, Unison4, WithInsert };

void BM_Voice(benchmark::State& state) {
  static RamWave wave;
  KVPlug::Synth::SingleWaveRamSampleOscillator osc(&wave.info, &wave.data, KVPlug::Wave::Range{0, WaveFrames},
                                                   ~std::size_t(0));
  TestProduct p(48000, Block);
  p.oscillator = &osc;
  TestStrip& strip = p.strip;
  SoundParameters& sp = strip.layer.sound;
  const auto setup = Setup(state.range(0));
  strip.quality = setup == FullHigh ? Quality::High : Quality::Normal;
  if (setup != Playback) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter2.type = KVPlug::Filters::SvfLTP::Type::LowPass;
    auto& rows = strip.layer.rows;
    rows[0] = Modulation::Entry(Modulation::Source(4), Modulation::Dest::Filter1Freq, 1200, false);
    rows[1] = Modulation::Entry(Modulation::Source(2), Modulation::Dest::Volume, 0.5f, false);
    rows[2] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::Pan, 0.2f, false);
    rows[3] = Modulation::Entry(Modulation::Source(16), Modulation::Dest::Filter2Res, 0.3f, false);
  }
  if (setup == Unison4) sp.unison = 4;
  if (setup == WithInsert) sp.insert.setType(Insert::Type::Chorus);
  sp.aeg.time[SoundParameters::Aeg::Release] = 100000;
  Voice v(0);
  v.allocateScratch(p);
  const auto start = [&] {
    v.start(p, strip, strip.layer, strip.layer.region, {60, 100}, 0, 60, 1);
  };
  start();
  for (auto _ : state) {
    p.renderBlock(v, Block);
    benchmark::DoNotOptimize(p.out(0).data());
    if (!v.isActive()) {
      state.PauseTiming();
      start();
      state.ResumeTiming();
    }
  }
  state.counters["voices"] =
      benchmark::Counter(double(state.iterations()) * Block / 48000.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Voice)
    ->ArgName("setup")
    ->Arg(Playback)
    ->Arg(FullNormal)
    ->Arg(FullHigh)
    ->Arg(Unison4)
    ->Arg(WithInsert)
    ->Unit(benchmark::kMicrosecond);
