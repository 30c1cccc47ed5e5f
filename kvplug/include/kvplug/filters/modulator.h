// What every filter's run-time state shares: the settings a filter record gives it (cutoff and
// resonance, offsets from the modulation matrix on top) and the two processing entries. The
// sample rate comes with every call as a plain number; a modulator reads nothing else of the
// render context.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace KVPlug::Filters {

// The settings every filter has.
struct ParamsBase {
  std::int32_t cutoff = 20000;  // Hz, 20 to 20000
  float resonance = 0.0f;       // 0 to 1
};

class ModulatorBase {
public:
  virtual ~ModulatorBase() = default;

  // Frames offset .. offset + frames - 1 of at most two channels from in to out (the same
  // buffers for in-place work). cutoffMod[k] (cents) and resonanceMod[k] apply to the frames
  // from offset + k × step.
  virtual void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
                       std::size_t step, std::uint8_t channels, const float* cutoffMod,
                       const float* resonanceMod) noexcept = 0;
  // Without modulation: one control step over the whole span, both values 0.
  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::uint8_t channels) noexcept {
    static constexpr float zero = 0.0f;
    process(sampleRate, in, out, offset, frames, frames, channels, &zero, &zero);
  }

  // The base parameter update: the record's cutoff and resonance, both offsets cleared.
  void setBase(const ParamsBase& p) noexcept {
    cutoff = float(p.cutoff);
    resonance = p.resonance;
    cutoffOffset = 0.0f;
    resonanceOffset = 0.0f;
  }

  float cutoffOffset = 0.0f;     // Hz
  float resonanceOffset = 0.0f;
  float cutoff = 0.0f;           // Hz
  float resonance = 0.0f;
};

namespace detail {

// 2^(cents / 1200): 2^n × (1 + r × (0.66023004 + 0.33977 × r)) with n = floor(x), r = x - n;
// exact at whole octaves. Inline, as every filter calls it per control block; 2^n is built from
// its exponent bits (n stays within the normal range), the same value std::ldexp gives.
inline float fastOctaves(float cents) noexcept {
  float y = cents * 8.3333335e-04f;
  // Far beyond the audible range either way; also keeps the exponent below representable.
  if (!(y > -126.0f)) y = -126.0f;
  if (y > 127.0f) y = 127.0f;
  int n = int(y);
  if (y < 0.0f && float(n) != y) --n;
  const float f = y - float(n);
  return ((0.33977f * f + 0.66023004f) * f + 1.0f) * std::bit_cast<float>(std::uint32_t(n + 127) << 23);
}
// The highest cutoff a filter takes at a sample rate: 20 kHz from 44.1 kHz up, the same share of
// the band below, so that the cutoff stays clear of Nyquist where the fast trigonometry fails.
inline float topCutoff(double sampleRate) noexcept {
  const double top = sampleRate * (20000.0 / 44100.0);
  return top < 20000.0 ? float(top) : 20000.0f;
}

} // namespace detail

} // namespace KVPlug::Filters
