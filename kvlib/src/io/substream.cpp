// Windows of streams and gathered ranges.
#include <kvlib/io/substream.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KVLib::IO {

// ---------------------------------------------------------------------------
// SubInStream

SubInStream::SubInStream(InStream& parent, std::int64_t length)
    : m_parent(parent), m_start(parent.position()), m_length(std::max<std::int64_t>(length, 0)) {
  // The window begins on the parent's own buffer with an empty range at the parent's read index;
  // adoptParentBuffer then widens it over bytes the parent already holds, without copying them.
  m_buffer = parent.m_buffer;
  // Refills as large as the parent's, so that each goes through one raw call of the parent.
  m_capacity = std::clamp<std::int64_t>(parent.m_capacity, 1, BufferSize);
  m_readIndex = m_baseIndex = m_fillEnd = parent.m_readIndex;
  adoptParentBuffer();
}

SubInStream::~SubInStream() = default;

std::uint8_t* SubInStream::refillBuffer() {
  // Made on the first refill, so a window served wholly from the parent's buffer allocates
  // nothing.
  if (!m_storage) m_storage = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(m_capacity));
  return m_storage.get();
}

void SubInStream::adoptParentBuffer() {
  const std::int64_t here = position();
  const std::int64_t buffered = m_parent.m_fillEnd - m_parent.m_readIndex;
  // With 300 bytes buffered in the parent, a window of 100 takes 100 and leaves the parent 200; a
  // window of 500 takes all 300 and gets the rest through rawRead.
  const std::int64_t take = std::min(buffered, m_length - here);
  if (take <= 0) return;
  m_basePosition = here;
  m_readIndex = m_baseIndex = m_parent.m_readIndex;
  m_fillEnd = m_readIndex + take;
  // Moved directly rather than by seek: a parent that is itself a window must
  // not take over its own parent's bytes now, or the bytes of the three would
  // no longer lie in step in the shared buffer.
  m_parent.m_readIndex += take;
}

std::int64_t SubInStream::rawRemaining() {
  // Counts what has not been fetched from the parent, leaving out unread buffered bytes: length
  // 500 with 300 adopted gives 200.
  return m_length - (m_basePosition + m_fillEnd - m_baseIndex);
}

// Makes no seek, so the parent must still stand where the window's last fetch or seek left it. The
// limit keeps the parent from being read past the window's end.
std::size_t SubInStream::rawRead(void* dst, std::size_t n) {
  const std::int64_t left = rawRemaining();
  if (left <= 0) return 0;
  return m_parent.fetchFor(dst, std::min<std::size_t>(n, static_cast<std::size_t>(left)));
}

std::int64_t SubInStream::rawSeek(std::int64_t offset, int whence) {
  std::int64_t target = offset;
  if (whence == 1) target = m_basePosition + offset;
  else if (whence == 2) target = m_length + offset;
  // Targets outside the window are pulled to its nearest edge: in a window of length 100 starting
  // at 200, a seek to 150 puts the parent at 300 and returns 100.
  target = std::clamp<std::int64_t>(target, 0, m_length);
  return m_parent.seek(m_start + target, 0) - m_start;
}

// ---------------------------------------------------------------------------
// GatherInStream

GatherInStream::GatherInStream(InStream& parent, std::vector<Segment> segments)
    : m_storage(new std::uint8_t[BufferSize]), m_parent(parent), m_segments(std::move(segments)) {
  m_buffer = m_store = m_storage.get();
  m_capacity = BufferSize;
  for (const Segment& s : m_segments) {
    if (s.offset < 0 || s.length < 0) throw std::invalid_argument("Bad gather segment");
    m_total += s.length;
  }
}

std::int64_t GatherInStream::rawSeek(std::int64_t offset, int whence) {
  std::int64_t target = offset;
  if (whence == 1) target = m_gatherPosition + offset;
  else if (whence == 2) target = m_total + offset;
  // Here a target outside the range throws; m_total itself is allowed, and a read there gives 0.
  if (target < 0 || target > m_total) throw std::invalid_argument("Bad seek offset");
  m_gatherPosition = target;
  // The search starts over at the first segment, and rawRead skips forward to the one holding the
  // target.
  m_segmentIndex = 0;
  m_segmentStart = 0;
  return target;
}

// Walks the segments in their given order. m_gatherPosition counts bytes across all of them, and
// m_segmentStart is where the current segment begins in that count.
std::size_t GatherInStream::rawRead(void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t done = 0;
  while (done < n && m_segmentIndex < m_segments.size()) {
    const Segment& seg = m_segments[m_segmentIndex];
    const std::int64_t segEnd = m_segmentStart + seg.length;
    // This also steps over segments of length zero.
    if (m_gatherPosition >= segEnd) {
      m_segmentStart = segEnd;
      ++m_segmentIndex;
      continue;
    }
    // With 10 bytes at 500 followed by 20 bytes at 100, gather position 15 is 5 into the second
    // segment, so p is 105.
    std::int64_t p = seg.offset + (m_gatherPosition - m_segmentStart);
    const auto portion = std::min<std::size_t>(n - done, static_cast<std::size_t>(segEnd - m_gatherPosition));
    std::size_t got = 0;
    // What the parent's buffer already holds needs no raw call.
    const InStream& pa = m_parent;
    const std::int64_t bufferedEnd = pa.m_basePosition + (pa.m_fillEnd - pa.m_baseIndex);
    if (p >= pa.m_basePosition && p < bufferedEnd) {
      got = std::min<std::size_t>(portion, static_cast<std::size_t>(bufferedEnd - p));
      std::memcpy(out + done, pa.m_buffer + pa.m_baseIndex + (p - pa.m_basePosition), got);
    }
    while (got < portion) {
      const std::size_t r = m_parent.rawReadAt(p + static_cast<std::int64_t>(got), out + done + got, portion - got);
      if (r == 0) break;
      got += r;
    }
    m_gatherPosition += static_cast<std::int64_t>(got);
    done += got;
    // When the parent ends inside a segment the read stops, because going on would put the next
    // segment's bytes at the wrong place.
    if (got < portion) break;
  }
  return done;
}

} // namespace KVLib::IO
