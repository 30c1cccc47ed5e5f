// The phase-vocoder oscillator: per-voice states of the five configurations, the render loop
// shared by the synchronous and the asynchronous render, and the pools they draw from.
#include <kvplug/synth/phasevocoder.h>

#include "pendingrender.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <numbers>
#include <typeinfo>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KVPlug::Synth {

// Each thread gets its own scratch, built on that thread's first call. Successive calls on a
// thread share the same buffers, so their contents do not outlast another user there, and the
// reference must not be passed to another thread.
PVScratch& pvScratch() noexcept {
  thread_local PVScratch scratch;
  return scratch;
}

// ---- per-bin arithmetic ---------------------------------------------------------------------
// Branch-free loops the compiler vectorises; the AVX2 clone is picked at load time.

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double PiLo = 1.2246467991473532e-16;  // pi - double(pi)
// pi / 2 in two parts. The high part ends in zero bits, so n * PiO2Hi is exact for moderate n and
// the subtraction in sinCosOf loses nothing; the low part then supplies the missing digits.
constexpr double PiO2Hi = 1.57079632673412561417e+00, PiO2Lo = 6.07710050650619224932e-11;

// atan of ay / ax (both >= 0): reduced below tan(3 pi / 8) and 0.66, then a rational
// approximation (relative error about 2e-16).
inline double atanRatio(double ay, double ax) noexcept {
  constexpr double P0 = -8.750608600031904122785E-1, P1 = -1.615753718733365076637E1,
                   P2 = -7.500855792314704667340E1, P3 = -1.228866684490136173410E2,
                   P4 = -6.485021904942025371773E1;
  constexpr double Q0 = 2.485846490142306297962E1, Q1 = 1.650270098316988542046E2, Q2 = 4.328810604912902668951E2,
                   Q3 = 4.853903996359136964868E2, Q4 = 1.945506571482613964425E2;
  constexpr double MoreBits = 6.123233995736765886130E-17;
  // Steep ratios use atan(y/x) = pi/2 - atan(x/y), middle ones pi/4 + atan((y-x)/(y+x)), so t
  // stays small enough for the approximation. With ay = ax = 1, mid holds, t = 0/2 = 0 and the
  // result is pi/4. With ax = 0 and ay > 0, big holds and the division is by ay, not by zero.
  const bool big = ay > 2.41421356237309504880 * ax;
  const bool mid = !big && ay > 0.66 * ax;
  const double num = big ? -ax : mid ? ay - ax : ay;
  const double den = big ? ay : mid ? ay + ax : ax;
  const double base = big ? Pi / 2 : mid ? Pi / 4 : 0.0;
  // The part of pi/2 (or half of it for pi/4) that a double cannot hold. It is added to the small
  // term before base, since added to base on its own it would be rounded away.
  const double more = big ? MoreBits : mid ? 0.5 * MoreBits : 0.0;
  // Both inputs zero give 0/0 and so NaN here; atan2Of replaces that result afterwards, which
  // keeps this function free of branches.
  const double t = num / den;
  const double z = t * t;
  const double p = (((P0 * z + P1) * z + P2) * z + P3) * z + P4;
  const double q = ((((z + Q0) * z + Q1) * z + Q2) * z + Q3) * z + Q4;
  return base + ((t * (z * p / q) + t) + more);
}

inline double atan2Of(double y, double x) noexcept {
  const double ay = std::fabs(y), ax = std::fabs(x);
  double a = atanRatio(ay, ax);
  a = ay == 0 && ax == 0 ? 0.0 : a;
  // The sign bit is tested rather than x < 0, so that x = -0.0 counts as the left half plane, as
  // in std::atan2. For y = x = -1: a = pi/4, mirrored to 3 pi/4, and copysign makes it -3 pi/4.
  a = std::signbit(x) ? (Pi - a) + PiLo : a;
  return std::copysign(a, y);
}

inline void sinCosOf(double x, double& sn, double& cs) noexcept {
  // n is the nearest whole number of quarter turns, which leaves r within about pi/4 of zero,
  // where the short series are accurate. For x = 2: n = floor(1.27 + 0.5) = 1 and r = 0.429.
  const double n = std::floor(x * (2 / Pi) + 0.5);
  const double r = (x - n * PiO2Hi) - n * PiO2Lo;
  const double r2 = r * r;
  const double s =
      r + r * r2 *
              (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800.0))))));
  const double c =
      1 - 0.5 * r2 +
      r2 * r2 *
          (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 + r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200.0))))));
  // The quadrant, also right for negative n because of two's complement: -1 & 3 = 3. Odd quadrants
  // swap sine and cosine and the other bit sets the signs. For x = 2, q = 1: the sine is
  // cos(0.429) = 0.909 and the cosine is -sin(0.429) = -0.416. n has to fit in an int.
  const int q = int(n) & 3;
  const double sv = (q & 1) ? c : s;
  const double cv = (q & 1) ? s : c;
  sn = (q & 2) ? -sv : sv;
  cs = ((q + 1) & 2) ? -cv : cv;
}


