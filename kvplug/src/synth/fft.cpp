// Fixed-size radix-4 FFTs. Built with -ffp-contract=off: a fused multiply-add would round
// differently from the separate product and sum, and the paths must agree bit for bit.
#include <kvplug/synth/fft.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_FFT_X86 1
#endif

namespace KVPlug::Synth {

namespace {

// Per radix-4 stage, the twiddles W1, W2, W3 of butterfly j side by side as (wr, wi) pairs; the
// vector paths spread them into (wr, wr) and (-wi, wi), so that W x = x (wr, wr) + swap(x)
// (-wi, wi), which rounds exactly as (wr xr - wi xi, wr xi + wi xr).
struct Stage {
  const float* w[3];
};

// Each stage stores m twiddles for each of W1, W2 and W3: 4 + 16 + 64 + 256 = 340 and 2 + 8 + 32 +
// 128 + 512 = 682, times two floats, times three.
constexpr int StageFloats = (340 + 682) * 2 * 3;

// The stages point into this object's own stageData, so a copy would still refer to the original.
struct Tables {
  alignas(32) Complex32 w1024[1024];
  alignas(32) Complex32 w2048[2048];
  alignas(32) float h1024[1024];
  alignas(32) float h2048[2048];
  alignas(32) float stageData[StageFloats];
  // 1024: m = 4, 16, 64, 256; 2048: m = 2, 8, 32, 128, 512.
  Stage s1024[4];
  Stage s2048[5];

