/*
 * Holds multichannel float samples in one aligned, reference-counted block, one channel after
 * another, with runs of zeros around each so that a reader may step a little past either end.
 * Copying a Data duplicates its samples, while view() shares the block, so a change through one
 * shows in the other. Moving hands the block over and leaves the source with no frames and no
 * channels.
 */
#include <kvplug/wave/data.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr std::size_t Alignment = 64;

// The block every empty Data shares: three guard runs, no samples. It is never freed.
alignas(Alignment) float emptyBlock[3 * Data::Guard];

std::shared_ptr<float[]> allocate(std::uint64_t floats) {
  // The product is divided back to detect overflow. The samples stay uninitialised, and memory
  // from aligned new must go back through the matching aligned delete.
  const std::uint64_t bytes = floats * sizeof(float);
  if (bytes / sizeof(float) != floats || bytes > std::uint64_t(PTRDIFF_MAX)) throw std::bad_alloc();
  auto* p = static_cast<float*>(::operator new(static_cast<std::size_t>(bytes), std::align_val_t(Alignment)));
  return std::shared_ptr<float[]>(p, [](float* q) { ::operator delete(q, std::align_val_t(Alignment)); });
}

std::uint32_t strideFor(std::uint32_t frames, std::uint32_t minStride) {
  // Added in 64 bits, so a frame count near the 32-bit limit throws instead of wrapping to a tiny
  // stride.
  const std::uint64_t stride = std::max<std::uint64_t>(minStride, std::uint64_t(frames) + Data::Guard);
  if (stride > 0xFFFFFFFFu) throw std::bad_alloc();
  return static_cast<std::uint32_t>(stride);
}

} // namespace

DataView::Pointers& DataView::Pointers::operator=(const Pointers& o) {
  if (this != &o) {
    m_inline = o.m_inline;
    m_heap = o.m_heap;
    m_size = o.m_size;
  }
  return *this;
}

void DataView::Pointers::resize(std::size_t channels) {
  // One or two channels need no heap vector, so mono and stereo avoid the allocation.
  if (channels > 2) m_heap.resize(channels);
  m_size = channels;
}

// Two channels of stride Guard plus one more Guard make exactly the three runs of the shared
// block.
Data::Data() noexcept
    // Aliasing an empty owner: no control block, nothing to release.
    : m_storage(std::shared_ptr<float[]>(), emptyBlock), m_frames(0), m_stride(Guard), m_channels(2) {
  // Concurrent empty blocks may all be made at once; the stores must not race.
  for (float& f : emptyBlock) std::atomic_ref<float>(f).store(0.0f, std::memory_order_relaxed);
}

Data::Data(std::uint32_t frames, std::uint8_t channels) : Data(frames, 0, channels) {}

void Data::checkSize(std::uint64_t frames, std::uint64_t channels) {
  // Divides instead of multiplying, so the test itself cannot overflow.
  if (channels != 0 && frames > MaxSamples / channels) throw std::length_error("Sample too large");
}

Data::Data(std::uint32_t frames, std::uint32_t minStride, std::uint8_t channels)
    : m_frames(frames), m_stride(strideFor(frames, minStride)), m_channels(channels) {
  checkSize(frames, channels);
  // One Guard leads the block and each stride ends in another, so neighbouring channels share the
  // run between them. The sample values are left for the caller to fill.
  m_storage = allocate(std::uint64_t(channels) * m_stride + Guard);
  zeroGuards();
}

// Adopts storage laid out by the caller, who must provide channels * stride + Guard floats. With
// zero false, the guards keep what they hold.
Data::Data(std::shared_ptr<float[]> storage, std::uint32_t frames, std::uint32_t stride, std::uint8_t channels,
           bool zero)
    : m_storage(std::move(storage)), m_frames(frames), m_stride(stride), m_channels(channels) {
  if (std::uint64_t(stride) < std::uint64_t(frames) + Guard) throw std::invalid_argument("Stride too small for the guards");
  if (zero) zeroGuards();
}

