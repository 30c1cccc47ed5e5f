// Byte streams over memory: reading caller-owned bytes, writing into a growable vector.
#pragma once

#include <kvlib/io/stream.h>

#include <cstdint>
#include <vector>

namespace KVLib::IO {

// Reads memory that the caller keeps alive for the stream's lifetime, and never writes it
// (windows of the stream refill buffers of their own). The whole range is the buffer, so
// every seek inside it is served without a raw call.
class ByteInStream : public InStream {
public:
  ByteInStream(const void* data, std::int64_t size) noexcept;

  // Turns end-relative seeks into absolute ones; a target outside [0, size]
  // stands at the end.
  std::int64_t seek(std::int64_t offset, int whence) override;

protected:
  std::int64_t rawRemaining() override { return 0; }
  std::size_t rawRead(void*, std::size_t) override { return 0; }
  std::int64_t rawSeek(std::int64_t offset, int whence) override;

private:
  std::int64_t m_size;
};

// Collects written bytes in memory. A seek past the end followed by a write
// leaves zero bytes in the gap.
class ByteStream : public OutStream {
public:
  ByteStream() = default;
  ~ByteStream() override;

  // The bytes written so far (buffered ones included).
  const std::vector<std::uint8_t>& data() {
    flush();
    return m_data;
  }
  // Moves the bytes out and leaves an empty stream at position 0.
  std::vector<std::uint8_t> release();

protected:
  std::size_t rawWrite(const void* src, std::size_t n) override;
  std::int64_t rawSeek(std::int64_t offset, int whence) override;

private:
  std::vector<std::uint8_t> m_data;
  std::int64_t m_rawPosition = 0;
};

} // namespace KVLib::IO