  Tables() noexcept {
    for (int k = 0; k < 1024; ++k) {
      const double a = 2 * std::numbers::pi * k / 1024;
      w1024[k] = {float(std::cos(a)), float(-std::sin(a))};
      // The divisor is 1024, not 1023, so the window is periodic: it starts at 0, reaches 1 at k =
      // 512 and does not return to 0 at the last entry.
      h1024[k] = float(0.5 - 0.5 * std::cos(a));
    }
    for (int k = 0; k < 2048; ++k) {
      const double a = 2 * std::numbers::pi * k / 2048;
      w2048[k] = {float(std::cos(a)), float(-std::sin(a))};
      h2048[k] = float(0.5 - 0.5 * std::cos(a));
    }
    float* at = stageData;
    const auto build = [&](Stage& s, const Complex32* w, int n, int m) {
      // The step t turns a twiddle of a 4m-point transform into an index into the full table. For
      // n = 1024 and m = 4 it is 64, and the last entry, q = 2 and j = 3, reads w[576]. Indices
      // stay below 3n/4, so no wrap is needed.
      const int t = n / (4 * m);
      for (int q = 0; q < 3; ++q) {
        float* tw = at;
        at += 2 * m;
        for (int j = 0; j < m; ++j) {
          const Complex32 v = w[(q + 1) * j * t];
          tw[2 * j] = v.real();
          tw[2 * j + 1] = v.imag();
        }
        s.w[q] = tw;
      }
    };
    const int m1024[4] = {4, 16, 64, 256};
    for (int i = 0; i < 4; ++i) build(s1024[i], w1024, 1024, m1024[i]);
    const int m2048[5] = {2, 8, 32, 128, 512};
    for (int i = 0; i < 5; ++i) build(s2048[i], w2048, 2048, m2048[i]);
  }
};

const Tables tables;

// ---- butterflies ----------------------------------------------------------------------------

inline void cmul(float xr, float xi, float wr, float wi, float& r, float& i) noexcept {
  r = wr * xr - wi * xi;
  i = wr * xi + wi * xr;
}

// Radix-4 butterflies j = from .. m - 1 over four quarter-blocks of y (interleaved floats).
void radix4Scalar(float* y, int m, const Stage& s, int from) noexcept {
  // Each butterfly joins bin j of four m-point transforms into bins j, j + m, j + 2m and j + 3m of
  // one 4m-point transform. In complex terms the results are a + b, c - id, a - b and c + id. The
  // work is done in place, so the inputs of a butterfly are read before its first store.
  for (int j = from; j < m; ++j) {
    float* p0 = y + 2 * j;
    float* p1 = p0 + 2 * m;
    float* p2 = p1 + 2 * m;
    float* p3 = p2 + 2 * m;
    const float w1r = s.w[0][2 * j], w1i = s.w[0][2 * j + 1];
    const float w2r = s.w[1][2 * j], w2i = s.w[1][2 * j + 1];
    const float w3r = s.w[2][2 * j], w3i = s.w[2][2 * j + 1];
    float q1r, q1i, q2r, q2i, q3r, q3i;
    cmul(p1[0], p1[1], w1r, w1i, q1r, q1i);
    cmul(p2[0], p2[1], w2r, w2i, q2r, q2i);
    cmul(p3[0], p3[1], w3r, w3i, q3r, q3i);
    const float ar = p0[0] + q2r, ai = p0[1] + q2i;
    const float cr = p0[0] - q2r, ci = p0[1] - q2i;
    const float br = q1r + q3r, bi = q1i + q3i;
    const float dr = q1r - q3r, di = q1i - q3i;
    p0[0] = ar + br;
    p0[1] = ai + bi;
    p1[0] = cr + di;
    p1[1] = ci - dr;
    p2[0] = ar - br;
    p2[1] = ai - bi;
    p3[0] = cr - di;
    p3[1] = ci + dr;
  }
}

// The leaf butterflies, whose twiddles are all w[0] = (1, -0).
void leaf4(float* y) noexcept {
  // The product is kept because it can change the sign of a zero: for xr = -0 and xi = 2 the real
  // part is -0 - (-0 * 2) = +0. The vector leaves do the same product, so dropping it here would
  // break the bitwise agreement between the paths.
  const float wr = 1.0f, wi = -0.0f;
  float q1r, q1i, q2r, q2i, q3r, q3i;
  cmul(y[2], y[3], wr, wi, q1r, q1i);
  cmul(y[4], y[5], wr, wi, q2r, q2i);
  cmul(y[6], y[7], wr, wi, q3r, q3i);
  const float ar = y[0] + q2r, ai = y[1] + q2i;
  const float cr = y[0] - q2r, ci = y[1] - q2i;
  const float br = q1r + q3r, bi = q1i + q3i;
  const float dr = q1r - q3r, di = q1i - q3i;
  y[0] = ar + br;
  y[1] = ai + bi;
  y[2] = cr + di;
  y[3] = ci - dr;
  y[4] = ar - br;
  y[5] = ai - bi;
  y[6] = cr - di;
  y[7] = ci + dr;
}

void leaf2(float* y) noexcept {
  const float wr = 1.0f, wi = -0.0f;
  float qr, qi;
  cmul(y[2], y[3], wr, wi, qr, qi);
  const float x0r = y[0], x0i = y[1];
  y[0] = x0r + qr;
  y[1] = x0i + qi;
  y[2] = x0r - qr;
  y[3] = x0i - qi;
}

#ifdef KV_FFT_X86
void radix4SSE2(float* y, int m, const Stage& s, int from) noexcept {
  // odd flips the signs of the imaginary lanes 1 and 3, even those of the real lanes 0 and 2.
  // Flipping a sign bit is exact, so it adds no rounding.
  const __m128 odd = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000u), 0, int(0x80000000u), 0));
  const __m128 even = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
  int j = from;
  for (; j + 2 <= m; j += 2) {
    float* p0 = y + 2 * j;
    float* p1 = p0 + 2 * m;
    float* p2 = p1 + 2 * m;
    float* p3 = p2 + 2 * m;
    const __m128 x0 = _mm_loadu_ps(p0), x1 = _mm_loadu_ps(p1), x2 = _mm_loadu_ps(p2), x3 = _mm_loadu_ps(p3);
    const auto mul = [&](__m128 x, int q) {
      const __m128 w = _mm_loadu_ps(s.w[q] + 2 * j);
      const __m128 rr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 ii = _mm_xor_ps(_mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1)), even);
      const __m128 sw = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
      return _mm_add_ps(_mm_mul_ps(rr, x), _mm_mul_ps(ii, sw));
    };
    const __m128 q1 = mul(x1, 0), q2 = mul(x2, 1), q3 = mul(x3, 2);
    const __m128 a = _mm_add_ps(x0, q2), c = _mm_sub_ps(x0, q2);
    const __m128 b = _mm_add_ps(q1, q3), d = _mm_sub_ps(q1, q3);
    // -i d as (d.im, -d.re)
    const __m128 nd = _mm_xor_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)), odd);
    _mm_storeu_ps(p0, _mm_add_ps(a, b));
    _mm_storeu_ps(p1, _mm_add_ps(c, nd));
    _mm_storeu_ps(p2, _mm_sub_ps(a, b));
    _mm_storeu_ps(p3, _mm_sub_ps(c, nd));
  }
  if (j < m) radix4Scalar(y, m, s, j);
}

