// The phaser: six first-order all-passes per channel swept by that channel's LFO, with
// feedback from the last stage.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>
#include <kvplug/fx/lfodrive.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::FX {

class Phaser::Proc : public ProcessorImpl<Phaser> {
public:
  Proc(Phaser& e, double sampleRate) noexcept
      : ProcessorImpl(e), m_sampleRate(sampleRate), m_min(float(1760.0 * (1.0 / sampleRate))),
        m_max(float(8800.0 * (1.0 / sampleRate))) {
    for (auto& lfo : m_lfo) lfo.start(sampleRate);
  }

  // The loop through the all-passes has unity gain: at full feedback it would ring for ever and
  // grow without bound on a steady input, so it stops just short.
  static constexpr float MaxFeedback = 0.99f;

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Phaser& e = effect();
    const float spread = e.spread;
    m_lfo[0].update(m_sampleRate, std::clamp(e.rate * (1.0f - spread / 2), 0.0f, 500.0f), 1.0f);
    m_lfo[1].update(m_sampleRate, std::clamp(e.rate * (1.0f + spread / 2), 0.0f, 500.0f), 1.0f);
    const float wet = e.wet, dry = e.dry, feedback = e.feedback;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      const float fb = std::min(std::clamp(feedback + b, 0.0f, 1.0f), MaxFeedback);
      for (int j = 0; j < n; ++j) m_lfo[j].control(a, 0.0f);
      for (; i < end; ++i) {
        for (int j = 0; j < n; ++j) {
          const float v = m_lfo[j].next();
          const float p = m_min + (m_max - m_min) * (v + 1.0f) * 0.5f;
          const float k = (1.0f - p) / (1.0f + p);
          const float x = src[j][i];
          float u = x + fb * m_last[j];
          for (float& s : m_stages[j]) {
            const float t = s - k * u;
            s = k * t + u;
            u = t;
          }
          if (!std::isfinite(u)) {
            u = 0;
            for (float& s : m_stages[j]) s = 0;
          }
          m_last[j] = u;
          dst[j][i] = u * wet + x * dry;
        }
      }
    });
  }

private:
  double m_sampleRate;
  float m_min, m_max;
  LfoDrive m_lfo[2];
  float m_stages[2][6] = {};
  float m_last[2] = {0, 0};
};

ProcessorPtr Phaser::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
