// The inner loops shared by the playback kernels: the pitch ratio 2^x, windowed-sinc
// coefficient rows laid out per phase so that a frame's coefficients are the blend of two rows,
// the float dot product over one or two channels, and the per-level frame readers with their
// fast path (every tap inside the block, outside the crossfade, no wrapping) and exact slow
// path. Positions stay in double; the sinc sums run in float, within 1e-6 of full scale of
// the double-precision formulas.
#pragma once

#include <kvplug/synth/interpolators.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__AVX__)
#include <immintrin.h>
#endif

#if defined(KV_KERNELS_AVX2)
#if !defined(__AVX2__) || !defined(__FMA__)
#error "the AVX2 kernels need -mavx2 -mfma"
#endif
#define KV_KERNEL_SET avx2
#else
#define KV_KERNEL_SET baseline
#endif

namespace KVPlug::Synth::detail {

void fillSincTable(double* table, int halfWidth, int resolution, int size) noexcept;

// 2^(j / 256) for j = 0 .. 255, each the double nearest to it.
extern const double exp2Table[256];

// The windowed sinc of half-width N as the kernels use it, in float: tap j of a frame is
// t = i - (N - 1) + j, j = 0 .. 2N - 1, the last one a zero pad that keeps the count a multiple
// of eight. Built once, shared by every set of kernels.
template <int N>
struct SincKernelTables {
  static constexpr int R = SincTable<N>::Resolution;
  static constexpr int Taps = 2 * N;
  // rows[p][j]: the weight of tap j at table phase p; at |ratio| <= 1 a frame's weights are the
  // blend of rows p and p + 1.
  alignas(64) float rows[R + 1][Taps];
  // pairs[k] = {T[k], T[k + 1]}: both neighbours of a stretched tap in one load.
  alignas(64) float pairs[N * R + 1][2];
  // slopes[k] = {T[k], (T[k + 1] - T[k]) 2^-24} in float, the scaling exact: a weight from a
  // 24-bit fraction F is one multiply-add, the same value as from the fraction F 2^-24.
  alignas(64) float slopes[N * R + 1][2];

