// The LFO of the LFO-driven effects (AlienWah, AutoPan, Tremolo, Chorus, Flanger): the run state
// with the offsets, depth, table and current value the effects keep beside it. Rate and depth
// come from the effect's settings before each block, the offsets from the control values of
// each step; start phase and fade-in act only when the processor starts it.
#pragma once

#include <kvplug/modulation/lfo.h>

#include <array>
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
  float next() noexcept;
  // The value this sample would have with the phase moved on by `shift` (one cycle is 2^32),
  // without moving the LFO.
  float at(std::uint32_t shift) const noexcept;

  Modulation::LFO::State state;
  float rateOffset = 0.0f;
  float depthOffset = 0.0f;
  float value = 0.0f;
  float depth = 0.0f;
  const std::array<float, 256>* table;

private:
  float current(std::uint32_t shift = 0) const noexcept;
};

} // namespace KVPlug::FX
