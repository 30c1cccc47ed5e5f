// The pieces the algorithmic reverbs are built of: a circular line and the smoothed random
// source that moves their modulated delays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KVPlug::FX::detail {

// A delay line; `pos` is where the next sample goes, so line[pos] is the oldest one.
struct Line {
  std::vector<float> buf;
  std::size_t pos = 0;

  explicit Line(std::size_t length) : buf(std::max<std::size_t>(length, 1), 0.0f) {}
  std::size_t size() const noexcept { return buf.size(); }
  float oldest() const noexcept { return buf[pos]; }
  void push(float v) noexcept {
    buf[pos] = v;
    if (++pos == buf.size()) pos = 0;
  }
  // d samples back from the next write, held to the line; d = 0 and d = size read the oldest.
  // Every index below lies in [0, 2 × size): one conditional subtraction wraps it.
  float at(std::size_t d) const noexcept {
    const std::size_t n = buf.size(), i = pos + n - std::min(d, n);
    return buf[i >= n ? i - n : i];
  }
  // Linear interpolation d samples back, d clamped to the line.
  float fractional(double d) const noexcept { return fractional(buf.data(), buf.size(), pos, d); }
  // The same on a line of n samples at buf whose next write goes to pos, for loops that keep
  // the position in a register. The indices lie far below 2^63: signed conversions suffice.
  static float fractional(const float* buf, std::size_t n, std::size_t pos, double d) noexcept {
    const double e = double(std::int64_t(n)) - std::clamp(d, 0.0, double(std::int64_t(n))) + double(std::int64_t(pos));
    const auto i = std::size_t(std::int64_t(e));
    const float t = float(e - double(std::int64_t(i)));
    const std::size_t i0 = i >= n ? i - n : i, i1 = i0 + 1 == n ? 0 : i0 + 1;
    return (1.0f - t) * buf[i0] + t * buf[i1];
  }
};

// White noise from a multiplicative generator, scaled by its depth and smoothed by a one-pole
// low-pass at fc.
struct RandomGen {
  std::uint32_t seed = 1;
  float depth = 0, smoothed = 0, factor = 0;

  RandomGen(int seedValue, double fc, float depthValue, double sampleRate) noexcept
      : seed(std::uint32_t(seedValue)), depth(std::clamp(depthValue, 0.0f, 1.0f)),
        factor(std::exp(float(-2.0 * 3.14159265358979 * std::clamp(fc, 0.0, 22050.0)) / float(sampleRate))) {}
  float step() noexcept {
    seed *= 16807u;
    const float raw = float(std::int32_t(seed)) * 4.656612873e-10f * depth;
    smoothed = (1.0f - factor) * raw + factor * smoothed;
    return smoothed;
  }
};

// A fractional-delay all-pass: feedback g on the value read d samples back.
inline float allpass(float* buf, std::size_t n, std::size_t& pos, float x, float g, double d) noexcept {
  const float v = Line::fractional(buf, n, pos, d);
  const float w = x + g * v;
  buf[pos] = w;
  if (++pos == n) pos = 0;
  return v - g * w;
}
inline float allpass(Line& l, float x, float g, double d) noexcept { return allpass(l.buf.data(), l.size(), l.pos, x, g, d); }

// The two-integrator stage of the reverbs' filters, coefficient g, states s0 and s2.
struct Stage {
  float lo, hi;
};
inline Stage integrators(float x, float g, float& s0, float& s2) noexcept {
  const float p = s0 + g * s2;
  const float b = s2 + g * (x - p - s2);
  const float lo = p + g * b;
  const float hi = x - lo - b;
  s0 = lo;
  s2 = b + g * hi;
  return {lo, hi};
}

// The coefficient of a filter edge at hz, held at a quarter turn below the lowest rates.
float edgeCoefficient(float hz, double sampleRate) noexcept;

} // namespace KVPlug::FX::detail
