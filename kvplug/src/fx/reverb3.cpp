// The plate reverb: a band-limited, pre-delayed mono sum smeared by four all-passes circulates
// through two cross-coupled tank halves; seven taps per side make the late sound, two tapped
// lines the early reflections. Every control glides per sample; the size scales the tank's
// reads continuously.
#include "fastsine.h"
#include "reverbparts.h"

#include <kvplug/fx/effects.h>

#include <array>

namespace KVPlug::FX {

namespace {

using detail::Line;

constexpr std::size_t Chunk = 256;

// Truncates but never returns 0, so a line has at least one sample; at 48 kHz, 212 becomes 230.
std::size_t scaled(double n, double r) noexcept { return std::max<std::size_t>(1, std::size_t(n * r)); }

// An all-pass with coefficient g on the value v read from it.
float allpassOn(Line& l, float v, float x, float g) noexcept {
  // The value v has to be read before this call, because the push overwrites the line's oldest
  // sample, which is often the very one v came from.
  const float w = x + g * v;
  l.push(w);
  return v - g * w;
}

// A line read at fractions of its length, with tap offsets counted from its oldest sample.
struct TapLine {
  Line line;
  // Unlisted entries stay 0, which stands for the oldest sample.
  std::array<std::size_t, 3> taps{};
  TapLine(double n, double r, std::initializer_list<int> offsets) : line(scaled(n, r)) {
    std::size_t k = 0;
    // Capped at the line's length so that the subtraction in tap() cannot wrap below zero.
    for (int t : offsets) taps[k++] = std::min(std::size_t(double(t) * r), line.size());
  }
  // Size 1 reads the oldest sample and 0.5 reads halfway along. A product that truncates to 0 also
  // reads the oldest, as at(0) does.
  float main(float size) const noexcept { return line.at(std::size_t(double(line.size()) * size)); }
  float tap(int k, float size) const noexcept {
    // With 2646 samples and a tap of 265, size 1 reads 2381 samples back and size 0.5 reads 1190.
    return line.at(std::size_t(double(line.size() - taps[std::size_t(k)]) * size));
  }
};

struct Smoothed {
  float value = 0, target = 0;
  // Covers 1% of the remaining gap per call, so about 37% of a jump is left after 100 samples,
  // whatever the sample rate.
  void glide() noexcept { value = 0.99f * value + 0.01f * target; }
};

} // namespace

class Reverb3::Proc : public ProcessorImpl<Reverb3> {
public:
  Proc(Reverb3& e, double rate)
      : ProcessorImpl(e), m_rate(rate), m_r(rate / 44100.0), m_predelay(std::size_t(rate * 0.5)),
        m_diffusers{Line(scaled(212, m_r)), Line(scaled(159, m_r)), Line(scaled(560, m_r)), Line(scaled(410, m_r))},
        m_a{TapLine(882, m_r, {}), TapLine(2646, m_r, {265, 1808}), TapLine(1323, m_r, {}),
            TapLine(3925, m_r, {1367, 485})},
        m_b{TapLine(6615, m_r, {2954, 485, 5336}), TapLine(5292, m_r, {1588, 3925}), TapLine(6174, m_r, {392, 4366}),
            TapLine(4851, m_r, {2955, 181})},
        m_early{TapLine(3925, m_r, {}), TapLine(3043, m_r, {})} {
    const int offsets[2][5] = {{966, 1561, 1715, 1826, 3052}, {485, 803, 833, 939, 1900}};
    // The remainder keeps each offset below its line's length, which the single-subtraction wrap
    // in early() relies on.
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 5; ++k) m_earlyTaps[i][k] = std::size_t(double(offsets[i][k]) * m_r) % m_early[i].line.size();
    // The targets must exist before they are copied. Starting every glided value at its goal keeps
    // the first block from sweeping up from zero.
    targets();
    m_lowCut.value = m_lowCut.target;
    m_band.value = m_band.target;
    for (Smoothed& d : m_damp) d.value = d.target;
    const Reverb3& s = effect();
    // Maps 0..1 to 0.005..0.8045, so the decay gain stays below one; process() must use the same
    // mapping or the value would glide away from its start.
    m_decay = std::clamp(s.decay, 0.0f, 1.0f) * 0.7995f + 0.005f;
    m_density = std::clamp(s.density, 0.0f, 1.0f) * 0.7995f + 0.005f;
    m_size = std::clamp(s.size, 0.0f, 1.0f);
    m_earlyMix = std::clamp(s.earlyMix, 0.0f, 1.0f);
    // Milliseconds become a fraction of the half-second line: 100 ms gives 0.2 and 500 ms gives 1.
    m_fraction = std::clamp(s.predelay, 0.0f, 500.0f) * 0.002f;
    m_wet = s.wet;
    m_dry = s.dry;
  }

