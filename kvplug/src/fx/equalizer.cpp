// The three-band equaliser: two cascades of four one-poles split low, mid and high; the edges
// and the outer gains glide sample by sample.
#include "controlsteps.h"
#include "fastsine.h"

#include <kvplug/fx/effects.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace KVPlug::FX {

using detail::fastSine;

namespace {
// 2^x by a cubic on the fraction; 0 far below, and held at 2^16 above so that the exponent
// field cannot overflow.
float fastPow2(float x) noexcept {
  if (!(x >= -50.0f)) return 0.0f;
  x = std::min(x, 16.0f);
  const float n = std::floor(x);
  const float f = x - n;
  const float p = ((0.0780245215f * f + 0.226067156f) * f + 0.695833564f) * f + 0.999925196f;
  const auto bits = std::bit_cast<std::uint32_t>(p) + (std::uint32_t(std::int32_t(n)) << 23);
  return std::bit_cast<float>(bits & 0x7fffffffu);
}

constexpr float HalfPi = 1.5707964f;
constexpr float Pi = 3.14159265f;

// The one-pole coefficient of an edge; an edge at or above half the sample rate passes all.
float edge(std::int32_t hz, float period) noexcept {
  return fastSine(std::min(float(std::clamp(hz, 0, 20000)) * Pi * period, HalfPi));
}
} // namespace

class Equalizer::Proc : public ProcessorImpl<Equalizer> {
public:
  Proc(Equalizer& e, double sampleRate) noexcept : ProcessorImpl(e), m_period(float(1.0 / sampleRate)) {
    m_cL = float(std::sin(std::min(double(std::clamp(e.lowCut, 0, 20000)) * 3.14159265358979 / sampleRate, 1.5707963)));
    m_cH = float(std::sin(std::min(double(std::clamp(e.highCut, 0, 20000)) * 3.14159265358979 / sampleRate, 1.5707963)));
    m_gL = e.lowGain;
    m_gH = e.highGain;
  }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Equalizer& e = effect();
    const float wet = e.wet, dry = e.dry, mid = e.midGain, lowGain = e.lowGain, highGain = e.highGain;
    const float cL = edge(e.lowCut, m_period);
    const float cH = std::max(edge(e.highCut, m_period), cL);
    const int n = std::min<int>(channels, 2);
    constexpr float k = 0.99f, j = 1.0f - 0.99f;
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      const float tL = lowGain * fastPow2(a), tH = highGain * fastPow2(b);
      for (; i < end; ++i) {
        m_cL = j * cL + k * m_cL;
        m_cH = j * cH + k * m_cH;
        m_gL = j * tL + k * m_gL;
        m_gH = j * tH + k * m_gH;
        for (int ch = 0; ch < n; ++ch) {
          Channel& c = m_channels[ch];
          const float x = src[ch][i];
          float u = x;
          for (float& y : c.low) u = y = y + m_cL * (u - y);
          const float lpL = u;
          u = x;
          for (float& y : c.high) u = y = y + m_cH * (u - y);
          const float lpH = u;
          const float d3 = c.past[2];
          c.past[2] = c.past[1];
          c.past[1] = c.past[0];
          c.past[0] = x;
          dst[ch][i] = wet * (mid * (lpH - lpL) + m_gL * lpL + m_gH * (d3 - lpH)) + dry * x;
          if (!std::isfinite(lpL + lpH)) c = Channel();
        }
      }
    });
  }

private:
  struct Channel {
    float low[4] = {};
    float high[4] = {};
    float past[3] = {};
  };
  float m_period;
  Channel m_channels[2];
  float m_cL, m_cH, m_gL, m_gH;
};

ProcessorPtr Equalizer::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
