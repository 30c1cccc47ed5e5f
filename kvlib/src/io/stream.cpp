// Buffering shared by every byte stream.
#include <kvlib/io/stream.h>

#include <algorithm>
#include <cstring>

namespace KVLib::IO {

namespace {

// A copy between a stream and a window that still reads its parent's buffer may have the
// same source and destination; memmove copes with that.
inline void copyBytes(void* dst, const void* src, std::size_t n) noexcept {
  if (n && dst != src) std::memmove(dst, src, n);
}

} // namespace

// ---------------------------------------------------------------------------
// InStream

InStream::~InStream() {
  if (m_ownsBuffer) delete[] m_store;
}

// Hands out the buffered bytes, then loops until n bytes are there or the source gives none; a
// result below n means the end was reached. The byte at m_baseIndex in the buffer has stream
// position m_basePosition, and m_readIndex and m_fillEnd bound the unread bytes. Each branch below
// must keep these in step.
std::size_t InStream::readSlow(void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t done = std::min<std::size_t>(n, static_cast<std::size_t>(m_fillEnd - m_readIndex));
  copyBytes(out, m_buffer + m_readIndex, done);
  m_readIndex += static_cast<std::int64_t>(done);

  while (done < n && !m_atEnd) {
    const std::size_t want = n - done;
    if (want >= static_cast<std::size_t>(m_capacity)) {
      // Large requests bypass the buffer.
      const std::size_t got = rawRead(out + done, want);
      if (got == 0) {
        m_atEnd = true;
        break;
      }
      // Drop the buffer so that no stale bytes stay addressable.
      m_basePosition = position() + static_cast<std::int64_t>(got);
      // The indices may be cleared only now, because position() above still needed their old
      // values.
      m_readIndex = m_fillEnd = m_baseIndex = 0;
      done += got;
    } else {
      // The store can be other memory than m_buffer, as in a window that still reads its parent's
      // bytes, so m_buffer is switched only once bytes have arrived.
      std::uint8_t* store = refillBuffer();
      const std::size_t got = store ? rawRead(store, static_cast<std::size_t>(m_capacity)) : 0;
      if (got == 0) {
        m_atEnd = true;
        break;
      }
      // The new fill begins where the old one ended: base 1000 with 4096 buffered bytes gives
      // 5096. This has to precede the change of m_fillEnd.
      m_basePosition += m_fillEnd - m_baseIndex;
      m_buffer = store;
      m_fillEnd = static_cast<std::int64_t>(got);
      m_readIndex = m_baseIndex = 0;
      const std::size_t take = std::min(want, got);
      copyBytes(out + done, m_buffer, take);
      m_readIndex = static_cast<std::int64_t>(take);
      done += take;
    }
  }
  return done;
}

// Serves a window with the bytes already buffered or, if there are none, with the result of a
// single raw read. It does not loop, so fewer than n bytes is no sign of the end; for n above zero
// only a result of 0 is.
std::size_t InStream::fetchFor(void* dst, std::size_t n) {
  const std::int64_t buffered = m_fillEnd - m_readIndex;
  if (buffered > 0) {
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(buffered));
    copyBytes(dst, m_buffer + m_readIndex, take);
    m_readIndex += static_cast<std::int64_t>(take);
    return take;
  }
  if (m_atEnd || n == 0) return 0;
  // Requests below the capacity fill the buffer, so that the next small ones find their bytes
  // there. Larger ones go straight to dst, unless dst is the buffer itself.
  if (static_cast<const void*>(dst) == m_buffer || n < static_cast<std::size_t>(m_capacity)) {
    std::uint8_t* store = refillBuffer();
    const std::size_t got = store ? rawRead(store, static_cast<std::size_t>(m_capacity)) : 0;
    if (got == 0) {
      m_atEnd = true;
      return 0;
    }
    m_basePosition += m_fillEnd - m_baseIndex;
    m_buffer = store;
    m_fillEnd = static_cast<std::int64_t>(got);
    m_baseIndex = 0;
    const std::size_t take = std::min(n, got);
    copyBytes(dst, m_buffer, take);
    m_readIndex = static_cast<std::int64_t>(take);
    return take;
  }
  const std::size_t got = rawRead(dst, n);
  if (got == 0) {
    m_atEnd = true;
    return 0;
  }
  m_basePosition = position() + static_cast<std::int64_t>(got);
  m_readIndex = m_fillEnd = m_baseIndex = 0;
  return got;
}

std::int64_t InStream::seek(std::int64_t offset, int whence) {
  std::int64_t target = offset;
  // Made absolute first, because the raw position is ahead of the reader's by the unread buffered
  // bytes.
  if (whence == 1) {
    target = offset + position();
    whence = 0;
  }
  // The end of the buffered range counts as inside: with base 1000 and 100 bytes buffered, targets
  // 1000 to 1100 only move the read index.
  if (whence != 2 && target >= m_basePosition && target <= m_basePosition + (m_fillEnd - m_baseIndex)) {
    m_readIndex = m_baseIndex + (target - m_basePosition);
    m_atEnd = false;
    return target;
  }
  m_fillEnd = m_baseIndex = m_readIndex = 0;
  m_basePosition = rawSeek(whence == 2 ? offset : target, whence == 2 ? 2 : 0);
  if (m_atEnd && rawRemaining() != 0) m_atEnd = false;
  return position();
}

