// The control and sample stages of one voice per 128-frame stereo block at 48 kHz (items are
// frames): envelopes, LFOs and sequencers, a four-row matrix (LFO, envelope, velocity,
// controller), then volume into the voice buffer and pan into a stereo bus. Then the matrix's
// block alone over eight rows as a SoundFont voice carries them (LFOs and an envelope to pitch,
// filter and volume, the wheel through an LFO, two controllers, velocity), with the sources
// standing still (the kept values serve), with only the LFOs moving, and with every source
// moving (every row worked out again). Then a settled SoundFont matrix over a slice's blocks.
#include <omengine/voiceenvelope.h>
#include <omengine/voicekernels.h>
#include <omengine/voicelfo.h>
#include <omengine/voicematrix.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace OMEngine;
using namespace OMEngine::Modulation;

namespace {

constexpr double Rate = 48000;
constexpr std::size_t Block = 128;

struct Voice final : VoiceMatrix::Host {
  std::array<float, sourceCount> live{};
  std::array<float, blockSlots> slots{};
  const float* liveSource(Source s) noexcept override {
    const auto v = std::uint16_t(s);
    return (v >= 1 && v <= 8) || v >= 15 ? &live[v] : nullptr;
  }
  float sourceValue(Source s) noexcept override { return live[std::uint16_t(s)]; }
  float* destination(Dest d) noexcept override { return &slots[blockSlot(d)]; }
};

void BM_VoiceStages(benchmark::State& state) {
  SoundParameters sound;
  sound.aeg.time = {5, 200, 200, 100};
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Source(4), Dest::Filter1Freq, 1200, false);
  rows[1] = Entry(Source(2), Dest::Volume, 0.5f, false);
  rows[2] = Entry(Source(12), Dest::Pan, 0.2f, false);
  rows[3] = Entry(Source(16), Dest::Filter2Res, 0.3f, false);
  Voice host;
  host.live[12] = 0.8f;
  VoiceMatrix matrix;
  matrix.bind(rows.data(), host);
  KVPlug::Modulation::LFO::Timing t;
  t.sampleRate = Rate;
  VoiceAmpEnvelope aeg;
  std::array<VoiceEnvelope, 2> env;
  std::array<VoiceLfo, 2> lfo;
  std::array<VoiceSequencer, 3> seq;
  aeg.load(sound.aeg, Rate);
  aeg.trigger(true);
  for (std::size_t i = 0; i < 2; ++i) {
    env[i].load(sound.env[i], Rate);
    env[i].trigger(true);
    lfo[i].load(sound.lfo[i], t);
    lfo[i].trigger(sound.lfo[i], t, nullptr);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    seq[i].load(sound.seq[i], t);
    seq[i].trigger(sound.seq[i], t, nullptr);
  }
  std::vector<float> l(Block), r(Block), busL(Block), busR(Block);
  for (std::size_t i = 0; i < Block; ++i) l[i] = r[i] = 0.3f * std::sin(0.05f * float(i));
  float* voiceCh[2] = {l.data(), r.data()};
  float* busCh[2] = {busL.data(), busR.data()};
  std::array<float, Block / controlBlock> volume{}, pan{};
  Smoother gain{1, 0.99f, 1}, panS;
  for (auto _ : state) {
    for (std::size_t b = 0; b < Block / controlBlock; ++b) {
      host.live[1] = aeg.advance(controlBlock);
      host.live[2] = env[0].advance(controlBlock);
      host.live[3] = env[1].advance(controlBlock);
      host.live[4] = lfo[0].advance(controlBlock);
      host.live[5] = lfo[1].advance(controlBlock);
      for (std::size_t i = 0; i < 3; ++i) host.live[6 + i] = seq[i].advance(controlBlock);
      matrix.clear();
      matrix.add();
      volume[b] = host.slots[18] * host.live[1];
      pan[b] = host.slots[19];
    }
    applyGain(gain, volume.data(), 0, {voiceCh, 0, 2}, {voiceCh, 0, 2}, Block, Mix::Write);
    applyPan(panS, pan.data(), 0, {voiceCh, 0, 2}, {busCh, 0, 2}, Block);
    benchmark::DoNotOptimize(busL.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(Block));
}
BENCHMARK(BM_VoiceStages);

enum Moving { None = 0, Lfos = 1, All = 2 };

void BM_VoiceMatrixBlock(benchmark::State& state) {
  const auto moving = Moving(state.range(0));
  constexpr Source Env1 = Source(2), Lfo1 = Source(4), Lfo2 = Source(5), Velocity = Source(12),
                   Wheel = Source(16), Bend = Source(15), Cc7 = Source(44);  // controller 7
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Lfo1, Dest::Pitch, 50, false);
  rows[1] = Entry(Lfo2, Dest::Pitch, 20, false);
  rows[1].via = Wheel;
  rows[1].amountVia = 50;
  rows[2] = Entry(Env1, Dest::Filter1Freq, 2400, false);
  rows[3] = Entry(Lfo1, Dest::Volume, 0.1f, false);
  rows[4] = Entry(Bend, Dest::Pitch, 200, false);
  rows[5] = Entry(Cc7, Dest::Volume, 1, false);
  rows[6] = Entry(Wheel, Dest::Filter1Freq, 1200, false);
  rows[7] = Entry(Velocity, Dest::Filter1Freq, 600, false);
  Voice host;
  for (float& v : host.live) v = 0.5f;
  VoiceMatrix matrix;
  matrix.bind(rows.data(), host);
  // Long enough for the controller rows to settle.
  for (int i = 0; i < 4000; ++i) {
    matrix.clear();
    matrix.add();
  }
  float phase = 0;
  for (auto _ : state) {
    phase = phase < 0.9f ? phase + 0.01f : -0.9f;
    if (moving >= Lfos) host.live[4] = host.live[5] = phase;
    if (moving == All) host.live[2] = host.live[15] = host.live[16] = host.live[44] = -phase;
    matrix.clear();
    matrix.add();
    benchmark::DoNotOptimize(host.slots.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VoiceMatrixBlock)->ArgName("moving")->Arg(None)->Arg(Lfos)->Arg(All);

// The SoundFont voice's usual matrix once its controllers have settled: pitch bend, the wheel
// into an LFO's depth and controller 7, read from the channel at each slice as a voice reads
// them, and a latched velocity row. A slice of eight blocks that sums every block, against one
// that asks the matrix whether its blocks after the first would repeat the sums.
struct ChannelVoice final : VoiceMatrix::Host {
  std::array<float, sourceCount> live{};
  std::array<float, blockSlots> slots{};
  float lfoDepth = 0;
  const float* liveSource(Source) noexcept override { return nullptr; }
  float sourceValue(Source s) noexcept override { return live[std::uint16_t(s)]; }
  float* destination(Dest d) noexcept override {
    return d == Dest::Lfo2Amp ? &lfoDepth : &slots[blockSlot(d)];
  }
};

void BM_VoiceMatrixStanding(benchmark::State& state) {
  const bool ask = state.range(0) != 0;
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Source(15), Dest::Pitch, 200, false);
  rows[1] = Entry(Source(16), Dest::Lfo2Amp, 1, false);
  rows[2] = Entry(Source(44), Dest::Volume, 1, false);
  rows[3] = Entry(Source(12), Dest::Filter1Freq, 600, false);
  ChannelVoice host;
  for (float& v : host.live) v = 0.5f;
  VoiceMatrix matrix;
  matrix.bind(rows.data(), host);
  for (int i = 0; i < 4000; ++i) {
    matrix.clear();
    matrix.add();
  }
  for (auto _ : state) {
    matrix.refresh(host);
    for (int b = 0; b < 8; ++b) {
      if (!ask || b == 0 || !matrix.repeats()) {
        matrix.clear();
        matrix.add();
      }
      benchmark::DoNotOptimize(host.slots.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 8);
}
BENCHMARK(BM_VoiceMatrixStanding)->ArgName("repeats")->Arg(0)->Arg(1);

// The same rows with the modulation envelope into the cutoff, moving at every block: a slice of
// eight blocks that sums every row at each, against one that sums only the rows of the
// envelope's destination wherever the others would repeat.
struct EnvelopeVoice final : VoiceMatrix::Host {
  std::array<float, sourceCount> live{};
  std::array<float, blockSlots> slots{};
  float lfoDepth = 0;
  const float* liveSource(Source s) noexcept override { return s == Source(2) ? &live[2] : nullptr; }
  float sourceValue(Source s) noexcept override { return live[std::uint16_t(s)]; }
  float* destination(Dest d) noexcept override {
    return d == Dest::Lfo2Amp ? &lfoDepth : &slots[blockSlot(d)];
  }
  bool holdsSum(const float*) noexcept override { return true; }
};

void BM_VoiceMatrixLive(benchmark::State& state) {
  const bool live = state.range(0) != 0;
  std::array<Entry, matrixSize> rows;
  rows[0] = Entry(Source(2), Dest::Filter1Freq, 2400, false);
  rows[1] = Entry(Source(15), Dest::Pitch, 200, false);
  rows[2] = Entry(Source(16), Dest::Lfo2Amp, 1, false);
  rows[3] = Entry(Source(44), Dest::Volume, 1, false);
  rows[4] = Entry(Source(12), Dest::Filter1Freq, 600, false);
  EnvelopeVoice host;
  for (float& v : host.live) v = 0.5f;
  VoiceMatrix matrix;
  matrix.bind(rows.data(), host);
  for (int i = 0; i < 4000; ++i) {
    matrix.clear();
    matrix.add();
  }
  float env = 0;
  for (auto _ : state) {
    matrix.refresh(host);
    for (int b = 0; b < 8; ++b) {
      env = env < 0.9f ? env + 0.01f : 0.0f;
      host.live[2] = env;
      if (live && matrix.restRepeats()) {
        matrix.clearLive();
        matrix.addLive();
      } else {
        matrix.clear();
        matrix.add();
      }
      benchmark::DoNotOptimize(host.slots.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 8);
}
BENCHMARK(BM_VoiceMatrixLive)->ArgName("live")->Arg(0)->Arg(1);

} // namespace
