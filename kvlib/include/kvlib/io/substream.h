// Streams made of other streams: a window of a parent, and a concatenation of a parent's ranges.
#pragma once

#include <kvlib/io/stream.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace KVLib::IO {

// A window of `length` bytes starting at the parent's current position, with
// positions 0 .. length. It first reads what the parent's buffer already holds, in
// place, and refills a buffer of its own through the parent, so that it never writes
// the parent's buffer (which may be a caller's read-only memory). While the window
// is in use the parent is read only through it, and the parent stays wherever the
// window's reads left it.
class SubInStream : public InStream {
public:
  SubInStream(InStream& parent, std::int64_t length);
  ~SubInStream() override;

  InStream& parent() const noexcept { return m_parent; }
  // The parent's position where the window starts.
  std::int64_t start() const noexcept { return m_start; }
  std::int64_t length() const noexcept { return m_length; }

protected:
  std::int64_t rawRemaining() override;
  std::size_t rawRead(void* dst, std::size_t n) override;
  std::int64_t rawSeek(std::int64_t offset, int whence) override;
  std::uint8_t* refillBuffer() override;

private:
  static constexpr std::int64_t BufferSize = 4096;

  // Serves the window from what the parent's buffer already holds after the
  // parent's position, moving the parent past it. Later fetches go through the
  // parent one raw call at a time, so parent and window stay in step.
  void adoptParentBuffer();

  std::unique_ptr<std::uint8_t[]> m_storage;  // made at the first refill
  InStream& m_parent;
  std::int64_t m_start;
  std::int64_t m_length;
};

// Reads as the concatenation of the parent's ranges [offset, offset + length),
// in order. The parent's position never changes.
class GatherInStream : public InStream {
public:
  struct Segment {
    std::int64_t offset;
    std::int64_t length;
  };

  GatherInStream(InStream& parent, std::vector<Segment> segments);

protected:
  std::int64_t rawRemaining() override { return m_total - m_gatherPosition; }
  std::size_t rawRead(void* dst, std::size_t n) override;
  // Targets outside [0, total] throw std::invalid_argument "Bad seek offset".
  std::int64_t rawSeek(std::int64_t offset, int whence) override;

private:
  static constexpr std::int64_t BufferSize = 4096;

  std::unique_ptr<std::uint8_t[]> m_storage;
  InStream& m_parent;
  std::vector<Segment> m_segments;
  std::int64_t m_gatherPosition = 0;
  std::int64_t m_total = 0;
  std::int64_t m_segmentStart = 0;
  std::size_t m_segmentIndex = 0;
};

} // namespace KVLib::IO
