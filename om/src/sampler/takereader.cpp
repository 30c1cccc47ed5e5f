/*
 * Passes recorded frames from a writing thread to a reading one through a queue of chunks guarded
 * by m_mutex. The writer calls begin, then push, then end; the reader's calls go through consume,
 * which waits for frames, hands them on in pieces and keeps the counts. After end the queue can
 * still be drained, whereas cancel empties it and wakes the reader at once. One reader at a time
 * is assumed, since a chunk is out of the queue while it is being read.
 */
#include <om/sampler/takereader.h>

#include <kvplug/wave/sink.h>

#include <algorithm>
#include <cmath>

namespace OM::Sampling {

namespace {
// Pieces handed to a sink or a scan stay within an int.
constexpr std::int64_t maxPiece = 65536;
} // namespace

// Takes no lock itself; consume calls it with m_mutex held. An ended take still has more as long
// as chunks are queued.
bool TakeReader::more() const { return !m_cancelled && !(m_ended && m_chunks.empty()); }

// The callback returns how many frames it used; fewer than it was offered stops the loop and
// leaves the rest for the next call. A count of zero or less reads nothing. The result is false
// once the take is cancelled, or ended and drained.
template <typename Each>
bool TakeReader::consume(std::int64_t n, Each&& each) {
  std::unique_lock lock(m_mutex);
  while (n > 0) {
    m_arrived.wait(lock, [&] { return m_cancelled || m_ended || !m_chunks.empty(); });
    if (m_cancelled) return false;
    if (m_chunks.empty()) break;
    // The chunk is taken out while it is read, so the writer may go on adding behind it.
    Chunk chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    const int channels = m_channels;
    // The callback runs unlocked, so slow work such as writing a file does not hold up push.
    lock.unlock();
    const std::int64_t len = std::min({n, chunk.frames - chunk.read, maxPiece});
    const float* ch[2] = {chunk.samples[0].data() + chunk.read,
                          chunk.samples[1].empty() ? nullptr : chunk.samples[1].data() + chunk.read};
    std::int64_t used = 0;
    try {
      used = std::clamp<std::int64_t>(each(ch, channels, int(len)), 0, len);
    } catch (...) {
      lock.lock();
      m_chunks.push_front(std::move(chunk));  // nothing of it was consumed
      throw;
    }
    chunk.read += used;
    n -= used;
    lock.lock();
    m_available -= used;
    m_consumed += used;
    if (chunk.read < chunk.frames) m_chunks.push_front(std::move(chunk));  // else freed here
    if (used < len) break;
  }
  return more();
}

bool TakeReader::discard(std::int64_t n) {
  return consume(n, [](const float* const*, int, int frames) { return frames; });
}

// The level is raised from the value passed in, not reset, so the caller sets the start. A NaN
// sample fails the comparison inside std::max and leaves the level alone.
bool TakeReader::peak(std::int64_t n, float& level) {
  return consume(n, [&](const float* const* ch, int channels, int frames) {
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < frames; ++i) level = std::max(level, std::fabs(ch[c][i]));
    return frames;
  });
}

bool TakeReader::skipQuiet(std::int64_t n, float level) {
  // Stops at the first frame with a channel above the level and leaves that frame unread. The
  // negated comparison makes a NaN count as loud.
  return consume(n, [&](const float* const* ch, int channels, int frames) {
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        if (!(std::fabs(ch[c][i]) <= level)) return i;
    return frames;
  });
}

bool TakeReader::read(std::int64_t n, const Sink& sink, std::int64_t& count) {
  return consume(n, [&](const float* const* ch, int, int frames) {
    sink(ch, frames);
    // Adds to the caller's count, which must therefore be set before the first call.
    count += frames;
    return frames;
  });
}

bool TakeReader::writeTo(std::int64_t n, KVPlug::Wave::Sink& sink, std::int64_t& count) {
  return consume(n, [&](const float* const* ch, int channels, int frames) {
    KVPlug::Wave::DataView::Pointers p(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) p[std::size_t(c)] = const_cast<float*>(ch[c]);  // the sink only reads
    sink.write(KVPlug::Wave::DataView(std::move(p), std::uint32_t(frames)), 0, std::uint32_t(frames));
    count += frames;
    return frames;
  });
}

std::int64_t TakeReader::available() const {
  std::lock_guard lock(m_mutex);
  return m_available;
}

std::int64_t TakeReader::consumed() const {
  std::lock_guard lock(m_mutex);
  return m_consumed;
}

int TakeReader::channels() const {
  std::lock_guard lock(m_mutex);
  return m_channels;
}

std::uint64_t TakeReader::serial() const {
  std::lock_guard lock(m_mutex);
  return m_serial;
}

bool TakeReader::ended() const {
  std::lock_guard lock(m_mutex);
  return m_ended;
}

std::int64_t TakeReader::dropped() const {
  std::lock_guard lock(m_mutex);
  return m_dropped;
}

void TakeReader::cancel() {
  {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_chunks.clear();
    m_available = 0;
  }
  m_arrived.notify_all();
}

void TakeReader::begin(int channels, std::uint64_t serial) {
  std::lock_guard lock(m_mutex);
  // A Chunk has room for two channels. The count must be set before push, which copies that many
  // channels.
  m_channels = std::clamp(channels, 0, 2);
  m_serial = serial;
}

void TakeReader::push(const std::array<std::vector<float>, 2>& take, std::int64_t from, std::int64_t frames) {
  // 150000 frames become chunks of 65536, 65536 and 18928, so the reader can start on the first
  // while the rest is being copied.
  for (std::int64_t at = from; at < from + frames; at += maxPiece) {
    const std::int64_t len = std::min(maxPiece, from + frames - at);
    const float* ch[2] = {take[0].data() + at, take[1].empty() ? nullptr : take[1].data() + at};
    push(ch, int(len));
  }
}

void TakeReader::push(const float* const* channels, int frames) {
  if (frames <= 0) return;
  Chunk chunk;
  chunk.frames = frames;
  {
    std::lock_guard lock(m_mutex);
    // Frames that come after cancel or end are dropped without an error.
    if (m_cancelled || m_ended) return;
    for (int c = 0; c < m_channels; ++c) chunk.samples[std::size_t(c)].assign(channels[c], channels[c] + frames);
    m_chunks.push_back(std::move(chunk));
    m_available += frames;
  }
  m_arrived.notify_all();
}

void TakeReader::end(std::int64_t dropped) {
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock and followed by a notify, so that a reader waiting on an empty queue
    // wakes and sees the end.
    m_ended = true;
    m_dropped = dropped;
  }
  m_arrived.notify_all();
}

} // namespace OM::Sampling
