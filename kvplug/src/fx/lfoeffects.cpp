// The LFO-driven effects of one LFO each: AlienWah, AutoPan and Tremolo.
#include "controlsteps.h"

#include <kvplug/fx/effects.h>
#include <kvplug/fx/lfodrive.h>

#include <algorithm>
#include <vector>

namespace KVPlug::FX {

// Modulates audio with one sine LFO in each processor. A process call first passes the block's
// rate and depth to the LFO's update; controlSteps then hands the lambda two modulation values and
// a range of samples, for which control sets the offsets and next yields a value per sample.
// AutoPan turns that value into opposing gains for two outputs, Tremolo into one gain shared by
// the channels, and AlienWah into the angle by which a complex feedback line is rotated. The LFO
// and the lines carry over from call to call.
class AutoPan::Proc : public ProcessorImpl<AutoPan> {
public:
  Proc(AutoPan& e, double sampleRate) noexcept : ProcessorImpl(e), m_sampleRate(sampleRate) { m_lfo.start(sampleRate); }

  // Two outputs even for a mono input, so process always needs a second dst buffer when it has
  // input.
  std::uint8_t channels() const noexcept override { return 2; }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const AutoPan& e = effect();
    m_lfo.update(m_sampleRate, e.rate, std::clamp(e.width, 0.0f, 1.0f));
    if (channels == 0) return;
    const float wet = e.wet, dry = e.dry;
    // One input channel is panned into two outputs.
    const float* inR = channels >= 2 ? src[1] : src[0];
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      m_lfo.control(a, b);
      for (; i < end; ++i) {
        const float v = m_lfo.next();
        // The clamp at 1 means that panning only lowers the far side: a value of 0.5 gives gains
        // of 0.5 on the left and 1 on the right.
        const float gL = std::clamp(1.0f - v, 0.0f, 1.0f), gR = std::clamp(1.0f + v, 0.0f, 1.0f);
        // Both inputs are read before either output is written, since inR may be src[0] and that
        // may also be dst[0].
        const float l = src[0][i], r = inR[i];
        dst[0][i] = (wet * gL + dry) * l;
        dst[1][i] = (wet * gR + dry) * r;
      }
    });
  }

private:
  double m_sampleRate;
  LfoDrive m_lfo;
};

ProcessorPtr AutoPan::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

class Tremolo::Proc : public ProcessorImpl<Tremolo> {
public:
  Proc(Tremolo& e, double sampleRate) noexcept : ProcessorImpl(e), m_sampleRate(sampleRate) {
    m_lfo.start(sampleRate, 0.25f);
  }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const Tremolo& e = effect();
    // The depth setting is the lowest gain. At 0.4 the swing is 0.3, and the gain moves around 0.7
    // between 0.4 and 1.
    const float swing = (1.0f - e.depth) * 0.5f;
    m_lfo.update(m_sampleRate, e.rate, std::clamp(swing, 0.0f, 1.0f));
    if (channels == 0) return;
    const float wet = e.wet, dry = e.dry;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      m_lfo.control(a, b);
      for (; i < end; ++i) {
        const float g = 1.0f - swing + m_lfo.next();
        for (int ch = 0; ch < n; ++ch) dst[ch][i] = (g * wet + dry) * src[ch][i];
      }
    });
  }

private:
  double m_sampleRate;
  LfoDrive m_lfo;
};

ProcessorPtr Tremolo::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

