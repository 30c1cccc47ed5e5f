// The fixed-point phase of a low-frequency oscillator: one cycle is 2^32 units, so the phase
// wraps by unsigned overflow as the per-sample increment is added.
#pragma once

#include <cstdint>

namespace KVPlug::Modulation {

// LFO::Phase, as the LFO names it.
struct LFOPhase {
  std::uint32_t phase = 0;
  std::uint32_t increment = 0;  // phase units per sample
  double scale = 0;             // phase units per sample at a multiplier of 1

  constexpr LFOPhase() noexcept = default;
  // scale = value / divisor x 2^32; with multiplier and divisor 1 this turns a cycle
  // fraction into phase units (the scale then is the start phase).
  LFOPhase(float multiplier, float divisor, double value) noexcept;

  void reset() noexcept { *this = LFOPhase(); }
  // A base rate in cycles per second at a multiplier of 1; `samplePeriod` is the seconds per
  // sample of the render context. The phase is kept.
  void setRate(double samplePeriod, float multiplier, double rate) noexcept;
  // Only the increment changes.
  void setMultiplier(float multiplier) noexcept { increment = incrementFor(multiplier, scale); }

  // multiplier x scale truncated toward zero, its low 32 bits: a negative product runs the
  // phase backwards. A product without a 64-bit integer value gives 0.
  static std::uint32_t incrementFor(float multiplier, double scale) noexcept;
};

} // namespace KVPlug::Modulation
