#pragma once
// Walks the chunks of a saved view state: a four-byte id (big-endian, as the
// chunk writer puts it), a little-endian length, the payload, a pad byte after
// an odd length. Lengths are checked against the blob before anything is read.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OM::Ui {

// Calls read(id, payload, length) for each chunk from `at`; a chunk that runs
// past the blob, or a read answering false, ends the walk (earlier chunks stay).
template <class Read>
void forEachStateChunk(const std::vector<std::uint8_t>& state, std::size_t at, Read&& read) {
  const std::size_t size = state.size();
  while (at <= size && size - at >= 8) {
    const std::uint8_t* h = state.data() + at;
    const std::uint32_t id = std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 |
                             std::uint32_t(h[2]) << 8 | std::uint32_t(h[3]);
    const std::uint32_t length = std::uint32_t(h[4]) | std::uint32_t(h[5]) << 8 |
                                 std::uint32_t(h[6]) << 16 | std::uint32_t(h[7]) << 24;
    const std::size_t payload = at + 8;
    if (length > size - payload) return;
    if (!read(id, state.data() + payload, std::size_t(length))) return;
    at = payload + length + (length & 1);
  }
}

} // namespace OM::Ui
