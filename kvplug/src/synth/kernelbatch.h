// The batch driver of the readers without sinc: the integer parts and fractions of four or
// eight positions, eight positions a fixed step apart stepped in integer lanes, and the loops
// that read a run's groups of eight frames through a reader's close and gathered reads.
#pragma once

#include "kernelcore.h"

namespace KVPlug::Synth::detail {
inline namespace KV_KERNEL_SET {

// No work between a batch read's eights.
struct NoTurn {
  [[gnu::always_inline]] void operator()() const noexcept {}
};

// A gathered tap's integer part as an offset: a frame of the wave, never negative, so taken
// unsigned it widens for free (its move out of a vector lane zeroes the high half already).
[[gnu::always_inline]] inline std::uint32_t tapOffset(int i) noexcept { return std::uint32_t(i); }

#if defined(__SSE2__)
// The integer parts and fractions of four positions.
struct Positions4 {
  int i[4];
  __m128 x;
  explicit Positions4(const double* p) noexcept {
    const __m128d a = _mm_loadu_pd(p), b = _mm_loadu_pd(p + 2);
    const __m128i ia = _mm_cvttpd_epi32(a), ib = _mm_cvttpd_epi32(b);
    x = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(a, _mm_cvtepi32_pd(ia))),
                      _mm_cvtpd_ps(_mm_sub_pd(b, _mm_cvtepi32_pd(ib))));
    const __m128i all = _mm_unpacklo_epi64(ia, ib);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i), all);
  }
};

#if defined(__AVX2__)
// The same for eight positions: the fractions in one register, frames 0 .. 3 in its low half.
struct Positions8 {
  alignas(32) int i[8];
  __m256 x;
  explicit Positions8(const double* p) noexcept {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    const __m128i ia = _mm256_cvttpd_epi32(a), ib = _mm256_cvttpd_epi32(b);
    x = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b, _mm256_cvtepi32_pd(ib))),
                        _mm256_cvtpd_ps(_mm256_sub_pd(a, _mm256_cvtepi32_pd(ia))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), _mm256_set_m128i(ib, ia));
  }
};

// The same where the eight integer parts lie in [first, first + 8), first being frame 0's
// (fits): each stretch of eight taps at one offset from the frames is then one unaligned load
// from first on, its lanes permuted into the frames' order, in place of eight loads and the
// shuffles that join them.
struct Near8 {
  __m256 x;  // the fractions, frame k in lane k
  __m256i d; // the integer parts less first
  int first;
  bool fits;
  explicit Near8(const double* p) noexcept {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    const __m128i ia = _mm256_cvttpd_epi32(a), ib = _mm256_cvttpd_epi32(b);
    x = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b, _mm256_cvtepi32_pd(ib))),
                        _mm256_cvtpd_ps(_mm256_sub_pd(a, _mm256_cvtepi32_pd(ia))));
    first = _mm_cvtsi128_si32(ia);
    d = _mm256_sub_epi32(_mm256_set_m128i(ib, ia), _mm256_set1_epi32(first));
    // Lane 0 is 0 by itself: its mask makes the constant's lanes unequal, so the test reads it
    // from memory, where one of equal lanes is built in a register and kept across the loop.
    fits = _mm256_testz_si256(d, _mm256_setr_epi32(0, ~7, ~7, ~7, ~7, ~7, ~7, ~7));
  }
  // From the fractions and the integer parts themselves.
  [[gnu::always_inline]] Near8(__m256 x_, __m256i i) noexcept : x(x_) {
    first = _mm_cvtsi128_si32(_mm256_castsi256_si128(i));
    d = _mm256_sub_epi32(i, _mm256_set1_epi32(first));
    // d & ~7 as d >> 3: no mask to hold through the caller's loop.
    const __m256i over = _mm256_srli_epi32(d, 3);
    fits = _mm256_testz_si256(over, over);
  }
  // Taps first + k + d[j], j = 0 .. 7, of s.
  [[gnu::always_inline]] __m256 taps(const float* s, int k) const noexcept {
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(s + first + k), d);
  }
};