// x times the twiddles at w (four (wr, wi) pairs).
// The leaves on vectors: gathered straight into registers and stored whole, so that the next
// stage's vector loads are forwarded from whole stores. Same operations as leaf4 and leaf2.
inline __m128 mulByOne(__m128 x) noexcept {
  // w[0] = (1, -0): rr = (1, 1), ii = (0, -0).
  const __m128 rr = _mm_set1_ps(1.0f);
  const __m128 ii = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  return _mm_add_ps(_mm_mul_ps(rr, x), _mm_mul_ps(ii, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1))));
}

inline __m128 loadPair(const Complex32* a, const Complex32* b) noexcept {
  return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)), reinterpret_cast<const __m64*>(b));
}

// Four-point leaf of inputs x0..x3 into y[0..3].
inline void leaf4SSE(float* y, const Complex32* x0, const Complex32* x1, const Complex32* x2, const Complex32* x3) noexcept {
  const __m128 hiSign = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
  const __m128 A = loadPair(x0, x1), B = loadPair(x2, x3);
  const __m128 P = mulByOne(A), Q = mulByOne(B);
  // ac holds (x0 + q2, x0 - q2), the a and c of leaf4; x0 comes from A, not from the product, just
  // as leaf4 uses y[0] unmultiplied. bd holds b and d, and bn turns d into -id, so one sum and one
  // difference give the four outputs.
  const __m128 ac = _mm_add_ps(_mm_movelh_ps(A, A), _mm_xor_ps(_mm_movelh_ps(Q, Q), hiSign));
  const __m128 bd = _mm_add_ps(_mm_movehl_ps(P, P), _mm_xor_ps(_mm_movehl_ps(Q, Q), hiSign));
  const __m128 bn = _mm_xor_ps(_mm_shuffle_ps(bd, bd, _MM_SHUFFLE(2, 3, 1, 0)), _mm_setr_ps(0.0f, 0.0f, 0.0f, -0.0f));
  _mm_storeu_ps(y, _mm_add_ps(ac, bn));
  _mm_storeu_ps(y + 4, _mm_sub_ps(ac, bn));
}

// Two-point leaf of x0, x1 into y[0..1].
inline void leaf2SSE(float* y, const Complex32* x0, const Complex32* x1) noexcept {
  const __m128 hiSign = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
  const __m128 v = loadPair(x0, x1);
  const __m128 q = mulByOne(v);
  _mm_storeu_ps(y, _mm_add_ps(_mm_movelh_ps(v, v), _mm_xor_ps(_mm_movehl_ps(q, q), hiSign)));
}

// The target attribute lets this function use AVX2 while the rest of the file keeps its baseline,
// so it may run only where hasAvx2 is true.
__attribute__((target("avx2"))) inline __m256 mulAVX2(__m256 x, const float* w, __m256 even) noexcept {
  const __m256 tw = _mm256_loadu_ps(w);
  const __m256 rr = _mm256_moveldup_ps(tw);
  const __m256 ii = _mm256_xor_ps(_mm256_movehdup_ps(tw), even);
  return _mm256_add_ps(_mm256_mul_ps(rr, x), _mm256_mul_ps(ii, _mm256_permute_ps(x, 0xB1)));
}

