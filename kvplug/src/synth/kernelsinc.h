// Levels 3 to 6: windowed sinc of half-width 16 to 128, a frame's coefficients the blend of
// two table rows at a ratio of 1 or below and the stretched kernel above it, with the readers
// that gather a stretch of frames' taps once by seams, crossfades and wave ends.
#pragma once

#include "kernelcore.h"

#include <kvplug/synth/ramosc.h>

#include <new>
#include <type_traits>
#include <utility>

namespace KVPlug::Synth::detail {
inline namespace KV_KERNEL_SET {

template <int N>
struct SincCore {
  using Tables = SincKernelTables<N>;
  static constexpr int R = Tables::R;
  static constexpr int Taps = Tables::Taps;
  static_assert(Taps % (2 * Lanes) == 0);

  // Asked of their maker once per set of kernels, as the library loads (nothing renders
  // before): a reader's set-up takes one load, where a guarded local cost a test and, behind
  // its call out of line, the source's fields loaded again; nor does the first sinc call make
  // them on the audio thread, under the guard's lock.
  static inline const Tables& made = sincKernelTables<N>();
  static const Tables& tables() noexcept { return made; }

  // The row phase of frac = position - trunc(position), in [0, 1). f is never -0 (ff + 0 makes
  // it +0): the sums broadcast a and f as they are, where they once added them to a zero register.
  struct Phase {
    const float* r0;
    const float* r1;
    float a, f;  // the weights of the rows: 1 - ff and ff
  };
  static Phase phase(const Tables& t, double frac) noexcept {
    const double fR = frac * R;
    const int p = int(fR);
    const float ff = float(fR - p);
    return {t.rows[p], t.rows[p + 1], 1.0f - ff, ff + 0.0f};
  }
  static void unitCoefficients(const Tables& t, double frac, float* __restrict c) noexcept {
    const Phase p = phase(t, frac);
    const vf a = splatF(p.a), f = splatF(p.f);
    for (int j = 0; j < Taps; j += Lanes) {
      const vf v = madd(f, loadF(p.r1 + j), a * loadF(p.r0 + j));
      std::memcpy(c + j, &v, sizeof v);
    }
  }

  // The unit-ratio sum over taps s[0 .. 2N) of one or two channels, the coefficients made on
  // the way.
  template <int CH>
  static void unitDot(const Tables& t, double frac, const float* s0, const float* s1, float* out) noexcept {
    vf x, y;
    unitLanes<CH>(t, frac, s0, s1, x, y);
    if constexpr (CH == 2) sumLanes2(x, y, out[0], out[1]);
    else out[0] = sumLanes(x);
  }
  // The same sums with their lanes not yet added: x for s0, y for s1.
  template <int CH>
  [[gnu::always_inline]] static void unitLanes(const Tables& t, double frac, const float* s0, const float* s1, vf& x,
                                               vf& y) noexcept {
    unitLanesAt<CH>(phase(t, frac), s0, s1, x, y);
  }
#if defined(__AVX2__)
  // The phases of eight frames at positions p[0 .. 8), as phase() makes them from the fraction of
  // each, and their integer parts; false, and nothing written, unless every position is below 2^31.
  static bool phases8(const double* p, int* rowOf, float* a, float* f, int* ints) noexcept {
    const __m256d limit = _mm256_set1_pd(0x1p31);
    const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(p0, limit, _CMP_LT_OQ), _mm256_cmp_pd(p1, limit, _CMP_LT_OQ));
    const __m256d okLow = _mm256_and_pd(_mm256_cmp_pd(p0, _mm256_setzero_pd(), _CMP_GE_OQ),
                                        _mm256_cmp_pd(p1, _mm256_setzero_pd(), _CMP_GE_OQ));
    if (_mm256_movemask_pd(_mm256_and_pd(ok, okLow)) != 15) return false;
    phases8In(p, rowOf, a, f, ints);
    return true;
  }
  // phases8 for positions known to lie in [0, 2^31).
  [[gnu::always_inline]] static void phases8In(const double* p, int* rowOf, float* a, float* f, int* ints) noexcept {
    const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
    auto half = [&](__m256d q, int at) noexcept {
      const __m128i i = _mm256_cvttpd_epi32(q);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ints + at), i);
      const __m256d fR = _mm256_mul_pd(_mm256_sub_pd(q, _mm256_cvtepi32_pd(i)), _mm256_set1_pd(R));
      const __m128i row = _mm256_cvttpd_epi32(fR);
      const __m128 ff = _mm256_cvtpd_ps(_mm256_sub_pd(fR, _mm256_cvtepi32_pd(row)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rowOf + at), row);
      _mm_storeu_ps(f + at, _mm_add_ps(ff, _mm_setzero_ps()));
      _mm_storeu_ps(a + at, _mm_sub_ps(_mm_set1_ps(1.0f), ff));
    };
    half(p0, 0);
    half(p1, 4);
  }
#endif
  template <int CH>
  [[gnu::always_inline]] static void unitLanesAt(const Phase& p, const float* s0, const float* s1, vf& x,
                                                 vf& y) noexcept {
#if defined(__AVX512F__)
    if constexpr (CH == 1) x = unitLanesWide<false>(p, s0, 0);
    else
#endif
      unitLanesLoaded<CH>(p, s0, s1, x, y, [](const float* s) noexcept { return loadF(s); });
  }
#if defined(__AVX512F__)
  // unitLanesLoaded<1> sixteen taps a register: lanes 0-7 carry the sums of its first register
  // of a row, 8-15 those of its second, through the same operations, so that the halves added
  // give its lanes bit for bit. Masked: the last register's taps in the lanes of `last` alone,
  // the others read as 0. Two channels keep the AVX2 form: their wide sums timed no faster.
  template <bool Masked>
  [[gnu::always_inline]] static __m256 unitLanesWide(const Phase& p, const float* s0, const __mmask16 last) noexcept {
    static_assert(Taps % 16 == 0);
    const __m512 a = _mm512_set1_ps(p.a), f = _mm512_set1_ps(p.f);
    __m512 sum = _mm512_setzero_ps();
    for (int j = 0; j < Taps; j += 16) {
      const __m512 c = _mm512_fmadd_ps(f, _mm512_loadu_ps(p.r1 + j), _mm512_mul_ps(a, _mm512_loadu_ps(p.r0 + j)));
      const __m512 taps = Masked && j == Taps - 16 ? _mm512_maskz_loadu_ps(last, s0 + j) : _mm512_loadu_ps(s0 + j);
      sum = _mm512_fmadd_ps(c, taps, sum);
    }
    // By shuffles the compiler sees whole: GCC 12's casts and extracts warn of an unset operand.
    return _mm256_add_ps(__builtin_shufflevector(sum, sum, 0, 1, 2, 3, 4, 5, 6, 7),
                         __builtin_shufflevector(sum, sum, 8, 9, 10, 11, 12, 13, 14, 15));
  }
#endif
#if defined(__AVX2__)
  // The same with the taps' last row loaded through `last`: the pad tap masked to 0 for taps
  // that come from a tap cache, all lanes for taps straight from the block.
  template <int CH>
  [[gnu::always_inline]] static void unitLanesAt(const Phase& p, const float* s0, const float* s1, __m256i last,
                                                 vf& x, vf& y) noexcept {
#if defined(__AVX512F__)
    if constexpr (CH == 1)
      x = unitLanesWide<true>(p, s0, __mmask16(0xff | _mm256_movemask_ps(_mm256_castsi256_ps(last)) << 8));
    else
#endif
      unitLanesLoaded<CH>(p, s0, s1, x, y,
                          [last](const float* s) noexcept { return vf(_mm256_maskload_ps(s, last)); });
  }
#endif
#if defined(__AVX2__)
  // unitLanesAt<2> for taps straight from the block, its sums added in place in registers:
  // left to itself the compiler picked forms that overwrote the coefficients, and copied
  // registers four times a frame to keep them.
  [[gnu::always_inline]] static void unitLanes2(const Phase& p, const float* s0, const float* s1, __m256& x,
                                                __m256& y) noexcept {
    const __m256 a = _mm256_set1_ps(p.a), f = _mm256_set1_ps(p.f);
    auto coefficients = [&](int j) noexcept { return rowCoefficients(p, a, f, j); };
    // Each sum's first row a product (see unitLanesLoaded): no zeroed sums to copy.
    __m256 c0 = coefficients(0), c1 = coefficients(Lanes);
    __m256 a0 = _mm256_mul_ps(c0, _mm256_loadu_ps(s0)), a1 = _mm256_mul_ps(c1, _mm256_loadu_ps(s0 + Lanes));
    __m256 b0 = _mm256_mul_ps(c0, _mm256_loadu_ps(s1)), b1 = _mm256_mul_ps(c1, _mm256_loadu_ps(s1 + Lanes));
    for (int j = 2 * Lanes; j < Taps; j += 2 * Lanes) {
      c0 = coefficients(j);
      c1 = coefficients(j + Lanes);
      addInto(a0, c0, s0 + j);
      addInto(a1, c1, s0 + j + Lanes);
      addInto(b0, c0, s1 + j);
      addInto(b1, c1, s1 + j + Lanes);
    }
    x = _mm256_add_ps(a0, a1);
    y = _mm256_add_ps(b0, b1);
  }
  // s += c * at, one instruction.
  [[gnu::always_inline]] static void addInto(__m256& s, __m256 c, const float* at) noexcept {
    asm("vfmadd231ps %2, %1, %0" : "+x"(s) : "x"(c), "m"(*reinterpret_cast<const __m256_u*>(at)));
  }
  // Phase p's coefficients for taps j .. j + Lanes, a and f its weights in every lane.
  [[gnu::always_inline]] static __m256 rowCoefficients(const Phase& p, __m256 a, __m256 f, int j) noexcept {
    return _mm256_fmadd_ps(f, _mm256_loadu_ps(p.r1 + j), _mm256_mul_ps(a, _mm256_loadu_ps(p.r0 + j)));
  }
  // The coefficients unitLanes2 makes for phase p, row by row.
  [[gnu::always_inline]] static void unitRows(const Phase& p, __m256 (&c)[Taps / Lanes]) noexcept {
    const __m256 a = _mm256_set1_ps(p.a), f = _mm256_set1_ps(p.f);
    for (int j = 0; j < Taps; j += Lanes) c[j / Lanes] = rowCoefficients(p, a, f, j);
  }
  // unitLanes2 from those coefficients, made once for frames that share a phase; they are kept,
  // so that every sum starts from a zeroed register.
  [[gnu::always_inline]] static void unitLanes2(const __m256 (&c)[Taps / Lanes], const float* s0, const float* s1,
                                                __m256& x, __m256& y) noexcept {
    // Each sum's first row a product (see unitLanesLoaded): no zeroed sums to copy.
    __m256 a0 = _mm256_mul_ps(c[0], _mm256_loadu_ps(s0)), a1 = _mm256_mul_ps(c[1], _mm256_loadu_ps(s0 + Lanes));
    __m256 b0 = _mm256_mul_ps(c[0], _mm256_loadu_ps(s1)), b1 = _mm256_mul_ps(c[1], _mm256_loadu_ps(s1 + Lanes));
    for (int j = 2 * Lanes; j < Taps; j += 2 * Lanes) {
      addInto(a0, c[j / Lanes], s0 + j);
      addInto(a1, c[j / Lanes + 1], s0 + j + Lanes);
      addInto(b0, c[j / Lanes], s1 + j);
      addInto(b1, c[j / Lanes + 1], s1 + j + Lanes);
    }
    x = _mm256_add_ps(a0, a1);
    y = _mm256_add_ps(b0, b1);
  }
  // Whether the eight phases of phases8 (rows rowOf, weights pf) are one: the weights a are
  // made from f alone.
  static bool onePhase8(const int* rowOf, const float* pf) noexcept {
    const __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(rowOf));
    const __m256i f = _mm256_castps_si256(_mm256_load_ps(pf));
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(r, _mm256_set1_epi32(rowOf[0])),
                                          _mm256_cmpeq_epi32(f, _mm256_set1_epi32(std::bit_cast<std::int32_t>(pf[0]))));
    return _mm256_movemask_epi8(same) == -1;
  }