  SincKernelTables() noexcept;
};
template <int N>
const SincKernelTables<N>& sincKernelTables() noexcept;

// Everything below is compiled once per set of kernels (baseline x86-64, AVX2 with FMA): each
// set in its own namespace, so that no inline function of one set can stand in for the other's.
inline namespace KV_KERNEL_SET {

// 2^x rounded to the nearest float: 2^(k / 256) from the table times a short series for the
// remainder, all in double, so that the one rounding is the final one. Cheap enough to run for
// every frame of a pitch glide, and independent from frame to frame.
inline float pow2(float x) noexcept {
  if (!(x > -151.0f)) return x != x ? x : 0.0f;
  if (x >= 128.0f) return std::numeric_limits<float>::infinity();
  constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  const double xd = x;
  const double t = xd * 256.0 + magic;
  const std::int32_t k = std::int32_t(std::uint32_t(std::bit_cast<std::uint64_t>(t)));
  const double r = xd - (t - magic) * (1.0 / 256.0);  // |r| <= 1/512: four terms suffice
  const double u = r * 0.69314718055994530942;
  const double p = 1.0 + u * (1.0 + u * (0.5 + u * (1.0 / 6.0 + u * (1.0 / 24.0))));
  const double scale = std::bit_cast<double>(std::uint64_t(std::int64_t(k >> 8) + 1023) << 52);
  return float(exp2Table[k & 255] * p * scale);
}

inline float hermite(float sm1, float s0, float s1, float s2, float x) noexcept {
  const float c = (s1 - sm1) * 0.5f;
  const float w = (s0 - s1) + c;
  const float a = (s2 - s0) * 0.5f + (w + (s0 - s1));
  return ((a * x - (a + w)) * x + c) * x + s0;
}

// Float vectors of the widest width the build targets: eight lanes where AVX is on, else four.
#if defined(__AVX__)
inline constexpr int Lanes = 8;
#else
inline constexpr int Lanes = 4;
#endif
using vf = float __attribute__((vector_size(Lanes * sizeof(float))));

inline vf loadF(const float* p) noexcept {
  vf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline vf splatF(float x) noexcept { return vf{} + x; }
// a * b + c: fused where the target has FMA units, otherwise two roundings; the build never
// contracts on its own, so every set of kernels has one fixed order of operations.
inline vf madd(vf a, vf b, vf c) noexcept {
#if defined(__FMA__) && defined(__AVX__)
  return _mm256_fmadd_ps(a, b, c);
#else
  return a * b + c;
#endif
}
#if defined(__SSE2__)
// The lanes of a register folded to four: the halves added where there are eight.
inline __m128 fold4(vf v) noexcept {
#if defined(__AVX__)
  const __m256 w = v;
  return _mm_add_ps(_mm256_castps256_ps128(w), _mm256_extractf128_ps(w, 1));
#else
  return __m128(v);
#endif
}
inline float sumLanes(vf v) noexcept {
  __m128 x = fold4(v);
  x = _mm_add_ps(x, _mm_movehl_ps(x, x));
  return _mm_cvtss_f32(_mm_add_ss(x, _mm_shuffle_ps(x, x, 1)));
}
// The sums of two registers' lanes at once.
inline void sumLanes2(vf a, vf b, float& sa, float& sb) noexcept {
  const __m128 x = fold4(a), y = fold4(b);
  __m128 t = _mm_add_ps(_mm_unpacklo_ps(x, y), _mm_unpackhi_ps(x, y));  // a0+a2 b0+b2 a1+a3 b1+b3
  t = _mm_add_ps(t, _mm_movehl_ps(t, t));
  sa = _mm_cvtss_f32(t);
  sb = _mm_cvtss_f32(_mm_shuffle_ps(t, t, 1));
}
#if defined(__AVX__)
// The lane sums of eight registers v[0 .. 8) side by side, each added as sumLanes adds it:
// the lanes of the frames of a run summed in one pass instead of one frame after another.
inline __m256 sumLanes8(const float (*v)[8]) noexcept {
  auto half = [&](int a, int b) noexcept {  // v[a]'s lanes k + (k + 4) in the low half, v[b]'s in the high
    const __m256 x = _mm256_load_ps(v[a]), y = _mm256_load_ps(v[b]);
    return _mm256_add_ps(_mm256_permute2f128_ps(x, y, 0x20), _mm256_permute2f128_ps(x, y, 0x31));
  };
  auto pairs = [&](__m256 x, __m256 y) noexcept {  // (0 + 2, 1 + 3) of the four registers' halves
    return _mm256_add_ps(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 2, 3, 2)));
  };
  const __m256 u = pairs(half(0, 4), half(1, 5)), w = pairs(half(2, 6), half(3, 7));
  return _mm256_add_ps(_mm256_shuffle_ps(u, w, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(u, w, _MM_SHUFFLE(3, 1, 3, 1)));
}
#endif
#else
inline float sumLanes(vf v) noexcept {
  float s = 0;
  for (int j = 0; j < Lanes; ++j) s += v[j];
  return s;
}
inline void sumLanes2(vf a, vf b, float& sa, float& sb) noexcept {
  sa = sumLanes(a);
  sb = sumLanes(b);
}
#endif

// pow2 of x[0 .. n), four at a time; the same values as pow2 for every x that is not a NaN.
#if defined(__SSE2__)
struct Pow2Pair {
  __m128d v;
  [[gnu::always_inline]] explicit Pow2Pair(const float* x) noexcept {
    const __m128d magic = _mm_set1_pd(6755399441055744.0);
    // Two floats by a 64-bit integer load, which may alias them: read through a double the load
    // could be moved before the stores that wrote them (optimised builds glided at a fixed pitch).
    __m128d xd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x))));
    xd = _mm_min_pd(_mm_max_pd(xd, _mm_set1_pd(-151.0)), _mm_set1_pd(128.0));
    const __m128d t = _mm_add_pd(_mm_mul_pd(xd, _mm_set1_pd(256.0)), magic);
    const __m128i kb = _mm_sub_epi64(_mm_castpd_si128(t), _mm_set1_epi64x(0x4338000000000000LL));
    const __m128d r = _mm_sub_pd(xd, _mm_mul_pd(_mm_sub_pd(t, magic), _mm_set1_pd(1.0 / 256.0)));
    const __m128d u = _mm_mul_pd(r, _mm_set1_pd(0.69314718055994530942));
    __m128d p = _mm_add_pd(_mm_mul_pd(u, _mm_set1_pd(1.0 / 24.0)), _mm_set1_pd(1.0 / 6.0));
    p = _mm_add_pd(_mm_mul_pd(u, p), _mm_set1_pd(0.5));
    p = _mm_add_pd(_mm_mul_pd(u, p), _mm_set1_pd(1.0));
    p = _mm_add_pd(_mm_mul_pd(u, p), _mm_set1_pd(1.0));
    const int k0 = _mm_cvtsi128_si32(kb) & 255, k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(kb, 2)) & 255;
    const __m128d tv = _mm_loadh_pd(_mm_load_sd(exp2Table + k0), exp2Table + k1);
    // Only the low twelve bits of k / 256 + 1023 reach the exponent field.
    const __m128i e = _mm_slli_epi64(_mm_add_epi64(_mm_srli_epi64(kb, 8), _mm_set1_epi64x(1023)), 52);
    v = _mm_mul_pd(_mm_mul_pd(tv, p), _mm_castsi128_pd(e));
  }
};
#endif

#if defined(__AVX2__)
// Four lanes, the same operations in the same order as two.
struct Pow2Quad {
  __m256d v;
  [[gnu::always_inline]] explicit Pow2Quad(const float* x) noexcept {
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x));
    xd = _mm256_min_pd(_mm256_max_pd(xd, _mm256_set1_pd(-151.0)), _mm256_set1_pd(128.0));
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(xd, _mm256_set1_pd(256.0)), magic);
    const __m256i kb = _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_set1_epi64x(0x4338000000000000LL));
    const __m256d r = _mm256_sub_pd(xd, _mm256_mul_pd(_mm256_sub_pd(t, magic), _mm256_set1_pd(1.0 / 256.0)));
    const __m256d u = _mm256_mul_pd(r, _mm256_set1_pd(0.69314718055994530942));
    __m256d p = _mm256_add_pd(_mm256_mul_pd(u, _mm256_set1_pd(1.0 / 24.0)), _mm256_set1_pd(1.0 / 6.0));
    p = _mm256_add_pd(_mm256_mul_pd(u, p), _mm256_set1_pd(0.5));
    p = _mm256_add_pd(_mm256_mul_pd(u, p), _mm256_set1_pd(1.0));
    p = _mm256_add_pd(_mm256_mul_pd(u, p), _mm256_set1_pd(1.0));
    alignas(32) std::int64_t k[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), kb);
    const __m256d tv = _mm256_set_pd(exp2Table[k[3] & 255], exp2Table[k[2] & 255], exp2Table[k[1] & 255],
                                     exp2Table[k[0] & 255]);
    const __m256i e = _mm256_slli_epi64(_mm256_add_epi64(_mm256_srli_epi64(kb, 8), _mm256_set1_epi64x(1023)), 52);
    v = _mm256_mul_pd(_mm256_mul_pd(tv, p), _mm256_castsi256_pd(e));
  }
};
#endif