__attribute__((target("avx2"))) void radix4AVX2(float* y, int m, const Stage& s, int from) noexcept {
  const __m256 odd = _mm256_castsi256_ps(_mm256_set_epi32(int(0x80000000u), 0, int(0x80000000u), 0,
                                                          int(0x80000000u), 0, int(0x80000000u), 0));
  const __m256 even = _mm256_castsi256_ps(_mm256_set_epi32(0, int(0x80000000u), 0, int(0x80000000u), 0,
                                                           int(0x80000000u), 0, int(0x80000000u)));
  int j = from;
  for (; j + 4 <= m; j += 4) {
    float* p0 = y + 2 * j;
    float* p1 = p0 + 2 * m;
    float* p2 = p1 + 2 * m;
    float* p3 = p2 + 2 * m;
    const __m256 x0 = _mm256_loadu_ps(p0), x1 = _mm256_loadu_ps(p1), x2 = _mm256_loadu_ps(p2),
                 x3 = _mm256_loadu_ps(p3);
    const __m256 q1 = mulAVX2(x1, s.w[0] + 2 * j, even), q2 = mulAVX2(x2, s.w[1] + 2 * j, even),
                 q3 = mulAVX2(x3, s.w[2] + 2 * j, even);
    const __m256 a = _mm256_add_ps(x0, q2), c = _mm256_sub_ps(x0, q2);
    const __m256 b = _mm256_add_ps(q1, q3), d = _mm256_sub_ps(q1, q3);
    const __m256 nd = _mm256_xor_ps(_mm256_permute_ps(d, 0xB1), odd);
    _mm256_storeu_ps(p0, _mm256_add_ps(a, b));
    _mm256_storeu_ps(p1, _mm256_add_ps(c, nd));
    _mm256_storeu_ps(p2, _mm256_sub_ps(a, b));
    _mm256_storeu_ps(p3, _mm256_sub_ps(c, nd));
  }
  // Up to three butterflies remain. With m = 2 the loop above does not run, and the SSE2 step does
  // both.
  if (j < m) radix4SSE2(y, m, s, j);
}

bool detectAvx2() noexcept {
  // This runs during static initialisation, so the CPU data is set up explicitly before it is
  // queried.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool hasAvx2 = detectAvx2();
#endif

using Butterfly = void (*)(float*, int, const Stage&, int) noexcept;

Butterfly butterflyFor(FftPath path) noexcept {
#ifdef KV_FFT_X86
  // A request for AVX2 on a processor without it falls through to SSE2; other platforms get the
  // scalar version whatever the path.
  if (path == FftPath::AVX2 && hasAvx2) return radix4AVX2;
  if (path != FftPath::Scalar) return radix4SSE2;
#else
  (void)path;
#endif
  return radix4Scalar;
}

// The scratch sits a quarter page plus a line away from the operand's alignment: the leaves'
// strided loads would otherwise keep matching recent stores in their low address bits (4K
// aliasing), which stalls each load.
Complex32* skewed(Complex32* area, const Complex32* other) noexcept {
  const auto o = reinterpret_cast<std::uintptr_t>(other) & 4095;
  const auto a = reinterpret_cast<std::uintptr_t>(area) & 4095;
  // The distance wanted is 1088 bytes modulo 4096. With other at page offset 0 and area at 2048,
  // (1088 - 2048) & 4095 = 3136 bytes, or 392 elements. The mask makes the unsigned wrap harmless
  // and keeps the shift below 512 elements, the spare room the callers add to their buffers.
  const std::uintptr_t want = (o + 1024 + 64) & 4095;
  return area + ((want - a) & 4095) / sizeof(Complex32);
}

void run1024(Complex32* x, Butterfly bf) noexcept {
  // Raw storage: an array of std::complex would be zeroed on every call.
  alignas(64) unsigned char area[(1024 + 512) * sizeof(Complex32)];
  Complex32* scratch = skewed(reinterpret_cast<Complex32*>(area), x);  // wholly overwritten by the copy
  std::memcpy(scratch, x, 1024 * sizeof(Complex32));
  float* y = reinterpret_cast<float*>(x);
  const Complex32* s = scratch;
  const Stage* st = tables.s1024;
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) {
      for (int m = 0; m < 4; ++m) {
        for (int g = 0; g < 4; ++g) {
          // p is the output position and n the first input, found by reversing base-4 digits. For
          // j = 1, k = 2, m = 0, g = 3, p = 256 + 128 + 12 = 396 and n = 1 + 8 + 192 = 201, so
          // samples 201, 457, 713 and 969 feed x[396] to x[399].
          const int p = 256 * j + 64 * k + 16 * m + 4 * g;
          const int n = j + 4 * k + 16 * m + 64 * g;
#ifdef KV_FFT_X86
          if (bf != radix4Scalar) {
            leaf4SSE(y + 2 * p, s + n, s + n + 256, s + n + 512, s + n + 768);
            continue;
          }
#endif
          for (int i = 0; i < 4; ++i) x[p + i] = s[n + 256 * i];
          leaf4(y + 2 * p);
        }
        // Each stage runs as soon as its four quarters are finished, so the work stays within
        // small blocks before it spreads over the whole array.
        bf(y + 2 * (256 * j + 64 * k + 16 * m), 4, st[0], 0);
      }
      bf(y + 2 * (256 * j + 64 * k), 16, st[1], 0);
    }
    bf(y + 2 * (256 * j), 64, st[2], 0);
  }
  bf(y, 256, st[3], 0);
}

