// The inner loops shared by the playback kernels: the pitch ratio 2^x, windowed-sinc
// coefficient sets laid out per phase so that a frame's coefficients are two contiguous
// blends, the double-precision dot product over one or two channels, and the per-level frame
// readers with their fast path (every tap inside the block, outside the crossfade, no
// wrapping) and exact slow path.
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

namespace KVPlug::Synth::detail {

void fillSincTable(double* table, int halfWidth, int resolution, int size) noexcept;

// 2^(j / 256) for j = 0 .. 255, each the double nearest to it.
extern const double exp2Table[256];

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

// Two-lane double vectors: the SIMD width every x86-64 and ARM64 core has.
using v2d = double __attribute__((vector_size(16)));
using v4f = float __attribute__((vector_size(16)));

inline v2d loadD(const double* p) noexcept {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeD(double* p, v2d v) noexcept { std::memcpy(p, &v, sizeof v); }
inline v2d splat(double x) noexcept { return v2d{x, x}; }

// Four floats widened to two pairs of doubles.
inline void loadF4(const float* p, v2d& lo, v2d& hi) noexcept {
#if defined(__SSE2__)
  const __m128 v = _mm_loadu_ps(p);
  lo = _mm_cvtps_pd(v);
  hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
#else
  lo = v2d{double(p[0]), double(p[1])};
  hi = v2d{double(p[2]), double(p[3])};
#endif
}

// pow2 of x[0 .. n), four at a time; the same values as pow2 for every x that is not a NaN.
#if defined(__SSE2__)
struct Pow2Pair {
  __m128d v;
  [[gnu::always_inline]] explicit Pow2Pair(const float* x) noexcept {
    const __m128d magic = _mm_set1_pd(6755399441055744.0);
    __m128d xd = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x))));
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

inline void pow2Batch(const float* x, float* out, int n) noexcept {
  int j = 0;
#if defined(__SSE2__)
  for (; j + 4 <= n; j += 4) {
    const Pow2Pair a(x + j), b(x + j + 2);
    _mm_storeu_ps(out + j, _mm_movelh_ps(_mm_cvtpd_ps(a.v), _mm_cvtpd_ps(b.v)));
  }
#endif
  for (; j < n; ++j) out[j] = pow2(x[j]);
}

// Taps of one frame: t = i - (N - 1) .. i + N, the last one a zero pad that keeps the count a
// multiple of eight.
template <int N>
struct SincCore {
  static constexpr int R = SincTable<N>::Resolution;
  static constexpr int Size = SincTable<N>::Size;
  static constexpr int Taps = 2 * N;

  struct Tables {
    alignas(64) double table[Size];
    // left[p][j] = T[p + (N - 1 - j) R]: tap i - (N - 1) + j at phase p.
    alignas(64) double left[R + 1][N];
    // right[p][j] = T[p + j R]: tap i + 1 + j; right[p][N - 1] = 0 for the pad tap.
    alignas(64) double right[R + 1][N];
    // pairs[k] = {T[k], T[k + 1]}: both neighbours of a stretched tap in one load.
    alignas(64) double pairs[N * R + 1][2];

    Tables() noexcept {
      fillSincTable(table, N, R, Size);
      for (int k = 0; k <= N * R; ++k) {
        pairs[k][0] = table[k];
        pairs[k][1] = table[k + 1];
      }
      for (int p = 0; p <= R; ++p) {
        for (int j = 0; j < N; ++j) left[p][j] = table[p + (N - 1 - j) * R];
        for (int j = 0; j < N - 1; ++j) right[p][j] = table[p + j * R];
        right[p][N - 1] = 0.0;
      }
    }
  };

  static const Tables& tables() noexcept {
    static const Tables t;
    return t;
  }

  // At |ratio| <= 1 the distances of all taps share one table phase: each side is a blend of
  // two rows. frac = position - trunc(position), in [0, 1).
  struct Phase {
    const double* l0;
    const double* l1;
    const double* r0;
    const double* r1;
    v2d a, f;  // weights of the rows: 1 - ff and ff
  };
  static Phase phase(const Tables& t, double frac) noexcept {
    const double fR = frac * R;
    const int kp = int(fR);
    const double ff = fR - kp;
    const int q = R - kp - 1;
    return {t.left[kp], t.left[kp + 1], t.right[q], t.right[q + 1], splat(1.0 - ff), splat(ff)};
  }
  static void unitCoefficients(const Tables& t, double frac, double* __restrict c) noexcept {
    const Phase p = phase(t, frac);
    for (int j = 0; j < N; j += 2) storeD(c + j, loadD(p.l0 + j) * p.a + loadD(p.l1 + j) * p.f);
    for (int j = 0; j < N; j += 2) storeD(c + N + j, loadD(p.r0 + j) * p.f + loadD(p.r1 + j) * p.a);
  }

