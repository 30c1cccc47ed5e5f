/*
 * Reads a sampled channel at a fractional position, by truncation, a straight line, a four-point
 * curve or a windowed sinc sum, and builds the coefficient tables for the sinc. interpolate picks
 * the method and passes the optional loop wrap down, so that a tap index is folded into the loop
 * before fetchSample sees it. The sinc sum here works in double from the table behind
 * SincTable<N>::values(). The float tables of SincKernelTables are derived from that same table
 * and handed out through sincKernelTables. Both kinds are function-local statics, built on first
 * use and constant afterwards, so no set-up call is needed.
 */
#include <kvplug/synth/interpolators.h>

#include "kernelcore.h"

#include <cmath>
#include <numbers>

namespace KVPlug::Synth {

namespace detail {

// 2^(j / 256), correctly rounded.
const double exp2Table[256] = {
    0x1.0000000000000p+0, 0x1.00b1afa5abcbfp+0, 0x1.0163da9fb3335p+0, 0x1.02168143b0281p+0,
    0x1.02c9a3e778061p+0, 0x1.037d42e11bbccp+0, 0x1.04315e86e7f85p+0, 0x1.04e5f72f654b1p+0,
    0x1.059b0d3158574p+0, 0x1.0650a0e3c1f89p+0, 0x1.0706b29ddf6dep+0, 0x1.07bd42b72a836p+0,
    0x1.0874518759bc8p+0, 0x1.092bdf66607e0p+0, 0x1.09e3ecac6f383p+0, 0x1.0a9c79b1f3919p+0,
    0x1.0b5586cf9890fp+0, 0x1.0c0f145e46c85p+0, 0x1.0cc922b7247f7p+0, 0x1.0d83b23395decp+0,
    0x1.0e3ec32d3d1a2p+0, 0x1.0efa55fdfa9c5p+0, 0x1.0fb66affed31bp+0, 0x1.1073028d7233ep+0,
    0x1.11301d0125b51p+0, 0x1.11edbab5e2ab6p+0, 0x1.12abdc06c31ccp+0, 0x1.136a814f204abp+0,
    0x1.1429aaea92de0p+0, 0x1.14e95934f312ep+0, 0x1.15a98c8a58e51p+0, 0x1.166a45471c3c2p+0,
    0x1.172b83c7d517bp+0, 0x1.17ed48695bbc0p+0, 0x1.18af9388c8deap+0, 0x1.1972658375d2fp+0,
    0x1.1a35beb6fcb75p+0, 0x1.1af99f8138a1cp+0, 0x1.1bbe084045cd4p+0, 0x1.1c82f95281c6bp+0,
    0x1.1d4873168b9aap+0, 0x1.1e0e75eb44027p+0, 0x1.1ed5022fcd91dp+0, 0x1.1f9c18438ce4dp+0,
    0x1.2063b88628cd6p+0, 0x1.212be3578a819p+0, 0x1.21f49917ddc96p+0, 0x1.22bdda27912d1p+0,
    0x1.2387a6e756238p+0, 0x1.2451ffb82140ap+0, 0x1.251ce4fb2a63fp+0, 0x1.25e85711ece75p+0,
    0x1.26b4565e27cddp+0, 0x1.2780e341ddf29p+0, 0x1.284dfe1f56381p+0, 0x1.291ba7591bb70p+0,
    0x1.29e9df51fdee1p+0, 0x1.2ab8a66d10f13p+0, 0x1.2b87fd0dad990p+0, 0x1.2c57e39771b2fp+0,
    0x1.2d285a6e4030bp+0, 0x1.2df961f641589p+0, 0x1.2ecafa93e2f56p+0, 0x1.2f9d24abd886bp+0,
    0x1.306fe0a31b715p+0, 0x1.31432edeeb2fdp+0, 0x1.32170fc4cd831p+0, 0x1.32eb83ba8ea32p+0,
    0x1.33c08b26416ffp+0, 0x1.3496266e3fa2dp+0, 0x1.356c55f929ff1p+0, 0x1.36431a2de883bp+0,
    0x1.371a7373aa9cbp+0, 0x1.37f26231e754ap+0, 0x1.38cae6d05d866p+0, 0x1.39a401b7140efp+0,
    0x1.3a7db34e59ff7p+0, 0x1.3b57fbfec6cf4p+0, 0x1.3c32dc313a8e5p+0, 0x1.3d0e544ede173p+0,
    0x1.3dea64c123422p+0, 0x1.3ec70df1c5175p+0, 0x1.3fa4504ac801cp+0, 0x1.40822c367a024p+0,
    0x1.4160a21f72e2ap+0, 0x1.423fb2709468ap+0, 0x1.431f5d950a897p+0, 0x1.43ffa3f84b9d4p+0,
    0x1.44e086061892dp+0, 0x1.45c2042a7d232p+0, 0x1.46a41ed1d0057p+0, 0x1.4786d668b3237p+0,
    0x1.486a2b5c13cd0p+0, 0x1.494e1e192aed2p+0, 0x1.4a32af0d7d3dep+0, 0x1.4b17dea6db7d7p+0,
    0x1.4bfdad5362a27p+0, 0x1.4ce41b817c114p+0, 0x1.4dcb299fddd0dp+0, 0x1.4eb2d81d8abffp+0,
    0x1.4f9b2769d2ca7p+0, 0x1.508417f4531eep+0, 0x1.516daa2cf6642p+0, 0x1.5257de83f4eefp+0,
    0x1.5342b569d4f82p+0, 0x1.542e2f4f6ad27p+0, 0x1.551a4ca5d920fp+0, 0x1.56070dde910d2p+0,
    0x1.56f4736b527dap+0, 0x1.57e27dbe2c4cfp+0, 0x1.58d12d497c7fdp+0, 0x1.59c0827ff07ccp+0,
    0x1.5ab07dd485429p+0, 0x1.5ba11fba87a03p+0, 0x1.5c9268a5946b7p+0, 0x1.5d84590998b93p+0,
    0x1.5e76f15ad2148p+0, 0x1.5f6a320dceb71p+0, 0x1.605e1b976dc09p+0, 0x1.6152ae6cdf6f4p+0,
    0x1.6247eb03a5585p+0, 0x1.633dd1d1929fdp+0, 0x1.6434634ccc320p+0, 0x1.652b9febc8fb7p+0,
    0x1.6623882552225p+0, 0x1.671c1c70833f6p+0, 0x1.68155d44ca973p+0, 0x1.690f4b19e9538p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6b052fa75173ep+0, 0x1.6c012750bdabfp+0, 0x1.6cfdcddd47645p+0,
    0x1.6dfb23c651a2fp+0, 0x1.6ef9298593ae5p+0, 0x1.6ff7df9519484p+0, 0x1.70f7466f42e87p+0,
    0x1.71f75e8ec5f74p+0, 0x1.72f8286ead08ap+0, 0x1.73f9a48a58174p+0, 0x1.74fbd35d7cbfdp+0,
    0x1.75feb564267c9p+0, 0x1.77024b1ab6e09p+0, 0x1.780694fde5d3fp+0, 0x1.790b938ac1cf6p+0,
    0x1.7a11473eb0187p+0, 0x1.7b17b0976cfdbp+0, 0x1.7c1ed0130c132p+0, 0x1.7d26a62ff86f0p+0,
    0x1.7e2f336cf4e62p+0, 0x1.7f3878491c491p+0, 0x1.80427543e1a12p+0, 0x1.814d2add106d9p+0,
    0x1.82589994cce13p+0, 0x1.8364c1eb941f7p+0, 0x1.8471a4623c7adp+0, 0x1.857f4179f5b21p+0,
    0x1.868d99b4492edp+0, 0x1.879cad931a436p+0, 0x1.88ac7d98a6699p+0, 0x1.89bd0a478580fp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8be05bad61778p+0, 0x1.8cf3216b5448cp+0, 0x1.8e06a5e0866d9p+0,
    0x1.8f1ae99157736p+0, 0x1.902fed0282c8ap+0, 0x1.9145b0b91ffc6p+0, 0x1.925c353aa2fe2p+0,
    0x1.93737b0cdc5e5p+0, 0x1.948b82b5f98e5p+0, 0x1.95a44cbc8520fp+0, 0x1.96bdd9a7670b3p+0,
    0x1.97d829fde4e50p+0, 0x1.98f33e47a22a2p+0, 0x1.9a0f170ca07bap+0, 0x1.9b2bb4d53fe0dp+0,
    0x1.9c49182a3f090p+0, 0x1.9d674194bb8d5p+0, 0x1.9e86319e32323p+0, 0x1.9fa5e8d07f29ep+0,
    0x1.a0c667b5de565p+0, 0x1.a1e7aed8eb8bbp+0, 0x1.a309bec4a2d33p+0, 0x1.a42c980460ad8p+0,
    0x1.a5503b23e255dp+0, 0x1.a674a8af46052p+0, 0x1.a799e1330b358p+0, 0x1.a8bfe53c12e59p+0,
    0x1.a9e6b5579fdbfp+0, 0x1.ab0e521356ebap+0, 0x1.ac36bbfd3f37ap+0, 0x1.ad5ff3a3c2774p+0,
    0x1.ae89f995ad3adp+0, 0x1.afb4ce622f2ffp+0, 0x1.b0e07298db666p+0, 0x1.b20ce6c9a8952p+0,
    0x1.b33a2b84f15fbp+0, 0x1.b468415b749b1p+0, 0x1.b59728de5593ap+0, 0x1.b6c6e29f1c52ap+0,
    0x1.b7f76f2fb5e47p+0, 0x1.b928cf22749e4p+0, 0x1.ba5b030a1064ap+0, 0x1.bb8e0b79a6f1fp+0,
    0x1.bcc1e904bc1d2p+0, 0x1.bdf69c3f3a207p+0, 0x1.bf2c25bd71e09p+0, 0x1.c06286141b33dp+0,
    0x1.c199bdd85529cp+0, 0x1.c2d1cd9fa652cp+0, 0x1.c40ab5fffd07ap+0, 0x1.c544778fafb22p+0,
    0x1.c67f12e57d14bp+0, 0x1.c7ba88988c933p+0, 0x1.c8f6d9406e7b5p+0, 0x1.ca3405751c4dbp+0,
    0x1.cb720dcef9069p+0, 0x1.ccb0f2e6d1675p+0, 0x1.cdf0b555dc3fap+0, 0x1.cf3155b5bab74p+0,
    0x1.d072d4a07897cp+0, 0x1.d1b532b08c968p+0, 0x1.d2f87080d89f2p+0, 0x1.d43c8eacaa1d6p+0,
    0x1.d5818dcfba487p+0, 0x1.d6c76e862e6d3p+0, 0x1.d80e316c98398p+0, 0x1.d955d71ff6075p+0,
    0x1.da9e603db3285p+0, 0x1.dbe7cd63a8315p+0, 0x1.dd321f301b460p+0, 0x1.de7d5641c0658p+0,
    0x1.dfc97337b9b5fp+0, 0x1.e11676b197d17p+0, 0x1.e264614f5a129p+0, 0x1.e3b333b16ee12p+0,
    0x1.e502ee78b3ff6p+0, 0x1.e653924676d76p+0, 0x1.e7a51fbc74c83p+0, 0x1.e8f7977cdb740p+0,
    0x1.ea4afa2a490dap+0, 0x1.eb9f4867cca6ep+0, 0x1.ecf482d8e67f1p+0, 0x1.ee4aaa2188510p+0,
    0x1.efa1bee615a27p+0, 0x1.f0f9c1cb6412ap+0, 0x1.f252b376bba97p+0, 0x1.f3ac948dd7274p+0,
    0x1.f50765b6e4540p+0, 0x1.f6632798844f8p+0, 0x1.f7bfdad9cbe14p+0, 0x1.f91d802243c89p+0,
    0x1.fa7c1819e90d8p+0, 0x1.fbdba3692d514p+0, 0x1.fd3c22b8f71f1p+0, 0x1.fe9d96b2a23d9p+0,
};

// Fills one side of a symmetric kernel: entry k is the weight at a distance of k / r frames from
// the centre, under a raised cosine that falls to zero at n frames. Halfway out, at k = n * r / 2,
// the window is 0.5 + 0.5 * cos(pi / 2) = 0.5.
void fillSincTable(double* t, int n, int r, int size) noexcept {
  const double pi = std::numbers::pi;
  for (int k = 0; k < size; ++k) {
    // The limit of sin(x) / x at 0, set by hand because the formula below would give 0 / 0, a NaN.
    if (k == 0) {
      t[k] = 1.0;
      continue;
    }
    // The cosine would rise again past its end, so the entries from there on are held at zero.
    // They also give a reader that blends entries k and k + 1 a valid upper neighbour at the edge.
    if (k >= n * r) {
      t[k] = 0.0;
      continue;
    }
    const double u = double(k) / double(r);
    const double sinc = std::sin(pi * u) / (pi * u);
    t[k] = sinc * (0.5 + 0.5 * std::cos(pi * double(k) / double(n * r)));
  }
}

} // namespace detail

// Rounds the double table to float in three layouts. pairs and slopes are indexed by distance from
// the centre, rows by the position's fraction and then by tap.
template <int N>
detail::SincKernelTables<N>::SincKernelTables() noexcept {
  const double* T = SincTable<N>::values();
  // The last pass, k = N * R, reads T[N * R + 1], so SincTable<N>::Size must be at least N * R +
  // 2.
  for (int k = 0; k <= N * R; ++k) {
    pairs[k][0] = float(T[k]);
    pairs[k][1] = float(T[k + 1]);
    slopes[k][0] = pairs[k][0];
    // The step to the next entry is scaled by 2^-24, so it is multiplied by a fraction counted in
    // units of 2^-24: a count of 2^23 adds half the step. The difference is taken between the
    // rounded floats, which keeps it consistent with pairs.
    slopes[k][1] = (pairs[k][1] - pairs[k][0]) * 0x1p-24f;
  }
  // Row p holds the weights for a fraction of p / R, taps in ascending frame order with tap N - 1
  // on the position's integer part. In row 0 that tap gets T[0] = 1. Row R is the same kernel one
  // tap later: tap N gets T[R - R] = 1 and tap 0 gets T[N * R] = 0.
  for (int p = 0; p <= R; ++p) {
    for (int j = 0; j < N; ++j) rows[p][j] = float(T[(N - 1 - j) * R + p]);
    // Taps after the position lie at whole frames less the fraction, hence the minus p where the
    // loop above adds it.
    for (int j = N; j < Taps - 1; ++j) rows[p][j] = float(T[(j - N + 1) * R - p]);
    rows[p][Taps - 1] = 0.0f;
  }
}

template <int N>
const detail::SincKernelTables<N>& detail::sincKernelTables() noexcept {
  // The first call for each N pays for the whole build, and C++ makes concurrent first calls wait
  // for it. A caller with a deadline should make that call beforehand.
  static const SincKernelTables<N> t;
  return t;
}

namespace {
// Wraps the array in a type with a constructor, so that the static in values() is filled as part
// of its one-time initialisation.
template <int N>
struct DoubleSincTable {
  double values[SincTable<N>::Size];
  DoubleSincTable() noexcept { detail::fillSincTable(values, N, SincTable<N>::Resolution, SincTable<N>::Size); }
};
} // namespace

template <int N>
const double* SincTable<N>::values() noexcept {
  static const DoubleSincTable<N> t;
  return t.values;
}

// The member templates are defined in this source file, so other sources can link against just the
// sizes instantiated here. A new N needs a line in both groups, and a KV_SINC line below.
template struct SincTable<16>;
template struct SincTable<32>;
template struct SincTable<64>;
template struct SincTable<128>;
template const detail::SincKernelTables<16>& detail::sincKernelTables<16>() noexcept;
template const detail::SincKernelTables<32>& detail::sincKernelTables<32>() noexcept;
template const detail::SincKernelTables<64>& detail::sincKernelTables<64>() noexcept;
template const detail::SincKernelTables<128>& detail::sincKernelTables<128>() noexcept;

namespace {

// The cast truncates towards zero, which is the floor for positions of zero or more. Position
// 10.25 gives i = 10 and x = 0.25, so the result is 0.75 * f(10) + 0.25 * f(11).
float linear(const SampleChannel& ch, double position, const LoopCrossfade& xf, const LoopWrap* w) noexcept {
  const std::int64_t i = std::int64_t(position);
  const float x = float(position - double(i));
  // The index is wrapped while still signed and 64 bits wide, and narrowed to unsigned afterwards;
  // the wrap would otherwise get a huge number for a negative index.
  auto f = [&](std::int64_t t) { return fetchSample(ch, std::uint32_t(w ? (*w)(t) : t), xf); };
  return (1.0f - x) * f(i) + x * f(i + 1);
}

// Takes one frame before the position and two after its integer part, each wrapped on its own, so
// the four taps may straddle a loop's seam.
float hermite(const SampleChannel& ch, double position, const LoopCrossfade& xf, const LoopWrap* w) noexcept {
  const std::int64_t i = std::int64_t(position);
  const float x = float(position - double(i));
  auto f = [&](std::int64_t t) { return fetchSample(ch, std::uint32_t(w ? (*w)(t) : t), xf); };
  return detail::hermite(f(i - 1), f(i), f(i + 1), f(i + 2), x);
}

// Sums up to 2 * N taps, from N - 1 frames before the integer part to N after it. The integer part
// is held in 32 bits, so positions must stay below 2^31.
template <int N>
float sinc(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf, const LoopWrap* w) noexcept {
  constexpr int R = SincTable<N>::Resolution;
  const double* T = SincTable<N>::values();
  // Reading faster than one frame per output stretches the kernel to lower its cutoff. A ratio of
  // 2 or -2 gives l = 0.5, so a tap 4 frames away takes the weight for 2; ratios within -1 .. 1
  // leave l at 1. The number of taps does not grow with the ratio.
  const double l = 1.0 / std::max(double(std::fabs(ratio)), 1.0);
  const std::int32_t i = std::int32_t(position);
  // Taps before frame 0 are left out, even with a wrap. With N = 16 and position 5.5 the sum runs
  // over frames 0 to 21.
  const std::int32_t first = std::max(0, i - (N - 1));
  double sum = 0;
  for (std::int64_t t = first; t < std::int64_t(i) + N; ++t) {
    // The farthest tap is less than N frames away and l is at most 1, so d stays under N * R and
    // the T[k + 1] below is inside the table.
    const double d = std::fabs((position - double(t)) * l) * R;
    const std::int32_t k = std::int32_t(d);
    const double f = d - k;
    const double c = (1 - f) * T[k] + f * T[k + 1];
    // The factor l offsets the stretched kernel's larger sum of weights, keeping the level about
    // the same at every ratio.
    sum += double(fetchSample(ch, std::uint32_t(w ? (*w)(t) : t), xf)) * l * c;
  }
  return float(sum);
}

} // namespace

// The two entry points fix whether a wrap applies: this one passes none, and the looped one takes
// a reference, so its wrap cannot be missing.
template <int N>
float sincTaps(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf) noexcept {
  return sinc<N>(ch, position, ratio, xf, nullptr);
}
template <int N>
float sincTapsLooped(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf,
                     const LoopWrap& wrap) noexcept {
  return sinc<N>(ch, position, ratio, xf, &wrap);
}

// Instantiates both entry points for one size; the macro is undefined after its last use so that
// it does not leak further.
#define KV_SINC(N)                                                                                             \
  template float sincTaps<N>(const SampleChannel&, double, float, const LoopCrossfade&) noexcept;              \
  template float sincTapsLooped<N>(const SampleChannel&, double, float, const LoopCrossfade&, const LoopWrap&) \
      noexcept;
KV_SINC(16)
KV_SINC(32)
KV_SINC(64)
KV_SINC(128)
#undef KV_SINC

float interpolate(Interpolation level, const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf,
                  const LoopWrap* wrap) noexcept {
  switch (level) {
  // The wrap is not applied here, so the position must already lie inside the loop.
  case Interpolation::None: return fetchSample(ch, std::uint32_t(std::int64_t(position)), xf);
  case Interpolation::Linear: return linear(ch, position, xf, wrap);
  case Interpolation::Hermite: return hermite(ch, position, xf, wrap);
  case Interpolation::Sinc16: return sinc<16>(ch, position, ratio, xf, wrap);
  case Interpolation::Sinc32: return sinc<32>(ch, position, ratio, xf, wrap);
  case Interpolation::Sinc64: return sinc<64>(ch, position, ratio, xf, wrap);
  case Interpolation::Sinc128: return sinc<128>(ch, position, ratio, xf, wrap);
  }
  // Reached if level holds a value outside the listed enumerators; the result is then silence.
  return 0.0f;
}

} // namespace KVPlug::Synth
