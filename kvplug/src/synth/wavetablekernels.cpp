// The wavetable playback kernels, once per interpolation level and channel count, and once
// per set of kernels.
#include <kvplug/synth/wavetable.h>

#include <kvplug/audio/constants.h>

#include "kernelsinc.h"
#include "kernelsets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace KVPlug::Synth {

// Each set of kernels in its own namespace.
namespace detail::inline KV_KERNEL_SET {

namespace {

using Mode = Wave::SegmentBase::Mode;

constexpr float centsToOctaves = 1.0f / 1200.0f;
// The smallest normal float, used as a first "last difference" that a real pitch difference is
// unlikely to equal. A difference of 0 thus still computes the ratio on the first sample.
constexpr float noDifference = 0x1p-126f;

// The table as the kernels read it: tap j of the cycle is frame j (mod the frame length) of
// the table frame at `base`, blended with the same frame of the next table frame.
template <int CH>
struct Table {
  const float* s[2] = {nullptr, nullptr};
  std::uint32_t frames = 0;
  std::uint32_t fl = 0;
  std::uint32_t mask = 0;

  // Frames past the block read as silence. This happens when the last table frame is blended with
  // a next one that does not exist; its weight is then 0 if the table ends on a whole frame.
  float at(int c, std::uint32_t x) const noexcept { return x < frames ? s[c][x] : 0.0f; }
  // Taps j0 .. j1 of the cycle need no wrapping and lie inside the block, for both frames.
  bool straight(std::uint32_t base, std::int64_t j0, std::int64_t j1) const noexcept {
    // The sum is taken in 64 bits so that a large base cannot wrap and pass the test. The next
    // table frame is the further of the two, so testing its last tap covers both.
    return j0 >= 0 && j1 < std::int64_t(fl) && std::uint64_t(base) + fl + std::uint64_t(j1) < frames;
  }
  float tap(int c, std::uint32_t base, float w, std::int64_t j) const noexcept {
    // Masking also wraps negative taps: with 2048 frames, tap -1 becomes 2047 and tap 2048 becomes
    // 0.
    const std::uint32_t m = std::uint32_t(j) & mask;
    return (1.0f - w) * at(c, base + m) + w * at(c, base + fl + m);
  }
};

// Left undefined, so a quality level without a specialisation below fails to compile.
template <int Q, int CH>
struct TableReader;

template <int CH>
struct TableReader<0, CH> {
  const Table<CH>& t;
  explicit TableReader(const Table<CH>& table) noexcept : t(table) {}
  void read(double p, float, std::uint32_t base, float w, float* v) const noexcept {
    // The phase is not negative here, so the cast rounds down.
    const std::int64_t i = std::int64_t(p);
    if (t.straight(base, i, i)) {
      for (int c = 0; c < CH; ++c) v[c] = (1.0f - w) * t.s[c][base + i] + w * t.s[c][base + t.fl + i];
      return;
    }
    for (int c = 0; c < CH; ++c) v[c] = t.tap(c, base, w, i);
  }
};

template <int CH>
struct TableReader<1, CH> {
  const Table<CH>& t;
  explicit TableReader(const Table<CH>& table) noexcept : t(table) {}
  void read(double p, float, std::uint32_t base, float w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(p);
    const float x = float(p - double(i));
    // Linear interpolation takes taps i and i + 1. At the last frame of the cycle, i + 1 belongs
    // to phase 0, so the slower wrapping path runs.
    if (t.straight(base, i, i + 1)) {
      const float a = 1.0f - w;
      for (int c = 0; c < CH; ++c) {
        const float* f = t.s[c] + base + i;
        const float* g = f + t.fl;
        v[c] = (1.0f - x) * (a * f[0] + w * g[0]) + x * (a * f[1] + w * g[1]);
      }
      return;
    }
    for (int c = 0; c < CH; ++c) v[c] = (1.0f - x) * t.tap(c, base, w, i) + x * t.tap(c, base, w, i + 1);
  }
};

template <int CH>
struct TableReader<2, CH> {
  const Table<CH>& t;
  explicit TableReader(const Table<CH>& table) noexcept : t(table) {}
  void read(double p, float, std::uint32_t base, float w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(p);
    const float x = float(p - double(i));
    // The Hermite curve needs one tap before and two after the phase. The table frames are blended
    // tap by tap first, so one curve is evaluated per channel instead of two.
    if (t.straight(base, i - 1, i + 2)) {
      const float a = 1.0f - w;
      for (int c = 0; c < CH; ++c) {
        const float* f = t.s[c] + base + i;
        const float* g = f + t.fl;
        v[c] = detail::hermite(a * f[-1] + w * g[-1], a * f[0] + w * g[0], a * f[1] + w * g[1], a * f[2] + w * g[2], x);
      }
      return;
    }
    for (int c = 0; c < CH; ++c)
      v[c] = detail::hermite(t.tap(c, base, w, i - 1), t.tap(c, base, w, i), t.tap(c, base, w, i + 1),
                             t.tap(c, base, w, i + 2), x);
  }
};

// The windowed sinc along the cycle. Its taps wrap around the frame like those of the other
// levels: the cycle repeats, so a tap before phase 0 is the end of the frame.
template <int N, int CH>
struct TableSinc {
  using Core = detail::SincCore<N>;
  const Table<CH>& t;
  const typename Core::Tables& tables;
  explicit TableSinc(const Table<CH>& table) noexcept : t(table), tables(Core::tables()) {}

