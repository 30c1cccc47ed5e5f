// Level meters the editor shows: a peak meter that follows the largest magnitude with a 100 ms
// smoothing, and an RMS meter published over 30 ms windows. The audio thread updates them; the
// editor reads `level` alone, from another thread, hence its relaxed atomic.
#pragma once

#include <kvplug/audio/dspcontext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace KVPlug {

// A float one thread writes and another reads, with no order to keep: relaxed loads and stores,
// copyable so that meters fill vectors.
class MeterLevel {
public:
  MeterLevel(float v = 0) noexcept : m_value(v) {}
  MeterLevel(const MeterLevel& other) noexcept : m_value(float(other)) {}
  MeterLevel& operator=(const MeterLevel& other) noexcept { return *this = float(other); }
  MeterLevel& operator=(float v) noexcept {
    m_value.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator float() const noexcept { return m_value.load(std::memory_order_relaxed); }

private:
  static_assert(std::atomic<float>::is_always_lock_free, "the audio thread takes no lock");
  std::atomic<float> m_value;
};

struct PeakMeter {
  void reset() noexcept { level = 0.0f, peak = 0; }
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
    level = std::clamp((1 - k) * p + std::clamp(k * float(level), 0.0f, 2.0f), 0.0f, 2.0f);
  }

  MeterLevel level;
  float peak = 0;
};

struct RmsMeter {
  void reset() noexcept { level = 0.0f, sum = 0, count = 0; }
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

  MeterLevel level;
  float sum = 0;
  std::int32_t count = 0;
};

} // namespace KVPlug
