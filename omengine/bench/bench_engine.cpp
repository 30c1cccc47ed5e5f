// The engine's block: voices spread over 1, 2, 4 and 8 workers (items are voice-blocks of 128
// frames at 48 kHz); the cost of cutting a block into slices per active voice; and an empty
// slice's wake-to-done on the workers.
#include "../tests/support/testproduct.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace OMEngine;
using namespace OMEngine::Testing;

namespace {

constexpr int Block = 128;

// Every voice of the pool playing: both filters, the matrix rows of a full voice, Normal.
void startVoices(TestProduct& p, std::uint32_t voices, bool full) {
  SoundParameters& sp = p.strip.layer.sound;
  if (full) {
    sp.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    sp.filter2.type = KVPlug::Filters::SvfLTP::Type::LowPass;
    auto& rows = p.strip.layer.rows;
    rows[0] = Modulation::Entry(Modulation::Source(4), Modulation::Dest::Filter1Freq, 1200, false);
    rows[1] = Modulation::Entry(Modulation::Source(2), Modulation::Dest::Volume, 0.5f, false);
    rows[2] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::Pan, 0.2f, false);
    rows[3] = Modulation::Entry(Modulation::Source(16), Modulation::Dest::Filter2Res, 0.3f, false);
  }
  p.strip.quality = Quality::Normal;
  p.strip.layer.sound.aeg.time[SoundParameters::Aeg::Release] = 100000;
  // Many regions per key fill the pool with few notes.
  for (std::uint32_t r = 1; r < 8; ++r) p.strip.layer.addRegion({{0, 0}, {127, 127}});
  std::vector<KVPlug::MidiEvent> notes;
  for (std::uint32_t k = 0; k < voices / 8; ++k) notes.push_back(noteOn(int(24 + k % 80), 100));
  p.block(Block, notes);
}

void BM_EngineVoices(benchmark::State& state) {
  const auto voices = std::uint32_t(state.range(0));
  const int workers = int(state.range(1));
  TestProduct p(48000, Block);
  p.setNumVoices(voices);
  p.setProcessingThreads(workers);
  startVoices(p, voices, true);
  for (auto _ : state) p.block(Block);
  state.SetItemsProcessed(state.iterations() * std::int64_t(p.activeVoices));
  state.counters["voices"] = double(p.activeVoices);
  state.counters["workers"] = double(p.numProcessingThreads());
}
BENCHMARK(BM_EngineVoices)
    ->ArgsProduct({{128, 512}, {1, 2, 4, 8}})
    ->ArgNames({"voices", "workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A 128-frame block cut into `slices` by controller events; silent voices, filters off, no rows.
void BM_EngineSlices(benchmark::State& state) {
  const int slices = int(state.range(0));
  TestProduct p(48000, Block, 128);
  p.strip.layer.volume = 0;
  startVoices(p, 128, false);
  std::vector<KVPlug::MidiEvent> events;
  for (int s = 1; s < slices; ++s) {
    KVPlug::MidiEvent e(0xB0, 0, 1, s);
    e.frame = s * Block / slices;
    events.push_back(e);
  }
  for (auto _ : state) p.block(Block, events);
  state.counters["voices"] = double(p.activeVoices);
}
BENCHMARK(BM_EngineSlices)->Arg(1)->Arg(17)->Unit(benchmark::kMicrosecond);

// Voices that complete at once on 8 workers: the handshake alone.
void BM_EngineEmptySlice(benchmark::State& state) {
  TestProduct p(48000, Block, 128);
  p.setProcessingThreads(int(state.range(0)));
  startVoices(p, 128, false);
  p.skipRender = true;
  for (auto _ : state) p.block(1);
  state.counters["workers"] = double(p.numProcessingThreads());
}
BENCHMARK(BM_EngineEmptySlice)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