#endif
  // Rows of taps by load(), the last by lastLoad().
  template <int CH, typename LastLoad>
  [[gnu::always_inline]] static void unitLanesLoaded(const Phase& p, const float* s0, const float* s1, vf& x, vf& y,
                                                     LastLoad lastLoad) noexcept {
#if defined(__AVX__)
    const vf a = _mm256_set1_ps(p.a), f = _mm256_set1_ps(p.f);
#elif defined(__SSE2__)
    const vf a = _mm_set1_ps(p.a), f = _mm_set1_ps(p.f);
#else
    const vf a = splatF(p.a), f = splatF(p.f);
#endif
    vf a0{}, a1{}, b0{}, b1{};
    auto rows = [&](int j, auto load) noexcept {
      const vf c0 = madd(f, loadF(p.r1 + j), a * loadF(p.r0 + j));
      const vf c1 = madd(f, loadF(p.r1 + j + Lanes), a * loadF(p.r0 + j + Lanes));
      if constexpr (CH == 2) {
        // Each sum's first row a product: from +0, the first channel's sum overwrote the
        // coefficients the second's still read, a copy a row. The same but for a zero's sign: a
        // lane whose products are all -0 sums to -0, not +0 (the nearest tap's weight is
        // positive, so +0 taps still give +0).
        if (j == 0) {
          a0 = c0 * loadF(s0);
          a1 = c1 * load(s0 + Lanes);
          b0 = c0 * loadF(s1);
          b1 = c1 * load(s1 + Lanes);
          return;
        }
        b0 = madd(c0, loadF(s1 + j), b0);
        b1 = madd(c1, load(s1 + j + Lanes), b1);
      }
      a0 = madd(c0, loadF(s0 + j), a0);
      a1 = madd(c1, load(s0 + j + Lanes), a1);
    };
    for (int j = 0; j < Taps - 2 * Lanes; j += 2 * Lanes) rows(j, [](const float* s) noexcept { return loadF(s); });
    rows(Taps - 2 * Lanes, lastLoad);
    x = a0 + a1;
    y = b0 + b1;
  }

  // What the frames played at one stretch share: l = 1 / |ratio|, l R in 32.32 fixed point and
  // its step per tap.
  struct Stretch {
    double l;
    double lR;
    std::int64_t step;
    float lf;
#if defined(__AVX2__)
    // The low halves of j step and of -j step, j = 0 .. 7 (lowLanes), and of 8 step in every lane.
    __m256i rise, fall, eight;
    explicit Stretch(double l_) noexcept
        : l(l_), lR(l * R * 0x1p32), step(std::int64_t(lR + 0.5)), lf(float(l)), rise(lowLanes(step)),
          fall(_mm256_sub_epi32(_mm256_setzero_si256(), rise)),
          eight(_mm256_set1_epi32(int(8 * std::uint32_t(std::uint64_t(step))))) {}
    // Left unmade, for a reader that makes it before its first stretched frame.
    struct Unmade {};
    explicit Stretch(Unmade) noexcept {}
    // The members the stretched sums read, from step and float(l) as above (movingSides8) and
    // step's low half in every lane: l and l R are left out.
    Stretch(std::int64_t step_, float lf_, __m256i stepLow) noexcept
        : l(0), lR(0), step(step_), lf(lf_),
          rise(_mm256_mullo_epi32(stepLow, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
          fall(_mm256_sub_epi32(_mm256_setzero_si256(), rise)), eight(_mm256_slli_epi32(stepLow, 3)) {}
#elif defined(__SSE2__)
    // The low halves of j step and of -j step, j = 0 .. 3.
    __m128i rise, fall;
    explicit Stretch(double l_) noexcept
        : l(l_), lR(l * R * 0x1p32), step(std::int64_t(lR + 0.5)), lf(float(l)), rise(lowLanes(step)),
          fall(_mm_sub_epi32(_mm_setzero_si128(), rise)) {}
#else
    explicit Stretch(double l_) noexcept : l(l_), lR(l * R * 0x1p32), step(std::int64_t(lR + 0.5)), lf(float(l)) {}
#endif
  };
#if defined(__SSE2__) && !defined(__AVX2__)
  static __m128i lowLanes(std::int64_t step) noexcept {
    const auto s = std::uint32_t(std::uint64_t(step));
    return _mm_setr_epi32(0, int(s), int(2 * s), int(3 * s));
  }
  // The weights of four taps at table indices d + j dstep, j = 0 .. 3 (32.32), as
  // scaledCoefficients makes each: the fractions from the low halves in one register (lanes =
  // lowLanes(dstep)), the table pairs loaded two to a register and split by shuffles. Built in
  // registers, so that the sum never loads a row just written lane by lane (a stalled forward).
  [[gnu::always_inline]] static __m128 fourWeights(const float* pairs, std::int64_t d, std::int64_t dstep,
                                                   __m128i lanes, __m128 vl) noexcept {
    const __m128i lo = _mm_add_epi32(_mm_set1_epi32(int(std::uint32_t(std::uint64_t(d)))), lanes);
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(lo, 8)), _mm_set1_ps(0x1p-24f));
    auto at = [&](int j) noexcept { return reinterpret_cast<const __m64*>(pairs + 2 * ((d + j * dstep) >> 32)); };
    const __m128 v0 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(0)), at(1));
    const __m128 v1 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(2)), at(3));
    const __m128 t0 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 t1 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), t0), _mm_mul_ps(f, t1));
    return _mm_mul_ps(w, vl);
  }
  // The values of scaledCoefficients followed by dot or dot2, the weights made on the way in
  // registers and summed in the order dot sums them.
  template <int CH>
  [[gnu::always_inline]] static void stretchedDot(const Tables& t, const Stretch& k, double frac, const float* s0,
                                                  const float* s1, float* out) noexcept {
    const std::int64_t left = std::int64_t(frac * k.lR + 0.5);
    const std::int64_t right = std::int64_t((1.0 - frac) * k.lR + 0.5);
    const __m128 vl = _mm_set1_ps(k.lf);
    const float* pairs = &t.pairs[0][0];
    __m128 a0 = _mm_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    // Row q holds taps 4q .. 4q + 3; even rows sum into one register, odd ones into the other.
#pragma GCC unroll 32
    for (int q = 0; q < Taps / 4; ++q) {
      __m128 w;
      if (q < N / 4) {
        // Tap 4q + j is tap i - m of the left side, m = N - 1 - 4q - j.
        w = fourWeights(pairs, left + (N - 1 - 4 * q) * k.step, -k.step, k.fall, vl);
      } else {
        const int m = 4 * q - N;
        w = fourWeights(pairs, right + m * k.step, k.step, k.rise, vl);
        if (m == N - 4) w = _mm_and_ps(w, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
      }
      __m128& a = q & 1 ? a1 : a0;
      __m128& b = q & 1 ? b1 : b0;
      a = _mm_add_ps(_mm_mul_ps(w, _mm_loadu_ps(s0 + 4 * q)), a);
      if constexpr (CH == 2) b = _mm_add_ps(_mm_mul_ps(w, _mm_loadu_ps(s1 + 4 * q)), b);
    }
    if constexpr (CH == 2) sumLanes2(_mm_add_ps(a0, a1), _mm_add_ps(b0, b1), out[0], out[1]);
    else out[0] = sumLanes(_mm_add_ps(a0, a1));
  }
#endif
#if defined(__AVX2__)
  // The low halves of j step, j = 0 .. 7: the low half of an index is the low half of the sum
  // of the low halves, so that the fractions of eight taps come from 32-bit lanes.
  static __m256i lowLanes(std::int64_t step) noexcept {
    const auto s = std::uint32_t(std::uint64_t(step));
    return _mm256_mullo_epi32(_mm256_set1_epi32(int(s)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  // A table index in 32.32 as its two halves, stepped with the carry from the low half: each
  // tap's table row is then in a register as it is, where from one 64-bit index it took a
  // shift of a copy, and the chain holds two registers. In 64-bit registers written 32 bits at
  // a time, which clears their upper halves: the loads take hi with no extension.
  struct Walk {
    std::uint64_t lo, hi;
  };
  template <bool Down>
  [[gnu::always_inline]] static void stepWalk(Walk& w, std::uint64_t sl, std::uint64_t sh) noexcept {
    if constexpr (Down)
      asm("subl %k2, %k0\n\tsbbl %k3, %k1" : "+r"(w.lo), "+r"(w.hi) : "r"(sl), "r"(sh) : "cc");
    else
      asm("addl %k2, %k0\n\tadcl %k3, %k1" : "+r"(w.lo), "+r"(w.hi) : "r"(sl), "r"(sh) : "cc");
  }
  // eightWeights from the slopes table, the fractions from lo, the low halves of the eight
  // indices: the taps at w, w + step, ... (Down: w - step, ...), step's halves sl and sh, w left
  // at the last; Next: stepped once more, to the next row's first tap.
  // Pad: the last tap is the zero pad, its pair {0, 0} with no index or load, so that its weight
  // comes out +0 as the blend with zero gave it (the fraction is never negative, l positive).
  template <bool Down, bool Pad, bool Next>
  [[gnu::always_inline]] static __m256 eightWeightsWalk(const float* slopes, Walk& w, std::uint64_t sl,
                                                        std::uint64_t sh, __m256i lo, __m256 vl) noexcept {
    const __m256 f = _mm256_cvtepi32_ps(_mm256_srli_epi32(lo, 8));
    // Each pair loaded before the step past it: the old high half dies at its load, where
    // a copy of it was kept for a load after the step.
    auto at = [&]() __attribute__((always_inline)) {
      return reinterpret_cast<const __m64*>(slopes + 2 * w.hi);
    };
    auto pair = [&](bool last) __attribute__((always_inline)) {
      __m128 v = _mm_loadl_pi(_mm_setzero_ps(), at());
      stepWalk<Down>(w, sl, sh);
      v = _mm_loadh_pi(v, at());
      if (!last) stepWalk<Down>(w, sl, sh);
      return v;
    };
    const __m128 p01 = pair(false);
    const __m128 p23 = pair(false);
    const __m128 p45 = pair(false);
    const __m128 p67 = Pad ? _mm_loadl_pi(_mm_setzero_ps(), at()) : pair(!Next);
    const __m256 v0 = _mm256_set_m128(p45, p01);
    const __m256 v1 = _mm256_set_m128(p67, p23);
    const __m256 t0 = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 slope = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_mul_ps(_mm256_fmadd_ps(f, slope, t0), vl);
  }
  static __m256i reversed8() noexcept { return _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0); }
  // The weights of eight taps at table indices base + j step, j = 0 .. 7 (32.32): the fraction
  // halves of the indices in one register; the table pairs loaded one by one at integer parts
  // summed again in scalar registers, and split by shuffles: on Zen 2 two gathers cost more
  // than the eight loads, and a stored index register read back lane by lane stalls.
  [[gnu::always_inline]] static __m256 eightWeights(const float* pairs, std::int64_t base, std::int64_t step,
                                                    __m256 vl) noexcept {
    const __m256i halves = _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
    const __m256i d = _mm256_add_epi64(_mm256_set1_epi64x(base), _mm256_setr_epi64x(0, step, 2 * step, 3 * step));
    const __m256i a = _mm256_permutevar8x32_epi32(d, halves);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_add_epi64(d, _mm256_set1_epi64x(4 * step)), halves);
    const __m256i lo = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(lo, 8)), _mm256_set1_ps(0x1p-24f));
    auto at = [&](int j) noexcept { return reinterpret_cast<const __m64*>(pairs + 2 * ((base + j * step) >> 32)); };
    auto pair = [&](int x, int y) noexcept { return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(x)), at(y)); };
    const __m256 v0 = _mm256_set_m128(pair(4, 5), pair(0, 1));
    const __m256 v1 = _mm256_set_m128(pair(6, 7), pair(2, 3));
    const __m256 t0 = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 t1 = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_mul_ps(_mm256_fmadd_ps(f, _mm256_sub_ps(t1, t0), t0), vl);
  }

  // The stretched sum over taps s[0 .. 2N) of one or two channels at frac = position -
  // trunc(position), the weights made on the way in registers: the values of
  // scaledCoefficients followed by dot or dot2.
  template <int CH>
  [[gnu::always_inline]] static void stretchedDot(const Tables& t, const Stretch& k, double frac, const float* s0,
                                                  const float* s1, float* out) noexcept {
    __m256 x, y;
    stretchedLanes<CH>(t, k, frac, s0, s1, x, y);
    if constexpr (CH == 2) sumLanes2(x, y, out[0], out[1]);
    else out[0] = sumLanes(x);
  }
  // The same sums with their lanes not yet added: x for s0, y for s1.
  template <int CH>
  [[gnu::always_inline]] static void stretchedLanes(const Tables& t, const Stretch& k, double frac, const float* s0,
                                                    const float* s1, __m256& x, __m256& y) noexcept {
    stretchedLanesAt<CH>(t, k, std::int64_t(frac * k.lR + 0.5), std::int64_t((1.0 - frac) * k.lR + 0.5), s0, s1, x, y);
  }
  // The table indices of the nearest taps on either side of eight frames at positions
  // p[0 .. 8) played at one stretch, as stretchedLanes makes them, and the frames' integer
  // parts; false, and nothing written, unless every position is below 2^31. The left indices
  // come out `plus` further on.
  static bool sides8(const double* p, const Stretch& k, std::int64_t* left, std::int64_t* right, int* ints,
                     std::int64_t plus = 0) noexcept {
    const __m256d limit = _mm256_set1_pd(0x1p31), zero = _mm256_setzero_pd();
    const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
    const __m256d ok = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(p0, limit, _CMP_LT_OQ), _mm256_cmp_pd(p1, limit, _CMP_LT_OQ)),
                                     _mm256_and_pd(_mm256_cmp_pd(p0, zero, _CMP_GE_OQ), _mm256_cmp_pd(p1, zero, _CMP_GE_OQ)));
    if (_mm256_movemask_pd(ok) != 15) return false;
    sides8In(p, k, left, right, ints, plus);
    return true;
  }
  // The integer parts of four values in [0, 2^52): whole numbers there plus 2^52 are exact,
  // and their bits less 2^52's are the integers; plus `plus` in every lane.
  [[gnu::always_inline]] static void wholeBits(__m256d v, __m256d magic, std::int64_t* out,
                                               std::int64_t plus = 0) noexcept {
    const __m256d t = _mm256_add_pd(_mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), magic);
    const __m256i less = _mm256_sub_epi64(_mm256_castpd_si256(magic), _mm256_set1_epi64x(plus));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_sub_epi64(_mm256_castpd_si256(t), less));
  }
  static constexpr double sideConstants[3] = {0.5, 1.0, 0x1p52};
  // sides8 for positions known to lie in [0, 2^31). The left side's indices come out `plus`
  // further on. Loaded: the constants broadcast from memory at each call, by asm the compiler
  // cannot hoist: the stereo eights held them in registers across their frames, stored and
  // loaded again at every eight.
  template <bool Loaded = false>
  [[gnu::always_inline]] static void sides8In(const double* p, const Stretch& k, std::int64_t* left,
                                              std::int64_t* right, int* ints, std::int64_t plus = 0) noexcept {
    const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
    const __m256d lR = _mm256_set1_pd(k.lR);
    __m256d half, one, magic;
    if constexpr (Loaded) {
      asm volatile("vbroadcastsd %1, %0" : "=x"(half) : "m"(sideConstants[0]));
      asm volatile("vbroadcastsd %1, %0" : "=x"(one) : "m"(sideConstants[1]));
      asm volatile("vbroadcastsd %1, %0" : "=x"(magic) : "m"(sideConstants[2]));
    } else {
      half = _mm256_set1_pd(sideConstants[0]);
      one = _mm256_set1_pd(sideConstants[1]);
      magic = _mm256_set1_pd(sideConstants[2]);
    }
    for (int h = 0; h < 2; ++h) {
      const __m256d q = h ? p1 : p0;
      const __m128i i = _mm256_cvttpd_epi32(q);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ints + 4 * h), i);
      const __m256d frac = _mm256_sub_pd(q, _mm256_cvtepi32_pd(i));
      wholeBits(_mm256_add_pd(_mm256_mul_pd(frac, lR), half), magic, left + 4 * h, plus);
      wholeBits(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, frac), lR), half), magic, right + 4 * h);
    }
  }
  // sides8In with each left index that of the left side's farthest tap, left + (N - 1) step,
  // as stretchedFarLanesAt takes it: added in the lanes, where each frame added it on its own.
  template <bool Loaded = false>
  [[gnu::always_inline]] static void farSides8In(const double* p, const Stretch& k, std::int64_t* far,
                                                 std::int64_t* right, int* ints) noexcept {
    sides8In<Loaded>(p, k, far, right, ints, (N - 1) * k.step);
  }
  static bool farSides8(const double* p, const Stretch& k, std::int64_t* far, std::int64_t* right, int* ints) noexcept {
    return sides8(p, k, far, right, ints, (N - 1) * k.step);
  }
  // farSides8 for eight frames each at its own ratio r[0 .. 8) (a pitch on the move), every |r|
  // above 1: with each frame's stretch worked out side by side, float(l) and step as Stretch
  // makes them; false, and nothing written, unless every position lies in [0, 2^31) and every
  // |r| above 1.
  static bool movingSides8(const double* p, const float* r, float* lf, std::int64_t* step, std::int64_t* far,
                           std::int64_t* right, int* ints) noexcept {
    const __m256 ar = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_loadu_ps(r));
    if (_mm256_movemask_ps(_mm256_cmp_ps(ar, _mm256_set1_ps(1.0f), _CMP_GT_OQ)) != 0xff) return false;
    const __m256d limit = _mm256_set1_pd(0x1p31), zero = _mm256_setzero_pd();
    const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
    const __m256d ok = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(p0, limit, _CMP_LT_OQ), _mm256_cmp_pd(p1, limit, _CMP_LT_OQ)),
                                     _mm256_and_pd(_mm256_cmp_pd(p0, zero, _CMP_GE_OQ), _mm256_cmp_pd(p1, zero, _CMP_GE_OQ)));
    if (_mm256_movemask_pd(ok) != 15) return false;
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), magic = _mm256_set1_pd(0x1p52);
    // l R is below R 2^32, so wholeBits' sums hold.
    auto whole = [&](__m256d v) noexcept {
      const __m256d t = _mm256_add_pd(_mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), magic);
      return _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(magic));
    };
    auto put = [](std::int64_t* out, __m256i v) noexcept { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); };
    for (int h = 0; h < 2; ++h) {
      const __m256d q = h ? p1 : p0;
      const __m256d lh = _mm256_div_pd(one, _mm256_cvtps_pd(h ? _mm256_extractf128_ps(ar, 1) : _mm256_castps256_ps128(ar)));
      const __m256d lRh = _mm256_mul_pd(_mm256_mul_pd(lh, _mm256_set1_pd(R)), _mm256_set1_pd(0x1p32));
      _mm_storeu_ps(lf + 4 * h, _mm256_cvtpd_ps(lh));
      const __m256i st = whole(_mm256_add_pd(lRh, half));
      put(step + 4 * h, st);
      const __m128i i = _mm256_cvttpd_epi32(q);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ints + 4 * h), i);
      const __m256d frac = _mm256_sub_pd(q, _mm256_cvtepi32_pd(i));
      // The left side's farthest tap, left + (N - 1) step, added in the lanes.
      static_assert(std::has_single_bit(unsigned(N)));
      const __m256i across = _mm256_sub_epi64(_mm256_slli_epi64(st, std::countr_zero(unsigned(N))), st);
      put(far + 4 * h, _mm256_add_epi64(whole(_mm256_add_pd(_mm256_mul_pd(frac, lRh), half)), across));
      put(right + 4 * h, whole(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, frac), lRh), half)));
    }
    return true;
  }
  // Either of stretchedFarLanesAt's forms from the left side's nearest tap's index.
  template <int CH, typename... Rest>
  [[gnu::always_inline]] static void stretchedLanesAt(const Tables& t, const Stretch& k, std::int64_t left,
                                                      std::int64_t right, const float* s0, const float* s1,
                                                      Rest&&... rest) noexcept {
    stretchedFarLanesAt<CH>(t, k, left + (N - 1) * k.step, right, s0, s1, std::forward<Rest>(rest)...);
  }
  // The stretched sums from far = left + (N - 1) step, the left side's farthest tap's index.
  template <int CH>
  [[gnu::always_inline]] static void stretchedFarLanesAt(const Tables& t, const Stretch& k, std::int64_t far,
                                                         std::int64_t right, const float* s0, const float* s1,
                                                         __m256& x, __m256& y) noexcept {
    stretchedFarLanes<CH>(t, k, far, right, s0, s1, x, y, [](const float* s) noexcept { return _mm256_loadu_ps(s); });
  }
  template <int CH>
  [[gnu::always_inline]] static void stretchedFarLanesAt(const Tables& t, const Stretch& k, std::int64_t far,
                                                         std::int64_t right, const float* s0, const float* s1,
                                                         __m256i last, __m256& x, __m256& y) noexcept {
    stretchedFarLanes<CH>(t, k, far, right, s0, s1, x, y,
                          [last](const float* s) noexcept { return _mm256_maskload_ps(s, last); });
  }
  template <int CH, typename LastLoad>
  [[gnu::always_inline]] static void stretchedFarLanes(const Tables& t, const Stretch& k, std::int64_t far,
                                                       std::int64_t right, const float* s0, const float* s1,
                                                       __m256& x, __m256& y, LastLoad lastLoad) noexcept {
    auto low = [](std::int64_t d) noexcept { return _mm256_set1_epi32(int(std::uint32_t(std::uint64_t(d)))); };
    stretchedFarLanes<CH>(t, k, walkOf(far), walkOf(right), low(far), low(right), s0, s1, x, y, lastLoad);
  }
  static Walk walkOf(std::int64_t d) noexcept { return {std::uint32_t(std::uint64_t(d)), std::uint64_t(d) >> 32}; }
  // From memory, each half loaded on its own (little-endian): no copy, shift or extension.
  static Walk walkIn(const std::int64_t* d) noexcept {
    std::uint32_t h[2];
    std::memcpy(&h[0], d, 4);
    std::memcpy(&h[1], reinterpret_cast<const char*>(d) + 4, 4);
    return {h[0], h[1]};
  }
  // The same from far and right in memory: the low halves broadcast from there, one load each,
  // where from a register each took a move and a broadcast.
  template <int CH>
  [[gnu::always_inline]] static void stretchedFarLanesIn(const Tables& t, const Stretch& k, const std::int64_t* far,
                                                         const std::int64_t* right, const float* s0, const float* s1,
                                                         __m256& x, __m256& y) noexcept {
    auto low = [](const std::int64_t* d) noexcept { return _mm256_broadcastd_epi32(_mm_loadu_si32(d)); };
    stretchedFarLanes<CH>(t, k, walkIn(far), walkIn(right), low(far), low(right), s0, s1, x, y,
                          [](const float* s) noexcept { return _mm256_loadu_ps(s); });
  }
  // The same with the taps' last row loaded through `last`, as stretchedFarLanesAt's.
  template <int CH>
  [[gnu::always_inline]] static void stretchedFarLanesIn(const Tables& t, const Stretch& k, const std::int64_t* far,
                                                         const std::int64_t* right, const float* s0, const float* s1,
                                                         __m256& x, __m256& y, __m256i last) noexcept {
    auto low = [](const std::int64_t* d) noexcept { return _mm256_broadcastd_epi32(_mm_loadu_si32(d)); };
    stretchedFarLanes<CH>(t, k, walkIn(far), walkIn(right), low(far), low(right), s0, s1, x, y,
                          [last](const float* s) noexcept { return _mm256_maskload_ps(s, last); });
  }
  // From the walks at far and right; farLow and rightLow: the low halves of far and right in
  // every lane.
  template <int CH, typename LastLoad>
  [[gnu::always_inline]] static void stretchedFarLanes(const Tables& t, const Stretch& k, Walk left, Walk rightWalk,
                                                       __m256i farLow, __m256i rightLow,
                                                       const float* s0, const float* s1, __m256& x, __m256& y,
                                                       LastLoad lastLoad) noexcept {
    const __m256 vl = _mm256_set1_ps(k.lf);
    const float* slopes = &t.slopes[0][0];
    const std::uint64_t sl = std::uint32_t(std::uint64_t(k.step)), sh = std::uint64_t(k.step) >> 32;
    // The low halves of each side's first row of indices, the next row's 8 step further on:
    // one broadcast a side, where a broadcast a row cost two instructions.
    __m256i lowLeft = _mm256_add_epi32(farLow, k.fall);
    __m256i lowRight = _mm256_add_epi32(rightLow, k.rise);
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    // Row q holds taps 8q .. 8q + 7; the sums take the rows in order, even rows into one
    // register, odd ones into the other. Unrolled, so that the sums stay in registers.
#pragma GCC unroll 32
    for (int q = 0; q < Taps / 8; ++q) {
      __m256 w;
      if (q < N / 8) {
        // Tap 8q + j is tap i - m of the left side, m = N - 1 - 8q - j.
        if (q == N / 8 - 1) w = eightWeightsWalk<true, false, false>(slopes, left, sl, sh, lowLeft, vl);
        else w = eightWeightsWalk<true, false, true>(slopes, left, sl, sh, lowLeft, vl);
        lowLeft = _mm256_sub_epi32(lowLeft, k.eight);
      } else {
        const int m = 8 * q - N;
        if (m == N - 8) w = eightWeightsWalk<false, true, false>(slopes, rightWalk, sl, sh, lowRight, vl);
        else w = eightWeightsWalk<false, false, true>(slopes, rightWalk, sl, sh, lowRight, vl);
        lowRight = _mm256_add_epi32(lowRight, k.eight);
      }
      __m256& a = q & 1 ? a1 : a0;
      __m256& b = q & 1 ? b1 : b0;
      const bool lastRow = q == Taps / 8 - 1;
      const __m256 t0 = lastRow ? lastLoad(s0 + 8 * q) : _mm256_loadu_ps(s0 + 8 * q);
      if constexpr (CH == 2) {
        const __m256 t1 = lastRow ? lastLoad(s1 + 8 * q) : _mm256_loadu_ps(s1 + 8 * q);
        // Each sum's first row a product: from +0, the first channel's sum overwrote the weights
        // the second's still read, a copy a row. The same but for a zero's sign: a lane whose
        // products are all -0 sums to -0, not +0.
        a = q < 2 ? _mm256_mul_ps(w, t0) : _mm256_fmadd_ps(w, t0, a);
        b = q < 2 ? _mm256_mul_ps(w, t1) : _mm256_fmadd_ps(w, t1, b);
      } else {
        a = _mm256_fmadd_ps(w, t0, a);
      }
    }
    x = _mm256_add_ps(a0, a1);
    y = _mm256_add_ps(b0, b1);
  }