  // Collects blended taps around the phase and takes their dot product with one set of
  // coefficients, which serves both channels. Both arrays are aligned for vector loads.
  void read(double p, float ratio, std::uint32_t base, float w, float* v) const noexcept {
    alignas(64) float c[Core::Taps];
    alignas(64) float taps[Core::Taps];
    const std::int64_t i = std::int64_t(p);
    const std::int64_t lo = i - (N - 1);
    const float ar = std::fabs(ratio);
    // Above ratio 1 the cycle is read faster than its own rate, and the kernel is scaled by 1 /
    // ratio (0.5 at ratio 2) to hold back aliasing.
    if (ar <= 1.0f) Core::unitCoefficients(tables, p - double(i), c);
    else Core::scaledCoefficients(tables, p - double(i), 1.0 / double(ar), c);
    // Tests the highest tap, i + N - 1, against the cycle and, one table frame further on, against
    // the end of the block.
    const bool inside = lo >= 0 && std::uint64_t(i + N) <= t.fl && std::uint64_t(base) + t.fl + std::uint64_t(i + N) <= t.frames;
    const float a = 1.0f - w;
    for (int ch = 0; ch < CH; ++ch) {
      if (inside) {
        const float* x = t.s[ch] + base + lo;
        const float* y = x + t.fl;
        for (int j = 0; j < Core::Taps - 1; ++j) taps[j] = a * x[j] + w * y[j];
      } else {
        for (int j = 0; j < Core::Taps - 1; ++j) taps[j] = t.tap(ch, base, w, lo + j);
      }
      // The last slot takes no sample but is still part of the dot product, so it must hold a
      // defined value.
      taps[Core::Taps - 1] = 0.0f;
      v[ch] = Core::dot(c, taps);
    }
  }
};

// Levels 3 to 6 differ only in the half width of the sinc, which doubles from 16 to 128 and with
// it the cost per sample.
template <int CH>
struct TableReader<3, CH> : TableSinc<16, CH> {
  using TableSinc<16, CH>::TableSinc;
};
template <int CH>
struct TableReader<4, CH> : TableSinc<32, CH> {
  using TableSinc<32, CH>::TableSinc;
};
template <int CH>
struct TableReader<5, CH> : TableSinc<64, CH> {
  using TableSinc<64, CH>::TableSinc;
};
template <int CH>
struct TableReader<6, CH> : TableSinc<128, CH> {
  using TableSinc<128, CH>::TableSinc;
};

inline bool loops(Mode m) noexcept { return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional; }

// Renders up to `frames` samples in chunks of blockLength, taking one pitch value and one table
// position target per chunk. Phase, direction, smoothed pitch and table position live in the
// state, so the next call carries on where this one stopped. Returns fewer frames than asked when
// the play ends.
template <int Q, int CH>
RenderResult renderTable(WtPlayInfoBase& play, const DSPContext& ctx, float* const* outputs, int offset, int frames,
                         int blockLength, Oscillator::PlayState& st, short keyScale) noexcept {
  const Wave::DataInfo& info = *play.info;
  blockLength = std::max(1, blockLength);

  // Pitch follower.
  float smoothed = st.inputValues[0];
  // A one-pole smoother whose time grows with the block: length 64 gives 1 - 1/15, while lengths
  // below 12 give 0, so the pitch follows at once.
  const float coefficient = 1.0f - 1.0f / float(std::max((blockLength >> 2) - 1, 1));
  const float* pitchSrc = st.inputBuffers[0] ? st.inputBuffers[0] : &zeroInput;
  const float baseRatio = float(info.sampleRate) * (1.0f / float(kReferenceRate)) * float(ctx.rateRatio);
  // The pitch at which the wave plays at its own rate, in cents. With keyScale 100, root key 60
  // and no fine tune it is 6000, so a pitch of 7200 doubles the ratio. A keyScale of 0 makes the
  // reference 0.
  const float reference = float(int(keyScale) * int(std::int8_t(info.rootKey)) - (keyScale != 0 ? int(info.fineTune) : 0));
  float lastDifference = noDifference, ratio = 1.0f;

  // Table-position ramp.
  const float* posSrc = st.inputBuffers[1] ? st.inputBuffers[1] : &zeroInput;
  // Spreads the way to the target evenly over the chunk, starting from the position last reached,
  // so the table does not jump.
  float step = (*posSrc - st.inputValues[1]) / float(blockLength);

  auto finish = [&](int n) noexcept {
    st.inputValues[0] = smoothed;
    return RenderResult{std::uint8_t(CH), n};
  };
  if (st.done || play.rangeStart == play.rangeEnd || frames <= 0) return finish(0);

  Table<CH> table;
  for (int c = 0; c < CH; ++c) table.s[c] = play.data->channel(c);
  table.frames = play.data->frames();
  table.fl = play.frame.end - play.frame.start;
  table.mask = table.fl - 1;
  const TableReader<Q, CH> reader(table);
  const float span = float(play.tableSpan);
  const float invFl = 1.0f / float(table.fl);

  // The phase is bounded by the cycle, whatever the table's place in the wave.
  const double lo = 0, hi = table.fl;
  const double U = play.frame.start, V = play.frame.end;
  double p = st.position;
  float sign = st.direction >= 0 ? 1.0f : -1.0f;
  // The sign of direction is the current way of travel; a magnitude above 1 marks a play that
  // started reversed.
  const bool reversedStart = std::fabs(st.direction) > 1.0f;
  // A reversed start at the very end is moved one frame inside, keeping its fraction: in a cycle
  // of 2048, phase 2048.25 becomes 2047.25.
  if (p < lo) p = lo;
  else if (p >= hi && reversedStart) p = (p - std::trunc(p)) + hi - 1;

  Mode m = play.frame.mode;
  // The passes may have been used up in an earlier call. Otherwise a reversed start swaps Forward
  // and Backward, because the falling branch below wraps for Backward alone and would turn round
  // for Forward.
  if (play.frame.repeats != 0 && play.frame.repeats == play.loopPasses) m = Mode::None;
  else if (reversedStart && m == Mode::Forward) m = Mode::Backward;
  else if (reversedStart && m == Mode::Backward) m = Mode::Forward;

  float* const o0 = outputs[0] + offset;
  float* const o1 = CH == 2 ? outputs[1] + offset : nullptr;
  int k = 0;
  while (k < frames) {
    const int blockEnd = std::min(frames, k + blockLength);
    const float pitchValue = *pitchSrc;
    for (; k < blockEnd; ++k) {
      smoothed = (1.0f - coefficient) * pitchValue + coefficient * smoothed;
      const float d = smoothed - reference;
      // Skips the power of two while the pitch stands still. Two comparisons instead of != also
      // leave the ratio alone if the difference is NaN.
      if (d < lastDifference || d > lastDifference) {
        lastDifference = d;
        ratio = detail::pow2(d * centsToOctaves) * baseRatio;
      }
      const float tv = st.inputValues[1];
      st.inputValues[1] = tv + step;
      const float u = std::clamp((tv + 1.0f) / 2.0f, 0.0f, 1.0f);

      // The blended frames; the samples keep their sign whichever way the phase runs.
      const std::uint32_t a = std::uint32_t(u * span);
      // The position splits into a table frame and a blend weight. With frames of 2048 and a span
      // of 6144, an input of 0 gives u = 0.5 and a = 3072: base is the second frame and w is 0.5.
      const std::uint32_t base = play.rangeStart + (a & ~table.mask);
      const float w = float(a & table.mask) * invFl;  // 1 / fl is exact: fl is a power of two
      float value[2];
      reader.read(p, ratio, base, w, value);
      o0[k] = value[0];
      if constexpr (CH == 2) o1[k] = value[1];

      p += double(ratio * sign);
      if (loops(m)) {
        bool passed = false;
        if (sign > 0) {
          if (p >= V) {
            if (m == Mode::Forward) {
              // Keeps the overshoot so the pitch stays exact: 2049.5 in a cycle of 2048 becomes
              // 1.5. fmod also copes with a step longer than the cycle, and the U == V test keeps
              // it from dividing by zero.
              p = U == V ? U : U + std::fmod(p - V, V - U);
            } else {
              sign = -sign;
              p = std::min(p, hi);
            }
            passed = true;
          }
        } else if (p <= U) {
          if (m == Mode::Backward) {
            // Landing exactly on U gives V, one past the last frame; the mask reads that as phase
            // 0.
            p = U == V ? V : V - std::fmod(U - p, V - U);
          } else {
            sign = -sign;
            p = std::max(p, lo);
          }
          passed = true;
        }
        if (passed) {
          // The count lives in the play, so it spans calls. With repeats at 2, a forward play from
          // phase 0 wraps twice and then runs a third cycle to its end; 0 sets no limit.
          ++play.loopPasses;
          if (play.frame.repeats != 0 && play.loopPasses == play.frame.repeats) m = Mode::None;
        }
      } else if (m == Mode::Slice || m == Mode::PinnedSlice) {
        if (p >= V || p < U) {
          st.done = 1;
          return finish(k + 1);
        }
      }
      // Reached when no loop holds the phase. The sample just written counts, hence k + 1.
      if ((sign > 0 && p >= hi) || (sign < 0 && p < lo)) {
        st.position = p;
        st.done = 1;
        return finish(k + 1);
      }
    }
    // Connected inputs advance one value per chunk. The shared zero is a single float, so the
    // pointer must stay on it.
    if (pitchSrc != &zeroInput) ++pitchSrc;
    if (posSrc != &zeroInput) ++posSrc;
    step = (*posSrc - st.inputValues[1]) / float(blockLength);
  }
  st.position = p;
  // Stores the new way of travel but keeps the magnitude, which the next call needs to recognise a
  // reversed start.
  st.direction = std::copysign(st.direction, sign);
  return finish(frames);
}

} // namespace


// Turns the run-time channel count into a template argument. The smaller of the requested and the
// wave's channels is used, at most 2; with none, nothing is rendered.
template <int Q>
RenderResult renderWavetable(WtPlayInfoBase& play, const DSPContext& context, float* const* outputs, int offset,
                             int frames, int blockLength, std::uint8_t channels, Oscillator::PlayState& st,
                             short keyScale) noexcept {
  const int n = std::min<int>(std::min<int>(channels, play.info->channels), 2);
  if (n == 2) return renderTable<Q, 2>(play, context, outputs, offset, frames, blockLength, st, keyScale);
  if (n == 1) return renderTable<Q, 1>(play, context, outputs, offset, frames, blockLength, st, keyScale);
  return {0, 0};
}

// Entry Q must hold level Q, since WtPlayInfo<Q> indexes this table by its own level.
const TableKernel tableKernels[7] = {&renderWavetable<0>, &renderWavetable<1>, &renderWavetable<2>,
                                     &renderWavetable<3>, &renderWavetable<4>, &renderWavetable<5>,
                                     &renderWavetable<6>};

} // namespace detail::KV_KERNEL_SET

} // namespace KVPlug::Synth
