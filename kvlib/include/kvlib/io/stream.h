// Buffered byte-stream bases: every byte reader and writer of the library stands on these.
//
// Positions, offsets and sizes are signed 64-bit byte counts. A seek origin
// (whence) is 0 from the start, 1 from the current position, 2 from the end.
// A concrete stream supplies a few raw operations; the base does the buffering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KVLib::IO {

class iostream_buffer;
class SubInStream;
class GatherInStream;

class InStream {
public:
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  virtual ~InStream();

  // Buffered seek; returns the new position.
  virtual std::int64_t seek(std::int64_t offset, int whence);

  // Copies up to n bytes and advances; fewer than n only at the end of the stream.
  std::size_t read(void* dst, std::size_t n) {
    if (static_cast<std::size_t>(m_fillEnd - m_readIndex) >= n) {
      if (n) std::memcpy(dst, m_buffer + m_readIndex, n);
      m_readIndex += static_cast<std::int64_t>(n);
      return n;
    }
    return readSlow(dst, n);
  }

  // Copies up to n bytes from an absolute position; the position does not move.
  std::size_t readAt(std::int64_t position, void* dst, std::size_t n);

  std::int64_t position() const noexcept { return m_basePosition + m_readIndex - m_baseIndex; }
  std::int64_t remaining() { return (m_fillEnd - m_readIndex) + rawRemaining(); }

protected:
  InStream() noexcept = default;
  // A stream that refills the buffer of `capacity` bytes.
  InStream(std::uint8_t* buffer, std::int64_t capacity, bool ownsBuffer) noexcept
      : m_buffer(buffer), m_store(buffer), m_capacity(capacity), m_ownsBuffer(ownsBuffer) {}

  // Bytes of the source after the raw position, not yet fetched.
  virtual std::int64_t rawRemaining() = 0;
  // Up to n bytes from the raw position; 0 only at the end.
  virtual std::size_t rawRead(void* dst, std::size_t n) = 0;
  // Moves the raw position; returns it.
  virtual std::int64_t rawSeek(std::int64_t offset, int whence) = 0;
  // Up to n bytes at an absolute position. The base seeks, reads through the
  // buffer and seeks back, so it replaces the buffer's content.
  virtual std::size_t rawReadAt(std::int64_t position, void* dst, std::size_t n);
  // Where a refill of `capacity` bytes goes, after which the buffer is read from there. Null for
  // a stream whose buffer is memory it reads but never writes; it is then at its end.
  virtual std::uint8_t* refillBuffer() { return m_store; }

  // The buffered bytes are read from m_buffer, which may be memory of the caller's; only
  // m_store, the stream's own, is ever written.
  const std::uint8_t* m_buffer = nullptr;
  std::uint8_t* m_store = nullptr;
  std::int64_t m_capacity = 0;
  std::int64_t m_readIndex = 0;
  std::int64_t m_fillEnd = 0;
  std::int64_t m_baseIndex = 0;
  std::int64_t m_basePosition = 0;
  bool m_ownsBuffer = false;
  bool m_atEnd = false;

private:
  std::size_t readSlow(void* dst, std::size_t n);
  // One fetch on behalf of a window sharing this buffer: at most one raw call,
  // so bytes the window asked for are never overwritten by a second refill.
  std::size_t fetchFor(void* dst, std::size_t n);

  friend class iostream_buffer;
  friend class SubInStream;
  friend class GatherInStream;
};

class OutStream {
public:
  static constexpr std::size_t BufferSize = 2048;

  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  virtual ~OutStream();

  // Appends bytes at the write position.
  void write(const void* src, std::size_t n) {
    if (BufferSize - m_count >= n) {
      if (n) std::memcpy(m_buffer + m_count, src, n);
      m_count += n;
      return;
    }
    writeSlow(src, n);
  }

  // Writes out the buffer and pushes it on to the medium. Write failures are
  // thrown here; a writer that must know its data arrived calls this (or the
  // concrete stream's close) rather than relying on a destructor.
  void flush();

  // Moves the write position; (0, 1) does nothing. Returns the write position.
  std::int64_t seek(std::int64_t offset, int whence);

  // Places bytes at an absolute position; the write position does not move.
  void writeAt(std::int64_t position, const void* src, std::size_t n);

  // Calls rawWrite until all n bytes are taken.
  std::size_t writeAll(const void* src, std::size_t n);

  std::int64_t position() const noexcept { return m_position + static_cast<std::int64_t>(m_count); }

protected:
  OutStream() noexcept = default;

  // Writes at the raw position; takes at least one byte of a non-empty request
  // or throws.
  virtual std::size_t rawWrite(const void* src, std::size_t n) = 0;
  virtual std::int64_t rawSeek(std::int64_t offset, int whence) = 0;
  // Writes at an absolute position outside the buffer; the base seeks there,
  // writes, and returns to the old end.
  virtual std::size_t writeAtRaw(std::int64_t position, const void* src, std::size_t n);
  virtual void rawFlush() {}

  std::uint8_t m_buffer[BufferSize];
  std::uint64_t m_count = 0;
  std::int64_t m_position = 0;   // raw position of the destination, the position of m_buffer[0]

private:
  void writeSlow(const void* src, std::size_t n);

  friend class iostream_buffer;
};

} // namespace KVLib::IO
