// The sample-by-sample shapers: Bitcrusher, Distortion, Saturation and SoftSaturation.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace KVPlug::FX {

namespace {
// trunc(v) as a 32-bit integer, saturated at the ends of its range (v × 2^31 reaches 2^31 at
// full scale) and 0 for NaN.
std::int32_t saturatedTrunc(float v) noexcept {
  // NaN is the one value unequal to itself, and it would pass both range tests below.
  if (!(v == v)) return 0;
  // Converting a float outside the integer's range is undefined, so both ends are caught before
  // the cast.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return std::int32_t(v);
}

float signOf(float x) noexcept { return std::signbit(x) ? -1.0f : 1.0f; }
} // namespace

// Holds each captured sample until a counter reaches one, and rounds it toward zero to a coarser
// grid when it is captured. Counter and held values carry over between calls, so block borders
// leave no trace.
class Bitcrusher::Proc : public ProcessorImpl<Bitcrusher> {
public:
  explicit Proc(Bitcrusher& e) noexcept : ProcessorImpl(e) {}

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Bitcrusher& e = effect();
    const float wet = e.wet, dry = e.dry, rate = e.rate;
    const std::int32_t bits = e.bits;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      const float add = std::clamp(a, -64.0f, 64.0f);
      // The sum is formed in 64 bits so that an extreme setting cannot overflow before the clamp.
      // The modulation loses its fraction: 8 bits plus 0.9 stays 8.
      const int depth = int(std::clamp<std::int64_t>(std::int64_t(bits) + std::int64_t(add), 1, 32));
      // Depth 8 gives a scale of 128, so 0.3 becomes 38.4, then 38, and comes out as 0.296875.
      const float scale = std::ldexp(1.0f, depth - 1);
      const float w = std::clamp(rate + b, 0.0f, 1.0f);
      for (; i < end; ++i) {
        m_counter += w;
        const bool fresh = m_counter >= 1.0f;
        for (int ch = 0; ch < n; ++ch) {
          const float x = src[ch][i];
          if (fresh) m_held[ch] = float(saturatedTrunc(x * scale)) / scale;
          dst[ch][i] = dry * x + wet * m_held[ch];
        }
        // Subtracted after the channel loop so both channels capture on the same sample. Keeping
        // the remainder preserves the average rate when 1 / w is not whole.
        if (fresh) m_counter -= 1.0f;
      }
    });
  }

private:
  // Starts full so the very first sample is captured; even at rate 0 that one is taken and then
  // held.
  float m_counter = 1.0f;
  float m_held[2] = {0.0f, 0.0f};
};

ProcessorPtr Bitcrusher::createProcessor(double) { return ProcessorPtr(new Proc(*this)); }

// Adds part of the last folded sample to the input, then reflects whatever exceeds a threshold
// back inside it.
class Distortion::Proc : public ProcessorImpl<Distortion> {
public:
  explicit Proc(Distortion& e) noexcept : ProcessorImpl(e) {}

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Distortion& e = effect();
    const float wet = e.wet, dry = e.dry, threshold = e.threshold, feedback = e.feedback;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      // The lower bound keeps h above zero, as it sets the divisor of the fmod below.
      const float t = std::clamp(threshold + a, 0.01f, 1.0f);
      const float f = std::clamp(feedback + b, 0.0f, 1.0f);
      const float h = 0.2f * t;
      // Makes up for the level lost to a low threshold: 1 at t = 1, about 3.96 at t = 0.01.
      const float g = (2.0f - t) * (2.0f - t);
      for (; i < end; ++i) {
        for (int ch = 0; ch < n; ++ch) {
          const float l = src[ch][i] + f * m_state[ch];
          float m = l;
          if (std::fabs(l) > h) {
            const float o = std::fmod(l - h, 4.0f * h);
            // A triangle fold into -h..h. With h = 0.2, an l of 0.3 gives o = 0.1 and m = 0.1, and
            // 0.7 gives -0.1.
            m = std::fabs(std::fabs(o) - 2.0f * h) - h;
          }
          // A non-finite input must not stay in the feedback memory for ever.
          m_state[ch] = std::isfinite(m) ? m : 0.0f;
          // The gain g is left out of the feedback memory, and the dry part is l, which includes
          // the feedback.
          dst[ch][i] = m * wet * g + l * dry;
        }
      }
    });
  }

private:
  float m_state[2] = {0.0f, 0.0f};
};

ProcessorPtr Distortion::createProcessor(double) { return ProcessorPtr(new Proc(*this)); }

void Saturation::process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames,
                         std::size_t step, std::uint8_t channels, const float* modA, const float* modB) noexcept {
  const float wet = this->wet, dry = this->dry;
  const int n = std::min<int>(channels, 2);
  detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
    const float t = std::clamp(threshold + a, 0.0f, 1.0f);
    const float k = std::clamp(gain + b, 0.0f, 3.0f);
    // At most 0.2, so the divisor 1 - h below is at least 0.8.
    const float h = 0.2f * t;
    for (; i < end; ++i) {
      for (int ch = 0; ch < n; ++ch) {
        const float v = k * src[ch][i];
        const float av = std::fabs(v);
        float s = v;
        if (av > 1.0f) {
          // The curve below reaches this same level at av = 1, where r = 1, so there is no step.
          s = signOf(v) * (h + 1.0f) / 2.0f;
        } else if (av > h) {
          const float r = (av - h) / (1.0f - h);
          // With h = 0.2 and v = 0.6, r is 0.5 and the result is 0.2 + 0.4 / 1.25 = 0.52.
          s = signOf(v) * (h + (av - h) / (1.0f + r * r));
        }
        // The dry part carries the input gain too.
        dst[ch][i] = s * wet + v * dry;
      }
    }
  });
}

void SoftSaturation::process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames,
                             std::size_t step, std::uint8_t channels, const float* modA, const float* modB) noexcept {
  const float wet = this->wet, dry = this->dry;
  const int n = std::min<int>(channels, 2);
  detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float, std::size_t i, std::size_t end) {
    const float d = std::clamp(drive + a, 0.0f, 1.0f);
    const float h = 1.0f - d;
    const float k = 1.0f + 0.8f * d * d;
    // The inverse of the curve's ceiling, so a fully driven wet signal peaks at 1: drive 0.5 has a
    // ceiling of 0.75 and a makeup of 1.333.
    const float makeup = 1.0f / ((h + 1.0f) * 0.5f);
    for (; i < end; ++i) {
      for (int ch = 0; ch < n; ++ch) {
        const float v = k * src[ch][i];
        const float av = std::fabs(v);
        float s = v;
        if (av > 1.0f) {
          s = signOf(v) * (h + 1.0f) * 0.5f;
        } else if (av > h) {
          // With drive 0, h is 1 and this branch cannot be reached, so d is never a zero divisor.
          const float r = (av - h) / d;
          s = signOf(v) * (h + (av - h) / (1.0f + r * r));
        }
        dst[ch][i] = makeup * s * wet + v * dry;
      }
    }
  });
}

} // namespace KVPlug::FX
