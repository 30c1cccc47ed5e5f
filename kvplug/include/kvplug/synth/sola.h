// Time stretching without a change of pitch by synchronised overlap-add: the input is cut into
// sequences; each is output whole and joined to the next at the offset, within a seek window,
// where the new input best matches the end of the old sequence, cross-faded linearly over an
// overlap. The input skipped between sequences sets the stretch: per cycle S - overlap frames
// come out and (S - overlap) x ratio go in. The same buffers serve the tempo-following voice
// (SolaOscillator, play mode "Timestretch") and the offline KVPlug::Wave::Processing::time_stretch.
#pragma once

#include <kvplug/synth/blockpool.h>
#include <kvplug/synth/oscillator.h>

#include <algorithm>
#include <cstdint>

namespace KVPlug::Synth {

struct solabuffers {
  enum State : std::uint8_t { Start = 0, Sequence = 1, Tail = 2, Seek = 3, Crossfade = 4, Skip = 5 };
  static constexpr std::int32_t MidFrames = 4096;
  static constexpr std::int32_t DefaultCapacity = 16384;
  // FIFOs up to this size (those of rates up to 192 kHz) come from the voices' buffer pool.
  static constexpr std::int32_t PooledCapacity = 2 * DefaultCapacity;

  // The FIFO's frames per channel for a rate and quality: 16384, or at very high rates the
  // power of two that holds the longest sequence the state machine buffers.
  static std::int32_t capacityFor(double sampleRate, std::uint8_t quality) noexcept;
  // Floats of the block that holds a FIFO of `capacity` frames and the overlap buffers.
  static std::size_t blockFloats(std::int32_t capacity) noexcept { return std::size_t(2) * (capacity + MidFrames); }

  // Over a zeroed block of blockFloats(capacity) floats, which the caller owns.
  solabuffers(float* block, std::int32_t capacity, std::uint8_t quality) noexcept;

  // n frames (already copied behind inputFill) from a source of c channels; 0 frames: the
  // source has ended and the FIFO fills up with silence.
  void add(std::int32_t n, std::uint8_t c) noexcept;
  // Writes output until `produced` reaches `frames`; true then, or when `ended` is set after a
  // pass; false when more input is needed. writer(sources, n, produced, channels).
  template <class Writer>
  bool process(double sampleRate, int frames, int& produced, std::uint8_t channels, const bool& ended, float ratio,
               Writer& writer) noexcept;
  // The best offset within the seek window of `seek` frames from read position p.
  int bestOverlap(int p, int seek, std::uint8_t channels) const noexcept;

  // Sequence length S and seek length L for a ratio (the overlap is set by parameters()).
  void parameters(double sampleRate, float ratio, int& sequence, int& seek) noexcept;

  float* input;
  float* mid;
  float* inputChannels[2];
  std::int32_t capacity;
  std::int32_t addedTotal = 0;
  std::int32_t outputTotal = 0;
  std::int32_t consumedTotal = 0;
  std::int32_t inputFill = 0;
  std::int32_t progress = 0;
  std::int32_t overlap = 0;
  // Where the current sequence starts in the FIFO, past the window that the seek searched: the
  // window itself moves by the nominal share only, so a stretch can play input again.
  std::int32_t ahead = 0;
  float skip = 0;
  std::uint8_t channels = 2;
  std::uint8_t state = Start;
  std::uint8_t quality;

private:
  void logSkip(int n) const noexcept;
  void logOverlap(int offset) const noexcept;
};

// Plays the wrapped oscillator at the host tempo: ratio host tempo / wave tempo (1 without a
// wave tempo). No modulation inputs.
class SolaOscillator : public AbstractWrapperOscillator {
public:
  class SolaState;

  SolaOscillator(Oscillator& wrapped, float waveTempo);