class AlienWah::Proc : public ProcessorImpl<AlienWah> {
public:
  // The lines hold 0.05 s, which matches the 50 ms limit on the delay in process: 2205 entries at
  // 44100 Hz. They are allocated here, so process never has to.
  Proc(AlienWah& e, double sampleRate)
      : ProcessorImpl(e), m_sampleRate(sampleRate),
        m_size(std::max<std::size_t>(1, std::size_t(sampleRate * double(0.05f) + 0.5))) {
    for (auto& line : m_lines) line.assign(m_size, Entry{0.0f, 0.0f});
    m_lfo.start(sampleRate);
  }

  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override {
    const AlienWah& e = effect();
    m_lfo.update(m_sampleRate, e.rate, 1.0f);
    // Maps 0 to 100 onto 0.75 to 1; a setting of 60 gives 0.9.
    const float base = 0.75f + 0.25f * float(std::clamp(e.feedback, 0, 100)) / 100.0f;
    const double ms = std::clamp(double(e.delay), 0.0, 50.0);
    // Only the part of the line in use changes; 10 ms at 48000 Hz makes 480 entries.
    m_length = std::min(m_size, std::size_t(ms * m_sampleRate * 0.001));
    // Channel 1 reads the LFO this fraction of a cycle ahead.
    const float phase = std::clamp(e.phase, 0.0f, 1.0f);
    // Going through 64 bits lets a phase of 1, which is 2^32, wrap to 0; converting it straight to
    // 32 bits would be undefined.
    const auto shift = std::uint32_t(std::uint64_t(double(phase) * 4294967296.0));
    const float wet = e.wet, dry = e.dry;
    const int n = std::min<int>(channels, 2);
    detail::controlSteps(offset, frames, step, modA, modB, [&](float a, float b, std::size_t i, std::size_t end) {
      m_lfo.control(a, 0.0f);
      // Kept below 1 so that what circulates in the line dies away.
      const float fb = std::clamp(base + b, 0.0f, 1.0f) * 0.99f;
      const float boost = 13.0f * fb * fb + 3.0f;
      if (n == 2) {
        run<2>(src, dst, i, end, fb, boost, shift, wet, dry);
      } else if (n == 1) {
        run<1>(src, dst, i, end, fb, boost, shift, wet, dry);
      } else {
        // Without channels this still moves the LFO and the line position on.
        run<0>(src, dst, i, end, fb, boost, shift, wet, dry);
      }
    });
  }

private:
  // The samples of one control step on N channels, in pieces: the LFO values, then the
  // rotation's sines and cosines (elementwise, so they vectorise), then the recursion.
  template <int N>
  void run(float* const* src, float* const* dst, std::size_t i, std::size_t end, float fb, float boost,
           std::uint32_t shift, float wet, float dry) noexcept {
    constexpr std::size_t Piece = 64;
    // Works on local copies of the LFO and the position; both must be stored back at the end, or
    // the next step would repeat this one.
    LfoDrive lfo = m_lfo;
    Entry* const lines[2] = {m_lines[0].data(), m_lines[1].data()};
    std::size_t pos = m_pos;
    const std::size_t length = m_length;
    float angle[2][Piece], sine[2][Piece], cosine[2][Piece];
    while (i < end) {
      const std::size_t len = std::min(Piece, end - i);
      for (std::size_t k = 0; k < len; ++k) {
        // Read before next moves the phase on, so both channels refer to the same sample.
        angle[1][k] = lfo.at(shift);
        angle[0][k] = lfo.next();
      }
      for (int ch = 0; ch < N; ++ch) {
        for (std::size_t k = 0; k < len; ++k) {
          const float theta = angle[ch][k] + 1.0f;
          const float t = theta * theta;
          sine[ch][k] = fb * theta *
                        (1.0f + t * (-0.166666672f +
                                     t * (0.00833333191f + t * (-0.000198409005f + t * (2.7526e-6f - t * 2.39e-8f)))));
          cosine[ch][k] =
              fb * (1.0f + t * (-0.5f + t * (0.0416666418f + t * (-0.00138883968f + t * (2.47609005e-5f - t * 2.605e-7f)))));
        }
      }
      for (std::size_t k = 0; k < len; ++k, ++i) {
        for (int ch = 0; ch < N; ++ch) {
          const float s = sine[ch][k], c = cosine[ch][k];
          const float x = src[ch][i];
          // The slot holds the value written one line length ago and is replaced at once, so a
          // single position serves for reading and writing.
          Entry& z = lines[ch][pos];
          // Multiplies the old entry by s + jc, a number of magnitude fb, which turns it and
          // shrinks it in one go. Both parts are computed before z is overwritten, as each needs
          // the old pair.
          const float re = s * z.re - c * z.im + (1.0f - fb) * x;
          const float im = c * z.re + s * z.im;
          z = {re, im};
          dst[ch][i] = boost * re * wet + x * dry;
        }
        // Testing with >= also covers a line that was shortened below the current position, and a
        // length of 0, which acts as one entry.
        if (++pos >= length) pos = 0;
      }
    }
    m_pos = pos;
    m_lfo = lfo;
  }

  struct Entry {
    float re, im;
  };
  double m_sampleRate;
  std::size_t m_size;
  std::vector<Entry> m_lines[2];
  std::size_t m_pos = 0;
  std::size_t m_length = 0;
  LfoDrive m_lfo;
};

ProcessorPtr AlienWah::createProcessor(double sampleRate) { return ProcessorPtr(new Proc(*this, sampleRate)); }

} // namespace KVPlug::FX