Data::Data(const Data& source, std::uint32_t offset, std::uint32_t count) {
  if (offset > source.m_frames) throw std::out_of_range("invalid offset");
  // An offset equal to the frame count is allowed and gives an empty copy. Subtracting first keeps
  // a huge count from overflowing.
  const std::uint32_t n = std::min(count, source.m_frames - offset);
  Data copy(n, source.m_channels);
  for (std::size_t c = 0; c < source.m_channels; ++c)
    if (n) std::memcpy(copy.channel(c), source.channel(c) + offset, std::size_t(n) * sizeof(float));
  *this = std::move(copy);
}

Data::Data(Data&& other) noexcept
    : m_storage(std::move(other.m_storage)), m_frames(other.m_frames), m_stride(other.m_stride), m_channels(other.m_channels) {
  // The storage is gone, so the counts must say so; loops over channels then do nothing.
  other.m_frames = 0;
  other.m_channels = 0;
}

Data& Data::operator=(const Data& other) {
  // The copy is complete before anything is replaced, so a failed allocation leaves this object as
  // it was.
  if (this != &other) *this = Data(other, 0, other.m_frames);
  return *this;
}

Data& Data::operator=(Data&& other) noexcept {
  // Without this test, a move onto itself would clear its own counts.
  if (this != &other) {
    m_storage = std::move(other.m_storage);
    m_frames = other.m_frames;
    m_stride = other.m_stride;
    m_channels = other.m_channels;
    other.m_frames = 0;
    other.m_channels = 0;
  }
  return *this;
}

void Data::zeroGuards() noexcept {
  float* p = m_storage.get();
  std::fill_n(p, Guard, 0.0f);
  // Before each channel too: a stride longer than frames + Guard leaves a gap between one
  // channel's trailing guard and the next channel's leading one.
  for (std::size_t c = 0; c < m_channels; ++c) {
    std::fill_n(channel(c) - Guard, Guard, 0.0f);
    std::fill_n(channel(c) + m_frames, Guard, 0.0f);
  }
}

// Works in place on the shared block, so views see the change. Here an offset equal to the frame
// count throws, and so does an empty Data.
void Data::reverse(std::uint32_t offset, std::uint32_t count) {
  if (offset >= m_frames) throw std::out_of_range("Invalid sample offset");
  const std::uint32_t n = std::min(count, m_frames - offset);
  for (std::size_t c = 0; c < m_channels; ++c) std::reverse(channel(c) + offset, channel(c) + offset + n);
}

Data Data::view(std::uint32_t offset, std::uint32_t count) const {
  if (offset >= m_frames) throw std::out_of_range("Invalid sample offset");
  Data v;
  // Shares ownership with the original while pointing offset floats further in; with the stride
  // unchanged, that shifts every channel alike. Next to a view's edges lie the original's
  // neighbouring samples, not necessarily zeros.
  v.m_storage = std::shared_ptr<float[]>(m_storage, m_storage.get() + offset);
  v.m_frames = std::min(count, m_frames - offset);
  v.m_stride = m_stride;
  v.m_channels = m_channels;
  return v;
}

// The pointers do not keep the block alive, so a Data that owns it must outlast them.
DataView::Pointers Data::channelPointers(std::uint32_t offset) const {
  DataView::Pointers p(m_channels);
  for (std::size_t c = 0; c < m_channels; ++c) p[c] = channel(c) + offset;
  return p;
}

// Compares sample values and leaves stride and guards out. A NaN makes two blocks unequal, except
// when an object is compared with itself.
bool operator==(const Data& a, const Data& b) noexcept {
  if (&a == &b) return true;
  if (a.m_frames != b.m_frames || a.m_channels != b.m_channels) return false;
  for (std::size_t c = 0; c < a.m_channels; ++c)
    if (!std::equal(a.channel(c), a.channel(c) + a.m_frames, b.channel(c))) return false;
  return true;
}

} // namespace KVPlug::Wave