#endif

  // Above a ratio of 1 the kernel is stretched by the ratio: every tap has its own phase.
  // frac = position - trunc(position); the coefficients carry the factor l = 1 / |ratio|.
  // From the frame outwards the table index grows by l R per tap on either side: it steps in
  // 32.32 fixed point, exact enough over N taps, with no conversion from double per tap.
  static void scaledCoefficients(const Tables& t, double frac, double l, float* __restrict c) noexcept {
    const double lR = l * R * 0x1p32;
    const std::int64_t step = std::int64_t(lR + 0.5);
    const float lf = float(l);
    // Taps i - m, m = 0 .. N - 1, at distances frac + m.
    const std::int64_t left = std::int64_t(frac * lR + 0.5);
    // Taps i + 1 + m, m = 0 .. N - 2, at distances 1 - frac + m.
    const std::int64_t right = std::int64_t((1.0 - frac) * lR + 0.5);
#if defined(__AVX2__)
    const __m256 vl = _mm256_set1_ps(lf);
    const float* pairs = &t.pairs[0][0];
    for (int m = 0; m < N; m += 8)
      _mm256_storeu_ps(c + N - 8 - m, _mm256_permutevar8x32_ps(eightWeights(pairs, left + m * step, step, vl), reversed8()));
    for (int m = 0; m < N; m += 8) {
      __m256 v = eightWeights(pairs, right + m * step, step, vl);
      // The pad tap's 0 goes in with its register: a scalar store into the last row would stall
      // the sum's load of that row.
      if (m == N - 8) v = _mm256_blend_ps(v, _mm256_setzero_ps(), 0x80);
      _mm256_storeu_ps(c + N + m, v);
    }
#else
    auto weight = [&](std::int64_t d) noexcept {
      const int k = int(d >> 32);
      const float f = float(std::int32_t(std::uint32_t(d) >> 8)) * 0x1p-24f;
      return ((1.0f - f) * t.pairs[k][0] + f * t.pairs[k][1]) * lf;
    };
    for (int m = 0; m < N; ++m) c[N - 1 - m] = weight(left + std::int64_t(m) * step);
    for (int m = 0; m < N - 1; ++m) c[N + m] = weight(right + std::int64_t(m) * step);
    c[Taps - 1] = 0.0f;
#endif
  }

  static float dot(const float* __restrict c, const float* s) noexcept {
    vf a0{}, a1{};
    for (int j = 0; j < Taps; j += 2 * Lanes) {
      a0 = madd(loadF(c + j), loadF(s + j), a0);
      a1 = madd(loadF(c + j + Lanes), loadF(s + j + Lanes), a1);
    }
    return sumLanes(a0 + a1);
  }
  static void dot2(const float* __restrict c, const float* s0, const float* s1, float& o0, float& o1) noexcept {
    vf a0{}, a1{}, b0{}, b1{};
    for (int j = 0; j < Taps; j += 2 * Lanes) {
      const vf c0 = loadF(c + j), c1 = loadF(c + j + Lanes);
      a0 = madd(c0, loadF(s0 + j), a0);
      a1 = madd(c1, loadF(s0 + j + Lanes), a1);
      b0 = madd(c0, loadF(s1 + j), b0);
      b1 = madd(c1, loadF(s1 + j + Lanes), b1);
    }
    sumLanes2(a0 + a1, b0 + b1, o0, o1);
  }
};

template <int N, int CH>
struct SincReader {
  using Core = SincCore<N>;

  const KernelSource<CH>& src;
  const typename Core::Tables& tables;

  // The taps of the frames of a run that are not plain (by a loop's seam, in its crossfade, by
  // the wave's ends), gathered for a stretch of frames at once and read from there: the frames
  // general() reads, with one gather for many of them.
  static constexpr int Span = Core::Taps + 64;
  using TapCache = TapWindow<CH, Span>;