// Turns interleaved re/im bins into magnitude and true frequency, from the phase advance since the
// previous frame. lp holds that frame's phases and is updated in place, so it belongs to one
// channel of one voice. Work starts at bin `from`, which lets the vector version hand over its
// last few bins.
void analyseScalar(const float* X, float* lp, float* mag, float* freq, int bins,
                                                          double overlap, double fpb, int from) noexcept {
  const double twoPiO = 2 * Pi / overlap;
  const auto twoPiOf = float(twoPiO);
  const double oTwoPi = overlap / (2 * Pi);
  for (int k = from; k < bins; ++k) {
    const float re = X[2 * k], im = X[2 * k + 1];
    // Twice the modulus. resynthesiseScalar uses mag as it stands, so a round trip returns bins
    // twice as large as they came in.
    mag[k] = 2 * std::sqrt(re * re + im * im);
    const double ph = atan2Of(double(im), double(re));
    // What remains is the advance beyond the one expected of bin k in a hop, k * 2 pi / overlap: 3
    // pi/2 for k = 3 and overlap 4. The product is deliberately taken in single precision, as in
    // the vector loop and in the resynthesis, so that they agree bit for bit.
    double d = ph - double(lp[k]) - double(float(k) * twoPiOf);
    // Stored after d has read the previous frame's value; the other way round every difference
    // would be about zero.
    lp[k] = float(ph);
    // Guards the cast below, since converting a NaN or a number too large for int is undefined.
    // 1e9 / pi still fits.
    const double dd = d == d && std::fabs(d) < 1e9 ? d : 0.0;
    int q = int(dd * (1 / Pi));
    // Rounds an odd count of half turns away from zero to an even one, so that whole turns are
    // removed and d ends within pi of zero. For d = 4: q = 1 becomes 2 and d = 4 - 2 pi = -2.28;
    // for d = -4: q = -1 becomes -2 and d = 2.28.
    q = q >= 0 ? q + (q & 1) : q - (q & 1);
    d -= q * Pi;
    // The leftover phase as a fraction of a bin, then scaled by fpb. With overlap 4, k = 10 and d
    // = pi/4 the offset is 0.5, giving 10.5 * fpb.
    freq[k] = float((k + d * oTwoPi) * fpb);
  }
}

// The reverse of analyseScalar: each frequency becomes a phase advance per hop, summed in sp from
// frame to frame, and magnitude and phase become interleaved re/im. sp must persist between frames
// of the same channel. fpb and overlap must not be zero, as both are divided by.
void resynthesiseScalar(float* X, float* sp, const float* mag,
                                                               const float* freq, int bins, double overlap,
                                                               double fpb, int from) noexcept {
  const double twoPiO = 2 * Pi / overlap;
  const auto twoPiOf = float(twoPiO);
  const double invFpb = 1 / fpb;
  for (int k = from; k < bins; ++k) {
    const double delta = ((double(freq[k]) - k * fpb) * invFpb) * twoPiO + double(float(k) * twoPiOf);
    // Kept within one turn of zero: an unwrapped single-precision phase loses a bit of
    // resolution each time it doubles, and the lobes of a steady tone drift apart.
    double acc = double(sp[k]) + delta;
    // Subtracts the nearest whole number of turns. For acc = 4: floor(0.637 + 0.5) = 1, leaving
    // -2.28.
    acc -= 2 * Pi * std::floor(acc * (1 / (2 * Pi)) + 0.5);
    const auto theta = float(acc);
    // The rounded phase is both stored and used for the sine and cosine, so the output matches
    // exactly what the next frame continues from.
    sp[k] = theta;
    double sn, cs;
    sinCosOf(double(theta), sn, cs);
    const float m = mag[k];
    X[2 * k] = m * float(cs);
    X[2 * k + 1] = m * float(sn);
  }
}

// Computes in double and rounds at the end. `from` is nonzero when sinCosAVX2 passes on the last
// one to three angles.
void sinCosScalar(const float* angle, float* sine, float* cosine, int n, int from) noexcept {
  for (int i = from; i < n; ++i) {
    double sn, cs;
    sinCosOf(double(angle[i]), sn, cs);
    sine[i] = float(sn);
    cosine[i] = float(cs);
  }
}


#if defined(__x86_64__)
// The same operations in the same order on four bins at a time: the same bits as the loops above.
#define KV_AVX2 __attribute__((target("avx2")))

// The blend takes its second operand where the mask is set, hence the swapped order. It looks at
// the top bit of each lane, so masks must be all ones or all zeros.
KV_AVX2 inline __m256d selectPd(__m256d mask, __m256d yes, __m256d no) noexcept { return _mm256_blendv_pd(no, yes, mask); }

