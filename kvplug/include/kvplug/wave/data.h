// Decoded sample blocks: planar 32-bit floats with 64 zero samples around every channel, so
// that interpolating readers may look 64 frames past either end of a channel without a test.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KVPlug::Wave {

class Data;

// Channel pointers at one frame offset of a block, with a frame count. It does not own the
// samples: it lives only while the block it was made from is held.
class DataView {
public:
  // One pointer per channel, inline for up to two channels.
  class Pointers {
  public:
    Pointers() noexcept = default;
    explicit Pointers(std::size_t channels) { resize(channels); }
    Pointers(const Pointers& o) { *this = o; }
    Pointers& operator=(const Pointers& o);

    void resize(std::size_t channels);
    std::size_t size() const noexcept { return m_size; }
    float* const* data() const noexcept { return m_size <= 2 ? m_inline.data() : m_heap.data(); }
    float** data() noexcept { return m_size <= 2 ? m_inline.data() : m_heap.data(); }
    float* operator[](std::size_t c) const noexcept { return data()[c]; }
    float*& operator[](std::size_t c) noexcept { return data()[c]; }

  private:
    std::array<float*, 2> m_inline{};
    std::vector<float*> m_heap;
    std::size_t m_size = 0;
  };

  DataView() noexcept = default;
  DataView(Pointers pointers, std::uint32_t frames) noexcept
      : m_pointers(std::move(pointers)), m_frames(frames), m_channels(static_cast<std::uint8_t>(m_pointers.size())) {}
  // Frames offset .. offset + frames of every channel of `data`.
  DataView(const Data& data, std::uint32_t offset, std::uint32_t frames);
  explicit DataView(const Data& data);

  float* channel(std::size_t c) const noexcept { return m_pointers[c]; }
  float* const* pointers() const noexcept { return m_pointers.data(); }
  std::uint32_t frames() const noexcept { return m_frames; }
  std::uint8_t channels() const noexcept { return m_channels; }

private:
  Pointers m_pointers;
  std::uint32_t m_frames = 0;
  std::uint8_t m_channels = 0;
};

// Sample f of channel c lies at storage[64 + c * stride + f]. The 64 floats before channel 0
// and the 64 after each channel are zero once made; the samples themselves are left to the
// creator to fill.
class Data {
public:
  static constexpr std::uint32_t Guard = 64;
  // The most samples (frames times channels) one block may hold, 8 GiB of floats: a header
  // that asks for more is damaged, or the wave is one to stream rather than to load.
  static constexpr std::uint64_t MaxSamples = std::uint64_t(1) << 31;

  // std::length_error "Sample too large" when frames times channels pass MaxSamples; what
  // every block checks before it allocates, and what a decoder that grows its own storage
  // checks as it grows.
  static void checkSize(std::uint64_t frames, std::uint64_t channels);

  // The empty block: 0 frames, stride 64, 2 channels, over one shared static block.
  Data() noexcept;
  Data(std::uint32_t frames, std::uint8_t channels);
  // stride = max(minStride, frames + 64); streamed reads ask for a power of two.
  Data(std::uint32_t frames, std::uint32_t minStride, std::uint8_t channels);
  // Adopts storage of at least channels * stride + 64 floats.
  Data(std::shared_ptr<float[]> storage, std::uint32_t frames, std::uint32_t stride, std::uint8_t channels,
       bool zeroGuards);
  // A deep copy of frames offset .. offset + count (limited to the block) of every channel;
  // std::out_of_range "invalid offset" when offset lies beyond the last frame.
  Data(const Data& source, std::uint32_t offset, std::uint32_t count);

  Data(const Data& other) : Data(other, 0, other.m_frames) {}
  Data(Data&& other) noexcept;
  Data& operator=(const Data& other);
  Data& operator=(Data&& other) noexcept;
  ~Data() = default;

  // Reverses frames offset .. offset + count (limited) of every channel in place;
  // std::out_of_range "Invalid sample offset" when offset is not below the frame count.
  void reverse(std::uint32_t offset, std::uint32_t count);
  // A block sharing this storage that shows frames offset .. offset + count (limited) with
  // the same stride; "Invalid sample offset" as for reverse.
  Data view(std::uint32_t offset, std::uint32_t count) const;
  DataView::Pointers channelPointers(std::uint32_t offset = 0) const;

  float* channel(std::size_t c) const noexcept { return m_storage.get() + Guard + c * m_stride; }
  float* operator[](std::size_t c) const noexcept { return channel(c); }
  std::uint32_t frames() const noexcept { return m_frames; }
  std::uint32_t stride() const noexcept { return m_stride; }
  std::uint8_t channels() const noexcept { return m_channels; }
  // The storage, starting 64 floats before channel 0.
  const std::shared_ptr<float[]>& storage() const noexcept { return m_storage; }
  bool hasStorage() const noexcept { return m_storage != nullptr; }

  // Same frame and channel counts and equal samples, whatever the strides.
  friend bool operator==(const Data& a, const Data& b) noexcept;

private:
  void zeroGuards() noexcept;

  std::shared_ptr<float[]> m_storage;
  std::uint32_t m_frames = 0;
  std::uint32_t m_stride = Guard;
  std::uint8_t m_channels = 0;
};

inline DataView::DataView(const Data& data, std::uint32_t offset, std::uint32_t frames)
    : DataView(data.channelPointers(offset), frames) {}
inline DataView::DataView(const Data& data) : DataView(data, 0, data.frames()) {}

} // namespace KVPlug::Wave
