// The block walk shared by the analyses: blocks of at most 8192 frames, forward or from the end.
#pragma once

#include <kvplug/wave/analysis.h>

#include <algorithm>

namespace KVPlug::Wave {

template <typename F>
void Analysis::process(bool reverse, std::uint32_t start, std::uint32_t count, F&& f) const {
  constexpr std::uint32_t Block = 8192;
  const std::uint32_t n = m_info->clipLength(start, count);
  std::uint32_t remaining = n;
  bool go = true;
  while (go && remaining > 0) {
    const std::uint32_t b = std::min(Block, remaining);
    const std::uint32_t blockStart = reverse ? start + remaining - b : start + (n - remaining);
    const std::uint32_t blockEnd = blockStart + b;
    const std::uint32_t before = remaining;
    std::uint32_t position = blockStart;
    m_source->process(
        [&](const Data& data, std::uint32_t offset, std::uint32_t frames) {
          // Backwards, only the piece that ends the block may be taken; a source that split
          // the block delivers the rest again with the next request.
          if (reverse && position + frames < blockEnd) {
            position += frames;
            return true;
          }
          go = f(data, offset, frames, position);
          remaining -= frames;
          position += frames;
          return go && !reverse;
        },
        blockStart, b, 0);
    // A description longer than the source's samples: nothing more to read.
    if (remaining == before) break;
  }
}

} // namespace KVPlug::Wave
