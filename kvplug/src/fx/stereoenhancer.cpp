// The stereo enhancer: the right channel delayed by up to 10 ms, then left and right rebuilt
// from their sum and a share of their difference.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>

#include <algorithm>
#include <vector>

namespace KVPlug::FX {

class StereoEnhancer::Proc : public ProcessorImpl<StereoEnhancer> {
public:
  Proc(StereoEnhancer& e, double sampleRate)
      : ProcessorImpl(e), m_line(std::max<std::size_t>(1, std::size_t(sampleRate * 0.01 + 0.5)), 0.0f) {}

  std::uint8_t channels() const noexcept override { return 2; }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    if (channels == 0) return;
    const StereoEnhancer& e = effect();
    const float wet = e.wet, dry = e.dry, width = e.width, delay = e.delay;
    const std::size_t n = m_line.size();
    // A single channel is its own right channel; both outputs are written.
    const float* inR = channels >= 2 ? src[1] : src[0];
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      const float w = std::clamp(width * 0.5f + a, 0.0f, 1.0f);
      const auto d = std::size_t(std::clamp(delay + b, 0.0f, 1.0f) * float(n - 1));
      for (; i < end; ++i) {
        const float l = src[0][i];
        m_line[(m_pos + d) % n] = inR[i];
        const float rd = m_line[m_pos % n];
        const float mid = (rd + l) * 0.5f, side = (rd - l) * 0.5f * w;
        dst[0][i] = (mid - side) * wet + l * dry;
        dst[1][i] = (mid + side) * wet + rd * dry;
        ++m_pos;
      }
    });
  }

private:
  std::vector<float> m_line;
  std::uint64_t m_pos = 0;
};

ProcessorPtr StereoEnhancer::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
