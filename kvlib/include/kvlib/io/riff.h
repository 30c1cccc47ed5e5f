// Scopes for one chunk of a RIFF-style container: an id, a 32-bit size, the payload, a pad byte.
//
// Reading: a RiffChunk reads the header, and when it closes it checks that its
// handler stayed inside the payload and skips to the (aligned) end. Writing: a
// ChunkWriter writes the header, and when it closes it patches the size and pads
// to an even length. Both close at the end of their scope, and both may throw
// from there, unless another exception is already in flight.
#pragma once

#include <kvlib/io/fourcc.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/substream.h>
#include <kvlib/io/writer.h>

#include <cstdint>
#include <string>

namespace KVLib::IO {

class RiffChunk {
public:
  // An empty scope: closing it does nothing.
  RiffChunk() noexcept = default;
  // Reads a header at the reader's position: the id in character order, the
  // size in the reader's order. A truncated header throws "eof".
  explicit RiffChunk(Reader& reader, std::uint32_t alignment = 2);
  // For callers that read the header themselves: the payload runs from the
  // reader's position for `size` bytes.
  RiffChunk(Reader& reader, std::int64_t start, fourcc id, std::uint64_t size, std::uint32_t alignment = 2);

  RiffChunk(RiffChunk&& other) noexcept;
  RiffChunk(const RiffChunk&) = delete;
  RiffChunk& operator=(const RiffChunk&) = delete;

  // Closes the chunk (see close), silently while another exception is in
  // flight, so a failure inside the chunk is not masked by a second one.
  ~RiffChunk() noexcept(false);

  Reader& reader() const noexcept { return *m_reader; }
  fourcc id() const noexcept { return m_id; }
  // The position of the header.
  std::int64_t start() const noexcept { return m_start; }
  // The position after the payload (before any pad byte).
  std::int64_t end() const noexcept { return m_end; }
  std::uint32_t alignment() const noexcept { return m_alignment; }

  std::uint64_t remaining() const noexcept;
  bool hasMore() const noexcept { return remaining() > 0; }
  // The payload from the position to the end, as bytes in a text.
  std::string readRest();

  // Throws std::runtime_error "Stream read past end of chunk" when the reader
  // stands beyond the payload; otherwise seeks to the end, rounded up to the
  // alignment. Afterwards the scope is empty.
  void close();

private:
  Reader* m_reader = nullptr;
  std::int64_t m_start = 0;
  fourcc m_id;
  std::int64_t m_end = 0;
  std::uint32_t m_alignment = 0;
};

namespace Detail {
struct SubReaderStream {
  SubInStream window;
};
} // namespace Detail

// A reader of a chunk's remaining payload alone: a nested parser handed one sees
// the end of its stream at the chunk's end. Destroy it before the chunk.
class SubReader : private Detail::SubReaderStream, public Reader {
public:
  explicit SubReader(RiffChunk& chunk);

  SubInStream& window() noexcept { return Detail::SubReaderStream::window; }
};

// Writes one chunk; the payload goes through the ChunkWriter itself (a Writer in
// the chunk's order) or through the writer it was opened on.
class ChunkWriter : public Writer {
public:
  // Opens the chunk at the writer's position (after one zero byte when that is
  // odd), with the size in the writer's order or in the given one.
  ChunkWriter(Writer& writer, fourcc id);
  ChunkWriter(Writer& writer, fourcc id, ByteOrder order);

  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // Closes the chunk; while another exception is in flight the size is still
  // patched but failures are swallowed.
  ~ChunkWriter() noexcept(false);

  // Patches the size and writes the pad byte. A payload of 4 GiB or more cannot
  // be described by the size field and throws std::length_error (the size field
  // is then left at 0); write failures of the stream pass on. Afterwards the
  // chunk is closed, and closing again does nothing.
  void close();

  fourcc id() const noexcept { return m_id; }
  std::int64_t sizePosition() const noexcept { return m_sizePosition; }
  bool isOpen() const noexcept { return m_open; }

private:
  std::int64_t m_sizePosition = 0;
  fourcc m_id;
  bool m_open = true;
};

} // namespace KVLib::IO