  explicit SincReader(const KernelSource<CH>& s) noexcept
      : src(s), tables(Core::tables()), cache(own.taps), bands(own.bands) {
    ::new (static_cast<void*>(&own.taps)) TapCache(typename TapCache::Unfilled{});
    // Default-initialized as members are (their fields' initializers), not zeroed whole.
    ::new (static_cast<void*>(&own.bands)) BandWindow;
  }
  // With the taps and bands kept from call to call, dropped unless they were read from this wave
  // with no crossfade in force. Two channels keep the bands alone (the kept taps are one
  // channel's), dropped as the taps are.
  SincReader(const KernelSource<CH>& s, TapWindow<1, Span>& keptTaps, BandWindow& keptBands) noexcept
      : src(s), tables(Core::tables()), cache(keptCache(keptTaps)), bands(keptBands) {
    if constexpr (CH == 2) ::new (static_cast<void*>(&own.taps)) TapCache(typename TapCache::Unfilled{});
    if (s.xfActive || keptTaps.wave != s.s[0] || keptTaps.frames != s.frames) {
      keptTaps.valid = false;
      keptTaps.wave = s.xfActive ? nullptr : s.s[0];
      keptTaps.frames = s.frames;
      keptBands.next = 0;
    }
  }
  SincReader(const SincReader&) = delete;
  SincReader& operator=(const SincReader&) = delete;

  // A reader's own taps and bands where the play keeps none, made by that constructor alone:
  // a reader of kept ones would set them up at every call for nothing.
  struct Own {
    union {
      TapCache taps;
    };
    union {
      BandWindow bands;
    };
    Own() noexcept {}
  };
  // Kept from one run to the next: the runs of a call share the wave and the wrap, and the
  // frames by a short loop's seam come back at every pass. Not where a fill started.
  mutable Own own;
  TapCache& keptCache(TapWindow<1, Span>& kept) const noexcept {
    if constexpr (CH == 1) return kept;
    else return own.taps;
  }
  TapCache& cache;
  // The bands run() found (see Band).
  BandWindow& bands;