  // The unit-ratio sum over taps s[0 .. 2N) (samples already widened to double) of one or two
  // channels, the coefficients made on the way.
  template <int CH>
  static void unitDot(const Tables& t, double frac, const double* s0, const double* s1, double* out) noexcept {
    const Phase p = phase(t, frac);
    v2d a0{}, a1{}, b0{}, b1{};
    auto half = [&](const double* r0, const double* r1, v2d w0, v2d w1, const double* x, const double* y) {
#pragma GCC unroll 2
      for (int j = 0; j < N; j += 4) {
        const v2d c0 = loadD(r0 + j) * w0 + loadD(r1 + j) * w1;
        const v2d c1 = loadD(r0 + j + 2) * w0 + loadD(r1 + j + 2) * w1;
        a0 += c0 * loadD(x + j);
        a1 += c1 * loadD(x + j + 2);
        if constexpr (CH == 2) {
          b0 += c0 * loadD(y + j);
          b1 += c1 * loadD(y + j + 2);
        }
      }
    };
    half(p.l0, p.l1, p.a, p.f, s0, s1);
    half(p.r0, p.r1, p.f, p.a, s0 + N, CH == 2 ? s1 + N : nullptr);
    const v2d ta = a0 + a1;
    out[0] = ta[0] + ta[1];
    if constexpr (CH == 2) {
      const v2d tb = b0 + b1;
      out[1] = tb[0] + tb[1];
    }
  }

  // Above a ratio of 1 the kernel is stretched by the ratio: every tap has its own phase.
  // x0 = position - first tap; the coefficients carry the factor l = 1 / |ratio|.
  static void scaledCoefficients(const Tables& t, double x0, double l, double* __restrict c) noexcept {
#if defined(__SSE2__)
    const __m128d vx = _mm_set1_pd(x0), vl = _mm_set1_pd(l), vR = _mm_set1_pd(double(R)), one = _mm_set1_pd(1.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d vj = _mm_set_pd(1.0, 0.0);
    const __m128d two = _mm_set1_pd(2.0);
    for (int j = 0; j < Taps - 2; j += 2) {
      const __m128d d = _mm_mul_pd(_mm_and_pd(_mm_mul_pd(_mm_sub_pd(vx, vj), vl), absMask), vR);
      const __m128i k = _mm_cvttpd_epi32(d);
      const __m128d f = _mm_sub_pd(d, _mm_cvtepi32_pd(k));
      const int k0 = _mm_cvtsi128_si32(k);
      const int k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(k, 1));
      const __m128d p0 = _mm_load_pd(t.pairs[k0]);
      const __m128d p1 = _mm_load_pd(t.pairs[k1]);
      const __m128d lo = _mm_unpacklo_pd(p0, p1), hi = _mm_unpackhi_pd(p0, p1);
      const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, f), lo), _mm_mul_pd(f, hi));
      _mm_store_pd(c + j, _mm_mul_pd(v, vl));
      vj = _mm_add_pd(vj, two);
    }
    {
      const int j = Taps - 2;
      const double d = std::fabs((x0 - double(j)) * l) * R;
      const int k = int(d);
      const double f = d - k;
      c[j] = ((1.0 - f) * t.table[k] + f * t.table[k + 1]) * l;
    }
#else
    for (int j = 0; j < Taps - 1; ++j) {
      const double d = std::fabs((x0 - double(j)) * l) * R;
      const int k = int(d);
      const double f = d - k;
      c[j] = ((1.0 - f) * t.table[k] + f * t.table[k + 1]) * l;
    }
