// A voice's matrix for one control block (clear and add) over eight rows as a SoundFont voice
// carries them (LFOs and an envelope to pitch, filter and volume, the wheel through an LFO, two
// controllers, velocity), with the sources standing still (the kept values serve), with only
// the LFOs moving, and with every source moving (every row worked out again).
#include <omengine/voicematrix.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

using namespace OMEngine;
using namespace OMEngine::Modulation;

namespace {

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

} // namespace

BENCHMARK(BM_VoiceMatrixBlock)->ArgName("moving")->Arg(None)->Arg(Lfos)->Arg(All);
