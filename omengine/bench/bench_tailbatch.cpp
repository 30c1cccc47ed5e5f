// Voices whose lone settled filter, envelope and faders run as one pass (a SoundFont voice's
// tail), eight per 100-frame block on notes begun at different blocks: each tail at once, or
// queued in a thread's batch and run four side by side; with "faders" the sounds' faders and
// pans are off unity, so that the lanes multiply by those gains too. "voices" is how many such
// voices one core keeps up with in real time.
#include "../tests/support/ramwave.h"
#include "../tests/support/testproduct.h"

#include <kvplug/synth/ramosc.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

using namespace OMEngine;
using namespace OMEngine::Testing;

namespace {

constexpr int Block = 100;
constexpr int Voices = 8;

// Each voice starts a block after the one before it.
template <class Start>
void startStaggered(TestProduct& p, std::vector<std::unique_ptr<Voice>>& voices, int block, const Start& start) {
  for (int i = 0; i < Voices; ++i) {
    start(i);
    p.clearBuses(block);
    KVLib::Async::Scheduler::Scope scope(p.scheduler());
    for (int k = 0; k <= i; ++k) voices[std::size_t(k)]->render(p, 0, block).get();
  }
}

// The timed part: every voice renders a block of `block` frames, in a batch or one by one, and a
// voice that has ended starts again outside the timing; with `restart`, voice i also starts
// again every `restart` blocks, at block i of them.
template <class Start>
void timeBlocks(benchmark::State& state, TestProduct& p, std::vector<std::unique_ptr<Voice>>& voices, int block,
                bool batched, const Start& start, double rate, int restart = 0) {
  int n = 0;
  for (auto _ : state) {
    if (restart > 0 && n++ % (restart / Voices) == 0) {
      state.PauseTiming();
      const int i = n / (restart / Voices) % Voices;
      voices[std::size_t(i)]->stop(p);
      start(i);
      state.ResumeTiming();
    }
    p.clearBuses(block);
    {
      std::optional<Voice::TailBatch> batch;
      if (batched) batch.emplace();
      for (auto& v : voices) v->render(p, 0, block).get();
    }
    benchmark::DoNotOptimize(p.out(0).data());
    for (int i = 0; i < Voices; ++i)
      if (!voices[std::size_t(i)]->isActive()) {
        state.PauseTiming();
        start(i);
        state.ResumeTiming();
      }
  }
  state.counters["voices"] =
      benchmark::Counter(double(state.iterations()) * Voices * block / rate, benchmark::Counter::kIsRate);
}

void BM_FusedTails(benchmark::State& state) {
  const bool batched = state.range(0) != 0;
  const bool steep = state.range(1) != 0;
  const bool faders = state.range(2) != 0;
  const bool held = state.range(3) != 0;
  TestProduct p(48000, Block, Voices);
  std::vector<std::unique_ptr<Voice>> voices;
  std::vector<TestStrip*> strips;
  for (int i = 0; i < Voices; ++i) {
    TestStrip& s = p.addStrip();
    SoundParameters& sp = s.layer.sound;
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.slope = steep ? KVPlug::Filters::Biquad::Poles::dB24 : KVPlug::Filters::Biquad::Poles::dB12;
    sp.filter1.cutoff = 800 + 400 * i;
    sp.filter1.resonance = 0.2f;
    sp.aeg.time[SoundParameters::Aeg::Decay1] = 2000;
    sp.aeg.level[SoundParameters::Aeg::Level2] = 0.5f;
    sp.aeg.time[SoundParameters::Aeg::Release] = 100000;
    if (held) sp.aeg.level[SoundParameters::Aeg::Level2] = sp.aeg.level[SoundParameters::Aeg::Sustain] = 1.0f;
    if (faders) {
      sp.volume = 0.8f;
      sp.pan = -0.5f + 0.15f * float(i);
    }
    strips.push_back(&s);
    voices.push_back(std::make_unique<Voice>(i));
    voices.back()->allocateScratch(p);
  }
  const auto start = [&](int i) {
    voices[std::size_t(i)]->start(p, *strips[std::size_t(i)], strips[std::size_t(i)]->layer,
                                  strips[std::size_t(i)]->layer.region, {std::int8_t(48 + 3 * i), 100}, 0,
                                  std::uint8_t(48 + 3 * i), std::uint64_t(i + 1));
  };
  // Notes begun a block apart: their control blocks sit on different grids.
  startStaggered(p, voices, Block, start);
  KVLib::Async::Scheduler::Scope scope(p.scheduler());
  timeBlocks(state, p, voices, Block, batched, start, 48000.0);
}

// The shape a General MIDI song gives the batches most: 256-frame blocks, four voices to a
// batch, each a stereo wave the lanes take at its per-block input gain; with "channels" 1 a mono
// wave, eight voices to a batch, a lane each. With "decaying" the
// envelopes move, so that each voice enters the lanes again at every control block; without,
// they stand at their sustain and the lanes run the block through. With "swept" 2 the low-pass
// follows the modulation envelope down four octaves over a second and a half, as a SoundFont
// zone's does, and each note starts again every 2.3 seconds (some 200 new coefficients a
// second per voice while it sweeps); with 1 the same envelope row stands at its peak, so that
// the filter stands as well: set against 2, that is the sweep's own cost. "voices" as above.
void BM_FusedTailsWave(benchmark::State& state) {
  constexpr int WaveBlock = 256;
  const bool batched = state.range(0) != 0;
  const bool decaying = state.range(1) != 0;
  const int swept = int(state.range(2));
  const int channels = int(state.range(3));
  Testing::RamWave ram(KVPlug::Wave::SegmentBase::Mode::Forward, channels, 40000);
  KVPlug::Synth::SingleWaveRamSampleOscillator osc(&ram.info, &ram.data, KVPlug::Wave::Range{0, ram.info.frames},
                                                   ~std::size_t(0));
  TestProduct p(44100, WaveBlock, Voices);
  p.oscillator = &osc;
  std::vector<std::unique_ptr<Voice>> voices;
  std::vector<TestStrip*> strips;
  for (int i = 0; i < Voices; ++i) {
    TestStrip& s = p.addStrip();
    SoundParameters& sp = s.layer.sound;
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
    sp.filter1.cutoff = 900 + 350 * i;
    sp.filter1.resonance = 0.2f;
    sp.aeg.time[SoundParameters::Aeg::Attack] = 5;
    sp.aeg.time[SoundParameters::Aeg::Decay1] = decaying ? 60000 : 5;
    sp.aeg.level[SoundParameters::Aeg::Level2] = decaying ? 0.05f : 0.7f;
    sp.aeg.level[SoundParameters::Aeg::Sustain] = decaying ? 0.05f : 0.7f;
    sp.aeg.time[SoundParameters::Aeg::Release] = 100000;
    sp.volume = 0.8f;  // one gain off unity in every lane, as most of a song's sounds have
    if (swept > 0) {
      sp.filter1.cutoff = 500 + 100 * i;
      sp.env[0].level = {0.0f, 1.0f, swept == 2 ? 0.0f : 1.0f, 0.0f};
      sp.env[0].time = {5.0f, 1500.0f, 50.0f};
      s.layer.rows[0] = Modulation::Entry(Modulation::Source::Env1, Modulation::Dest::Filter1Freq, 4800, false);
    }
    strips.push_back(&s);
    voices.push_back(std::make_unique<Voice>(i));
    voices.back()->allocateScratch(p);
  }
  const auto start = [&](int i) {
    TestStrip& s = *strips[std::size_t(i)];
    voices[std::size_t(i)]->start(p, s, s.layer, s.layer.region, {std::int8_t(50 + 2 * i), 100}, 0,
                                  std::uint8_t(50 + 2 * i), std::uint64_t(i + 1));
  };
  // Begun a block apart, then rendered past their attacks.
  startStaggered(p, voices, WaveBlock, start);
  KVLib::Async::Scheduler::Scope scope(p.scheduler());
  for (int b = 0; b < 20; ++b) {
    p.clearBuses(WaveBlock);
    for (auto& v : voices) v->render(p, 0, WaveBlock).get();
  }
  timeBlocks(state, p, voices, WaveBlock, batched, start, 44100.0, swept > 0 ? 400 : 0);
}

} // namespace

BENCHMARK(BM_FusedTailsWave)
    ->ArgNames({"batched", "decaying", "swept", "channels"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}, {2, 1}});
BENCHMARK(BM_FusedTails)
    ->ArgNames({"batched", "steep", "faders", "held"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1}});
