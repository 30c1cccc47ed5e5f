// Helpers of the oscillator tests: waves made from a function, render contexts at a given
// output rate, and measurements of a rendered tone (its level at one frequency and what is
// left once that tone is taken out).
#pragma once

#include <kvplug/synth/oscillator.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace SynthTest {

struct TestWave {
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data;
};

// A wave of `frames` frames whose frame f of channel c is fn(f, c); play range the whole wave.
inline std::unique_ptr<TestWave> makeWave(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate,
                                          const std::function<float(std::uint32_t, int)>& fn, int rootKey = 60) {
  auto w = std::make_unique<TestWave>();
  w->info = KVPlug::Wave::DataInfo();
  w->info.rootKey = std::uint8_t(rootKey);
  w->info.sampleRate = rate;
  w->info.start = 0;
  w->info.end = frames;
  w->info.frames = frames;
  w->info.channels = channels;
  w->data = KVPlug::Wave::Data(frames, channels);
  for (int c = 0; c < channels; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) w->data.channel(c)[f] = fn(f, c);
  return w;
}

// A sine of `cyclesPerFrame` cycles per frame (amplitude `amp`), the channels phase-shifted.
inline std::unique_ptr<TestWave> sineWave(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate,
                                          double cyclesPerFrame, float amp = 0.5f) {
  return makeWave(frames, channels, rate, [=](std::uint32_t f, int c) {
    return float(amp * std::sin(2 * std::numbers::pi * cyclesPerFrame * f + c * 0.5));
  });
}

inline KVPlug::DSPContext contextAt(double rate) {
  KVPlug::DSPContext c;
  c.sampleRate = rate;
  c.samplePeriod = 1.0 / rate;
  c.rateRatio = 44100.0 / rate;
  c.inverseRateRatio = rate / 44100.0;
  return c;
}

// Least-squares fit of a sine and cosine at `cyclesPerFrame` (with a constant): the fitted
// amplitude and the rms of what remains.
struct ToneFit {
  double amplitude = 0;
  double residual = 0;
};
inline ToneFit fitTone(const float* x, std::size_t n, double cyclesPerFrame) {
  // Normal equations of [sin, cos, 1].
  double m[3][3] = {}, r[3] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2 * std::numbers::pi * cyclesPerFrame * double(i);
    const double b[3] = {std::sin(ph), std::cos(ph), 1.0};
    for (int a = 0; a < 3; ++a) {
      r[a] += b[a] * x[i];
      for (int c = 0; c < 3; ++c) m[a][c] += b[a] * b[c];
    }
  }
  // Gaussian elimination.
  for (int p = 0; p < 3; ++p) {
    for (int q = p + 1; q < 3; ++q) {
      const double f = m[q][p] / m[p][p];
      for (int c = p; c < 3; ++c) m[q][c] -= f * m[p][c];
      r[q] -= f * r[p];
    }
  }
  double s[3];
  for (int p = 2; p >= 0; --p) {
    double v = r[p];
    for (int c = p + 1; c < 3; ++c) v -= m[p][c] * s[c];
    s[p] = v / m[p][p];
  }
  ToneFit fit;
  fit.amplitude = std::hypot(s[0], s[1]);
  double e = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2 * std::numbers::pi * cyclesPerFrame * double(i);
    const double d = x[i] - (s[0] * std::sin(ph) + s[1] * std::cos(ph) + s[2]);
    e += d * d;
  }
  fit.residual = std::sqrt(e / double(n));
  return fit;
}

inline double rms(const float* x, std::size_t n) {
  double e = 0;
  for (std::size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
  return n ? std::sqrt(e / double(n)) : 0.0;
}

inline double dB(double ratio) { return 20 * std::log10(ratio); }

// Output buffers of `frames` frames per channel, filled with a marker value that no kernel writes.
struct Outputs {
  static constexpr float Marker = 12345.0f;
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
  Outputs(int channels, int frames) : buffers(channels, std::vector<float>(frames, Marker)) {
    for (auto& b : buffers) pointers.push_back(b.data());
  }
  float* const* data() const { return pointers.data(); }
  std::vector<float>& operator[](int c) { return buffers[c]; }
};

} // namespace SynthTest
