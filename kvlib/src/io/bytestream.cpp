// Memory streams.
#include <kvlib/io/bytestream.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KVLib::IO {

// No store of its own: a refill finds the end, and nothing writes the caller's bytes.
ByteInStream::ByteInStream(const void* data, std::int64_t size) noexcept : m_size(size) {
  m_buffer = static_cast<const std::uint8_t*>(data);
  m_capacity = size;
  m_fillEnd = size;
}

std::int64_t ByteInStream::seek(std::int64_t offset, int whence) {
  if (whence == 2) return InStream::seek(m_size + offset, 0);
  return InStream::seek(offset, whence);
}

std::int64_t ByteInStream::rawSeek(std::int64_t offset, int whence) {
  std::int64_t target = offset;
  if (whence == 1) target = m_readIndex + offset;
  else if (whence == 2) target = m_size + offset;
  m_fillEnd = m_size;
  // Compared unsigned, so negative targets land at the end as well.
  m_readIndex = static_cast<std::int64_t>(std::min(static_cast<std::uint64_t>(target), static_cast<std::uint64_t>(m_size)));
  return 0;
}

ByteStream::~ByteStream() {
  try {
    flush();
  } catch (...) {
    // Only allocation can fail here; the bytes are lost with the stream anyway.
  }
}

std::vector<std::uint8_t> ByteStream::release() {
  flush();
  std::vector<std::uint8_t> out = std::move(m_data);
  m_data.clear();
  m_rawPosition = 0;
  m_position = 0;
  return out;
}

std::size_t ByteStream::rawWrite(const void* src, std::size_t n) {
  const auto end = static_cast<std::size_t>(m_rawPosition) + n;
  if (end > m_data.size()) m_data.resize(end);
  std::memcpy(m_data.data() + m_rawPosition, src, n);
  m_rawPosition += static_cast<std::int64_t>(n);
  return n;
}

std::int64_t ByteStream::rawSeek(std::int64_t offset, int whence) {
  std::int64_t target = m_rawPosition;
  if (whence == 0) target = offset;
  else if (whence == 1) target = m_rawPosition + offset;
  else if (whence == 2) target = static_cast<std::int64_t>(m_data.size()) + offset;
  if (target < 0) throw std::invalid_argument("Bad seek offset");
  m_rawPosition = target;
  return m_rawPosition;
}

} // namespace KVLib::IO
