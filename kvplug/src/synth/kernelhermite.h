// Level 2: 4th-order Hermite interpolation over four frames, frame by frame and eight at a
// time.
#pragma once

#include "kernelbatch.h"

namespace KVPlug::Synth::detail {
inline namespace KV_KERNEL_SET {

template <int CH>
struct FrameReader<2, CH> {
  const KernelSource<CH>& src;
  explicit FrameReader(const KernelSource<CH>& s) noexcept : src(s) {}
  // A frame whose taps are known to be plain.
  [[gnu::always_inline]] void readPlain(double pos, float, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
#if defined(__SSE2__)
    if constexpr (CH == 2) {
      // Both channels side by side in one register: the same operations per lane.
      const __m128 a = _mm_loadu_ps(src.s[0] + i - 1), b = _mm_loadu_ps(src.s[1] + i - 1);
      const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
      const __m128 sm1 = lo, s0 = _mm_movehl_ps(lo, lo), s1 = hi, s2 = _mm_movehl_ps(hi, hi);
      const __m128 half = _mm_set1_ps(0.5f), vx = _mm_set1_ps(x);
      const __m128 c = _mm_mul_ps(_mm_sub_ps(s1, sm1), half);
      const __m128 d = _mm_sub_ps(s0, s1);
      const __m128 wv = _mm_add_ps(d, c);
      const __m128 av = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s2, s0), half), _mm_add_ps(wv, d));
      __m128 r = _mm_sub_ps(_mm_mul_ps(av, vx), _mm_add_ps(av, wv));
      r = _mm_add_ps(_mm_mul_ps(r, vx), c);
      r = _mm_add_ps(_mm_mul_ps(r, vx), s0);
      v[0] = _mm_cvtss_f32(r);
      v[1] = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 1));
      return;
    }
#endif
    for (int c = 0; c < CH; ++c) {
      const float* p = src.s[c] + i;
      v[c] = hermite(p[-1], p[0], p[1], p[2], x);
    }
  }
  [[gnu::always_inline]] void read(double pos, float ratio, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
    if (src.plain(i - 1, i + 2) && (!w || (i - 1 >= w->first && i + 2 < std::int64_t(w->first) + w->length))) {
      readPlain(pos, ratio, v);
    } else {
      std::int64_t t[4];
      for (int k = 0; k < 4; ++k) t[k] = w ? (*w)(i - 1 + k) : i - 1 + k;
      for (int c = 0; c < CH; ++c) v[c] = hermite(src.fetch(c, t[0]), src.fetch(c, t[1]), src.fetch(c, t[2]), src.fetch(c, t[3]), x);
    }
  }
};

