// Levels, quiet frames, zero crossings, sounding stretches and the root pitch of a wave range.
#include "analysis_walk.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace KVPlug::Wave {

namespace {

// Compiler vector types of 16 bytes: four floats, four integers or two doubles handled at once.
typedef float Lanes __attribute__((vector_size(16)));
typedef std::uint32_t Bits __attribute__((vector_size(16)));
typedef double DoubleLanes __attribute__((vector_size(16)));

// Clears the sign bit of four floats together. memcpy moves the bits between the types without
// breaking the aliasing rules.
inline Lanes absolute(Lanes x) noexcept {
  Bits b;
  std::memcpy(&b, &x, sizeof b);
  b &= 0x7fffffffu;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Raises the running maximum m by the samples at p, so a caller can chain blocks and channels.
// Sixteen samples go round at a time in four independent lanes; the plain loop takes the rest. A
// NaN fails the comparison and is passed over.
float maxAbs(const float* p, std::uint32_t n, float m) noexcept {
  std::uint32_t i = 0;
  if (n >= 16) {
    Lanes a[4];
    for (Lanes& l : a) l = Lanes{m, m, m, m};
    for (; i + 16 <= n; i += 16)
      for (int k = 0; k < 4; ++k) {
        Lanes x;
        std::memcpy(&x, p + i + 4 * k, sizeof x);
        x = absolute(x);
        a[k] = x > a[k] ? x : a[k];
      }
    for (int k = 1; k < 4; ++k) a[0] = a[k] > a[0] ? a[k] : a[0];
    for (int l = 0; l < 4; ++l) m = a[0][l] > m ? a[0][l] : m;
  }
  for (; i < n; ++i) {
    const float x = std::fabs(p[i]);
    m = x > m ? x : m;
  }
  return m;
}

// Sums in double, so that long windows of small float squares keep their precision.
double sumSquares(const float* p, std::uint32_t n) noexcept {
  DoubleLanes a = {0, 0};
  DoubleLanes b = a;
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const DoubleLanes x = {p[i], p[i + 1]};
    const DoubleLanes y = {p[i + 2], p[i + 3]};
    a += x * x;
    b += y * y;
  }
  a += b;
  double s = a[0] + a[1];
  for (; i < n; ++i) s += double(p[i]) * p[i];
  return s;
}

std::uint32_t framesOf(double value) noexcept {
  // Written as a negation so that NaN also gives 0. Very large values saturate, since casting them
  // to 32 bits would be undefined.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

} // namespace

Analysis::Analysis(const Source& source, std::optional<Range> range)
    : Analysis(source, source.info(), range) {}

// Keeps the addresses of source and info, so both must outlive the analysis. Without a range, the
// one from info applies.
Analysis::Analysis(const Source& source, const DataInfo& info, std::optional<Range> range)
    : m_source(&source), m_info(&info), m_range(range ? *range : info.range()) {}

Range Analysis::clip(const Range& range) const {
  Range r = m_info->clipRange(range);
  // A reversed range is empty, not the rest of the wave.
  if (range.end < range.start) r.end = r.start;
  return r;
}

// The largest absolute sample over all channels, as a linear value; 0 for an empty range.
double Analysis::peak(const Range& range) const {
  const Range r = clip(range);
  float m = 0;
  process(false, r.start, r.end - r.start, [&](const Data& data, std::uint32_t offset, std::uint32_t n, std::uint32_t) {
    for (std::uint8_t c = 0; c < data.channels(); ++c) m = maxAbs(data.channel(c) + offset, n, m);
    return true;
  });
  return m;
}

// Returns the level of the loudest 30 ms window, not the average of the range. Windows follow one
// another from the range's start without overlap, 1440 frames each at 48000 Hz. A last window that
// is not filled does not count, so a range shorter than one window gives 0.
double Analysis::rms(const Range& range) const {
  const Range r = clip(range);
  const std::uint32_t windowFrames = framesOf(std::floor(double(m_info->sampleRate) * 30 * 0.001));
  // With a window of no frames the inner loop would take nothing per pass and never end.
  if (windowFrames == 0) return 0;
  double result = 0;
  double sum = 0;
  std::uint32_t left = windowFrames;   // frames still to go in the current window
  std::uint64_t windowSamples = 0;
  process(false, r.start, r.end - r.start, [&](const Data& data, std::uint32_t offset, std::uint32_t n, std::uint32_t) {
    windowSamples = std::uint64_t(windowFrames) * data.channels();
    std::uint32_t f = 0;
    while (f < n) {
      // Stops at the end of the window or of the piece, whichever comes first. left and sum carry
      // on into the next piece, so windows may straddle pieces.
      const std::uint32_t k = std::min(left, n - f);
      for (std::uint8_t c = 0; c < data.channels(); ++c) sum += sumSquares(data.channel(c) + offset + f, k);
      f += k;
      left -= k;
      if (left == 0) {
        result = std::max(result, std::sqrt(sum / double(windowSamples)));
        sum = 0;
        left = windowFrames;
      }
    }
    return true;
  });
  return result;
}

// Trims quiet frames from both ends with one walk forwards and one backwards. In the range 100 to
// 200 with the first loud frame at 110 and the last at 150, before is 10 and after is 49, which
// gives 110 to 151, end exclusive.
Range Analysis::find_non_zero(const Range& range, float threshold) const {
  const Range r = clip(range);
  const std::uint32_t n = r.end - r.start;
  std::uint32_t before = 0;
  process(false, r.start, n, [&](const Data& data, std::uint32_t offset, std::uint32_t frames, std::uint32_t) {
    // The first channel with a loud sample in the block decides.
    for (std::uint8_t c = 0; c < data.channels(); ++c) {
      const float* p = data.channel(c) + offset;
      for (std::uint32_t i = 0; i < frames; ++i)
        if (std::fabs(p[i]) >= threshold) {
          before += i;
          return false;
        }
    }
    before += frames;
    return true;
  });
  std::uint32_t after = 0;
  process(true, r.start, n, [&](const Data& data, std::uint32_t offset, std::uint32_t frames, std::uint32_t) {
    for (std::uint8_t c = 0; c < data.channels(); ++c) {
      const float* p = data.channel(c) + offset;
      for (std::uint32_t i = frames; i-- > 0;)
        if (std::fabs(p[i]) >= threshold) {
          after += frames - 1 - i;
          return false;
        }
    }
    after += frames;
    return true;
  });
  const std::uint32_t first = r.start + before;
  const std::uint32_t last = r.end - after;
  // If nothing is loud, both counts cover the whole range and last falls before first; the clamp
  // then yields an empty range at the end.
  return {first, std::clamp(last, first, r.end)};
}

// Finds the first frame, from either end, whose absolute value averaged over the channels is below
// the threshold. If there is none, it returns the boundary where the search ran out: start when
// reversed, start + n otherwise.
std::uint32_t Analysis::find_zero(float threshold, bool reverse, std::uint32_t start, std::uint32_t count) const {
  const std::uint32_t n = m_info->clipLength(start, count);
  std::optional<std::uint32_t> found;
  process(reverse, start, n, [&](const Data& data, std::uint32_t offset, std::uint32_t frames, std::uint32_t position) {
    const std::uint8_t channels = data.channels();
    const auto quiet = [&](std::uint32_t i) {
      float sum = 0;
      for (std::uint8_t c = 0; c < channels; ++c) sum += std::fabs(data.channel(c)[offset + i]);
      return sum / channels < threshold;
    };
    if (!reverse) {
      for (std::uint32_t i = 0; i < frames; ++i)
        if (quiet(i)) {
          found = position + i;
          return false;
        }
    } else {
      for (std::uint32_t i = frames; i-- > 0;)
        if (quiet(i)) {
          found = position + i;
          return false;
        }
    }
    return true;
  });
  if (found) return *found;
  return reverse ? start : start + n;
}

// Looks for a sign change and returns its place as a distance from position. Forwards from 100
// with signs +, +, -, the count is 2 at the change and the answer is 102. Backwards the first
// sample read is 99, so the same count gives 98.
std::uint32_t Analysis::find_zero_crossing(bool reverse, std::uint32_t position, std::uint32_t window) const {
  if (position > m_info->frames) throw std::out_of_range("Invalid offset");
  std::uint32_t start, count;
  if (!reverse) {
    start = position;
    count = m_info->clipLength(position, window);
  } else {
    // Stops at frame 0 when the window is longer than what lies before position; the plain
    // subtraction would wrap.
    start = window > position ? 0 : position - window;
    count = position - start;
  }
  // One state per channel, however many there are.
  struct State {
    // Samples this channel has read so far, which is also the distance of the current one from the
    // first.
    std::uint32_t count = 0;
    float previous = 0;
    float current = 0;
  };
  // At least one entry, because states[0] is read at the end even if no sample arrived.
  std::vector<State> states(std::max<std::uint8_t>(m_source->info().channels, 1));
  std::optional<std::uint32_t> crossing;
  process(reverse, start, count, [&](const Data& data, std::uint32_t offset, std::uint32_t frames, std::uint32_t) {
    if (states.size() < data.channels()) states.resize(data.channels());
    for (std::uint8_t c = 0; c < data.channels(); ++c) {
      State& s = states[c];
      const float* p = data.channel(c) + offset;
      for (std::uint32_t k = 0; k < frames; ++k) {
        const float x = p[reverse ? frames - 1 - k : k];
        s.previous = s.current;
        s.current = x;
        // Zero counts as positive, and the first sample has no predecessor to differ from.
        if (s.count != 0 && (s.previous >= 0) != (s.current >= 0)) {
          // The channel that stops the search gives the answer: the others' counts only
          // say how far they looked without a sign change.
          crossing = s.count;
          return false;
        }
        ++s.count;
      }
    }
    return true;
  });
  // Without a crossing the answer lies as far away as the first channel was read.
  const std::uint32_t d = crossing ? *crossing : states[0].count;
  return reverse ? position - d : position + d;
}

// Follows the peak of the channels with an envelope and opens a sound when it rises above the
// threshold. The sound closes once the envelope has stayed at or below it for min_silence seconds.
// attack and release are in seconds too. When a later sound begins, the end of the one before may
// move on to the quietest point between them.
std::vector<Range> Analysis::find_non_silence(const Range& range, float threshold, float attack, float release,
                                              float min_silence) const {
  const Range r = clip(range);
  const float rate = static_cast<float>(m_info->sampleRate);
  // Time constants as per-sample factors: 0.01 s at 48000 Hz gives exp(-1/480), about 0.998. A
  // time of 0 gives a factor of 0, so the envelope jumps straight to the peak.
  const float a = std::exp(-1.0f / (rate * attack));
  const float rel = std::exp(-1.0f / (rate * release));
  const std::uint32_t minQuiet = framesOf(std::floor(double(rate) * double(min_silence)));
  constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint32_t SubBlock = 2048;

  double envelope = 0;
  std::uint32_t quiet = 0;
  bool inSound = false;
  float lowest = 0;
  float last = 0;
  // End of the quietest sub-block in the current gap; None until one is found.
  std::uint32_t quietPoint = None;
  std::vector<Range> result;
  // Sub-blocks count from the range's start and run on across pieces, so that the answer does
  // not depend on how the source cuts its delivery.
  double squares = 0;
  std::uint32_t inSubBlock = 0;
  std::uint8_t channels = 1;

  // Closes a sub-block and, in a gap after a sound, remembers its end if it is the quietest so
  // far.
  const auto endSubBlock = [&](std::uint32_t end) {
    const float level = static_cast<float>(std::sqrt(squares / channels) / inSubBlock);
    if (!inSound && !result.empty() && level < lowest) {
      quietPoint = end;
      lowest = level;
    }
    last = level;
    squares = 0;
    inSubBlock = 0;
  };

  process(false, r.start, r.end - r.start, [&](const Data& data, std::uint32_t offset, std::uint32_t frames,
                                               std::uint32_t position) {
    channels = std::max<std::uint8_t>(data.channels(), 1);
    for (std::uint32_t i = 0; i < frames; ++i) {
      float p = 0;
      for (std::uint8_t c = 0; c < data.channels(); ++c) {
        const float x = data.channel(c)[offset + i];
        p = std::max(p, std::fabs(x));
        squares += double(x) * x;
      }
      // Rising peaks use the attack factor, falling ones the release factor.
      const double coefficient = p > envelope ? a : rel;
      envelope = coefficient * (envelope - p) + p;
      quiet = envelope > threshold ? 0 : quiet + 1;
      // The frame just after the current one. It serves as the start of a new sound and as the
      // exclusive end of a closing one.
      const std::uint32_t q = position + i + 1;
      if (!inSound && quiet == 0) {
        lowest = last;
        // None is the largest value, so quietPoint < q also rules out a gap in which no quiet
        // point was found. The end is never pulled back.
        if (quietPoint < q && !result.empty() && quietPoint > result.back().end) result.back().end = quietPoint;
        quietPoint = None;
        // The end of 0 is a placeholder, filled in when the sound closes or, at the latest, after
        // the walk.
        result.push_back({q, 0});
        inSound = true;
      } else if (inSound && quiet >= minQuiet) {
        result.back().end = q;
        inSound = false;
        lowest = last;
      }
      if (++inSubBlock == SubBlock) endSubBlock(q);
    }
    return true;
  });
  // The last sub-block is usually shorter. An empty one is skipped, as its level would divide by
  // zero.
  if (inSubBlock > 0) endSubBlock(r.end);
  if (inSound) result.back().end = r.end;
  return result;
}

// Analyses blocks of 1024 frames on their own and keeps the estimate with the highest probability,
// so one clear stretch outweighs many vague ones. A short block is analysed as long as no full one
// has been seen, which lets very short sounds still give an answer.
RootInfo Analysis::pitch_detect(const Range& range, std::uint32_t) const {
  const Range r = clip(range);
  PitchDetector detector(m_info->sampleRate);
  PitchDetector::Estimate best;
  constexpr std::uint32_t Block = PitchDetector::bufferSize();
  bool hadFullBlock = false;
  m_source->process(
      [&](const DataView& view) {
        // Every 1024 frames of the piece, however large the piece the source delivers.
        for (std::uint32_t at = 0; at < view.frames(); at += Block) {
          const std::uint32_t n = std::min(Block, view.frames() - at);
          // A short last block would be analysed spliced onto the tail of the block before it,
          // a jump that reads as a period of its own; the full blocks already cover the sound.
          if (n < Block && hadFullBlock) continue;
          hadFullBlock = hadFullBlock || n == Block;
          DataView::Pointers pointers(view.channels());
          // Shifts the channel pointers to the block, so the samples themselves are not copied.
          for (std::uint8_t c = 0; c < view.channels(); ++c) pointers[c] = view.channel(c) + at;
          const auto e = detector.analyse(DataView(std::move(pointers), n));
          // The comparison of the frequency with itself is false for NaN, which drops failed
          // estimates along with those of 0.
          if (e.frequency == e.frequency && e.frequency != 0 && e.probability > best.probability) best = e;
        }
        return true;
      },
      r.start, r.end - r.start, Block);
  return rootFromFrequency(best.frequency);
}

} // namespace KVPlug::Wave
