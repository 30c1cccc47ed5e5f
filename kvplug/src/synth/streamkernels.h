// The stream oscillator's playback loop: the samples it reads (the head forwards or reversed,
// the ring), the pitch follower, and the loop over frames, compiled once per set of kernels
// beside the RAM and wavetable kernels.
#pragma once

#include "kernelsets.h"

#include <cmath>
#include <cstdint>

namespace KVPlug::Synth::detail {

// The samples s(i) a kernel reads, i counted from the start of the play in its direction.
// taps() gives n samples from t0 on as one run in memory: in place where they lie so,
// else copied into `scratch` (samples before the play's start read as silence).
struct HeadForward {
  const float* p;
  float operator()(std::int64_t i) const noexcept { return p[i]; }
  const float* taps(std::int64_t t0, int n, float* scratch) const noexcept {
    if (t0 >= 0) return p + t0;
    for (int j = 0; j < n; ++j) scratch[j] = t0 + j < 0 ? 0.0f : p[t0 + j];
    return scratch;
  }
};
struct HeadReverse {
  const float* last;  // the head's last frame: s(0)
  float operator()(std::int64_t i) const noexcept { return last[-i]; }
  const float* taps(std::int64_t t0, int n, float* scratch) const noexcept {
    for (int j = 0; j < n; ++j) scratch[j] = t0 + j < 0 ? 0.0f : last[-(t0 + j)];
    return scratch;
  }
};
struct RingSamples {
  const float* p;
  std::uint32_t mask;
  float operator()(std::int64_t i) const noexcept { return p[std::uint32_t(i) & mask]; }
  const float* taps(std::int64_t t0, int n, float* scratch) const noexcept {
    const std::uint32_t at = std::uint32_t(t0) & mask;
    if (t0 >= 0 && std::uint64_t(at) + std::uint64_t(n) <= std::uint64_t(mask) + 1) return p + at;
    for (int j = 0; j < n; ++j) scratch[j] = t0 + j < 0 ? 0.0f : p[std::uint32_t(t0 + j) & mask];
    return scratch;
  }
};

// The running part of a block's render: where the frames go, the position and the pitch
// follower.
struct StreamPlay {
  float* out[2] = {nullptr, nullptr};
  int index = 0, end = 0;
  int period = 1, runLeft = 1;
  double position = 0;
  float value = 0, coeff = 0;
  const float* source = &zeroInput;
  float baseRatio = 1, centsOffset = 0;
  float lastCents = 0x1p-126f;  // the smallest normal float: nothing computed yet
  float ratio = 1;

  // One step of the pitch follower; the control value moves on every period frames.
  void step() noexcept {
    value = value * coeff + (1.0f - coeff) * *source;
    const float c = value - centsOffset;
    if (c != lastCents) {
      lastCents = c;
      ratio = std::pow(2.0f, c * (1.0f / 1200.0f)) * baseRatio;
    }
  }
  void nextFrame() noexcept {
    if (--runLeft == 0) {
      runLeft = period;
      if (source != &zeroInput) ++source;
    }
  }
};

} // namespace KVPlug::Synth::detail
