// A voice's two LFOs and three step sequencers advanced block by block (32 frames at 48 kHz;
// items are blocks) over 64 voices, with every modulator read by a row, and with none read: the
// unread ones then run steady, adding their phase step only.
#include <omengine/voicelfo.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

using namespace OMEngine;

namespace {

struct Modulators {
  std::array<VoiceLfo, 2> lfo;
  std::array<VoiceSequencer, 3> seq;
};

void BM_VoiceModulators(benchmark::State& state) {
  const bool unread = state.range(0) != 0;
  KVPlug::Modulation::LFO::Timing t;
  t.sampleRate = 48000;
  detail::LfoParams lp;
  lp.rate = 5;
  lp.sync = Sync::Key;
  detail::SeqParams sp;
  sp.rate = 2;
  sp.sync = Sync::Key;
  sp.steps.steps.values = {10, -40, 90, 127};
  std::vector<Modulators> voices(64);
  for (Modulators& v : voices) {
    for (VoiceLfo& l : v.lfo) {
      l.load(lp, t);
      l.trigger(lp, t, nullptr);
      l.unread = unread;
    }
    for (VoiceSequencer& s : v.seq) {
      s.load(sp, t);
      s.trigger(sp, t, nullptr);
      s.unread = unread;
    }
  }
  for (auto _ : state) {
    float sum = 0;
    for (Modulators& v : voices) {
      for (VoiceLfo& l : v.lfo) sum += l.advance(32);
      for (VoiceSequencer& s : v.seq) sum += s.advance(32);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(voices.size()));
}
BENCHMARK(BM_VoiceModulators)->ArgName("unread")->Arg(0)->Arg(1);

} // namespace
