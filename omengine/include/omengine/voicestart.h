// What a voice's start works out from the note and the sound before it plays: the played key,
// the target pitch, the velocity gain, the quality that applies, the unison count and pan
// positions, and the start delay.
#pragma once

#include <omengine/curveref.h>
#include <omengine/quality.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace OMEngine {

// The received key moved by the strip's transpose, within 0..127.
inline std::uint8_t playedKey(int key, int transpose) noexcept {
  const int k = key + transpose;
  return std::uint8_t(k < 0 ? 0 : k > 127 ? 127 : k);
}

// Cents: scale × (key - root + retune) + fine + pitch offset; no key tracking without a root.
inline float targetPitch(int key, int root, float scale, float retuneSemitones, float fine, float offset) noexcept {
  const float n = root < 0 ? 0.0f : scale;
  return n * (float(key - root) + retuneSemitones) + fine + offset;
}

// The velocity curve at max(velocity, floor) / 127 (linear without a curve), weighed by the
// sensitivity -1..1: full sensitivity follows the curve, 0 ignores the velocity, negative
// sensitivity turns it over.
float velocityGain(std::uint8_t velocity, std::int8_t floor, float sensitivity, const VelocityCurve* curve) noexcept;

// The first setting that is not Default, in order of precedence; Draft when all inherit.
Quality effectiveQuality(std::initializer_list<Quality> settings) noexcept;

// The unison voice count, 1..6, of the setting plus its modulation, truncated.
std::size_t unisonCount(float unison) noexcept;
// The pan of unison voice k of n, spread evenly from -width to +width; a single voice is not
// panned.
inline float unisonPan(std::size_t k, std::size_t n, float width) noexcept {
  if (n < 2) return 0.0f;
  return (2.0f / float(n - 1) * float(k) - 1.0f) * width;
}

// The note's delay in samples, its milliseconds limited to 0..100000.
std::int64_t startDelaySamples(float ms, double sampleRate) noexcept;

} // namespace OMEngine
