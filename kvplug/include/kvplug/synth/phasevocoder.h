// Pitch shifting and tempo following by a phase vocoder. `pv_buffers` is the per-voice buffer
// set and its block step: windowed analysis every hop, true frequency per bin, bins moved by
// the pitch ratio, phases accumulated, overlap-added resynthesis, and a writer that hands the
// finished frames on (unchanged in time, or read at a fractional rate by the stretch writer).
// Every bin stands alone: no peak picking, phase locking or transient handling. The start
// values (N - hop frames of silence in, N - hop frames of output thrown away) keep output
// frame n aligned with source frame n. Nothing here allocates: the four buffers are one block
// handed in by the owner, the per-hop scratch belongs to the calling thread.
#pragma once

#include <kvplug/synth/blockpool.h>
#include <kvplug/synth/fft.h>
#include <kvplug/synth/interpolators.h>
#include <kvplug/synth/oscillator.h>
#include <kvplug/wave/pitch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

namespace KVPlug {

// A control-rate input followed through a one-pole smoother; `last` (when set) is the last
// value the caller supplied: reads never go past it.
template <class T>
struct buffer_smooth {
  T value = 0;
  T coeff = 0;
  const T* source = &Synth::zeroInput;
  T* writeBack = nullptr;
  const T* last = nullptr;
};

namespace Synth {

// The pitch of the block step: cents from the smoothed control input, minus an offset, as a
// frequency ratio (recomputed only when the cents change).
template <class S>
struct BufferPitch : S {
  float baseRatio = 1;
  float centsOffset = 0;
  float lastCents = 0x1p-126f;
  float ratio = 1;

  float step() noexcept {
    const float in = *this->source;
    this->value = (1 - this->coeff) * in + this->coeff * this->value;
    const float cents = this->value - centsOffset;
    if (cents != lastCents && cents == cents) {
      lastCents = cents;
      ratio = std::exp2(cents * (1.0f / 1200.0f)) * baseRatio;
    }
    return ratio;
  }
  // One value per control period of produced output frames; the shared zero never moves.
  void advance(int produced, int& rem, int controlPeriod) noexcept {
    const int q = (produced + rem) / controlPeriod;
    rem = (produced + rem) % controlPeriod;
    if (this->source == &zeroInput || q == 0) return;
    const float* next = this->source + q;
    this->source = this->last && next > this->last ? this->last : next;
  }
};

// The pitch of the tempo-following kind. Its values are per output frame like any other
// pitch input, so the source advances exactly as BufferPitch's; `controlStretch` records the
// writer's rate.
template <class S>
struct StretchBufferPitch : BufferPitch<S> {
  float controlStretch = 1;
};

// The scratch of one hop: the transform buffer and the four bin arrays (32 KB), per thread.
struct PVScratch {
  Complex32 spectrum[2048];
  float analysisMagnitude[1024];
  float analysisFrequency[1024];
  float synthesisMagnitude[1024];
  float synthesisFrequency[1024];
};
PVScratch& pvScratch() noexcept;

// The per-bin halves of a hop, over interleaved spectrum values (vectorised, run-time chosen
// paths). Analysis: magnitude 2|X|, phase atan2 in double, the deviation from the expected
// advance brought into [-pi, pi], the bin's true frequency; lastPhase takes the new phases.
void pvAnalyse(const float* spectrum, float* lastPhase, float* magnitude, float* frequency, int bins, double overlap,
               double binHz) noexcept;
// Resynthesis: each bin's phase advanced for its frequency (kept within one turn of zero), the
// spectrum's first `bins` values rewritten as magnitude and phase.
void pvResynthesise(float* spectrum, float* sumPhase, const float* magnitude, const float* frequency, int bins,
                    double overlap, double binHz) noexcept;
// sin and cos of single-precision angles within a few turns of zero, computed in double.
void sinCos(const float* angle, float* sine, float* cosine, int n) noexcept;
// The windowed-sinc weights K(|p - m| g) g of taps m = first .. first + taps - 1, read from a
// table of `resolution` points per frame with linear interpolation; and the sums over the taps
// of weight times history frame (slot m & mask) for one or two channels, in tap order.
void sincKernelWeights(const double* table, int resolution, double p, std::int64_t first, int taps, double g,
                       double* weights) noexcept;
void sincKernelApply(const double* weights, int taps, const float* history0, const float* history1, std::int64_t first,
                     int mask, int channels, float* out) noexcept;
// atan2 in double precision, as the analysis computes it, and the portable paths of the two
// halves (for tests: the vector paths must give their bits).
double atan2Double(double y, double x) noexcept;
void pvAnalyseScalarForTests(const float* spectrum, float* lastPhase, float* magnitude, float* frequency, int bins,
                             double overlap, double binHz) noexcept;
void pvResynthesiseScalarForTests(float* spectrum, float* sumPhase, const float* magnitude, const float* frequency,
                                  int bins, double overlap, double binHz) noexcept;

template <int N, int O, int C>
struct pv_buffers {
  static_assert(N == 1024 || N == 2048);
  static constexpr int Size = N;
  static constexpr int Overlap = O;
  static constexpr int Kernel = C;
  static constexpr int Hop = N / O;
  // History length and feed lead of the stretch writer's kernel.
  static constexpr int R = C == 1 ? 2 : C == 2 ? 4 : C == 3 ? 32 : 64;
  static constexpr int L = C == 1 ? 2 : C == 2 ? 3 : C == 3 ? 16 : 32;
  // input 2 x 2N, output 2 x N, sumPhase and lastPhase 2 x N/2.
  static constexpr std::size_t BufferFloats = std::size_t(8) * N;

