// The disk streamer's worker for one open stream: it reads the wave's frames ahead of the voice
// into the voice's ring, plays the loop while it reads (jumps, turns, repetitions and the
// crossfade at the loop end), pads the range's end with silence for the voice's interpolation,
// and maps ring positions back to source frames.
#pragma once

#include <kvplug/sample/converter.h>
#include <kvplug/synth/streamer.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace KVPlug::Wave {

// Ring positions and the source frames read there, written by the streamer thread and read
// by the voice at any time (a sequence lock: the reader retries when a write overlapped).
class StreamPositionMap {
public:
  explicit StreamPositionMap(std::uint32_t entries);

  void clear() noexcept;
  void add(std::uint32_t ringPosition, std::uint32_t sourceFrame) noexcept;
  // The newest entry at or below the ring position, interpolated towards the entry written
  // after it; 0 when there is none.
  std::uint32_t lookup(std::uint32_t ringPosition) const noexcept;
  std::uint32_t size() const noexcept { return m_size; }

private:
  std::unique_ptr<std::atomic<std::uint64_t>[]> m_entries;
  std::uint32_t m_size;
  std::atomic<std::uint32_t> m_count{0};     // entries written since the last clear
  std::atomic<std::uint32_t> m_sequence{0};  // odd while a write is under way
};

class Streamer::Reader {
public:
  class XFConverter;

  Reader(Impl& owner, std::uint32_t bufferFrames);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Takes over a request: its stream, handle, loop, range, start and direction. The streamer
  // thread, before the handle can see the reader.
  void bind(Request& request);
  // Lets go of the stream once the voice has released the handle.
  void unbind() noexcept;

  // One cycle's reading. Never fails: a read that fails, or a source that ends before the
  // range does, ends the stream with silence, so that no voice waits for ever.
  KVLib::Async::Future<> fill();

  Handle* handle() const noexcept { return m_handle; }
  bool filling() const noexcept { return m_filling; }
  bool ended() const noexcept { return m_ended.load(std::memory_order_acquire); }
  bool released() const noexcept { return m_released.load(std::memory_order_acquire); }
  StreamBuffer& ring() noexcept { return m_ring; }

  // The voice's side.
  std::uint32_t tail() const noexcept { return m_tail.load(std::memory_order_acquire); }
  std::uint32_t head() const noexcept { return m_head.load(std::memory_order_relaxed); }
  // Never moves the head back: the voice and the binding streamer thread may both raise it.
  void setHead(std::uint32_t head) noexcept {
    std::uint32_t h = m_head.load(std::memory_order_relaxed);
    while (std::int32_t(head - h) > 0 && !m_head.compare_exchange_weak(h, head, std::memory_order_release))
      ;
  }
  void markReleased() noexcept { m_released.store(true, std::memory_order_release); }
  // Posts a loop change; false when an earlier one is still waiting to be taken.
  bool postSegment(const SegmentBase& segment) noexcept;
  std::uint32_t sourcePosition(std::uint32_t ringPosition) const noexcept { return m_map.lookup(ringPosition); }

  // The loop as reading in this direction over this range uses it: a loop that lies wholly
  // before the start of the reading is dropped, and reversed reading swaps Forward and Backward.
  static SegmentBase adjust(const SegmentBase& loop, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                            bool reverse) noexcept;

private:
  struct Region {
    std::uint32_t start;
    std::uint32_t end;
  };

  std::uint32_t freeFrames(std::uint32_t head) const noexcept;
  void takeSegment(const SegmentBase& segment, bool adjustIt) noexcept;
  bool loopStep() noexcept;
  Region region() const noexcept;
  void setCrossfade() noexcept;
  void publish(std::uint32_t tail) noexcept;
  void padEnd() noexcept;
  void notify() noexcept;
  void endWithSilence(const char* why) noexcept;

  std::shared_ptr<Stream> m_stream;
  Handle* m_handle = nullptr;
  SegmentBase m_segment;
  std::uint32_t m_rangeStart = 0;
  std::uint32_t m_rangeEnd = 0;
  std::uint32_t m_position = 0;  // the next source frame to read; reversed: one past it
  std::uint32_t m_margin = 0;
  std::int32_t m_direction = 1;
  Impl* m_owner;
  Cursor m_cursor;
  StreamBuffer m_ring;
  std::atomic<std::uint32_t> m_head{0};
  std::atomic<std::uint32_t> m_tail{0};
  StreamPositionMap m_map;
  SegmentBase m_pendingSegment;
  std::atomic<bool> m_segmentPending{false};
  std::int32_t m_loopsDone = 0;
  std::uint32_t m_lastNotified = 0;
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_released{false};
  bool m_reverse = false;
  bool m_filling = false;
  // The crossfade window of the active loop.
  std::uint32_t m_xfStart = 0;
  std::uint32_t m_xfEnd = 0;
  std::uint32_t m_loopLength = 0;
  std::uint32_t m_xfCentre = 0;
  std::unique_ptr<XFConverter> m_xfConverter;  // rebuilt for each crossfade read
};

// Blends the frames read one loop length before the loop-end side into the ring: at the loop
// end the ring holds the earlier frames, at the window's edges its own, so the jump from the
// loop end to the loop start joins matching material.
class Streamer::Reader::XFConverter final : public Sample::Converter {
public:
  struct Window {
    std::uint32_t xfStart;
    std::uint32_t xfEnd;
    std::uint32_t loopLength;
    std::uint32_t xfCentre;
    std::uint32_t first;      // the loop-end side frame the blended frames begin at
    std::uint32_t count;      // frames blended
    std::uint32_t ringStart;  // ring position of the first frame in the ring's order
    bool reverse;             // stored last frame first
  };

  XFConverter(const Sample::Converter& inner, float* const* scratch, std::uint32_t mask, const Window& window) noexcept
      : Sample::Converter(inner.sampleSize()), m_inner(&inner), m_scratch{scratch[0], scratch[1]}, m_mask(mask),
        m_window(window) {}

  void convert(const void* bytes, std::uint64_t offset, std::uint64_t byteCount, float* const* dst,
               std::uint32_t index, std::uint32_t frames, std::uint32_t step, std::uint32_t channels,
               bool reverse) const noexcept override;
  std::uint32_t load(KVLib::IO::InStream&, float* const*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) const override {
    return 0;
  }

private:
  const Sample::Converter* m_inner;
  float* m_scratch[2];
  std::uint32_t m_mask;
  Window m_window;
};

} // namespace KVPlug::Wave