#endif
    c[Taps - 1] = 0.0;
  }

  static double dot(const double* __restrict c, const float* s) noexcept {
    v2d a0{}, a1{}, a2{}, a3{};
    for (int j = 0; j < Taps; j += 8) {
      v2d x0, x1, x2, x3;
      loadF4(s + j, x0, x1);
      loadF4(s + j + 4, x2, x3);
      a0 += loadD(c + j) * x0;
      a1 += loadD(c + j + 2) * x1;
      a2 += loadD(c + j + 4) * x2;
      a3 += loadD(c + j + 6) * x3;
    }
    const v2d t = (a0 + a1) + (a2 + a3);
    return t[0] + t[1];
  }
  static void dot2(const double* __restrict c, const float* s0, const float* s1, double& o0, double& o1) noexcept {
    v2d a0{}, a1{}, b0{}, b1{};
    for (int j = 0; j < Taps; j += 4) {
      const v2d c0 = loadD(c + j), c1 = loadD(c + j + 2);
      v2d x0, x1, y0, y1;
      loadF4(s0 + j, x0, x1);
      loadF4(s1 + j, y0, y1);
      a0 += c0 * x0;
      a1 += c1 * x1;
      b0 += c0 * y0;
      b1 += c1 * y1;
    }
    const v2d ta = a0 + a1, tb = b0 + b1;
    o0 = ta[0] + ta[1];
    o1 = tb[0] + tb[1];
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
// as frame by frame.
template <int Q, int CH>
struct BatchReader {
  static constexpr bool available = false;
  static int read(const KernelSource<CH>&, const double*, int, float*, float*) noexcept { return 0; }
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

template <int CH>
struct BatchReader<0, CH> {
  static constexpr bool available = true;
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1) noexcept {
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
struct BatchReader<1, CH> {
  static constexpr bool available = true;
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1) noexcept {
    int j = 0;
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
struct BatchReader<2, CH> {
  static constexpr bool available = true;
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1) noexcept {
    int j = 0;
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
  // Samples widened to double once, not once per tap and frame: a window of the block that
  // follows the play.
  static constexpr int Window = 2 * N + 256;

  const KernelSource<CH>& src;
  const typename Core::Tables& tables;
  mutable std::int64_t windowStart = 0;
  mutable std::int64_t windowEnd = 0;  // empty
  mutable double window[CH][Window];

  explicit SincReader(const KernelSource<CH>& s) noexcept : src(s), tables(Core::tables()) {}

  [[gnu::always_inline]] void read(double pos, float ratio, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const std::int64_t lo = i - (N - 1);
    const std::int64_t hi = i + N;  // the pad tap is read too, with weight 0
    const float ar = std::fabs(ratio);
    if (ar <= 1.0f && src.plain(lo, hi) && (!w || (lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
      if (lo < windowStart || hi >= windowEnd) refill(lo, hi);
      double o[2];
      const std::int64_t at = lo - windowStart;
      Core::template unitDot<CH>(tables, pos - double(i), window[0] + at, CH == 2 ? window[1] + at : nullptr, o);
      v[0] = float(o[0]);
      if constexpr (CH == 2) v[1] = float(o[1]);
      return;
    }
    general(pos, ar, w, v);
  }

  // A window holding lo .. hi, reaching ahead in the direction the play moved.
  [[gnu::noinline]] void refill(std::int64_t lo, std::int64_t hi) const noexcept {
    std::int64_t start = lo < windowStart ? hi + 1 - Window : lo;
    start = std::max<std::int64_t>(0, start);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t(src.frames), start + Window);
    start = std::max<std::int64_t>(0, std::min(start, end - Window));
    for (int c = 0; c < CH; ++c) {
      const float* s = src.s[c] + start;
      double* d = window[c];
      for (std::int64_t k = 0; k < end - start; ++k) d[k] = double(s[k]);
    }
    windowStart = start;
    windowEnd = end;
  }

  [[gnu::noinline]] void general(double pos, float ar, const LoopWrap* w, float* v) const noexcept {
    alignas(16) double c[Core::Taps];
    const std::int64_t i = std::int64_t(pos);
    const std::int64_t lo = i - (N - 1);
    const std::int64_t hi = i + N;
    if (ar <= 1.0f) Core::unitCoefficients(tables, pos - double(i), c);
    else Core::scaledCoefficients(tables, pos - double(lo), 1.0 / double(ar), c);
    if (src.plain(lo, hi) && (!w || (lo >= w->first && hi - 1 < std::int64_t(w->first) + w->length))) {
      if constexpr (CH == 2) {
        double o0, o1;
        Core::dot2(c, src.s[0] + lo, src.s[1] + lo, o0, o1);
        v[0] = float(o0);
        v[1] = float(o1);
      } else {
        v[0] = float(Core::dot(c, src.s[0] + lo));
      }
      return;
    }
    // Taps before frame 0 are skipped (read as 0), not wrapped.
    alignas(16) float taps[CH][Core::Taps];
    for (int j = 0; j < Core::Taps - 1; ++j) {
      const std::int64_t t = lo + j;
      if (t < 0) {
        for (int c2 = 0; c2 < CH; ++c2) taps[c2][j] = 0.0f;
        continue;
      }
      const std::int64_t idx = w ? (*w)(t) : t;
      for (int c2 = 0; c2 < CH; ++c2) taps[c2][j] = src.fetch(c2, idx);
    }
    for (int c2 = 0; c2 < CH; ++c2) taps[c2][Core::Taps - 1] = 0.0f;
    for (int c2 = 0; c2 < CH; ++c2) v[c2] = float(Core::dot(c, taps[c2]));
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

} // namespace KVPlug::Synth::detail
