// The chorus and the flanger: one mono line of the input mean, read at an LFO-swept delay and
// added with alternating sign; the flanger feeds the delayed signal back negatively.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>
#include <kvplug/fx/lfodrive.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace KVPlug::FX {

namespace {
// u % length without a division for the indices a delay inside the line gives (below twice its
// length).
inline std::size_t wrapIndex(std::uint64_t u, std::size_t length) noexcept {
  // With a length of 8192, 8200 takes the subtraction and gives 8, while 20000 needs the division
  // and gives 3616.
  return std::size_t(u < length ? u : u < 2 * std::uint64_t(length) ? u - length : u % length);
}
} // namespace

template <typename E>
class Chorus::Proc : public ProcessorImpl<E> {
  // Selects the feedback path at compile time; the chorus build drops the branch that reads
  // e.feedback, so Chorus needs no such member.
  static constexpr bool flanger = std::is_same_v<E, Flanger>;

public:
  // The line lasts about 186 ms at any usual rate (8916 samples at 48000 Hz). The longest delay,
  // 100 ms base plus 50 ms sweep, fits while the LFO stays within -1..1.
  Proc(E& e, double sampleRate)
      : ProcessorImpl<E>(e), m_sampleRate(sampleRate),
        m_line(std::max<std::size_t>(2, std::size_t(8192.0 * (sampleRate / 44100.0))), 0.0f) {
    m_lfo.start(sampleRate);
  }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const E& e = this->effect();
    m_lfo.update(m_sampleRate, e.rate, 1.0f);
    // Must come before the division by n below.
    if (channels == 0) return;
    const float sweep = float(m_sampleRate * 0.05 * double(std::clamp(e.width, 0.0f, 1.0f)));
    // The shortest delay, on an exponential scale: settings 0, 0.5 and 1 give 1, 10 and 100 ms.
    const float base = float(double(std::pow(10.0f, 2.0f * std::clamp(e.delay, 0.0f, 1.0f))) * m_sampleRate * 0.001);
    const float h = sweep * 0.5f;
    const int n = std::min<int>(channels, 2);
    const float c = 1.0f / float(n);
    const float wet = e.wet, dry = e.dry;
    float feedback = 0;
    if constexpr (flanger) feedback = e.feedback;
    const std::size_t length = m_line.size();
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      float fb = 0;
      if constexpr (flanger) {
        m_lfo.control(a, 0.0f);
        // The second control moves the feedback here, whereas the chorus passes it to the LFO.
        fb = std::clamp(feedback + b, 0.0f, 1.0f);
      } else {
        m_lfo.control(a, b);
      }
      for (; i < end; ++i) {
        const float v = m_lfo.next();
        const float d = (v + 1.0f) * h + base;
        // Adding the length keeps the position positive before the unsigned cast. With m_pos 10,
        // length 8916 and d 48.25, r is 8877.75: a quarter of sample 8877 plus three quarters of
        // 8878.
        const double r = double(m_pos) + double(length) - double(d);
        const auto i0 = std::int64_t(r);
        const float f = float(r - double(i0));
        const std::uint64_t u0 = std::uint64_t(i0), u1 = u0 + 1;
        const float y = (1.0f - f) * m_line[wrapIndex(u0, length)] + f * m_line[wrapIndex(u1, length)];
        float sum = 0;
        for (int ch = 0; ch < n; ++ch) {
          // Copied before dst is written, so src and dst may be the same buffer.
          const float x = src[ch][i];
          dst[ch][i] = (ch == 0 ? y : -y) * wet + x * dry;
          sum += flanger ? x - fb * y : x;
        }
        const float in = sum * c;
        // A NaN stored here would return through the flanger's feedback and keep circulating.
        m_line[m_pos] = std::isfinite(in) ? in : 0.0f;
        if (++m_pos >= length) m_pos = 0;
      }
    });
  }

private:
  double m_sampleRate;
  std::vector<float> m_line;
  std::size_t m_pos = 0;
  LfoDrive m_lfo;
};

ProcessorPtr Chorus::createProcessor(double sampleRate) { return ProcessorPtr(new Proc<Chorus>(*this, sampleRate)); }
ProcessorPtr Flanger::createProcessor(double sampleRate) {
  return ProcessorPtr(new Proc<Flanger>(*this, sampleRate));
}

} // namespace KVPlug::FX