  [[gnu::always_inline]] void read(double pos, float ratio, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const std::int64_t lo = i - (N - 1);
    const std::int64_t hi = i + N;  // the pad tap is read too, with weight 0
    const float ar = std::fabs(ratio);
    if (ar <= 1.0f && src.plain(lo, hi) && (!w || (lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
      Core::template unitDot<CH>(tables, pos - double(i), src.s[0] + lo, CH == 2 ? src.s[1] + lo : nullptr, v);
      return;
    }
    general(pos, ar, w, v);
  }

  // run()'s tests of the kept bands and taps against `wrap` and [ls, le). A run through the
  // same wrap and bounds as the one before finds them passed (a run changes neither the memo's
  // loop nor a cache's bounds): runs after a wrap in one call skip them (Tested).
  [[gnu::always_inline]] void begin(const LoopWrap* wrap, double ls, double le) const noexcept {
#if defined(__AVX2__)
    BandMemo memo{bands};
    if (!memo.of(wrap, ls, le)) memo.reset(wrap, ls, le);
#else
    (void)ls;
    (void)le;
#endif
    cache.check(wrap);
  }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// The unmade stretch below is made before any read of it, which GCC cannot follow.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  // Frames at positions p[0 .. count), frame j at ratio r[j * stride] (stride 0: all at r[0]),
  // each read as read() reads it with `wrap` for the frames in [ls, le) (wrap null: none): the
  // same values, with what a stretch shares worked out once per ratio and the weights of plain
  // frames kept in registers. Tested: begin() was called for this wrap and these bounds. Rising:
  // the positions never fall from one frame to the next. Below: they lie in [0, 2^22) (sincCall's).
  template <bool Tested = false, bool Rising = false, bool Below = false>
  [[gnu::always_inline]] void run(const double* p, const float* r, int stride, int count, const LoopWrap* wrap,
                                  double ls, double le, float* o0, float* o1) const noexcept {
    if constexpr (!Tested) begin(wrap, ls, le);
#if defined(__AVX2__)
    // Eight frames a turn: each frame's sums left in their lanes, then the lanes of the eight
    // added side by side. Frames whose taps are not plain read the taps general() gathers.
    // Made at the first stretched eight or frame, whose ratio is never last's: left unmade
    // until then, where its stores cost every run, most of which stretch no frame.
    float last = 0.0f;  // never a stretched ratio
    typename Core::Stretch k{typename Core::Stretch::Unmade{}};
    alignas(32) float lanes[CH][8][8];
    BandMemo memo{bands};
    // Stereo's plain eights ahead of ratio 1: the bases of their addresses and the channels'
    // distance made once for the run, where each eight loaded and broadcast them again.
    [[maybe_unused]] const PlainBases runBases = plainBases();
    [[maybe_unused]] const std::uintptr_t runApart =
        reinterpret_cast<std::uintptr_t>(src.s[CH - 1]) - reinterpret_cast<std::uintptr_t>(src.s[0]);
    // The band the last run read from first: a call at a standing pitch nearly always goes on
    // in it, and the memo's search and its cuts are then left out.
    Band band = memo.recent();
    // Rising, a band that holds the run's first frame lies at or below every frame after it, and
    // each band found holds the frame it was found for: only its end wants testing. One past the
    // first is never held, and the first eight finds its own.
    if constexpr (Rising)
      if (count > 0 && !(band.lo <= p[0])) band.hi = -std::numeric_limits<double>::infinity();
    // A mono run's last two to seven frames short of an eight go the eights' ways as a whole
    // eight, the places past the run holding its last position, their sums kept aside: one at
    // a time each frame cost its own phase and tests (a lone last frame still costs less so).
    // At a ratio for the run alone (past the run, r holds nothing).
    constexpr bool padTail = CH == 1 && Rising;
    alignas(32) double padded[8];
    alignas(32) float tail[8];
    for (int j0 = 0; j0 < count; j0 += 8) {
      const int n = std::min(8, count - j0);
      const bool padding = padTail && n < 8 && n > 1 && stride == 0;
      const double* const pj = padding ? padded : p + j0;
      float* const oj = padding ? tail : o0 + j0;
      // Frames the stretched eights read: the run's alone.
      const int m = padding ? n : 8;
      if (padding) {
        // The run's frames by a masked load, the last one's position in the places past them:
        // the copy place by place took each index out of its lane. Its address made here alone
        // (the empty asm): shared with pj, it was made at every eight.
        const double* at = p;
        asm("" : "+r"(at));
        at += j0;
        const __m256i left = _mm256_set1_epi64x(n);
        const __m256i in0 = _mm256_cmpgt_epi64(left, _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256i in1 = _mm256_cmpgt_epi64(left, _mm256_setr_epi64x(4, 5, 6, 7));
        const __m256d held = _mm256_set1_pd(at[n - 1]);
        _mm256_store_pd(padded, _mm256_blendv_pd(held, _mm256_maskload_pd(at, in0), _mm256_castsi256_pd(in0)));
        _mm256_store_pd(padded + 4, _mm256_blendv_pd(held, _mm256_maskload_pd(at + 4, in1), _mm256_castsi256_pd(in1)));
      }
      // Eight frames within one band of positions whose taps are all plain, at one side of
      // ratio 1: one test for the eight, then the frames' sums unrolled in registers. Two
      // channels only in rising runs (a standing pitch's, FluidR3_GM 64 High): elsewhere their
      // sums spilled and ran slower (BM_RamVoice) than the tests below.
      if ((CH == 1 || Rising) && (n == 8 || padding)) {
        // Rising, the band holds the whole eight where it holds the last, the greatest: that
        // test first, the first frame's only where it fails.
        bool held = Rising && pj[7] < band.hi;
        if (!held && !((Rising || band.lo <= pj[0]) && pj[0] < band.hi)) {
          band = memo.find(pj[0], [&]() noexcept { return bandAt(pj[0], bandCuts(wrap, ls, le), wrap, ls, le); });
          held = Rising && pj[7] < band.hi;
        }
        if ((band.kind & Band::Plain) && (Rising ? held : band.holds8(pj))) {
          const float ar0 = std::fabs(r[j0 * stride]);
          if (ar0 <= 1.0f && unitRatios8(r + j0 * stride, stride)) {
            const PlainBases bases = CH == 2 ? runBases : plainBases();
            unitPlain8<Below>(pj, bases, CH == 2 ? runApart : 0, oj, CH == 2 ? o1 + j0 : nullptr);
            // At one ratio for the run, each whole eight after it inside the same band takes the
            // same way: only its positions need testing.
            // Rising, the next eight lie in the band where their last does: the first is past
            // the band's start with the eight before.
            if constexpr (Rising && Below) {
              // The positions lie in [0, 2^22) and the band's end is a number (this eight's last
              // lies below it), so they compare as their bits do as integers: the end then stays
              // in a general register, where the loop loaded it again from the stack every eight.
              if (stride == 0) {
                const std::int64_t end = std::bit_cast<std::int64_t>(band.hi);
                if constexpr (CH == 1) {
                  // Mono by pointers, one add fewer an eight; stereo came out longer so.
                  const double* q = p + j0 + 8;
                  float* o = o0 + j0 + 8;
                  for (const double* const lastEight = p + (count - 8);
                       q <= lastEight && std::bit_cast<std::int64_t>(q[7]) < end; q += 8, o += 8)
                    unitPlain8<Below>(q, bases, 0, o, nullptr);
                  j0 = int(q - p) - 8;
                } else {
                  int j = j0 + 8;
                  for (const int lastEight = count - 8; j <= lastEight && std::bit_cast<std::int64_t>(p[j + 7]) < end;
                       j += 8)
                    unitPlain8<Below>(p + j, bases, runApart, o0 + j, o1 + j);
                  j0 = j - 8;
                }
              }
            } else if (stride == 0) {
              while (j0 + 16 <= count && (Rising ? p[j0 + 15] < band.hi : band.holds8(p + j0 + 8))) {
                j0 += 8;
                unitPlain8<Below>(p + j0, bases, CH == 2 ? runApart : 0, o0 + j0, CH == 2 ? o1 + j0 : nullptr);
              }
            }
            continue;
          }
          if (ar0 > 1.0f && oneRatio8(r + j0 * stride, stride)) {
            if (std::bit_cast<std::uint32_t>(ar0) != std::bit_cast<std::uint32_t>(last)) {
              k = typename Core::Stretch(1.0 / double(ar0));
              last = ar0;
            }
            // Two channels as the eights below read them: this loop's frames came out longer.
            if constexpr (CH == 2) {
              Stretched8 e;
              // At one ratio for the run, the eights after it inside the band go the same way, as
              // the plain eights at ratios up to 1 do (two channels pad no eight: pj is p + j0).
              for (;;) {
                Core::template farSides8In<true>(p + j0, k, e.far, e.right, e.whole);
                stretchedPlain8(k, e, o0 + j0, o1 + j0, runBases, runApart);
                if (!(stride == 0 && j0 + 16 <= count && (Rising ? p[j0 + 15] < band.hi : band.holds8(p + j0 + 8))))
                  break;
                j0 += 8;
              }
              continue;
            }
            // Mono: each frame's sides and first tap as they are, the block's start held in a
            // register; read from one place as stereo's are, they timed slower.
            const float* b0 = src.s[0];
            const float* b1 = src.s[CH - 1];
            Sums8 sums;
            alignas(32) int whole[8];
            alignas(32) std::int64_t sl[8], sr[8];
            // At one ratio for the run, the whole eights after it inside the band go the same way,
            // as the plain eights do, with none of the tests above.
            const double* q = pj;
            float* o = oj;
            for (int f = m;;) {
              // The farthest left taps' indices made in the lanes and both sides read from memory
              // half by half, where each frame added (N - 1) step and split the two indices.
              Core::farSides8In(q, k, sl, sr, whole);
              for (int jj = 0; jj < f; ++jj) {
                const std::ptrdiff_t lo = std::ptrdiff_t(whole[jj]) - (N - 1);
                __m256 x, y;
                Core::template stretchedFarLanesIn<CH>(tables, k, sl + jj, sr + jj, b0 + lo, b1 + lo, x, y);
                sums.put(jj, x, y);
              }
              for (int jj = f; jj < 8; ++jj) sums.put(jj, _mm256_setzero_ps(), _mm256_setzero_ps());
              sums.write(o, CH == 2 ? o1 + j0 : nullptr);
              if (!(stride == 0 && j0 + 16 <= count && (Rising ? p[j0 + 15] < band.hi : band.holds8(p + j0 + 8))))
                break;
              j0 += 8;
              q = p + j0;
              o = o0 + j0;
              f = 8;
            }
            continue;
          }
        } else if ((band.kind & Band::Cached) && std::fabs(r[j0 * stride]) <= 1.0f &&
                   (Rising ? held : band.holds8(pj)) && unitRatios8(r + j0 * stride, stride)) {
          // No frame of the eight plain (a band lies all in [ls, le) or all out of it): each
          // reads the cache, with none of the tests below of which frames are plain.
          const LoopWrap* const bw = band.kind & Band::Looped ? wrap : nullptr;
          if (unitCached8<Rising>(pj, bw, oj, CH == 2 ? o1 + j0 : nullptr)) {
            // At one ratio for the run, the whole eights after it inside the band read the cache
            // too, with only their positions tested, until one lies past the cache's reach.
            while (stride == 0 && j0 + 16 <= count &&
                   (Rising ? p[j0 + 15] < band.hi : band.holds8(p + j0 + 8)) &&
                   unitCached8<Rising>(p + j0 + 8, bw, o0 + j0 + 8, CH == 2 ? o1 + j0 + 8 : nullptr))
              j0 += 8;
            continue;
          }
        }
      }
      Stretched8 e;
      alignas(32) int rowOf[8];
      int* const whole = e.whole;
      alignas(32) float pa[8], pf[8];
      // Worked out ahead where the run's first frame is not stretched, or where all eight are
      // stretched by one ratio.
      const float ar0 = std::fabs(r[j0 * stride]);
      const bool ahead = (n == 8 || padding) && ar0 <= 1.0f && Core::phases8(pj, rowOf, pa, pf, whole);
      asm("" : "+m"(rowOf), "+m"(pa), "+m"(pf));  // as in unitPlain8
      // The indices of each frame's farthest left tap and nearest right one (farSides8).
      std::int64_t* const sl = e.far;
      std::int64_t* const sr = e.right;
      bool sides = false;
      if ((n == 8 || padding) && ar0 > 1.0f) {
        bool one = true;
        for (int jj = 1; stride && jj < 8; ++jj)
          one = one && std::bit_cast<std::uint32_t>(r[(j0 + jj) * stride]) == std::bit_cast<std::uint32_t>(r[j0 * stride]);
        if (one) {
          if (std::bit_cast<std::uint32_t>(ar0) != std::bit_cast<std::uint32_t>(last)) {
            k = typename Core::Stretch(1.0 / double(ar0));
            last = ar0;
          }
          sides = Core::farSides8(pj, k, sl, sr, whole);
        } else if (stride == 1 && moving8<Rising>(pj, r + j0, wrap, ls, le, oj, CH == 2 ? o1 + j0 : nullptr)) {
          continue;
        }
      }
      // Eight frames on one side of ratio 1 whose taps all come straight from the block: read
      // with none of the tests per frame.
      const bool grouped = sides || (ahead && unitRatios8(r + j0 * stride, stride));
      // Not for a mono call's runs (Below): nearly every eight of theirs that comes here has
      // frames by a seam, and the few whose taps are all plain read alike below. The test cost
      // more than those, and its paths took registers from the plain eights' loop.
      if (!(CH == 1 && Below) && grouped && plain8<Rising>(pj, wrap, ls, le)) {
        const float* b0 = src.s[0];
        const float* b1 = src.s[CH - 1];
        // Stereo at ratio 1 the eight frames share their phase (their positions are a whole
        // number apart): its coefficients made once. Not for rising runs, whose calls hardly
        // meet that ratio and came out longer for the test.
        bool shared = false;
        if constexpr (CH == 2 && !Rising) shared = ahead && stride == 0 && r[0] == 1.0f && Core::onePhase8(rowOf, pf);
        if (shared) {
          __m256 c[Core::Taps / Lanes];
          Core::unitRows({tables.rows[rowOf[0]], tables.rows[rowOf[0] + 1], pa[0], pf[0]}, c);
          for (int jj = 0; jj < 8; ++jj) {
            const std::ptrdiff_t lo = std::ptrdiff_t(whole[jj]) - (N - 1);
            __m256 x, y;
            Core::unitLanes2(c, b0 + lo, b1 + lo, x, y);
            _mm256_store_ps(lanes[0][jj], x);
            _mm256_store_ps(lanes[CH - 1][jj], y);
          }
        } else if (ahead) {
          // Each frame's row and first tap as addresses made in the lanes, as unitPlain8 makes
          // them, where a frame cost eight scalar instructions to find them.
          alignas(32) std::uintptr_t rowAt[8], tapAt[8];
          if constexpr (CH == 2) addresses8(rowOf, whole, runBases, rowAt, tapAt);
          else addresses8(rowOf, whole, reinterpret_cast<std::uintptr_t>(b0) - 4 * (N - 1), rowAt, tapAt);
          asm("" : "+m"(rowAt), "+m"(tapAt), "+m"(pa), "+m"(pf));  // as in unitPlain8
          const std::uintptr_t apart =
              CH == 2 ? runApart : reinterpret_cast<std::uintptr_t>(b1) - reinterpret_cast<std::uintptr_t>(b0);
          auto frame = [&](int jj) noexcept {
            const float* r0 = reinterpret_cast<const float*>(rowAt[jj]);
            const typename Core::Phase q{r0, r0 + Core::Taps, pa[jj], pf[jj]};
            const float* s0 = reinterpret_cast<const float*>(tapAt[jj]);
            const float* s1 = reinterpret_cast<const float*>(tapAt[jj] + apart);
            __m256 x, y;
            if constexpr (CH == 2) Core::unitLanes2(q, s0, s1, x, y);
            else Core::template unitLanesAt<CH>(q, s0, s1, x, y);
            _mm256_store_ps(lanes[0][jj], x);
            if constexpr (CH == 2) _mm256_store_ps(lanes[CH - 1][jj], y);
          };
          if constexpr (CH == 2) {
            // Unrolled: each frame's sums are stored as they come, and the loop's count, compare
            // and branch were a tenth of a frame. Mono came out longer for it.
#pragma GCC unroll 8
            for (int jj = 0; jj < 8; ++jj) frame(jj);
          } else {
            for (int jj = 0; jj < 8; ++jj) frame(jj);
          }
        } else {
          stretchedPlain8(k, e, oj, CH == 2 ? o1 + j0 : nullptr, runBases, runApart);
          continue;
        }
        _mm256_storeu_ps(oj, sumLanes8(lanes[0]));
        if constexpr (CH == 2) _mm256_storeu_ps(o1 + j0, sumLanes8(lanes[1]));
        continue;
      }
      // The same eight frames where some taps are not plain (by a short loop's seam, in the
      // crossfade, by the wave's ends), all of them in the loop or all out of it: those frames
      // read the tap cache where it stands, the others the block, each frame's pad tap as the
      // frame by frame reads give it. The wrap found from the first and last frames for one
      // channel only: two came out longer (FluidR3_GM 64 High).
      unsigned plainBits;
      const LoopWrap* gw;
      if (grouped && groupWrap8<Rising && CH == 1>(pj, wrap, ls, le, gw) && plainBits8<Below>(whole, gw, plainBits) &&
          cacheCovers8<Rising>(whole, gw, cache)) {
        // Each frame's taps from the block or from the cache, and its last row's mask.
        alignas(32) std::uintptr_t tapAt[CH][8];
        for (int c = 0; c < CH; ++c) firstTaps8(whole, plainBits, c, tapAt[c]);
        asm("" : "+m"(tapAt));  // as in unitPlain8
        auto from = [&](int c, int jj) noexcept { return reinterpret_cast<const float*>(tapAt[c][jj]); };
        // Mono: the mask takes lane 7's sign from frame jj's bit, shifted up to it, one shift a
        // frame in registers from the bits set at 24 .. 31 of lane 7 (the other lanes' ones keep
        // their sign), where a row picked from lastRows by the bit was a shift, a mask, an index
        // and a load, and the eight rows were spilled. Stereo keeps the rows: its sums want the
        // registers (FluidR3_GM 64 High came out longer).
        const __m256i bits = _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(lastRows[0])),
                                             _mm256_set1_epi32(int(plainBits << 24)));
        [[maybe_unused]] __m256i rows[CH == 2 ? 8 : 1];
        if constexpr (CH == 2)
          for (int jj = 0; jj < 8; ++jj)
            rows[jj] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lastRows[plainBits >> jj & 1]));
        auto lastRow = [&](int jj) noexcept {
          if constexpr (CH == 2) return rows[jj];
          else return _mm256_sll_epi32(bits, _mm_cvtsi32_si128(7 - jj));
        };
        Sums8 sums;
        if (ahead) {
          // Mono: each frame's row as an address made in the lanes, as unitPlain8 makes them, where
          // each frame took an extension, a shift and two adds for its two rows.
          [[maybe_unused]] alignas(32) std::uintptr_t rowAt[8];
          if constexpr (CH == 1) {
            constexpr unsigned rowBytes = Core::Taps * sizeof(float);
            const __m256i rows = _mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(tables.rows[0])));
            for (int h = 0; h < 8; h += 4)
              addresses4<std::countr_zero(rowBytes)>(
                  rows, _mm_load_si128(reinterpret_cast<const __m128i*>(rowOf + h)), rowAt + h);
            asm("" : "+m"(rowAt));  // as in unitPlain8
          }
#pragma GCC unroll 8
          for (int jj = 0; jj < 8; ++jj) {
            const float* r0 = CH == 1 ? reinterpret_cast<const float*>(rowAt[jj]) : tables.rows[rowOf[jj]];
            const typename Core::Phase q{r0, r0 + Core::Taps, pa[jj], pf[jj]};
            __m256 x, y;
            Core::template unitLanesAt<CH>(q, from(0, jj), from(CH - 1, jj), lastRow(jj), x, y);
            sums.put(jj, x, y);
          }
        } else if constexpr (CH == 1) {
          // From the last frame down, each frame's bit brought up to lane 7's sign by one add
          // (lanes 0 .. 6 stay negative), where the shift by 31 - jj made its count each frame.
          for (int jj = m; jj < 8; ++jj) sums.put(jj, _mm256_setzero_ps(), _mm256_setzero_ps());
          __m256i last = lastRow(m - 1);
          for (int jj = m - 1; jj >= 0; --jj) {
            __m256 x, y;
            Core::template stretchedFarLanesIn<CH>(tables, k, sl + jj, sr + jj, from(0, jj), from(CH - 1, jj), x, y,
                                                   last);
            sums.put(jj, x, y);
            last = _mm256_add_epi32(last, last);
          }
        } else {
          for (int jj = 0; jj < 8; ++jj) {
            __m256 x, y;
            Core::template stretchedFarLanesIn<CH>(tables, k, sl + jj, sr + jj, from(0, jj), from(CH - 1, jj), x, y,
                                                   lastRow(jj));
            sums.put(jj, x, y);
          }
        }
        sums.write(oj, CH == 2 ? o1 + j0 : nullptr);
        continue;
      }
      for (int jj = 0; jj < n; ++jj) {
        const int j = j0 + jj;
        const double pos = p[j];
        const float ar = std::fabs(r[j * stride]);
        const LoopWrap* w = wrap && ls <= pos && pos < le ? wrap : nullptr;
        const std::int64_t i = std::int64_t(pos);
        const std::int64_t lo = i - (N - 1), hi = i + N;
        const float* s0 = src.s[0] + lo;
        const float* s1 = CH == 2 ? src.s[1] + lo : nullptr;
        alignas(32) float taps[CH][Core::Taps];
        if (!src.plain(lo, hi) || (w && !(lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
          cachedTaps(lo, w, j + 1 < count && p[j + 1] < pos, cache, taps);
          s0 = taps[0];
          s1 = taps[CH - 1];
        }
        __m256 x, y;
        if (ar <= 1.0f) {
          if (ahead) {
            const typename Core::Phase q{tables.rows[rowOf[jj]], tables.rows[rowOf[jj] + 1], pa[jj], pf[jj]};
            Core::template unitLanesAt<CH>(q, s0, s1, x, y);
          } else {
            Core::template unitLanes<CH>(tables, pos - double(i), s0, s1, x, y);
          }
        } else {
          if (std::bit_cast<std::uint32_t>(ar) != std::bit_cast<std::uint32_t>(last)) {
            k = typename Core::Stretch(1.0 / double(ar));
            last = ar;
          }
          if (sides) Core::template stretchedFarLanesAt<CH>(tables, k, sl[jj], sr[jj], s0, s1, x, y);
          else Core::template stretchedLanes<CH>(tables, k, pos - double(i), s0, s1, x, y);
        }
        _mm256_store_ps(lanes[0][jj], x);
        if constexpr (CH == 2) _mm256_store_ps(lanes[CH - 1][jj], y);
      }
      for (int c = 0; c < CH; ++c) {
        float* o = c == 0 ? oj : o1 + j0;
        if (n < 8) {
          // The last frames of a run: the lanes of the frames past it are left as they were.
          // Mono, a store a frame: a loop of plain zero stores became a rep stos, slow to start.
          // Not for two channels: their reads came out longer (FluidR3_GM 64 High).
          __m256 zero = _mm256_setzero_ps();
          if constexpr (CH == 1) asm("" : "+x"(zero));
          for (int jj = n; jj < 8; ++jj) _mm256_store_ps(lanes[c][jj], zero);
          if constexpr (CH == 1) {
            // A masked store, where a copy of n floats was a call that spilled every register.
            // Not for two channels: their reads came out longer (FluidR3_GM 64 High).
            const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_ps(o, first, sumLanes8(lanes[c]));
          } else {
            alignas(32) float t[8];
            _mm256_store_ps(t, sumLanes8(lanes[c]));
            std::memcpy(o, t, sizeof(float) * std::size_t(n));
          }
        } else {
          _mm256_storeu_ps(o, sumLanes8(lanes[c]));
        }
      }
    }
    if (padTail && stride == 0 && (count & 7) > 1) {
      const int n = count & 7;
      const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      _mm256_maskstore_ps(o0 + (count - n), first, _mm256_load_ps(tail));
    }
#else
    float last = 0.0f;  // never a stretched ratio
    typename Core::Stretch k(1.0);
    for (int j = 0; j < count; ++j) {
      const double pos = p[j];
      const float ar = std::fabs(r[j * stride]);
      const LoopWrap* w = wrap && ls <= pos && pos < le ? wrap : nullptr;
      const std::int64_t i = std::int64_t(pos);
      const std::int64_t lo = i - (N - 1), hi = i + N;
      float v[2];
      if (!src.plain(lo, hi) || (w && !(lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
        cachedGeneral(pos, ar, w, j + 1 < count && p[j + 1] < pos, cache, v);
      } else if (ar <= 1.0f) {
        Core::template unitDot<CH>(tables, pos - double(i), src.s[0] + lo, CH == 2 ? src.s[1] + lo : nullptr, v);
      } else {
        if (std::bit_cast<std::uint32_t>(ar) != std::bit_cast<std::uint32_t>(last)) {
          k = typename Core::Stretch(1.0 / double(ar));
          last = ar;
        }
        const float* s0 = src.s[0] + lo;
        const float* s1 = CH == 2 ? src.s[1] + lo : nullptr;
#if defined(__SSE2__)
        Core::template stretchedDot<CH>(tables, k, pos - double(i), s0, s1, v);
#else
        alignas(64) float c[Core::Taps];
        Core::scaledCoefficients(tables, pos - double(i), k.l, c);
        if constexpr (CH == 2) Core::dot2(c, s0, s1, v[0], v[1]);
        else v[0] = Core::dot(c, s0);
#endif
      }
      o0[j] = v[0];
      if constexpr (CH == 2) o1[j] = v[1];
    }
#endif
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#if defined(__AVX2__)
  // A band of positions [lo, hi) on which run()'s tests of a frame's taps all come out alike,
  // and whether they find the taps plain there. Each bound of those tests is a whole number of
  // frames or a loop end, so that at positions from 0 the band is cut by these points alone;
  // below 0 and from 2^31 no band is plain.
  struct Band {
    double lo, hi;
    // Its frames' taps all plain; none plain and the band inside [0, 2^31); the band inside
    // [ls, le) of a wrap. Found with the band, so that its eights test a bit for each.
    enum : std::uint8_t { Plain = 1, Cached = 2, Looped = 4 };
    std::uint8_t kind = 0;
    // Whether all of p[0 .. 8) lie in it.
    bool holds8(const double* p) const noexcept {
      const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
      const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
      const __m256d inA = _mm256_and_pd(_mm256_cmp_pd(vlo, a, _CMP_LE_OQ), _mm256_cmp_pd(a, vhi, _CMP_LT_OQ));
      const __m256d inB = _mm256_and_pd(_mm256_cmp_pd(vlo, b, _CMP_LE_OQ), _mm256_cmp_pd(b, vhi, _CMP_LT_OQ));
      const __m256d in = _mm256_and_pd(inA, inB);
      return _mm256_movemask_pd(in) == 15;
    }
  };
  static std::uint8_t kindOf(double lo, double hi, bool plain, bool looped) noexcept {
    return std::uint8_t((plain                          ? Band::Plain
                         : !(lo >= 0.0 && hi <= 0x1p31) ? 0
                                                        : Band::Cached) |
                        (looped ? Band::Looped : 0));
  }
  // The last bands found for one loop: a looping play's runs meet the same few again.
  // Only the first min(next, 4) bands are ever read: the others are left unset, where zeroing
  // them (twice, for a loop) was a fair part of what a short call's run costs before its frames.
  struct BandMemo {
    BandWindow& m;
    void reset(const LoopWrap* w, double ls_, double le_) noexcept {
      m.next = 0;
      m.wrapped = w;
      m.loop = w ? *w : LoopWrap{};
      m.ls = ls_;
      m.le = le_;
    }
    // The wrap's bounds compared as one word, the two ends' bits in one test: fewer compares
    // and branches at every call.
    bool of(const LoopWrap* w, double ls_, double le_) const noexcept {
      static_assert(sizeof(LoopWrap) == sizeof(std::uint64_t));
      auto word = [](const LoopWrap& x) noexcept { return std::bit_cast<std::uint64_t>(x); };
      auto bits = [](double x) noexcept { return std::bit_cast<std::uint64_t>(x); };
      return (w != nullptr) == m.wrapped && (!w || word(*w) == word(m.loop)) &&
             ((bits(ls_) ^ bits(m.ls)) | (bits(le_) ^ bits(m.le))) == 0;
    }
    // Band i's kind, four bits of the memo's.
    std::uint8_t kindAt(unsigned i) const noexcept { return std::uint8_t(m.kinds >> 4 * i & 15); }
    // The band find() answered last; none after a reset. The bands of one memo never overlap.
    Band recent() const noexcept {
      if (m.next == 0) return {};
      const unsigned i = m.last;
      return {m.lo[i], m.hi[i], kindAt(i)};
    }
    template <typename Make>
    [[gnu::always_inline]] Band find(double q, Make make) noexcept {
      for (unsigned i = 0, n = std::min(m.next, 4u); i < n; ++i)
        if (m.lo[i] <= q && q < m.hi[i]) {
          m.last = std::uint8_t(i);
          return {m.lo[i], m.hi[i], kindAt(i)};
        }
      const Band b = make();
      const unsigned i = m.next++ & 3;
      m.last = std::uint8_t(i);
      m.lo[i] = b.lo;
      m.hi[i] = b.hi;
      m.kinds = std::uint16_t((m.kinds & ~(15u << 4 * i)) | unsigned(b.kind) << 4 * i);
      return b;
    }
  };
  // The points that cut the bands, four to a register, unused ones -inf:
  // lo >= 0 and hi < frames, with lo = i - (N - 1), hi = i + N, i = trunc(q); clear of the
  // crossfade; in the loop or not, and the taps inside the wrap.
  struct BandCuts {
    __m256d v[3];
  };
  BandCuts bandCuts(const LoopWrap* wrap, double ls, double le) const noexcept {
    constexpr double no = -std::numeric_limits<double>::infinity();
    const __m256d none = _mm256_set1_pd(no);
    BandCuts c;
    c.v[0] = _mm256_setr_pd(0.0, 0x1p31, N - 1, double(src.frames) - N);
    c.v[1] = src.xfActive ? _mm256_setr_pd(double(src.xf.start) - N, double(src.xf.end) + (N - 1), no, no)
                          : none;
    c.v[2] = wrap ? _mm256_setr_pd(ls, le, double(wrap->first) + (N - 1),
                                   double(wrap->first) + double(wrap->length) - (N - 1))
                  : none;
    return c;
  }
  // Inlined: a short call's runs find their first band here, and the call's spills and
  // reloads around it cost about as much as the search.
  [[gnu::always_inline]] Band bandAt(double q, const BandCuts& c, const LoopWrap* wrap, double ls,
                                double le) const noexcept {
    if (q != q) return {0.0, 0.0, kindOf(0.0, 0.0, false, false)};
    const __m256d vq = _mm256_set1_pd(q);
    const __m256d up = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d down = _mm256_sub_pd(_mm256_setzero_pd(), up);
    __m256d lo = down, hi = up;
    for (int k = 0; k < 3; ++k) {
      const __m256d below = _mm256_cmp_pd(c.v[k], vq, _CMP_LE_OQ);
      lo = _mm256_max_pd(lo, _mm256_blendv_pd(down, c.v[k], below));
      hi = _mm256_min_pd(hi, _mm256_blendv_pd(c.v[k], up, below));
    }
    __m128d l = _mm_max_pd(_mm256_castpd256_pd128(lo), _mm256_extractf128_pd(lo, 1));
    __m128d h = _mm_min_pd(_mm256_castpd256_pd128(hi), _mm256_extractf128_pd(hi, 1));
    Band s{_mm_cvtsd_f64(_mm_max_sd(l, _mm_unpackhi_pd(l, l))), _mm_cvtsd_f64(_mm_min_sd(h, _mm_unpackhi_pd(h, h)))};
    bool plain = false;
    const LoopWrap* w = wrap && ls <= q && q < le ? wrap : nullptr;
    if (q >= 0.0 && q < 0x1p31) {
      const std::int64_t i = std::int64_t(q);
      const std::int64_t lo = i - (N - 1), hi = i + N;
      plain = src.plain(lo, hi) && (!w || (lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length));
    }
    s.kind = kindOf(s.lo, s.hi, plain, w != nullptr);
    return s;
  }
  // The bases unitPlain8 adds the rows and the first taps to, in every lane: made once for the
  // eights of a run, where each eight loaded the block's start through the source again.
  struct PlainBases {
    __m256i rows, taps;
  };
  [[gnu::always_inline]] PlainBases plainBases() const noexcept {
    return {_mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(tables.rows[0]))),
            _mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(src.s[0] - (N - 1))))};
  }
  // unitPlain8's phases and addresses of the frames at q4[0 .. 4), stored from `at` on.
  template <bool Below>
  [[gnu::always_inline]] static void plainHalf(const double* q4, int at, __m256i rows, __m256i b0,
                                               std::uintptr_t* rowAt, std::uintptr_t* tapAt, float* pa,
                                               float* pf) noexcept {
    constexpr unsigned rowBytes = Core::Taps * sizeof(float);
    constexpr int rowShift = std::countr_zero(rowBytes);
    __m128 ff;
    if constexpr (Below) {
      static_assert(std::has_single_bit(unsigned(Core::R)) && Core::R <= 256);
      constexpr int rShift = std::countr_zero(unsigned(Core::R));
      const __m256d qR = _mm256_mul_pd(_mm256_loadu_pd(q4), _mm256_set1_pd(Core::R));
      const __m128i t = _mm256_cvttpd_epi32(qR);
      ff = _mm256_cvtpd_ps(_mm256_sub_pd(qR, _mm256_cvtepi32_pd(t)));
      const __m256i w = _mm256_cvtepu32_epi64(t);
      const __m256i row = _mm256_and_si256(w, _mm256_set1_epi64x(Core::R - 1));
      _mm256_store_si256(reinterpret_cast<__m256i*>(rowAt + at),
                         _mm256_add_epi64(rows, _mm256_slli_epi64(row, rowShift)));
      const __m256i i = _mm256_srli_epi64(w, rShift);
      _mm256_store_si256(reinterpret_cast<__m256i*>(tapAt + at), _mm256_add_epi64(b0, _mm256_slli_epi64(i, 2)));
    } else {
      const __m256d q = _mm256_loadu_pd(q4);
      const __m128i i = _mm256_cvttpd_epi32(q);
      const __m256d fR = _mm256_mul_pd(_mm256_sub_pd(q, _mm256_cvtepi32_pd(i)), _mm256_set1_pd(Core::R));
      const __m128i row = _mm256_cvttpd_epi32(fR);
      ff = _mm256_cvtpd_ps(_mm256_sub_pd(fR, _mm256_cvtepi32_pd(row)));
      addresses4<rowShift>(rows, row, rowAt + at);
      addresses4<2>(b0, i, tapAt + at);
    }
    // No + 0 as phase() makes f: a plain frame lies at N - 1 or past it, where ff is never -0.
    _mm_store_ps(pf + at, ff);
    _mm_store_ps(pa + at, _mm_sub_ps(_mm_set1_ps(1.0f), ff));
  }
  // Eight frames at positions p[0 .. 8) in [0, 2^31) whose taps all come straight from the
  // block, at ratios up to 1: the phases of phases8, with each frame's row and first tap as
  // addresses made in the lanes, which the loads take as they are: from offsets, each frame
  // added two bases first. Two channels: the second's taps `apart` past the first's.
  // Below: every position below 2^22, where p R is exact and below 2^31 (R a power of two), and
  // its whole part is i R + the row: the fraction from one product, not the integer part's
  // difference and a second product.
  template <bool Below = false>
  [[gnu::always_inline]] void unitPlain8(const double* p, const PlainBases& bases, std::uintptr_t apart, float* o0,
                                         float* o1) const noexcept {
    constexpr unsigned rowBytes = Core::Taps * sizeof(float);
    static_assert(std::has_single_bit(rowBytes));
    alignas(32) std::uintptr_t rowAt[8], tapAt[8];
    alignas(32) float pa[8], pf[8];
    const __m256i rows = bases.rows, b0 = bases.taps;
    if constexpr (CH == 2) {
      // In place: sincCall's one-run path left a lambda here out of line, two calls an eight.
      // Not for one channel, whose reads came out longer so (TimGM6mb 64 High).
      plainHalf<Below>(p, 0, rows, b0, rowAt, tapAt, pa, pf);
      plainHalf<Below>(p + 4, 4, rows, b0, rowAt, tapAt, pa, pf);
    } else {
      auto half = [&](const double* q4, int at) noexcept { plainHalf<Below>(q4, at, rows, b0, rowAt, tapAt, pa, pf); };
      half(p, 0);
      half(p + 4, 4);
    }
    // Read back from memory: a broadcast or a scalar load from there is load-port work, where
    // the compiler would rather pick each lane out of its register with shuffles and moves.
    asm("" : "+m"(rowAt), "+m"(tapAt), "+m"(pa), "+m"(pf));
    PairedSums8 sums;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const int jj = pairOrder(i);
      const float* r0 = reinterpret_cast<const float*>(rowAt[jj]);
      const typename Core::Phase q{r0, r0 + Core::Taps, pa[jj], pf[jj]};
      __m256 x, y;
      Core::template unitLanesAt<CH>(q, reinterpret_cast<const float*>(tapAt[jj]),
                                     reinterpret_cast<const float*>(tapAt[jj] + apart), x, y);
      sums.put(jj, x, y);
    }
    sums.write(o0, o1);
  }
  // The rows of phases8's rows rowOf[0 .. 8) and the first taps of frames at integer parts
  // whole[0 .. 8), frame i's first tap at first + 4 i, as addresses.
  [[gnu::always_inline]] void addresses8(const int* rowOf, const int* whole, std::uintptr_t first,
                                         std::uintptr_t* rowAt, std::uintptr_t* tapAt) const noexcept {
    addresses8(rowOf, whole,
               {_mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(tables.rows[0]))),
                _mm256_set1_epi64x(std::int64_t(first))},
               rowAt, tapAt);
  }
  // The same from the bases in every lane, the block's as plainBases() makes them.
  [[gnu::always_inline]] void addresses8(const int* rowOf, const int* whole, const PlainBases& bases,
                                         std::uintptr_t* rowAt, std::uintptr_t* tapAt) const noexcept {
    constexpr unsigned rowBytes = Core::Taps * sizeof(float);
    static_assert(std::has_single_bit(rowBytes));
    const __m256i rows = bases.rows, at = bases.taps;
    for (int h = 0; h < 8; h += 4) {
      addresses4<std::countr_zero(rowBytes)>(rows, _mm_load_si128(reinterpret_cast<const __m128i*>(rowOf + h)),
                                             rowAt + h);
      addresses4<2>(at, _mm_load_si128(reinterpret_cast<const __m128i*>(whole + h)), tapAt + h);
    }
  }
  // base + (i << Shift) in four 64-bit lanes, from four 32-bit indices i.
  template <int Shift>
  [[gnu::always_inline]] static void addresses4(__m256i base, __m128i i, std::uintptr_t* out) noexcept {
    _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                       _mm256_add_epi64(base, _mm256_slli_epi64(_mm256_cvtepi32_epi64(i), Shift)));
  }
  // Eight frames at positions p[0 .. 8) in [0, 2^31), at ratios up to 1, all of whose taps
  // come from the cache with wrap w: the phases of phases8 and each frame's taps and pad as the
  // frame by frame reads give them; false, and nothing written, where the cache cannot hold all
  // eight. Rising: the positions never fall.
  template <bool Rising = false>
  [[gnu::always_inline]] bool unitCached8(const double* p, const LoopWrap* w, float* o0, float* o1) const noexcept {
    constexpr unsigned rowBytes = Core::Taps * sizeof(float);
    static_assert(std::has_single_bit(rowBytes));
    alignas(32) int whole[8];
    alignas(32) float pa[8], pf[8];
    alignas(32) std::uintptr_t rowAt[8], tapAt[8];
    if constexpr (!Rising) {
      // The runs of a moving pitch came out longer for the form below.
      alignas(32) int rowOf[8];
      Core::phases8In(p, rowOf, pa, pf, whole);
      if (!cacheCovers8<Rising>(whole, w, cache)) return false;
      // Each frame's row and first tap in the cache (frame i's from i as it is) made in the
      // lanes, as unitPlain8 makes them: a sign extension, a shift and an add a frame fewer.
      addresses8(rowOf, whole, reinterpret_cast<std::uintptr_t>(cache.t[0]) - 4 * std::uintptr_t(cache.lo + (N - 1)),
                 rowAt, tapAt);
      asm("" : "+m"(rowAt), "+m"(tapAt), "+m"(pa), "+m"(pf));  // as in unitPlain8
      return cachedSums8(rowAt, tapAt, pa, pf, o0, o1);
    }
    // Each frame's row made an address in the lanes where phases8In's are found, as unitPlain8
    // makes them: stored as rows and loaded back for it, they cost four moves an eight.
    const __m256i rows = _mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(tables.rows[0])));
    auto half = [&](__m256d q, int at) noexcept {
      const __m128i i = _mm256_cvttpd_epi32(q);
      _mm_store_si128(reinterpret_cast<__m128i*>(whole + at), i);
      const __m256d fR = _mm256_mul_pd(_mm256_sub_pd(q, _mm256_cvtepi32_pd(i)), _mm256_set1_pd(Core::R));
      const __m128i row = _mm256_cvttpd_epi32(fR);
      const __m128 ff = _mm256_cvtpd_ps(_mm256_sub_pd(fR, _mm256_cvtepi32_pd(row)));
      addresses4<std::countr_zero(rowBytes)>(rows, row, rowAt + at);
      _mm_store_ps(pf + at, _mm_add_ps(ff, _mm_setzero_ps()));
      _mm_store_ps(pa + at, _mm_sub_ps(_mm_set1_ps(1.0f), ff));
    };
    half(_mm256_loadu_pd(p), 0);
    half(_mm256_loadu_pd(p + 4), 4);
    if (!cacheCovers8<Rising>(whole, w, cache)) return false;
    // Each frame's first tap in the cache (frame i's from i as it is), after the test, which may
    // move the cache.
    const __m256i at = _mm256_set1_epi64x(
        std::int64_t(reinterpret_cast<std::uintptr_t>(cache.t[0]) - 4 * std::uintptr_t(cache.lo + (N - 1))));
    for (int h = 0; h < 8; h += 4)
      addresses4<2>(at, _mm_load_si128(reinterpret_cast<const __m128i*>(whole + h)), tapAt + h);
    asm("" : "+m"(rowAt), "+m"(tapAt), "+m"(pa), "+m"(pf));  // as in unitPlain8
    return cachedSums8(rowAt, tapAt, pa, pf, o0, o1);
  }
  // unitCached8's sums from its frames' rows, first taps and phases; two channels' second taps
  // a row of the cache past the first's.
  [[gnu::always_inline]] bool cachedSums8(const std::uintptr_t* rowAt, const std::uintptr_t* tapAt, const float* pa,
                                          const float* pf, float* o0, float* o1) const noexcept {
    // The pad tap's lane taken from a zeroed register by a blend, which loads the row itself:
    // the masked load took its mask in a register, loaded again at every frame, and a move. The
    // last frame's pad lies one past its channel's taps, still inside the cache.
    auto last = [](const float* at) noexcept {
      return _mm256_blend_ps(_mm256_setzero_ps(), _mm256_loadu_ps(at), 0x7f);
    };
    Sums8 sums;
#pragma GCC unroll 8
    for (int jj = 0; jj < 8; ++jj) {
      const float* r0 = reinterpret_cast<const float*>(rowAt[jj]);
      const typename Core::Phase q{r0, r0 + Core::Taps, pa[jj], pf[jj]};
      const float* s = reinterpret_cast<const float*>(tapAt[jj]);
      __m256 x, y;
      Core::template unitLanesLoaded<CH>(q, s, s + (CH - 1) * Span, x, y, last);
      sums.put(jj, x, y);
    }
    sums.write(o0, o1);
    return true;
  }
  // Eight frames at one stretch whose taps all come from the block: the indices of their sides
  // (farSides8), their integer parts, then their first taps and their lanes' sums, all in one
  // place, so that the frames' loop reads them from one address where it kept one for each.
  struct Stretched8 {
    alignas(32) std::int64_t far[8], right[8];
    alignas(32) int whole[8];
    alignas(32) std::uintptr_t tap[CH][8];
    alignas(32) float lanes[CH][8][8];
  };
  // moving8's eight frames: their stretches (movingSides8), sides and first taps in one place,
  // as Stretched8's.
  struct Moving8 {
    alignas(32) std::int64_t far[8], right[8], step[8];
    alignas(32) float lf[8];
    alignas(32) int whole[8];
    alignas(32) std::uintptr_t tap[CH][8];
  };
  // Their sums, from far, right and whole made.
  // Two channels: the first's taps from the run's bases, the second's `apart` further on.
  [[gnu::always_inline]] void stretchedPlain8(const typename Core::Stretch& k, Stretched8& e, float* o0, float* o1,
                                              [[maybe_unused]] const PlainBases& bases,
                                              [[maybe_unused]] std::uintptr_t apart) const noexcept {
    if constexpr (CH == 2) {
      // One channel's addresses made an eight, where both were, each from the block's start
      // loaded and broadcast again.
      for (int h = 0; h < 8; h += 4)
        addresses4<2>(bases.taps, _mm_load_si128(reinterpret_cast<const __m128i*>(e.whole + h)), e.tap[0] + h);
    } else {
      for (int c = 0; c < CH; ++c) {
        const __m256i first =
            _mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(src.s[c])) - 4 * std::int64_t(N - 1));
        for (int h = 0; h < 8; h += 4)
          addresses4<2>(first, _mm_load_si128(reinterpret_cast<const __m128i*>(e.whole + h)), e.tap[c] + h);
      }
    }
    Stretched8* f = &e;
    asm("" : "+r"(f), "+m"(e));
    if constexpr (CH == 2) {
      // Frame by frame at its fields' byte offset o, its lanes' rows at 4 o: one scaled address
      // each, where the frame's number took a copy and a shift a frame to reach its lanes. Not
      // for one channel, whose reads came out longer so.
      // The tables' address made anew for the loop: the reader's, held across the whole call,
      // was left on the stack and loaded again at every frame.
      const typename Core::Tables* t = &tables;
      asm("" : "+r"(t));
      // Frames jj and jj + 4 a turn, their sums folded as sumLanes8 first folds them: four rows
      // of lanes stored a channel, not eight.
      constexpr std::ptrdiff_t later = sizeof e.far / 2;
      for (std::ptrdiff_t o = 0; o < later; o += sizeof e.far[0]) {
        auto field = [&](auto& a, std::ptrdiff_t d) noexcept {
          return reinterpret_cast<decltype(&a[0])>(reinterpret_cast<char*>(a) + o + d);
        };
        auto frame = [&](std::ptrdiff_t d, __m256& x, __m256& y) __attribute__((always_inline)) {
          Core::template stretchedFarLanesIn<CH>(*t, k, field(f->far, d), field(f->right, d),
                                                 reinterpret_cast<const float*>(*field(f->tap[0], d)),
                                                 reinterpret_cast<const float*>(*field(f->tap[0], d) + apart), x, y);
        };
        __m256 x0, y0, x4, y4;
        frame(0, x0, y0);
        frame(later, x4, y4);
        _mm256_store_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(f->lanes[0]) + 4 * o), foldLanes2(x0, x4));
        _mm256_store_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(f->lanes[1]) + 4 * o), foldLanes2(y0, y4));
      }
      auto folded = [&](int c) noexcept {
        return sumFolds4(_mm256_load_ps(f->lanes[c][0]), _mm256_load_ps(f->lanes[c][1]), _mm256_load_ps(f->lanes[c][2]),
                         _mm256_load_ps(f->lanes[c][3]));
      };
      _mm256_storeu_ps(o0, folded(0));
      _mm256_storeu_ps(o1, folded(1));
    } else {
      for (int jj = 0; jj < 8; ++jj) {
        __m256 x, y;
        Core::template stretchedFarLanesIn<CH>(tables, k, f->far + jj, f->right + jj,
                                               reinterpret_cast<const float*>(f->tap[0][jj]),
                                               reinterpret_cast<const float*>(f->tap[0][jj]), x, y);
        _mm256_store_ps(f->lanes[0][jj], x);
      }
      _mm256_storeu_ps(o0, sumLanes8(f->lanes[0]));
    }
  }
  // The lane sums of eight frames, added side by side at the end: in registers for one
  // channel; stored for two, where sixteen registers of sums spilled and ran slower.
  struct Sums1 {
    __m256 x[8];
    [[gnu::always_inline]] void put(int jj, __m256 a, __m256) noexcept { x[jj] = a; }
    [[gnu::always_inline]] void write(float* o0, float*) const noexcept { _mm256_storeu_ps(o0, sumLanes8(x)); }
  };
  struct Sums2 {
    alignas(32) float lanes[2][8][8];
    [[gnu::always_inline]] void put(int jj, __m256 a, __m256 b) noexcept {
      _mm256_store_ps(lanes[0][jj], a);
      _mm256_store_ps(lanes[1][jj], b);
    }
    [[gnu::always_inline]] void write(float* o0, float* o1) const noexcept {
      _mm256_storeu_ps(o0, sumLanes8(lanes[0]));
      _mm256_storeu_ps(o1, sumLanes8(lanes[1]));
    }
  };
  using Sums8 = std::conditional_t<CH == 1, Sums1, Sums2>;
  // Two channels' sums for a loop unrolled in pairOrder's order: each pair of frames jj and
  // jj + 4 folded as it comes, sumLanes8's first step, so that no lanes are stored (one channel
  // keeps Sums1's registers).
  struct Sums2Paired {
    __m256 x[4], y[4];
    [[gnu::always_inline]] void put(int jj, __m256 a, __m256 b) noexcept {
      if (jj < 4) {
        x[jj] = a;
        y[jj] = b;
      } else {
        x[jj - 4] = foldLanes2(x[jj - 4], a);
        y[jj - 4] = foldLanes2(y[jj - 4], b);
      }
    }
    [[gnu::always_inline]] void write(float* o0, float* o1) const noexcept {
      _mm256_storeu_ps(o0, sumFolds4(x[0], x[1], x[2], x[3]));
      _mm256_storeu_ps(o1, sumFolds4(y[0], y[1], y[2], y[3]));
    }
  };
  using PairedSums8 = std::conditional_t<CH == 1, Sums1, Sums2Paired>;
  // The frame of an unrolled loop's turn i: two channels take frames 0, 4, 1, 5, 2, 6, 3, 7.
  static constexpr int pairOrder(int i) noexcept { return CH == 2 ? (i >> 1) + 4 * (i & 1) : i; }
  // Whether r[j stride] are one value for j = 0 .. 7.
  static bool oneRatio8(const float* r, int stride) noexcept {
    if (stride == 0) return true;
    const __m256i v = _mm256_castps_si256(_mm256_loadu_ps(r));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(std::bit_cast<std::int32_t>(r[0])))) == -1;
  }
  // Whether |r[j stride]| <= 1 for j = 0 .. 7.
  static bool unitRatios8(const float* r, int stride) noexcept {
    if (stride == 0) return std::fabs(r[0]) <= 1.0f;
    const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_loadu_ps(r));
    return _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(1.0f), _CMP_LE_OQ)) == 0xff;
  }
  // The last row of a frame's taps: the pad tap masked for taps from the cache, all eight
  // lanes for taps straight from the block.
  alignas(32) static constexpr std::int32_t lastRows[2][8] = {{-1, -1, -1, -1, -1, -1, -1, 0},
                                                             {-1, -1, -1, -1, -1, -1, -1, -1}};
  // The wrap of all eight frames at p[0 .. 8), as run() picks it for each: false where some are
  // in [ls, le) and some not. Rising: the positions never fall.
  template <bool Rising = false>
  static bool groupWrap8(const double* p, const LoopWrap* wrap, double ls, double le, const LoopWrap*& w) noexcept {
    w = nullptr;
    if (!wrap) return true;
    if constexpr (Rising) {
      // All in [ls, le) or all past one side of it, two compares where the lanes took a dozen
      // instructions; frames around a bound (or on both sides of a short loop) as below.
      if (ls <= p[0] && p[7] < le) {
        w = wrap;
        return true;
      }
      if (p[7] < ls || !(p[0] < le)) return true;
    }
    const __m256d vls = _mm256_set1_pd(ls), vle = _mm256_set1_pd(le);
    auto in = [&](__m256d q) noexcept {
      return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(vls, q, _CMP_LE_OQ), _mm256_cmp_pd(q, vle, _CMP_LT_OQ)));
    };
    const int bits = in(_mm256_loadu_pd(p)) | in(_mm256_loadu_pd(p + 4)) << 4;
    if (bits == 0xff) w = wrap;
    return bits == 0 || bits == 0xff;
  }
  // The frames of eight at integer parts whole[0 .. 8) whose taps are plain with wrap w, one
  // bit each, as run() tests each frame; false, and nothing found, unless the parts, the block's
  // length and the bounds are below 2^30, where 32-bit lanes hold every sum. Below: the parts
  // are, as the positions lie below 2^22.
  template <bool Below = false>
  bool plainBits8(const int* whole, const LoopWrap* w, unsigned& bits) const noexcept {
    constexpr std::int64_t limit = std::int64_t(1) << 30;
    if (src.frames >= limit || (src.xfActive && (src.xf.start >= limit || src.xf.end >= limit)) ||
        (w && (w->first < 0 || std::int64_t(w->first) + w->length >= limit)))
      return false;
    const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(whole));
    if (!Below && _mm256_movemask_epi8(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(int(limit - 1) - N))) != 0)
      return false;
    // The block's bounds and the wrap's in one pair, tested on the integer parts themselves:
    // taps from `from` on and before `to`, the first wrap's first being at least 0.
    const int from = w ? w->first : 0;
    const int to = w ? int(std::min<std::int64_t>(src.frames, std::int64_t(w->first) + w->length + 1)) : int(src.frames);
    __m256i ok = _mm256_and_si256(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(from + (N - 2))),
                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(to - N), i));
    if (src.xfActive) {
      const __m256i lo = _mm256_sub_epi32(i, _mm256_set1_epi32(N - 1)), hi = _mm256_add_epi32(i, _mm256_set1_epi32(N));
      ok = _mm256_and_si256(ok, _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(int(src.xf.start)), hi),
                                                _mm256_cmpgt_epi32(lo, _mm256_set1_epi32(int(src.xf.end) - 1))));
    }
    bits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(ok)));
    return true;
  }
  // The addresses of channel c's first taps of eight frames at integer parts whole[0 .. 8),
  // made in the lanes: in the block for the frames whose bit of plainBits is set, else in the
  // cache. Picked frame by frame, each address cost a compare, two selects and two adds.
  [[gnu::always_inline]] void firstTaps8(const int* whole, unsigned plainBits, int c,
                                         std::uintptr_t* at) const noexcept {
    auto base = [](const float* s, std::int64_t first) noexcept {
      return _mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(s)) - 4 * first);
    };
    const __m256i block = base(src.s[c], N - 1), cached = base(cache.t[c], N - 1 + cache.lo);
    const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
    for (int h = 0; h < 8; h += 4) {
      const __m256i plain = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(plainBits >> h), bit), bit);
      const __m256i i = _mm256_cvtepi32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(whole + h)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(at + h),
                         _mm256_add_epi64(_mm256_blendv_epi8(cached, block, plain), _mm256_slli_epi64(i, 2)));
    }
  }
  // Whether the tap cache holds the taps of all eight frames at integer parts whole[0 .. 8)
  // with wrap w, filled again once if not; false where the frames lie too far apart for it.
  // Rising: the parts never fall, the first the least and the last the greatest.
  template <bool Rising = false>
  bool cacheCovers8(const int* whole, const LoopWrap* w, TapCache& cache) const noexcept {
    int least = whole[0], most = whole[7];
    if constexpr (!Rising) {
      const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(whole));
      __m128i mn = _mm_min_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
      __m128i mx = _mm_max_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
      mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(1, 0, 3, 2)));
      mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(1, 0, 3, 2)));
      mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(2, 3, 0, 1)));
      mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(2, 3, 0, 1)));
      least = _mm_cvtsi128_si32(mn);
      most = _mm_cvtsi128_si32(mx);
    }
    const std::int64_t loMin = std::int64_t(least) - (N - 1);
    const std::int64_t loMax = std::int64_t(most) - (N - 1);
    auto covers = [&]() noexcept {
      return cache.valid && cache.w == w && loMin >= cache.lo && loMax + Core::Taps - 1 <= cache.lo + Span;
    };
    if (covers()) return true;
    // In line, where the call at nearly every pass through a short loop saved and restored the
    // run's registers.
    if (movedByLoop(loMin, loMax, w, cache)) return true;
    const bool down = whole[7] < whole[0];
    refill(loMin, loMax, w, down, cache);
    return covers();
  }
  // Whether every frame at p[0 .. 8) reads its taps straight from the block, as run() tests
  // each: the span of all their taps inside the block and clear of the crossfade, and the frames
  // either none in [ls, le) or all in it with their taps inside the wrap. The positions must be
  // numbers (phases8 and sides8 test them). Rising: they never fall, the first the least and
  // the last the greatest, with no search for them.
  template <bool Rising = false>
  bool plain8(const double* p, const LoopWrap* wrap, double ls, double le) const noexcept {
    double pmin = p[0], pmax = p[7];
    if constexpr (!Rising) {
      const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
      const __m256d mn4 = _mm256_min_pd(a, b), mx4 = _mm256_max_pd(a, b);
      __m128d mn = _mm_min_pd(_mm256_castpd256_pd128(mn4), _mm256_extractf128_pd(mn4, 1));
      __m128d mx = _mm_max_pd(_mm256_castpd256_pd128(mx4), _mm256_extractf128_pd(mx4, 1));
      mn = _mm_min_sd(mn, _mm_unpackhi_pd(mn, mn));
      mx = _mm_max_sd(mx, _mm_unpackhi_pd(mx, mx));
      pmin = _mm_cvtsd_f64(mn);
      pmax = _mm_cvtsd_f64(mx);
    }
    const std::int64_t lo = std::int64_t(pmin) - (N - 1), hi = std::int64_t(pmax) + N;
    if (!src.plain(lo, hi)) return false;
    if (!wrap || pmax < ls || pmin >= le) return true;
    return ls <= pmin && pmax < le && lo >= wrap->first && hi - 1 < std::int64_t(wrap->first) + wrap->length;
  }