// Four lanes of atan2Of. Each branch of the scalar version is computed and then selected, and the
// constants are repeated here: a change to atanRatio or atan2Of must be made in both places or the
// two paths stop giving the same bits.
KV_AVX2 inline __m256d atan2Pd(__m256d y, __m256d x) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d ay = _mm256_andnot_pd(sign, y), ax = _mm256_andnot_pd(sign, x);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d big = _mm256_cmp_pd(ay, _mm256_mul_pd(_mm256_set1_pd(2.41421356237309504880), ax), _CMP_GT_OQ);
  const __m256d mid = _mm256_andnot_pd(big, _mm256_cmp_pd(ay, _mm256_mul_pd(_mm256_set1_pd(0.66), ax), _CMP_GT_OQ));
  const __m256d num = selectPd(big, _mm256_xor_pd(ax, sign), selectPd(mid, _mm256_sub_pd(ay, ax), ay));
  const __m256d den = selectPd(big, ay, selectPd(mid, _mm256_add_pd(ay, ax), ax));
  const __m256d base = selectPd(big, _mm256_set1_pd(Pi / 2), selectPd(mid, _mm256_set1_pd(Pi / 4), zero));
  constexpr double MoreBits = 6.123233995736765886130E-17;
  const __m256d more = selectPd(big, _mm256_set1_pd(MoreBits), selectPd(mid, _mm256_set1_pd(0.5 * MoreBits), zero));
  const __m256d t = _mm256_div_pd(num, den);
  const __m256d z = _mm256_mul_pd(t, t);
  // Multiplies and adds stay separate, because a fused multiply-add rounds once instead of twice
  // and would change the last bits against the scalar loop.
  __m256d p = _mm256_set1_pd(-8.750608600031904122785E-1);
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(-1.615753718733365076637E1));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(-7.500855792314704667340E1));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(-1.228866684490136173410E2));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(-6.485021904942025371773E1));
  __m256d q = _mm256_add_pd(z, _mm256_set1_pd(2.485846490142306297962E1));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(1.650270098316988542046E2));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(4.328810604912902668951E2));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(4.853903996359136964868E2));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(1.945506571482613964425E2));
  const __m256d frac = _mm256_div_pd(_mm256_mul_pd(z, p), q);
  __m256d a = _mm256_add_pd(base, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(t, frac), t), more));
  // Lanes with 0/0 hold NaN by now and are set to zero, as in atan2Of.
  const __m256d both0 = _mm256_and_pd(_mm256_cmp_pd(ay, zero, _CMP_EQ_OQ), _mm256_cmp_pd(ax, zero, _CMP_EQ_OQ));
  a = selectPd(both0, zero, a);
  // An integer comparison of the isolated sign bit. A floating-point one would take -0.0 for zero
  // and miss it.
  const __m256d xneg = _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_castpd_si256(_mm256_and_pd(x, sign)), _mm256_castpd_si256(sign)));
  a = selectPd(xneg, _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(Pi), a), _mm256_set1_pd(PiLo)), a);
  return _mm256_or_pd(_mm256_andnot_pd(sign, a), _mm256_and_pd(sign, y));
}

// Four lanes of sinCosOf, with the nested series written from the innermost coefficient outwards.
// Coefficients and order of operations must stay in step with the scalar version.
KV_AVX2 inline void sinCosPd(__m256d x, __m256d& sn, __m256d& cs) noexcept {
  const __m256d n = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(2 / Pi)), _mm256_set1_pd(0.5)));
  const __m256d r =
      _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(n, _mm256_set1_pd(PiO2Hi))), _mm256_mul_pd(n, _mm256_set1_pd(PiO2Lo)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d ps = _mm256_set1_pd(1.0 / 6227020800.0);
  ps = _mm256_add_pd(_mm256_set1_pd(-1.0 / 39916800), _mm256_mul_pd(r2, ps));
  ps = _mm256_add_pd(_mm256_set1_pd(1.0 / 362880), _mm256_mul_pd(r2, ps));
  ps = _mm256_add_pd(_mm256_set1_pd(-1.0 / 5040), _mm256_mul_pd(r2, ps));
  ps = _mm256_add_pd(_mm256_set1_pd(1.0 / 120), _mm256_mul_pd(r2, ps));
  ps = _mm256_add_pd(_mm256_set1_pd(-1.0 / 6), _mm256_mul_pd(r2, ps));
  const __m256d s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, r2), ps));
  __m256d pc = _mm256_set1_pd(-1.0 / 87178291200.0);
  pc = _mm256_add_pd(_mm256_set1_pd(1.0 / 479001600), _mm256_mul_pd(r2, pc));
  pc = _mm256_add_pd(_mm256_set1_pd(-1.0 / 3628800), _mm256_mul_pd(r2, pc));
  pc = _mm256_add_pd(_mm256_set1_pd(1.0 / 40320), _mm256_mul_pd(r2, pc));
  pc = _mm256_add_pd(_mm256_set1_pd(-1.0 / 720), _mm256_mul_pd(r2, pc));
  pc = _mm256_add_pd(_mm256_set1_pd(1.0 / 24), _mm256_mul_pd(r2, pc));
  const __m256d co = _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), r2)), _mm256_mul_pd(_mm256_mul_pd(r2, r2), pc));
  // n is already whole, so the truncation changes nothing.
  const __m128i q = _mm256_cvttpd_epi32(n);
  const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
  // The comparisons give 32-bit masks; sign extension widens each to 64 bits so that it covers a
  // whole double for the blend.
  const __m256d odd = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(q, one), one)));
  const __m256d flipS = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(q, two), two)));
  const __m256d flipC = _mm256_castsi256_pd(
      _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(q, one), two), two)));
  const __m256d sv = selectPd(odd, co, s), cv = selectPd(odd, s, co);
  const __m256d sign = _mm256_set1_pd(-0.0);
  sn = selectPd(flipS, _mm256_xor_pd(sv, sign), sv);
  cs = selectPd(flipC, _mm256_xor_pd(cv, sign), cv);
}

