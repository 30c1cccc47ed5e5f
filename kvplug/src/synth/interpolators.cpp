#include <kvplug/synth/interpolators.h>

#include "sinccore.h"

#include <cmath>
#include <numbers>

namespace KVPlug::Synth {

namespace detail {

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
