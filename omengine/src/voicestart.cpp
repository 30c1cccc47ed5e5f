/*
 * Pure helpers that turn a note's settings into start values: a velocity gain, a quality, a unison
 * count from 1 to 6 and a delay in samples.
 */
#include <omengine/voicestart.h>

#include <omengine/voicekernels.h>

#include <cmath>

namespace OMEngine {

float velocityGain(std::uint8_t velocity, std::int8_t floor, float s, const VelocityCurve* curve) noexcept {
  const int v = int(velocity) > int(floor) ? int(velocity) : int(floor);
  const float x = float(v > 127 ? 127 : v < 0 ? 0 : v) / 127.0f;
  const float c = curve ? lookup(*curve, x) : x;
  return s >= 0 ? 1 - (1 - c) * s : 1 + c * s;
}

Quality effectiveQuality(std::initializer_list<Quality> settings) noexcept {
  for (Quality q : settings)
    if (q != Quality::Default) return q;
  return Quality::Draft;
}

std::size_t unisonCount(float unison) noexcept {
  const float u = std::trunc(unison);
  // Written as a negated test so that NaN gives 1 too, ahead of the cast.
  if (!(u >= 1)) return 1;
  return u > 6 ? 6 : std::size_t(u);
}

std::int64_t startDelaySamples(float ms, double sampleRate) noexcept {
  // NaN fails both comparisons and becomes 0.
  const float m = ms > 100000 ? 100000 : ms >= 0 ? ms : 0;
  return std::int64_t(double(m) * 44.1 * (sampleRate / 44100.0));
}

} // namespace OMEngine
