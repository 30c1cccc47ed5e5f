// RIFF-style chunk scopes.
#include <kvlib/io/riff.h>

#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace KVLib::IO {

// ---------------------------------------------------------------------------
// RiffChunk

namespace {

// Reads and writes chunks made of a four-character id, a 32-bit size and a payload. A reading
// chunk works out where its payload ends and, on close, moves the reader there, rounded up to the
// alignment. A writing chunk puts out a header with size zero and patches the real size in on
// close, so the payload must be written in between. Both destructors close a chunk that is still
// open, but the reading one leaves the stream alone while an exception is in flight.
std::int64_t payloadEnd(std::int64_t from, std::uint64_t size) {
  // Compared with the room left above from, because adding first could overflow the signed
  // position.
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - from))
    throw std::length_error("Chunk size out of range");
  return from + static_cast<std::int64_t>(size);
}

// The id for a message: zero bytes would cut the text short.
std::string printable(fourcc id) {
  std::string s = id.str();
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return s;
}

} // namespace

RiffChunk::RiffChunk(Reader& reader, std::uint32_t alignment)
    : m_reader(&reader), m_start(reader.position()), m_alignment(alignment) {
  try {
    m_id = reader.readFourcc();
    const auto size = reader.read<std::uint32_t>();
    m_end = payloadEnd(reader.position(), size);
  } catch (...) {
    m_reader = nullptr;   // a chunk that never opened has nothing to close
    throw;
  }
}

// For a header taken by other means: the reader must already stand on the first payload byte,
// since the end is counted from its position.
RiffChunk::RiffChunk(Reader& reader, std::int64_t start, fourcc id, std::uint64_t size, std::uint32_t alignment)
    : m_start(start), m_id(id), m_end(payloadEnd(reader.position(), size)), m_alignment(alignment) {
  m_reader = &reader;
}

// Clearing the source's reader leaves it closed, so only the new chunk moves the stream at the
// end.
RiffChunk::RiffChunk(RiffChunk&& o) noexcept
    : m_reader(std::exchange(o.m_reader, nullptr)), m_start(o.m_start), m_id(o.m_id), m_end(o.m_end),
      m_alignment(o.m_alignment) {}

RiffChunk::~RiffChunk() noexcept(false) {
  // close() can throw, and a second exception during unwinding would end the program.
  if (!m_reader || std::uncaught_exceptions() > 0) return;
  close();
}

std::uint64_t RiffChunk::remaining() const noexcept {
  if (!m_reader) return 0;
  const std::int64_t p = m_reader->position();
  return p < m_end ? static_cast<std::uint64_t>(m_end - p) : 0;
}

std::string RiffChunk::readRest() {
  return m_reader ? m_reader->readString(remaining()) : std::string();
}

void RiffChunk::close() {
  // Detached before the check below, so that after an overrun error the destructor does not throw
  // it again.
  Reader* reader = std::exchange(m_reader, nullptr);
  if (!reader) return;
  if (reader->position() > m_end) throw std::runtime_error("Stream read past end of chunk");
  std::int64_t target = m_end;
  if (m_alignment > 1) {
    // Padding counts from position 0 of the reader, not from the chunk: with alignment 4 an end at
    // 22 leaves rest 2 and moves the target to 24.
    const std::int64_t rest = target % m_alignment;
    if (rest) target += m_alignment - rest;
  }
  reader->seek(target, 0);
}

// ---------------------------------------------------------------------------
// SubReader

SubReader::SubReader(RiffChunk& chunk)
    : SubReaderStream{SubInStream(chunk.reader().stream(), static_cast<std::int64_t>(chunk.remaining()))},
      Reader(SubReaderStream::window, chunk.reader().order()) {}

// ---------------------------------------------------------------------------
// ChunkWriter

ChunkWriter::ChunkWriter(Writer& writer, fourcc id) : ChunkWriter(writer, id, writer.order()) {}

ChunkWriter::ChunkWriter(Writer& writer, fourcc id, ByteOrder order) : Writer(writer.stream(), order), m_id(id) {
  std::int64_t p = position();
  // A chunk starts at an even position: from 101 a zero byte moves it to 102, which puts the size
  // field at 106 and the payload at 110.
  if (p & 1) {
    write<std::uint8_t>(0);
    ++p;
  }
  write(id);
  write<std::uint32_t>(0);
  m_sizePosition = p + 4;
}

ChunkWriter::~ChunkWriter() noexcept(false) {
  if (!m_open) return;
  if (std::uncaught_exceptions() > 0) {
    // Still patch the size, so that what was written stays readable, but a
    // failure here must not end the program while another one is on its way.
    try {
      close();
    } catch (...) {
    }
    return;
  }
  close();
}

void ChunkWriter::close() {
  if (!m_open) return;
  // Cleared before anything can throw, so the destructor does not repeat a failed close.
  m_open = false;
  // The 4 is the size field itself: with the field at 106 and the position at 125, the payload is
  // 15 bytes.
  const std::int64_t size = position() - m_sizePosition - 4;
  if (size < 0)
    throw std::length_error("Chunk '" + printable(m_id) + "' closed before the end of its header");
  if (size > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    throw std::length_error("Chunk '" + printable(m_id) + "' is too large for its 32-bit size: " +
                            std::to_string(size) + " bytes");
  // writeAt copies raw bytes, so the byte order has to be applied here.
  const std::uint32_t field = inOrder(static_cast<std::uint32_t>(size), m_order);
  writeAt(m_sizePosition, &field, sizeof field);
  // The pad byte comes after the size is fixed and is not counted in it.
  if (position() & 1) write<std::uint8_t>(0);
}

} // namespace KVLib::IO