#if defined(__SSE2__)
template <int CH>
struct BatchReader<2, CH> : StepReads<BatchReader<2, CH>, CH> {
  static constexpr bool available = true;
#if defined(__AVX2__)
  [[gnu::always_inline]] static __m256 hermite8(__m256 sm1, __m256 sv0, __m256 sv1, __m256 sv2, __m256 x) noexcept {
    const __m256 half8 = _mm256_set1_ps(0.5f);
    const __m256 cc = _mm256_mul_ps(_mm256_sub_ps(sv1, sm1), half8);
    const __m256 d = _mm256_sub_ps(sv0, sv1);
    const __m256 wv = _mm256_add_ps(d, cc);
    const __m256 av = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(sv2, sv0), half8), _mm256_add_ps(wv, d));
    __m256 r = _mm256_sub_ps(_mm256_mul_ps(av, x), _mm256_add_ps(av, wv));
    r = _mm256_add_ps(_mm256_mul_ps(r, x), cc);
    return _mm256_add_ps(_mm256_mul_ps(r, x), sv0);
  }
  // Eight frames: frame k's taps and frame k + 4's in the halves of one register, the 4 x 4
  // transposes side by side.
  [[gnu::always_inline]] static void gathered8(const float* const* ch, const double* p, float* o0,
                                               float* o1) noexcept {
    const Positions8 q(p);
    gatheredAt(ch, q.i, q.x, o0, o1);
  }
  [[gnu::always_inline]] static void gatheredAt(const float* const* ch, const int* i, __m256 x, float* o0,
                                                float* o1) noexcept {
    for (int c = 0; c < CH; ++c) _mm256_storeu_ps(c == 0 ? o0 : o1, gatheredOne(ch[c], i, x));
  }
  // One channel's eight frames at integer parts i of s.
  [[gnu::always_inline]] static __m256 gatheredOne(const float* s0, const int* i, __m256 x) noexcept {
    const float* s = s0 - 1;
    auto at = [&](int k) noexcept { return s + tapOffset(i[k]); };
    const __m256 r0 = _mm256_loadu2_m128(at(4), at(0)), r1 = _mm256_loadu2_m128(at(5), at(1));
    const __m256 r2 = _mm256_loadu2_m128(at(6), at(2)), r3 = _mm256_loadu2_m128(at(7), at(3));
    const __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(r0, r1)), t1 = _mm256_castps_pd(_mm256_unpacklo_ps(r2, r3));
    const __m256d t2 = _mm256_castps_pd(_mm256_unpackhi_ps(r0, r1)), t3 = _mm256_castps_pd(_mm256_unpackhi_ps(r2, r3));
    const __m256 sm1 = _mm256_castpd_ps(_mm256_unpacklo_pd(t0, t1)), sv0 = _mm256_castpd_ps(_mm256_unpackhi_pd(t0, t1));
    const __m256 sv1 = _mm256_castpd_ps(_mm256_unpacklo_pd(t2, t3)), sv2 = _mm256_castpd_ps(_mm256_unpackhi_pd(t2, t3));
    return hermite8(sm1, sv0, sv1, sv2, x);
  }
  // Eight close frames of one channel.
  [[gnu::always_inline]] static __m256 close8(const Near8& n, const float* s) noexcept {
    return closeAt(s + n.first, n.d, n.x);
  }
  // Eight frames whose taps' bases are w + d[k], d[k] in 0 .. 7: the terms that depend on the
  // samples alone are worked out on the eight bases w .. w + 7 in a row, from four plain loads,
  // and only those a frame needs are permuted into its lane. Each lane's operations are those of
  // hermite8 on the same samples, so the values are the same; four permutes of terms in place of
  // four of taps, and none waits on the taps' loads through a permute.
  [[gnu::always_inline]] static __m256 closeAt(const float* w, __m256i d, __m256 x) noexcept {
    const __m256 half8 = _mm256_set1_ps(0.5f);
    const __m256 sm1 = _mm256_loadu_ps(w - 1), sv0 = _mm256_loadu_ps(w), sv1 = _mm256_loadu_ps(w + 1),
                 sv2 = _mm256_loadu_ps(w + 2);
    const __m256 cc = _mm256_mul_ps(_mm256_sub_ps(sv1, sm1), half8);
    const __m256 dd = _mm256_sub_ps(sv0, sv1);
    const __m256 wv = _mm256_add_ps(dd, cc);
    const __m256 av = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(sv2, sv0), half8), _mm256_add_ps(wv, dd));
    const __m256 aw = _mm256_add_ps(av, wv);
    const __m256 a = _mm256_permutevar8x32_ps(av, d), b = _mm256_permutevar8x32_ps(aw, d);
    const __m256 c = _mm256_permutevar8x32_ps(cc, d), s0 = _mm256_permutevar8x32_ps(sv0, d);
    __m256 r = _mm256_sub_ps(_mm256_mul_ps(a, x), b);
    r = _mm256_add_ps(_mm256_mul_ps(r, x), c);
    return _mm256_add_ps(_mm256_mul_ps(r, x), s0);
  }
  // loopSteps (see kernelbatch.h) of a kept loop's call: a step of up to one frame, or, with
  // wide, under two, or, with far, from two to under four, whose eights are gathered as
  // readSteps gathers them.
  template <bool Wide, bool Far = false>
  [[gnu::always_inline]] static std::int64_t readLoop(const KernelSource<CH>& src, std::int64_t at, std::int64_t step,
                                                      int count, float* o0, float* o1, std::int64_t ls, std::int64_t le,
                                                      int& wraps) noexcept {
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    if constexpr (Far) {
      // From two frames a step to four, gathered as readSteps gathers them.
      return loopSteps<CH, 1, 31, 32>(ch, at, step, count, o0, o1, ls, le, wraps,
                                      [](const float* w, __m256i d, __m256 x) __attribute__((always_inline)) {
                                        alignas(32) int i[8];
                                        _mm256_store_si256(reinterpret_cast<__m256i*>(i), d);
                                        return gatheredOne(w, i, x);
                                      });
    } else if constexpr (!Wide) {
      return loopSteps<CH, 1, 10, 16>(ch, at, step, count, o0, o1, ls, le, wraps,
                                      [](const float* w, __m256i d, __m256 x)
                                      __attribute__((always_inline)) { return closeAt(w, d, x); });
    } else {
      return loopSteps<CH, 1, 17, 24>(ch, at, step, count, o0, o1, ls, le, wraps,
                                      [](const float* w, __m256i d, __m256 x) __attribute__((always_inline)) {
                                        alignas(32) int i[8];
                                        _mm256_store_si256(reinterpret_cast<__m256i*>(i), d);
                                        return gatheredOne(w, i, x);
                                      });
    }
  }
  // The fixed-step reads (see StepReads), the first frame's integer part of each eight also kept
  // in a general register, from a running 32.31 position: taken out of the vector, it would
  // hold up every load of the close reads. At a step of exactly 1 (a wave at its root key and
  // the output's rate) the frames are the window's own, one a lane: no permute. Below a frame a
  // step the frames past the last whole eight are read too, as a rule: the answer need not be
  // a multiple of eight there.
  [[gnu::always_inline]] static int readSteps(const KernelSource<CH>& src, std::int64_t at, std::int64_t step,
                                              int count, float* o0, float* o1, bool near) noexcept {
    constexpr std::int64_t unit = std::int64_t(1) << Steps8::Bits;
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    const auto taps = channelTaps<CH>(ch);
    int j = 0;
    if (step > 0 && step < unit) {
      // Below one frame a step, as most calls are, tested first: the taps reach from the frame
      // before an eight's first to the tenth from it.
      return underFrameSteps<CH>(at, step, j, count, o0, o1, std::int64_t(src.frames), 10,
                                 [&](int c, std::int64_t first, __m256i d, __m256 x) __attribute__((always_inline)) {
                                   return closeAt(taps(c, first), d, x);
                                 });
    }
    if (step == unit) {
      const __m256 x = Steps8::unitX(at);  // the same fraction in every lane, for every eight
      const std::int64_t first = at >> Steps8::Bits;
      for (; j + 8 <= count; j += 8)
        for (int c = 0; c < CH; ++c) {
          const float* w = ch[c] + first + j;
          _mm256_storeu_ps((c == 0 ? o0 : o1) + j, hermite8(_mm256_loadu_ps(w - 1), _mm256_loadu_ps(w),
                                                            _mm256_loadu_ps(w + 1), _mm256_loadu_ps(w + 2), x));
        }
      return j;
    }
    if (!near) return readStepEights<BatchReader>(src, at, step, count, o0, o1, false);
    Steps8 q(at, step);
    for (; j + 8 <= count; j += 8, q.advance(), at += 8 * step) {
      const __m256 x = q.x();
      const std::int64_t first = at >> Steps8::Bits;
      const __m256i d = _mm256_sub_epi32(q.i, _mm256_set1_epi32(std::int32_t(first)));
      if (!_mm256_testz_si256(d, _mm256_set1_epi32(~7))) {
        alignas(32) int i[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(i), q.i);
        gatheredAt(ch, i, x, o0 + j, CH == 2 ? o1 + j : nullptr);
        continue;
      }
      for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, closeAt(taps(c, first), d, x));
    }
    return j;
  }
