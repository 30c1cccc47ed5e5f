// The RAM playback kernels: one algorithm compiled per interpolation level, channel count,
// input path (constant pitch, pitch modulated, pitch and loop modulated) and looping case, and
// once per set of kernels.
#include <kvplug/audio/constants.h>
#include <kvplug/synth/ramosc.h>

#include "kernelreaders.h"
#include "kernelsets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// The calls renderRam jumps to keep their own signatures: GCC may neither clone them nor
// carry facts across them. Clang has no such attribute; noinline is the nearest.
#if defined(__clang__)
#define KV_KERNEL_ENTRY [[gnu::noinline]]
#else
#define KV_KERNEL_ENTRY [[gnu::noipa]]
#endif

namespace KVPlug::Synth {

// Each set of kernels in its own namespace.
namespace detail::inline KV_KERNEL_SET {

namespace {

// A direction input against the travel makes a loop wrap where it would turn. An input of 0 is
// no say at all: the loop's own mode decides (the sign of a zero product would else make every
// backward pass of a bidirectional loop wrap).
inline bool directionWraps(float entered, float v, float dir) noexcept {
  return v != 0.0f && std::signbit(entered * v) != std::signbit(dir);
}

using Mode = Wave::SegmentBase::Mode;

enum class Path { Constant, Pitch, Full };

constexpr float centsToOctaves = 1.0f / 1200.0f;
constexpr float noDifference = 0x1p-126f;  // the smallest normal float: nothing computed yet

inline bool loops(Mode m) noexcept { return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional; }
inline bool slices(Mode m) noexcept { return m == Mode::Slice || m == Mode::PinnedSlice; }
inline float signOf(float x) noexcept { return x < 0 ? -1.0f : 1.0f; }
// std::ceil in line: the library's call keeps every live value of a run in memory across it.
inline double ceilOf(double v) noexcept {
#if defined(__SSE4_1__)
  const __m128d x = _mm_set1_pd(v);  // no zeroed upper lane: nothing reads it
  return _mm_cvtsd_f64(_mm_round_sd(x, x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
#else
  return std::ceil(v);
#endif
}

struct Setup {
  float* out[2];
  int offset;
  int frames;
  int blockLength;
  double pos;          // where this call starts
  double rs, re, ls, le;
  Mode mode;           // effective mode at the start of the call
  Mode storedMode;     // the loop's own mode
  std::int32_t repeats;
  bool restKeeps = false;  // restKeeps below, where a forward call's tests are made
  int blocks = 0;      // control blocks the call touches (set where the inputs are read)
  float coefficient = 0;  // the pitch smoothing's weight of its last value (set with blocks)
  float baseRatio;
  float reference;
  float msToFrames = 0;  // set for the path with loop modulation, which alone reads it
};

// Whether loop inputs at rest leave the play as it is (see loopInputsAtRest): no loop in force
// but one played forwards in forward mode, and the loop or slice, if any, inside the range,
// rs <= ls < le <= re in whole frames (ls < re follows). Made once, of the integers, by a forward
// call, whose two input tests both ask it.
inline bool restKeeps(Mode mode, Mode stored, bool backwards, std::uint32_t rs, std::uint32_t re, std::uint32_t ls,
                      std::uint32_t le) noexcept {
  if (loops(mode) && (mode != Mode::Forward || backwards)) return false;
  return !(loops(stored) || slices(stored)) || ((ls >= rs) & (ls < le) & (le <= re));
}

// The pitch smoothing's weight of its last value at control blocks of `blockLength` frames.
constexpr float smoothingWeight(int blockLength) noexcept {
  const int q = (blockLength >> 2) - 1;
  return 1.0f - 1.0f / float(std::max(1, q));
}
// The same for blocks of 2^e frames, made once: the divide would else be paid every call. With
// each weight the one of its target, 1 - w[e], as the smoothing makes it.
struct PowerWeights {
  float w[31];
  float target[31];
  constexpr PowerWeights() noexcept : w{}, target{} {
    for (int e = 0; e < 31; ++e) {
      w[e] = smoothingWeight(1 << e);
      target[e] = 1.0f - w[e];
    }
  }
};
constexpr PowerWeights powerWeights;

// A forward wrap past the loop's end: ls + fmod(pos - le, le - ls), the remainder being the
// difference itself while it is shorter than the loop, as it nearly always is.
inline double wrappedForward(double pos, double ls, double le) noexcept {
  if (le == ls) return ls;
  const double past = pos - le, length = le - ls;
  return ls + (past < length ? past : std::fmod(past, length));
}

// A run's frames up to the first whose step meets the loop's end, of `count` that would pass
// it, the positions moving one way: the guess is moved to it by the tests themselves.
[[gnu::always_inline]] inline int framesToWrap(double pos, double step, double le, int count) noexcept {
  int c = int(ceilOf(std::clamp((le - pos) / step, 1.0, double(count))));
  while (c > 1 && pos + double(c - 1) * step >= le) --c;
  while (c < count && pos + double(c) * step < le) ++c;
  return c;
}

// pow2(x) base, as the play worked it out last when x and base are the same bits (then kept).
inline float heldRatio(PlayInfo& play, float x, float base, bool& kept) noexcept {
#if defined(__SSE2__)
  // The key made in a vector register, x's bits then base's: one interleave and one move. A
  // pair of floats, not the intrinsics' four, whose upper lanes the compiler would zero first.
  using Pair = float __attribute__((vector_size(8)));
  const std::uint64_t key = std::bit_cast<std::uint64_t>(Pair{x, base});
#else
  const std::uint64_t key =
      std::uint64_t(std::bit_cast<std::uint32_t>(x)) | std::uint64_t(std::bit_cast<std::uint32_t>(base)) << 32;
#endif
  kept = key == play.ratioKey;
  if (!kept) {
    const float r = detail::pow2(x) * base;
    play.ratioValue = r;
    play.ratioKey = key;
    const double units = double(r) * 0x1p31;
    const bool fine = r != 0 && std::fabs(double(r)) < 0x1p22 && double(std::int64_t(units)) == units;
    play.ratioFine = fine;
    // 0 off the grid: a forward reader's one test, units above zero, asks both.
    play.ratioUnits = fine ? std::int64_t(units) : 0;
  }
  return play.ratioValue;
}
inline float heldRatio(PlayInfo& play, float x, float base) noexcept {
  bool kept;
  return heldRatio(play, x, base, kept);
}

// out[i] = pos + (i + 1) step for i < count, eight at a time where the target has them, each
// lane the same multiply and add as one by one. The last eight are stored whole: up to seven
// values past count, which the caller has room for and writes again before it reads them. A
// short call's run would otherwise pay for a loop's peel and tail; a masked store for the tail
// costs more than it saves and keeps the reads that follow from its data. Eights, not fours:
// one loop step's count, compare and branch for twice the values. Fours (Eights false) for a
// stereo sinc call, whose reads came out longer around the eights (FluidR3_GM 64 High).
constexpr int fillPast = 7;
template <bool Eights = true>
inline void fillSteps(double* out, double pos, double step, int count) noexcept {
#if defined(__AVX2__)
  const __m256d b = _mm256_set1_pd(pos), s = _mm256_set1_pd(step), eight = _mm256_set1_pd(8.0);
  __m256d j = _mm256_setr_pd(1.0, 2.0, 3.0, 4.0), k = _mm256_setr_pd(5.0, 6.0, 7.0, 8.0);
  if constexpr (!Eights) {
    const __m256d four = _mm256_set1_pd(4.0);
    for (int i = 0; i < count; i += 4) {
      _mm256_storeu_pd(out + i, _mm256_add_pd(b, _mm256_mul_pd(j, s)));
      j = _mm256_add_pd(j, four);
    }
    return;
  }
  for (int i = 0; i < count; i += 8) {
    _mm256_storeu_pd(out + i, _mm256_add_pd(b, _mm256_mul_pd(j, s)));
    _mm256_storeu_pd(out + i + 4, _mm256_add_pd(b, _mm256_mul_pd(k, s)));
    j = _mm256_add_pd(j, eight);
    k = _mm256_add_pd(k, eight);
  }
#else
  for (int i = 0; i < count; ++i) out[i] = pos + double(i + 1) * step;
#endif
}

// fillSteps for a start and a step on the grid of 2^-31 whose sums stay below 2^22: every sum
// is then exact, so that each value moves on from the one sixteen before by 16 step, one add
// where a multiply and an add were. Sixteens go whole, up to gridFillPast values past count,
// which may round: none is read.
constexpr int gridFillPast = 15;
inline void fillGridSteps(double* out, double pos, float ratio, int count) noexcept {
#if defined(__AVX2__)
  const double step = double(ratio);
  const __m256d b = _mm256_set1_pd(pos), s = _mm256_set1_pd(step), sixteen = _mm256_set1_pd(16.0 * step);
  // The first four's values moved on by four steps, exact as the rest: the products of a call's
  // runs are then one vector and one step kept, where four were stored once a call.
  const __m256d four = _mm256_set1_pd(4.0 * step);
  __m256d a0 = _mm256_add_pd(b, _mm256_mul_pd(_mm256_setr_pd(1.0, 2.0, 3.0, 4.0), s));
  __m256d a1 = _mm256_add_pd(a0, four);
  __m256d a2 = _mm256_add_pd(a1, four);
  __m256d a3 = _mm256_add_pd(a2, four);
  for (double* const end = out + count; out < end; out += 16) {
    _mm256_storeu_pd(out, a0);
    _mm256_storeu_pd(out + 4, a1);
    _mm256_storeu_pd(out + 8, a2);
    _mm256_storeu_pd(out + 12, a3);
    a0 = _mm256_add_pd(a0, sixteen);
    a1 = _mm256_add_pd(a1, sixteen);
    a2 = _mm256_add_pd(a2, sixteen);
    a3 = _mm256_add_pd(a3, sixteen);
  }
#else
  fillSteps(out, pos, double(ratio), count);
#endif
}

// The frames of a batch of runChunked's and of the sinc calls' runs: their positions and steps
// fit on the stack.
constexpr int chunkBatch = 256;

// Frame by frame: the path with loop modulation, whose bounds move every frame.
template <int Q, int CH, Path P, bool Looping>
RenderResult run(const Setup& k, const detail::KernelSource<CH>& src, PlayInfo& play,
                 Oscillator::PlayState& st) noexcept {
  const detail::FrameReader<Q, CH> reader(src);
  float* const o0 = k.out[0] + k.offset;
  float* const o1 = CH == 2 ? k.out[1] + k.offset : nullptr;

  double pos = k.pos;
  float dir = st.direction < 0 ? -1.0f : 1.0f;
  Mode mode = k.mode;
  const double rs = k.rs, re = k.re;
  double ls = k.ls, le = k.le;

  // Pitch follower.
  float smoothed = 0, coefficient = 0;
  const float* pitchSrc = &zeroInput;
  float lastDifference = noDifference, ratio = 1.0f;
  if constexpr (P == Path::Constant) {
    const float d = -k.reference;
    if (d < lastDifference || d > lastDifference) ratio = detail::pow2(d * centsToOctaves) * k.baseRatio;
  } else {
    smoothed = st.inputValues[0];
    coefficient = k.coefficient;
    if (st.inputBuffers[0]) pitchSrc = st.inputBuffers[0];
  }

  // Loop modulation ramps (full path).
  const float* srcs[4] = {nullptr, &zeroInput, &zeroInput, &zeroInput};
  float step[4] = {0, 0, 0, 0};
  const float invBlock = 1.0f / float(k.blockLength);
  float entered = 0;
  if constexpr (P == Path::Full) {
    for (int i = 1; i < 4; ++i) {
      if (st.inputBuffers[i]) srcs[i] = st.inputBuffers[i];
      step[i] = (*srcs[i] - st.inputValues[i]) * invBlock;
    }
  }

  LoopWrap wrap;
  if constexpr (Looping && P != Path::Full) {
    wrap.first = std::int32_t(std::trunc(ls));
    wrap.length = std::max<std::int32_t>(1, std::int32_t(std::trunc(le)) - wrap.first);
  }

  auto finish = [&](int n) noexcept {
    if constexpr (P != Path::Constant) st.inputValues[0] = smoothed;
    return RenderResult{std::uint8_t(CH), n};
  };

  int n = 0;
  while (n < k.frames) {
    const int blockEnd = P == Path::Constant ? k.frames : std::min(k.frames, n + k.blockLength);
    const float pitchValue = *pitchSrc;
    for (; n < blockEnd; ++n) {
      if constexpr (P != Path::Constant) {
        smoothed = smoothed * coefficient + (1.0f - coefficient) * pitchValue;
        const float d = smoothed - k.reference;
        if (d < lastDifference || d > lastDifference) {
          ratio = detail::pow2(d * centsToOctaves) * k.baseRatio;
          lastDifference = d;
        }
      }
      float v = 0;
      float s;
      if constexpr (P == Path::Full) {
        ls = std::clamp(k.ls + double(st.inputValues[1] * k.msToFrames), rs, re - 1);
        st.inputValues[1] += step[1];
        le = std::clamp(k.le + double(st.inputValues[2] * k.msToFrames), ls + 1, re);
        st.inputValues[2] += step[2];
        v = st.inputValues[3];
        st.inputValues[3] += step[3];
        s = signOf(2.0f * entered * v + dir);
      } else {
        s = dir;
      }

      // Read and write the frame. Travel backwards steps the position back; the samples
      // keep their sign.
      float value[2];
      if constexpr (Looping) {
        if (ls <= pos && pos < le) {
          if constexpr (P == Path::Full) {
            wrap.first = std::int32_t(std::trunc(ls));
            wrap.length = std::max<std::int32_t>(1, std::int32_t(std::trunc(le)) - wrap.first);
          }
          reader.read(pos, ratio, &wrap, value);
        } else {
          reader.read(pos, ratio, nullptr, value);
        }
      } else {
        reader.read(pos, ratio, nullptr, value);
      }
      o0[n] = value[0];
      if constexpr (CH == 2) o1[n] = value[1];

      pos += double(s * ratio);
      const float enteredBefore = entered;
      if constexpr (P == Path::Full) {
        if (loops(mode) && ls <= pos && pos <= le) entered = 1.0f;
      }

      // Loop handling.
      if (loops(mode)) {
        bool passed = false;
        if (s > 0) {
          if (pos >= le) {
            bool wrapIt = mode == Mode::Forward;
            if constexpr (P == Path::Full) wrapIt = wrapIt || directionWraps(enteredBefore, v, dir);
            if (wrapIt) {
              pos = le == ls ? ls : ls + std::fmod(pos - le, le - ls);
            } else {
              dir = -dir;
              pos = std::min(std::max(pos, le), re);
            }
            passed = true;
          }
        } else if (pos <= ls) {
          bool wrapIt = mode == Mode::Backward;
          if constexpr (P == Path::Full) wrapIt = wrapIt || directionWraps(enteredBefore, v, dir);
          if (wrapIt) {
            pos = le == ls ? le : le - std::fmod(ls - pos, le - ls);
          } else {
            dir = -dir;
            pos = std::max(pos, rs);
          }
          passed = true;
        }
        if (passed) {
          ++play.loopPasses;
          if (k.repeats != 0 && play.loopPasses == k.repeats) mode = Mode::None;
        }
      } else if (slices(mode)) {
        if (pos >= le || pos < ls) {
          st.done = 1;
          return finish(n + 1);
        }
      }

      // End of the range.
      float e = dir;
      if constexpr (P == Path::Full) e = signOf(2.0f * enteredBefore * v + dir);
      if ((e > 0 && pos >= re) || (e < 0 && pos < rs)) {
        st.position = pos;
        st.done = 1;
        return finish(n + 1);
      }
    }
    // Control block end: the sources move on, the ramps aim at their next values.
    if constexpr (P != Path::Constant) {
      if (pitchSrc != &zeroInput) ++pitchSrc;
    }
    // Only while a block follows: past the call's last block the inputs hold nothing.
    if constexpr (P == Path::Full) {
      if (n < k.frames)
        for (int i = 1; i < 4; ++i) {
          if (srcs[i] != &zeroInput) ++srcs[i];
          step[i] = (*srcs[i] - st.inputValues[i]) * invBlock;
        }
    }
  }
  st.position = pos;
  st.direction = std::copysign(st.direction, dir);
  return finish(k.frames);
}

// Whether p + k step, k = 1 .. n, are all exact: p and step on a grid of 2^g and every sum
// below 2^(53 + g). Then adding step n times gives those values, and they may be computed side
// by side.
inline int lowestBit(double v) noexcept {
  const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
  const int e = int((b >> 52) & 0x7ff);
  const std::uint64_t mantissa = b & ((std::uint64_t(1) << 52) - 1);
  if (e == 0) return -1074 + std::countr_zero(mantissa);
  return e - 1075 + std::countr_zero(mantissa | (std::uint64_t(1) << 52));
}
[[gnu::always_inline]] inline bool exactSteps(double p, double step, int n) noexcept {
  if (!std::isfinite(p) || !std::isfinite(step) || step == 0) return false;
  const int g = p == 0 ? lowestBit(step) : std::min(lowestBit(p), lowestBit(step));
  if (g <= -1000) return false;
  // 2^(53 + g) made from its bits: normal from 2^-946 up, past the largest double infinite.
  const int e = 53 + g;
  const double limit = e > 1023 ? std::numeric_limits<double>::infinity()
                                : std::bit_cast<double>(std::uint64_t(e + 1023) << 52);
  return std::fabs(p) + double(n) * std::fabs(step) < limit;
}
// Whether exact steps from p may go to a reader in 32.31 fixed point (detail::Steps8): p in
// [0, 2^31), p and step multiples of 2^-31, eight steps' integer part within 32 bits. Only a
// set whose readers take steps calls it.
[[maybe_unused]] inline bool fixedSteps(double p, double step) noexcept {
  return p >= 0 && p < 0x1p31 && std::fabs(step) < 0x1p20 && (p == 0 || lowestBit(p) >= -31) &&
         lowestBit(step) >= -31;
}
// The common case of both, without the bit counts: p >= 0 and step multiples of 2^-31 whose sums
// stay below 2^22 are on a grid of 2^-31 or finer and well below 2^(53 - 31).
[[gnu::always_inline]] inline bool fineSteps(double p, double step, int n) noexcept {
  if (!(p >= 0 && step != 0 && p + double(n) * std::fabs(step) < 0x1p22)) return false;
  const double a = p * 0x1p31, b = step * 0x1p31;
  return double(std::int64_t(a)) == a && double(std::int64_t(b)) == b;
}

// Where a position meets an edge for travel s: at q >= at, q < below or q <= downTo, a NaN
// bound being no test. The frame-by-frame tests and the side-by-side ones share it, so that
// both find the same frame.
struct Edges {
  double at, below, downTo;
  Edges(float s, bool looping, bool slicing, double rs, double re, double ls, double le) noexcept {
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (s > 0) {
      at = looping || slicing ? std::min(re, le) : re;
      below = slicing ? ls : none;
      downTo = none;
    } else {
      at = slicing ? le : none;
      below = slicing ? std::max(rs, ls) : rs;
      downTo = looping ? ls : none;
    }
  }
  bool operator()(double q) const noexcept { return (q >= at) | (q < below) | (q <= downTo); }
#if defined(__AVX2__)
  // Whether a or b meets an edge, both tested in one register.
  [[gnu::always_inline]] bool either(double a, double b) const noexcept {
    const __m128d v = _mm_set_pd(b, a);
    const __m128d ge = _mm_cmp_pd(v, _mm_set1_pd(at), _CMP_GE_OQ);
    const __m128d lt = _mm_cmp_pd(v, _mm_set1_pd(below), _CMP_LT_OQ);
    const __m128d le = _mm_cmp_pd(v, _mm_set1_pd(downTo), _CMP_LE_OQ);
    return _mm_movemask_pd(_mm_or_pd(_mm_or_pd(ge, lt), le)) != 0;
  }
  // Bits 0 .. 3 set where the lanes of v meet an edge.
  [[gnu::always_inline]] unsigned lanes(__m256d v) const noexcept {
    const __m256d ge = _mm256_cmp_pd(v, _mm256_set1_pd(at), _CMP_GE_OQ);
    const __m256d lt = _mm256_cmp_pd(v, _mm256_set1_pd(below), _CMP_LT_OQ);
    const __m256d le = _mm256_cmp_pd(v, _mm256_set1_pd(downTo), _CMP_LE_OQ);
    return unsigned(_mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(ge, lt), le)));
  }
#endif
};

// The lines of frames from .. to (a line every 16 frames) of each channel, asked for ahead.
// Long: two lines a turn, for runs of many lines, where the loop's own count and test cost
// about what the asks do (for a few lines the split costs more than it saves).
template <int CH, bool Long = false>
[[gnu::always_inline]] inline void prefetchLines(const detail::KernelSource<CH>& src, std::int64_t from,
                                                 std::int64_t to) noexcept {
  if constexpr (CH == 2) {
    // Stereo: one address walks the first channel's lines and the second's are asked at their
    // distance from it, with no count and no second address stepped beside it.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(src.s[0]);
    const std::uintptr_t apart = reinterpret_cast<std::uintptr_t>(src.s[1]) - first;
    std::uintptr_t a = first + std::uintptr_t(from) * sizeof(float);
    const std::uintptr_t last = first + std::uintptr_t(to) * sizeof(float);
    auto ask = [&](std::uintptr_t at) noexcept {
      __builtin_prefetch(reinterpret_cast<const void*>(at));
      __builtin_prefetch(reinterpret_cast<const void*>(at + apart));
    };
    constexpr std::uintptr_t line = 16 * sizeof(float);
    // Addresses of the wave's block and the frames about it, never near either end of memory:
    // compared as they are.
    if constexpr (Long)
      for (; a + line <= last; a += 2 * line) {
        ask(a);
        ask(a + line);
      }
    for (; a <= last; a += line) ask(a);
  } else {
    std::int64_t t = from;
    if constexpr (Long)
      for (; t + 16 <= to; t += 32) {
        __builtin_prefetch(src.s[0] + t);
        __builtin_prefetch(src.s[0] + t + 16);
      }
    for (; t <= to; t += 16) __builtin_prefetch(src.s[0] + t);
  }
}

// A run's taps lo .. hi and those a run as long again needs (up to 2048 frames), asked of the
// memory all at once: the reads find them on the way.
template <int CH, bool Long = false>
[[gnu::always_inline]] inline void prefetchRun(const detail::KernelSource<CH>& src, std::int64_t lo, std::int64_t hi,
                                               bool forward) noexcept {
  const std::int64_t span = std::min<std::int64_t>(hi - lo + 1, 2048);
  const std::int64_t from = std::max<std::int64_t>(forward ? lo : lo - span, 0);
  const std::int64_t to = std::min<std::int64_t>(forward ? hi + span : hi, std::int64_t(src.frames) - 1);
  prefetchLines<CH, Long>(src, from, to);
}
// The same for a forward call that goes on from the call before, which asked for its taps
// already (the run after its own, as long again): only the run after this one's is asked, from
// the line after its last tap's.
template <int CH>
[[gnu::always_inline]] inline void prefetchAhead(const detail::KernelSource<CH>& src, std::int64_t lo,
                                                 std::int64_t hi) noexcept {
  const std::int64_t span = std::min<std::int64_t>(hi - lo + 1, 2048);
  const std::int64_t to = std::min<std::int64_t>(hi + span, std::int64_t(src.frames) - 1);
  prefetchLines(src, hi + 16, to);
}

// prefetchAhead's lines for a forward call whose taps lo .. hi passed its tests, without its
// bounds: a prefetch neither faults nor changes a frame, and the asks stay one a line of the
// run after this one's, as long again.
template <int CH>
[[gnu::always_inline]] inline void prefetchNext(const detail::KernelSource<CH>& src, std::int64_t lo,
                                                std::int64_t hi) noexcept {
  prefetchLines(src, hi + 16, 2 * hi - lo + 1);
}

// A pitch on the move takes its ratios and positions in one pass with the smoothing (see
// runChunked) where the kernels have eight lanes; with four, that pass took longer than the
// loops one after another.
#if defined(__AVX2__)
constexpr bool fusedMoves = true;

// Eight frames of a pitch on the move: their ratios r[k] = pow2(x[k]) base from their pitches
// in octaves, side by side.
[[gnu::always_inline]] inline void movingRatios8(const float* x, float base, float* r) noexcept {
  _mm256_storeu_ps(r, _mm256_mul_ps(detail::pow2Eight(x), _mm256_set1_ps(base)));
}

// Then their positions: p[k + 1] after frame k's step of s r[k] from q, which moves on, the
// steps added one after another as frame by frame. The direction s is 1 or -1, so its product
// is r[k] with its sign bit flipped by `flip` (s's sign in every lane): no multiply. Answers
// the frames whose positions meet an edge, one bit each. Steps of one sign (Monotone) move the
// positions one way, so an edge's test, true for all positions past a bound or for all short
// of it, is true for one of the eight only if it is for the first or the last: the rest are
// tested only then.
[[gnu::always_inline]] inline __m256 directionFlip(float s) noexcept { return _mm256_set1_ps(s < 0 ? -0.0f : 0.0f); }
template <bool Monotone = false>
[[gnu::always_inline]] inline unsigned movingSteps8(const float* r, __m256 flip, double& q, double* p,
                                                    const Edges& edges) noexcept {
  const __m256 rv = _mm256_xor_ps(_mm256_loadu_ps(r), flip);
  const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(rv));
  const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(rv, 1));
  const double q0 = q + lo[0], q1 = q0 + lo[1], q2 = q1 + lo[2], q3 = q2 + lo[3];
  const double q4 = q3 + hi[0], q5 = q4 + hi[1], q6 = q5 + hi[2], q7 = q6 + hi[3];
  q = q7;
  const __m256d pa = _mm256_set_pd(q3, q2, q1, q0), pb = _mm256_set_pd(q7, q6, q5, q4);
  _mm256_storeu_pd(p + 1, pa);
  _mm256_storeu_pd(p + 5, pb);
  if constexpr (Monotone)
    if (!edges.either(q0, q7)) return 0;
  return edges.lanes(pa) | edges.lanes(pb) << 4;
}
// The same with each ratio's sign taken as it is made: in rs, s r[k], and with Ratios the ratios
// r (else r[k] is s rs[k]).
template <bool Ratios>
[[gnu::always_inline]] inline void movingRatios8(const float* x, float base, float* r, __m256 flip,
                                                 float* rs) noexcept {
  const __m256 v = _mm256_mul_ps(detail::pow2Eight(x), _mm256_set1_ps(base));
  if constexpr (Ratios) _mm256_storeu_ps(r, v);
  _mm256_storeu_ps(rs, _mm256_xor_ps(v, flip));
}
// movingSteps8<true> from those steps s r[k], each converted from memory on its own (none taken
// out of a vector's lanes) and each position stored as it is made; at an edge the lanes' tests
// read them back. With upOnly (rising steps from a start no lower bound meets, see risesToEdge)
// only the upper bound can be met, and by the last position first.
[[gnu::always_inline]] inline unsigned movingStepsSigned8(const float* rs, double& q, double* p, const Edges& edges,
                                                          bool upOnly) noexcept {
  const double q0 = q + double(rs[0]);
  p[1] = q0;
  double v = q0;
  for (int k = 1; k < 8; ++k) p[k + 1] = v += double(rs[k]);
  q = v;
  if (upOnly ? !(v >= edges.at) : !edges.either(q0, v)) return 0;
  return edges.lanes(_mm256_loadu_pd(p + 1)) | edges.lanes(_mm256_loadu_pd(p + 5)) << 4;
}
// Whether positions that rise from pos (no step below 0) can meet no edge but the upper one: a
// position at or above pos is then never below `below` or at or below `downTo` where pos is not.
[[gnu::always_inline]] inline bool risesToEdge(const Edges& edges, double pos, float s, float base) noexcept {
  return s > 0 && base > 0.0f && pos == pos && !(pos < edges.below) && !(pos <= edges.downTo);
}
#else
constexpr bool fusedMoves = false;
#endif

// Whether a led batch's differences from `reference` hold no NaN and not all the same value,
// frame by frame: out of line, where the one test of its last frame cannot tell.
[[gnu::noinline, gnu::cold]] bool ledTests(const float* sm, int m, float reference) noexcept {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(sm[0] - reference);
  std::uint32_t nan = 0, moved = 0;
  // The NaN test as a float compare: fewer instructions than the bits take.
  for (int j = 0; j < m; ++j) {
    const float dj = sm[j] - reference;
    nan |= std::uint32_t(dj != dj);
    moved |= std::bit_cast<std::uint32_t>(dj) ^ first;
  }
  return !nan && moved;
}

// One step of the pitch smoothing, its value hidden from the vectorizer: of a run of steps GCC
// would else store the values made again side by side, from the steps before them (a second
// multiply and add per eight and the shuffles that join their inputs).
[[gnu::always_inline]] inline float smoothStep(float x, float coefficient, float w) noexcept {
  float v = x * coefficient + w;
#if defined(__SSE2__) && defined(__GNUC__)
  asm("" : "+x"(v));
#endif
  return v;
}

// The reader of a call of runChunked: at level 3, mono, with the taps by a seam and the bands
// the play kept. Kept (sincCall's), stereo keeps the bands too: each call searched again for
// the band its first eight lay in.
template <int Q, int CH, bool Kept = CH == 1>
[[gnu::always_inline]] inline detail::FrameReader<Q, CH> frameReader(const detail::KernelSource<CH>& src,
                                                                     PlayInfo& play) noexcept {
  if constexpr (Q == 3 && Kept) {
    detail::KeptReads& kept = static_cast<RamPlayInfo<3>&>(play).kept;
    return detail::FrameReader<Q, CH>(src, kept.taps, kept.bands);
  } else {
    return detail::FrameReader<Q, CH>(src);
  }
}

// High's moving runs through a forward loop's wraps, read as one run of the reader. Out of
// line: inlined, their reads came out longer.
template <int Q, int CH>
[[gnu::noinline]] void readThroughWraps(const detail::FrameReader<Q, CH>& reader, const double* p, const float* r,
                                        int count, const LoopWrap* wrap, double ls, double le, float* o0,
                                        float* o1) noexcept {
  reader.run(p, r, 1, count, wrap, ls, le, o0, o1);
}

// The paths without loop modulation, in batches of frames: first the ratios of the whole batch
// (one exact pass of the pitch smoothing, then the powers of two side by side), then the
// positions up to the first frame whose step meets a loop end, a slice edge or the range end,
// then the reads. The frames come out exactly as frame by frame.
template <int Q, int CH, Path P, bool Looping>
RenderResult runChunked(const Setup& k, const detail::KernelSource<CH>& src, PlayInfo& play,
                        Oscillator::PlayState& st) noexcept {
  static_assert(P != Path::Full);
  // A pitch on the move below sinc (with the one-pass moves) goes in batches of twice that: a
  // call of 512 frames is one batch, read in its own pass (see readBelow) after one set-up, where
  // two batches paid two and the first one's reads came after its pass.
  constexpr int Batch = fusedMoves && Q < 3 && P == Path::Pitch ? 2 * chunkBatch : chunkBatch;
  // The steps of the next batch's smoothing per eight frames of the moving pass and per eight
  // of the reads: the chain's latency spread over both.
  [[maybe_unused]] constexpr int ReadSteps = Q < 3 ? 2 : 0, FusedSteps = 8 - ReadSteps;
  // Below sinc, with the one-pass moves, a pitch on the move smooths each batch in its own
  // moving pass, two eights or more ahead of the positions, the reads before it having made the
  // first steps: a lead of a few eights in place of a whole batch, which found no work to hide
  // behind. The batch's tests of its differences, which need all of its smoothing, come after
  // the pass, and a batch that fails them (a NaN, a pitch that did not move) goes on as before
  // from the smoothing, the pass's ratios and positions unused. Its batches stay full (and twice
  // the others'): the lead does not grow with them, and each costs a set-up.
  constexpr bool LeadMoves = fusedMoves && Q < 3;
  constexpr int MovingBatch = LeadMoves ? Batch : Q < 3 ? 128 : 64;
  // Whether the led pass stores its ratios, or only its steps: a mono play's pass came out
  // longer without the ratios' stores (its loops' registers went otherwise).
  [[maybe_unused]] constexpr bool KeepRatios = CH == 1;
  const detail::FrameReader<Q, CH> reader = frameReader<Q, CH>(src, play);
  float* const o0 = k.out[0] + k.offset;
  float* const o1 = CH == 2 ? k.out[1] + k.offset : nullptr;

  double pos = k.pos;
  float dir = st.direction < 0 ? -1.0f : 1.0f;
  Mode mode = k.mode;
  const double rs = k.rs, re = k.re, ls = k.ls, le = k.le;

  // Pitch follower: the control block of the next frame, the frames left in it, and the
  // smoothing's weight of its value.
  float smoothed = 0, coefficient = 0, inputWeight = 0;
  const float* pitchSrc = &zeroInput;
  int blockLeft = k.blockLength;
  float lastDifference = noDifference, ratio = 1.0f;
  if constexpr (P == Path::Constant) {
    const float d = -k.reference;
    if (d < lastDifference || d > lastDifference) ratio = heldRatio(play, d * centsToOctaves, k.baseRatio);
  } else {
    smoothed = st.inputValues[0];
    coefficient = k.coefficient;
    if (st.inputBuffers[0]) pitchSrc = st.inputBuffers[0];
    inputWeight = (1.0f - coefficient) * *pitchSrc;
  }

  LoopWrap wrap;
  if constexpr (Looping) {
    wrap.first = std::int32_t(std::trunc(ls));
    wrap.length = std::max<std::int32_t>(1, std::int32_t(std::trunc(le)) - wrap.first);
  }

  // The smoothed pitch of this batch's frames and of the next batch's, which the smoothing,
  // serial as it must be, works out in the shadow of this batch's position loop; the inputs'
  // weights of the next batch's frames.
  // With LeadMoves the inputs' weights of the next batch go to wn, made before this batch's
  // reads, which start its smoothing.
  float smA[Batch], smB[Batch], wA[Batch + 16], wB[Batch + 16];
  float* w = wA;
  [[maybe_unused]] float* wn = wB;
  float* sm = smA;
  float* ahead = smB;
  int aheadCount = 0, aheadDone = 0;
  float x = smoothed;
  // The inputs' weights of the next `count` frames; a smoothing already at the fixed point of
  // one weight for all of them stays there, and those frames are smoothed at once.
  auto weights = [&](int count) noexcept {
    float* const to = LeadMoves ? wn : w;
    bool one = true;
    for (int j = 0; j < count;) {
      if (blockLeft == 0) {
        if (pitchSrc != &zeroInput) ++pitchSrc;
        const float next = (1.0f - coefficient) * *pitchSrc;
        one = one && std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(inputWeight);
        inputWeight = next;
        blockLeft = k.blockLength;
      }
      const int e = std::min(count, j + blockLeft);
      blockLeft -= e - j;
#if defined(__AVX2__)
      // Whole sixteens (e is past j): those past e are written again by the next block or
      // never read.
      static_assert(MovingBatch + 15 <= Batch + 16);
      const __m256 v = _mm256_set1_ps(inputWeight);
      float* t = to + j;
      do {
        _mm256_storeu_ps(t, v);
        _mm256_storeu_ps(t + 8, v);
        t += 16;
      } while (t < to + e);
      j = e;
#else
      for (; j < e; ++j) to[j] = inputWeight;
#endif
    }
    if (count > 0 && one && std::bit_cast<std::uint32_t>(x * coefficient + to[0]) == std::bit_cast<std::uint32_t>(x)) {
      for (int j = 0; j < count; ++j) ahead[j] = x;
      aheadDone = count;
    }
  };
  auto finish = [&](int n, int inBatch) noexcept {
    if constexpr (P != Path::Constant) st.inputValues[0] = inBatch > 0 ? sm[inBatch - 1] : smoothed;
    return RenderResult{std::uint8_t(CH), n};
  };
  // A pitch on the move goes in shorter batches: each batch's smoothing, serial as it is, runs
  // in the shadow of the position loop before it, and only the first batch's is left in the
  // open. With the one-pass moves a long call starts with a quarter batch and doubles up to the
  // full one, each batch's passes then taking twice the next one's steps per eight: little of
  // the smoothing is left before the first reads, and little of the reads after the last steps.
  // (Frame by frame, at one step a frame, half of them would wait for the batch's end.)
  // With LeadMoves none of this: each batch's smoothing is its own.
  int batch = Batch;
  int per = 1;  // the next batch's smoothing steps per eight, in units of FusedSteps and ReadSteps
  if constexpr (P == Path::Pitch) {
    // A pitch that stands took the constant path (pitchStands).
    batch = fusedMoves && !LeadMoves && k.frames > MovingBatch ? MovingBatch / 4 : MovingBatch;
    aheadCount = LeadMoves ? 0 : std::min(batch, k.frames);
    weights(aheadCount);
    // Four steps a turn, then the rest: the chain waits on itself all the same, with a quarter
    // of the loop's counting. (With LeadMoves there are none here.)
    if constexpr (!LeadMoves)
      for (; aheadDone + 4 <= aheadCount; aheadDone += 4)
        for (int i = 0; i < 4; ++i) ahead[aheadDone + i] = x = smoothStep(x, coefficient, w[aheadDone + i]);
    for (; aheadDone < aheadCount; ++aheadDone) ahead[aheadDone] = x = x * coefficient + w[aheadDone];
  }

  double p[Batch + 1 + fillPast];
  float r[Batch];
  [[maybe_unused]] float steps[Batch];  // a led pass's s r[k]
  bool oneRatio = P == Path::Constant;  // every frame of the batch at `ratio`
  // The batch's ratios none below 0 and no NaN (the sinc's moving pass from a base above 0):
  // forwards, its runs' positions never fall.
  [[maybe_unused]] bool ratiosRise = false;
  // The frames of the batch its led pass read (from its first).
  [[maybe_unused]] int passRead = 0;
  int n = 0;
  while (n < k.frames) {
    const int m = std::min(batch, k.frames - n);
    // The positions of the whole batch in p already, and its first frame whose step meets an
    // edge (-1: none).
    bool planned = false;
    int edge = -1;
    // The edges of the batch's first run; a run after an edge makes its own.
    const Edges batchEdges(dir, loops(mode), slices(mode), rs, re, ls, le);
    if constexpr (P == Path::Pitch) {
      if constexpr (Q >= 3) ratiosRise = false;
      int smDone = m;  // this batch's frames smoothed
      if constexpr (LeadMoves) {
        // This batch's weights (the first batch's made here) and the smoothing the reads before
        // made of it; a settled smoothing fills it at once.
        if (n == 0) {
          aheadCount = m;
          aheadDone = 0;
          weights(m);
        }
        std::swap(sm, ahead);
        std::swap(w, wn);
        smDone = aheadDone;
        aheadCount = aheadDone = 0;
      } else {
        std::swap(sm, ahead);
        batch = std::min(2 * batch, MovingBatch);
        aheadCount = std::min(batch, k.frames - n - m);
        aheadDone = 0;
        per = aheadCount > m ? 2 : 1;
        weights(aheadCount);
      }
      auto smoothTo = [&](int to) noexcept {
        for (; smDone < to; ++smDone) sm[smDone] = x = x * coefficient + w[smDone];
      };
      // The ratios side by side. A difference equal to the last one keeps the ratio before,
      // which is the same power of two unless the difference is a NaN or, at the first frame,
      // equals the mark that nothing was computed yet: such batches go frame by frame.
      // A pitch that has settled leaves every difference as it was.
      float d[Batch], xs[Batch];
      const float base = k.baseRatio;
      // The moving pass, run before the batch's tests: its ratios and positions are used only
      // if they pass, j, q and edge being where it left them.
      bool led = false;
      [[maybe_unused]] int jLed = 0;
      [[maybe_unused]] double qLed = pos;
#if defined(__AVX2__)
      if (LeadMoves && smDone < m && std::isfinite(base) && base != 0.0f) {
        // A batch's first sixteen from its start (the common case) without the loop's counting.
        // (Constexpr: the sinc levels, which never come here, keep their code as it was.)
        if constexpr (!LeadMoves) {
          smoothTo(std::min(m, 16));
        } else if (smDone == 0 && m >= 16) {
          for (int i = 0; i < 16; ++i) sm[i] = x = smoothStep(x, coefficient, w[i]);
          smDone = 16;
        } else {
          smoothTo(std::min(m, 16));
        }
        const float d0 = sm[0] - k.reference;
        if (d0 < lastDifference || d0 > lastDifference) {
          // As the pass below, each eight's ratios a turn ahead of its positions, and its
          // smoothing a turn ahead of its ratios.
          const int eights = m & ~7;
          auto octaves = [&](int j) __attribute__((always_inline)) {
            for (int i = 0; i < 8; ++i) xs[j + i] = (sm[j + i] - k.reference) * centsToOctaves;
          };
          const float s = dir;
          const Edges& edgeAt = batchEdges;
          // (Not in a loop, where short calls came out longer with the test of a flag each eight.)
          const bool upOnly = !Looping && risesToEdge(edgeAt, pos, s, base);
          const __m256 flip = directionFlip(s);
          double q = pos;
          int j = 0;
          if (eights > 0) {
            // Side by side by hand: left to itself, GCC takes these differences one by one, to
            // share d0's.
            if constexpr (LeadMoves)
              _mm256_storeu_ps(xs, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(sm), _mm256_set1_ps(k.reference)),
                                                 _mm256_set1_ps(centsToOctaves)));
            else
              octaves(0);
            movingRatios8<KeepRatios>(xs, base, r, flip, steps);
          }
          if (eights > 8) octaves(8);
          // The turns' bounds as limits of j, and the edge in a local: each test one compare.
          const int octavesTo = eights - 16, ratiosTo = eights - 8;
          int ledEdge = -1;
          const int smoothFrom = m - 8;
          // The last batch has no next one's smoothing to go on in its reads, which then ran
          // after its own smoothing's end: its pass reads its eights in that smoothing's shadow,
          // while no edge was met and the positions, rising from pos with a base above 0, stay
          // below readBelow, inside the plain taps. The reads after the pass start where these
          // ended.
          double readBelow = -1;
          if constexpr (!Looping && LeadMoves)
            if (n + m == k.frames && s > 0 && base > 0.0f && !src.xfActive && pos >= tapsBefore(Q))
              readBelow = std::min(double(src.frames) - tapsAfter(Q), 0x1p31 - 16);
          const float* const chs[2] = {src.s[0], src.s[CH - 1]};
          int readTo = 0;
          constexpr int Lag = 32;
          p[0] = pos;
          auto passEight = [&](int j) __attribute__((always_inline)) {
            if (smDone <= smoothFrom) {
              float* const a = sm + smDone;
              const float* const wa = w + smDone;
              for (int i = 0; i < 8; ++i) a[i] = x = smoothStep(x, coefficient, wa[i]);
              smDone += 8;
            } else {
              smoothTo(m);
            }
            if (j < octavesTo) octaves(j + 16);
            if (j < ratiosTo) movingRatios8<KeepRatios>(xs + j + 8, base, r + j + 8, flip, steps + j + 8);
            if (ledEdge < 0)
              if (const unsigned e = movingStepsSigned8(steps + j, q, p + j, edgeAt, upOnly); e != 0)
                ledEdge = j + std::countr_zero(e);
          };
          // In a loop of its own, so that the other batches' pass keeps its registers. An eight
          // is read Lag frames behind its positions: their stores, one by one, have left the core
          // by then, where a load just after them waited for them to. The positions rise: once an
          // edge or readBelow is met no later eight is read, and the rest go the plain pass's way.
          if constexpr (LeadMoves && !Looping) {
            if (readBelow > 0) {
              float* const ra = o0 + n;
              float* const rb = CH == 2 ? o1 + n : nullptr;
              for (; j < eights && ledEdge < 0 && q < readBelow; j += 8) {
                if (j >= Lag) {
                  using R = detail::BatchReader<Q, CH>;
                  const double* const pr = p + j - Lag;
                  const detail::Near8 nr(pr);
                  if (nr.fits)
                    for (int c = 0; c < CH; ++c)
                      _mm256_storeu_ps((c == 0 ? ra : rb) + (j - Lag), R::close8(nr, chs[c]));
                  else
                    R::gathered8(chs, pr, ra + (j - Lag), CH == 2 ? rb + (j - Lag) : nullptr);
                }
                passEight(j);
              }
              readTo = std::max(0, j - Lag);
            }
          }
          for (; j < eights; j += 8) passEight(j);
          edge = ledEdge;
          jLed = j;
          qLed = q;
          led = true;
          passRead = readTo;
        }
      }
#endif
      smoothTo(m);
      if constexpr (LeadMoves) {
        // The next batch's weights, now that the smoothing stands at this batch's end.
        aheadCount = std::min(batch, k.frames - n - m);
        weights(aheadCount);
      }
      std::uint32_t nan = 0, moved = 0;
      const std::uint32_t first = std::bit_cast<std::uint32_t>(sm[0] - k.reference);
      if (led) {
        // The pass made the eights' octaves: only the tests, and the frames short of an eight.
        // A NaN the smoothing makes stays to the batch's end (NaN times or plus anything is
        // NaN), so with a finite reference a last difference that is a number and differs from
        // the first passes both tests at once; else every frame is tested.
        const float dl = sm[m - 1] - k.reference;
        if ((std::isfinite(k.reference) && dl == dl && std::bit_cast<std::uint32_t>(dl) != first) ||
            ledTests(sm, m, k.reference))
          moved = 1;
        else
          nan = 1;
        d[0] = sm[0] - k.reference;
        d[m - 1] = sm[m - 1] - k.reference;
        for (int j = jLed; j < m; ++j) xs[j] = (sm[j] - k.reference) * centsToOctaves;
        if (nan || !moved) {
          led = false;
          edge = -1;
          nan = moved = 0;
          passRead = 0;
        }
      }
      if (!led)
        for (int j = 0; j < m; ++j) {
          d[j] = sm[j] - k.reference;
          xs[j] = d[j] * centsToOctaves;
          nan |= std::uint32_t(d[j] != d[j]);
          moved |= std::bit_cast<std::uint32_t>(d[j]) ^ first;
        }
      // m is at least 1, so d[0] is set; GCC loses that once the batch doubles.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
      const bool changed = d[0] < lastDifference || d[0] > lastDifference;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
      if (led) {
        // The pass above made the eights; the frames short of one here.
        const float s = dir;
        const Edges& edgeAt = batchEdges;
        double q = qLed;
        int j = jLed;
        // Without the ratios the pass kept only the steps s r: the ratios back for the runs past
        // the edge.
        if (!KeepRatios && edge >= 0)
          for (int i = edge + 1; i < j; ++i) r[i] = s * steps[i];
        if (j < m) {
          detail::pow2Batch(xs + j, r + j, m - j);
          for (; j < m; ++j) {
            r[j] *= base;
            if (edge >= 0) continue;
            p[j + 1] = q += double(s * r[j]);
            if (edgeAt(q)) edge = j;
          }
        }
        lastDifference = d[m - 1];
        ratio = KeepRatios || jLed < m ? r[m - 1] : s * steps[m - 1];
        oneRatio = false;
        planned = true;
      } else if (!nan && !moved) {
        // One difference for the whole batch: at most one power of two.
        if (changed) {
          ratio = heldRatio(play, xs[0], base);
          lastDifference = d[0];
        }
        for (int j = 0; j < m; ++j) r[j] = ratio;
        oneRatio = true;
      } else if (fusedMoves && !LeadMoves && !nan && changed && std::isfinite(base) && base != 0.0f) {
        // A pitch on the move: the ratios, the next batch's smoothing and the positions to the
        // batch's end in one pass, eight frames at a time. The smoothing is one long chain of
        // dependent steps; the powers of two and the positions are done while it waits. Past the
        // first frame whose step meets an edge the positions are of no use: the run ends there,
        // as the frame-by-frame loop below would end it. A finite base other than zero makes
        // every step of s's sign or none and no NaN: the positions move one way.
        oneRatio = false;
        if constexpr (Q >= 3) ratiosRise = base > 0.0f;
        const float s = dir;
        const Edges& edgeAt = batchEdges;
        double q = pos;
        int j = 0;
#if defined(__AVX2__)
        // Each eight's ratios one turn ahead of their positions: the two do not wait on each
        // other within a turn.
        const int eights = m & ~7;
        const __m256 flip = directionFlip(s);
        if (eights > 0) movingRatios8(xs, base, r);
        for (; j < eights; j += 8) {
          for (int t = 0; t < per; ++t) {
            if (aheadDone + FusedSteps <= aheadCount) {
              float* const a = ahead + aheadDone;
              const float* const wa = w + aheadDone;
              // (Constexpr: the levels that lead, which never come here, keep their code.)
              if constexpr (LeadMoves)
                for (int i = 0; i < FusedSteps; ++i) a[i] = x = x * coefficient + wa[i];
              else
                for (int i = 0; i < FusedSteps; ++i) a[i] = x = smoothStep(x, coefficient, wa[i]);
              aheadDone += FusedSteps;
            } else {
              for (; aheadDone < aheadCount; ++aheadDone) ahead[aheadDone] = x = x * coefficient + w[aheadDone];
            }
          }
          if (j + 8 < eights) movingRatios8(xs + j + 8, base, r + j + 8);
          // Past the edge only the ratios are of use: the run ends there, the next makes its own.
          if (edge < 0)
            if (const unsigned e = movingSteps8<true>(r + j, flip, q, p + j, edgeAt); e != 0)
              edge = j + std::countr_zero(e);
        }
#endif
        if (j < m) {
          detail::pow2Batch(xs + j, r + j, m - j);
          for (; j < m; ++j) {
            r[j] *= base;
            if (edge >= 0) continue;
            p[j + 1] = q += double(s * r[j]);
            if (edgeAt(q)) edge = j;
          }
        }
        lastDifference = d[m - 1];
        ratio = r[m - 1];
        planned = true;
      } else {
        oneRatio = false;
        detail::pow2Batch(xs, r, m);
        if (!nan && changed) {
          for (int j = 0; j < m; ++j) r[j] *= base;
          lastDifference = d[m - 1];
          ratio = r[m - 1];
        } else {
          float last = lastDifference, rt = ratio;
          for (int j = 0; j < m; ++j) {
            if (d[j] < last || d[j] > last) {
              rt = r[j] * base;
              last = d[j];
            }
            r[j] = rt;
          }
          lastDifference = last;
          ratio = rt;
        }
      }
    }