// Eight positions a fixed step apart, as integer parts and fractions in units of 2^-31, the
// next eight a few integer operations away. Exact where the positions and the step lie on the
// grid of 2^-31: the fractions are then those of the positions in double, and converted to float
// they round as those do.
struct Steps8 {
  static constexpr int Bits = 31;
  __m256i i, f;   // frame k in lane k
  __m256i di, df; // eight steps: the integer part (rounded down) and the fraction
  // at and step: the first position and the step times 2^31.
  Steps8(std::int64_t at, std::int64_t step) noexcept {
    // Frames 0, 1, 4, 5 in qa and 2, 3, 6, 7 in qb (see set).
    const __m256i qa = _mm256_add_epi64(_mm256_set1_epi64x(at), _mm256_set_epi64x(5 * step, 4 * step, step, 0));
    set(qa, _mm256_add_epi64(qa, _mm256_set1_epi64x(2 * step)), step);
  }
  struct UnderFrame {};
  // The same from at's fraction alone, for a step under two frames (0 < step < 2^32): each
  // lane's multiple of the step is then one unsigned 32 by 32 bit product, without building the
  // lanes. The integer parts are then the offsets from the first frame's.
  Steps8(std::int64_t at, std::int64_t step, UnderFrame) noexcept {
    const __m256i first = _mm256_set1_epi64x(at & ((std::int64_t(1) << Bits) - 1));
    const __m256i s = _mm256_set1_epi64x(step);
    set(_mm256_add_epi64(first, _mm256_mul_epu32(s, _mm256_setr_epi64x(0, 1, 4, 5))),
        _mm256_add_epi64(first, _mm256_mul_epu32(s, _mm256_setr_epi64x(2, 3, 6, 7))), step);
  }
  [[gnu::always_inline]] __m256 x() const noexcept {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(f), _mm256_set1_ps(0x1p-31f));
  }
  // x() at a step of exactly 1 (2^31), where every frame has the first one's fraction.
  [[gnu::always_inline]] static __m256 unitX(std::int64_t at) noexcept {
    return _mm256_set1_ps(float(std::int32_t(at & ((std::int64_t(1) << Bits) - 1))) * 0x1p-31f);
  }
  // An eight's fractions f and offsets d from its first frame (see underFrameSteps) one eight
  // on, at df the eight steps' fractions: d moves by each lane's carry less the first lane's.
  [[gnu::always_inline]] static void advanceOffsets(__m256i& f, __m256i& d, __m256i df) noexcept {
    f = _mm256_add_epi32(f, df);
    const __m256i carry = _mm256_srli_epi32(f, Bits);
    // A float and, as the set-up's is: the loops then share its mask, where an integer one was
    // built a second time in a general register at every call.
    const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    f = _mm256_castps_si256(_mm256_and_ps(_mm256_castsi256_ps(f), mask));
    d = _mm256_sub_epi32(_mm256_add_epi32(d, carry), _mm256_broadcastd_epi32(_mm256_castsi256_si128(carry)));
  }
  [[gnu::always_inline]] void advance() noexcept {
    f = _mm256_add_epi32(f, df);
    i = _mm256_add_epi32(_mm256_add_epi32(i, di), _mm256_srli_epi32(f, Bits));
    f = _mm256_and_si256(f, _mm256_set1_epi32(0x7fffffff));
  }

