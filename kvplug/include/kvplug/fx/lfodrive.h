// The LFO of the LFO-driven effects (AlienWah, AutoPan, Tremolo, Chorus, Flanger): the run state
// with the offsets, depth, table and current value the effects keep beside it. Rate and depth
// come from the effect's settings before each block, the offsets from the control values of
// each step; start phase and fade-in act only when the processor starts it.
#pragma once

#include <kvplug/modulation/lfo.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace KVPlug::FX {

class LfoDrive {
public:
  LfoDrive() noexcept : table(&Modulation::LFO::waveTable(Modulation::LFO::Type::Sinus)) {}

  // From the default settings with a start phase, without tempo synchronisation.
  void start(double sampleRate, float startPhase = 0.0f) noexcept;
  // Before each block: the rate limited to 0..500 Hz, the depth, the table; the value recomputed
  // from the unchanged phase.
  void update(double sampleRate, float rate, float depth) noexcept;
  // Per control step: the rate offset limited to -500..500 Hz, the depth offset to -1..1.
  void control(float rateOffset, float depthOffset) noexcept;
  // The value for this sample; then the phase and the fade move on.
  float next() noexcept {
    value = current();
    state.phase.phase += truncated(double(rateOffset) * state.phase.scale) + state.phase.increment;
    if (state.fadeStep > 0) {
      state.fadeLevel += state.fadeStep;
      if (state.fadeLevel >= 1) {
        state.fadeLevel = 1;
        state.fadeStep = 0;
      }
    }
    return value;
  }
  // The value this sample would have with the phase moved on by `shift` (one cycle is 2^32),
  // without moving the LFO.
  float at(std::uint32_t shift) const noexcept { return current(shift); }

  Modulation::LFO::State state;
  float rateOffset = 0.0f;
  float depthOffset = 0.0f;
  float value = 0.0f;
  float depth = 0.0f;
  const std::array<float, 256>* table;

  // A count of phase steps held to what 32 bits hold; out of range (or NaN) gives 0.
  static std::uint32_t truncated(double x) noexcept {
    if (!(x > -9.2e18 && x < 9.2e18)) return 0;
    return std::uint32_t(std::uint64_t(std::int64_t(x)));
  }

private:
  // Inline: the effects call it per sample.
  float current(std::uint32_t shift = 0) const noexcept {
    const std::uint32_t p = state.phase.phase + shift;
    const std::size_t i = p >> 24;
    const float f = float(p & 0xffffffu) * (1.0f / 16777216.0f);
    const auto& t = *table;
    const float v = t[i] + (t[(i + 1) & 255] - t[i]) * f;
    return v * (depth + depthOffset) * state.fadeLevel * state.fadeLevel;
  }
};

} // namespace KVPlug::FX
