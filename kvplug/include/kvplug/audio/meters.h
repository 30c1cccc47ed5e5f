// Level meters the editor shows: a peak meter that follows the largest magnitude with a 100 ms
// smoothing, and an RMS meter published over 30 ms windows. The audio thread updates them; the
// editor reads `level` alone, a whole float.
#pragma once

#include <kvplug/audio/dspcontext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace KVPlug {

struct PeakMeter {
  void reset() noexcept { level = peak = 0; }
  // Every 16th frame is looked at: a peak meter need not see every sample.
  void accumulate(const float* samples, int frames) noexcept {
    if (!samples || frames <= 0) return;
    for (int i = 0; i < frames; i += 16) peak = std::max(peak, std::fabs(samples[i]));
  }
  void update(const DSPContext& context, const float* samples, int frames) noexcept {
    accumulate(samples, frames);
    decay(context, frames);
  }
  // The smoothing step without new samples.
  void decay(const DSPContext& context, int frames) noexcept {
    const float p = std::max(peak, 0.0f);
    peak = 0;
    const float t = float(context.sampleRate * 0.1);
    const float k = std::max((t - float(frames)) / t, 0.01f);
    level = std::clamp((1 - k) * p + std::clamp(k * level, 0.0f, 2.0f), 0.0f, 2.0f);
  }

  float level = 0;
  float peak = 0;
};

struct RmsMeter {
  void reset() noexcept { level = sum = 0, count = 0; }
  void accumulate(const float* samples, int frames) noexcept {
    if (!samples || frames <= 0) return;
    for (int i = 0; i < frames; ++i) sum += samples[i] * samples[i];
    count += std::int32_t(frames);
  }
  void update(const DSPContext& context, const float* samples, int frames) noexcept {
    accumulate(samples, frames);
    if (count > 0 && count >= std::int32_t(context.sampleRate * 0.03)) {
      level = std::clamp(std::sqrt(sum / float(count)), 0.0f, 2.0f);
      sum = 0, count = 0;
    }
  }

  float level = 0;
  float sum = 0;
  std::int32_t count = 0;
};

} // namespace KVPlug