// dst is written while src is still being read, so the two must not overlap. The furthest sample
// read is src[2047 * stride].
void run2048(Complex32* dst, const Complex32* src, int stride, Butterfly bf) noexcept {
  float* y = reinterpret_cast<float*>(dst);
  const Stage* st = tables.s2048;
  const std::ptrdiff_t sd = stride;
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) {
      for (int m = 0; m < 4; ++m) {
        for (int g = 0; g < 4; ++g) {
          for (int h = 0; h < 4; ++h) {
            const int p = 512 * j + 128 * k + 32 * m + 8 * g + 2 * h;
            // n covers 0 to 1023 in digit-reversed order, and the leaf pairs it with n + 1024: h =
            // 1 with the other counters at 0 takes samples 256 and 1280 to dst[2] and dst[3].
            const std::ptrdiff_t n = j + 4 * k + 16 * m + 64 * g + 256 * h;
#ifdef KV_FFT_X86
            if (bf != radix4Scalar) {
              leaf2SSE(y + 2 * p, src + n * sd, src + (n + 1024) * sd);
              continue;
            }
#endif
            dst[p] = src[n * sd];
            dst[p + 1] = src[(n + 1024) * sd];
            leaf2(y + 2 * p);
          }
#ifdef KV_FFT_X86
          // Two butterflies: one SSE2 step, called directly so that it inlines.
          if (bf != radix4Scalar) radix4SSE2(y + 2 * (512 * j + 128 * k + 32 * m + 8 * g), 2, st[0], 0);
          else
#endif
            bf(y + 2 * (512 * j + 128 * k + 32 * m + 8 * g), 2, st[0], 0);
        }
        bf(y + 2 * (512 * j + 128 * k + 32 * m), 8, st[1], 0);
      }
      bf(y + 2 * (512 * j + 128 * k), 32, st[2], 0);
    }
    bf(y + 2 * (512 * j), 128, st[3], 0);
  }
  bf(y, 512, st[4], 0);
}

void run2048InPlace(Complex32* x, Butterfly bf) noexcept {
  alignas(64) unsigned char area[(2048 + 512) * sizeof(Complex32)];
  Complex32* scratch = skewed(reinterpret_cast<Complex32*>(area), x);  // wholly overwritten by the copy
  std::memcpy(scratch, x, 2048 * sizeof(Complex32));
  run2048(x, scratch, 1, bf);
}

// Where hasAvx2 exists it must stay defined above this line, because such initialisers run in
// order within one source file.
const Butterfly best = butterflyFor(FftPath::AVX2);

} // namespace

void fft1024::operator()(Complex32* x) const noexcept { run1024(x, best); }
void fft2048::operator()(Complex32* x) const noexcept { run2048InPlace(x, best); }
void fft2048core(Complex32* dst, const Complex32* src, int stride) noexcept { run2048(dst, src, stride, best); }

// Any n other than 1024 selects the 2048 table, so callers must pass one of the two sizes.
// hannWindow and fftWith choose in the same way.
const Complex32* fftTwiddles(int n) noexcept { return n == 1024 ? tables.w1024 : tables.w2048; }
const float* hannWindow(int n) noexcept { return n == 1024 ? tables.h1024 : tables.h2048; }

FftPath fftBestPath() noexcept {
#ifdef KV_FFT_X86
  return hasAvx2 ? FftPath::AVX2 : FftPath::SSE2;
#else
  return FftPath::Scalar;
#endif
}

void fftWith(FftPath path, int n, Complex32* x) noexcept {
  const Butterfly bf = butterflyFor(path);
  if (n == 1024) run1024(x, bf);
  else run2048InPlace(x, bf);
}

// ---- plans of any power-of-two size ---------------------------------------------------------

namespace {
int log2Exact(int n) {
  // Powers of two above 2^22 are refused as well, which keeps the plan's int index arithmetic far
  // from overflow.
  if (n < 1 || (n & (n - 1)) != 0 || n > (1 << 22)) throw std::invalid_argument("FFT size must be a power of two");
  int b = 0;
  while ((1 << b) < n) ++b;
  return b;
}
} // namespace