private:
  // From the eight positions in 64-bit lanes, frames 0, 1, 4, 5 in qa and 2, 3, 6, 7 in qb, so
  // that one in-lane shuffle of the two puts their low 32 bits in order: a shift's low 32 bits
  // are the same whether it fills with the sign or with zeros.
  [[gnu::always_inline]] void set(__m256i qa, __m256i qb, std::int64_t step) noexcept {
    constexpr std::int64_t mask = (std::int64_t(1) << Bits) - 1;
    auto join = [](__m256i a, __m256i b) noexcept {
      return _mm256_castps_si256(
          _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    i = join(_mm256_srli_epi64(qa, Bits), _mm256_srli_epi64(qb, Bits));
    // The fractions masked once, after the join, which keeps each lane's low 32 bits.
    f = _mm256_and_si256(join(qa, qb), _mm256_set1_epi32(std::int32_t(mask)));
    di = _mm256_set1_epi32(std::int32_t((8 * step) >> Bits));
    df = _mm256_set1_epi32(std::int32_t((8 * step) & mask));
  }
};

// The fixed-step reads of a step under one frame from the 32.31 position at: eight frames from
// a fraction under 1 have their bases in first .. first + 7, so every eight is close and needs
// no test. Their offsets from first are the integer parts of the eight positions from at's
// fraction alone, and go on from eight to eight, each lane's carry less frame 0's, in place of
// the integer parts and first's broadcast. The frames short of an eight are read as one more eight, its lanes past
// them not stored, where the reader's taps, which reach `reach` frames past the eight's first,
// are in the data (a run cut by a loop's end leaves a few nearly every time).
// values(c, first, d, x) gives channel c's eight from its frame `first`, offsets d, fractions x.
// The last eight may take the frames up to tailCount (at least count) by tail(c, first, d, x),
// values' own for a run whose last frames read otherwise (a loop's seam).
template <int CH, class Values, class Tail>
[[gnu::always_inline]] inline int underFrameSteps(std::int64_t at, std::int64_t step, int j, int count, float* o0,
                                                  float* o1, std::int64_t frames, int reach, Values values,
                                                  int tailCount, Tail tail) noexcept {
  const Steps8 q(at, step, Steps8::UnderFrame{});
  __m256i f = q.f;
  __m256i d = q.i;
  // The kernels' lambdas take their GNU attributes right after the parameters, with no
  // noexcept: the one form both GCC and clang accept.
  auto eight = [&](int c) __attribute__((always_inline)) {
    const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(f), _mm256_set1_ps(0x1p-31f));
    return values(c, at >> Steps8::Bits, d, x);
  };
  auto next = [&]() __attribute__((always_inline)) {
    Steps8::advanceOffsets(f, d, q.df);
    at += 8 * step;
  };
  auto close = [&](int jj) __attribute__((always_inline)) {
    for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + jj, eight(c));
    next();
  };
  for (; j + 16 <= count; j += 16) {
    close(j);
    close(j + 8);
  }
  // Most calls are whole sixteens with no tail: their position after the loop is never made.
  if (j == count && tailCount <= j) [[likely]]
    return j;
  if (j + 8 <= count) {
    close(j);
    j += 8;
  }
  if (j < tailCount && tailCount - j <= 8 && (at >> Steps8::Bits) + reach <= frames) {
    const __m256i keep =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(tailCount - j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(f), _mm256_set1_ps(0x1p-31f));
    for (int c = 0; c < CH; ++c) _mm256_maskstore_ps((c == 0 ? o0 : o1) + j, keep, tail(c, at >> Steps8::Bits, d, x));
    j = tailCount;
  } else if (j < count && (at >> Steps8::Bits) + reach <= frames) {
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int c = 0; c < CH; ++c) _mm256_maskstore_ps((c == 0 ? o0 : o1) + j, keep, eight(c));
    j = count;
  }
  return j;
}

template <int CH, class Values>
[[gnu::always_inline]] inline int underFrameSteps(std::int64_t at, std::int64_t step, int j, int count, float* o0,
                                                  float* o1, std::int64_t frames, int reach, Values values) noexcept {
  return underFrameSteps<CH>(at, step, j, count, o0, o1, frames, reach, values, 0, values);
}

