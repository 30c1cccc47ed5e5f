// The ground the playback kernels share: the pitch ratio 2^x, the windowed-sinc tables, the
// Hermite formula, the float vector helpers, the sample block as the kernels read it, and the
// frame and batch readers each kind of interpolation gives (kernelnearest.h, kernellinear.h,
// kernelhermite.h and kernelsinc.h, over the batch driver of kernelbatch.h; kernelreaders.h
// has them all). Positions stay in double; the sinc sums run in float, within 1e-6 of full
// scale of the double-precision formulas.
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

#if defined(KV_KERNELS_AVX512)
#if !defined(__AVX2__) || !defined(__FMA__) || !defined(__AVX512F__) || !defined(__AVX512VL__) || \
    !defined(__AVX512BW__) || !defined(__AVX512DQ__)
#error "the AVX-512 kernels need -mavx2 -mfma -mavx512f -mavx512vl -mavx512bw -mavx512dq"
#endif
#define KV_KERNEL_SET avx512
#elif defined(KV_KERNELS_AVX2)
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

// Everything below is compiled once per set of kernels (baseline x86-64, AVX2 with FMA, and
// AVX-512 besides): each set in its own namespace, so that no inline function of one set can
// stand in for another's.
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
// The first step of sumLanes8 below: the registers of frames j and j + 4 folded into one
// (lanes k + (k + 4), a's in the low half, b's in the high); for sums made a pair of frames
// at a time.
[[gnu::always_inline]] inline __m256 foldLanes2(__m256 a, __m256 b) noexcept {
  return _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
}
// The rest of it, from the four folds of frames (0, 4), (1, 5), (2, 6) and (3, 7).
[[gnu::always_inline]] inline __m256 sumFolds4(__m256 h0, __m256 h1, __m256 h2, __m256 h3) noexcept {
  auto pairs = [&](__m256 x, __m256 y) noexcept {  // (0 + 2, 1 + 3) of the four registers' halves
    return _mm256_add_ps(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(1, 0, 1, 0)),
                         _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 2, 3, 2)));
  };
  // The last step's sums are of neighbouring lanes, one horizontal add: the same sums as two
  // shuffles and an add gave (the even lane plus the odd one).
  return _mm256_hadd_ps(pairs(h0, h1), pairs(h2, h3));
}
// The lane sums of eight registers v[0 .. 8) side by side, each added as sumLanes adds it:
// the lanes of the frames of a run summed in one pass instead of one frame after another.
inline __m256 sumLanes8(const float (*v)[8]) noexcept {
  auto fold = [&](int a) noexcept { return foldLanes2(_mm256_load_ps(v[a]), _mm256_load_ps(v[a + 4])); };
  return sumFolds4(fold(0), fold(1), fold(2), fold(3));
}
// The same for eight registers, which a fully unrolled loop may keep out of memory.
inline __m256 sumLanes8(const __m256 (&v)[8]) noexcept {
  return sumFolds4(foldLanes2(v[0], v[4]), foldLanes2(v[1], v[5]), foldLanes2(v[2], v[6]), foldLanes2(v[3], v[7]));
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

// pow2Eight's rare eights (below), out of line: inlined, their constants were built before
// a caller's loop and kept on its stack.
[[gnu::noinline, gnu::cold]] inline __m256 pow2EightQuads(const float* x) noexcept {
  const Pow2Quad qa(x), qb(x + 4);
  return _mm256_set_m128(_mm256_cvtpd_ps(qb.v), _mm256_cvtpd_ps(qa.v));
}

// pow2Eight's constants as whole vectors in memory: where a caller's loop is short of registers
// each is then an operand read by the instruction that uses it, where a broadcast one was built
// again by an instruction of its own at every eight.
struct Pow2EightConstants {
  alignas(32) double magic[4], four[4], minusQuarter[4], series[7][4];
  alignas(32) std::int64_t notThree[4];
  alignas(32) std::int32_t band[8], absMask[8];
  alignas(32) float limit[8];
};
inline constexpr Pow2EightConstants pow2EightConstants = {
    {6755399441055744.0, 6755399441055744.0, 6755399441055744.0, 6755399441055744.0},
    {4.0, 4.0, 4.0, 4.0},
    {-0.25, -0.25, -0.25, -0.25},
    {{1.5403530393381609e-4, 1.5403530393381609e-4, 1.5403530393381609e-4, 1.5403530393381609e-4},  // ln2^6 / 720
     {1.3333558146428443e-3, 1.3333558146428443e-3, 1.3333558146428443e-3, 1.3333558146428443e-3},
     {9.6181291076284772e-3, 9.6181291076284772e-3, 9.6181291076284772e-3, 9.6181291076284772e-3},
     {5.5504108664821580e-2, 5.5504108664821580e-2, 5.5504108664821580e-2, 5.5504108664821580e-2},
     {0.24022650695910071, 0.24022650695910071, 0.24022650695910071, 0.24022650695910071},
     {0.69314718055994531, 0.69314718055994531, 0.69314718055994531, 0.69314718055994531},
     {1.0, 1.0, 1.0, 1.0}},
    {~std::int64_t(3), ~std::int64_t(3), ~std::int64_t(3), ~std::int64_t(3)},
    {(1 << 29) - (1 << 19), (1 << 29) - (1 << 19), (1 << 29) - (1 << 19), (1 << 29) - (1 << 19),
     (1 << 29) - (1 << 19), (1 << 29) - (1 << 19), (1 << 29) - (1 << 19), (1 << 29) - (1 << 19)},
    {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff},
    {125.0f, 125.0f, 125.0f, 125.0f, 125.0f, 125.0f, 125.0f, 125.0f},
};

// pow2 of eight floats, the same values in fewer operations than two Pow2Quads (every float
// but the NaNs tried): 2^(j / 4) picked from a register times a short series good to about
// 2^-37, rounded to float at once wherever neither its error nor Pow2Quad's can move the
// rounding. A lane within 2^-34 of a rounding edge between floats (about one in a thousand),
// or whose x is out of [-125, 125] (subnormal, infinite and NaN results), has the eight done
// as Pow2Quad does them.
[[gnu::always_inline]] inline __m256 pow2Eight(const float* x) noexcept {
  const Pow2EightConstants* kp = &pow2EightConstants;
#if defined(__GNUC__)
  // Hidden from the optimiser, which would see the equal lanes and broadcast them again.
  asm("" : "+r"(kp));
#endif
  const Pow2EightConstants& k = *kp;
  const __m256d magic = _mm256_load_pd(k.magic);
  const __m256d roots = _mm256_setr_pd(1.0, 1.189207115002721, 1.4142135623730951, 1.681792830507429);
  // Four lanes' results as the bits of doubles.
  auto half = [&](const float* xq) noexcept {
    const __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(xq));
    const __m256d t = _mm256_fmadd_pd(xd, _mm256_load_pd(k.four), magic);  // round(4 x) in the low bits
    // Exact, |f| <= 1/8.
    const __m256d f = _mm256_fmadd_pd(_mm256_sub_pd(t, magic), _mm256_load_pd(k.minusQuarter), xd);
    __m256d p = _mm256_load_pd(k.series[0]);
    for (int i = 1; i < 7; ++i) p = _mm256_fmadd_pd(p, f, _mm256_load_pd(k.series[i]));
    // Lane pair 2 (k & 3), 2 (k & 3) + 1 of the roots as floats' halves.
    const __m256i tb = _mm256_castpd_si256(t);
    const __m256i twice = _mm256_slli_epi32(tb, 1);
    // The 1 in each odd index, and an 8 in some, which the permute ignores (it reads three
    // bits): a constant of unequal lanes is read from memory by the or itself, where one of
    // equal lanes is built in a register and kept across a caller's loop.
    const __m256i pick = _mm256_or_si256(_mm256_shuffle_epi32(twice, _MM_SHUFFLE(2, 2, 0, 0)),
                                         _mm256_setr_epi32(0, 1, 0, 9, 0, 1, 0, 9));
    const __m256d root = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(roots), pick));
    // The power of two by the exponent's bits, k >> 2 from t's bits (the magic's low ones are
    // zeros, its high ones shifted out): exact within the range taken here. An and with ~3,
    // whose mask an operand may read from memory, where andnot's must sit in a register.
    const __m256i notThree = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.notThree));
    const __m256i e = _mm256_slli_epi64(_mm256_and_si256(tb, notThree), 50);
    return _mm256_add_epi64(_mm256_castpd_si256(_mm256_mul_pd(root, p)), e);
  };
  const __m256i va = half(x), vb = half(x + 4);
  // The 29 bits float drops, against half of a float's unit: near it the rounding may differ.
  // Those bits lie in each double's low half: the eight lanes' tested at once.
  const __m256i lows = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(va), _mm256_castsi256_ps(vb), _MM_SHUFFLE(2, 0, 2, 0)));
  // Under 2^19 where bits 19 .. 28 are clear: a compare with zero, no constant to build.
  // (The added constant's bits 29 .. 31 reach only bits the mask drops: they differ by lane, so
  // that it is read from memory, see pick.)
  constexpr std::int32_t add = (1 << 18) - (1 << 28), other = add ^ (1 << 29);
  const __m256i high =
      _mm256_and_si256(_mm256_add_epi32(lows, _mm256_setr_epi32(add, other, add, other, add, other, add, other)),
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(k.band)));
  // |x| above 125 (and NaN) in one compare: the lanes in (125, 127] go the exact way too.
  const __m256 ax = _mm256_and_ps(_mm256_loadu_ps(x), _mm256_load_ps(reinterpret_cast<const float*>(k.absMask)));
  const __m256 out = _mm256_cmp_ps(ax, _mm256_load_ps(k.limit), _CMP_NLE_UQ);
  const __m256i any = _mm256_or_si256(_mm256_cmpeq_epi32(high, _mm256_setzero_si256()), _mm256_castps_si256(out));
  if (!_mm256_testz_si256(any, any)) [[unlikely]]
    return pow2EightQuads(x);
  return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_castsi256_pd(vb)), _mm256_cvtpd_ps(_mm256_castsi256_pd(va)));
}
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

} // namespace KV_KERNEL_SET

} // namespace KVPlug::Synth::detail