#endif

#if defined(__AVX2__)
  // Eight frames at p[0 .. 8), each at its own ratio r[0 .. 8) (a pitch on the move), read as
  // run() reads them one by one, each frame's stretch made side by side, where one by one each
  // took a division and the stretch's set-up; false, and nothing written, unless every |r| is
  // above 1, every position in [0, 2^31) and the frames' taps all plain or all in the tap
  // cache's reach. Out of line: inlined, it moved the registers of run()'s other loops.
  // Rising: the positions never fall, and the tests take the first and the last as the least and
  // the greatest.
  template <bool Rising = false>
  [[gnu::noinline]] bool moving8(const double* p, const float* r, const LoopWrap* wrap, double ls, double le,
                                 float* o0, float* o1) const noexcept {
    Moving8 e;
    if (!Core::movingSides8(p, r, e.lf, e.step, e.far, e.right, e.whole)) return false;
    const bool plain = plain8<Rising>(p, wrap, ls, le);
    // As run()'s eights by a seam.
    unsigned plainBits = 0xff;
    const LoopWrap* gw;
    if (!plain && !(groupWrap8<Rising>(p, wrap, ls, le, gw) && plainBits8(e.whole, gw, plainBits) &&
                    cacheCovers8<Rising>(e.whole, gw, cache)))
      return false;
    for (int c = 0; c < CH; ++c) {
      if (plain) {
        const __m256i first =
            _mm256_set1_epi64x(std::int64_t(reinterpret_cast<std::uintptr_t>(src.s[c])) - 4 * std::int64_t(N - 1));
        for (int h = 0; h < 8; h += 4)
          addresses4<2>(first, _mm_load_si128(reinterpret_cast<const __m128i*>(e.whole + h)), e.tap[c] + h);
      } else {
        firstTaps8(e.whole, plainBits, c, e.tap[c]);
      }
    }
    Moving8* f = &e;
    asm("" : "+r"(f), "+m"(e));
    Sums8 sums;
    auto frame = [&](int jj, auto... last) __attribute__((always_inline)) {
      const typename Core::Stretch k(f->step[jj], f->lf[jj],
                                     _mm256_broadcastd_epi32(_mm_loadu_si32(f->step + jj)));
      __m256 x, y;
      Core::template stretchedFarLanesIn<CH>(tables, k, f->far + jj, f->right + jj,
                                             reinterpret_cast<const float*>(f->tap[0][jj]),
                                             reinterpret_cast<const float*>(f->tap[CH - 1][jj]), x, y, last...);
      sums.put(jj, x, y);
    };
    if (plain) {
      for (int jj = 0; jj < 8; ++jj) frame(jj);
    } else {
      // As run()'s stretched eights by a seam: from the last frame down, a mask by an add.
      __m256i last = _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(lastRows[0])),
                                     _mm256_set1_epi32(int(plainBits << 24)));
      for (int jj = 7; jj >= 0; --jj) {
        frame(jj, last);
        last = _mm256_add_epi32(last, last);
      }
    }
    sums.write(o0, o1);
    return true;
  }