// A call's frames at a step of up to one frame, under two with Pad 24 or under four with Pad
// 32, from at (32.31) in a kept loop [ls, le) of 2 Pad frames or more, through every wrap, on
// one running state of the steps (see underFrameSteps): an eight whose first frame is past
// the loop's end is moved back a loop, and one whose taps reach past either end of the loop
// reads them from a copy of the frames about its seam, as the wrap folds them. Each frame's
// taps and fraction are those a read run by run gives it. values(w, d, x) gives an eight from
// its first frame's taps at w, reaching Before frames back and Reach - 1 on, offsets d and
// fractions x. Answers the position after the last frame, inside the loop, and adds the wraps
// made.
template <int CH, int Before, int Reach, int Pad, class Values>
[[gnu::always_inline]] inline std::int64_t loopSteps(const float* const* ch, std::int64_t at, std::int64_t step,
                                                     int count, float* o0, float* o1, std::int64_t ls, std::int64_t le,
                                                     int& wraps, Values values) noexcept {
  // Frames le - Pad .. le + Pad - 1 as the wrap reads them: the loop's last Pad, then its
  // first; of those only the eights the taps reach (below: an eight by the end; above: one by
  // the start).
  constexpr int below = (Pad - Reach + 1 - Before) / 8 * 8, above = (Pad + Before + Reach - 1 + 7) / 8 * 8;
  static_assert(Before >= 0 && Pad - Reach + 1 - Before >= 0 && above <= 2 * Pad && Pad % 8 == 0);
  constexpr int B = Steps8::Bits;
  const std::int64_t frames = le - ls, length = frames << B, loopEnd = le << B;
  alignas(32) float seam[CH][2 * Pad];
  for (int c = 0; c < CH; ++c) {
    for (int k = below; k < Pad; k += 8) _mm256_store_ps(seam[c] + k, _mm256_loadu_ps(ch[c] + le - Pad + k));
    for (int k = Pad; k < above; k += 8) _mm256_store_ps(seam[c] + k, _mm256_loadu_ps(ch[c] + ls + k - Pad));
  }
  // The offsets from an eight's first frame, as from a fraction under one: by the lanes' 32 by
  // 32 bit products for a step under 2^32, the seam copy of 24 frames or fewer.
  const Steps8 q = Pad <= 24 ? Steps8(at, step, Steps8::UnderFrame{}) : Steps8(at & ((std::int64_t(1) << B) - 1), step);
  __m256i f = q.f;
  __m256i d = q.i;
  // An eight is inside the loop by its first position, wrapped before its integer part is
  // taken: with taps before, by one unsigned compare of its distance from the first inside
  // position. Neither the loop's frame count nor its bounds in frames stay about the loop.
  const std::int64_t insideFrom = (ls + Before) << B, insideTo = (le - Reach + 1) << B;
  const std::uint64_t insideSpan = std::uint64_t(insideTo - insideFrom);
  auto eight = [&](int j, bool part) __attribute__((always_inline)) {
    if (at >= loopEnd) {
      at -= length;
      ++wraps;
    }
    const std::int64_t first = at >> B;
    const bool inside = Before == 0 ? at < insideTo : std::uint64_t(at - insideFrom) < insideSpan;
    // Outside, by the loop's end, or by its start, whose taps before it are the end's: read in
    // the seam copy at its distance from that end (the start is loopEnd - length).
    const std::int64_t from =
        inside ? first : ((at - (Before > 0 && at < insideFrom ? loopEnd - length : loopEnd)) >> B) + Pad;
    const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(f), _mm256_set1_ps(0x1p-31f));
    for (int c = 0; c < CH; ++c) {
      const __m256 v = values((inside ? ch[c] : seam[c]) + from, d, x);
      float* const o = (c == 0 ? o0 : o1) + j;
      if (!part) {
        _mm256_storeu_ps(o, v);
      } else {
        const __m256i keep =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_ps(o, keep, v);
      }
    }
    Steps8::advanceOffsets(f, d, q.df);
    at += 8 * step;
  };
  int j = 0;
  for (; j + 8 <= count; j += 8) eight(j, false);
  // The part eight's steps past the last frame taken back; whole eights leave none.
  if (j < count) {
    eight(j, true);
    at -= (j + 8 - count) * step;
  }
  if (at >= loopEnd) {
    at -= length;
    ++wraps;
  }
  return at;
}