// Handles the bins in fours and leaves the remainder to analyseScalar. With 1025 bins the loop
// covers 0 to 1023 and the scalar code does bin 1024. Loads and stores are unaligned, so the
// arrays need no particular alignment.
KV_AVX2 void analyseAVX2(const float* X, float* lp, float* mag, float* freq, int bins, double overlap,
                         double fpb) noexcept {
  const double twoPiO = 2 * Pi / overlap;
  const auto twoPiOf = float(twoPiO);
  const double oTwoPi = overlap / (2 * Pi);
  int k = 0;
  for (; k + 4 <= bins; k += 4) {
    const __m128 lo = _mm_loadu_ps(X + 2 * k), hi = _mm_loadu_ps(X + 2 * k + 4);
    // Splits re0 im0 re1 im1 | re2 im2 re3 im3 into four real and four imaginary parts.
    const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(mag + k, _mm_mul_ps(_mm_set1_ps(2), _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)))));
    const __m256d ph = atan2Pd(_mm256_cvtps_pd(im), _mm256_cvtps_pd(re));
    const __m128i ki = _mm_add_epi32(_mm_set1_epi32(k), _mm_set_epi32(3, 2, 1, 0));
    const __m256d kterm = _mm256_cvtps_pd(_mm_mul_ps(_mm_cvtepi32_ps(ki), _mm_set1_ps(twoPiOf)));
    __m256d d = _mm256_sub_pd(_mm256_sub_pd(ph, _mm256_cvtps_pd(_mm_loadu_ps(lp + k))), kterm);
    _mm_storeu_ps(lp + k, _mm256_cvtpd_ps(ph));
    // The same guard as in the scalar loop: lanes that are NaN or beyond 1e9 become zero for the
    // conversion to int.
    const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(d, d, _CMP_EQ_OQ),
                                         _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), d), _mm256_set1_pd(1e9), _CMP_LT_OQ));
    const __m256d dd = _mm256_and_pd(finite, d);
    __m128i q = _mm256_cvttpd_epi32(_mm256_mul_pd(dd, _mm256_set1_pd(1 / Pi)));
    const __m128i oddBit = _mm_and_si128(q, _mm_set1_epi32(1));
    // neg is -1 for negative q and 0 otherwise, so (oddBit ^ neg) - neg gives the odd bit the sign
    // of q. For q = -1: (1 ^ -1) + 1 = -1, and q becomes -2; for q = 3 it becomes 4.
    const __m128i neg = _mm_srai_epi32(q, 31);
    q = _mm_add_epi32(q, _mm_sub_epi32(_mm_xor_si128(oddBit, neg), neg));
    d = _mm256_sub_pd(d, _mm256_mul_pd(_mm256_cvtepi32_pd(q), _mm256_set1_pd(Pi)));
    const __m256d kd = _mm256_cvtepi32_pd(ki);
    _mm_storeu_ps(freq + k, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(kd, _mm256_mul_pd(d, _mm256_set1_pd(oTwoPi))),
                                                          _mm256_set1_pd(fpb))));
  }
  analyseScalar(X, lp, mag, freq, bins, overlap, fpb, k);
}

// Four bins at a time as in resynthesiseScalar, which finishes the remainder from bin k. Each
// phase in sp is advanced once, by one loop or the other.
KV_AVX2 void resynthesiseAVX2(float* X, float* sp, const float* mag, const float* freq, int bins, double overlap,
                              double fpb) noexcept {
  const double twoPiO = 2 * Pi / overlap;
  const auto twoPiOf = float(twoPiO);
  const double invFpb = 1 / fpb;
  int k = 0;
  for (; k + 4 <= bins; k += 4) {
    const __m128i ki = _mm_add_epi32(_mm_set1_epi32(k), _mm_set_epi32(3, 2, 1, 0));
    const __m256d kd = _mm256_cvtepi32_pd(ki);
    const __m256d kterm = _mm256_cvtps_pd(_mm_mul_ps(_mm_cvtepi32_ps(ki), _mm_set1_ps(twoPiOf)));
    const __m256d delta = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(freq + k)), _mm256_mul_pd(kd, _mm256_set1_pd(fpb))),
                                    _mm256_set1_pd(invFpb)),
                      _mm256_set1_pd(twoPiO)),
        kterm);
    __m256d acc = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(sp + k)), delta);
    acc = _mm256_sub_pd(acc, _mm256_mul_pd(_mm256_set1_pd(2 * Pi),
                                           _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(acc, _mm256_set1_pd(1 / (2 * Pi))),
                                                                         _mm256_set1_pd(0.5)))));
    const __m128 theta = _mm256_cvtpd_ps(acc);
    _mm_storeu_ps(sp + k, theta);
    __m256d sn, cs;
    sinCosPd(_mm256_cvtps_pd(theta), sn, cs);
    const __m128 m = _mm_loadu_ps(mag + k);
    const __m128 re = _mm_mul_ps(m, _mm256_cvtpd_ps(cs)), im = _mm_mul_ps(m, _mm256_cvtpd_ps(sn));
    // Interleaves the results back into re, im pairs: the low halves give bins k and k + 1, the
    // high halves k + 2 and k + 3.
    _mm_storeu_ps(X + 2 * k, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(X + 2 * k + 4, _mm_unpackhi_ps(re, im));
  }
  resynthesiseScalar(X, sp, mag, freq, bins, overlap, fpb, k);
}

KV_AVX2 void sinCosAVX2(const float* angle, float* sine, float* cosine, int n) noexcept {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256d sn, cs;
    sinCosPd(_mm256_cvtps_pd(_mm_loadu_ps(angle + i)), sn, cs);
    _mm_storeu_ps(sine + i, _mm256_cvtpd_ps(sn));
    _mm_storeu_ps(cosine + i, _mm256_cvtpd_ps(cs));
  }
  sinCosScalar(angle, sine, cosine, n, i);
}

