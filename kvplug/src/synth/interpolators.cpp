#include <kvplug/synth/interpolators.h>

#include "kernelcore.h"

#include <cmath>
#include <numbers>

namespace KVPlug::Synth {

namespace detail {

// 2^(j / 64), correctly rounded.
const double exp2Table[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

void fillSincTable(double* t, int n, int r, int size) noexcept {
  const double pi = std::numbers::pi;
  for (int k = 0; k < size; ++k) {
    if (k == 0) {
      t[k] = 1.0;
      continue;
    }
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

template <int N>
const double* SincTable<N>::values() noexcept {
  return detail::SincCore<N>::tables().table;
}

template struct SincTable<16>;
template struct SincTable<32>;
template struct SincTable<64>;
template struct SincTable<128>;

namespace {

float linear(const SampleChannel& ch, double position, const LoopCrossfade& xf, const LoopWrap* w) noexcept {
  const std::int64_t i = std::int64_t(position);
  const float x = float(position - double(i));
  auto f = [&](std::int64_t t) { return fetchSample(ch, std::uint32_t(w ? (*w)(t) : t), xf); };
  return (1.0f - x) * f(i) + x * f(i + 1);
}

float hermite(const SampleChannel& ch, double position, const LoopCrossfade& xf, const LoopWrap* w) noexcept {
  const std::int64_t i = std::int64_t(position);
  const float x = float(position - double(i));
  auto f = [&](std::int64_t t) { return fetchSample(ch, std::uint32_t(w ? (*w)(t) : t), xf); };
  return detail::hermite(f(i - 1), f(i), f(i + 1), f(i + 2), x);
}

template <int N>
float sinc(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf, const LoopWrap* w) noexcept {
  constexpr int R = SincTable<N>::Resolution;
  const double* T = SincTable<N>::values();
  const double l = 1.0 / std::max(double(std::fabs(ratio)), 1.0);
  const std::int32_t i = std::int32_t(position);
  const std::int32_t first = std::max(0, i - (N - 1));
  double sum = 0;
  for (std::int64_t t = first; t < std::int64_t(i) + N; ++t) {
    const double d = std::fabs((position - double(t)) * l) * R;
    const std::int32_t k = std::int32_t(d);
    const double f = d - k;
    const double c = (1 - f) * T[k] + f * T[k + 1];
    sum += double(fetchSample(ch, std::uint32_t(w ? (*w)(t) : t), xf)) * l * c;
  }
  return float(sum);
}

} // namespace

template <int N>
float sincTaps(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf) noexcept {
  return sinc<N>(ch, position, ratio, xf, nullptr);
}
template <int N>
float sincTapsLooped(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf,
                     const LoopWrap& wrap) noexcept {
  return sinc<N>(ch, position, ratio, xf, &wrap);
}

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
  case Interpolation::None: return fetchSample(ch, std::uint32_t(std::int64_t(position)), xf);
  case Interpolation::Linear: return linear(ch, position, xf, wrap);
  case Interpolation::Hermite: return hermite(ch, position, xf, wrap);
  case Interpolation::Sinc16: return sinc<16>(ch, position, ratio, xf, wrap);
  case Interpolation::Sinc32: return sinc<32>(ch, position, ratio, xf, wrap);
  case Interpolation::Sinc64: return sinc<64>(ch, position, ratio, xf, wrap);
  case Interpolation::Sinc128: return sinc<128>(ch, position, ratio, xf, wrap);
  }
  return 0.0f;
}

} // namespace KVPlug::Synth