  float* input = nullptr;
  float* output = nullptr;
  float* sumPhase = nullptr;
  float* lastPhase = nullptr;
  std::int32_t readOffset = 0;
  std::int32_t inputFill = N - Hop;
  std::int32_t outputReady = -(N - Hop);
  // 64 bits: a 32-bit count of vocoder frames runs out after about half a day.
  std::int64_t stretchCount = 0;
  std::uint8_t channels = 2;
  // Set once the source has delivered its last frame and the silence that flushes it is in.
  bool sourceEnded = false;
  float history[2 * R] = {};

  // Takes a block of BufferFloats floats and zeroes it.
  void attach(float* block) noexcept {
    std::memset(block, 0, BufferFloats * sizeof(float));
    input = block;
    output = input + 4 * N;
    sumPhase = output + 2 * N;
    lastPhase = sumPhase + N;
  }
  float* inputOf(int c) const noexcept { return input + c * 2 * N; }
  float* outputOf(int c) const noexcept { return output + c * N; }

  // Silence after the source's last frame: whole hops, then N - hop frames to flush the
  // last windows, so every source frame is delivered.
  void endSource() noexcept {
    for (int c = 0; c < 2; ++c) std::fill(inputOf(c) + readOffset + inputFill, inputOf(c) + 2 * N, 0.0f);
    const int pad = (Hop - inputFill % Hop) % Hop + N - Hop;
    inputFill = std::min(inputFill + pad, 2 * N - readOffset);
    sourceEnded = true;
  }
  // Nothing pending and no hop left to run.
  bool drained() const noexcept { return sourceEnded && outputReady <= 0 && inputFill < N; }

  // The block step: hops while output is needed, then the writer. True when position reached
  // frames, or when the source has ended and everything is delivered; false when more input
  // is needed (readOffset is then 0 and inputFill below N).
  template <class Pitch, class Writer>
  bool process(double sampleRate, int frames, int controlPeriod, int& position, std::uint8_t ch,
               const bool& ended, Pitch& pitch, Writer& writer) noexcept {
    const int cp = controlPeriod < 1 ? 1 : controlPeriod;
    if (ch > 2) ch = 2;
    if (!(sampleRate > 0)) sampleRate = 44100;
    int rem = position % cp;
    PVScratch& scratch = pvScratch();
    for (;;) {
      if (inputFill >= N) {
        while (outputReady <= 0) {
          for (int c = 0; c < ch; ++c) spectral(c, sampleRate, pitch.step(), scratch);
          if (outputReady < 0) shift(ch);
          readOffset += Hop;
          outputReady += Hop;
          inputFill -= Hop;
          if (inputFill < N) break;
        }
      }
      bool stalled = false;
      if (outputReady > 0 && position < frames) {
        const auto [consumed, produced] = writer(*this, position, frames, ch);
        outputReady -= consumed;
        position += produced;
        pitch.advance(produced, rem, cp);
        if (outputReady == 0) shift(ch);
        stalled = consumed == 0 && produced == 0;
      }
      if (readOffset > 0) {
        for (int c = 0; c < ch; ++c) std::memmove(inputOf(c), inputOf(c) + readOffset, std::size_t(inputFill) * sizeof(float));
        readOffset = 0;
      }
      if (position >= frames) return true;
      if (ended && outputReady <= 0 && inputFill < N) return true;
      if (inputFill < N && outputReady <= 0) return false;
      // A writer that can neither take nor give ends the call rather than spin.
      if (stalled) return true;
    }
  }

