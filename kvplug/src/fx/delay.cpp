// The delay: two lines of 96 s, filtered input, three routings.
#include "fastsine.h"

#include <kvplug/fx/delay.h>

#include <kvlib/core/zeropages.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::FX {

using detail::fastSine;

// Echoes one or two channels through two circular lines of samples, and sizes those lines at 44100
// Hz for the longest beat length at 60 bpm, or for 132300 samples if that is longer. The processor
// scales this size to its own sample rate. Each call to process works out both delays once, then
// for each sample filters the input, reads the old echo and writes input plus feedback. A line has
// to be read before it is written, because write moves the position that read measures from.
std::size_t Delay::lineLength44() {
  const double longest = BeatTraits::periodSeconds(BeatTraits::Length(0), 60.0) * 44100.0;
  return std::max<std::size_t>(std::size_t(std::llround(longest)), 132300);
}

class Delay::Proc : public ProcessorImpl<Delay> {
public:
  // At least two samples are kept, so that the longest delay, one less than the length, is never
  // below the lower clamp bound of 1.
  Proc(Delay& e, double sampleRate)
      : ProcessorImpl(e), m_sampleRate(sampleRate),
        m_length(std::max<std::size_t>(2, std::size_t(double(lineLength44()) * sampleRate / 44100.0))) {
    // The lines stay the system's zero pages until an echo writes them.
    for (auto& line : m_lines) line = KVLib::ZeroedPages(m_length * sizeof(float));
  }

  // Only stored here; the next process call uses it, and only when the delay is synced to the
  // tempo.
  void setTempo(double bpm) noexcept override { m_tempo = bpm; }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t,
               std::uint8_t channels, const float*, const float*) noexcept override {
    const Delay& e = effect();
    const float period = float(1.0 / m_sampleRate);
    const auto coefficient = [&](std::int32_t hz) {
      return fastSine(std::min(float(std::clamp(hz, 0, 20000)) * 1.5707964f * period, 1.5707964f));
    };
    const float gH = coefficient(e.highCut), gL = coefficient(e.lowCut);
    // The first call takes the coefficients as they are, so the filters do not glide up from zero.
    if (m_first) {
      m_cH = gH;
      m_cL = gL;
      m_first = false;
    }
    // This has to come before the divisions by n below.
    if (channels == 0) return;
    const int n = std::min<int>(channels, 2);
    // Longest echo: the line less one sample.
    const double longest = double(m_length - 1);
    double d[2];
    for (int k = 0; k < 2; ++k) {
      const bool right = e.split && k % 2 == 1;
      double v;
      if (e.sync == Sync::Tempo) {
        const double seconds = BeatTraits::periodSeconds(right ? e.beatR : e.beatL, m_tempo > 0 ? m_tempo : 0.0);
        // Example: 500 ms at 48000 Hz gives 24000 samples.
        v = double(float(seconds * m_sampleRate));
      } else {
        const float ms = right ? e.delayR : e.delayL;
        v = double(float(double(ms * 0.001f) * m_sampleRate));
      }
      d[k] = std::isfinite(v) ? std::clamp(v, 1.0, longest) : 1.0;
    }
    const double spread = std::clamp(double(e.spread), -1.0, 1.0);
    if (spread != 0) {
      // Dividing by n halves the effect on two channels: a spread of 0.5 scales the delays by 0.75
      // and 1.25.
      d[0] = std::clamp(d[0] * (1 - spread / n), 1.0, longest);
      d[1] = std::clamp(d[1] * (1 + spread / n), 1.0, longest);
    }
    const float wet = e.wet, dry = e.dry, fb = std::clamp(e.feedback, 0.0f, 1.0f), c = 1.0f / float(n);
    const Mode mode = e.mode;
    for (std::size_t i = offset, end = offset + frames; i < end; ++i) {
      // Each sample closes a hundredth of the gap, so about 63 percent of a change is done after
      // 100 samples.
      m_cH = 0.99f * m_cH + 0.01f * gH;
      m_cL = 0.99f * m_cL + 0.01f * gL;
      // The inputs are copied first, so dst may be the same buffers as src.
      float x[2] = {src[0][i], n > 1 ? src[1][i] : 0.0f};
      switch (mode) {
      case Mode::Stereo: {
        float z[2];
        for (int ch = 0; ch < n; ++ch) z[ch] = filter(ch, x[ch]);
        for (int ch = 0; ch < n; ++ch) {
          const float y = read(ch, d[ch]);
          write(ch, fb * y + z[ch]);
          dst[ch][i] = dry * x[ch] + wet * y;
        }
        break;
      }
      case Mode::PingPong: {
        float z = 0, y[2];
        for (int ch = 0; ch < n; ++ch) z += filter(ch, x[ch]);
        z *= c;
        for (int ch = 0; ch < n; ++ch) y[ch] = read(ch, d[ch]);
        for (int ch = 0; ch < n; ++ch) {
          dst[ch][i] = dry * x[ch] + wet * y[ch];
          write(ch, fb * y[n - 1 - ch] + (ch == 0 ? z : 0.0f));
        }
        break;
      }
      default: {
        float m = 0;
        for (int ch = 0; ch < n; ++ch) m += x[ch];
        const float z = filter(0, m * c);
        const float y = read(0, d[0]);
        write(0, fb * y + z);
        for (int ch = 0; ch < n; ++ch) dst[ch][i] = dry * x[ch] + wet * y;
        break;
      }
      }
    }
  }

