// The chunks of a component's saved view state: a four-character id in reading order, a 32-bit
// little-endian size, the data and one zero pad byte after odd sizes, so every chunk starts at an
// even offset. Saved states come back from the host's project: the reader checks every size
// against the bytes that are there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace KVPlug::Uix {

using StateBytes = std::vector<std::uint8_t>;

inline void writeChunk(StateBytes& out, const char (&id)[5], const std::uint8_t* data, std::size_t size) {
  out.insert(out.end(), id, id + 4);
  const auto n = std::uint32_t(size);
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
  out.insert(out.end(), data, data + size);
  if (size & 1) out.push_back(0);
}
inline void writeChunk(StateBytes& out, const char (&id)[5], std::string_view text) {
  writeChunk(out, id, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline void writeChunk(StateBytes& out, const char (&id)[5], const StateBytes& data) {
  writeChunk(out, id, data.data(), data.size());
}

// Walks the chunks in order; next() is false at the end and at a truncated chunk (damaged()).
class ChunkReader {
public:
  explicit ChunkReader(const StateBytes& bytes) noexcept : m_bytes(bytes) {}

  bool next() {
    if (m_pos >= m_bytes.size()) return false;
    if (m_bytes.size() - m_pos < 8) return fail();
    std::memcpy(m_id, m_bytes.data() + m_pos, 4);
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= std::uint32_t(m_bytes[m_pos + 4 + std::size_t(i)]) << (8 * i);
    if (m_bytes.size() - m_pos - 8 < n) return fail();
    m_data = m_bytes.data() + m_pos + 8;
    m_size = n;
    m_pos += 8 + std::size_t(n) + (n & 1);
    return true;
  }
  bool is(const char (&id)[5]) const noexcept { return std::memcmp(m_id, id, 4) == 0; }
  std::uint32_t id() const noexcept {
    return (std::uint32_t(std::uint8_t(m_id[0])) << 24) | (std::uint32_t(std::uint8_t(m_id[1])) << 16) |
           (std::uint32_t(std::uint8_t(m_id[2])) << 8) | std::uint32_t(std::uint8_t(m_id[3]));
  }
  StateBytes data() const { return StateBytes(m_data, m_data + m_size); }
  std::string_view text() const noexcept { return {reinterpret_cast<const char*>(m_data), m_size}; }
  std::size_t size() const noexcept { return m_size; }
  const std::uint8_t* bytes() const noexcept { return m_data; }
  bool damaged() const noexcept { return m_damaged; }

private:
  bool fail() noexcept {
    m_damaged = true;
    m_pos = m_bytes.size();
    return false;
  }

  const StateBytes& m_bytes;
  std::size_t m_pos = 0;
  char m_id[4] = {};
  const std::uint8_t* m_data = nullptr;
  std::uint32_t m_size = 0;
  bool m_damaged = false;
};

} // namespace KVPlug::Uix