  std::uint8_t channels() const noexcept override { return 2; }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t,
               std::uint8_t channels, const float*, const float*) noexcept override {
    if (channels == 0) return;
    const Reverb3& e = effect();
    targets();
    // One channel is its own partner; only it is written.
    const float* in[2] = {src[0], channels >= 2 ? src[1] : src[0]};
    const int outs = channels >= 2 ? 2 : 1;
    const float decay = std::clamp(e.decay, 0.0f, 1.0f) * 0.7995f + 0.005f;
    const float density = std::clamp(e.density, 0.0f, 1.0f) * 0.7995f + 0.005f;
    const float size = std::clamp(e.size, 0.0f, 1.0f), earlyMix = std::clamp(e.earlyMix, 0.0f, 1.0f);
    const float predelay = std::clamp(e.predelay, 0.0f, 500.0f), wet = e.wet, dry = e.dry;
    for (std::size_t at = offset, end = offset + frames; at < end; at += Chunk) {
      const std::size_t len = std::min(Chunk, end - at);
      // The input filters, the low cut over the block, then the bandwidth.
      for (std::size_t i = 0; i < len; ++i) {
        // Glides once per sample, outside the channel loop, so both channels are filtered with the
        // same coefficient.
        m_lowCut.glide();
        for (int c = 0; c < 2; ++c) {
          const float x = in[c][at + i];
          m_scratch[c][i] =
              detail::integrators(std::isfinite(x) ? x : 0.0f, m_lowCut.value, m_filter[c][0], m_filter[c][1]).hi;
        }
      }
      for (std::size_t i = 0; i < len; ++i) {
        m_band.glide();
        for (int c = 0; c < 2; ++c)
          m_scratch[c][i] = detail::integrators(m_scratch[c][i], m_band.value, m_filter[c][2], m_filter[c][3]).lo;
      }
      // Needs both channels filtered first, since each side also takes in the other's signal.
      for (int c = 0; c < 2; ++c) early(c, len);
      for (std::size_t i = 0; i < len; ++i) {
        // The factor is 0.01 × 0.002, the glide step and the millisecond conversion in one.
        m_fraction = 0.99f * m_fraction + predelay * 2.0000001e-5f;
        m_predelay.push(0.5f * (m_scratch[0][i] + m_scratch[1][i]));
        const double L = double(m_predelay.size());
        // The push comes first, so a distance of 1 is the sample just written and L the oldest. At
        // 44.1 kHz, 100 ms reads 0.2 × 22049 + 1 = 4410.8 samples back.
        float v = m_predelay.fractional((L - 1) * double(m_fraction) + 1);
        const float g[4] = {0.75f, 0.75f, 0.625f, 0.625f};
        for (int k = 0; k < 4; ++k) v = allpassOn(m_diffusers[k], m_diffusers[k].oldest(), v, g[k]);
        m_scratch[6][i] = v;
      }
      // The diffusers take nothing from the tank, so they could run ahead for the whole chunk; the
      // tank feeds itself and must go sample by sample.
      for (std::size_t i = 0; i < len; ++i) {
        m_decay = 0.99f * m_decay + 0.01f * decay;
        m_density = 0.99f * m_density + 0.01f * density;
        m_size = 0.99f * m_size + 0.01f * size;
        m_earlyMix = 0.99f * m_earlyMix + 0.01f * earlyMix;
        m_wet = 0.99f * m_wet + 0.01f * wet;
        m_dry = 0.99f * m_dry + 0.01f * dry;
        const float d = m_scratch[6][i];
        float fb[2];
        // Both dry samples are fetched before either output is written, so processing in place
        // stays correct.
        float x[2] = {in[0][at + i], in[1][at + i]};
        for (int k = 0; k < 2; ++k) {
          TapLine& a0 = m_a[2 * k];
          TapLine& a1 = m_a[2 * k + 1];
          TapLine& b0 = m_b[2 * k];
          TapLine& b1 = m_b[2 * k + 1];
          // Each half is fed by the other's output from the previous sample. This first all-pass
          // runs at its full length, whatever the size.
          float u = allpassOn(a0.line, a0.line.oldest(), m_feedback[1 - k] + d, m_density);
          // Read before the push below, so that size 1 delays by the full length and not one
          // sample less.
          float v = b0.main(m_size);
          b0.line.push(u);
          m_damp[k].glide();
          v = detail::integrators(v, m_damp[k].value, m_dampState[k][0], m_dampState[k][1]).lo;
          u = allpassOn(a1.line, a1.main(m_size), v, m_decay);
          v = b1.main(m_size);
          b1.line.push(u);
          // Kept aside until both halves have run; storing it at once would hand the second half a
          // newer value than the first one got.
          fb[k] = v * m_decay;
        }
        const float s = m_size;
        // All lines have advanced by now. The left side adds mostly taps of the second half and
        // subtracts those of the first; the right side mirrors this.
        const float late[2] = {
            0.6f * (m_b[2].tap(1, s) + m_b[2].tap(0, s) - m_a[3].tap(0, s) + m_b[3].tap(0, s) - m_b[0].tap(0, s) -
                    m_a[1].tap(0, s) - m_b[1].tap(0, s)),
            // The fifth tap reads B2's oldest sample, whatever the size.
            0.6f * (m_b[0].tap(2, s) + m_b[0].tap(1, s) - m_a[1].tap(1, s) + m_b[1].tap(1, s) - m_b[2].line.oldest() -
                    m_a[3].tap(1, s) - m_b[3].tap(1, s))};
        for (int k = 0; k < outs; ++k)
          dst[k][at + i] = (m_earlyMix * late[k] + (1 - m_earlyMix) * m_scratch[2 + k][i]) * m_wet + m_dry * x[k];
        m_feedback[0] = std::isfinite(fb[0]) ? fb[0] : 0.0f;
        m_feedback[1] = std::isfinite(fb[1]) ? fb[1] : 0.0f;
      }
    }
  }