inline void pow2Batch(const float* x, float* out, int n) noexcept {
  int j = 0;
#if defined(__AVX2__)
  for (; j + 8 <= n; j += 8) {
    const Pow2Quad a(x + j), b(x + j + 4);
    _mm256_storeu_ps(out + j, _mm256_set_m128(_mm256_cvtpd_ps(b.v), _mm256_cvtpd_ps(a.v)));
  }
#endif
#if defined(__SSE2__)
  for (; j + 4 <= n; j += 4) {
    const Pow2Pair a(x + j), b(x + j + 2);
    _mm_storeu_ps(out + j, _mm_movelh_ps(_mm_cvtpd_ps(a.v), _mm_cvtpd_ps(b.v)));
  }
#endif
  for (; j < n; ++j) out[j] = pow2(x[j]);
}

template <int N>
struct SincCore {
  using Tables = SincKernelTables<N>;
  static constexpr int R = Tables::R;
  static constexpr int Taps = Tables::Taps;
  static_assert(Taps % (2 * Lanes) == 0);

  static const Tables& tables() noexcept { return sincKernelTables<N>(); }

  // The row phase of frac = position - trunc(position), in [0, 1).
  struct Phase {
    const float* r0;
    const float* r1;
    float a, f;  // the weights of the rows: 1 - ff and ff
  };
  static Phase phase(const Tables& t, double frac) noexcept {
    const double fR = frac * R;
    const int p = int(fR);
    const float ff = float(fR - p);
    return {t.rows[p], t.rows[p + 1], 1.0f - ff, ff};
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
    auto half = [&](__m256d q, int at) noexcept {
      const __m128i i = _mm256_cvttpd_epi32(q);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ints + at), i);
      const __m256d fR = _mm256_mul_pd(_mm256_sub_pd(q, _mm256_cvtepi32_pd(i)), _mm256_set1_pd(R));
      const __m128i row = _mm256_cvttpd_epi32(fR);
      const __m128 ff = _mm256_cvtpd_ps(_mm256_sub_pd(fR, _mm256_cvtepi32_pd(row)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rowOf + at), row);
      _mm_storeu_ps(f + at, ff);
      _mm_storeu_ps(a + at, _mm_sub_ps(_mm_set1_ps(1.0f), ff));
    };
    half(p0, 0);
    half(p1, 4);
    return true;
  }