FftPlan::FftPlan(int n) : m_n(n) {
  const int b = log2Exact(n);
  // Sizes 4^k end in four-point leaves, 2 · 4^k in two-point ones, as the fixed sizes do.
  const int leaf = b % 2 == 0 ? 4 : 2;
  // Each level multiplies the size by four, starting from the leaf: 4096 has b = 12 and is 4 *
  // 4^5, giving 5 levels, and 512 has b = 9 and is 2 * 4^4, giving 4. Without the b < 2 case, size
  // 1 would come out as -1.
  m_levels = b < 2 ? 0 : (b % 2 == 0 ? b / 2 - 1 : (b - 1) / 2);
  std::size_t floats = 0;
  for (int i = 0, m = leaf; i < m_levels; ++i, m *= 4) floats += std::size_t(6 * m);
  // Sized once, before the loop below stores pointers into it; a later resize could leave the
  // stages dangling.
  m_twiddles.resize(floats);
  m_stages.resize(std::size_t(m_levels));
  float* at = m_twiddles.data();
  for (int i = 0, m = leaf; i < m_levels; ++i, m *= 4) {
    const int t = n / (4 * m);
    for (int q = 0; q < 3; ++q) {
      for (int j = 0; j < m; ++j) {
        const int k = (q + 1) * j * t;
        const double a = 2 * std::numbers::pi * k / n;
        at[2 * j] = float(std::cos(a));
        at[2 * j + 1] = float(-std::sin(a));
      }
      m_stages[std::size_t(i)].w[q] = at;
      at += 2 * m;
    }
  }
  m_scratch.resize(std::size_t(n));
}

// Sub-transform j takes every fourth sample from s[j * stride] on and fills quarter j of y, after
// which this level's butterflies join the quarters in place. y and s must not overlap. level has
// to fit n: it starts at m_levels - 1 for the full size and drops by one per step down. The leaves
// ignore it, so it may be -1 there.
void FftPlan::transform(Complex32* y, const Complex32* s, std::ptrdiff_t stride, int n, int level) const noexcept {
  float* f = reinterpret_cast<float*>(y);
  if (n == 1) {
    y[0] = s[0];
    return;
  }
  if (n == 2) {
#ifdef KV_FFT_X86
    if (best != radix4Scalar) return leaf2SSE(f, s, s + stride);
#endif
    y[0] = s[0];
    y[1] = s[stride];
    return leaf2(f);
  }
  if (n == 4) {
#ifdef KV_FFT_X86
    if (best != radix4Scalar) return leaf4SSE(f, s, s + stride, s + 2 * stride, s + 3 * stride);
#endif
    for (int i = 0; i < 4; ++i) y[i] = s[i * stride];
    return leaf4(f);
  }
  const int q = n / 4;
  for (int j = 0; j < 4; ++j) transform(y + j * q, s + j * stride, stride * 4, q, level - 1);
  const Level& l = m_stages[std::size_t(level)];
  best(f, q, Stage{{l.w[0], l.w[1], l.w[2]}}, 0);
}

void FftPlan::operator()(Complex32* x) noexcept {
  // m_scratch is shared by the calls on a plan, so one plan cannot serve two threads at once.
  std::memcpy(m_scratch.data(), x, std::size_t(m_n) * sizeof(Complex32));
  transform(x, m_scratch.data(), 1, m_n, m_levels - 1);
}

// Splits operator() into steps: 0 copies the input to m_scratch, 1 to 4 transform one quarter
// each, and 5 joins them. Steps 1 to 4 do not depend on each other, but 0 must come first and 5
// last, with x and the scratch left alone in between. Sizes below 8 have no level to split, so
// step 0 does everything.
void FftPlan::piece(Complex32* x, int k) noexcept {
  if (m_n < 8) {
    if (k == 0) (*this)(x);
    return;
  }
  const int q = m_n / 4;
  if (k == 0) std::memcpy(m_scratch.data(), x, std::size_t(m_n) * sizeof(Complex32));
  else if (k <= 4) transform(x + (k - 1) * q, m_scratch.data() + (k - 1), 4, q, m_levels - 2);
  else if (k == 5) {
    const Level& l = m_stages[std::size_t(m_levels - 1)];
    best(reinterpret_cast<float*>(x), q, Stage{{l.w[0], l.w[1], l.w[2]}}, 0);
  }
}

