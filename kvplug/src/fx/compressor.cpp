// The compressor: a mean-square detector over all channels, one envelope with attack and
// release times, a linear gain law above the threshold.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::FX {

namespace {
// The one-pole weight of the previous value for a time constant of `ms`; 0 follows at once.
float weight(float ms, double sampleRate) noexcept {
  const double samples = double(ms) * 0.001 * sampleRate;
  return samples > 0 && std::isfinite(samples) ? float(std::exp(-1.0 / samples)) : 0.0f;
}
} // namespace

class Compressor::Proc : public ProcessorImpl<Compressor> {
public:
  Proc(Compressor& e, double sampleRate) noexcept : ProcessorImpl(e), m_sampleRate(sampleRate) {}

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Compressor& e = effect();
    const float wet = e.wet, dry = e.dry, gain = e.gain;
    const float attack = weight(std::clamp(e.attack, 0.0f, 500.0f), m_sampleRate);
    const float release = weight(std::clamp(e.release, 0.0f, 500.0f), m_sampleRate);
    const float a = weight(std::clamp(e.window, 0.0f, 500.0f), m_sampleRate), b = 1.0f - a;
    const float threshold = e.threshold, slope = e.slope;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float ma, float mb, std::size_t i, std::size_t end) {
      const float t = std::clamp(threshold + ma, 0.0f, 1.0f);
      const float s = std::clamp(slope + mb, 0.0f, 1.0f);
      for (; i < end; ++i) {
        float sum = 0;
        for (int ch = 0; ch < n; ++ch) sum += src[ch][i] * src[ch][i];
        m_mean = b * sum + a * m_mean;
        if (!std::isfinite(m_mean)) m_mean = 0;
        const float p = std::sqrt(m_mean) * 1.4142f;
        const float c = p > m_env ? attack : release;
        m_env = (1.0f - c) * p + c * m_env;
        // Never below 0: a loud input is turned down, not inverted.
        const float g = m_env > t ? std::clamp(1.0f - (m_env - t) * s, 0.0f, 1.0f) : 1.0f;
        for (int ch = 0; ch < n; ++ch) dst[ch][i] = (g * wet + dry) * src[ch][i] * gain;
      }
    });
  }

private:
  double m_sampleRate;
  float m_mean = 0;
  float m_env = 0;
};

ProcessorPtr Compressor::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
