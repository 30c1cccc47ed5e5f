// The inner loops shared by the playback kernels: windowed-sinc coefficient sets laid out per
// phase so that a frame's coefficients are two contiguous blends, the double-precision dot
// product over one or two channels, and the per-level frame readers with their fast path
// (every tap inside the block, outside the crossfade, no wrapping) and exact slow path.
#pragma once

#include <kvplug/synth/interpolators.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace KVPlug::Synth::detail {

void fillSincTable(double* table, int halfWidth, int resolution, int size) noexcept;

inline float hermite(float sm1, float s0, float s1, float s2, float x) noexcept {
  const float c = (s1 - sm1) * 0.5f;
  const float w = (s0 - s1) + c;
  const float a = (s2 - s0) * 0.5f + (w + (s0 - s1));
  return ((a * x - (a + w)) * x + c) * x + s0;
}

// Two-lane vectors: the baseline SIMD width of every x86-64 and ARM64 core.
using v2d = double __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));

inline v2d loadD(const double* p) noexcept {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline v2d loadF(const float* p) noexcept {
  v2f v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, v2d);
}
inline void storeD(double* p, v2d v) noexcept { std::memcpy(p, &v, sizeof v); }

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

    Tables() noexcept {
      fillSincTable(table, N, R, Size);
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
  static void unitCoefficients(const Tables& t, double frac, double* __restrict c) noexcept {
    const double fR = frac * R;
    const int kp = int(fR);
    const double ff = fR - kp;
    const double a = 1.0 - ff;
    const double* l0 = t.left[kp];
    const double* l1 = t.left[kp + 1];
    for (int j = 0; j < N; j += 2) storeD(c + j, loadD(l0 + j) * a + loadD(l1 + j) * ff);
    const int q = R - kp - 1;
    const double* r0 = t.right[q];
    const double* r1 = t.right[q + 1];
    for (int j = 0; j < N; j += 2) storeD(c + N + j, loadD(r0 + j) * ff + loadD(r1 + j) * a);
  }

  // Above a ratio of 1 the kernel is stretched by the ratio: every tap has its own phase.
  // The coefficients carry the factor l = 1 / |ratio|.
  static void scaledCoefficients(const Tables& t, double position, std::int64_t i, double l,
                                 double* __restrict c) noexcept {
    const double* T = t.table;
    const double x0 = position - double(i - (N - 1));
    for (int j = 0; j < Taps - 1; ++j) {
      const double d = std::fabs((x0 - double(j)) * l) * R;
      const int k = int(d);
      const double f = d - k;
      c[j] = ((1.0 - f) * T[k] + f * T[k + 1]) * l;
    }
    c[Taps - 1] = 0.0;
  }

  static double dot(const double* __restrict c, const float* s) noexcept {
    v2d a0{}, a1{}, a2{}, a3{};
    for (int j = 0; j < Taps; j += 8) {
      a0 += loadD(c + j) * loadF(s + j);
      a1 += loadD(c + j + 2) * loadF(s + j + 2);
      a2 += loadD(c + j + 4) * loadF(s + j + 4);
      a3 += loadD(c + j + 6) * loadF(s + j + 6);
    }
    const v2d t = (a0 + a1) + (a2 + a3);
    return t[0] + t[1];
  }
  static void dot2(const double* __restrict c, const float* s0, const float* s1, double& o0, double& o1) noexcept {
    v2d a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
    for (int j = 0; j < Taps; j += 8) {
      const v2d c0 = loadD(c + j), c1 = loadD(c + j + 2), c2 = loadD(c + j + 4), c3 = loadD(c + j + 6);
      a0 += c0 * loadF(s0 + j);
      a1 += c1 * loadF(s0 + j + 2);
      a2 += c2 * loadF(s0 + j + 4);
      a3 += c3 * loadF(s0 + j + 6);
      b0 += c0 * loadF(s1 + j);
      b1 += c1 * loadF(s1 + j + 2);
      b2 += c2 * loadF(s1 + j + 4);
      b3 += c3 * loadF(s1 + j + 6);
    }
    const v2d ta = (a0 + a1) + (a2 + a3), tb = (b0 + b1) + (b2 + b3);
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
  void read(double pos, float, const LoopWrap*, float* v) const noexcept {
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
  void read(double pos, float, const LoopWrap* w, float* v) const noexcept {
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
  void read(double pos, float, const LoopWrap* w, float* v) const noexcept {
    const std::int64_t i = std::int64_t(pos);
    const float x = float(pos - double(i));
    if (src.plain(i - 1, i + 2) && (!w || (i - 1 >= w->first && i + 2 < std::int64_t(w->first) + w->length))) {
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

template <int N, int CH>
struct SincReader {
  using Core = SincCore<N>;
  const KernelSource<CH>& src;
  const typename Core::Tables& tables;
  explicit SincReader(const KernelSource<CH>& s) noexcept : src(s), tables(Core::tables()) {}

  void read(double pos, float ratio, const LoopWrap* w, float* v) const noexcept {
    alignas(32) double c[Core::Taps];
    const std::int64_t i = std::int64_t(pos);
    const float ar = std::fabs(ratio);
    if (ar <= 1.0f) Core::unitCoefficients(tables, pos - double(i), c);
    else Core::scaledCoefficients(tables, pos, i, 1.0 / double(ar), c);

    const std::int64_t lo = i - (N - 1);
    const std::int64_t hi = i + N;  // the pad tap is read too, with weight 0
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
    alignas(32) float taps[CH][Core::Taps];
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