private:
  void targets() noexcept {
    const Reverb3& e = effect();
    const auto edge = [&](float hz) { return detail::edgeCoefficient(std::clamp(hz, 20.0f, 20000.0f), m_rate); };
    m_lowCut.target = edge(float(e.lowCut));
    // Runs from 100 Hz at 0 to 18500 Hz at 1, cut to whole hertz.
    m_band.target = edge(float(int(std::clamp(e.bandwidth, 0.0f, 1.0f) * 18400 + 100)));
    // Works in reverse: more damping lowers the edge, so 0.25 gives 13900 Hz and 1 gives 100 Hz.
    m_damp[0].target = m_damp[1].target = edge(float(int((1 - std::clamp(e.damping, 0.0f, 1.0f)) * 18400 + 100)));
  }

  void early(int c, std::size_t len) noexcept {
    Line& l = m_early[c].line;
    const std::size_t n = l.size();
    const std::size_t* t = m_earlyTaps[c];  // T2 .. T6
    const float* x = m_scratch[c].data();
    const float* xo = m_scratch[1 - c].data();
    float* out = m_scratch[2 + c].data();
    // Offsets lie below the length: one conditional subtraction wraps an index.
    const auto tap = [&](std::size_t p, std::size_t k) { return l.buf[p + k >= n ? p + k - n : p + k]; };
    for (std::size_t i = 0; i < len; ++i) {
      const std::size_t p = l.pos;
      // These reads precede the push, which replaces the sample at p.
      const float a = l.buf[p], b = tap(p, t[4]), c4 = tap(p, t[2]), c3 = tap(p, t[1]), c2 = tap(p, t[0]);
      l.push(0.5f * x[i] + 0.3f * xo[i]);
      // Read after the position has moved, which makes this delay one sample shorter than its
      // offset suggests; moving the line above the push would change the sound.
      const float c5 = tap(l.pos, t[3]);
      out[i] = 0.1f * (a + b + xo[i]) + 0.2f * x[i] + 0.3f * (c4 + c5) + 0.4f * c3 + c2 + 0.6f * a;
    }
  }

  // Declared ahead of the lines because their initialisers use m_r, and members are initialised in
  // declaration order.
  double m_rate, m_r;
  Line m_predelay;
  std::array<Line, 4> m_diffusers;
  std::array<TapLine, 4> m_a;  // A0 .. A3
  std::array<TapLine, 4> m_b;  // B0 .. B3
  std::array<TapLine, 2> m_early;
  std::size_t m_earlyTaps[2][5];
  // Rows 0 and 1 hold the filtered inputs, 2 and 3 the early reflections, 6 the diffused mono
  // signal.
  std::array<std::array<float, Chunk>, 7> m_scratch{};
  float m_filter[2][4] = {};  // low cut s0, s2; bandwidth s0, s2
  float m_dampState[2][2] = {};
  Smoothed m_lowCut, m_band, m_damp[2];
  float m_decay, m_density, m_size, m_earlyMix, m_fraction, m_wet, m_dry;
  float m_feedback[2] = {0, 0};
};

ProcessorPtr Reverb3::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
