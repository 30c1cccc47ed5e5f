// Gloubi, an exponential waveshaper, and Shine, an exciter that drives all but the top octaves
// into a soft clipper and scales the result back.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::FX {

namespace {
// Goes by the sign bit, so the result is never 0 and -0.0f gives -1.
float signOf(float x) noexcept { return std::signbit(x) ? -1.0f : 1.0f; }
} // namespace

// The curve is (e^v - e^(-kv)) / (e^v + e^-v), with k falling from 2 at silence towards 1 for loud
// input. It is lopsided: v = 1 gives about 0.81, v = -1 about -1.29.
void Gloubi::process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
                     std::uint8_t channels, const float* modA, const float* modB) noexcept {
  const int n = std::min<int>(channels, 2);
  detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float, std::size_t begin, std::size_t end) {
    const float g = std::clamp(gain + a, 0.0f, 3.0f);
    // In pieces, each exponential over the whole piece: the calls are independent, so they
    // overlap instead of waiting on each other sample by sample.
    constexpr std::size_t Piece = 64;
    float e[Piece], k[Piece], up[Piece], down[Piece], shaped[Piece];
    for (int ch = 0; ch < n; ++ch) {
      for (std::size_t i = begin; i < end; i += Piece) {
        // The last piece may be short: 150 frames run as 64, 64 and 22.
        const std::size_t len = std::min(Piece, end - i);
        const float* x = src[ch] + i;
        for (std::size_t j = 0; j < len; ++j) {
          // Held where the exponentials would overflow; NaN becomes silence.
          const float v = g * x[j] * 0.686306f;
          e[j] = v == v ? std::clamp(v, -40.0f, 40.0f) : 0.0f;
        }
        for (std::size_t j = 0; j < len; ++j) k[j] = std::exp(-0.75f * std::sqrt(std::fabs(e[j]))) + 1.0f;
        for (std::size_t j = 0; j < len; ++j) up[j] = std::exp(e[j]);
        for (std::size_t j = 0; j < len; ++j) down[j] = std::exp(-e[j]);
        for (std::size_t j = 0; j < len; ++j) shaped[j] = std::exp(-k[j] * e[j]);
        float* y = dst[ch] + i;
        // The divisor is at least 2. Output is written only after the piece's input has been read,
        // so processing in place works.
        for (std::size_t j = 0; j < len; ++j) y[j] = (up[j] - shaped[j]) / (down[j] + up[j]);
      }
    }
  });
}

class Shine::Proc : public ProcessorImpl<Shine> {
public:
  // The gain starts at the set level, held to 6 dB either way, so the first block does not glide
  // up from zero.
  Proc(Shine& e, double sampleRate) noexcept
      : ProcessorImpl(e), m_period(float(1.0 / sampleRate)),
        m_smoothing(float(std::exp(-2.0 * 3.14159265358979 * 1000.0 / sampleRate))),
        m_gain(std::pow(10.0f, std::clamp(e.level, -6.0f, 6.0f) / 20.0f)) {}

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Shine& e = effect();
    const float r = m_period;
    // The square of w = 37699.1133 / sampleRate. The polynomial below times w is the sine series:
    // at 48000 Hz w is about 0.785 and c about 0.707.
    const float t = r * r * 1.42122317e9f;
    // An edge at or above half the sample rate (below 12 kHz) passes all.
    const float c = std::min(
        1.0f, r * 37699.1133f *
                  (1.0f + t * (-0.166666672f + t * (0.00833333191f + t * (-0.000198409005f + t * (2.7526e-6f - t * 2.39e-8f))))));
    const float wet = e.wet, dry = e.dry, level = e.level, k = m_smoothing;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float, std::size_t i, std::size_t end) {
      const float target = std::pow(10.0f, std::clamp(level + a, -60.0f, 60.0f) * 0.05f);
      for (; i < end; ++i) {
        // Glides per sample towards the target. Both terms are positive, as the target is at least
        // 0.001, so the reciprocal below stays finite.
        m_gain = (1.0f - k) * target + k * m_gain;
        const float inv = 1.0f / m_gain;
        for (int ch = 0; ch < n; ++ch) {
          Channel& st = m_channels[ch];
          const float x = src[ch][i];
          float y = x;
          // Four one-pole low-passes in series, each state being the next one's input.
          for (float& s : st.low) y = s = s + c * (y - s);
          // The high part: the input of three samples ago less the low-passed signal. It must be
          // taken before the history shifts.
          const float u = st.past[2] - y;
          st.past[2] = st.past[1];
          st.past[1] = st.past[0];
          st.past[0] = x;
          const float v = (x - u) * m_gain;
          float s = v + u;
          // The sum decides whether to clip, but only v is shaped; u is added back untouched. At
          // |v| = 0.5 the curve gives 0.5 with slope 1, so it joins the straight part; 0.875 gives
          // about 0.844, and from 1.25 up it stays at 1.
          if (std::fabs(v + u) >= 0.5f) {
            const float w = (std::fabs(v) - 0.5f) * 1.3333334f;
            const float q = std::fabs(w) >= 1.0f ? signOf(w) : w * (1.5f - 0.5f * w * w);
            s = signOf(v) * (q + 1.0f) * 0.5f + u;
          }
          dst[ch][i] = s * inv * wet + x * dry;
          // The low-pass states feed themselves, so one NaN would stay for good; the history is
          // cleared with them.
          if (!std::isfinite(y)) st = Channel();
        }
      }
    });
  }

private:
  struct Channel {
    float low[4] = {};
    float past[3] = {};
  };
  float m_period;
  float m_smoothing;
  // One gain for both channels, carried across blocks so that level changes stay smooth.
  float m_gain;
  Channel m_channels[2];
};

ProcessorPtr Shine::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