#endif
  template <int CH>
  [[gnu::always_inline]] static void unitLanesAt(const Phase& p, const float* s0, const float* s1, vf& x,
                                                 vf& y) noexcept {
    const vf a = splatF(p.a), f = splatF(p.f);
    vf a0{}, a1{}, b0{}, b1{};
    for (int j = 0; j < Taps; j += 2 * Lanes) {
      const vf c0 = madd(f, loadF(p.r1 + j), a * loadF(p.r0 + j));
      const vf c1 = madd(f, loadF(p.r1 + j + Lanes), a * loadF(p.r0 + j + Lanes));
      a0 = madd(c0, loadF(s0 + j), a0);
      a1 = madd(c1, loadF(s0 + j + Lanes), a1);
      if constexpr (CH == 2) {
        b0 = madd(c0, loadF(s1 + j), b0);
        b1 = madd(c1, loadF(s1 + j + Lanes), b1);
      }
    }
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
    // The low halves of j step and of -j step, j = 0 .. 7 (lowLanes).
    __m256i rise, fall;
    explicit Stretch(double l_) noexcept
        : l(l_), lR(l * R * 0x1p32), step(std::int64_t(lR + 0.5)), lf(float(l)), rise(lowLanes(step)),
          fall(_mm256_sub_epi32(_mm256_setzero_si256(), rise)) {}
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
  // eightWeights from the slopes table, the fractions from the low halves: lanes =
  // lowLanes(step), or its negation with step negated for taps whose indices fall. Each tap's
  // index is base + j step with j a constant, one address computation from base and step in
  // registers: no table of multiples to load, beside the loads of the weights.
  [[gnu::always_inline]] static __m256 eightWeightsLow(const float* slopes, std::int64_t base, std::int64_t step,
                                                       __m256i lanes, __m256 vl) noexcept {
    const __m256i lo = _mm256_add_epi32(_mm256_set1_epi32(int(std::uint32_t(std::uint64_t(base)))), lanes);
    const __m256 f = _mm256_cvtepi32_ps(_mm256_srli_epi32(lo, 8));
    const __m64* at[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) at[j] = reinterpret_cast<const __m64*>(slopes + 2 * ((base + j * step) >> 32));
    auto pair = [&](int x, int y) noexcept { return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at[x]), at[y]); };
    const __m256 v0 = _mm256_set_m128(pair(4, 5), pair(0, 1));
    const __m256 v1 = _mm256_set_m128(pair(6, 7), pair(2, 3));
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
  // parts; false, and nothing written, unless every position is below 2^31.
  static bool sides8(const double* p, const Stretch& k, std::int64_t* left, std::int64_t* right, int* ints) noexcept {
    const __m256d limit = _mm256_set1_pd(0x1p31), zero = _mm256_setzero_pd();
    const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
    const __m256d ok = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(p0, limit, _CMP_LT_OQ), _mm256_cmp_pd(p1, limit, _CMP_LT_OQ)),
                                     _mm256_and_pd(_mm256_cmp_pd(p0, zero, _CMP_GE_OQ), _mm256_cmp_pd(p1, zero, _CMP_GE_OQ)));
    if (_mm256_movemask_pd(ok) != 15) return false;
    const __m256d lR = _mm256_set1_pd(k.lR), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d magic = _mm256_set1_pd(0x1p52);
    // Whole numbers below 2^52 plus 2^52 are exact; their bits less 2^52's are the integers.
    auto whole = [&](__m256d v, std::int64_t* out) noexcept {
      const __m256d t = _mm256_add_pd(_mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), magic);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(magic)));
    };
    for (int h = 0; h < 2; ++h) {
      const __m256d q = h ? p1 : p0;
      const __m128i i = _mm256_cvttpd_epi32(q);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ints + 4 * h), i);
      const __m256d frac = _mm256_sub_pd(q, _mm256_cvtepi32_pd(i));
      whole(_mm256_add_pd(_mm256_mul_pd(frac, lR), half), left + 4 * h);
      whole(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, frac), lR), half), right + 4 * h);
    }
    return true;
  }
  template <int CH>
  [[gnu::always_inline]] static void stretchedLanesAt(const Tables& t, const Stretch& k, std::int64_t left,
                                                      std::int64_t right, const float* s0, const float* s1, __m256& x,
                                                      __m256& y) noexcept {
    const __m256 vl = _mm256_set1_ps(k.lf);
    const float* slopes = &t.slopes[0][0];
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    // Row q holds taps 8q .. 8q + 7; the sums take the rows in order, even rows into one
    // register, odd ones into the other. Unrolled, so that the sums stay in registers.
#pragma GCC unroll 32
    for (int q = 0; q < Taps / 8; ++q) {
      __m256 w;
      if (q < N / 8) {
        // Tap 8q + j is tap i - m of the left side, m = N - 1 - 8q - j.
        w = eightWeightsLow(slopes, left + (N - 1 - 8 * q) * k.step, -k.step, k.fall, vl);
      } else {
        const int m = 8 * q - N;
        w = eightWeightsLow(slopes, right + m * k.step, k.step, k.rise, vl);
        if (m == N - 8) w = _mm256_blend_ps(w, _mm256_setzero_ps(), 0x80);
      }
      __m256& a = q & 1 ? a1 : a0;
      __m256& b = q & 1 ? b1 : b0;
      a = _mm256_fmadd_ps(w, _mm256_loadu_ps(s0 + 8 * q), a);
      if constexpr (CH == 2) b = _mm256_fmadd_ps(w, _mm256_loadu_ps(s1 + 8 * q), b);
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

// The sample block of a play as the kernels read it.
template <int CH>
struct KernelSource {
  const float* s[2] = {nullptr, nullptr};
  std::uint32_t frames = 0;
  LoopCrossfade xf;
  bool xfActive = false;

  // Taps lo .. hi (inclusive) may be read straight from the block.
  bool plain(std::int64_t lo, std::int64_t hi) const noexcept {
    return lo >= 0 && hi < std::int64_t(frames) && (!xfActive || hi < std::int64_t(xf.start) || lo >= std::int64_t(xf.end));
  }
  float fetch(int c, std::int64_t t) const noexcept {
    return fetchSample(SampleChannel(s[c], frames), std::uint32_t(t), xf);
  }
};

// Reads one frame at level Q into v[0 .. CH): `wrap` null for plain taps.
template <int Q, int CH>
struct FrameReader;

template <int CH>
struct FrameReader<0, CH> {
  const KernelSource<CH>& src;
  explicit FrameReader(const KernelSource<CH>& s) noexcept : src(s) {}
  [[gnu::always_inline]] void read(double pos, float, const LoopWrap*, float* v) const noexcept {
    const std::uint32_t i = std::uint32_t(std::int64_t(pos));
    if (src.plain(i, i)) {
      for (int c = 0; c < CH; ++c) v[c] = src.s[c][i];
    } else {
      for (int c = 0; c < CH; ++c) v[c] = src.fetch(c, i);
    }
  }
};

template <int CH>
struct FrameReader<1, CH> {
  const KernelSource<CH>& src;
  explicit FrameReader(const KernelSource<CH>& s) noexcept : src(s) {}
  [[gnu::always_inline]] void read(double pos, float, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
    if (src.plain(i, i + 1) && (!w || (i >= w->first && i + 1 < std::int64_t(w->first) + w->length))) {
      for (int c = 0; c < CH; ++c) v[c] = (1.0f - x) * src.s[c][i] + x * src.s[c][i + 1];
    } else {
      const std::int64_t t0 = w ? (*w)(i) : i, t1 = w ? (*w)(i + 1) : i + 1;
      for (int c = 0; c < CH; ++c) v[c] = (1.0f - x) * src.fetch(c, t0) + x * src.fetch(c, t1);
    }
  }
};

template <int CH>
struct FrameReader<2, CH> {
  const KernelSource<CH>& src;
  explicit FrameReader(const KernelSource<CH>& s) noexcept : src(s) {}
  [[gnu::always_inline]] void read(double pos, float, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
    if (src.plain(i - 1, i + 2) && (!w || (i - 1 >= w->first && i + 2 < std::int64_t(w->first) + w->length))) {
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
    } else {
      std::int64_t t[4];
      for (int k = 0; k < 4; ++k) t[k] = w ? (*w)(i - 1 + k) : i - 1 + k;
      for (int c = 0; c < CH; ++c) v[c] = hermite(src.fetch(c, t[0]), src.fetch(c, t[1]), src.fetch(c, t[2]), src.fetch(c, t[3]), x);
    }
  }
};

// Frames at positions p[0 .. count), every tap plain and below 2^31: the levels without sinc
// four frames at a time, the frames in the lanes of a register, the same operations per lane
// as frame by frame. `near` when the positions rise by at most 1 a frame, as below a ratio of
// 1 played forwards: then most runs of eight frames read their taps from a few frames in a row.
template <int Q, int CH>
struct BatchReader {
  static constexpr bool available = false;
  static constexpr bool steps = false;  // readSteps reads frames a fixed step apart
  static int read(const KernelSource<CH>&, const double*, int, float*, float*, bool = false) noexcept { return 0; }
  static int readSteps(const KernelSource<CH>&, std::int64_t, std::int64_t, int, float*, float*, bool) noexcept {
    return 0;
  }
};

#if defined(__SSE2__)
// The integer parts and fractions of four positions.
struct Positions4 {
  int i[4];
  __m128 x;
  explicit Positions4(const double* p) noexcept {
    const __m128d a = _mm_loadu_pd(p), b = _mm_loadu_pd(p + 2);
    const __m128i ia = _mm_cvttpd_epi32(a), ib = _mm_cvttpd_epi32(b);
    x = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(a, _mm_cvtepi32_pd(ia))), _mm_cvtpd_ps(_mm_sub_pd(b, _mm_cvtepi32_pd(ib))));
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
  __m256 x;   // the fractions, frame k in lane k
  __m256i d;  // the integer parts less first
  int first;
  bool fits;
  explicit Near8(const double* p) noexcept {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    const __m128i ia = _mm256_cvttpd_epi32(a), ib = _mm256_cvttpd_epi32(b);
    x = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b, _mm256_cvtepi32_pd(ib))),
                        _mm256_cvtpd_ps(_mm256_sub_pd(a, _mm256_cvtepi32_pd(ia))));
    first = _mm_cvtsi128_si32(ia);
    d = _mm256_sub_epi32(_mm256_set_m128i(ib, ia), _mm256_set1_epi32(first));
    fits = _mm256_testz_si256(d, _mm256_set1_epi32(~7));
  }
  // From the fractions and the integer parts themselves.
  [[gnu::always_inline]] Near8(__m256 x_, __m256i i) noexcept : x(x_) {
    first = _mm_cvtsi128_si32(_mm256_castsi256_si128(i));
    d = _mm256_sub_epi32(i, _mm256_set1_epi32(first));
    fits = _mm256_testz_si256(d, _mm256_set1_epi32(~7));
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
  __m256i i, f;    // frame k in lane k
  __m256i di, df;  // eight steps: the integer part (rounded down) and the fraction
  // at and step: the first position and the step times 2^31.
  Steps8(std::int64_t at, std::int64_t step) noexcept {
    constexpr std::int64_t mask = (std::int64_t(1) << Bits) - 1;
    alignas(32) std::int32_t ii[8], ff[8];
    for (int k = 0; k < 8; ++k) {
      const std::int64_t q = at + k * step;
      ii[k] = std::int32_t(q >> Bits);
      ff[k] = std::int32_t(q & mask);
    }
    i = _mm256_load_si256(reinterpret_cast<const __m256i*>(ii));
    f = _mm256_load_si256(reinterpret_cast<const __m256i*>(ff));
    di = _mm256_set1_epi32(std::int32_t((8 * step) >> Bits));
    df = _mm256_set1_epi32(std::int32_t((8 * step) & mask));
  }
  [[gnu::always_inline]] __m256 x() const noexcept {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(f), _mm256_set1_ps(0x1p-31f));
  }
  [[gnu::always_inline]] void advance() noexcept {
    f = _mm256_add_epi32(f, df);
    i = _mm256_add_epi32(_mm256_add_epi32(i, di), _mm256_srli_epi32(f, Bits));
    f = _mm256_and_si256(f, _mm256_set1_epi32(0x7fffffff));
  }
};

