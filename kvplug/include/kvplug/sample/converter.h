// Decoders of stored sample words (PCM of 1 to 4 bytes, IEEE float and double, A-law, mu-law)
// into the planar float channels of the engine's sample blocks.
#pragma once

#include <kvlib/io/reader.h>
#include <kvlib/io/stream.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace KVPlug::Sample {

// Turns interleaved stored frames into floats. A frame is `step` samples side by side, channel
// 0 first; only the first min(channels, step) of them are decoded, into dst[c][index + n].
// Converters are small values: every source and stream keeps its own copy.
class Converter {
public:
  explicit Converter(std::uint64_t sampleSize) noexcept : m_sampleSize(sampleSize) {}
  Converter(const Converter&) = default;
  Converter& operator=(const Converter&) = default;
  virtual ~Converter() = default;

  // Bytes of one stored sample of one channel.
  std::uint64_t sampleSize() const noexcept { return m_sampleSize; }

  // Decodes `frames` frames lying in bytes[offset, offset + byteCount). With `reverse` the
  // frames are taken from the end of that range backwards, so dst receives them last frame
  // first; values keep their sign. The caller guarantees the bytes are there.
  virtual void convert(const void* bytes, std::uint64_t offset, std::uint64_t byteCount, float* const* dst,
                       std::uint32_t index, std::uint32_t frames, std::uint32_t step, std::uint32_t channels,
                       bool reverse) const noexcept = 0;

  // Reads and decodes whole frames from the stream, stopping at `frames` or at the first
  // frame the stream cannot complete; returns the frames stored. Entries past them are left
  // as they were.
  virtual std::uint32_t load(KVLib::IO::InStream& in, float* const* dst, std::uint32_t index, std::uint32_t frames,
                             std::uint32_t step, std::uint32_t channels) const = 0;

  // The same over a reader's stream; the reader's byte order plays no part.
  std::uint32_t read(KVLib::IO::Reader& reader, float* const* dst, std::uint32_t index, std::uint32_t frames,
                     std::uint32_t step, std::uint32_t channels) const {
    return load(reader.stream(), dst, index, frames, step, channels);
  }

private:
  std::uint64_t m_sampleSize;
};

namespace detail {

template <typename Order, typename U>
inline U loadWord(const std::uint8_t* p) noexcept {
  U u;
  std::memcpy(&u, p, sizeof u);
  return Order::order == KVLib::IO::BigEndian ? KVLib::IO::byteSwap(u) : u;
}

// The 16-bit linear values of the G.711 codes.
extern const std::array<std::int16_t, 256> alawTable;
extern const std::array<std::int16_t, 256> ulawTable;

} // namespace detail

// Integer PCM of N bytes: one byte is unsigned with 128 as zero; wider words are signed.
// Full scale is 2^(8N - 1), so the most negative word is exactly -1.
template <typename Order, unsigned N>
struct TPCMLoader {
  static_assert(N >= 1 && N <= 4);
  static constexpr std::uint64_t size() noexcept { return N; }
  float operator()(const std::uint8_t* p) const noexcept {
    if constexpr (N == 1) {
      return float(int(p[0]) - 128) * 0x1p-7f;
    } else if constexpr (N == 2) {
      return float(std::int16_t(detail::loadWord<Order, std::uint16_t>(p))) * 0x1p-15f;
    } else if constexpr (N == 3) {
      // The word in the top three bytes of an int32: its sign bit is the word's.
      const std::uint32_t w = Order::order == KVLib::IO::BigEndian
                                  ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
                                  : (std::uint32_t(p[2]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[0]) << 8);
      return float(std::int32_t(w)) * 0x1p-31f;
    } else {
      return float(std::int32_t(detail::loadWord<Order, std::uint32_t>(p))) * 0x1p-31f;
    }
  }
};

// Signed integers of `bytes` bytes (1 to 4), sign-extended from their top bit, shifted right
// by `shift` and scaled: for bit depths that are not whole bytes.
template <typename Order>
struct PCMLoader {
  std::uint32_t bytes = 2;
  std::uint32_t shift = 0;
  float scale = 0x1p-15f;

  std::uint64_t size() const noexcept { return bytes; }
  float operator()(const std::uint8_t* p) const noexcept {
    std::uint32_t w = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
      const std::uint32_t b = Order::order == KVLib::IO::BigEndian ? p[i] : p[bytes - 1 - i];
      w = (w << 8) | b;
    }
    const std::int32_t v = std::int32_t(w << (32 - 8 * bytes)) >> (32 - 8 * bytes);
    return float(v >> shift) * scale;
  }
};

// IEEE 754 single or double precision, the latter narrowed.
template <typename Order, typename T>
struct TFloatLoader {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  static constexpr std::uint64_t size() noexcept { return sizeof(T); }
  float operator()(const std::uint8_t* p) const noexcept {
    if constexpr (sizeof(T) == 4) {
      return std::bit_cast<float>(detail::loadWord<Order, std::uint32_t>(p));
    } else {
      return static_cast<float>(std::bit_cast<double>(detail::loadWord<Order, std::uint64_t>(p)));
    }
  }
};