// Set during static initialisation, which is why the CPU data is initialised explicitly first. A
// call made earlier, from another static initialiser, sees false and takes the scalar path, with
// the same results.
const bool hasAvx2 = [] {
  __builtin_cpu_init();
  return bool(__builtin_cpu_supports("avx2"));
}();
#undef KV_AVX2
#endif

} // namespace

// X holds 2 * bins floats, the other arrays bins each. lp is read and rewritten, so a frame must
// be analysed exactly once and in order.
void pvAnalyse(const float* X, float* lp, float* mag, float* freq, int bins, double overlap, double fpb) noexcept {
#if defined(__x86_64__)
  if (hasAvx2) return analyseAVX2(X, lp, mag, freq, bins, overlap, fpb);
#endif
  analyseScalar(X, lp, mag, freq, bins, overlap, fpb, 0);
}
void pvResynthesise(float* X, float* sp, const float* mag, const float* freq, int bins, double overlap,
                    double fpb) noexcept {
#if defined(__x86_64__)
  if (hasAvx2) return resynthesiseAVX2(X, sp, mag, freq, bins, overlap, fpb);
#endif
  resynthesiseScalar(X, sp, mag, freq, bins, overlap, fpb, 0);
}
void sinCos(const float* angle, float* sine, float* cosine, int n) noexcept {
#if defined(__x86_64__)
  if (hasAvx2) return sinCosAVX2(angle, sine, cosine, n);
#endif
  sinCosScalar(angle, sine, cosine, n, 0);
}
// Goes round the CPU check, so that the scalar loop can be compared with pvResynthesise on a
// machine that has AVX2.
void pvResynthesiseScalarForTests(float* X, float* sp, const float* mag, const float* freq, int bins, double overlap,
                                  double fpb) noexcept {
  resynthesiseScalar(X, sp, mag, freq, bins, overlap, fpb, 0);
}
void pvAnalyseScalarForTests(const float* X, float* lp, float* mag, float* freq, int bins, double overlap,
                             double fpb) noexcept {
  analyseScalar(X, lp, mag, freq, bins, overlap, fpb, 0);
}

namespace {
void weightsScalar(const double* T, int P, double p, std::int64_t first, int from, int taps, double g,
                   double* w) noexcept {
  for (int t = from; t < taps; ++t) {
    const double u = std::fabs(p - double(first + t)) * g * P;
    const auto n = std::size_t(u);
    const double fr = u - double(n);
    // Reads one entry past n, so the table must reach one beyond the largest scaled distance; no
    // range is checked here. With g below 1 the kernel spreads over more taps, and the final
    // factor g lowers each weight to match.
    w[t] = ((1 - fr) * T[n] + fr * T[n + 1]) * g;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void weightsAVX2(const double* T, int P, double p, std::int64_t first, int taps,
                                                 double g, double* w) noexcept {
  const __m256d pv = _mm256_set1_pd(p), gv = _mm256_set1_pd(g), Pv = _mm256_set1_pd(double(P));
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
  int t = 0;
  for (; t + 4 <= taps; t += 4) {
    // Tap positions are whole numbers, so adding the lane offsets in double is exact and equals
    // the scalar double(first + t).
    const __m256d m = _mm256_add_pd(_mm256_set1_pd(double(first)), _mm256_setr_pd(t, t + 1, t + 2, t + 3));
    const __m256d u = _mm256_mul_pd(_mm256_mul_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(pv, m)), gv), Pv);
    const __m128i n = _mm256_cvttpd_epi32(u);
    const __m256d fr = _mm256_sub_pd(u, _mm256_cvtepi32_pd(n));
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // Fetches T[n] for four lanes, the scale 8 being the size of a double; the next line does the
    // same from T + 1 for the right-hand neighbours. The mask enables every lane, so the zero
    // source does not show in the result.
    const __m256d t0 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), T, n, all, 8);
    const __m256d t1 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), T + 1, n, all, 8);
    _mm256_storeu_pd(w + t, _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, fr), t0), _mm256_mul_pd(fr, t1)), gv));
  }
  weightsScalar(T, P, p, first, t, taps, g, w);
}
#endif
} // namespace

void sincKernelWeights(const double* T, int P, double p, std::int64_t first, int taps, double g,
                       double* w) noexcept {
#if defined(__x86_64__)
  if (hasAvx2) return weightsAVX2(T, P, p, first, taps, g, w);
#endif
  weightsScalar(T, P, p, first, 0, taps, g, w);
}

// Weighted sum of `taps` samples from ring buffers. mask must be the ring length minus one, with a
// power-of-two length; then negative positions wrap too, such as -2 & 1023 = 1022. channels may be
// at most 2, and h1 is not read for one channel.
void sincKernelApply(const double* w, int taps, const float* h0, const float* h1, std::int64_t first, int mask,
                     int channels, float* out) noexcept {
#if defined(__x86_64__)
  if (channels == 2) {
    // Both channels in one register, each summed in tap order.
    __m128d y = _mm_setzero_pd();
    for (int t = 0; t < taps; ++t) {
      const auto k = std::size_t((first + t) & mask);
      y = _mm_add_pd(y, _mm_mul_pd(_mm_set1_pd(w[t]), _mm_set_pd(double(h1[k]), double(h0[k]))));
    }
    alignas(16) double r[2];
    _mm_store_pd(r, y);
    out[0] = float(r[0]);
    out[1] = float(r[1]);
    return;
  }
#endif
  const float* h[2] = {h0, h1};
  for (int c = 0; c < channels; ++c) {
    double y = 0;
    for (int t = 0; t < taps; ++t) y += w[t] * double(h[c][std::size_t((first + t) & mask)]);
    out[c] = float(y);
  }
}