#endif
  template <class F = NoTurn>
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1,
                  bool near = false, F turn = F{}) noexcept {
    int j = 0;
#if defined(__AVX2__)
    j = readEights<BatchReader>(src, p, count, o0, o1, near, turn);
#else
    (void)near;
    (void)turn;
#endif
    const __m128 half = _mm_set1_ps(0.5f);
    for (; j + 4 <= count; j += 4) {
      const Positions4 q(p + j);
      for (int c = 0; c < CH; ++c) {
        const float* s = src.s[c];
        __m128 r0 = _mm_loadu_ps(s + q.i[0] - 1), r1 = _mm_loadu_ps(s + q.i[1] - 1);
        __m128 r2 = _mm_loadu_ps(s + q.i[2] - 1), r3 = _mm_loadu_ps(s + q.i[3] - 1);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r0: the taps before, r1: at, r2: after, r3: two after
        const __m128 cc = _mm_mul_ps(_mm_sub_ps(r2, r0), half);
        const __m128 d = _mm_sub_ps(r1, r2);
        const __m128 wv = _mm_add_ps(d, cc);
        const __m128 av = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(r3, r1), half), _mm_add_ps(wv, d));
        __m128 r = _mm_sub_ps(_mm_mul_ps(av, q.x), _mm_add_ps(av, wv));
        r = _mm_add_ps(_mm_mul_ps(r, q.x), cc);
        r = _mm_add_ps(_mm_mul_ps(r, q.x), r1);
        _mm_storeu_ps((c == 0 ? o0 : o1) + j, r);
      }
    }
    return j;
  }
};
#endif

} // namespace KV_KERNEL_SET
} // namespace KVPlug::Synth::detail