// A run's groups of eight frames, for the reader R: with `near` (the frames step at most one)
// those whose taps lie close together by one load and a permute each (R::close8), the others
// gathered (R::gathered8). Answers the frames read.
template <class R, int CH>
[[gnu::always_inline]] inline int readEights(const KernelSource<CH>& src, const double* p, int count, float* o0,
                                             float* o1, bool near) noexcept {
  // The channel pointers read once: the compiler cannot tell that the output stores leave them.
  const float* const ch[2] = {src.s[0], src.s[CH - 1]};
  int j = 0;
  if (near) {
    for (; j + 8 <= count; j += 8) {
      const Near8 n(p + j);
      if (!n.fits) {
        R::gathered8(ch, p + j, o0 + j, CH == 2 ? o1 + j : nullptr);
        continue;
      }
      for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, R::close8(n, ch[c]));
    }
  }
  for (; j + 8 <= count; j += 8) R::gathered8(ch, p + j, o0 + j, CH == 2 ? o1 + j : nullptr);
  return j;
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
    alignas(32) int i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), q.i);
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
  static int readSteps(const KernelSource<CH>& src, std::int64_t at, std::int64_t step, int count, float* o0,
                       float* o1, bool near) noexcept {
    return readStepEights<R>(src, at, step, count, o0, o1, near);
  }
