// The bass-line ladder: control steps, coefficients and four ticks per sample.
#include <kvplug/filters/bassline.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::Filters {

namespace {
// A NaN fails both comparisons and comes out as lo.
inline float clampf(float x, float lo, float hi) noexcept { return x > hi ? hi : x >= lo ? x : lo; }
} // namespace

void Bassline::Modulator::reset() noexcept {
  // Makes the next process() start its smoothers at the targets instead of gliding there.
  firstBlock = true;
  state[0] = Channel();
  state[1] = Channel();
  // Targets are at least 20, so the first sample's test fires and makes g, k and outGain, which
  // are not set here.
  lastCutoff = 0.0f;
  lastResonance = 0.0f;
  b0 = 0.9970634f;
  b1 = -0.9970634f;
  a1 = 0.99412686f;
}

void Bassline::Modulator::process(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                                  std::size_t frames, std::size_t step, std::uint8_t channels,
                                  const float* cutoffMod, const float* resonanceMod) noexcept {
  if (channels > 2) channels = 2;
  const float cut = cutoff + cutoffOffset;
  const float res = resonance + resonanceOffset;
  const float ratio = float(44100.0 / sampleRate);
  auto cutoffTarget = [&](float cents) { return clampf(cut * detail::fastOctaves(cents), 20.0f, 20000.0f); };
  auto resonanceTarget = [&](float mr) { return clampf(res + mr, 0.0f, 1.0f); };

  if (firstBlock) {
    smoothedCutoff = cutoffTarget(cutoffMod[0]);
    smoothedResonance = resonanceTarget(resonanceMod[0]);
    firstBlock = false;
  }
  if (step == 0) step = frames;

  const std::size_t end = offset + frames;
  // kk counts steps from 0 whatever the offset: 100 frames at step 32 read four modulation values,
  // the last for 4 samples.
  for (std::size_t pos = offset, kk = 0; pos < end; ++kk) {
    const std::size_t blockEnd = std::min(end, pos + step);
    const float tc = cutoffTarget(cutoffMod[kk]);
    const float tr = resonanceTarget(resonanceMod[kk]);
    for (; pos < blockEnd; ++pos) {
      // The last values are the smoothed ones, so the glide goes on until both are within 0.001 of
      // their targets; then the coefficients stand.
      if (std::fabs(lastResonance - tr) > 0.001f || std::fabs(lastCutoff - tc) > 0.001f) {
        smoothedCutoff = (1.0f - kc) * tc + kc * smoothedCutoff;
        smoothedResonance = (1.0f - kr) * tr + kr * smoothedResonance;
        lastCutoff = smoothedCutoff;
        lastResonance = smoothedResonance;
        const float v = smoothedCutoff * ratio;
        const float B = v * 8.017083e-06f;
        g = (6.192219f * B + 4.5522346e-04f) / (2.8380884e-10f * v * v + 12.358354f * B + 1.0f);
        // A runs from 0 at resonance 0, where k is 0 and outGain 1, to about 1 at full resonance.
        const float A = 1.0523957f * (1.0f - std::exp(-3.0f * smoothedResonance));
        const float P = (((((B + 7198.6997f) * B - 5837.7915f) * B - 476.47308f) * B + 614.9561f) * B + 213.87126f) * B +
                        16.998793f;
        k = P * A;
        const float oneA = 1.0f + A;
        outGain = ((P * 0.05882353f - 1.0f) * A + 1.0f) * oneA * oneA * oneA;
      }
      for (std::uint8_t ch = 0; ch < channels; ++ch) {
        Channel& s = state[ch];
        const float x = in[ch][pos];
        for (int n = 0; n < 4; ++n) {
          const float fbx = k * s.s4;
          // b0 and b1 cancel, so a constant feedback signal dies away and only its changes reach
          // the input.
          const float fb = b0 * fbx + b1 * s.fbIn + a1 * s.fbOut;
          s.fbIn = fbx;
          s.fbOut = fb;
          s.s1 = s.s1 + 2.0f * g * (x - fb - s.s1 + s.s2);
          // Each stage takes the new value of the stage before it and the previous tick's value of
          // the one after, so the order of these updates matters.
          s.s2 = s.s2 + g * (s.s1 - 2.0f * s.s2 + s.s3);
          s.s3 = s.s3 + g * (s.s2 - 2.0f * s.s3 + s.s4);
          s.s4 = s.s4 + g * (s.s3 - 2.0f * s.s4);
        }
        out[ch][pos] = 2.0f * outGain * s.s4;
      }
    }
  }
}

} // namespace KVPlug::Filters