// Reads at an absolute position and leaves the read position alone. The buffer helps only when it
// holds the first byte: if it covers 1000 up to 1100, 50 bytes at 1080 take 20 from it and ask for
// 30 at 1100. A short result means that the stream gave no more.
std::size_t InStream::readAt(std::int64_t position, void* dst, std::size_t n) {
  if (position < 0 || n == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t done = 0;
  const std::int64_t bufferedEnd = m_basePosition + (m_fillEnd - m_baseIndex);
  if (position >= m_basePosition && position < bufferedEnd) {
    done = std::min<std::size_t>(n, static_cast<std::size_t>(bufferedEnd - position));
    std::memcpy(out, m_buffer + m_baseIndex + (position - m_basePosition), done);
  }
  while (done < n) {
    const std::size_t got = rawReadAt(position + static_cast<std::int64_t>(done), out + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Reads by moving there and back; the position is restored on a throw too, since callers such as
// readAt promise not to move it.
std::size_t InStream::rawReadAt(std::int64_t position, void* dst, std::size_t n) {
  const std::int64_t saved = this->position();
  seek(position, 0);
  std::size_t got = 0;
  try {
    got = read(dst, n);
  } catch (...) {
    seek(saved, 0);
    throw;
  }
  seek(saved, 0);
  return got;
}

// ---------------------------------------------------------------------------
// OutStream

OutStream::~OutStream() = default;

// Older bytes must go out first to keep the order. If that flush throws, nothing of src has been
// taken. m_position is where the first buffered byte belongs in the destination, so it grows only
// as bytes get there.
void OutStream::writeSlow(const void* src, std::size_t n) {
  flush();
  if (n <= BufferSize) {
    std::memcpy(m_buffer, src, n);
    m_count = n;
  } else {
    m_position += static_cast<std::int64_t>(writeAll(src, n));
  }
}

std::size_t OutStream::writeAll(const void* src, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(src);
  std::size_t done = 0;
  while (done < n) done += rawWrite(in + done, n - done);
  return done;
}

void OutStream::flush() {
  std::size_t done = 0;
  try {
    while (done < m_count) done += rawWrite(m_buffer + done, m_count - done);
  } catch (...) {
    // Keep only what did not reach the destination, so that a retry neither
    // loses nor repeats bytes.
    if (done) {
      // With 500 bytes buffered and 200 accepted before the throw, 300 move to the front and
      // m_position rises by 200.
      std::memmove(m_buffer, m_buffer + done, m_count - done);
      m_count -= done;
      m_position += static_cast<std::int64_t>(done);
    }
    throw;
  }
  m_position += static_cast<std::int64_t>(m_count);
  m_count = 0;
  rawFlush();
}

std::int64_t OutStream::seek(std::int64_t offset, int whence) {
  // Asking for the position is answered without a flush.
  if (offset == 0 && whence == 1) return position();
  // The buffered bytes belong at the old position, so they must leave before the destination
  // moves.
  flush();
  m_position = rawSeek(offset, whence);
  return m_position;
}

// Overwrites bytes at p while the position for appending stays put. The range is split in three:
// what lies before m_position, what can be patched in the buffer, and what goes beyond the
// buffered bytes.
void OutStream::writeAt(std::int64_t p, const void* src, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(src);
  // The part before the buffered bytes goes to the destination; placing it
  // flushes, so the buffered range is looked at afresh each time round.
  while (n && p < m_position && p + static_cast<std::int64_t>(n) > m_position) {
    // Kept in a local because the nested call moves m_position. With m_position 1000 and 200 bytes
    // buffered, 8 bytes at 996 send 4 out first; that flush raises m_position to 1200, so the
    // other 4 go to the destination as well.
    const std::int64_t cut = m_position;
    const auto before = static_cast<std::size_t>(cut - p);
    writeAt(p, in, before);
    in += before;
    n -= before;
    p = cut;
  }
  const std::int64_t bufferedEnd = m_position + static_cast<std::int64_t>(m_count);
  if (n && p >= m_position && p <= bufferedEnd) {
    const std::size_t inBuffer = std::min<std::size_t>(n, static_cast<std::size_t>(bufferedEnd - p));
    if (inBuffer) std::memcpy(m_buffer + (p - m_position), in, inBuffer);
    in += inBuffer;
    n -= inBuffer;
    p += static_cast<std::int64_t>(inBuffer);
  }
  while (n) {
    const std::size_t taken = writeAtRaw(p, in, n);
    in += taken;
    n -= taken;
    p += static_cast<std::int64_t>(taken);
  }
}

std::size_t OutStream::writeAtRaw(std::int64_t p, const void* src, std::size_t n) {
  const std::int64_t end = position();
  flush();
  // The buffer is empty here, so write() can use it for the bytes at p; the flush after it pushes
  // them out before the position goes back.
  m_position = rawSeek(p, 0);
  try {
    write(src, n);
    flush();
  } catch (...) {
    // Put the destination back at the end so that later writes land where the
    // caller expects; the buffer keeps what could not be written.
    m_count = 0;
    try {
      m_position = rawSeek(end, 0);
    } catch (...) {
    }
    throw;
  }
  m_position = rawSeek(end, 0);
  return n;
}

} // namespace KVLib::IO