// A run's groups of eight frames, for the reader R: with `near` (the frames step at most one)
// those whose taps lie close together by one load and a permute each (R::close8), the others
// gathered (R::gathered8). After each eight `turn` runs: a caller's serial work (a chain of
// dependent steps), whose latencies the reads fill. Answers the frames read.
template <class R, int CH, class F = NoTurn>
[[gnu::always_inline]] inline int readEights(const KernelSource<CH>& src, const double* p, int count, float* o0,
                                             float* o1, bool near, F turn = F{}) noexcept {
  // The channel pointers read once: the compiler cannot tell that the output stores leave them.
  const float* const ch[2] = {src.s[0], src.s[CH - 1]};
  int j = 0;
  if (near) {
    for (; j + 8 <= count; j += 8) {
      const Near8 n(p + j);
      if (!n.fits) R::gathered8(ch, p + j, o0 + j, CH == 2 ? o1 + j : nullptr);
      else
        for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, R::close8(n, ch[c]));
      turn();
    }
  }
  for (; j + 8 <= count; j += 8) {
    R::gathered8(ch, p + j, o0 + j, CH == 2 ? o1 + j : nullptr);
    turn();
  }
  return j;
}

// An eight's taps of channel c from its frame index: the second channel's at their distance
// from the first's, one address serving both where each channel's was made from the index.
// The distance is opaque, or GCC folds the sum back into the second channel's own.
template <int CH>
[[gnu::always_inline]] inline auto channelTaps(const float* const (&ch)[2]) noexcept {
  std::uintptr_t apart = reinterpret_cast<std::uintptr_t>(ch[1]) - reinterpret_cast<std::uintptr_t>(ch[0]);
  if constexpr (CH == 2) asm("" : "+r"(apart));
  return [first = ch[0], apart](int c, std::int64_t i) __attribute__((always_inline)) {
    return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(first + i) + (c == 0 ? 0 : apart));
  };
}

// The same for frames at at + k step, k = 0 .. count (both times 2^31, see Steps8): the
// positions made on the way, none read from memory. Answers the frames read.
template <class R, int CH>
[[gnu::always_inline]] inline int readStepEights(const KernelSource<CH>& src, std::int64_t at, std::int64_t step,
                                                 int count, float* o0, float* o1, bool near) noexcept {
  const float* const ch[2] = {src.s[0], src.s[CH - 1]};
  Steps8 q(at, step);
  int j = 0;
  for (; j + 8 <= count; j += 8, q.advance()) {
    const __m256 x = q.x();
    if (near) {
      const Near8 n(x, q.i);
      if (n.fits) {
        for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, R::close8(n, ch[c]));
        continue;
      }
    }
    // Stored unaligned: no 32-byte slot for the stack to be realigned for.
    int i[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(i), q.i);
    R::gatheredAt(ch, i, x, o0 + j, CH == 2 ? o1 + j : nullptr);
  }
  return j;
}
#endif

// The fixed-step reads of a reader R with eight-frame reads (gatheredAt, close8), where the
// kernel set has them.
template <class R, int CH>
struct StepReads {
#if defined(__AVX2__)
  static constexpr bool steps = true;
  // Frames at at + k step, k = 0 .. count (32.31, see Steps8), eight at a time; `near` as for
  // read. Answers the frames read, a multiple of eight.
  static int readSteps(const KernelSource<CH>& src, std::int64_t at, std::int64_t step, int count, float* o0, float* o1,
                       bool near) noexcept {
    return readStepEights<R>(src, at, step, count, o0, o1, near);
  }
#else
  static constexpr bool steps = false;
  static int readSteps(const KernelSource<CH>&, std::int64_t, std::int64_t, int, float*, float*, bool) noexcept {
    return 0;
  }
#endif
};
#endif

} // namespace KV_KERNEL_SET
} // namespace KVPlug::Synth::detail