    int j0 = 0;
    // High's first frame of the runs whose reads wait for the next run's (-1: none).
    [[maybe_unused]] int carried = -1;
    while (j0 < m) {
      // Positions up to the first frame whose step meets an edge.
      const float s = dir;
      const bool looping = loops(mode), slicing = slices(mode);
      const Edges edgeAt = j0 == 0 ? batchEdges : Edges(s, looping, slicing, rs, re, ls, le);
      p[j0] = pos;
      int count = m - j0;
      bool event = false;
      const double step = double(s * ratio);
      const double base = pos;
      // Exact steps on a fine enough grid go to the batch reader as integers: then p is not
      // written, each frame's position being base + j step.
      bool stepped = false;
      if (planned) {
        planned = false;  // at j0 = 0 only
        if (edge >= 0) {
          count = edge + 1;
          event = true;
        }
      } else if (bool fine = false; oneRatio && ((fine = fineSteps(pos, step, m - j0)) || exactSteps(pos, step, m - j0))) {
        // Every sum exact: the positions side by side, the same values as one by one. They
        // move one way, so past the first frame the edge test turns true once and stays so:
        // the first frame that meets an edge is found by halving.
        if constexpr (detail::BatchReader<Q, CH>::steps) stepped = fine || fixedSteps(pos, step);
        auto q = [&](int j) noexcept { return base + double(j - j0) * step; };
        if (edgeAt(q(j0 + 1))) {
          count = 1;
          event = true;
        } else if (edgeAt(q(m))) {
          // No edge at p[j0 + 1], an edge at p[m]: the first frame past the nearest bound ahead
          // is a guess a frame or so off, moved to the first edge by the tests themselves.
          double bound = s > 0 ? re : rs;
          if (looping || slicing) bound = s > 0 ? std::min(bound, le) : std::max(bound, ls);
          const double steps = std::clamp((bound - base) / step, 2.0, double(m - j0));
          int hi = j0 + int(ceilOf(steps));
          while (hi > j0 + 2 && edgeAt(q(hi - 1))) --hi;
          while (hi < m && !edgeAt(q(hi))) ++hi;
          count = hi - j0;
          event = true;
        }
        // Only this run's positions: after a loop's wrap the next run makes its own.
        if (!stepped) fillSteps(p + j0 + 1, pos, step, count);
      } else {
        // The running position in a register: read back from p, each step would wait on the
        // store before it.
        double q = pos;
        int j = j0;
#if defined(__AVX2__)
        // A pitch on the move past a wrap: eight steps at a time, as the planned pass takes them.
        if constexpr (P == Path::Pitch) {
          for (; j + 8 <= m; j += 8) {
            if constexpr (!LeadMoves)
              for (int i = 0; i < 8 && aheadDone < aheadCount; ++i, ++aheadDone)
                ahead[aheadDone] = x = x * coefficient + w[aheadDone];
            if (const unsigned e = movingSteps8(r + j, directionFlip(s), q, p + j, edgeAt); e != 0) {
              count = j + std::countr_zero(e) + 1 - j0;
              event = true;
              break;
            }
          }
        }
#endif
        for (; !event && j < m; ++j) {
          q += P == Path::Constant ? step : double(s * r[j]);
          p[j + 1] = q;
          if constexpr (P == Path::Pitch && !LeadMoves) {
            if (aheadDone < aheadCount) {
              x = x * coefficient + w[aheadDone];
              ahead[aheadDone++] = x;
            }
          }
          if (edgeAt(q)) {
            count = j + 1 - j0;
            event = true;
            break;
          }
        }
      }

      // Read and write the frames. Travel backwards steps the position back; the samples
      // keep their sign.
      const double* pj = p + j0;
      auto at = [&](int j) noexcept { return !stepped ? pj[j] : j == 0 ? base : base + double(j) * step; };
      float* const w0 = o0 + n + j0;
      float* const w1 = CH == 2 ? o1 + n + j0 : nullptr;
      // The frames the led pass read, at the first run (which holds them: none meets an edge).
      const int readFrom = j0 == 0 ? passRead : 0;
      passRead = 0;
      int done = readFrom;
      auto readOne = [&](int j) noexcept {
        float value[2];
        // (The readers below sinc take no ratio; a led batch keeps none for its eights.)
        const float rj = P == Path::Constant || Q < 3 ? ratio : r[j0 + j];
        const double q = at(j);
        if constexpr (Looping) {
          reader.read(q, rj, (ls <= q && q < le) ? &wrap : nullptr, value);
        } else {
          reader.read(q, rj, nullptr, value);
        }
        w0[j] = value[0];
        if constexpr (CH == 2) w1[j] = value[1];
      };
      const double pa = std::min(at(readFrom), at(count - 1)), pb = std::max(at(readFrom), at(count - 1));
      const std::int64_t lo = std::int64_t(pa) - tapsBefore(Q), hi = std::int64_t(pb) + tapsAfter(Q);
      // At the sinc levels every call comes here: a forward call's first run goes on from the
      // call before, which asked for its taps, so only the run after it is asked for.
      if (Q >= 3 && n == 0 && j0 == 0 && s > 0) prefetchAhead(src, lo, hi);
      else prefetchRun<CH, LeadMoves && P == Path::Pitch>(src, lo, hi, s > 0);
      [[maybe_unused]] int plainTo = 0;  // frames done .. plainTo have plain taps
      if constexpr (detail::BatchReader<Q, CH>::available) {
        // A run whose taps are all plain is read several frames at a time.
        bool plain = count - readFrom >= 4 && hi < 0x7fffffff && src.plain(lo, hi);
        int first = readFrom, last = count;  // the frames read several at a time
        if constexpr (Looping) {
          if (plain && pb >= ls && pa < le && !(lo >= wrap.first && hi < std::int64_t(wrap.first) + wrap.length)) {
            // A run inside the loop up to its end, or just past its start: only the frames
            // whose taps wrap go one by one. The positions move one way, so when the first and
            // the last of the rest are in the loop with their taps inside the wrap, so are all
            // between them.
            const std::int64_t wrapEnd = std::int64_t(wrap.first) + wrap.length;
            auto inLoop = [&](double q) noexcept { return ls <= q && q < le; };
            auto fits = [&](double q) noexcept {
              const std::int64_t i = std::int64_t(q);
              return i - tapsBefore(Q) >= wrap.first && i + tapsAfter(Q) < wrapEnd;
            };
            while (first < count && inLoop(at(first)) && !fits(at(first))) ++first;
            while (last > first && inLoop(at(last - 1)) && !fits(at(last - 1))) --last;
            plain = last - first >= 4 && inLoop(at(first)) && inLoop(at(last - 1)) && fits(at(first)) &&
                    fits(at(last - 1));
          }
        }
        if (plain) {
          for (int j = readFrom; j < first; ++j) readOne(j);
          // Forwards at ratios up to 1 (the batch's last, for a pitch on the move) the frames
          // step by at most 1; the reader checks each eight of them all the same.
          const bool near = s > 0 && ratio <= 1.0f;
          if (stepped) {
            const auto fixedStep = std::int64_t(step * 0x1p31);
            done = first + detail::BatchReader<Q, CH>::readSteps(src, std::int64_t(base * 0x1p31) + first * fixedStep,
                                                               fixedStep, last - first, w0 + first,
                                                               w1 ? w1 + first : nullptr, near);
          } else if constexpr (P == Path::Pitch && LeadMoves) {
            // The next batch's smoothing goes on between the eights; the last batch, with no
            // next, reads without the eights' tests.
            if (aheadDone < aheadCount) {
              auto turn = [&]() noexcept {
                if (aheadDone + ReadSteps <= aheadCount) {
                  float* const a = ahead + aheadDone;
                  const float* const wa = wn + aheadDone;
                  for (int i = 0; i < ReadSteps; ++i) a[i] = x = x * coefficient + wa[i];
                  aheadDone += ReadSteps;
                }
              };
              done = first + detail::BatchReader<Q, CH>::read(src, pj + first, last - first, w0 + first,
                                                              w1 ? w1 + first : nullptr, near, turn);
            } else {
              done = first + detail::BatchReader<Q, CH>::read(src, pj + first, last - first, w0 + first,
                                                              w1 ? w1 + first : nullptr, near);
            }
          } else {
            // The next batch's smoothing goes on between the eights.
            auto turn = [&]() noexcept {
              if constexpr (P == Path::Pitch && !LeadMoves && ReadSteps > 0) {
                for (int t = 0; t < per; ++t) {
                  if (aheadDone + ReadSteps <= aheadCount) {
                    float* const a = ahead + aheadDone;
                    const float* const wa = w + aheadDone;
                    for (int i = 0; i < ReadSteps; ++i) a[i] = x = x * coefficient + wa[i];
                    aheadDone += ReadSteps;
                  }
                }
              }
            };
            done = first + detail::BatchReader<Q, CH>::read(src, pj + first, last - first, w0 + first,
                                                            w1 ? w1 + first : nullptr, near, turn);
          }
          plainTo = last;
        }
      } else if constexpr (Q >= 3) {
        const LoopWrap* wj = Looping ? &wrap : nullptr;
        // Two channels stepping forwards: the positions rise, and the eights take the band test.
        if constexpr (P == Path::Constant && CH == 2) {
          if (step > 0) reader.template run<false, true>(pj, &ratio, 0, count, wj, ls, le, w0, w1);
          else reader.run(pj, &ratio, 0, count, wj, ls, le, w0, w1);
        } else if constexpr (P == Path::Constant) {
          reader.run(pj, &ratio, 0, count, wj, ls, le, w0, w1);
        } else {
          // A run that ends in a forward loop's wrap inside the batch is read with the next,
          // whose positions follow its own in p: one run of the reader, its eights across the
          // wrap, where each run cost its set-up and its last frames one at a time.
          bool carry = false;
          if constexpr (Looping)
            carry = event && looping && s > 0 && mode == Mode::Forward && j0 + count < m && at(count) >= le;
          if (carry) {
            if (carried < 0) carried = j0;
          } else if (carried >= 0) {
            readThroughWraps(reader, p + carried, r + carried, j0 + count - carried, wj, ls, le, o0 + n + carried,
                             CH == 2 ? o1 + n + carried : nullptr);
            carried = -1;
          } else if (ratiosRise && s > 0) {
            reader.template run<false, true>(pj, r + j0, 1, count, wj, ls, le, w0, w1);
          } else {
            reader.run(pj, r + j0, 1, count, wj, ls, le, w0, w1);
          }
        }
        done = count;
      }
      // The frames short of a whole group, without the tests of their taps.
      if constexpr (requires(const detail::FrameReader<Q, CH>& f, float* v) { f.readPlain(0.0, 1.0f, v); }) {
        for (; done < plainTo; ++done) {
          float value[2];
          reader.readPlain(at(done), P == Path::Constant || Q < 3 ? ratio : r[j0 + done], value);
          w0[done] = value[0];
          if constexpr (CH == 2) w1[done] = value[1];
        }
      }
      for (int j = done; j < count; ++j) readOne(j);
      pos = at(count);
      j0 += count;
      if (!event) continue;

      // The last frame's step met an edge.
      if (looping) {
        if (s > 0 && pos >= le) {
          if (mode == Mode::Forward) {
            pos = wrappedForward(pos, ls, le);
          } else {
            dir = -dir;
            pos = std::min(std::max(pos, le), re);
          }
          ++play.loopPasses;
          if (k.repeats != 0 && play.loopPasses == k.repeats) mode = Mode::None;
        } else if (s < 0 && pos <= ls) {
          if (mode == Mode::Backward) {
            pos = le == ls ? le : le - std::fmod(ls - pos, le - ls);
          } else {
            dir = -dir;
            pos = std::max(pos, rs);
          }
          ++play.loopPasses;
          if (k.repeats != 0 && play.loopPasses == k.repeats) mode = Mode::None;
        }
      } else if (slicing) {
        if (pos >= le || pos < ls) {
          st.done = 1;
          return finish(n + j0, j0);
        }
      }
      if ((dir > 0 && pos >= re) || (dir < 0 && pos < rs)) {
        if constexpr (Q >= 3 && P == Path::Pitch && Looping)
          if (carried >= 0)
            readThroughWraps(reader, p + carried, r + carried, j0 - carried, &wrap, ls, le, o0 + n + carried,
                             CH == 2 ? o1 + n + carried : nullptr);
        st.position = pos;
        st.done = 1;
        return finish(n + j0, j0);
      }
    }
    if constexpr (P == Path::Pitch) {
      smoothed = sm[m - 1];
      if constexpr (!LeadMoves)
        for (; aheadDone < aheadCount; ++aheadDone) ahead[aheadDone] = x = x * coefficient + w[aheadDone];
    }
    n += m;
  }
  st.position = pos;
  st.direction = std::copysign(st.direction, dir);
  return finish(k.frames, 0);
}