// ITU-T G.711 codes, one byte each, expanded to 16-bit linear and scaled by 2^-15.
struct ALaw {
  static constexpr std::uint64_t size() noexcept { return 1; }
  float operator()(const std::uint8_t* p) const noexcept { return float(detail::alawTable[*p]) * 0x1p-15f; }
};
struct ULaw {
  static constexpr std::uint64_t size() noexcept { return 1; }
  float operator()(const std::uint8_t* p) const noexcept { return float(detail::ulawTable[*p]) * 0x1p-15f; }
};

namespace detail {

// Decodes frames at base, base + frameStep, ... (frameStep negative for reversed reading).
// Stride and width are compile-time where the callers are common, so the loops unroll.
template <typename Loader, std::uint32_t FixedStep>
inline void decodeFrames(const Loader& loader, const std::uint8_t* base, std::ptrdiff_t frameStep, float* const* dst,
                         std::uint32_t index, std::uint32_t frames, std::uint32_t step, std::uint32_t channels) noexcept {
  const std::ptrdiff_t sampleSize = static_cast<std::ptrdiff_t>(loader.size());
  if constexpr (FixedStep == 1) {
    float* d = dst[0] + index;
    for (std::uint32_t i = 0; i < frames; ++i) d[i] = loader(base + std::ptrdiff_t(i) * frameStep);
  } else if constexpr (FixedStep == 2) {
    float* d0 = dst[0] + index;
    float* d1 = dst[1] + index;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const std::uint8_t* p = base + std::ptrdiff_t(i) * frameStep;
      d0[i] = loader(p);
      d1[i] = loader(p + sampleSize);
    }
  } else {
    const std::uint32_t n = channels < step ? channels : step;
    for (std::uint32_t c = 0; c < n; ++c) {
      float* d = dst[c] + index;
      const std::uint8_t* p = base + std::ptrdiff_t(c) * sampleSize;
      for (std::uint32_t i = 0; i < frames; ++i) d[i] = loader(p + std::ptrdiff_t(i) * frameStep);
    }
  }
}

} // namespace detail

template <typename Loader>
class ConverterImpl final : public Converter {
public:
  ConverterImpl() noexcept : ConverterImpl(Loader{}) {}
  explicit ConverterImpl(Loader loader) noexcept : Converter(loader.size()), m_loader(loader) {}

  const Loader& loader() const noexcept { return m_loader; }

  void convert(const void* bytes, std::uint64_t offset, std::uint64_t byteCount, float* const* dst, std::uint32_t index,
               std::uint32_t frames, std::uint32_t step, std::uint32_t channels, bool reverse) const noexcept override {
    if (frames == 0 || step == 0) return;
    const std::ptrdiff_t frameBytes = static_cast<std::ptrdiff_t>(std::uint64_t(step) * m_loader.size());
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes) + offset;
    std::ptrdiff_t frameStep = frameBytes;
    if (reverse) {
      p += byteCount - std::uint64_t(frameBytes);
      frameStep = -frameBytes;
    }
    if (step == 1 && channels >= 1)
      detail::decodeFrames<Loader, 1>(m_loader, p, frameStep, dst, index, frames, step, channels);
    else if (step == 2 && channels >= 2)
      detail::decodeFrames<Loader, 2>(m_loader, p, frameStep, dst, index, frames, step, channels);
    else
      detail::decodeFrames<Loader, 0>(m_loader, p, frameStep, dst, index, frames, step, channels);
  }

  std::uint32_t load(KVLib::IO::InStream& in, float* const* dst, std::uint32_t index, std::uint32_t frames,
                     std::uint32_t step, std::uint32_t channels) const override {
    if (step == 0) return 0;
    const std::size_t frameBytes = std::size_t(step) * m_loader.size();
    // Whole frames per read; a frame is at most 255 channels of 8 bytes.
    constexpr std::size_t ChunkBytes = 1 << 16;
    const std::size_t chunkFrames = ChunkBytes / frameBytes > 0 ? ChunkBytes / frameBytes : 1;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[chunkFrames * frameBytes]);
    std::uint32_t done = 0;
    while (done < frames) {
      const std::size_t want = std::min<std::size_t>(chunkFrames, frames - done);
      const std::size_t got = in.read(buffer.get(), want * frameBytes);
      const auto whole = static_cast<std::uint32_t>(got / frameBytes);
      convert(buffer.get(), 0, whole * frameBytes, dst, index + done, whole, step, channels, false);
      done += whole;
      if (got < want * frameBytes) break;
    }
    return done;
  }

private:
  Loader m_loader;
};

} // namespace KVPlug::Sample