private:
  // Two state-variable stages in series: a low-pass with the highCut coefficient, whose output y
  // feeds a high-pass with the lowCut one. s[0] and s[1] are the integrators of the first stage,
  // s[2] and s[3] those of the second.
  float filter(int ch, float v) noexcept {
    float* s = m_filter[ch];
    const float cH = m_cH, cL = m_cL;
    const float w = s[0] * cH + s[1];
    const float a = (v - w - s[0]) * cH + s[0];
    const float y = cH * a + w;
    const float h = v - y - a;
    s[1] = y;
    s[0] = cH * h + a;
    const float w2 = s[2] * cL + s[3];
    const float a2 = (y - w2 - s[2]) * cL + s[2];
    const float b2 = a2 * cL + w2;
    const float z = y - b2 - a2;
    s[3] = b2;
    s[2] = z * cL + a2;
    // A non-finite input would otherwise stay in the filter for ever.
    if (!std::isfinite(s[0] + s[1] + s[2] + s[3])) s[0] = s[1] = s[2] = s[3] = 0;
    return z;
  }

  float read(int line, double delay) const noexcept {
    // Adding the length keeps r positive, and the modulo below wraps it. With a length of 10,
    // position 3 and delay 4.25, r is 8.75, so the result is a quarter of sample 8 plus three
    // quarters of sample 9.
    const double r = double(m_length) - delay + double(m_pos[line]);
    const auto i0 = std::int64_t(r);
    const float f = float(r - double(i0));
    const float* l = static_cast<const float*>(m_lines[line].data());
    const auto a = std::uint64_t(i0) % m_length, b = (std::uint64_t(i0) + 1) % m_length;
    return (1.0f - f) * l[a] + f * l[b];
  }

  void write(int line, float v) noexcept {
    // A non-finite value is stored as 0, or the feedback would keep it circulating.
    static_cast<float*>(m_lines[line].data())[m_pos[line]] = std::isfinite(v) ? v : 0.0f;
    if (++m_pos[line] >= m_length) m_pos[line] = 0;
  }

  double m_sampleRate;
  double m_tempo = 120.0;
  std::size_t m_length;
  KVLib::ZeroedPages m_lines[2];
  std::size_t m_pos[2] = {0, 0};
  float m_filter[2][4] = {};
  float m_cH = 0, m_cL = 0;
  bool m_first = true;
};

ProcessorPtr Delay::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