  // One hop of channel c at ratio r.
  void spectral(int c, double sampleRate, float r, PVScratch& s) noexcept {
    const float* w = hannWindow(N);
    const double fpb = sampleRate / N;
    float* X = reinterpret_cast<float*>(s.spectrum);
    const float* x = inputOf(c) + readOffset;
    for (int j = 0; j < N; ++j) {
      X[2 * j] = x[j] * w[j];
      X[2 * j + 1] = 0;
    }
    transform(s.spectrum);
    pvAnalyse(X, lastPhase + c * (N / 2), s.analysisMagnitude, s.analysisFrequency, N / 2, O, fpb);
    std::fill(s.synthesisMagnitude, s.synthesisMagnitude + N / 2, 0.0f);
    std::fill(s.synthesisFrequency, s.synthesisFrequency + N / 2, 0.0f);
    for (int k = 0; k < N / 2; ++k) {
      const float p = float(k) * r;
      if (!(p >= 0 && p < float(N / 2))) continue;
      const auto t = unsigned(p);
      s.synthesisMagnitude[t] += s.analysisMagnitude[k];
      s.synthesisFrequency[t] = s.analysisFrequency[k] * r;
    }
    pvResynthesise(X, sumPhase + c * (N / 2), s.synthesisMagnitude, s.synthesisFrequency, N / 2, O, fpb);
    std::fill(X + 2 * (N / 2 + 1), X + 2 * N, 0.0f);
    for (int j = 0; j < N; ++j) X[2 * j + 1] = -X[2 * j + 1];
    transform(s.spectrum);
    float* out = outputOf(c);
    constexpr float scale = 1.0f / N;
    constexpr float gain = 2.0f / O;
    for (int j = 0; j < N; ++j) out[j] += (w[j] * gain) * (X[2 * j] * scale);
  }

  // Drops the oldest hop of each channel's accumulator.
  void shift(int ch) noexcept {
    for (int c = 0; c < ch; ++c) {
      float* out = outputOf(c);
      std::memmove(out, out + Hop, std::size_t(N - Hop) * sizeof(float));
      std::fill(out + N - Hop, out + N, 0.0f);
    }
  }

  static void transform(Complex32* x) noexcept {
    if constexpr (N == 1024) fft1024{}(x);
    else fft2048{}(x);
  }

  // Copies finished frames into the output buffers unchanged in time.
  struct CopyOutWriter {
    float* const* buffers;
    int offset;
    std::pair<int, int> operator()(pv_buffers& pv, int position, int frames, int ch) noexcept {
      const int n = std::min(pv.outputReady, frames - position);
      for (int c = 0; c < ch; ++c)
        std::memcpy(buffers[c] + offset + position, pv.outputOf(c) + Hop - pv.outputReady, std::size_t(n) * sizeof(float));
      return {n, n};
    }
  };

  // Reads the vocoder output at readPos, advancing it by `rate` per output frame, through the
  // kernel of C (linear, Hermite, or windowed sinc of 31 or 63 taps).
  struct StretchWriter {
    pv_buffers* pv;
    double* readPos;
    float* const* buffers;
    int offset;
    float rate;

    std::pair<int, int> operator()(pv_buffers& self, int position, int frames, int ch) noexcept {
      const int avail = self.outputReady;
      int i = 0, j = position;
      while (j < frames) {
        double p = *readPos;
        if (!(p >= 0) || p > 9e15) p = 0;
        const auto ip = std::int64_t(p);
        const std::int64_t need = ip + L;
        const bool fed = self.stretchCount < need && i < avail;
        while (self.stretchCount < need && i < avail) {
          const auto slot = std::size_t(self.stretchCount & (R - 1));
          for (int c = 0; c < ch; ++c) self.history[c * R + slot] = self.outputOf(c)[Hop - avail + i];
          ++i;
          ++self.stretchCount;
        }
        const bool wrote = self.stretchCount == need;
        if (wrote) {
          if constexpr (C >= 3) {
            // The kernel's weights do not depend on the channel.
            constexpr int H = C == 3 ? 16 : 32;
            using Table = SincTable<H>;
            double weights[2 * H];
            const std::int64_t first = std::max<std::int64_t>(ip - H + 1, 0);
            const int taps = int(ip + H - first);
            sincKernelWeights(Table::values(), Table::Resolution, p, first, taps,
                              1 / std::max(std::fabs(double(rate)), 1.0), weights);
            float y[2];
            sincKernelApply(weights, taps, self.history, self.history + R, first, R - 1, ch, y);
            for (int c = 0; c < ch; ++c) buffers[c][offset + j] = y[c];
          } else {
            for (int c = 0; c < ch; ++c) buffers[c][offset + j] = interpolate(self.history + c * R, p, ip);
          }
          ++j;
          *readPos = p + double(rate);
        }
        if (i >= avail || (!fed && !wrote)) break;
      }
      return {i, j - position};
    }

