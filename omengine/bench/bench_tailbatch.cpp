// Voices whose lone settled filter, envelope and faders run as one pass (a SoundFont voice's
// tail), eight per 100-frame block on notes begun at different blocks: each tail at once, or
// queued in a thread's batch and run four side by side; with "faders" the sounds' faders and
// pans are off unity, so that the lanes multiply by those gains too. "voices" is how many such
// voices one core keeps up with in real time.
#include "../tests/support/testproduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

using namespace OMEngine;
using namespace OMEngine::Testing;

namespace {

constexpr int Block = 100;
constexpr int Voices = 8;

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
  for (int i = 0; i < Voices; ++i) {
    start(i);
    p.clearBuses(Block);
    KVLib::Async::Scheduler::Scope scope(p.scheduler());
    for (int k = 0; k <= i; ++k) voices[std::size_t(k)]->render(p, 0, Block).get();
  }
  KVLib::Async::Scheduler::Scope scope(p.scheduler());
  for (auto _ : state) {
    p.clearBuses(Block);
    {
      std::optional<Voice::TailBatch> batch;
      if (batched) batch.emplace();
      for (auto& v : voices) v->render(p, 0, Block).get();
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
      benchmark::Counter(double(state.iterations()) * Voices * Block / 48000.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_FusedTails)
    ->ArgNames({"batched", "steep", "faders", "held"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1}});
