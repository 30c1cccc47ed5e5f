// Level 1: linear interpolation between the two frames around the position, frame by frame
// and eight at a time.
#pragma once

#include "kernelbatch.h"

namespace KVPlug::Synth::detail {
inline namespace KV_KERNEL_SET {

template <int CH>
struct FrameReader<1, CH> {
  const KernelSource<CH>& src;
  explicit FrameReader(const KernelSource<CH>& s) noexcept : src(s) {}
  // A frame whose taps are known to be plain.
  [[gnu::always_inline]] void readPlain(double pos, float, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
    for (int c = 0; c < CH; ++c) v[c] = (1.0f - x) * src.s[c][i] + x * src.s[c][i + 1];
  }
  // A frame of a loop of two frames or more, short of the loop's end, whose taps are plain
  // where they fall: those at or past the wrap's end are read from its start, as read folds them.
  [[gnu::always_inline]] void readSeam(double pos, const LoopWrap& w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos), end = std::int64_t(w.first) + w.length;
    const float x = float(pos - double(i));
    const std::int64_t t0 = i < end ? i : i - w.length, t1 = i + 1 < end ? i + 1 : i + 1 - w.length;
    for (int c = 0; c < CH; ++c) v[c] = (1.0f - x) * src.s[c][t0] + x * src.s[c][t1];
  }
  [[gnu::always_inline]] void read(double pos, float ratio, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
    if (src.plain(i, i + 1) && (!w || (i >= w->first && i + 1 < std::int64_t(w->first) + w->length))) {
      readPlain(pos, ratio, v);
    } else {
      const std::int64_t t0 = w ? (*w)(i) : i, t1 = w ? (*w)(i + 1) : i + 1;
      for (int c = 0; c < CH; ++c) v[c] = (1.0f - x) * src.fetch(c, t0) + x * src.fetch(c, t1);
    }
  }
};

#if defined(__SSE2__)
template <int CH>
struct BatchReader<1, CH> : StepReads<BatchReader<1, CH>, CH> {
  static constexpr bool available = true;
#if defined(__AVX2__)
  // Eight frames, frames k and k + 4 in the halves of one register.
  [[gnu::always_inline]] static void gathered8(const float* const* ch, const double* p, float* o0,
                                               float* o1) noexcept {
    const Positions8 q(p);
    gatheredAt<true>(ch, q.i, q.x, o0, o1);
  }
  // Eight frames at integer parts i with fractions x; Unsigned, as a run's positions take them,
  // by tapOffset (the stepped reads' gathers came out longer so).
  template <bool Unsigned = false>
  [[gnu::always_inline]] static void gatheredAt(const float* const* ch, const int* i, __m256 x, float* o0,
                                                float* o1) noexcept {
    for (int c = 0; c < CH; ++c) _mm256_storeu_ps(c == 0 ? o0 : o1, gatheredOne<Unsigned>(ch[c], i, x));
  }
  // One channel's eight frames at integer parts i of s.
  template <bool Unsigned = false>
  [[gnu::always_inline]] static __m256 gatheredOne(const float* s, const int* i, __m256 x) noexcept {
    auto pair = [](const float* s, int a, int b) noexcept {
      const float* const sa = Unsigned ? s + tapOffset(a) : s + a;
      const float* const sb = Unsigned ? s + tapOffset(b) : s + b;
      return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(sa)),
                          reinterpret_cast<const __m64*>(sb));
    };
    const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
    const __m256 v0 = _mm256_set_m128(pair(s, i[4], i[5]), pair(s, i[0], i[1]));
    const __m256 v1 = _mm256_set_m128(pair(s, i[6], i[7]), pair(s, i[2], i[3]));
    const __m256 a = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 b = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(_mm256_mul_ps(w0, a), _mm256_mul_ps(x, b));
  }
  // Eight close frames of one channel.
  [[gnu::always_inline]] static __m256 close8(const Near8& n, const float* s) noexcept {
    const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), n.x);
    return _mm256_add_ps(_mm256_mul_ps(w0, n.taps(s, 0)), _mm256_mul_ps(n.x, n.taps(s, 1)));
  }
  // Eight frames whose integer parts are w + d[k], d[k] in 0 .. 15 (steps up to 2, as for notes
  // played up to an octave above their root): each tap from one of two windows of eight, the
  // lanes chosen by bit 3 of d, where gathering them cost eight scalar loads and their indices
  // taken out of the vector. The window past the last frame's taps may be read, never used.
  [[gnu::always_inline]] static __m256 wide8(const float* w, __m256i d, __m256 high, __m256 w0, __m256 x) noexcept {
    const __m256 a = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d),
                                      _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 8), d), high);
    const __m256 b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d),
                                      _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 9), d), high);
    return _mm256_add_ps(_mm256_mul_ps(w0, a), _mm256_mul_ps(x, b));
  }
  // readSteps' frames of a step under one frame in a kept loop (seam = its last frame, fold = its
  // first), the last eight going on to the frames up to seamTo whose second tap is the seam's
  // and is read from the loop's start, as readSeam folds it: those in the same pass. Answers
  // the frames read; 0 for other steps.
  [[gnu::always_inline]] static int readUnderSeam(const KernelSource<CH>& src, std::int64_t at, std::int64_t step,
                                                  int count, int seamTo, float* o0, float* o1, std::int64_t seam,
                                                  std::int64_t fold) noexcept {
    constexpr std::int64_t unit = std::int64_t(1) << Steps8::Bits;
    if (step <= 0 || step >= unit) return 0;
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    auto values = [&](int c, std::int64_t first, __m256i d, __m256 x) __attribute__((always_inline)) {
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      const float* w = ch[c] + first;
      return _mm256_add_ps(_mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d)),
                           _mm256_mul_ps(x, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d)));
    };
    auto tail = [&](int c, std::int64_t first, __m256i d, __m256 x) __attribute__((always_inline)) {
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      const float* w = ch[c] + first;
      const __m256 atSeam =
          _mm256_castsi256_ps(_mm256_cmpeq_epi32(d, _mm256_set1_epi32(std::int32_t(seam - first))));
      const __m256 b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d),
                                        _mm256_set1_ps(ch[c][fold]), atSeam);
      return _mm256_add_ps(_mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d)), _mm256_mul_ps(x, b));
    };
    return underFrameSteps<CH>(at, step, 0, count, o0, o1, std::int64_t(src.frames), 9, values, seamTo, tail);
  }
  // loopSteps (see kernelbatch.h) of a kept loop's call: a step of up to one frame, or, with
  // wide, under two, whose eights span up to sixteen frames, read as readSteps reads them, or,
  // with far, from two to under four, gathered.
  template <bool Wide, bool Far = false>
  [[gnu::always_inline]] static std::int64_t readLoop(const KernelSource<CH>& src, std::int64_t at, std::int64_t step,
                                                      int count, float* o0, float* o1, std::int64_t ls, std::int64_t le,
                                                      int& wraps) noexcept {
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    auto close = [](const float* w, __m256i d, __m256 x) __attribute__((always_inline)) {
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      return _mm256_add_ps(_mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d)),
                           _mm256_mul_ps(x, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d)));
    };
    if constexpr (Far) {
      // From two frames a step to four: each frame's pair of taps gathered, as gatheredAt does.
      return loopSteps<CH, 0, 30, 32>(ch, at, step, count, o0, o1, ls, le, wraps,
                                      [](const float* w, __m256i d, __m256 x) __attribute__((always_inline)) {
                                        alignas(32) int i[8];
                                        _mm256_store_si256(reinterpret_cast<__m256i*>(i), d);
                                        return gatheredOne(w, i, x);
                                      });
    } else if constexpr (!Wide) {
      return loopSteps<CH, 0, 9, 16>(ch, at, step, count, o0, o1, ls, le, wraps, close);
    } else {
      return loopSteps<CH, 0, 17, 24>(ch, at, step, count, o0, o1, ls, le, wraps,
                                      [&](const float* w, __m256i d, __m256 x) __attribute__((always_inline)) {
                                        if (_mm256_testz_si256(d, _mm256_set1_epi32(~7))) return close(w, d, x);
                                        const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(d, 28));
                                        return wide8(w, d, high, _mm256_sub_ps(_mm256_set1_ps(1.0f), x), x);
                                      });
    }
  }
  // The fixed-step reads (see StepReads). Forwards, the first frame's integer part of each eight
  // is kept in a general register from a running 32.31 position (taken out of the vector it
  // would hold up the loads), and eights that span up to sixteen frames read two windows.
  // Below a frame a step the frames past the last whole eight are read too, as a rule: the
  // answer need not be a multiple of eight there.
  [[gnu::always_inline]] static int readSteps(const KernelSource<CH>& src, std::int64_t at, std::int64_t step, int count, float* o0,
                       float* o1, bool near) noexcept {
    constexpr std::int64_t unit = std::int64_t(1) << Steps8::Bits;
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    const auto taps = channelTaps<CH>(ch);
    int j = 0;
    // Below one frame a step, as most calls are, tested first: the taps reach the ninth frame
    // from an eight's first.
    if (step > 0 && step < unit) {
      return underFrameSteps<CH>(at, step, j, count, o0, o1, std::int64_t(src.frames), 9,
                                 [&](int c, std::int64_t first, __m256i d, __m256 x) __attribute__((always_inline)) {
                                   const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
                                   const float* w = taps(c, first);
                                   return _mm256_add_ps(
                                       _mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d)),
                                       _mm256_mul_ps(x, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d)));
                                 });
    }
    // Above two frames a step no eight is close: gathered without the test.
    if (step > 2 * unit) return readStepEights<BatchReader>(src, at, step, count, o0, o1, false);
    if (step <= 0) return readStepEights<BatchReader>(src, at, step, count, o0, o1, near);
    if (step == unit) {
      // A wave at its root key and the output's rate: the frames are the window's own, one a
      // lane, all at one fraction.
      const __m256 x = Steps8::unitX(at);
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      const std::int64_t first = at >> Steps8::Bits;
      for (; j + 8 <= count; j += 8)
        for (int c = 0; c < CH; ++c) {
          const float* w = ch[c] + first + j;
          _mm256_storeu_ps((c == 0 ? o0 : o1) + j, _mm256_add_ps(_mm256_mul_ps(w0, _mm256_loadu_ps(w)),
                                                                 _mm256_mul_ps(x, _mm256_loadu_ps(w + 1))));
        }
      return j;
    }
    // The offsets from each eight's first frame go on as underFrameSteps' do: the eight steps'
    // integer part is the same in every lane, so only the carries move them. The first ones
    // from at's fraction alone: by the lanes' 32 by 32 bit products below two frames a step,
    // as below one, fewer operations than the lanes' sums and the first frame taken out.
    const Steps8 q = step < 2 * unit ? Steps8(at, step, Steps8::UnderFrame{})
                                     : Steps8(at & ((std::int64_t(1) << Steps8::Bits) - 1), step);
    __m256i f = q.f;
    __m256i d = q.i;
    for (; j + 8 <= count; j += 8, Steps8::advanceOffsets(f, d, q.df), at += 8 * step) {
      const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(f), _mm256_set1_ps(0x1p-31f));
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      const std::int64_t first = at >> Steps8::Bits;
      // d is under 16: bit 3, the window's, as the lanes' signs (no mask held through the loop).
      const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(d, 28));
      if (_mm256_movemask_ps(high) == 0) {
        for (int c = 0; c < CH; ++c) {
          const float* w = taps(c, first);
          _mm256_storeu_ps((c == 0 ? o0 : o1) + j,
                           _mm256_add_ps(_mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d)),
                                         _mm256_mul_ps(x, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d))));
        }
        continue;
      }
      for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, wide8(taps(c, first), d, high, w0, x));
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
    const __m128 one = _mm_set1_ps(1.0f);
    for (; j + 4 <= count; j += 4) {
      const Positions4 q(p + j);
      const __m128 w0 = _mm_sub_ps(one, q.x);
      for (int c = 0; c < CH; ++c) {
        const float* s = src.s[c];
        __m128 v01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s + q.i[0]));
        v01 = _mm_loadh_pi(v01, reinterpret_cast<const __m64*>(s + q.i[1]));
        __m128 v23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s + q.i[2]));
        v23 = _mm_loadh_pi(v23, reinterpret_cast<const __m64*>(s + q.i[3]));
        const __m128 a = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps((c == 0 ? o0 : o1) + j, _mm_add_ps(_mm_mul_ps(w0, a), _mm_mul_ps(q.x, b)));
      }
    }
    return j;
  }
};
#endif

} // namespace KV_KERNEL_SET
} // namespace KVPlug::Synth::detail