    float interpolate(const float* h, double p, std::int64_t ip) const noexcept {
      const auto s = [h](std::int64_t m) { return h[std::size_t(m & (R - 1))]; };
      if constexpr (C == 1) {
        const float f = float(p - double(ip));
        return (1 - f) * s(ip) + f * s(ip + 1);
      } else if constexpr (C == 2) {
        const float f = float(p - double(ip));
        const float xm1 = s(ip - 1), x0 = s(ip), x1 = s(ip + 1), x2 = s(ip + 2);
        const float c1 = 0.5f * (x1 - xm1);
        const float v = x0 - x1;
        const float hh = c1 + v;
        const float a = hh + v + 0.5f * (x2 - x0);
        const float b = hh + a;
        return ((a * f - b) * f + c1) * f + x0;
      } else {
        constexpr int H = C == 3 ? 16 : 32;
        using Table = SincTable<H>;
        constexpr int P = Table::Resolution;
        const double* T = Table::values();
        const double g = 1 / std::max(std::fabs(double(rate)), 1.0);
        double y = 0;
        for (std::int64_t m = std::max<std::int64_t>(ip - H + 1, 0); m <= ip + H - 1; ++m) {
          const double u = std::fabs(p - double(m)) * g * P;
          const auto n = std::size_t(u);
          const double fr = u - double(n);
          const double k = (1 - fr) * T[n] + fr * T[n + 1];
          y += k * g * double(s(m));
        }
        return float(y);
      }
    }
  };

  StretchWriter make_timestrech_func(float* const* buffers, int offset, double& readPos, float rate) noexcept {
    return StretchWriter{this, &readPos, buffers, offset, rate};
  }
};

// The wrapper that pitch-shifts another oscillator's output ("Pitchshift") or, in the
// tempo-synchronised mode ("Timeshift"), also stretches it to follow the host tempo while the
// pitch input alone moves the pitch. Quality picks one of five configurations: 0 <1024, 4, 1>,
// 1 <2048, 4, 2>, 2 <2048, 8, 2>, 3 <2048, 16, 3>, 4 and above <2048, 32, 4>.
class PhaseVocoderOscillator : public AbstractWrapperOscillator {
public:
  enum class Mode : std::uint8_t { PitchShift = 0, TempoSync = 1 };
  class PVState;

  PhaseVocoderOscillator(Oscillator& wrapped, const RootInfo& root, Mode mode, float waveTempo);

  // Builds the voice's vocoder state (buffers from the pool), then starts the wrapped oscillator.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // (0, 0) for an inactive state; a state of another kind is the caller's fault: a silent
  // block (Oscillator::renderUninitialized), as is a render while one still waits.
  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  // Ready at once unless the wrapped oscillator's render has to wait; the wait resumes on the
  // thread that completes it. A state destroyed while its render waits withdraws that render.
  AsyncRender renderAsync(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                          std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;

  // The pool of the vocoder buffers (64 KB a voice); fill it off the audio thread.
  static BlockPool& bufferPool() noexcept;
  static void reserveVoices(std::size_t voices) noexcept;

  const RootInfo& root() const noexcept { return m_root; }
  Mode mode() const noexcept { return m_mode; }
  float waveTempo() const noexcept { return m_waveTempo; }

private:
  RootInfo m_root;
  float m_waveTempo;
  Mode m_mode;
};

class PhaseVocoderOscillator::PVState : public AbstractWrapperOscillator::WrapperState {
public:
  using WrapperState::WrapperState;
  virtual AsyncRender renderAsync(const DSPContext& context, const Oscillator& wrapped, float* const* outputs,
                                  int offset, int frames, int blockLength, std::uint8_t channels, PlayState& state,
                                  short keyScale, const RootInfo& root, Mode mode, float waveTempo) noexcept = 0;
  virtual RenderResult render(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                              int frames, int blockLength, std::uint8_t channels, PlayState& state, short keyScale,
                              const RootInfo& root, Mode mode, float waveTempo) noexcept = 0;
  // Whether a render of this state still waits for its source.
  virtual bool waiting() const noexcept = 0;
  // Counters for tests: (N, hop, inputFill, outputReady).
  virtual void describe(int& n, int& hop, int& inputFill, int& outputReady) const noexcept = 0;
};

} // namespace Synth
} // namespace KVPlug
