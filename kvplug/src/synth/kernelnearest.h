// Level 0: the nearest frame before the position, frame by frame and four or eight at a time.
#pragma once

#include "kernelbatch.h"

namespace KVPlug::Synth::detail {
inline namespace KV_KERNEL_SET {

template <int CH>
struct FrameReader<0, CH> {
  const KernelSource<CH>& src;
  explicit FrameReader(const KernelSource<CH>& s) noexcept : src(s) {}
  // A frame whose tap is known to be plain.
  [[gnu::always_inline]] void readPlain(double pos, float, float* v) const noexcept {
    const std::uint32_t i = std::uint32_t(std::int64_t(pos));
    for (int c = 0; c < CH; ++c) v[c] = src.s[c][i];
  }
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
struct BatchReader<0, CH> : StepReads<BatchReader<0, CH>, CH> {
  static constexpr bool available = true;
#if defined(__AVX2__)
  // Eight frames at integer parts i, one scalar load each.
  [[gnu::always_inline]] static void gatheredAt(const float* const* ch, const int* i, __m256, float* o0,
                                                float* o1) noexcept {
    for (int c = 0; c < CH; ++c) {
      const float* s = ch[c];
      _mm256_storeu_ps(c == 0 ? o0 : o1,
                       _mm256_set_ps(s[i[7]], s[i[6]], s[i[5]], s[i[4]], s[i[3]], s[i[2]], s[i[1]], s[i[0]]));
    }
  }
  [[gnu::always_inline]] static void gathered8(const float* const* ch, const double* p, float* o0,
                                               float* o1) noexcept {
    const Positions8 q(p);
    gatheredAt(ch, q.i, q.x, o0, o1);
  }
  // Eight close frames of one channel: one load and a permute.
  [[gnu::always_inline]] static __m256 close8(const Near8& n, const float* s) noexcept { return n.taps(s, 0); }
#endif
  template <class F = NoTurn>
  static int read(const KernelSource<CH>& src, const double* p, int count, float* o0, float* o1,
                  bool near = false, F turn = F{}) noexcept {
    int j = 0;
#if defined(__AVX2__)
    j = readEights<BatchReader>(src, p, count, o0, o1, near, turn);
#else
    (void)near;
    (void)turn;
#endif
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