#else
  static constexpr bool steps = false;
  static int readSteps(const KernelSource<CH>&, std::int64_t, std::int64_t, int, float*, float*, bool) noexcept {
    return 0;
  }
#endif
};

template <int CH>
struct BatchReader<0, CH> {
  static constexpr bool available = true;
  static constexpr bool steps = false;
  static int readSteps(const KernelSource<CH>&, std::int64_t, std::int64_t, int, float*, float*, bool) noexcept {
    return 0;
  }
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1, bool = false) noexcept {
    int j = 0;
    for (; j + 4 <= count; j += 4) {
      const Positions4 q(p + j);
      for (int k = 0; k < 4; ++k) {
        o0[j + k] = src.s[0][q.i[k]];
        if constexpr (CH == 2) o1[j + k] = src.s[1][q.i[k]];
      }
    }
    return j;
  }
};

template <int CH>
struct BatchReader<1, CH> : StepReads<BatchReader<1, CH>, CH> {
  static constexpr bool available = true;
#if defined(__AVX2__)
  // Eight frames, frames k and k + 4 in the halves of one register.
  [[gnu::always_inline]] static void gathered8(const float* const* ch, const double* p, float* o0,
                                               float* o1) noexcept {
    const Positions8 q(p);
    gatheredAt(ch, q.i, q.x, o0, o1);
  }
  // Eight frames at integer parts i with fractions x.
  [[gnu::always_inline]] static void gatheredAt(const float* const* ch, const int* i, __m256 x, float* o0,
                                                float* o1) noexcept {
    auto pair = [](const float* s, int a, int b) noexcept {
      return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s + a)),
                          reinterpret_cast<const __m64*>(s + b));
    };
    const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
    for (int c = 0; c < CH; ++c) {
      const float* s = ch[c];
      const __m256 v0 = _mm256_set_m128(pair(s, i[4], i[5]), pair(s, i[0], i[1]));
      const __m256 v1 = _mm256_set_m128(pair(s, i[6], i[7]), pair(s, i[2], i[3]));
      const __m256 a = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
      const __m256 b = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
      _mm256_storeu_ps(c == 0 ? o0 : o1, _mm256_add_ps(_mm256_mul_ps(w0, a), _mm256_mul_ps(x, b)));
    }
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
  // The fixed-step reads (see StepReads). Forwards, the first frame's integer part of each eight
  // is kept in a general register from a running 32.31 position (taken out of the vector it
  // would hold up the loads), and eights that span up to sixteen frames read two windows.
  static int readSteps(const KernelSource<CH>& src, std::int64_t at, std::int64_t step, int count, float* o0,
                       float* o1, bool near) noexcept {
    constexpr std::int64_t unit = std::int64_t(1) << Steps8::Bits;
    if (step <= 0 || step > 2 * unit) return readStepEights<BatchReader>(src, at, step, count, o0, o1, near);
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    Steps8 q(at, step);
    int j = 0;
    if (step == unit) {
      // A wave at its root key and the output's rate: the frames are the window's own, one a
      // lane, all at one fraction.
      const __m256 x = q.x();
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      const int first = int(at >> Steps8::Bits);
      for (; j + 8 <= count; j += 8)
        for (int c = 0; c < CH; ++c) {
          const float* w = ch[c] + first + j;
          _mm256_storeu_ps((c == 0 ? o0 : o1) + j, _mm256_add_ps(_mm256_mul_ps(w0, _mm256_loadu_ps(w)),
                                                                 _mm256_mul_ps(x, _mm256_loadu_ps(w + 1))));
        }
      return j;
    }
    for (; j + 8 <= count; j += 8, q.advance(), at += 8 * step) {
      const __m256 x = q.x();
      const __m256 w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
      const int first = int(at >> Steps8::Bits);
      const __m256i d = _mm256_sub_epi32(q.i, _mm256_set1_epi32(first));
      if (_mm256_testz_si256(d, _mm256_set1_epi32(~7))) {
        for (int c = 0; c < CH; ++c) {
          const float* w = ch[c] + first;
          _mm256_storeu_ps((c == 0 ? o0 : o1) + j,
                           _mm256_add_ps(_mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d)),
                                         _mm256_mul_ps(x, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), d))));
        }
        continue;
      }
      const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(d, 28));
      for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, wide8(ch[c] + first, d, high, w0, x));
    }
    return j;
  }
