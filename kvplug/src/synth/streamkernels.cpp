// The stream oscillator's playback loop, once per interpolation level, source kind and
// channel count, and once per set of kernels.
#include "streamkernels.h"

#include "kernelsinc.h"

#include <algorithm>

namespace KVPlug::Synth::detail::inline KV_KERNEL_SET {

namespace {

template <int Q>
constexpr int sincWidth = Q == 3 ? 16 : Q == 4 ? 32 : Q == 5 ? 64 : 128;

// The value of each of CH channels at position x (>= 0); `ratio` stretches the sinc kernels.
template <int Q, int CH, class S>
inline void kernel(const S* s, double x, float ratio, float* out) noexcept {
  const std::int64_t i = std::int64_t(x);
  if constexpr (Q == 0) {
    for (int c = 0; c < CH; ++c) out[c] = s[c](i);
  } else if constexpr (Q == 1) {
    const float f = float(x - double(i));
    for (int c = 0; c < CH; ++c) out[c] = (1.0f - f) * s[c](i) + f * s[c](i + 1);
  } else if constexpr (Q == 2) {
    const float f = float(x - double(i));
    for (int c = 0; c < CH; ++c) {
      const float ym = s[c](i - 1), y0 = s[c](i), y1 = s[c](i + 1), y2 = s[c](i + 2);
      const float c1 = (y1 - ym) * 0.5f;
      const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
      const float c3 = (y2 - ym) * 0.5f + 1.5f * (y0 - y1);
      out[c] = ((c3 * f + c2) * f + c1) * f + y0;
    }
  } else {
    // Taps from i - (W - 1) to i + W - 1, those before the play's start left out (read as 0):
    // the weights and sums of the RAM kernels.
    using Core = SincCore<sincWidth<Q>>;
    constexpr int W = sincWidth<Q>;
    const float ar = std::fabs(ratio);
    alignas(64) float w[Core::Taps];
    if (ar <= 1.0f) Core::unitCoefficients(Core::tables(), x - double(i), w);
    else Core::scaledCoefficients(Core::tables(), x - double(i), 1.0 / double(ar), w);
    const std::int64_t t0 = i - (W - 1);
    alignas(64) float scratch[Core::Taps];
    for (int c = 0; c < CH; ++c) out[c] = Core::dot(w, s[c].taps(t0, Core::Taps, scratch));
  }
}

template <int Q, int CH, class S>
void playFrames(StreamPlay& p, const S* s, double until) noexcept {
  float v[2];
  while (p.position < until && p.index < p.end) {
    p.step();
    kernel<Q, CH>(s, p.position, p.ratio, v);
    p.out[0][p.index] = v[0];
    if constexpr (CH == 2) p.out[1][p.index] = v[1];
    ++p.index;
    p.position += double(p.ratio);
    p.nextFrame();
  }
}

template <int Q, class S>
void play(StreamPlay& p, const void* s, int channels, double until) noexcept {
  const S* src = static_cast<const S*>(s);
  if (channels > 1) playFrames<Q, 2>(p, src, until);
  else if (channels == 1) playFrames<Q, 1>(p, src, until);
}

template <int Q>
constexpr StreamKernel kinds[3] = {&play<Q, HeadForward>, &play<Q, HeadReverse>, &play<Q, RingSamples>};

} // namespace

const StreamKernel streamKernels[7][3] = {
    {kinds<0>[0], kinds<0>[1], kinds<0>[2]}, {kinds<1>[0], kinds<1>[1], kinds<1>[2]},
    {kinds<2>[0], kinds<2>[1], kinds<2>[2]}, {kinds<3>[0], kinds<3>[1], kinds<3>[2]},
    {kinds<4>[0], kinds<4>[1], kinds<4>[2]}, {kinds<5>[0], kinds<5>[1], kinds<5>[2]},
    {kinds<6>[0], kinds<6>[1], kinds<6>[2]}};

} // namespace KVPlug::Synth::detail::KV_KERNEL_SET