#endif

  [[gnu::noinline]] void general(double pos, float ar, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const std::int64_t lo = i - (N - 1);
    const std::int64_t hi = i + N;
    const double frac = pos - double(i);
    if (src.plain(lo, hi) && (!w || (lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
      fromTaps(frac, ar, src.s[0] + lo, CH == 2 ? src.s[1] + lo : nullptr, v);
      return;
    }
    alignas(64) float taps[CH][Core::Taps];
    fill(lo, w, Core::Taps - 1, taps);
    for (int c = 0; c < CH; ++c) taps[c][Core::Taps - 1] = 0.0f;
    fromTaps(frac, ar, taps[0], taps[CH - 1], v);
  }

  // general(pos, ar, w, v), `down` when the next frame lies below this one.
  [[gnu::noinline]] void cachedGeneral(double pos, float ar, const LoopWrap* w, bool down, TapCache& cache,
                                       float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    alignas(64) float taps[CH][Core::Taps];
    cachedTaps(i - (N - 1), w, down, cache, taps);
    fromTaps(pos - double(i), ar, taps[0], taps[CH - 1], v);
  }
  // The taps general() gathers for the frame whose first tap is lo, from the cache.
  [[gnu::always_inline]] void cachedTaps(std::int64_t lo, const LoopWrap* w, bool down, TapCache& cache,
                                         float (&taps)[CH][Core::Taps]) const noexcept {
    if (!cache.valid || cache.w != w || lo < cache.lo || lo + Core::Taps - 1 > cache.lo + Span)
      refill(lo, lo, w, down, cache);
#if defined(__AVX2__)
    // Row by row, the last row's load masked to leave the pad tap 0 (and to read nothing past the
    // cache): the sums load the rows as they were stored, where a copy of another shape and a
    // scalar store would stall those loads.
    const __m256i seven = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
    for (int c = 0; c < CH; ++c) {
      const float* from = cache.t[c] + (lo - cache.lo);
      for (int j = 0; j < Core::Taps - 8; j += 8) _mm256_store_ps(taps[c] + j, _mm256_loadu_ps(from + j));
      _mm256_store_ps(taps[c] + Core::Taps - 8, _mm256_maskload_ps(from + Core::Taps - 8, seven));
    }
#else
    for (int c = 0; c < CH; ++c) {
      std::memcpy(taps[c], cache.t[c] + (lo - cache.lo), sizeof(float) * (Core::Taps - 1));
      taps[c][Core::Taps - 1] = 0.0f;
    }
#endif
  }
  // Makes the cache hold the taps of the frames whose first taps lie in lo .. loLast, filled
  // from lo (down: up to loLast's).
  // Taps a loop's length apart through the same wrap are the same taps where neither lies
  // before frame 0: past a seam, the frames read the taps gathered before it.
  [[gnu::always_inline]] static bool movedByLoop(std::int64_t lo, std::int64_t loLast, const LoopWrap* w,
                                                 TapCache& cache) noexcept {
    if (w && cache.valid && cache.w == w)
      for (const std::int64_t at : {cache.lo - cache.length, cache.lo + cache.length})
        if (std::min(at, cache.lo) >= 0 && lo >= at && loLast + Core::Taps - 1 <= at + Span) {
          cache.lo = at;
          return true;
        }
    return false;
  }
  [[gnu::noinline]] void refill(std::int64_t lo, std::int64_t loLast, const LoopWrap* w, bool down,
                                TapCache& cache) const noexcept {
    if (movedByLoop(lo, loLast, w, cache)) return;
    cache.lo = down ? loLast - (Span - Core::Taps + 1) : lo;
    cache.w = w;
    if (w) {
      cache.first = w->first;
      cache.length = w->length;
    }
    cache.valid = true;
    fill(cache.lo, w, Span, cache.t);
  }

  // The sums over taps s0, s1 [0 .. 2N) at frac = position - trunc(position).
  [[gnu::always_inline]] void fromTaps(double frac, float ar, const float* s0, const float* s1, float* v) const noexcept {
#if defined(__SSE2__)
    if (!(ar <= 1.0f)) {
      // The inlined pass's sums: the same values as the coefficients and the dot product.
      const typename Core::Stretch k(1.0 / double(ar));
      Core::template stretchedDot<CH>(tables, k, frac, s0, s1, v);
      return;
    }
#endif
    alignas(64) float c[Core::Taps];
    if (ar <= 1.0f) Core::unitCoefficients(tables, frac, c);
    else Core::scaledCoefficients(tables, frac, 1.0 / double(ar), c);
    if constexpr (CH == 2) Core::dot2(c, s0, s1, v[0], v[1]);
    else v[0] = Core::dot(c, s0);
  }

  // Taps lo .. lo + n - 1 through the wrap and the crossfade. Taps before frame 0 are skipped
  // (read as 0), not wrapped. The wrapped index is found once, then stepped: a division per
  // tap was most of the cost of frames by a short loop's seam.
  template <int L>
  void fill(std::int64_t lo, const LoopWrap* w, int n, float (&taps)[CH][L]) const noexcept {
    int j = 0;
    for (; j < n && lo + j < 0; ++j)
      for (int c2 = 0; c2 < CH; ++c2) taps[c2][j] = 0.0f;
    if (j < n) {
      std::int64_t idx = w ? (*w)(lo + j) : lo + j;
      const std::int64_t wrapAt = w ? std::int64_t(w->first) + w->length : std::numeric_limits<std::int64_t>::max();
      while (j < n) {
        // The taps up to the wrap: copied as they are where none is past the wave's end or in
        // the crossfade, else fetched one by one.
        const int run = int(std::min<std::int64_t>(n - j, wrapAt - idx));
        const std::int64_t end = idx + run;
        if (end <= std::int64_t(src.frames) &&
            (!src.xfActive || end <= std::int64_t(src.xf.start) || idx >= std::int64_t(src.xf.end))) {
          for (int c2 = 0; c2 < CH; ++c2) std::memcpy(taps[c2] + j, src.s[c2] + idx, sizeof(float) * std::size_t(run));
        } else {
          for (int t = 0; t < run; ++t)
            for (int c2 = 0; c2 < CH; ++c2) taps[c2][j + t] = src.fetch(c2, idx + t);
        }
        j += run;
        idx = end == wrapAt ? std::int64_t(w->first) : end;
      }
    }
  }
};

template <int CH>
struct FrameReader<3, CH> : SincReader<16, CH> {
  using SincReader<16, CH>::SincReader;
};
template <int CH>
struct FrameReader<4, CH> : SincReader<32, CH> {
  using SincReader<32, CH>::SincReader;
};
template <int CH>
struct FrameReader<5, CH> : SincReader<64, CH> {
  using SincReader<64, CH>::SincReader;
};
template <int CH>
struct FrameReader<6, CH> : SincReader<128, CH> {
  using SincReader<128, CH>::SincReader;
};

} // namespace KV_KERNEL_SET
} // namespace KVPlug::Synth::detail