// The common call at a standing pitch, run by run: each run up to the first frame whose step
// meets a loop end or the range end, its taps plain (those by the loop's end folded round the
// seam), its steps exact on the fixed-point reader's grid, read without the batches' planning.
// The first run that is not such a run, or that ends in a turn, a backward wrap or a slice's
// edge, and the rest of the call after it, go to runChunked, which plays the same frames from
// wherever it starts. Compiled per direction of travel, which the call cannot change: most of
// its tests ask it.
template <int Q, int CH, bool Looping, bool Forward>
RenderResult standingRuns(const Setup& k, const detail::KernelSource<CH>& src, PlayInfo& play,
                          Oscillator::PlayState& st) noexcept {
  const float d = -k.reference;
  const bool held = d < noDifference || d > noDifference;
  const float ratio = held ? heldRatio(play, d * centsToOctaves, k.baseRatio) : 1.0f;
  const float dir = Forward ? 1.0f : -1.0f;
  const double step = double(dir * ratio);
  // fineSteps' test of the step, once: a step of 2^22 or more fails its bound at any position.
  // A held ratio played forwards brings its step in the grid and that test from the play.
  std::int64_t fixedStep;
  bool stepFine;
  if (held && Forward) {
    fixedStep = play.ratioUnits;
    stepFine = play.ratioFine;
  } else {
    const double stepUnits = step * 0x1p31;
    fixedStep = std::int64_t(stepUnits);
    stepFine = step != 0 && std::fabs(step) < 0x1p22 && double(std::int64_t(stepUnits)) == stepUnits;
  }
  const bool near = dir > 0 && ratio <= 1.0f;
  const double stepSize = std::fabs(step);
  const double rs = k.rs, re = k.re, ls = k.ls, le = k.le;
  const detail::FrameReader<Q, CH> reader(src);
  float* const o0 = k.out[0] + k.offset;
  float* const o1 = CH == 2 ? k.out[1] + k.offset : nullptr;
  LoopWrap wrap;
  if constexpr (Looping) {
    wrap.first = std::int32_t(std::trunc(ls));
    wrap.length = std::max<std::int32_t>(1, std::int32_t(std::trunc(le)) - wrap.first);
  }
  const std::int64_t wrapEnd = std::int64_t(wrap.first) + wrap.length;
  Mode mode = k.mode;
  double pos = k.pos;
  int n = 0;
  while (n < k.frames) {
    const int left = k.frames - n;
    const bool looping = loops(mode);
    // fineSteps(pos, step, left), its step's part done above.
    const double posUnits = pos * 0x1p31;
    if (slices(mode) || !(stepFine && pos >= 0 && pos + double(left) * stepSize < 0x1p22 &&
                          double(std::int64_t(posUnits)) == posUnits))
      break;
    auto q = [&](int j) noexcept { return pos + double(j) * step; };
    // The first frame whose step meets an edge, found as runChunked finds it: Edges' tests
    // for this direction, without those whose bound is none.
    const double forwardEdge = looping ? std::min(re, le) : re;
    auto edgeAt = [&](double v) noexcept {
      if constexpr (Forward) return v >= forwardEdge;
      else return (v < rs) | (looping && v <= ls);
    };
    int count = left;
    bool event = true;
    if (edgeAt(q(1))) {
      count = 1;
    } else if (edgeAt(q(left))) {
      double bound = dir > 0 ? re : rs;
      if (looping) bound = dir > 0 ? std::min(bound, le) : std::max(bound, ls);
      int hi = int(ceilOf(std::clamp((bound - pos) / step, 2.0, double(left))));
      while (hi > 2 && edgeAt(q(hi - 1))) --hi;
      while (hi < left && !edgeAt(q(hi))) ++hi;
      count = hi;
    } else {
      event = false;
    }
    const double next = q(count);
    if (event && looping && (dir > 0 ? next >= le && mode != Mode::Forward : next <= ls)) break;
    // Taps: plain, and in the loop within its wrap but for the frames by its end.
    const double last = q(count - 1);
    const double pa = std::min(pos, last), pb = std::max(pos, last);
    const std::int64_t lo = std::int64_t(pa) - tapsBefore(Q), hi = std::int64_t(pb) + tapsAfter(Q);
    if (!(hi < 0x7fffffff && src.plain(lo, hi))) break;
    int plainTo = count;
    if constexpr (Looping) {
      if (pb >= ls && pa < le && !(lo >= wrap.first && hi < wrapEnd)) {
        if (!(dir > 0 && pa >= ls && pb < le && lo >= wrap.first)) break;
        while (plainTo > 0 && std::int64_t(q(plainTo - 1)) + tapsAfter(Q) >= wrapEnd) --plainTo;
      }
    }
    prefetchRun(src, lo, hi, Forward);
    float* const w0 = o0 + n;
    float* const w1 = CH == 2 ? o1 + n : nullptr;
    int done = detail::BatchReader<Q, CH>::readSteps(src, std::int64_t(pos * 0x1p31), fixedStep, plainTo, w0, w1, near);
    // The frames by the loop's end, short of it, fold their taps onto the loop's first two
    // frames at most: with those plain, a reader that can folds them without the tests of
    // each tap.
    [[maybe_unused]] bool seam = false;
    if constexpr (Looping && requires(const detail::FrameReader<Q, CH>& f, float* v) { f.readSeam(0.0, wrap, v); })
      seam = plainTo < count && wrap.length >= 2 && src.plain(wrap.first, std::int64_t(wrap.first) + 1);
    for (; done < count; ++done) {
      float value[2];
      if (done < plainTo) reader.readPlain(q(done), ratio, value);
      else if constexpr (requires(const detail::FrameReader<Q, CH>& f, float* v) { f.readSeam(0.0, wrap, v); }) {
        if (seam) reader.readSeam(q(done), wrap, value);
        else reader.read(q(done), ratio, &wrap, value);
      } else reader.read(q(done), ratio, &wrap, value);
      w0[done] = value[0];
      if constexpr (CH == 2) w1[done] = value[1];
    }
    n += count;
    pos = next;
    if (!event) continue;
    if (looping && dir > 0 && pos >= le) {
      pos = wrappedForward(pos, ls, le);
      ++play.loopPasses;
      if (k.repeats != 0 && play.loopPasses == k.repeats) mode = Mode::None;
    }
    if ((dir > 0 && pos >= re) || (dir < 0 && pos < rs)) {
      st.position = pos;
      st.done = 1;
      return RenderResult{std::uint8_t(CH), n};
    }
  }
  if (n < k.frames) {
    Setup rest = k;
    rest.pos = pos;
    rest.offset += n;
    rest.frames -= n;
    rest.mode = mode;
    const RenderResult r = runChunked<Q, CH, Path::Constant, Looping>(rest, src, play, st);
    return RenderResult{r.channels, n + r.frames};
  }
  st.position = pos;
  st.direction = std::copysign(st.direction, dir);
  return RenderResult{std::uint8_t(CH), k.frames};
}