double atan2Double(double y, double x) noexcept { return atan2Of(y, x); }

namespace detail {
// Built on first use, which C++ guarantees to happen once even with several threads. The block
// size must stay equal to the limit that Pending::start asserts at compile time.
BlockPool& renderFramePool() noexcept {
  static BlockPool pool(1024);
  return pool;
}
} // namespace detail

namespace {

using AsyncRender = Oscillator::AsyncRender;
using Smooth = buffer_smooth<float>;
using Pitch = BufferPitch<Smooth>;
using StretchPitch = StretchBufferPitch<Smooth>;

// The render of one block on a vocoder state; the frame of a suspended render holds a copy.
template <class Impl, class P, class W>
struct Loop {
  // Borrowed pointers, none owned here. A suspended render goes on using them after renderAsync
  // has returned, so the context, the wrapped oscillator, the play state and the output buffers
  // must stay valid and in place until the render ends or is orphaned.
  Impl* st;
  const DSPContext* ctx;
  const Oscillator* wrapped;
  int frames;
  int controlPeriod;
  std::uint8_t channels;
  Oscillator::PlayState* ps;
  P pitch;
  W writer;
  // Both counts have to survive a suspension: process carries on from produced, and apply limits
  // the late answer by requested.
  int produced = 0;
  int requested = 0;

  static constexpr int N = Impl::Size;

  // True once the block is complete; false with *wait holding the wrapped render's pending future.
  // False with the wrapped oscillator's pending or failed render in *wait.
  bool run(AsyncRender* wait) noexcept {
    // All progress is kept in the members and in the state, so after a wait the caller applies the
    // result and calls run again from the top. Results that are ready at once are consumed in this
    // loop without a suspension.
    for (;;) {
      // The count can shrink during a block but not grow, and stays within the two input channels
      // of the state.
      channels = std::min<std::uint8_t>(std::min<std::uint8_t>(channels, st->channels), 2);
      // With nothing buffered there is nothing to process yet, so the first round goes straight to
      // the source. Once the source has ended, process still runs on empty input to bring out what
      // the vocoder holds.
      if (st->inputFill != 0 || st->sourceEnded) {
        if (st->process(ctx->sampleRate, frames, controlPeriod, produced, channels, st->sourceEnded, pitch, writer))
          return true;
        if (st->sourceEnded) return true;  // nothing more will come
      }
      // Asks for as much as fits in the 2 * N samples per channel: with N = 2048 and 1024
      // buffered, 3072. process has to have left some room, since an answer of zero frames means
      // the end of the source to apply.
      requested = 2 * N - st->inputFill;
      Oscillator::PlayState& inner = st->inner();
      if (wait) {
        AsyncRender f = wrapped->renderAsync(*ctx, st->inputChannels, st->inputFill, requested, requested, channels,
                                             inner, 0);
        // Both cases return false; go and Pending::run tell them apart by asking failed() first.
        if (!f.available() || f.failed()) {
          *wait = std::move(f);
          return false;
        }
        const auto [n, c] = f.get();
        apply(n, c);
      } else {
        const RenderResult r = wrapped->render(*ctx, st->inputChannels, st->inputFill, requested, requested, channels,
                                               inner, 0);
        apply(r.frames, r.channels);
      }
    }
  }

  // Takes in one answer of the wrapped oscillator. Zero or fewer frames end the source; more than
  // requested is cut, so inputFill cannot pass 2 * N.
  void apply(int n, std::uint8_t c) noexcept {
    if (n > 0) st->inputFill += std::min(n, requested);
    else st->endSource();
    st->channels = std::min<std::uint8_t>(c, 2);
  }

  // pending is cleared here, before Pending::run fulfils its promise, so that whoever receives the
  // result can start the next block at once without finding the state still waiting.
  RenderResult finish() noexcept {
    if (st->drained()) ps->done = 1;
    writeBack();
    st->pending = nullptr;
    return {channels, produced};
  }
  void fail() noexcept {
    writeBack();
    st->pending = nullptr;
  }
  // The loop works on its own copy of the smoothed pitch; this stores where it stopped, so that
  // the next block continues from there. It leaves pending alone, and orphan and discard call it
  // directly.
  void writeBack() noexcept {
    if (pitch.writeBack) *pitch.writeBack = pitch.value;
  }
  detail::PendingBase*& pendingSlot() noexcept { return st->pending; }
};

template <int N, int O, int C>
class PVStateImpl final : public PhaseVocoderOscillator::PVState, public pv_buffers<N, O, C> {
public:
  using Base = pv_buffers<N, O, C>;
  using Base::Hop;
  using Base::input;

  // Takes over a block from bufferPool. attach must run first, since input points nowhere useful
  // before it. The second channel begins 2 * N floats after the first.
  explicit PVStateImpl(float* block) : PVState(AbstractWrapperOscillator::innerStatePool()) {
    this->attach(block);
    inputChannels[0] = input;
    inputChannels[1] = input + 2 * N;
  }
  ~PVStateImpl() override {
    // The render still waiting for the wrapped oscillator lets go before the buffers go.
    if (pending) pending->orphan();
    // The pool gets back the pointer it handed out, which relies on input lying at the very start
    // of the block.
    PhaseVocoderOscillator::bufferPool().release(input);
  }