#endif
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1,
                  bool near = false) noexcept {
    int j = 0;
#if defined(__AVX2__)
    j = readEights<BatchReader>(src, p, count, o0, o1, near);
#else
    (void)near;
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
    for (int c = 0; c < CH; ++c) {
      const float* s = ch[c] - 1;
      const __m256 r0 = _mm256_loadu2_m128(s + i[4], s + i[0]), r1 = _mm256_loadu2_m128(s + i[5], s + i[1]);
      const __m256 r2 = _mm256_loadu2_m128(s + i[6], s + i[2]), r3 = _mm256_loadu2_m128(s + i[7], s + i[3]);
      const __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(r0, r1)), t1 = _mm256_castps_pd(_mm256_unpacklo_ps(r2, r3));
      const __m256d t2 = _mm256_castps_pd(_mm256_unpackhi_ps(r0, r1)), t3 = _mm256_castps_pd(_mm256_unpackhi_ps(r2, r3));
      const __m256 sm1 = _mm256_castpd_ps(_mm256_unpacklo_pd(t0, t1)), sv0 = _mm256_castpd_ps(_mm256_unpackhi_pd(t0, t1));
      const __m256 sv1 = _mm256_castpd_ps(_mm256_unpacklo_pd(t2, t3)), sv2 = _mm256_castpd_ps(_mm256_unpackhi_pd(t2, t3));
      _mm256_storeu_ps(c == 0 ? o0 : o1, hermite8(sm1, sv0, sv1, sv2, x));
    }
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
  // The fixed-step reads (see StepReads), the first frame's integer part of each eight also kept
  // in a general register, from a running 32.31 position: taken out of the vector, it would
  // hold up every load of the close reads. At a step of exactly 1 (a wave at its root key and
  // the output's rate) the frames are the window's own, one a lane: no permute.
  static int readSteps(const KernelSource<CH>& src, std::int64_t at, std::int64_t step, int count, float* o0,
                       float* o1, bool near) noexcept {
    constexpr std::int64_t unit = std::int64_t(1) << Steps8::Bits;
    const float* const ch[2] = {src.s[0], src.s[CH - 1]};
    Steps8 q(at, step);
    int j = 0;
    if (step == unit) {
      const __m256 x = q.x();  // the same fraction in every lane, for every eight
      const int first = int(at >> Steps8::Bits);
      for (; j + 8 <= count; j += 8)
        for (int c = 0; c < CH; ++c) {
          const float* w = ch[c] + first + j;
          _mm256_storeu_ps((c == 0 ? o0 : o1) + j, hermite8(_mm256_loadu_ps(w - 1), _mm256_loadu_ps(w),
                                                            _mm256_loadu_ps(w + 1), _mm256_loadu_ps(w + 2), x));
        }
      return j;
    }
    if (!near) return readStepEights<BatchReader>(src, at, step, count, o0, o1, false);
    for (; j + 8 <= count; j += 8, q.advance(), at += 8 * step) {
      const __m256 x = q.x();
      const int first = int(at >> Steps8::Bits);
      const __m256i d = _mm256_sub_epi32(q.i, _mm256_set1_epi32(first));
      if (!_mm256_testz_si256(d, _mm256_set1_epi32(~7))) {
        alignas(32) int i[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(i), q.i);
        gatheredAt(ch, i, x, o0 + j, CH == 2 ? o1 + j : nullptr);
        continue;
      }
      for (int c = 0; c < CH; ++c) _mm256_storeu_ps((c == 0 ? o0 : o1) + j, closeAt(ch[c] + first, d, x));
    }
    return j;
  }