// restKeeps of a call's set-up: with Kept, the answer it holds; else asked of its bounds.
template <bool Kept>
[[gnu::always_inline]] inline bool restKeepsIn(const Setup& k, const Oscillator::PlayState& st) noexcept {
  if constexpr (Kept) {
    return k.restKeeps;
  } else {
    if (loops(k.mode) && (k.mode != Mode::Forward || st.direction < 0)) return false;
    // The bounds are whole frames: ls < re is ls <= re - 1 and le > ls is le >= ls + 1, without
    // the sums.
    return !(loops(k.storedMode) || slices(k.storedMode)) ||
           (k.ls >= k.rs && k.ls < k.re && k.le > k.ls && k.le <= k.re);
  }
}

// Loop inputs connected but at rest for the whole call: every value +0 and every control
// block's target 0, so that the ramps stay at +0. The loop bounds then stay where they are (when
// already inside the clamps, or unused) and the direction input never turns the travel, so the
// frames are those of the pitch path. Only for a loop played forwards in forward mode: a direction
// input of +0 makes any backward travel wrap at the loop start, where the pitch path may turn.
// With Kept, the set-up holds the first two tests' answer (restKeeps).
template <bool Kept = false>
inline bool loopInputsAtRest(const Setup& k, const Oscillator::PlayState& st) noexcept {
  if (!restKeepsIn<Kept>(k, st)) return false;
  const int blocks = k.blocks;
  auto bits = [](float v) noexcept { return std::bit_cast<std::uint32_t>(v); };
  const std::uint32_t values = bits(st.inputValues[1]) | bits(st.inputValues[2]) | bits(st.inputValues[3]);
  // A target is 0 when its bits but the sign are: +0 and -0; no branch per block. A call holds
  // a few blocks, too few for a vector loop's set-up to pay.
  std::uint32_t targets = 0;
  const float* const a = st.inputBuffers[1];
  const float* const b = st.inputBuffers[2];
  const float* const c = st.inputBuffers[3];
  if (a && b && c) {
#if defined(__AVX2__)
    // A call of up to eight blocks, as at small host blocks: each row in one load of its
    // blocks' lanes, the others neither read nor tested.
    if (blocks <= 8) {
      const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(blocks), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      auto row = [&](const float* r) noexcept { return _mm256_maskload_epi32(reinterpret_cast<const int*>(r), lanes); };
      const __m256i all = _mm256_or_si256(_mm256_or_si256(row(a), row(b)), row(c));
      return values == 0 && _mm256_testz_si256(all, _mm256_set1_epi32(0x7fffffff));
    }
#endif
#pragma GCC unroll 1
    for (int j = 0; j < blocks; ++j) targets |= bits(a[j]) | bits(b[j]) | bits(c[j]);
  } else {
    // An unconnected row read as its first cell of a zero.
    static constexpr float none = 0.0f;
    const float* const r[3] = {a ? a : &none, b ? b : &none, c ? c : &none};
    const int step[3] = {a ? 1 : 0, b ? 1 : 0, c ? 1 : 0};
#pragma GCC unroll 1
    for (int j = 0; j < blocks; ++j) targets |= bits(r[0][j * step[0]]) | bits(r[1][j * step[1]]) | bits(r[2][j * step[2]]);
  }
  return (values | targets << 1) == 0;
}