  AsyncRender renderAsync(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                          int frames, int blockLength, std::uint8_t channels, Oscillator::PlayState& state,
                          short keyScale, const RootInfo& root, PhaseVocoderOscillator::Mode mode,
                          float waveTempo) noexcept override {
    // Filled by go on each of its paths; the RenderResult that render0 returns is ignored here.
    AsyncRender out;
    render0<true>(context, wrapped, outputs, offset, frames, blockLength, channels, state, keyScale, root, mode,
                  waveTempo, &out);
    return out;
  }
  RenderResult render(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                      int frames, int blockLength, std::uint8_t channels, Oscillator::PlayState& state, short keyScale,
                      const RootInfo& root, PhaseVocoderOscillator::Mode mode, float waveTempo) noexcept override {
    return render0<false>(context, wrapped, outputs, offset, frames, blockLength, channels, state, keyScale, root,
                          mode, waveTempo, nullptr);
  }
  bool waiting() const noexcept override { return pending != nullptr; }
  void describe(int& n, int& hop, int& fill, int& ready) const noexcept override {
    n = N;
    hop = Hop;
    fill = this->inputFill;
    ready = this->outputReady;
  }

  float* inputChannels[2];
  // The suspended render, or null. Set by Pending::start and cleared when the render finishes,
  // fails or is discarded. Not owned: the frame frees itself.
  detail::PendingBase* pending = nullptr;

private:
  template <bool Async>
  RenderResult render0(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                       int frames, int controlPeriod, std::uint8_t channels, Oscillator::PlayState& state,
                       short rootScale, const RootInfo& root, PhaseVocoderOscillator::Mode mode, float waveTempo,
                       AsyncRender* out) {
    // At least 1, because the period is a divisor further down.
    if (controlPeriod < 1) controlPeriod = 1;
    if (frames < 0) frames = 0;
    int n = std::max(controlPeriod / O, 1);
    // Smoothing length from the control period: a period of 64 with O = 4 gives 16, then 16 / 4 -
    // 1 = 3 and a coefficient of 2/3. Short periods end at 1 and a coefficient of 0.
    n = std::max((n >> 2) - 1, 1);
    Smooth smooth;
    smooth.value = state.inputValues[0];
    smooth.coeff = 1 - 1.0f / float(n);
    smooth.writeBack = &state.inputValues[0];
    if (const float* src = state.inputBuffers[0]) {
      // last is the final value that may be read, with a partial period counted as a whole one:
      // 100 frames at a period of 64 give two values, so src + 1. For zero frames it stays at src
      // instead of pointing before it.
      smooth.source = src;
      // The caller supplies one value per control period of this block.
      smooth.last = src + std::max((frames + controlPeriod - 1) / controlPeriod - 1, 0);
    }
    float baseRatio = float(context.sampleRate) * (1.0f / 44100.0f) * float(context.rateRatio);
    // The product is 1 up to rounding, and one ulp below 1 would move every bin down by one
    // (at 32 kHz, for instance).
    if (std::fabs(baseRatio - 1.0f) < 1e-6f) baseRatio = 1.0f;
    // Read as a signed byte, so a key of 255 counts as -1.
    const auto note = float(std::int8_t(root.key));
    // A scale of 100, key 60 and fine 10 give 5990. With a scale of 0 the fine tuning is dropped
    // as well and the offset is 0.
    float centsOffset = float(rootScale) * note - (rootScale != 0 ? float(root.fine) : 0.0f);

    float r = 0;
    // The ratio is worked out only after waveTempo is known to be nonzero. A result that is not
    // finite and positive falls back to the plain render below, so the logarithm and the division
    // by r see usable values.
    const bool stretch = mode == PhaseVocoderOscillator::Mode::TempoSync && waveTempo != 0 &&
                         (r = float(context.tempo / double(waveTempo)), std::isfinite(r) && r > 0);
    if (stretch) {
      StretchPitch p;
      static_cast<Smooth&>(p) = smooth;
      p.baseRatio = baseRatio;
      // Equals adding 1200 * log2(r): a tempo of 120 over a wave tempo of 60 gives r = 2 and 1200
      // more.
      p.centsOffset = centsOffset - std::log2(1 / r) * 1200;
      p.controlStretch = r;
      auto w = this->make_timestrech_func(outputs, offset, state.position, r);
      // Initialised by position, so the order of the members in Loop must match this list and the
      // one below.
      return go<Async>(Loop<PVStateImpl, StretchPitch, decltype(w)>{this, &context, &wrapped, frames, controlPeriod,
                                                                     channels, &state, p, w},
                       out);
    }
    Pitch p;
    static_cast<Smooth&>(p) = smooth;
    p.baseRatio = baseRatio;
    p.centsOffset = centsOffset;
    typename Base::CopyOutWriter w{outputs, offset};
    return go<Async>(Loop<PVStateImpl, Pitch, decltype(w)>{this, &context, &wrapped, frames, controlPeriod, channels,
                                                           &state, p, w},
                     out);
  }