#endif
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1,
                  bool near = false) noexcept {
    int j = 0;
#if defined(__AVX2__)
    j = readEights<BatchReader>(src, p, count, o0, o1, near);
#else
    (void)near;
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

template <int N, int CH>
struct SincReader {
  using Core = SincCore<N>;

  const KernelSource<CH>& src;
  const typename Core::Tables& tables;

  explicit SincReader(const KernelSource<CH>& s) noexcept : src(s), tables(Core::tables()) {}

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

  // Frames at positions p[0 .. count), frame j at ratio r[j * stride] (stride 0: all at r[0]),
  // each read as read() reads it with `wrap` for the frames in [ls, le) (wrap null: none): the
  // same values, with what a stretch shares worked out once per ratio and the weights of plain
  // frames kept in registers.
  void run(const double* p, const float* r, int stride, int count, const LoopWrap* wrap, double ls, double le,
           float* o0, float* o1) const noexcept {
#if defined(__AVX2__)
    // Eight frames a turn: each frame's sums left in their lanes, then the lanes of the eight
    // added side by side. Frames whose taps are not plain read the taps general() gathers.
    float last = 0.0f;  // never a stretched ratio
    typename Core::Stretch k(1.0);
    alignas(32) float lanes[CH][8][8];
    TapCache cache;
    for (int j0 = 0; j0 < count; j0 += 8) {
      const int n = std::min(8, count - j0);
      alignas(32) int rowOf[8], whole[8];
      alignas(32) float pa[8], pf[8];
      // Worked out ahead where the run's first frame is not stretched, or where all eight are
      // stretched by one ratio.
      const float ar0 = std::fabs(r[j0 * stride]);
      const bool ahead = n == 8 && ar0 <= 1.0f && Core::phases8(p + j0, rowOf, pa, pf, whole);
      alignas(32) std::int64_t sl[8], sr[8];
      bool sides = false;
      if (n == 8 && ar0 > 1.0f) {
        bool one = true;
        for (int jj = 1; stride && jj < 8; ++jj)
          one = one && std::bit_cast<std::uint32_t>(r[(j0 + jj) * stride]) == std::bit_cast<std::uint32_t>(r[j0 * stride]);
        if (one) {
          if (std::bit_cast<std::uint32_t>(ar0) != std::bit_cast<std::uint32_t>(last)) {
            k = typename Core::Stretch(1.0 / double(ar0));
            last = ar0;
          }
          sides = Core::sides8(p + j0, k, sl, sr, whole);
        }
      }
      // Eight frames on one side of ratio 1 whose taps all come straight from the block: read
      // with none of the tests per frame.
      if ((sides || (ahead && unitRatios8(r + j0 * stride, stride))) && plain8(p + j0, wrap, ls, le)) {
        const float* b0 = src.s[0];
        const float* b1 = src.s[CH - 1];
        if (ahead) {
          for (int jj = 0; jj < 8; ++jj) {
            const std::ptrdiff_t lo = std::ptrdiff_t(whole[jj]) - (N - 1);
            const typename Core::Phase q{tables.rows[rowOf[jj]], tables.rows[rowOf[jj] + 1], pa[jj], pf[jj]};
            __m256 x, y;
            Core::template unitLanesAt<CH>(q, b0 + lo, b1 + lo, x, y);
            _mm256_store_ps(lanes[0][jj], x);
            if constexpr (CH == 2) _mm256_store_ps(lanes[1][jj], y);
          }
        } else {
          for (int jj = 0; jj < 8; ++jj) {
            const std::ptrdiff_t lo = std::ptrdiff_t(whole[jj]) - (N - 1);
            __m256 x, y;
            Core::template stretchedLanesAt<CH>(tables, k, sl[jj], sr[jj], b0 + lo, b1 + lo, x, y);
            _mm256_store_ps(lanes[0][jj], x);
            if constexpr (CH == 2) _mm256_store_ps(lanes[1][jj], y);
          }
        }
        _mm256_storeu_ps(o0 + j0, sumLanes8(lanes[0]));
        if constexpr (CH == 2) _mm256_storeu_ps(o1 + j0, sumLanes8(lanes[1]));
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
          if (sides) Core::template stretchedLanesAt<CH>(tables, k, sl[jj], sr[jj], s0, s1, x, y);
          else Core::template stretchedLanes<CH>(tables, k, pos - double(i), s0, s1, x, y);
        }
        _mm256_store_ps(lanes[0][jj], x);
        if constexpr (CH == 2) _mm256_store_ps(lanes[1][jj], y);
      }
      for (int c = 0; c < CH; ++c) {
        float* o = (c == 0 ? o0 : o1) + j0;
        if (n < 8) {
          // The last frames of a run: the lanes of the frames past it are left as they were.
          for (int jj = n; jj < 8; ++jj) _mm256_store_ps(lanes[c][jj], _mm256_setzero_ps());
          alignas(32) float t[8];
          _mm256_store_ps(t, sumLanes8(lanes[c]));
          std::memcpy(o, t, sizeof(float) * std::size_t(n));
        } else {
          _mm256_storeu_ps(o, sumLanes8(lanes[c]));
        }
      }
    }
#else
    float last = 0.0f;  // never a stretched ratio
    typename Core::Stretch k(1.0);
    TapCache cache;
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

#if defined(__AVX2__)
  // Whether |r[j stride]| <= 1 for j = 0 .. 7.
  static bool unitRatios8(const float* r, int stride) noexcept {
    if (stride == 0) return std::fabs(r[0]) <= 1.0f;
    const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_loadu_ps(r));
    return _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(1.0f), _CMP_LE_OQ)) == 0xff;
  }
  // Whether every frame at p[0 .. 8) reads its taps straight from the block, as run() tests
  // each: the span of all their taps inside the block and clear of the crossfade, and the frames
  // either none in [ls, le) or all in it with their taps inside the wrap. The positions must be
  // numbers (phases8 and sides8 test them).
  bool plain8(const double* p, const LoopWrap* wrap, double ls, double le) const noexcept {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    const __m256d mn4 = _mm256_min_pd(a, b), mx4 = _mm256_max_pd(a, b);
    __m128d mn = _mm_min_pd(_mm256_castpd256_pd128(mn4), _mm256_extractf128_pd(mn4, 1));
    __m128d mx = _mm_max_pd(_mm256_castpd256_pd128(mx4), _mm256_extractf128_pd(mx4, 1));
    mn = _mm_min_sd(mn, _mm_unpackhi_pd(mn, mn));
    mx = _mm_max_sd(mx, _mm_unpackhi_pd(mx, mx));
    const double pmin = _mm_cvtsd_f64(mn), pmax = _mm_cvtsd_f64(mx);
    const std::int64_t lo = std::int64_t(pmin) - (N - 1), hi = std::int64_t(pmax) + N;
    if (!src.plain(lo, hi)) return false;
    if (!wrap || pmax < ls || pmin >= le) return true;
    return ls <= pmin && pmax < le && lo >= wrap->first && hi - 1 < std::int64_t(wrap->first) + wrap->length;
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

  // The taps of the frames of a run that are not plain (by a loop's seam, in its crossfade, by
  // the wave's ends), gathered for a stretch of frames at once and copied out per frame: the
  // frames general() reads, with one gather for many of them.
  static constexpr int Span = Core::Taps + 64;
  struct TapCache {
    alignas(64) float t[CH][Span];
    std::int64_t lo = 0;
    const LoopWrap* w = nullptr;
    bool valid = false;
  };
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
      refill(lo, w, down, cache);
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
  [[gnu::noinline]] void refill(std::int64_t lo, const LoopWrap* w, bool down, TapCache& cache) const noexcept {
    cache.lo = down ? lo - (Span - Core::Taps + 1) : lo;
    cache.w = w;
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