// Whether every frame of the call plays at the one smoothed pitch, which stays as it is: then
// its frames are those of the constant path at that pitch, whose reference `k` takes. Asked
// before the pitch path is entered, whose set-up a short call would pay for nothing.
inline bool pitchStands(Setup& k, const Oscillator::PlayState& st) noexcept {
  const float smoothed = st.inputValues[0];
  const float coefficient = k.coefficient;
  const float* const pitchSrc = st.inputBuffers[0] ? st.inputBuffers[0] : &zeroInput;
  const float inputWeight = (1.0f - coefficient) * *pitchSrc;
  bool settled = std::bit_cast<std::uint32_t>(smoothed * coefficient + inputWeight) == std::bit_cast<std::uint32_t>(smoothed);
  if (pitchSrc != &zeroInput) {
    for (int j = 1; settled && j < k.blocks; ++j)
      settled = std::bit_cast<std::uint32_t>(pitchSrc[j]) == std::bit_cast<std::uint32_t>(pitchSrc[0]);
  }
  if (!settled) return false;
  k.reference = -(smoothed - k.reference);
  return true;
}

// Both tests above at once for a call of up to eight control blocks with all four inputs
// connected, as the voices' calls at small host blocks are: true only where loopInputsAtRest
// and pitchStands would both be true, and then `k` takes the reference as pitchStands gives it.
// False says nothing: the tests themselves decide.
template <bool Kept = false>
inline bool inputsStand(Setup& k, const Oscillator::PlayState& st) noexcept {
#if defined(__AVX2__)
  const int blocks = k.blocks;
  if (blocks > 8) return false;
  // The four rows connected, their pointers tested as one vector: four tests and branches
  // less, and no pointer held in a register through the tests.
  static_assert(sizeof(st.inputBuffers) == sizeof(__m256i));
  const __m256i none =
      _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.inputBuffers)), _mm256_setzero_si256());
  if (!_mm256_testz_si256(none, none)) return false;
  if (!restKeepsIn<Kept>(k, st)) return false;
  const float* const p = st.inputBuffers[0];
  const float* const a = st.inputBuffers[1];
  const float* const b = st.inputBuffers[2];
  const float* const c = st.inputBuffers[3];
  auto bits = [](float v) noexcept { return std::bit_cast<std::uint32_t>(v); };
  const float smoothed = st.inputValues[0];
  const float coefficient = k.coefficient;
  const bool settled = bits(smoothed * coefficient + (1.0f - coefficient) * *p) == bits(smoothed);
  const std::uint32_t values = bits(st.inputValues[1]) | bits(st.inputValues[2]) | bits(st.inputValues[3]);
  // The loop rows' targets +0 or -0, the pitch row's all the first one's bits; lanes past the
  // call's blocks neither read nor tested.
  const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(blocks), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  auto row = [&](const float* r) noexcept { return _mm256_maskload_epi32(reinterpret_cast<const int*>(r), lanes); };
  // The loop rows' bits with the signs shifted out: one operation, no mask to build.
  const __m256i loopRows = _mm256_slli_epi32(_mm256_or_si256(_mm256_or_si256(row(a), row(b)), row(c)), 1);
  const __m256i first = _mm256_and_si256(_mm256_set1_epi32(std::int32_t(bits(*p))), lanes);
  const __m256i off = _mm256_or_si256(loopRows, _mm256_xor_si256(row(p), first));
  if (!(settled && values == 0 && _mm256_testz_si256(off, off))) return false;
  k.reference = -(smoothed - k.reference);
  return true;
#else
  (void)k;
  (void)st;
  return false;
#endif
}

// The call's control blocks and the pitch smoothing's weight, for the input tests.
inline void countBlocks(Setup& k) noexcept {
  // A block length that is a power of two, as the voices' is, counts them by a shift and takes
  // its smoothing weight from the table.
  const unsigned b = unsigned(k.blockLength);
  if (std::has_single_bit(b)) {
    const int e = std::countr_zero(b);
    k.blocks = int(unsigned(k.frames + k.blockLength - 1) >> e);
    k.coefficient = powerWeights.w[e];
  } else {
    k.blocks = (k.frames + k.blockLength - 1) / k.blockLength;
    k.coefficient = smoothingWeight(k.blockLength);
  }
}

// inputsStand for a call whose rest keeps (a kept window's or loop's), its blocks a power of
// two frames long as the voices' are: the count and weight made in line, the values before the
// call (the smoothed pitch's step and the loop inputs' +0) tested in the rows' vector, not one
// by one; up to eight blocks, or with Wide nine to sixteen. False also for blocks of another
// length or count, which the caller's own tests take.
template <bool Wide>
[[gnu::always_inline]] inline bool keptInputsStand(int frames, int blockLength, const Oscillator::PlayState& st,
                                                   float& reference) noexcept {
#if defined(__AVX2__)
  const unsigned length = unsigned(blockLength);
  // Blocks of up to 2^24 frames (0 and negatives wrap past it): the blocks' starts below then
  // stay in the lanes' 32 bits.
  if (!(length - 1 < (1u << 24) && (length & (length - 1)) == 0)) return false;
  const int e = std::countr_zero(length);
  // Block k is in the call where frames > k blockLength (frames above 0, as every caller
  // tests): the lanes' compare and the count's bounds take the frames as they come, with no
  // count of blocks made.
  const std::int64_t span = std::int64_t(blockLength) << 3;
  if (Wide ? frames <= span || frames > 2 * span : frames > span) return false;
  const __m256i starts = _mm256_slli_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), e);
  static_assert(sizeof(st.inputBuffers) == sizeof(__m256i));
  const __m256i none =
      _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.inputBuffers)), _mm256_setzero_si256());
  if (!_mm256_testz_si256(none, none)) return false;
  const float* const p = st.inputBuffers[0];
  const float* const a = st.inputBuffers[1];
  const float* const b = st.inputBuffers[2];
  const float* const c = st.inputBuffers[3];
  // Lane 0 the smoothed pitch's next value against its own bits, lanes 1 to 3 the loop inputs'
  // values against +0: the same multiply and add as pitchStands' in each lane.
  static_assert(sizeof(st.inputValues) == sizeof(__m128));
  const __m128 values = _mm_loadu_ps(st.inputValues);
  // The pitch row's first value broadcast for the rows' test.
  const __m256 pitch = _mm256_broadcast_ss(p);
  // Only lane 0's step is tested: made in scalars, with no broadcasts of the weights and no
  // mask, the pitch's first value read as an operand (taken from the broadcast, GCC broadcast it
  // a second time), then lanes 1 to 3 zeroed.
  const float next = st.inputValues[0] * powerWeights.w[e] + powerWeights.target[e] * *p;
  const __m128i valuesOff = _mm_xor_si128(_mm_castps_si128(values), _mm_castps_si128(_mm_set_ss(next)));
  const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(frames), starts);
  auto row = [&](const float* r) noexcept { return _mm256_maskload_epi32(reinterpret_cast<const int*>(r), lanes); };
  const __m256i loopRows = _mm256_slli_epi32(_mm256_or_si256(_mm256_or_si256(row(a), row(b)), row(c)), 1);
  const __m256i first = _mm256_and_si256(_mm256_castps_si256(pitch), lanes);
  __m256i off =
      _mm256_or_si256(_mm256_or_si256(loopRows, _mm256_xor_si256(row(p), first)), _mm256_zextsi128_si256(valuesOff));
  if constexpr (Wide) {
    // The blocks after the eighth: the rows' second eights the same way.
    const __m256i more = _mm256_cmpgt_epi32(_mm256_set1_epi32(frames - int(span)), starts);
    auto second = [&](const float* r) noexcept {
      return _mm256_maskload_epi32(reinterpret_cast<const int*>(r + 8), more);
    };
    const __m256i rows = _mm256_slli_epi32(_mm256_or_si256(_mm256_or_si256(second(a), second(b)), second(c)), 1);
    const __m256i pitchRow = _mm256_xor_si256(second(p), _mm256_and_si256(_mm256_castps_si256(pitch), more));
    off = _mm256_or_si256(off, _mm256_or_si256(rows, pitchRow));
  }
  if (!_mm256_testz_si256(off, off)) return false;
  reference = -(st.inputValues[0] - reference);
  return true;
#else
  (void)frames;
  (void)blockLength;
  (void)st;
  (void)reference;
  return false;
#endif
}
// The same for nine to sixteen blocks, as at host blocks of 512, out of line: its reads held
// the calls of one to eight blocks to more registers. The reference comes back in the answer's
// register, not through memory.
struct KeptStand {
  float reference;
  bool stands;
};
[[gnu::noinline]] inline KeptStand wideKeptInputsStand(int frames, int blockLength, const Oscillator::PlayState& st,
                                                       float reference) noexcept {
  const bool stands = keptInputsStand<true>(frames, blockLength, st, reference);
  return {reference, stands};
}

// keptInputsStand's answer for up to sixteen blocks, the reference moved where they stand.
[[gnu::always_inline]] inline bool keptStands(int frames, int blockLength, const Oscillator::PlayState& st,
                                              float& reference) noexcept {
  if (keptInputsStand<false>(frames, blockLength, st, reference)) return true;
  const KeptStand wide = wideKeptInputsStand(frames, blockLength, st, reference);
  if (wide.stands) reference = wide.reference;
  return wide.stands;
}

template <int Q, int CH>
RenderResult dispatchPath(Setup& k, const detail::KernelSource<CH>& src, PlayInfo& play,
                          Oscillator::PlayState& st) noexcept {
  const bool looping = Q > 0 && (k.storedMode == Mode::Forward || k.storedMode == Mode::Backward);
  // Both input tests walk the call's control blocks.
  if ((st.inputMask & 0x0f) != 0) {
    countBlocks(k);
    if (!inputsStand(k, st)) {
      if ((st.inputMask & 0x0e) != 0 && !loopInputsAtRest(k, st)) {
        k.msToFrames = float(play.info->sampleRate) * 0.001f;
        return looping ? run<Q, CH, Path::Full, true>(k, src, play, st)
                       : run<Q, CH, Path::Full, false>(k, src, play, st);
      }
      // Connected loop inputs smooth the pitch even without a pitch input.
      if (!pitchStands(k, st))
        return looping ? runChunked<Q, CH, Path::Pitch, true>(k, src, play, st)
                       : runChunked<Q, CH, Path::Pitch, false>(k, src, play, st);
    }
  }
  if constexpr (detail::BatchReader<Q, CH>::steps)
    return st.direction < 0
               ? (looping ? standingRuns<Q, CH, true, false>(k, src, play, st)
                          : standingRuns<Q, CH, false, false>(k, src, play, st))
               : (looping ? standingRuns<Q, CH, true, true>(k, src, play, st)
                          : standingRuns<Q, CH, false, true>(k, src, play, st));
  return looping ? runChunked<Q, CH, Path::Constant, true>(k, src, play, st)
                 : runChunked<Q, CH, Path::Constant, false>(k, src, play, st);
}

// A forward call's frames once its tests passed: taps lo .. hi plain and inside the loop's wrap,
// positions pos + j step on the grid, fixedStep the step on it; Next, with the next run's lines
// asked for.
template <int Q, int CH, bool Next = true>
[[gnu::always_inline]] inline void readForward(const detail::KernelSource<CH>& src, float* const* outputs, int offset,
                                               int frames, double pos, double step, float ratio,
                                               std::int64_t fixedStep, std::int64_t lo, std::int64_t hi) noexcept {
  if constexpr (Next) prefetchNext(src, lo, hi);
  float* const w0 = outputs[0] + offset;
  float* const w1 = CH == 2 ? outputs[1] + offset : nullptr;
  int done =
      detail::BatchReader<Q, CH>::readSteps(src, std::int64_t(pos * 0x1p31), fixedStep, frames, w0, w1, ratio <= 1.0f);
  const detail::FrameReader<Q, CH> reader(src);
  for (; done < frames; ++done) {
    float value[2];
    reader.readPlain(pos + double(done) * step, ratio, value);
    w0[done] = value[0];
    if constexpr (CH == 2) w1[done] = value[1];
  }
}

// The pitch in cents a play's root stands for at a key scale (0: none), of the caller's type
// (see forwardStart).
template <class KeyScale>
[[gnu::always_inline]] inline float rootReference(const PlayInfo& play, KeyScale keyScale) noexcept {
  const int root = std::int8_t(play.info->rootKey);
  return float(root * keyScale - (keyScale != 0 ? int(play.info->fineTune) : 0));
}

// A call's outputs, frames, ratio, root and range, as every full set-up starts.
[[gnu::always_inline]] inline void startSetup(Setup& k, const PlayInfo& play, const DSPContext& context,
                                              float* const* outputs, bool stereo, int offset, int frames,
                                              int blockLength, int keyScale) noexcept {
  k.out[0] = outputs[0];
  k.out[1] = stereo ? outputs[1] : nullptr;
  k.offset = offset;
  k.frames = frames;
  k.blockLength = std::max(1, blockLength);
  k.baseRatio = float(play.info->sampleRate) * (1.0f / float(kReferenceRate)) * float(context.rateRatio);
  k.reference = rootReference(play, keyScale);
  k.rs = play.rangeStart;
  k.re = play.rangeEnd;
}

// The loop a call plays, with no mode left once its repeats are done.
[[gnu::always_inline]] inline void setLoop(Setup& k, const Wave::Segment& loopSeg, const PlayInfo& play) noexcept {
  k.ls = loopSeg.start;
  k.le = loopSeg.end;
  k.storedMode = loopSeg.mode;
  k.repeats = loopSeg.repeats;
  k.mode = loopSeg.mode;
  if (k.repeats != 0 && play.loopPasses == k.repeats) k.mode = Mode::None;
}

// The play's samples as a kernel reads them, with no crossfade in force.
template <int CH>
[[gnu::always_inline]] inline detail::KernelSource<CH> plainSource(const PlayInfo& play) noexcept {
  detail::KernelSource<CH> src;
  src.s[0] = play.data->channel(0);
  if constexpr (CH == 2) src.s[1] = play.data->channel(1);
  src.frames = play.data->frames();
  return src;
}

// Where a forward call at a standing pitch starts: the range's end, its first position, the
// loop's bounds and the edge ahead in the loop's mode in force, and the ratio held.
struct ForwardStart {
  double re, pos, ls, le, forwardEdge;
  Mode mode;
  float ratio;
};

// The input tests of dispatchPath where inputsStand says nothing, in its order: false where the
// loop's inputs or the pitch move, with `moving` the path dispatchPath takes for them.
[[gnu::always_inline]] inline bool inputsTested(Setup& k, const Oscillator::PlayState& st, Path& moving) noexcept {
  if ((st.inputMask & 0x0e) != 0 && !loopInputsAtRest<true>(k, st)) {
    moving = Path::Full;
    return false;
  }
  if (!pitchStands(k, st)) {
    moving = Path::Pitch;
    return false;
  }
  return true;
}

// Made with the input tests of dispatchPath, in its order. False where the loop slices or the
// pitch does not stand, with nothing changed but the play's held ratio; where the inputs move,
// `moving` is the path dispatchPath takes for them.
// The key scale as the short it is (the kernels take it widened): an int here moved the
// registers of the sinc loops. Kept, the kept calls' input tests first (see keptStands).
// Wraps: the loop is a forward one of no repeats ending inside the range, as the caller tested.
template <bool Kept = false, bool Wraps = false>
[[gnu::always_inline]] inline bool forwardStart(PlayInfo& play, const DSPContext& context, int frames, int blockLength,
                                                Oscillator::PlayState& st, short keyScale,
                                                const Wave::Segment& loopSeg, ForwardStart& f, Path& moving) noexcept {
  const double rs = play.rangeStart, re = play.rangeEnd;
  double pos = st.position;
  if (pos < rs) pos = rs;
  Mode mode = Wraps ? Mode::Forward : loopSeg.mode;
  if (!Wraps && loopSeg.repeats != 0 && play.loopPasses == loopSeg.repeats) mode = Mode::None;
  if (slices(mode)) return false;
  const double ls = loopSeg.start, le = loopSeg.end;
  const double forwardEdge = Wraps ? le : loops(mode) ? std::min(re, le) : re;
  float reference = rootReference(play, keyScale);
  if ((st.inputMask & 0x0f) != 0) {
    // Forwards, as the caller tests; with Wraps the loop's end is inside the range.
    const bool keeps = Wraps ? (loopSeg.start >= play.rangeStart) & (loopSeg.start < loopSeg.end)
                             : restKeeps(mode, loopSeg.mode, false, play.rangeStart, play.rangeEnd,
                                         loopSeg.start, loopSeg.end);
    // With Kept, where the rest keeps, as in nearly every call, the kept calls' tests first (of
    // nine to sixteen blocks out of line, as at host blocks of 512): their answer is
    // inputsStand's where they give one, with no set-up made and no row's pointer held, and
    // above eight blocks no row walked block by block. The sinc calls' alone: the forward
    // calls below it, whose window calls take the kept tests, came out longer so.
    if (!(Kept && keeps && keptStands(frames, blockLength, st, reference))) {
      Setup k;  // what the input tests read
      k.frames = frames;
      k.blockLength = std::max(1, blockLength);
      k.rs = rs;
      k.re = re;
      k.ls = ls;
      k.le = le;
      k.mode = mode;
      k.storedMode = loopSeg.mode;
      k.restKeeps = keeps;
      k.reference = reference;
      countBlocks(k);
      // The tests of dispatchPath, in its order: a call of more than eight blocks takes the two.
      if (!inputsStand<true>(k, st) && !inputsTested(k, st, moving)) return false;
      reference = k.reference;
    }
  }
  const float d = -reference;
  if (!(d < noDifference || d > noDifference)) return false;
  const float baseRatio = float(play.info->sampleRate) * (1.0f / float(kReferenceRate)) * float(context.rateRatio);
  f = {re, pos, ls, le, forwardEdge, mode, heldRatio(play, d * centsToOctaves, baseRatio)};
  return true;
}