  template <bool Async, class L>
  RenderResult go(L&& loop, AsyncRender* out) {
    // The synchronous form passes no future, so run returns only when the block is complete or the
    // source is exhausted. The asynchronous form takes a pool frame only for a wait that is really
    // pending; finished and failed renders are answered straight from the stack.
    if constexpr (!Async) {
      loop.run(nullptr);  // the wrapped oscillator's render throws nothing
      return loop.finish();
    } else {
      AsyncRender wait;
      if (loop.run(&wait)) {
        const RenderResult r = loop.finish();
        *out = AsyncRender(int(r.frames), r.channels);
        return r;
      }
      if (wait.failed()) {
        loop.fail();
        *out = KVLib::Async::makeFailedFuture<int, std::uint8_t>(wait.takeError());
        return {};
      }
      *out = detail::Pending<std::decay_t<L>>::start(std::move(loop), std::move(wait));
      return {};
    }
  }
};

// The vocoder state of a play, or null for a play of another kind.
PhaseVocoderOscillator::PVState* stateOf(Oscillator::PlayState& state) noexcept {
  // The deleter serves as a type tag and must be compared first: as<> is meaningful only if a
  // wrapper state was placed there. dynamic_cast then sorts out states of other wrappers.
  if (state.deleter != &AbstractWrapperOscillator::wrapperDeleter()) return nullptr;
  return dynamic_cast<PhaseVocoderOscillator::PVState*>(&state.as<AbstractWrapperOscillator::WrapperState>());
}

template <class Impl>
bool build(Oscillator::PlayState& state) noexcept {
  void* block = PhaseVocoderOscillator::bufferPool().acquire();
  // An exhausted pool makes init return false. On success the new state owns the block and gives
  // it back in its destructor.
  if (!block) return false;
  // Without an inner state the wrapper's init leaves the state idle.
  state.emplace<Impl>(AbstractWrapperOscillator::wrapperDeleter(), static_cast<float*>(block));
  return true;
}

} // namespace

PhaseVocoderOscillator::PhaseVocoderOscillator(Oscillator& wrapped, const RootInfo& root, Mode mode, float waveTempo)
    : AbstractWrapperOscillator(wrapped), m_root(root), m_waveTempo(waveTempo), m_mode(mode) {
  reserveVoices(16);
}

// One block size serves all five configurations, so a configuration added to init must not need
// more floats than this one.
BlockPool& PhaseVocoderOscillator::bufferPool() noexcept {
  static BlockPool pool(pv_buffers<2048, 4, 2>::BufferFloats * sizeof(float));
  return pool;
}

// Inner states and render frames are reserved at two per voice, buffers at one. A play that starts
// or suspends then draws from these pools.
void PhaseVocoderOscillator::reserveVoices(std::size_t voices) noexcept {
  bufferPool().reserve(voices);
  innerStatePool().reserve(2 * voices);
  detail::renderFramePool().reserve(2 * voices);
}

bool PhaseVocoderOscillator::init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept {
  // Comes before build, which places the new state in the same PlayState.
  state.reset();
  bool built = false;
  // Qualities above 4 are treated as 4. From 1 upwards the size stays at 2048 and the second
  // parameter doubles with each step, from 4 to 32.
  switch (std::min<std::uint8_t>(trigger.quality, 4)) {
  case 0: built = build<PVStateImpl<1024, 4, 1>>(state); break;
  case 1: built = build<PVStateImpl<2048, 4, 2>>(state); break;
  case 2: built = build<PVStateImpl<2048, 8, 2>>(state); break;
  case 3: built = build<PVStateImpl<2048, 16, 3>>(state); break;
  default: built = build<PVStateImpl<2048, 32, 4>>(state); break;
  }
  if (!built) return false;
  state.position = 0.0;
  // Runs last, since the base class sets up the wrapped oscillator's play inside the state that
  // build has just placed.
  return AbstractWrapperOscillator::init(context, state, trigger);
}

RenderResult PhaseVocoderOscillator::render(const DSPContext& context, float* const* outputs, int offset, int frames,
                                            int blockLength, std::uint8_t channels, PlayState& state,
                                            short keyScale) const noexcept {
  // An inactive play yields zero frames and zero channels and leaves the outputs untouched.
  if (!state.isActive()) return {};
  PVState* pv = stateOf(state);
  // While an asynchronous render is suspended, its frame is still using the buffers and the fill
  // counts of this state, so a second render must not enter. The same fallback covers a play that
  // holds no vocoder state.
  if (!pv || pv->waiting()) return renderUninitialized(outputs, offset, frames, channels);
  return pv->render(context, wrapped(), outputs, offset, frames, blockLength, channels, state, keyScale,
                                m_root, m_mode, m_waveTempo);
}

Oscillator::AsyncRender PhaseVocoderOscillator::renderAsync(const DSPContext& context, float* const* outputs,
                                                            int offset, int frames, int blockLength,
                                                            std::uint8_t channels, PlayState& state,
                                                            short keyScale) const noexcept {
  if (!state.isActive()) return AsyncRender(0, std::uint8_t(0));
  PVState* pv = stateOf(state);
  // Same refusal as in render, wrapped in a future that is ready at once. The suspended render is
  // left to finish by itself.
  if (!pv || pv->waiting()) {
    const RenderResult r = renderUninitialized(outputs, offset, frames, channels);
    return AsyncRender(int(r.frames), r.channels);
  }
  return pv->renderAsync(context, wrapped(), outputs, offset, frames, blockLength, channels, state,
                                     keyScale, m_root, m_mode, m_waveTempo);
}

} // namespace KVPlug::Synth
