// YIN pitch estimation over blocks of 1024 samples.
#include <kvplug/wave/pitch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr std::uint32_t Lags = PitchDetector::BufferSize / 2;  // 512: lags 0..511, 512 products each

// Eight lags at a time: each lane sums its own lag's squares in increasing i, in single
// precision, so the result is that of the plain loop while the lanes run side by side.
typedef float Lanes __attribute__((vector_size(32)));

void differenceFunction(const float* x, float* d) noexcept {
  d[0] = 0;
  for (std::uint32_t tau = 1; tau < Lags; tau += 8) {
    Lanes acc = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t i = 0; i < Lags; ++i) {
      Lanes shifted;
      std::memcpy(&shifted, x + i + tau, sizeof shifted);
      const Lanes diff = x[i] - shifted;
      acc += diff * diff;
    }
    // Lanes past lag 511 read up to x[1030]: the buffer is padded, and those lanes are dropped.
    const std::uint32_t n = std::min<std::uint32_t>(8, Lags - tau);
    for (std::uint32_t l = 0; l < n; ++l) d[tau + l] = acc[l];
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
  // The difference reads 7 samples past the buffer in its last group of lanes.
  alignas(32) float x[BufferSize + 8];
  std::copy_n(m_buffer, BufferSize, x);
  std::fill_n(x + BufferSize, 8, 0.0f);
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
  const float probability = 1 - d[tau];

  double better;
  if (tau < Lags - 1) {
    better = tau + 0.5 * (d[tau + 1] - d[tau - 1]) / (2 * d[tau] - d[tau + 1] - d[tau - 1]);
  } else {
    better = d[tau] > d[tau - 1] ? tau - 1 : tau;
  }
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