// The common call as one run: a standing pitch on the fixed-point grid played forwards, from a
// position on it, to the call's end without meeting a loop end or the range end, every tap
// plain and inside the loop's wrap, no crossfade in force. Its frames are those standingRuns
// plays for it; made here, the call skips the set-up the other cases need. False for any other
// call, with nothing changed but the play's held ratio, worked out as standingRuns works it.
// For a play forwards from a start that is not reversed (direction 1) and a call of a frame or more,
// as the caller tests.
template <int Q, int CH>
[[gnu::always_inline]] inline bool forwardCall(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                               int offset, int frames, int blockLength, Oscillator::PlayState& st,
                                               int keyScale, const Wave::Segment& loopSeg, Path& moving) noexcept {
  ForwardStart f;
  if (!forwardStart(play, context, frames, blockLength, st, keyScale, loopSeg, f, moving)) return false;
  const double pos = f.pos, ls = f.ls, le = f.le, forwardEdge = f.forwardEdge;
  const Mode mode = f.mode;
  const float ratio = f.ratio;
  // A step above zero, as every real ratio's is (another goes to renderAll): the positions only
  // grow, so the call's last one, q(frames), bounds them all, and the bound of fineSteps,
  // pos + frames |step|, is that position too.
  const std::int64_t fixedStep = play.ratioUnits;
  if (fixedStep <= 0) return false;
  const double step = double(ratio);
  const double posUnits = pos * 0x1p31;
  auto q = [&](int j) noexcept { return pos + double(j) * step; };
  if (!(pos >= 0 && q(frames) < std::min(forwardEdge, 0x1p22) && double(std::int64_t(posUnits)) == posUnits))
    return false;
  // The taps of frames pos .. last, all below 2^22 + tapsAfter(Q).
  const double pa = pos, pb = q(frames - 1);
  const std::int64_t lo = std::int64_t(pa) - tapsBefore(Q), hi = std::int64_t(pb) + tapsAfter(Q);
  const detail::KernelSource<CH> src = plainSource<CH>(play);
  if (!src.plain(lo, hi)) return false;
  // The window (see PlayInfo): first of all the range, the edge and the samples' length.
  std::int64_t from = std::max<std::int64_t>(play.rangeStart, tapsBefore(Q));
  std::int64_t to = std::min<std::int64_t>(
      {loops(mode) ? std::min(play.rangeEnd, loopSeg.end) : play.rangeEnd, std::int64_t(1) << 22,
       std::int64_t(src.frames) - tapsAfter(Q)});
  if constexpr (Q > 0) {
    if (loopSeg.mode == Mode::Forward || loopSeg.mode == Mode::Backward) {
      const std::int64_t first = std::int32_t(std::trunc(ls));
      const std::int64_t wrapEnd = first + std::max<std::int32_t>(1, std::int32_t(std::trunc(le)) - std::int32_t(first));
      if (pb >= ls && pa < le && !(lo >= first && hi < wrapEnd)) return false;
      // Inside the loop's wrap, or short of the loop.
      if (lo >= first) {
        from = std::max(from, first + tapsBefore(Q));
        to = std::min(to, wrapEnd - tapsAfter(Q));
      } else {
        to = std::min<std::int64_t>(to, loopSeg.start);
      }
    }
  }
  // The window's calls skip the loop's look-up, its repeats and its crossfade: made only for a
  // loop that repeats without end (none in force, as the caller tests) and input tests that
  // may keep their answer. At most 65535 frames long, from this call's start where longer.
  const bool keeps = restKeeps(mode, loopSeg.mode, false, play.rangeStart, play.rangeEnd, loopSeg.start, loopSeg.end);
  if (to - from > 0xffff) {
    from = std::max(from, std::min<std::int64_t>(lo + tapsBefore(Q), to - 1));
    to = std::min<std::int64_t>(to, from + 0xffff);
  }
  const bool window = keeps && loopSeg.repeats == 0 && from < to;
  play.windowEnd = window ? std::uint32_t(to) : 0;
  play.windowSpan = std::uint16_t(to - from);
  const bool looped = play.loop < play.info->loops.size();
  // The loop's wrap was kept for the loop as it was: another one drops it.
  if (looped != play.windowLooped || loopSeg.start != play.windowLoopStart || loopSeg.end != play.windowLoopEnd ||
      loopSeg.mode != play.windowLoopMode)
    play.windowWraps = false;
  play.windowLooped = looped;
  play.windowLoopStart = loopSeg.start;
  play.windowLoopEnd = loopSeg.end;
  play.windowLoopMode = loopSeg.mode;
  readForward<Q, CH>(src, outputs, offset, frames, pos, step, ratio, fixedStep, lo, hi);
  st.position = q(frames);
  return true;
}

// sincCall's batches and runs for a stereo call (CH 2), from pos: run by run to each wrap,
// each run on its own positions. Answers the position after the call.
template <int Q, int CH>
[[gnu::noinline]] double sincRuns(const detail::FrameReader<Q, CH>& reader, const detail::KernelSource<CH>& src,
                                  PlayInfo& play, int frames, double pos, float ratio, bool wraps, const LoopWrap* wj,
                                  double ls, double le, float* o0, float* o1) noexcept {
  const double step = double(ratio);
  constexpr int Batch = chunkBatch;
  double p[Batch + 1 + gridFillPast];
  for (int n = 0; n < frames; n += Batch) {
    const int m = std::min(Batch, frames - n);
    for (int j0 = 0; j0 < m;) {
      int count = m - j0;
      bool wrapped = false;
      if (wraps && !(pos + double(count) * step < le)) {
        count = framesToWrap(pos, step, le, count);
        wrapped = true;
      }
      p[0] = pos;
      fillGridSteps(p + 1, pos, ratio, count);
      const std::int64_t lo = std::int64_t(pos) - tapsBefore(Q), hi = std::int64_t(p[count - 1]) + tapsAfter(Q);
      // Each run after the first asks for its own lines too: a stereo call's reads came out
      // longer where a run after a wrap in a short loop asked for none, as a mono run does.
      if (n == 0 && j0 == 0) prefetchAhead(src, lo, hi);
      else prefetchRun(src, lo, hi, true);
      // The positions rise, below 2^22: pos + j step, the step above zero.
      reader.template run<true, true, true>(p, &ratio, 0, count, wj, ls, le, o0 + n + j0, o1 + n + j0);
      pos = p[count];
      j0 += count;
      if (wrapped) {
        pos = wrappedForward(pos, ls, le);
        ++play.loopPasses;
      }
    }
  }
  return pos;
}

// The common call at the sinc levels: a standing pitch on the fixed-point grid played forwards,
// from a position on it, to the call's end without meeting the range end, a loop's end only
// where it wraps forwards without end, no crossfade in force. Its frames are those runChunked
// plays for it, batch by batch and run by run the same positions, prefetches and reads: made
// here, the call skips the set-up of the edges, the moving pitch and the turns it cannot meet.
// False for any other call, with nothing changed but the play's held ratio, worked out as
// runChunked works it. For a play forwards from a start that is not reversed (direction 1) and
// a call of a frame or more, as the caller tests. Wraps: see forwardStart.
template <int Q, int CH, bool Wraps = false>
[[gnu::always_inline]] inline bool sincCall(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                            int offset, int frames, int blockLength, Oscillator::PlayState& st,
                                            short keyScale, const Wave::Segment& loopSeg) noexcept {
  ForwardStart f;
  Path moving;
  if (!forwardStart<true, Wraps>(play, context, frames, blockLength, st, keyScale, loopSeg, f, moving))
    return false;
  const double re = f.re, ls = f.ls, le = f.le, forwardEdge = f.forwardEdge;
  double pos = f.pos;
  const Mode mode = f.mode;
  const float ratio = f.ratio;
  // fineSteps of every run: a step above zero on the grid, a start on it and the call's last
  // position, which bounds them all, below 2^22 and the edge, or, where the loop wraps, the
  // loop's end, which bounds every run's start, that far from 2^22. Whole frames make each
  // wrap's start exact.
  if (!play.ratioFine || play.ratioUnits <= 0) return false;
  const double step = double(ratio);
  const double posUnits = pos * 0x1p31;
  const double last = pos + double(frames) * step;
  // No test of pos >= 0: forwardStart moved it to the range's start or past it, and a NaN
  // fails the bound on last.
  if (!(last < 0x1p22 && double(std::int64_t(posUnits)) == posUnits)) return false;
  const bool wraps = !(last < forwardEdge);
  if (wraps && !((Wraps || (mode == Mode::Forward && loopSeg.repeats == 0 && le <= re)) && ls < le &&
                 le + double(frames) * step < 0x1p22))
    return false;
  const detail::KernelSource<CH> src = plainSource<CH>(play);
  const detail::FrameReader<Q, CH> reader = frameReader<Q, CH, true>(src, play);
  LoopWrap wrap;
  const LoopWrap* wj = nullptr;
  if (Wraps || loopSeg.mode == Mode::Forward || loopSeg.mode == Mode::Backward) {
    wrap.first = std::int32_t(std::trunc(ls));
    wrap.length = std::max<std::int32_t>(1, std::int32_t(std::trunc(le)) - wrap.first);
    wj = &wrap;
  }
  float* const o0 = outputs[0] + offset;
  float* const o1 = CH == 2 ? outputs[1] + offset : nullptr;
  constexpr int Batch = chunkBatch;
  double p[Batch + 1 + gridFillPast];
  // Every run goes through the one wrap and bounds: their tests once for the call, stereo's too
  // (its bands are kept, its own cache made at the call).
  reader.begin(wj, ls, le);
  if constexpr (CH == 1) {
    // One loop over the runs, the batch's bounds moved on where a run ends at its end, each run
    // as the loops below make it: their counters and bounds took spills and reloads at every
    // call. Not for two channels, whose reads came out longer so (FluidR3_GM 64 High).
    // A call of a frame or more (as the caller tests) ends where a batch ends: only there is
    // its end tested, where every run tested it and made the next batch's bounds first.
    for (int j = 0, start = 0, end = std::min(Batch, frames);;) {
      int count = end - j;
      bool wrapped = false;
      if (wraps && !(pos + double(count) * step < le)) {
        count = framesToWrap(pos, step, le, count);
        wrapped = true;
      }
      p[0] = pos;
      fillGridSteps(p + 1, pos, ratio, count);
      const std::int64_t lo = std::int64_t(pos) - tapsBefore(Q), hi = std::int64_t(p[count - 1]) + tapsAfter(Q);
      if (j == 0) prefetchAhead(src, lo, hi);
      else if (j == start || !(le - ls <= 2048.0)) prefetchRun(src, lo, hi, true);
      reader.template run<true, true, true>(p, &ratio, 0, count, wj, ls, le, o0 + j, nullptr);
      pos = p[count];
      j += count;
      if (wrapped) {
        pos = wrappedForward(pos, ls, le);
        ++play.loopPasses;
      }
      if (j == end) {
        if (j == frames) break;
        start = j;
        end = std::min(Batch, frames - j) + j;
      }
    }
    st.position = pos;
    return true;
  } else {
    // A call of one batch that meets no wrap, nearly every call at blocks of 64 and 256: its one
    // run, the batches' and runs' loop out of line, whose counters and bounds took spills and
    // reloads around the run.
    if (!wraps && frames <= Batch) {
      p[0] = pos;
      fillGridSteps(p + 1, pos, ratio, frames);
      const std::int64_t lo = std::int64_t(pos) - tapsBefore(Q), hi = std::int64_t(p[frames - 1]) + tapsAfter(Q);
      prefetchAhead(src, lo, hi);
      reader.template run<true, true, true>(p, &ratio, 0, frames, wj, ls, le, o0, o1);
      st.position = p[frames];
      return true;
    }
    st.position = sincRuns<Q, CH>(reader, src, play, frames, pos, ratio, wraps, wj, ls, le, o0, o1);
    return true;
  }
}

} // namespace


// Most loops have no crossfade: theirs would be empty, as the source's is until it is set.
template <int CH>
inline void setCrossfade(detail::KernelSource<CH>& src, const Wave::Segment& xfSeg) noexcept {
  if (xfSeg.xfade == 0) return;
  src.xf = LoopCrossfade(xfSeg);
  src.xfActive = !src.xf.empty();
}

// Every call but those forwardCall makes.
template <int Q>
[[gnu::noinline]] RenderResult renderAll(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                         int frames, int blockLength, int channels, Oscillator::PlayState& st,
                                         int keyScale) noexcept {
  const Wave::Segment& loopSeg = play.info->loop(play.loop);
  // Nearly always the loop itself: no second look-up then.
  const Wave::Segment& xfSeg = play.previousLoop == play.loop ? loopSeg : play.info->loop(play.previousLoop);

  if (loopSeg.repeats == 0) play.loopPasses = 0;
  const int ch = std::min<int>(std::min<int>(channels, play.info->channels), 2);
  const RenderResult nothing{std::uint8_t(ch), 0};
  if (st.done) return nothing;
  if (play.rangeStart == play.rangeEnd || frames <= 0) return nothing;

  Setup k;
  startSetup(k, play, context, outputs, ch == 2, offset, frames, blockLength, keyScale);

  // The position where this call starts.
  const bool reversed = std::fabs(st.direction) > 1.0f;
  k.pos = st.position;
  if (k.pos < k.rs) k.pos = k.rs;
  else if (k.pos >= k.re && reversed) k.pos = (k.pos - std::trunc(k.pos)) + k.re - 1;

  setLoop(k, loopSeg, play);
  // A loop with its repeats done has no mode left to turn.
  if (reversed && k.mode == Mode::Forward) k.mode = Mode::Backward;
  else if (reversed && k.mode == Mode::Backward) k.mode = Mode::Forward;

  if (ch == 2) {
    detail::KernelSource<2> src;
    src.s[0] = play.data->channel(0);
    src.s[1] = play.data->channel(1);
    src.frames = play.data->frames();
    setCrossfade(src, xfSeg);
    return dispatchPath<Q, 2>(k, src, play, st);
  }
  if (ch == 1) {
    detail::KernelSource<1> src;
    src.s[0] = play.data->channel(0);
    src.frames = play.data->frames();
    setCrossfade(src, xfSeg);
    return dispatchPath<Q, 1>(k, src, play, st);
  }
  return nothing;
}

// A call of renderForward whose inputs move, on the path P dispatchPath takes for them: the
// set-up renderAll makes for such a call (played forwards from a start that is not reversed,
// inside the range, no crossfade in force, as renderWith tests), without its input tests,
// which forwardStart made.
template <int Q, int CH, Path P>
KV_KERNEL_ENTRY RenderResult movingCall(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                       int frames, int blockLength, Oscillator::PlayState& st, int keyScale,
                                       const Wave::Segment& loopSeg) noexcept {
  Setup k;
  startSetup(k, play, context, outputs, CH == 2, offset, frames, blockLength, keyScale);
  k.pos = st.position;
  if (k.pos < k.rs) k.pos = k.rs;
  setLoop(k, loopSeg, play);
  countBlocks(k);
  const detail::KernelSource<CH> src = plainSource<CH>(play);
  const bool looping = Q > 0 && (k.storedMode == Mode::Forward || k.storedMode == Mode::Backward);
  if constexpr (P == Path::Full) {
    k.msToFrames = float(play.info->sampleRate) * 0.001f;
    return looping ? run<Q, CH, Path::Full, true>(k, src, play, st) : run<Q, CH, Path::Full, false>(k, src, play, st);
  } else {
    return looping ? runChunked<Q, CH, Path::Pitch, true>(k, src, play, st)
                   : runChunked<Q, CH, Path::Pitch, false>(k, src, play, st);
  }
}

// A call of CH channels: forwardCall's where it plays it, else renderAll's, or movingCall's where
// the inputs move. One function per channel count, so that each inlines its own readers. No
// channel count of the caller's: CH gives renderAll the same one, and with no more arguments on
// the stack than renderRam has, renderRam jumps here rather than calls.
template <int Q, int CH>
KV_KERNEL_ENTRY RenderResult renderForward(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                          int frames, int blockLength, Oscillator::PlayState& st, int keyScale,
                                          const Wave::Segment& loopSeg) noexcept {
  Path moving = Path::Constant;
  if (forwardCall<Q, CH>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg, moving))
    return RenderResult{std::uint8_t(CH), frames};
  if (moving == Path::Pitch)
    return movingCall<Q, CH, Path::Pitch>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
  if (moving == Path::Full)
    return movingCall<Q, CH, Path::Full>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, std::uint8_t(CH), st, keyScale);
}

template <int Q>
KV_KERNEL_ENTRY RenderResult renderRoute(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                        int frames, int blockLength, int channels, Oscillator::PlayState& st,
                                        int keyScale) noexcept;

// The play's loop among the wave's in seg, false past them. The index is tested by its offset
// in bytes, which the segment's address takes too: the loops' count is not divided out of the
// vector's length. An index past 2^58, as that of no loop, overflows the product and is past
// the loops too. A bool, not a null segment: the callers' branch is then the bounds' own, with
// no test of the address after it.
[[gnu::always_inline]] inline bool playLoop(const PlayInfo& play, const Wave::Segment*& seg) noexcept {
  const std::vector<Wave::Segment>& loops = play.info->loops;
  const char* const first = reinterpret_cast<const char*>(loops.data());
  std::size_t at;
  if (__builtin_mul_overflow(play.loop, sizeof(Wave::Segment), &at) ||
      at >= std::size_t(reinterpret_cast<const char*>(loops.data() + loops.size()) - first))
    return false;
  seg = reinterpret_cast<const Wave::Segment*>(first + at);
  return true;
}

