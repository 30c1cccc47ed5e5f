// Level 0: the nearest frame before the position, frame by frame and four at a time.
#pragma once

#include "kernelbatch.h"

namespace KVPlug::Synth::detail {
inline namespace KV_KERNEL_SET {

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

#if defined(__SSE2__)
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
#endif

} // namespace KV_KERNEL_SET
} // namespace KVPlug::Synth::detail