  // Builds the voice's buffers (from the pool up to 192 kHz), then starts the wrapped oscillator.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // (0, 0) for a state never started; a state of another kind, or a render while one still
  // waits, is the caller's fault: a silent block. A state whose source has ended still gives out
  // what its FIFO holds.
  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  AsyncRender renderAsync(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                          std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  const Inputs& inputs() const override;

  static BlockPool& bufferPool() noexcept;
  static void reserveVoices(std::size_t voices) noexcept;

  float waveTempo() const noexcept { return m_waveTempo; }

private:
  float m_waveTempo;
};

// ---- solabuffers::process ------------------------------------------------------------------

template <class Writer>
bool solabuffers::process(double sampleRate, int frames, int& produced, std::uint8_t ch, const bool& ended,
                          float r, Writer& writer) noexcept {
  if (ch > 2) ch = 2;
  int S = 0, L = 0;
  parameters(sampleRate, r, S, L);
  int w = 0, need = 0;
  for (;;) {
    while (produced < frames && inputFill - w >= need) {
      switch (state) {
      case Start:
        skip = -0.5f - float(overlap) * r;
        ahead = 0;
        state = Sequence;
        [[fallthrough]];
      case Sequence: {
        const int K = S - 2 * overlap;
        if (progress >= K) {
          state = Tail;
        } else if (inputFill - w < ahead + K) {
          need = ahead + K;
        } else {
          const int n = std::min(K - progress, frames - produced);
          const int at = w + ahead + progress;
          const float* src[2] = {input + at, input + capacity + at};
          writer(src, n, produced, ch);
          progress += n;
          produced += n;
          outputTotal += n;
          if (progress == K) state = Tail;
        }
        break;
      }
      case Tail:
        if (inputFill - w < ahead + overlap + progress) {
          need = ahead + overlap + progress;
        } else {
          const int at = w + ahead + progress;
          for (int c = 0; c < 2; ++c)
            std::copy(input + c * capacity + at, input + c * capacity + at + overlap, mid + c * MidFrames);
          skip += float(S - overlap) * r;
          state = Skip;
        }
        break;
      case Skip: {
        if (!(skip >= 0)) skip = 0;
        const int n = std::min(int(std::min(skip, 2e9f)), inputFill - w);
        w += n;
        consumedTotal += n;
        logSkip(n);
        skip -= float(n);
        if (skip > 1) {
          need = int(std::min(skip, 2e9f));
        } else {
          state = Seek;
          progress = 0;
        }
        break;
      }
      case Seek:
        if (inputFill - w < overlap + L) {
          need = overlap + L;
        } else if (inputFill - w < 2 * overlap) {
          need = 2 * overlap;
        } else {
          const int b = bestOverlap(w, L, ch);
          const float inv = float(overlap);
          for (int c = 0; c < 2; ++c) {
            float* m = mid + c * MidFrames;
            const float* x = input + c * capacity + w + b;
            for (int j = 0; j < overlap; ++j) m[j] = (float(j) * x[j] + float(overlap - j) * m[j]) / inv;
          }
          // The window stays where the skip put it: consuming the overlap here as well would
          // take more than the share of a cycle whenever the share is below overlap plus seek,
          // and the output would run ahead of the ratio.
          ahead = b + overlap;
          logOverlap(b);
          progress = 0;
          state = Crossfade;
        }
        break;
      case Crossfade: {
        const int n = std::min(overlap - progress, frames - produced);
        const float* src[2] = {mid + progress, mid + MidFrames + progress};
        writer(src, n, produced, ch);
        progress += n;
        outputTotal += n;
        produced += n;
        if (progress == overlap) {
          state = Sequence;
          progress = 0;
        }
        break;
      }
      default: state = Start; break;
      }
    }
    if (w > 0) {
      for (int c = 0; c < 2; ++c) std::copy(input + c * capacity + w, input + c * capacity + inputFill, input + c * capacity);
      inputFill -= w;
      w = 0;
    }
    if (produced >= frames || ended) return true;
    if (inputFill < need) return false;
  }
}

} // namespace KVPlug::Synth
