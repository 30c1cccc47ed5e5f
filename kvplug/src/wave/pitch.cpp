// YIN pitch estimation over blocks of 1024 samples.
#include <kvplug/wave/pitch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr std::uint32_t Lags = PitchDetector::BufferSize / 2;  // 512: lags 0..511, 512 products each

// Lags side by side in lanes: each lane sums its own lag's squares in increasing i, in single
// precision, so the result is that of the plain loop; four vectors of four keep the adds of
// different lags in flight together.
typedef float Lanes __attribute__((vector_size(16)));
constexpr std::uint32_t Width = 4;
constexpr std::uint32_t Group = 4 * Width;

inline Lanes load(const float* p) noexcept {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void differenceFunction(const float* x, float* d) noexcept {
  d[0] = 0;
  for (std::uint32_t tau = 1; tau < Lags; tau += Group) {
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    const float* y = x + tau;
    for (std::uint32_t i = 0; i < Lags; ++i) {
      const float xi = x[i];
      const Lanes d0 = xi - load(y + i), d1 = xi - load(y + i + Width), d2 = xi - load(y + i + 2 * Width),
                  d3 = xi - load(y + i + 3 * Width);
      a0 += d0 * d0;
      a1 += d1 * d1;
      a2 += d2 * d2;
      a3 += d3 * d3;
    }
    // Lanes past lag 511 read beyond the buffer's samples into its padding, and are dropped.
    const Lanes acc[4] = {a0, a1, a2, a3};
    for (std::uint32_t l = 0; l < Group && tau + l < Lags; ++l) d[tau + l] = acc[l / Width][l % Width];
  }
}

} // namespace

void PitchDetector::Impl::feed(const DataView& view) noexcept {
  const std::uint32_t n = std::min(view.frames(), BufferSize);
  if (view.channels() == 1) {
    std::copy_n(view.channel(0), n, m_buffer);
  } else if (view.channels() == 2) {
    const float* l = view.channel(0);
    const float* r = view.channel(1);
    for (std::uint32_t i = 0; i < n; ++i) m_buffer[i] = (l[i] + r[i]) * 0.5f;
  }
  m_filled = n;
}

PitchDetector::Estimate PitchDetector::Yin::detect() noexcept {
  // The difference reads up to 31 samples past the buffer in its last group of lanes.
  alignas(32) float x[BufferSize + Group];
  std::copy_n(m_buffer, BufferSize, x);
  std::fill_n(x + BufferSize, Group, 0.0f);
  float* d = m_difference;
  differenceFunction(x, d);

  // Cumulative mean normalised difference.
  d[0] = 1;
  float running = 0;
  for (std::uint32_t tau = 1; tau < Lags; ++tau) {
    running += d[tau];
    d[tau] = d[tau] * static_cast<float>(tau) / running;
  }

  // Absolute threshold, then the bottom of that dip.
  std::uint32_t tau = 2;
  while (tau < Lags && !(static_cast<double>(d[tau]) < m_threshold)) ++tau;
  if (tau == Lags) {
    m_last = {0, 0};
    return m_last;
  }
  while (tau + 1 < Lags && d[tau + 1] < d[tau]) ++tau;
  // A dip still falling at the last lag may bottom out beyond the range: its period is unknown,
  // and taking the last lag would report the boundary (sample rate / 511) for every lower tone.
  if (tau == Lags - 1) {
    m_last = {0, 0};
    return m_last;
  }
  const float probability = 1 - d[tau];
  const double better = tau + 0.5 * (d[tau + 1] - d[tau - 1]) / (2 * d[tau] - d[tau + 1] - d[tau - 1]);
  m_last = {static_cast<float>(m_sampleRate / better), probability};
  return m_last;
}

PitchDetector::PitchDetector(double sampleRate, Type type) {
  if (type != Type::Yin) throw std::invalid_argument("Invalid type");
  m_impl = std::make_unique<Yin>(sampleRate);
}

PitchDetector::~PitchDetector() = default;

RootInfo rootFromFrequency(double frequency) noexcept {
  if (!(frequency > 0) || !std::isfinite(frequency)) return {};
  const double x = std::log(frequency * (1.0 / 440.0)) * 17.31234049066756 + 69;
  const auto keyByte = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::int64_t>(x + 0.5) & 0xff));
  if (keyByte < -1 || keyByte == 0) return {};
  const auto fineByte = static_cast<std::int8_t>(
      static_cast<std::uint8_t>(static_cast<std::int64_t>((x - keyByte) * 100) & 0xff));
  const std::int8_t fine = std::clamp<std::int8_t>(fineByte, -50, 50);
  if (keyByte == -1) return {};
  return {static_cast<std::uint8_t>(keyByte), fine};
}

} // namespace KVPlug::Wave