namespace {
int halfOf(int n) {
  if (n < 2) throw std::invalid_argument("FFT size must be a power of two");
  return n / 2;
}
} // namespace

RealFft::RealFft(int n) : m_half(halfOf(n)), m_plan(m_half), m_z(std::size_t(m_half)) {
  // Halving loses the low bit: n = 5 gives a valid plan of size 2 and is caught only here.
  if ((n & (n - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
  m_cos.resize(std::size_t(m_half) + 1);
  m_sin.resize(std::size_t(m_half) + 1);
  for (int k = 0; k <= m_half; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    m_cos[std::size_t(k)] = float(std::cos(a));
    m_sin[std::size_t(k)] = float(std::sin(a));
  }
}

void RealFft::forward(const float* x, float* re, float* im) noexcept {
  for (int k = 0; k < Pieces; ++k) forwardPiece(x, re, im, k);
}

void RealFft::inverse(const float* re, const float* im, float* x) noexcept {
  for (int k = 0; k < Pieces; ++k) inversePiece(re, im, x, k);
}

// x is read in step 0 only, and re and im are written in the last step only, with m_half + 1
// entries each. m_z carries the work in between, so a forward and an inverse transform must not be
// interleaved on one object.
void RealFft::forwardPiece(const float* x, float* re, float* im, int k) noexcept {
  // Even samples as the real parts, odd ones as the imaginary parts of a half-size transform,
  // then split into the two spectra and recombined.
  if (k == 0) std::memcpy(static_cast<void*>(m_z.data()), x, std::size_t(m_half) * sizeof(Complex32));
  if (k < FftPlan::Pieces) return m_plan.piece(m_z.data(), k);
  const int h = m_half;
  for (int j = 0; j <= h; ++j) {
    // The remainders map both j = 0 and j = h to Z[0]. For x = 1, 2, 3, 4 the half-size result has
    // Z[0] = 4 + 6i, giving E = 4 and O = 6, so re[0] = 4 + 6 = 10 and re[2] = 4 - 6 = -2.
    const Complex32 a = m_z[std::size_t(j % h)], b = std::conj(m_z[std::size_t((h - j) % h)]);
    const float er = 0.5f * (a.real() + b.real()), ei = 0.5f * (a.imag() + b.imag());
    // O = (a - b) / 2i
    const float orr = 0.5f * (a.imag() - b.imag()), oi = -0.5f * (a.real() - b.real());
    const float c = m_cos[std::size_t(j)], s = m_sin[std::size_t(j)];
    re[j] = er + (c * orr + s * oi);
    im[j] = ei + (c * oi - s * orr);
  }
}

// Step 0 builds m_z, the later steps run the plan one step behind k, and the last also unpacks. No
// scaling is applied, so a forward and inverse round trip multiplies by m_half: 1, 2, 3, 4 comes
// back as 2, 4, 6, 8.
void RealFft::inversePiece(const float* re, const float* im, float* x, int k) noexcept {
  const int h = m_half;
  if (k == 0) {
    for (int j = 0; j < h; ++j) {
      // im[0] and im[h] are not read: the first and last bins count as real, and element 0
      // combines re[0] with re[h].
      const float ar = re[j], ai = j == 0 ? 0.0f : im[j];
      const float br = re[h - j], bi = j == 0 ? 0.0f : -im[h - j];  // conj(X[h - j]); X[h] is real
      const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
      const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
      const float c = m_cos[std::size_t(j)], s = m_sin[std::size_t(j)];
      const float orr = dr * c - di * s, oi = dr * s + di * c;
      // Z = E + iO, conjugated for the forward transform that inverts it.
      m_z[std::size_t(j)] = Complex32(er - oi, -(ei + orr));
    }
    return;
  }
  m_plan.piece(m_z.data(), k - 1);
  if (k == Pieces - 1) {
    for (int j = 0; j < h; ++j) {
      // The transform ran on conjugated values, so the odd samples need their sign turned back.
      x[2 * j] = m_z[std::size_t(j)].real();
      x[2 * j + 1] = -m_z[std::size_t(j)].imag();
    }
  }
}

} // namespace KVPlug::Synth
