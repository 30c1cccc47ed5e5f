// Reading a sample block at a fractional position: the frame fetch with the loop crossfade,
// plain or loop-wrapped tap indices, and the seven interpolation levels of sample playback
// (none, linear, 4-point Hermite, Hann-windowed sinc of half-width 16, 32, 64 and 128).
#pragma once

#include <kvplug/wave/data.h>
#include <kvplug/wave/types.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace KVPlug::Synth {

enum class Interpolation : std::uint8_t { None = 0, Linear = 1, Hermite = 2, Sinc16 = 3, Sinc32 = 4, Sinc64 = 5, Sinc128 = 6 };
inline constexpr int InterpolationLevels = 7;
inline constexpr std::array<std::string_view, InterpolationLevels> interpolationNames = {
    "Default", "Linear", "Hermite", "Sinc16", "Sinc32", "Sinc64", "Sinc128"};

// Frames read on each side of trunc(position): taps i - before .. i + after.
constexpr int tapsBefore(int level) noexcept {
  return level <= 1 ? 0 : level == 2 ? 1 : (8 << (level - 2)) - 1;
}
constexpr int tapsAfter(int level) noexcept {
  return level == 0 ? 0 : level == 1 ? 1 : level == 2 ? 2 : (8 << (level - 2)) - 1;
}

// Hann-windowed sinc of half-width N with R entries per frame of distance:
// T[k] = sinc(k / R) * (0.5 + 0.5 cos(pi k / (N R))), k = 0 .. (N + 1) R - 1; T[N R] = 0 and
// entries past it are never read.
template <int N>
struct SincTable {
  static_assert(N == 16 || N == 32 || N == 64 || N == 128);
  static constexpr int HalfWidth = N;
  static constexpr int Resolution = N == 16 ? 128 : N == 32 ? 64 : 32;
  static constexpr int Size = (N + 1) * Resolution;
  static const double* values() noexcept;
};

// The blend of the frames around a loop's end with those one loop length earlier. Built from
// the crossfade segment: start = end - xfade, end = end + xfade, centre their mean, shift the
// loop length. An empty region (start >= end) crossfades nothing.
struct LoopCrossfade {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float centre = 0;
  std::uint32_t shift = 0;

  LoopCrossfade() noexcept = default;
  explicit LoopCrossfade(const Wave::SegmentBase& segment) noexcept
      : start(segment.end - segment.xfade),
        end(segment.end + segment.xfade),
        centre(float(std::uint32_t(start + end)) * 0.5f),
        shift(segment.end - segment.start) {}

  bool empty() const noexcept { return !(start < end); }
  bool contains(std::uint32_t j) const noexcept { return start <= j && j < end; }
};

// The loop [first, first + length) into which wrapped taps fold; length is at least 1.
struct LoopWrap {
  std::int32_t first = 0;
  std::int32_t length = 1;

  std::int64_t operator()(std::int64_t t) const noexcept {
    // Taps nearly always lie within a length of the loop: those are folded without a division.
    const std::int64_t d = t - first, n = length;
    if (d >= 0 && d < n) return t;
    if (d >= n && d < 2 * n) return t - n;
    if (d < 0 && d >= -n) return t + n;
    std::int64_t r = d % n;
    if (r < 0) r += n;
    return first + r;
  }
};

// One channel of a sample block as the interpolators see it: frames at or past `frames`
// (negative indices included, as they wrap to large unsigned values) read as 0.
struct SampleChannel {
  const float* samples = nullptr;
  std::uint32_t frames = 0;

  SampleChannel() noexcept = default;
  SampleChannel(const float* s, std::uint32_t n) noexcept : samples(s), frames(n) {}
  SampleChannel(const Wave::Data& data, unsigned channel) noexcept : samples(data.channel(channel)), frames(data.frames()) {}

  float operator[](std::uint32_t j) const noexcept { return j < frames ? samples[j] : 0.0f; }
};

// Frame j, crossfaded with frame j - shift inside the crossfade region.
inline float fetchSample(const SampleChannel& ch, std::uint32_t j, const LoopCrossfade& xf) noexcept {
  float v = ch[j];
  if (xf.start <= j && j < xf.end) {
    float t = ((float(j) - xf.centre) * 2.0f) / float(xf.end - xf.start);
    t = t * t;
    const float pv = ch[j - xf.shift];
    v = (1.0f - t) * pv + t * v;
  }
  return v;
}
inline float fetchSample(const Wave::Data& data, unsigned channel, std::uint32_t j, const LoopCrossfade& xf) noexcept {
  return fetchSample(SampleChannel(data, channel), j, xf);
}

// The value of one channel at `position` by the formulas of each level, taps read one by one
// in order; `wrap` null for plain taps. The sinc levels take the read increment `ratio` (wave
// frames per output frame). Playback kernels compute the same values faster.
float interpolate(Interpolation level, const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf,
                  const LoopWrap* wrap = nullptr) noexcept;

// The windowed sinc of half-width N: taps from max(0, i - (N - 1)) to i + N - 1, each weighted
// by the table entry at its distance scaled by 1 / max(|ratio|, 1); summed in double.
template <int N>
float sincTaps(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf) noexcept;
template <int N>
float sincTapsLooped(const SampleChannel& ch, double position, float ratio, const LoopCrossfade& xf,
                     const LoopWrap& wrap) noexcept;

} // namespace KVPlug::Synth
