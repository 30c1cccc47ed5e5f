// The bass-line filter: a four-stage low-pass ladder whose neighbouring stages are coupled,
// with resonance fed back from the last stage through a fixed high-pass, run four times per
// sample. Its coefficients come from a rational function and a polynomial instead of tan, pow
// and exp2, and are recomputed only while the smoothed cutoff or resonance still moves.
#pragma once

#include <kvplug/filters/modulator.h>

namespace KVPlug::Filters {

struct Bassline {
  class Modulator;
};

class Bassline::Modulator : public ModulatorBase {
public:
  using ModulatorBase::process;

  // The parameter update: cutoff and resonance, both offsets cleared.
  void set(const ParamsBase& p) noexcept { setBase(p); }
  // Clears the ladder and the feedback high-pass; the next block starts from its targets.
  void reset() noexcept;

  // At most two channels.
  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod,
               const float* resonanceMod) noexcept override;

  struct Channel {
    float s1 = 0, s2 = 0, s3 = 0, s4 = 0, fbIn = 0, fbOut = 0;
  };
  Channel state[2];
  float smoothedCutoff = 0.0f;
  float kc = 0.99f;
  float smoothedResonance = 0.0f;
  float kr = 0.99f;
  bool firstBlock = true;
  float lastCutoff = 0.0f, lastResonance = 0.0f;
  float g = 0.0f, k = 0.0f, outGain = 1.0f;
  float b0 = 0.9970634f, b1 = -0.9970634f, a1 = 0.99412686f;
};

} // namespace KVPlug::Filters
