// Pitch detection: a YIN estimator over fixed blocks of 1024 samples, and the root key and
// fine tune a detected frequency stands for.
#pragma once

#include <kvplug/wave/data.h>

#include <cstdint>
#include <memory>

namespace KVPlug {

// A detected or stored root pitch.
struct RootInfo {
  std::uint8_t key = 255;  // MIDI key, 255 = none
  std::int8_t fine = 0;    // cents, -50..50
  friend bool operator==(const RootInfo&, const RootInfo&) = default;
};

namespace Wave {

class PitchDetector {
public:
  enum class Type : std::uint32_t { Yin = 0 };

  struct Estimate {
    float frequency = 0;    // Hz, 0 = none
    float probability = 0;  // 0..1
  };

  static constexpr std::uint32_t BufferSize = 1024;

  class Impl {
  public:
    explicit Impl(double sampleRate) noexcept : m_sampleRate(sampleRate) {}
    virtual ~Impl() = default;
    // The estimate of the whole buffer.
    virtual Estimate detect() noexcept = 0;

    // The first min(frames, 1024) frames of a mono view, or of a stereo view mixed to mono;
    // other channel counts leave the samples as they were. The rest of the buffer keeps the
    // samples of the feed before.
    void feed(const DataView& view) noexcept;

    const float* buffer() const noexcept { return m_buffer; }
    std::uint32_t filled() const noexcept { return m_filled; }
    double sampleRate() const noexcept { return m_sampleRate; }

  protected:
    alignas(32) float m_buffer[BufferSize] = {};
    std::uint32_t m_filled = 0;
    double m_sampleRate;
  };

  // Difference function, cumulative mean normalised difference, absolute threshold and
  // parabolic interpolation over lags 1..511.
  class Yin : public Impl {
  public:
    explicit Yin(double sampleRate) noexcept : Impl(sampleRate) {}
    Estimate detect() noexcept override;

    Estimate last() const noexcept { return m_last; }
    // The normalised difference of the last detection, lags 0..511.
    const float* difference() const noexcept { return m_difference; }

  private:
    alignas(32) float m_difference[BufferSize / 2] = {};
    double m_threshold = 0.2;
    Estimate m_last;
  };

  // std::invalid_argument "Invalid type" for a type other than Yin.
  explicit PitchDetector(double sampleRate, Type type = Type::Yin);
  PitchDetector(const PitchDetector&) = delete;
  PitchDetector& operator=(const PitchDetector&) = delete;
  ~PitchDetector();

  static constexpr std::uint32_t bufferSize() noexcept { return BufferSize; }
  void feed(const DataView& view) noexcept { m_impl->feed(view); }
  Estimate detect() noexcept { return m_impl->detect(); }
  Estimate analyse(const DataView& view) noexcept {
    m_impl->feed(view);
    return m_impl->detect();
  }

  const Impl& impl() const noexcept { return *m_impl; }

private:
  std::unique_ptr<Impl> m_impl;
};

// The key and fine tune of a frequency: key 255 and fine 0 when it is not above 0, or when it
// lies outside keys 1..127.
RootInfo rootFromFrequency(double frequency) noexcept;

} // namespace Wave
} // namespace KVPlug