// Whether the play's loop is the one its window was made with: an edit of the wave may have
// moved its bounds, or given a play past the wave's loops one.
[[gnu::always_inline]] inline bool windowLoopStands(const PlayInfo& play) noexcept {
  const Wave::Segment* seg;
  if (!playLoop(play, seg)) return !play.windowLooped;
  const Wave::SegmentBase& s = *seg;
  // The bounds, and the mode with the crossfade, as two words each: fewer compares and branches.
  auto pair = [](std::uint32_t a, std::uint32_t b) noexcept { return std::uint64_t(a) | std::uint64_t(b) << 32; };
  const std::uint64_t off = (pair(s.start, s.end) ^ pair(play.windowLoopStart, play.windowLoopEnd)) |
                            (pair(std::uint32_t(s.mode), s.xfade) ^ std::uint32_t(play.windowLoopMode)) |
                            std::uint32_t(s.repeats);
  return play.windowLooped && off == 0;
}

// inputsStand's answer for a kept window's or loop's call where keptInputsStand says nothing,
// the reference moved where the inputs stand; where they move, the path dispatchPath takes.
[[gnu::always_inline]] inline bool keptInputsTested(int frames, int blockLength, const Oscillator::PlayState& st,
                                                    float& reference, Path& moving) noexcept {
  Setup k; // what the input tests read
  k.frames = frames;
  k.blockLength = std::max(1, blockLength);
  k.restKeeps = true;
  k.reference = reference;
  countBlocks(k);
  if (!inputsTested(k, st, moving)) return false;
  reference = k.reference;
  return true;
}

// The ratio a call of a kept window or loop plays at from its reference, once the inputs
// stand. False where the pitch does not stand, with nothing changed but the play's held ratio;
// `held` when that ratio was held already.
[[gnu::always_inline]] inline bool referenceRatio(PlayInfo& play, const DSPContext& context, float reference,
                                                  float& ratio, bool& held) noexcept {
  const float d = -reference;
  if (!(d < noDifference || d > noDifference)) return false;
  const float baseRatio = float(play.info->sampleRate) * (1.0f / float(kReferenceRate)) * float(context.rateRatio);
  ratio = heldRatio(play, d * centsToOctaves, baseRatio, held);
  return true;
}

// The ratio a call of a kept window or loop plays at, with the input tests of dispatchPath
// (their answer may be kept: both are made only inside the range), as referenceRatio answers.
// Where the inputs move the call goes to renderAll: a stereo call's path to keptMoving cost its
// kept calls more than it saved.
[[gnu::always_inline]] inline bool keptRatio(PlayInfo& play, const DSPContext& context, int frames, int blockLength,
                                             Oscillator::PlayState& st, int keyScale, float& ratio,
                                             bool& held) noexcept {
  float reference = rootReference(play, keyScale);
  // Where keptStands says nothing, the two tests give inputsStand's answer.
  if ((st.inputMask & 0x0f) != 0 && !keptStands(frames, blockLength, st, reference)) {
    Path moving;
    if (!keptInputsTested(frames, blockLength, st, reference, moving)) return false;
  }
  return referenceRatio(play, context, reference, ratio, held);
}

// The same for a mono call: Wide, the copy a call whose inputs the narrow test left open goes
// on in, with that test made and the wide one in line; else the narrow test alone, false for
// a call that goes on in the Wide copy (`wide` then set).
template <bool Wide>
[[gnu::always_inline]] inline bool monoKeptRatio(PlayInfo& play, const DSPContext& context, int frames, int blockLength,
                                                 Oscillator::PlayState& st, int keyScale, float& ratio, bool& held,
                                                 bool& wide, Path& moving) noexcept {
  float reference = rootReference(play, keyScale);
  if ((st.inputMask & 0x0f) != 0) {
    if constexpr (!Wide) {
      if (!keptInputsStand<false>(frames, blockLength, st, reference)) {
        wide = true;
        return false;
      }
    } else if (!keptInputsStand<true>(frames, blockLength, st, reference) &&
               !keptInputsTested(frames, blockLength, st, reference, moving)) {
      return false;
    }
  }
  return referenceRatio(play, context, reference, ratio, held);
}

// A kept window's or loop's call whose inputs move on `moving`'s path: movingCall, which makes
// renderAll's set-up for it without testing the inputs again, where renderAll would take the
// loop alone (no crossfade from the loop before, no repeats) in a range of a frame or more;
// else renderAll. The caller made the kept call's tests: forwards, not reversed, not done.
template <int Q, int CH>
KV_KERNEL_ENTRY RenderResult keptMoving(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                       int frames, int blockLength, Oscillator::PlayState& st, int keyScale,
                                       Path moving) noexcept {
  const Wave::Segment& loopSeg = play.info->loop(play.loop);
  if (moving != Path::Constant && play.previousLoop == play.loop && loopSeg.xfade == 0 && loopSeg.repeats == 0 &&
      play.rangeStart != play.rangeEnd && play.info->channels >= CH) {
    play.loopPasses = 0;
    if (moving == Path::Pitch)
      return movingCall<Q, CH, Path::Pitch>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
    return movingCall<Q, CH, Path::Full>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
  }
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, CH, st, keyScale);
}

// The block length of the kept calls, the voices' control block: a call in other blocks takes
// the route, and the kept calls' input tests fold to that one length.
constexpr int keptBlock = loneRamBlock;

// The kept calls' ways out to renderRoute and renderAll, from offset 0 with no key scale and
// CH for the caller's channel count: the kept calls jump here, and need no aligned frame of
// their own for those calls' stack arguments.
template <int Q, int CH>
KV_KERNEL_ENTRY RenderResult routeFrom(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                      Oscillator::PlayState& st, int frames, int blockLength) noexcept {
  return renderRoute<Q>(play, context, outputs, 0, frames, blockLength, CH, st, 0);
}
template <int Q, int CH>
KV_KERNEL_ENTRY RenderResult allFrom(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                    Oscillator::PlayState& st, int frames, int blockLength) noexcept {
  return renderAll<Q>(play, context, outputs, 0, frames, blockLength, CH, st, 0);
}

// A mono Hermite windowCall's reads at a step of a frame or more.
template <int Q, int CH>
[[gnu::noinline]] RenderResult windowSteps(const PlayInfo& play, float* const* outputs, int frames,
                                           std::int64_t fixedStep, std::int64_t lo, std::int64_t hi, double pos,
                                           double step, float ratio) noexcept {
  const detail::KernelSource<CH> src = plainSource<CH>(play);
  readForward<Q, CH, false>(src, outputs, 0, frames, pos, step, ratio, fixedStep, lo, hi);
  return RenderResult{std::uint8_t(CH), frames};
}

// A call in the play's window (see PlayInfo) at a standing pitch: forwardCall's tests but
// those the window answers. Its position is in the window and its last one before the
// window's end at the ratio held before, as the caller tests. A mono call whose inputs move
// goes to keptMoving, any other that is no forward call to renderAll; one whose loop an edit
// moved or whose own ratio takes it past the window's end, to renderRoute. Those take CH for
// the caller's channel count, whose minimum with the wave's is CH: the count is then held in
// no register. A mono call whose inputs the narrow test leaves open goes on in the Wide copy,
// by a jump: with no call of its own, the narrow copy needs no aligned frame. A stereo call,
// short of registers, keeps the call. Only for a call from offset 0 with no key scale in blocks
// of keptBlock, as the voices make: with the state fourth and no argument on the stack, the
// entries jump here with no stack argument to load or write back. `past` is the caller's last
// position at the ratio held before, which at a held ratio is the call's own (in a register).
template <int Q, int CH, bool Wide = false>
KV_KERNEL_ENTRY RenderResult windowCall(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                       Oscillator::PlayState& st, int frames, double past) noexcept {
  constexpr int offset = 0, keyScale = 0, blockLength = keptBlock;
  if constexpr (!Wide) {
    if (!windowLoopStands(play))
      return routeFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  }
  // The window's loop repeats without end.
  play.loopPasses = 0;
  const double pos = st.position;
  float ratio;
  bool held;
  if constexpr (CH == 1) {
    bool wide = false;
    Path moving = Path::Constant;
    if (!monoKeptRatio<Wide>(play, context, frames, blockLength, st, keyScale, ratio, held, wide, moving)) {
      if (!Wide && wide)
        return windowCall<Q, CH, true>(play, context, outputs, st, frames, past);
      if (Wide && moving != Path::Constant)
        return keptMoving<Q, CH>(play, context, outputs, offset, frames, blockLength, st, keyScale, moving);
      return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
    }
  } else if (!keptRatio(play, context, frames, blockLength, st, keyScale, ratio, held)) {
    return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  }
  const std::int64_t fixedStep = play.ratioUnits;
  if (fixedStep <= 0)
    return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  const double step = double(ratio);
  const double posUnits = pos * 0x1p31;
  auto q = [&](int j) noexcept { return pos + double(j) * step; };
  // At the ratio held before, the caller found the last position short of the window's end.
  double next = past;
  if (!held) {
    next = q(frames);
    if (!(next < double(play.windowEnd))) return routeFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  }
  if (!(double(std::int64_t(posUnits)) == posUnits))
    return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  const detail::KernelSource<CH> src = plainSource<CH>(play);
  // The positions on the grid, below 2^22: their integer parts those of the units.
  const std::int64_t at = std::int64_t(posUnits);
  const std::int64_t lo = (at >> 31) - tapsBefore(Q), hi = ((at + (frames - 1) * fixedStep) >> 31) + tapsAfter(Q);
  // The position stored first: the reads then hold the play state in no register.
  st.position = next;
  // For a short call the lines of the run after the next one, as long again: prefetchNext's run
  // comes too soon for it, and the call before asked for that one. A longer call asks for those
  // of its next run, as prefetchNext does.
  const std::int64_t span = hi - lo, ahead = hi + 17 + (span < 256 ? span : -1);
  prefetchLines(src, ahead, ahead + span - 15);
  // A mono Hermite call's steps of a frame or more (rare: nearly all step less) read out of
  // line: their gathered reads' aligned locals gave every call an aligned frame. The linear
  // calls had no such frame to lose; stereo calls, half of which step a frame or more, keep
  // their aligned frame for other reasons.
  if constexpr (Q == 2 && CH == 1)
    if (fixedStep >= std::int64_t(1) << 31)
      return windowSteps<Q, CH>(play, outputs, frames, fixedStep, lo, hi, pos, step, ratio);
  readForward<Q, CH, false>(src, outputs, offset, frames, pos, step, ratio, fixedStep, lo, hi);
  return RenderResult{std::uint8_t(CH), frames};
}

// Whether a play inside loopSeg may wrap it by loopCall (see PlayInfo::windowWraps): a forward
// loop of two frames or more without repeats or crossfade, inside the range and below 2^22,
// every tap of a position in it, those folded round its seam too, plain. Then the play keeps
// the loop as it is; a window made with another one is dropped.
template <int Q>
inline bool keepLoop(PlayInfo& play, const Wave::Segment& loopSeg) noexcept {
  const std::uint32_t ls = loopSeg.start, le = loopSeg.end;
  if (!(loopSeg.mode == Mode::Forward && loopSeg.repeats == 0 && loopSeg.xfade == 0 && play.previousLoop == play.loop &&
        play.loop < play.info->loops.size() && ls >= play.rangeStart && le <= play.rangeEnd && ls < le &&
        le - ls >= 2 && ls >= std::uint32_t(tapsBefore(Q)) && le < (1u << 22) &&
        std::int64_t(le) - 1 + tapsAfter(Q) < std::int64_t(play.data->frames())))
    return false;
  if (!(play.windowLooped && play.windowLoopStart == ls && play.windowLoopEnd == le &&
        play.windowLoopMode == loopSeg.mode))
    play.windowEnd = 0;
  play.windowLooped = true;
  play.windowLoopStart = ls;
  play.windowLoopEnd = le;
  play.windowLoopMode = loopSeg.mode;
  play.windowWraps = true;
  return true;
}

// The frames of a loop of `length` (2 or more) from s, repeated from v[8] on to `to` frames or
// more past it, and with its last 8 before v[8]: a loop this long and as the wrap folds it.
inline void repeatLoop(const float* s, int length, int to, float* v) noexcept {
  // Eight frames at once, as one vector where there is one: a call of a short loop makes this
  // copy every time.
  auto eight = [](float* d, const float* from) noexcept {
#if defined(__AVX__)
    _mm256_storeu_ps(d, _mm256_loadu_ps(from));
#else
    std::memcpy(d, from, 8 * sizeof(float));
#endif
  };
  for (int k = 0; k < length; ++k) v[8 + k] = s[k];
  int k = 8 + length;
  if (length >= 8) {
    for (; k < 8 + to; k += 8) eight(v + k, v + k - length);
    eight(v, v + length);  // a loop's length on, all past v[8]
  } else {
    for (; k < 8 + to; ++k) v[k] = v[k - length];
    for (k = 7; k >= 0; --k) v[k] = v[k + length];
  }
}

// A frame of a kept loop (see keepLoop) whose taps fold round its seam, by either end: at
// level 2 each tap folded once (the loop is two frames or more) and read straight, as the
// wrap's read folds and fetches those plain taps; at level 1 the seam's reader.
template <int Q, int CH>
[[gnu::always_inline]] inline void readFolded(const detail::KernelSource<CH>& src, const detail::FrameReader<Q, CH>& reader,
                                              double q, float ratio, const LoopWrap& wrap, float* v) noexcept {
  if constexpr (Q == 2) {
    const std::int64_t i = std::int64_t(q), first = wrap.first, end = first + wrap.length;
    const float x = float(q - double(i));
    std::int64_t t[4];
    for (int k = 0; k < 4; ++k) {
      const std::int64_t j = i - 1 + k;
      t[k] = j < first ? j + wrap.length : j >= end ? j - wrap.length : j;
    }
    for (int c = 0; c < CH; ++c) {
      const float* s = src.s[c];
      v[c] = detail::hermite(s[t[0]], s[t[1]], s[t[2]], s[t[3]], x);
    }
  } else if constexpr (requires(float* w) { reader.readSeam(0.0, wrap, w); }) {
    reader.readSeam(q, wrap, v);
  } else {
    reader.read(q, ratio, &wrap, v);
  }
}

// The runs of a loopCall that the one read state does not take (a loop under 16 or 32 frames,
// steps of four frames or more, a start before the loop): the loop's copy or run by run. Out of
// loopCall, whose reads on one state then keep their values in registers; all it needs, the
// play and the state hold.
template <int Q, int CH>
KV_KERNEL_ENTRY RenderResult loopRuns(PlayInfo& play, float* const o0, float* const o1, int frames,
                                      Oscillator::PlayState& st, bool wrapped) noexcept {
  const float ratio = play.ratioValue;  // keptRatio's
  const std::int64_t step = play.ratioUnits;
  const bool read = play.windowLoopEnd - play.windowLoopStart <= 2048;
  const detail::KernelSource<CH> src = plainSource<CH>(play);
  const detail::FrameReader<Q, CH> reader(src);
  const std::int64_t ls = play.windowLoopStart, le = play.windowLoopEnd;
  LoopWrap wrap;
  wrap.first = std::int32_t(ls);
  wrap.length = std::int32_t(le - ls);
  constexpr int unitBits = 31;
  const std::int64_t loopStart = ls << unitBits, loopEnd = le << unitBits, length = loopEnd - loopStart;
  // A position's taps are plain from plainFrom and reach the seam from plainEnd on.
  [[maybe_unused]] const std::int64_t plainFrom = (ls + tapsBefore(Q)) << unitBits;
  const std::int64_t plainEnd = (le - tapsAfter(Q)) << unitBits;
  const bool near = ratio <= 1.0f;
  auto at = [](std::int64_t p) noexcept { return double(p) * 0x1p-31; };
  std::int64_t p = std::int64_t(st.position * 0x1p31);
  int n = 0, passes = 0;
  if constexpr (requires { &detail::BatchReader<Q, CH>::template readLoop<false>; }) {
    constexpr std::int64_t unit = std::int64_t(1) << unitBits;
    // A shorter loop at those steps: the same from a copy of it repeated to 32 frames or more,
    // a loop of its own whose taps and fractions are those of the short one. A step is under
    // the short loop's length, so each run wraps it once, as the sum of the steps tells.
    if (p >= loopStart && step < 2 * unit) {
      const int times = (32 + wrap.length - 1) / wrap.length, reps = times * wrap.length;
      alignas(32) float copy[CH][96];
      detail::KernelSource<CH> repeated;
      for (int c = 0; c < CH; ++c) {
        repeatLoop(src.s[c] + ls, wrap.length, reps + 8, copy[c]);
        repeated.s[c] = copy[c];
      }
      const std::int64_t from = (p - loopStart) + (std::int64_t(8) << unitBits);
      int copyPasses = 0;
      if (step <= unit)
        detail::BatchReader<Q, CH>::template readLoop<false>(repeated, from, step, frames, o0, o1, 8, 8 + reps, copyPasses);
      else
        detail::BatchReader<Q, CH>::template readLoop<true>(repeated, from, step, frames, o0, o1, 8, 8 + reps, copyPasses);
      const std::int64_t travel = (p - loopStart) + frames * step;
      play.loopPasses = int(travel / length);
      st.position = at(loopStart + travel % length);
      return RenderResult{std::uint8_t(CH), frames};
    }
  }
  for (;;) {
    const int left = frames - n;
    // The frames up to the first whose step reaches the loop's end, as the halving finds it.
    int count = left;
    if (p + left * step >= loopEnd) {
      count = int(ceilOf(double(loopEnd - p) / double(step)));
      if (p + count * step < loopEnd) ++count;
    }
    int plainTo = count, from = 0;
    while (plainTo > 0 && p + (plainTo - 1) * step >= plainEnd) --plainTo;
    if constexpr (tapsBefore(Q) > 0)
      while (from < plainTo && p + from * step < plainFrom) ++from;
    if (!(read && (passes > 0 || wrapped))) {
      const std::int64_t lo = (p >> unitBits) - tapsBefore(Q), hi = ((p + (count - 1) * step) >> unitBits) + tapsAfter(Q);
      prefetchLines(src, lo, hi);
    }
    float* const w0 = o0 + n;
    float* const w1 = CH == 2 ? o1 + n : nullptr;
    auto put = [&](int j, const float* value) noexcept {
      w0[j] = value[0];
      if constexpr (CH == 2) w1[j] = value[1];
    };
    // Frames just past the loop's start whose taps fold onto its end.
    for (int j = 0; j < from; ++j) {
      float value[2];
      readFolded<Q, CH>(src, reader, at(p + j * step), ratio, wrap, value);
      put(j, value);
    }
    int done = 0;
    // Below a frame a step at level 1 the seam's frames go in the plain frames' last eight.
    if constexpr (requires { &detail::BatchReader<Q, CH>::readUnderSeam; })
      done = detail::BatchReader<Q, CH>::readUnderSeam(src, p, step, plainTo, count, w0, w1, le - 1, ls);
    if (done == 0)
      done = from + detail::BatchReader<Q, CH>::readSteps(src, p + from * step, step, plainTo - from, w0 + from,
                                                          w1 ? w1 + from : nullptr, near);
    for (; done < plainTo; ++done) {
      float value[2];
      reader.readPlain(at(p + done * step), ratio, value);
      put(done, value);
    }
    for (; done < count; ++done) {
      float value[2];
      readFolded<Q, CH>(src, reader, at(p + done * step), ratio, wrap, value);
      put(done, value);
    }
    n += count;
    p += count * step;
    if (p >= loopEnd) {
      const std::int64_t past = p - loopEnd;
      p = loopStart + (past < length ? past : past % length);
      ++passes;
    }
    if (n == frames) break;
  }
  play.loopPasses = passes;
  st.position = at(p);
  return RenderResult{std::uint8_t(CH), frames};
}

// A call at a standing pitch from inside the play's kept loop (see keepLoop), as standingRuns
// plays it: run by run to the loop's end, each wrapped at once, the frames whose taps fold
// round the seam read by the seam's reader, with only the loop's compare and the input,
// ratio and grid tests. The positions on the grid are whole numbers of 2^-31 below 2^53, so
// the runs and wraps are made of integers, the same values as the doubles. A call whose loop
// an edit moved goes to renderRoute, a mono one whose inputs move to keptMoving, any other
// that fails a test to renderAll, with CH for the caller's channel count as windowCall passes
// it; a mono one whose inputs the narrow test leaves open, to the Wide copy, as windowCall's.
// Starts a line: its loops' speed hangs on where they lie in the lines, and 32 bytes off, as
// smaller code before it left it, the render at TimGM6mb 64 Normal ran 6.7 % slower. From
// offset 0 with no key scale in blocks of keptBlock alone, as windowCall.
template <int Q, int CH, bool Wide = false>
KV_KERNEL_ENTRY [[gnu::aligned(64)]] RenderResult loopCall(PlayInfo& play, const DSPContext& context,
                                                           float* const* outputs, Oscillator::PlayState& st,
                                                           int frames) noexcept {
  constexpr int offset = 0, keyScale = 0, blockLength = keptBlock;
  const double pos = st.position;
  if constexpr (!Wide) {
    if (!windowLoopStands(play) || !(pos < double(play.windowLoopEnd))) {
      play.windowWraps = false;
      return routeFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
    }
  }
  float ratio;
  bool held;
  if constexpr (CH == 1) {
    bool wide = false;
    Path moving = Path::Constant;
    if (!monoKeptRatio<Wide>(play, context, frames, blockLength, st, keyScale, ratio, held, wide, moving)) {
      if (!Wide && wide)
        return loopCall<Q, CH, true>(play, context, outputs, st, frames);
      if (Wide && moving != Path::Constant)
        return keptMoving<Q, CH>(play, context, outputs, offset, frames, blockLength, st, keyScale, moving);
      return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
    }
  } else if (!keptRatio(play, context, frames, blockLength, st, keyScale, ratio, held)) {
    return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  }
  const std::int64_t step = play.ratioUnits;
  const double posUnits = pos * 0x1p31;
  // fineSteps of the first run, which bounds the later ones: each starts lower after its wrap.
  if (step <= 0 || !(pos + double(frames) * double(ratio) < 0x1p22) ||
      double(std::int64_t(posUnits)) != posUnits)
    return allFrom<Q, CH>(play, context, outputs, st, frames, blockLength);
  // A loop this short was read in its last pass, but for a play that started inside it: a run
  // after a wrap, this call's or the call before's, asks for none of its lines.
  const bool wrapped = play.loopPasses > 0;
  play.loopPasses = 0;  // the kept loop repeats without end
  float* const o0 = outputs[0] + offset;
  float* const o1 = CH == 2 ? outputs[1] + offset : nullptr;
  // Up to a frame a step in a loop of 16 frames or more, under four in one of 32 or more: the
  // whole call on one read state, with the prefetches its runs would make. Its seam copy holds
  // frames of the loop alone, so the call must start inside it.
  if constexpr (requires { &detail::BatchReader<Q, CH>::template readLoop<false>; }) {
    constexpr int unitBits = 31;
    constexpr std::int64_t unit = std::int64_t(1) << unitBits;
    const std::int64_t ls = play.windowLoopStart, le = play.windowLoopEnd;
    const std::int32_t loopLength = std::int32_t(le - ls);
    const std::int64_t p = std::int64_t(posUnits);
    const bool under = step <= unit && loopLength >= 16, far = step >= 2 * unit && step < 4 * unit;
    if (p >= (ls << unitBits) && (under || (step < 4 * unit && loopLength >= 32))) {
      const bool read = le - ls <= 2048;
      const detail::KernelSource<CH> src = plainSource<CH>(play);
      int passes = 0;
      const std::int64_t lo = (p >> unitBits) - tapsBefore(Q), hi = ((p + (frames - 1) * step) >> unitBits) + tapsAfter(Q);
      if (!(read && wrapped)) prefetchLines(src, lo, std::min(hi, le));
      if (!read && hi > le) prefetchLines(src, ls, std::min(ls + (hi - le), le));
      const std::int64_t q =
          under ? detail::BatchReader<Q, CH>::template readLoop<false>(src, p, step, frames, o0, o1, ls, le, passes)
          : far ? detail::BatchReader<Q, CH>::template readLoop<true, true>(src, p, step, frames, o0, o1, ls, le, passes)
                : detail::BatchReader<Q, CH>::template readLoop<true>(src, p, step, frames, o0, o1, ls, le, passes);
      play.loopPasses = passes;
      st.position = double(q) * 0x1p-31;
      return RenderResult{std::uint8_t(CH), frames};
    }
  }
  return loopRuns<Q, CH>(play, o0, o1, frames, st, wrapped);
}

// The caller's channel count or the wave's, the fewer: a count past two plays as two, as one
// compare with 1 answers both routes.
[[gnu::always_inline]] inline int playedChannels(int channels, const PlayInfo& play) noexcept {
  return std::min<int>(channels, play.info->channels);
}

// Played forwards: the direction's bits those of 1.0f, one integer compare where the float
// one loads a constant and tests for NaNs.
[[gnu::always_inline]] inline bool playsForward(const Oscillator::PlayState& st) noexcept {
  return std::bit_cast<std::uint32_t>(st.direction) == std::bit_cast<std::uint32_t>(1.0f);
}

// renderRam's choice for the play's loop segment.
template <int Q>
[[gnu::always_inline]] inline RenderResult renderWith(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                                      int offset, int frames, int blockLength, int channels,
                                                      Oscillator::PlayState& st, int keyScale,
                                                      const Wave::Segment& loopSeg) noexcept {
  // A call that meets the loop's end or the range end at the ratio held before nearly always
  // does at its own, as at every loop pass: such calls go to renderAll at once. A crossfade
  // in force comes from the loop or the one before it.
  const double edge = double(loopSeg.mode == Mode::None ? play.rangeEnd : std::min(play.rangeEnd, loopSeg.end));
  if (st.position + double(frames) * double(play.ratioValue) < edge && playsForward(st) && !st.done &&
      frames > 0 && play.rangeStart != play.rangeEnd && play.previousLoop == play.loop && loopSeg.xfade == 0) {
    if (loopSeg.repeats == 0) play.loopPasses = 0;
    const int ch = playedChannels(channels, play);
    if (ch == 1)
      return renderForward<Q, 1>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
    if (ch >= 2)
      return renderForward<Q, 2>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
  }
  // A call inside a loop it may wrap as loopCall does: that loop kept for the calls after it.
  if constexpr (Q == 1 || Q == 2) {
    if (!play.windowWraps && st.position >= double(loopSeg.start) && st.position < double(loopSeg.end) &&
        playsForward(st) && !st.done && frames > 0 && (offset | keyScale | (blockLength ^ keptBlock)) == 0 &&
        keepLoop<Q>(play, loopSeg)) {
      const int ch = playedChannels(channels, play);
      if (ch == 1) return loopCall<Q, 1>(play, context, outputs, st, frames);
      if (ch >= 2) return loopCall<Q, 2>(play, context, outputs, st, frames);
    }
  }
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

// The same for a play past the wave's loops, whose segment is the wave's "none", a call away.
template <int Q>
KV_KERNEL_ENTRY RenderResult renderUnlooped(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                           int frames, int blockLength, int channels,
                                           Oscillator::PlayState& st, int keyScale) noexcept {
  return renderWith<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale,
                       play.info->loop(play.loop));
}

// Every call but those of the play's window: its loop segment looked up.
template <int Q>
[[gnu::always_inline]] inline RenderResult routeCall(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                                     int offset, int frames, int blockLength, int channels,
                                                     Oscillator::PlayState& st, int keyScale) noexcept {
  // A play past the wave's loops asks the wave for its "none", a call that returns here:
  // kept apart, so that every other call leaves by a jump, with no stack frame of its own.
  const std::vector<Wave::Segment>& loops = play.info->loops;
  if (play.loop < loops.size())
    return renderWith<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale,
                         loops[play.loop]);
  return renderUnlooped<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

template <int Q>
KV_KERNEL_ENTRY RenderResult renderRoute(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                        int frames, int blockLength, int channels, Oscillator::PlayState& st,
                                        int keyScale) noexcept {
  return routeCall<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

// A sinc call of CH channels: sincCall's where it plays it, else renderAll's.
template <int Q, int CH>
KV_KERNEL_ENTRY RenderResult sincForward(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                        int frames, int blockLength, Oscillator::PlayState& st, int keyScale,
                                        const Wave::Segment& loopSeg) noexcept {
  if (sincCall<Q, CH>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg))
    return RenderResult{std::uint8_t(CH), frames};
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, std::uint8_t(CH), st, keyScale);
}
// The same for a voice's slice (renderLone's), from offset 0 with no key scale: those two as
// constants, and the play's state in a register, where it and the key scale came on the stack.
// The frames and block length where renderLone has them: its jump here moves no argument.
// Wraps: for a forward loop of no repeats that ends inside the range, nearly every lone call;
// the loop's mode, repeats and end, which the route tested, are not tested again.
template <int Q, int CH, bool Wraps = false>
KV_KERNEL_ENTRY RenderResult sincLone(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                      Oscillator::PlayState& st, int frames, int blockLength,
                                      const Wave::Segment& loopSeg) noexcept {
  if (sincCall<Q, CH, Wraps>(play, context, outputs, 0, frames, blockLength, st, 0, loopSeg))
    return RenderResult{std::uint8_t(CH), frames};
  return renderAll<Q>(play, context, outputs, 0, frames, blockLength, std::uint8_t(CH), st, 0);
}

// sincForward's call, or with Lone (offset and key scale 0) sincLone's.
template <int Q, int CH, bool Lone, bool Wraps = false>
[[gnu::always_inline]] inline RenderResult sincEntry(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                                     int offset, int frames, int blockLength, Oscillator::PlayState& st,
                                                     int keyScale, const Wave::Segment& loopSeg) noexcept {
  if constexpr (Lone) return sincLone<Q, CH, Wraps>(play, context, outputs, st, frames, blockLength, loopSeg);
  else return sincForward<Q, CH>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
}

// Stereo with no loop in use, played with a segment of no mode as renderAll plays it. Tested
// apart: the segment's look-up among the looped plays' tests made every call longer. Out of
// line: the call for the wave's "none" gave sincRoute a frame and saved registers.
template <int Q, bool Lone>
KV_KERNEL_ENTRY RenderResult sincUnlooped(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                          int frames, int blockLength, int channels, Oscillator::PlayState& st,
                                          int keyScale) noexcept {
  if (st.position + double(frames) * double(play.ratioValue) < double(play.rangeEnd) && playsForward(st) &&
      !st.done && frames > 0 && play.rangeStart != play.rangeEnd && play.previousLoop == play.loop) {
    play.loopPasses = 0;
    return sincEntry<Q, 2, Lone>(play, context, outputs, offset, frames, blockLength, st, keyScale,
                                 play.info->loop(play.loop));
  }
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

// renderWith's tests for the sinc levels, whose readers take no fixed steps. Lone: from
// offset 0 with no key scale, as renderLone calls it.
template <int Q, bool Lone = false>
[[gnu::always_inline]] inline RenderResult sincRoute(PlayInfo& play, const DSPContext& context, float* const* outputs,
                                                     int offset, int frames, int blockLength, int channels,
                                                     Oscillator::PlayState& st, int keyScale) noexcept {
  if (const Wave::Segment* seg; playLoop(play, seg)) {
    const Wave::Segment& loopSeg = *seg;
    // A call that meets the loop's end wraps here only in an endless forward loop in the range.
    const bool wraps = loopSeg.mode == Mode::Forward && loopSeg.repeats == 0 && loopSeg.end <= play.rangeEnd;
    const double edge = double(loopSeg.mode == Mode::None ? play.rangeEnd : std::min(play.rangeEnd, loopSeg.end));
    if ((wraps || st.position + double(frames) * double(play.ratioValue) < edge) && playsForward(st) && !st.done &&
        frames > 0 && play.rangeStart != play.rangeEnd && play.previousLoop == play.loop && loopSeg.xfade == 0) {
      if (loopSeg.repeats == 0) play.loopPasses = 0;
      const int ch = std::min<int>(std::min<int>(channels, play.info->channels), 2);
      // The wrapping loop's lone calls to an entry of their own, which takes its tests as made.
      if constexpr (Lone)
        if (wraps) {
          if (ch == 1)
            return sincEntry<Q, 1, true, true>(play, context, outputs, 0, frames, blockLength, st, 0, loopSeg);
          if (ch == 2)
            return sincEntry<Q, 2, true, true>(play, context, outputs, 0, frames, blockLength, st, 0, loopSeg);
        }
      if (ch == 1)
        return sincEntry<Q, 1, Lone>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
      if (ch == 2)
        return sincEntry<Q, 2, Lone>(play, context, outputs, offset, frames, blockLength, st, keyScale, loopSeg);
    }
  } else if (channels >= 2 && play.info->channels >= 2) {
    return sincUnlooped<Q, Lone>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
  }
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

// The kept calls' tests of a call from offset 0 with no key scale in blocks of keptBlock:
// windowCall's or loopCall's where they take it, else renderRoute's.
template <int Q>
[[gnu::always_inline]] inline RenderResult keptOrRoute(PlayInfo& play, const DSPContext& context,
                                                       float* const* outputs, int frames, int blockLength,
                                                       int channels, Oscillator::PlayState& st) noexcept {
  // A forward call inside the play's window at the ratio held before: no window (an end of
  // 0) holds no position.
  const double pos = st.position;
  const std::uint32_t end = play.windowEnd;
  const double past = pos + double(frames) * double(play.ratioValue);
  if (past < double(end) && pos >= double(end - play.windowSpan) && playsForward(st) && !st.done && frames > 0) {
    const int ch = playedChannels(channels, play);
    if (ch == 1) return windowCall<Q, 1>(play, context, outputs, st, frames, past);
    if (ch >= 2) return windowCall<Q, 2>(play, context, outputs, st, frames, past);
  }
  // One inside the kept loop, wrapping it or not.
  if constexpr (Q == 1 || Q == 2) {
    if (play.windowWraps && pos >= double(play.windowLoopStart) && playsForward(st) && !st.done && frames > 0) {
      const int ch = playedChannels(channels, play);
      if (ch == 1) return loopCall<Q, 1>(play, context, outputs, st, frames);
      if (ch >= 2) return loopCall<Q, 2>(play, context, outputs, st, frames);
    }
  }
  // Out of line: the kept calls' tests then take no registers the route's look-up needs saved.
  return renderRoute<Q>(play, context, outputs, 0, frames, blockLength, channels, st, 0);
}

template <int Q>
RenderResult renderRam(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset, int frames,
                       int blockLength, int channels, Oscillator::PlayState& st, int keyScale) noexcept {
  if constexpr (detail::BatchReader<Q, 1>::steps && detail::BatchReader<Q, 2>::steps) {
    if ((offset | keyScale | (blockLength ^ keptBlock)) == 0)
      return keptOrRoute<Q>(play, context, outputs, frames, blockLength, channels, st);
    return renderRoute<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
  }
  if constexpr (Q == 3) return sincRoute<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
  return renderAll<Q>(play, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

// renderRam for a voice's slice (see loneRamKernels): the offset, channels and key scale
// those the voices pass, so that none is read off the stack; its kept calls take the blocks
// as the voices' keptBlock, untested.
template <int Q>
RenderResult renderLone(PlayInfo& play, const DSPContext& context, float* const* outputs, int, int frames,
                        int blockLength, int, Oscillator::PlayState& st, int) noexcept {
  if constexpr (Q == 3) return sincRoute<Q, true>(play, context, outputs, 0, frames, blockLength, 2, st, 0);
  else return keptOrRoute<Q>(play, context, outputs, frames, blockLength, 2, st);
}

const RamKernel ramKernels[2 * loneRamKernels] = {
    &renderRam<0>, &renderRam<1>,  &renderRam<2>,  &renderRam<3>,  &renderRam<4>, &renderRam<5>, &renderRam<6>,
    &renderRam<0>, &renderLone<1>, &renderLone<2>, &renderLone<3>, &renderRam<4>, &renderRam<5>, &renderRam<6>};

} // namespace detail::KV_KERNEL_SET

} // namespace KVPlug::Synth
