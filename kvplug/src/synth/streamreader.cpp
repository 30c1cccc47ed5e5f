/*
 * Reads a source stream ahead of a playing voice into a ring, following the loops, crossfades and
 * direction of a segment. bind sets the ring, the source position and the position map to a common
 * start. fill, a coroutine, then works in passes: it picks a region, reads a block, blends the
 * loop crossfade over it and only then publishes the new tail. The voice's head and wanted
 * position come in through atomics, and the tail and the ended flag go out the same way. A stream
 * that fails or cannot go on is ended with silence, so that the voice is not left waiting.
 */
#include "synth/streamerimpl.h"

#include <kvlib/log/logger.h>

#include <algorithm>
#include <limits>

namespace KVPlug::Wave {

namespace {

KVLib::Logger& readerLog() {
  static KVLib::Logger logger(typeid(Streamer::Reader));
  return logger;
}

using Mode = SegmentBase::Mode;

bool loops(Mode m) noexcept { return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional; }

// Plan steps in a row that moved nothing: a reading that cannot go on ends the stream.
constexpr int maxIdleSteps = 8;

} // namespace

// ---- StreamPositionMap ----------------------------------------------------------------------

StreamPositionMap::StreamPositionMap(std::uint32_t entries)
    : m_entries(new std::atomic<std::uint64_t>[entries]), m_size(entries) {
  for (std::uint32_t i = 0; i < entries; ++i) m_entries[i].store(0, std::memory_order_relaxed);
}

// The sequence is odd while a write is under way and even when the data is whole. The release
// fence keeps the count from being seen before the odd number, and the last store makes the even
// number visible only after the data. It is a load and a store, not an atomic increment, so only
// one thread may write at a time.
void StreamPositionMap::clear() noexcept {
  const std::uint32_t seq = m_sequence.load(std::memory_order_relaxed);
  m_sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  m_count.store(0, std::memory_order_relaxed);
  m_sequence.store(seq + 2, std::memory_order_release);
}

void StreamPositionMap::add(std::uint32_t ringPosition, std::uint32_t sourceFrame) noexcept {
  const std::uint32_t seq = m_sequence.load(std::memory_order_relaxed);
  m_sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const std::uint32_t n = m_count.load(std::memory_order_relaxed);
  // Both numbers share one word, so a lookup cannot see half an entry. The count runs on past the
  // size: with 16 entries, the add at n = 16 replaces slot 0, the oldest.
  m_entries[n % m_size].store((std::uint64_t(ringPosition) << 32) | sourceFrame, std::memory_order_relaxed);
  m_count.store(n + 1, std::memory_order_relaxed);
  m_sequence.store(seq + 2, std::memory_order_release);
}

// Scans from the newest entry down to the first at or before p, then interpolates towards the
// entry after it. With (0, 1000) and (512, 488) from a reversed read, p = 100 gives 900. Past the
// newest entry its source frame is returned as it is; a p older than all kept entries gives 0.
std::uint32_t StreamPositionMap::lookup(std::uint32_t p) const noexcept {
  for (;;) {
    const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    const std::uint32_t n = m_count.load(std::memory_order_relaxed);
    const std::uint32_t oldest = n > m_size ? n - m_size : 0;
    std::uint32_t result = 0;
    bool haveNext = false;
    std::uint64_t next = 0;
    for (std::uint32_t k = n; k-- > oldest;) {
      const std::uint64_t e = m_entries[k % m_size].load(std::memory_order_relaxed);
      const auto q = std::uint32_t(e >> 32);
      const auto s = std::uint32_t(e);
      if (q <= p) {
        result = s;
        const auto q2 = std::uint32_t(next >> 32);
        const auto s2 = std::uint32_t(next);
        if (haveNext && q2 != q) {
          const double v = double(s) + double(p - q) * (double(s2) - double(s)) / double(q2 - q);
          result = v <= 0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(v);
        }
        break;
      }
      next = e;
      haveNext = true;
    }
    // The fence keeps the entry reads ahead of the second look at the sequence. If the number has
    // changed, a write overlapped the scan and the result is thrown away.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_sequence.load(std::memory_order_relaxed) == before) return result;
  }
}

// ---- Reader ---------------------------------------------------------------------------------

Streamer::Reader::Reader(Impl& owner, std::uint32_t bufferFrames)
    : m_owner(&owner),
      m_cursor(4 * std::size_t(std::max<std::uint32_t>(bufferFrames / 2, 512))),
      m_ring(bufferFrames),
      m_map(std::max<std::uint32_t>(bufferFrames / 1024, 16)) {}

Streamer::Reader::~Reader() = default;

// A loop the reading has already left behind becomes an empty segment. Reversed, Forward and
// Backward swap, because loopStep judges them by source direction. A second call would swap them
// back, so a segment must pass through here once only.
SegmentBase Streamer::Reader::adjust(const SegmentBase& loop, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                                     bool reverse) noexcept {
  SegmentBase s = loop;
  if (!reverse) {
    if (s.end <= rangeStart) return SegmentBase();
  } else {
    if (s.start >= rangeEnd) return SegmentBase();
    if (s.mode == Mode::Forward) s.mode = Mode::Backward;
    else if (s.mode == Mode::Backward) s.mode = Mode::Forward;
  }
  return s;
}

void Streamer::Reader::bind(Request& q) {
  m_stream = std::move(q.stream);
  m_handle = q.handle;
  m_reverse = q.direction < 0;
  m_direction = m_reverse ? -1 : 1;
  m_rangeStart = q.rangeStart;
  m_rangeEnd = q.rangeEnd;
  m_segment = SegmentBase();
  // Comes after the range is set, because a slice narrows that range.
  takeSegment(q.segment, false);  // adjusted when it was opened
  m_position = q.startPosition;
  m_margin = q.margin;
  m_segmentPending.store(false, std::memory_order_relaxed);
  m_ended.store(false, std::memory_order_relaxed);
  m_released.store(false, std::memory_order_relaxed);
  m_lastNotified = 0;
  m_loopsDone = 0;
  m_xfConverter.reset();

  // Ring position 0 is the start of the range the voice plays (its end, reversed), so that
  // the voice's positions and the ring's agree.
  const std::uint32_t u = m_reverse ? q.rangeEnd - std::min(q.rangeEnd, q.startPosition)
                                    : q.startPosition - std::min(q.startPosition, q.rangeStart);
  // For a range of 1000..5000, a forward start at 1200 and a reversed start at 4800 both give ring
  // position 200. The min calls hold a start outside the range at 0 instead of letting it wrap.
  m_ring.readIndex = m_ring.writeIndex = u;
  m_head.store(u, std::memory_order_relaxed);
  m_tail.store(u, std::memory_order_relaxed);
  // Silence before the first frame, for a kernel that looks back past it.
  const std::uint32_t channels = std::min<std::uint32_t>(m_stream->channels(), 2);
  const std::uint32_t before = std::min(m_margin, m_ring.size());
  if (before) m_ring.clear(u - before, before, channels);
  m_map.clear();
  // Without this first entry, lookup would find nothing at or before the first frames and answer
  // 0.
  m_map.add(u, m_position);
}

void Streamer::Reader::unbind() noexcept {
  m_stream.reset();
  m_handle = nullptr;
  m_xfConverter.reset();
}

// A mailbox for one segment. While the flag is set the slot belongs to fill, so a second post is
// refused and the caller has to try again. The release store publishes the segment along with the
// flag.
bool Streamer::Reader::postSegment(const SegmentBase& segment) noexcept {
  if (m_segmentPending.load(std::memory_order_acquire)) return false;
  m_pendingSegment = segment;
  m_segmentPending.store(true, std::memory_order_release);
  return true;
}

std::uint32_t Streamer::Reader::freeFrames(std::uint32_t head) const noexcept {
  // A head past the tail (the voice played silence for frames not read in time) holds nothing.
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);
  // The margin counts as used, because the kernel may still look back at frames behind the head.
  // With size 4096, margin 16, head 1000 and tail 3000, 2016 are used and 2080 free. The signed
  // difference also holds when the positions wrap.
  const std::uint64_t used = std::uint64_t(std::int32_t(tail - head) < 0 ? 0 : tail - head) + m_margin;
  return used >= m_ring.size() ? 0 : std::uint32_t(m_ring.size() - used);
}

void Streamer::Reader::takeSegment(const SegmentBase& segment, bool adjustIt) noexcept {
  m_segment = adjustIt ? adjust(segment, m_rangeStart, m_rangeEnd, m_reverse) : segment;
  if (m_segment.isSlice()) {
    m_rangeStart = m_segment.start;
    m_rangeEnd = m_segment.end;
  }
  // Only loops crossfade (also once their repetitions are done and reading goes past them).
  if (loops(m_segment.mode)) {
    // A loop of 1000..5000 with a crossfade of 100 gives the window 4900..5100, length 4000 and
    // centre 5000. Without a crossfade the window is empty and fill skips the blend.
    m_xfStart = m_segment.end - m_segment.xfade;
    m_xfEnd = m_segment.end + m_segment.xfade;
    m_loopLength = m_segment.end - m_segment.start;
    m_xfCentre = std::uint32_t(m_xfStart + m_xfEnd) / 2;
  } else {
    m_xfStart = m_xfEnd = m_loopLength = m_xfCentre = 0;
  }
}

// Acts only when the position is exactly on a border, which region and the read size in fill make
// sure of. The result is true only for a jump, when the map needs a second entry; a turn leaves
// the position as it is. A Backward loop entered forwards first turns at its end, then repeats
// from there.
bool Streamer::Reader::loopStep() noexcept {
  if (!loops(m_segment.mode)) return false;
  bool jumped = false;
  bool stepped = false;
  if (m_direction > 0) {
    if (m_position == m_segment.end) {
      stepped = true;
      if (m_segment.mode == Mode::Forward) {
        m_position = m_segment.start;
        jumped = true;
      } else {
        m_direction = -1;
      }
    }
  } else if (m_position == m_segment.start) {
    stepped = true;
    if (m_segment.mode == Mode::Backward) {
      m_position = m_segment.end;
      jumped = true;
    } else {
      m_direction = 1;
    }
  }
  // Each jump or turn counts as one repetition, and 0 repeats without end. Only the mode is
  // cleared, so the crossfade window stays for the frames read past the loop.
  if (stepped && m_segment.repeats != 0 && ++m_loopsDone == m_segment.repeats) m_segment.mode = Mode::None;
  return jumped;
}

// Only the border ahead limits a read: with a loop of 2000..6000 and a forward position of 500,
// reading runs up to 6000. A position already past the loop gets the whole range.
Streamer::Reader::Region Streamer::Reader::region() const noexcept {
  Region r{m_rangeStart, m_rangeEnd};
  if (loops(m_segment.mode)) {
    const bool left = m_direction > 0 ? m_position > m_segment.end : m_position < m_segment.start;
    if (!left) r = {m_segment.start, m_segment.end};
  }
  // Never past the range, whatever the loop says.
  r.start = std::max(r.start, m_rangeStart);
  r.end = std::min(r.end, m_rangeEnd);
  if (r.end < r.start) r.end = r.start;
  return r;
}

// The release store lets a voice that acquires the tail see the frames below it, so everything
// written to them, the crossfade included, must come first.
void Streamer::Reader::publish(std::uint32_t tail) noexcept {
  m_ring.writeIndex = tail;
  m_tail.store(tail, std::memory_order_release);
}

// Writes silence after the tail for a kernel that looks ahead near the end of the range. The tail
// does not move, so a later read starts at the same place and overwrites it.
void Streamer::Reader::padEnd() noexcept {
  const std::uint64_t position = m_position;
  std::uint64_t count = 0;
  if (m_direction > 0) {
    if (position + m_margin > m_rangeEnd) count = position >= m_rangeEnd ? m_margin : m_margin - (m_rangeEnd - position);
  } else if (position < std::uint64_t(m_rangeStart) + m_margin) {
    count = position <= m_rangeStart ? m_margin : m_margin - (position - m_rangeStart);
  }
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);
  const std::uint32_t held = tail - m_head.load(std::memory_order_acquire);
  // Never clears frames that are still to be played. A head past the tail makes held huge, and
  // then nothing is cleared.
  count = std::min<std::uint64_t>(count, held < m_ring.size() ? m_ring.size() - held : 0);
  if (count) m_ring.clear(tail, std::uint32_t(count), std::min<std::uint32_t>(m_stream->channels(), 2));
}

void Streamer::Reader::notify() noexcept {
  const bool atEnd = m_direction > 0 ? m_position >= m_rangeEnd : m_position <= m_rangeStart;
  if (atEnd) {
    if (!m_ended.load(std::memory_order_relaxed)) {
      m_ended.store(true, std::memory_order_release);
      ++m_owner->notified;
    }
    return;
  }
  const std::uint32_t wanted = m_handle->m_wanted.load(std::memory_order_acquire);
  // Counts one notification per wanted position, however many passes find it reached.
  if (wanted != 0 && wanted != m_lastNotified && m_tail.load(std::memory_order_relaxed) >= wanted) {
    m_lastNotified = wanted;
    ++m_owner->notified;
  }
}

void Streamer::Reader::endWithSilence(const char* why) noexcept {
  if (m_ended.load(std::memory_order_relaxed)) return;
  // The frames the voice would look at past the last one read are silent.
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);
  const std::uint32_t held = tail - m_head.load(std::memory_order_acquire);
  const std::uint32_t count = std::min(m_margin, held < m_ring.size() ? m_ring.size() - held : 0);
  if (count && m_stream) m_ring.clear(tail, count, std::min<std::uint32_t>(m_stream->channels(), 2));
  // Set after the silence is written, so a voice that sees the flag finds the silence too.
  m_ended.store(true, std::memory_order_release);
  ++m_owner->notified;
  readerLog().log(KVLib::Logger::WARN, "Stream ended early at frame {} of {}..{}: {}", m_position, m_rangeStart,
                  m_rangeEnd, why);
}

KVLib::Async::Future<> Streamer::Reader::fill() {
  if (m_filling || !m_handle || !m_stream || ended() || released()) co_return;
  // A plain flag that turns away a second fill while this one is suspended in a read. The guard
  // object clears it on every way out.
  m_filling = true;
  struct Filling {
    bool& flag;
    ~Filling() { flag = false; }
  } filling{m_filling};

  const std::uint32_t size = m_ring.size();
  const std::uint32_t head = m_head.load(std::memory_order_acquire);
  const std::uint32_t free = freeFrames(head);
  const std::uint32_t wanted = m_handle->m_wanted.load(std::memory_order_acquire);
  // Never beyond what the ring can hold ahead of the voice.
  const std::uint32_t room = m_margin < size ? size - m_margin : 0;
  std::uint32_t target;
  if (wanted != 0) {
    target = std::max(wanted, head + free / 4);
  } else {
    // Read-ahead is counted in frames, whatever the host's blocks: once a quarter of the ring
    // has played, the ring is filled again, in reads of the cursor's size.
    target = free >= room / 4 ? head + std::min(room, std::numeric_limits<std::uint32_t>::max() - head) : head;
  }
  // A wanted position behind the head asks for nothing.
  if (std::int32_t(target - head) < 0) target = head;
  if (target - head > room) target = head + room;

  const std::uint64_t frameBytes = std::uint64_t(m_stream->channels()) * m_stream->converter().sampleSize();
  if (frameBytes == 0) {
    endWithSilence("no frame size");
    co_return;
  }
  // A cursor of 16384 bytes takes 2048 frames of 8 bytes in one read.
  const auto perRead = std::uint32_t(std::min<std::uint64_t>(target - head, m_cursor.size() / frameBytes));
  std::uint32_t tail = m_tail.load(std::memory_order_relaxed);

  int idle = 0;
  for (;;) {
    if (ended() || released()) co_return;
    if (tail >= target) {
      notify();
      co_return;
    }
    // A new segment is taken only between reads. The position may already lie on its border, where
    // no frames would be available, so loopStep runs at once.
    if (m_segmentPending.load(std::memory_order_acquire)) {
      takeSegment(m_pendingSegment, true);
      m_segmentPending.store(false, std::memory_order_release);
      if (loopStep()) m_map.add(tail, m_position);
    }
    const Region rg = region();
    if (rg.start == rg.end && m_rangeStart != m_rangeEnd && m_position == rg.start) {
      // A loop of no length: silence for as long as it plays.
      const std::uint32_t n = std::min(target - tail, freeFrames(head));
      m_ring.clear(tail, n, std::min<std::uint32_t>(m_stream->channels(), 2));
      tail += n;
      publish(tail);
      m_map.add(tail, m_position);
      notify();
      co_return;
    }

    const bool forward = m_direction > 0;
    const std::uint32_t avail = forward ? (rg.end > m_position ? rg.end - m_position : 0)
                                        : (m_position > rg.start ? m_position - rg.start : 0);
    // Stopping at the region's border is what lets loopStep find the position exactly on it.
    const std::uint32_t n = std::min({perRead, avail, freeFrames(head)});
    // s is the lowest source frame in either direction: reversed from 4800, a block of 512 covers
    // 4288..4800.
    const std::uint32_t s = forward ? m_position : m_position - n;
    std::uint32_t r = 0;
    if (n > 0) {
      bool failed = false;
      // Frames behind a head that ran ahead are written and skipped.
      m_ring.readIndex = std::int32_t(tail - head) < 0 ? tail : head;
      m_ring.writeIndex = tail;
      try {
        r = co_await m_stream->insert(m_cursor, m_ring, tail, s, n, !forward);
      } catch (const std::exception& e) {
        readerLog().log(KVLib::Logger::WARN, "Read of frames {}..{} failed: {}", s, s + n, e.what());
        failed = true;
      } catch (...) {
        failed = true;
      }
      if (failed) {
        endWithSilence("the read failed");
        co_return;
      }
      if (released()) co_return;
      r = std::min(r, n);
      const bool shortRead = r < n;
      // A reversed read that came up short put its frames in the wrong places.
      if (shortRead && !forward) r = 0;

      // Any block that overlaps the window, also one that ends at its edge or spans it.
      if (r > 0 && m_xfStart < m_xfEnd && s < m_xfEnd && s + n > m_xfStart) {
        // The loop length is a lower limit so that l - m_loopLength cannot drop below 0. With the
        // window 4900..5100, a loop length of 4000 and a block of 4800..5000, frames 4900..5000
        // are blended with 900..1000.
        const std::uint32_t l = std::max({s, m_xfStart, m_loopLength});
        const std::uint32_t f = std::min(s + r, m_xfEnd);
        if (l < f) {
          // Reversed, the block lies last frame first, so the blended frames do too.
          const std::uint32_t at = forward ? tail + (l - s) : tail + (s + r - f);
          const XFConverter::Window w{m_xfStart, m_xfEnd, m_loopLength, m_xfCentre, l, f - l, at & m_ring.mask(), !forward};
          m_xfConverter = std::make_unique<XFConverter>(m_stream->converter(), m_owner->scratch, m_ring.mask(), w);
          try {
            (void)co_await m_stream->insert(m_cursor, m_ring, *m_xfConverter, at, l - m_loopLength, f - l, !forward);
          } catch (const std::exception& e) {
            readerLog().log(KVLib::Logger::WARN, "Crossfade read of frames {}..{} failed: {}", l - m_loopLength,
                            f - m_loopLength, e.what());
            failed = true;
          } catch (...) {
            failed = true;
          }
          if (failed) {
            endWithSilence("the crossfade read failed");
            co_return;
          }
          if (released()) co_return;
        }
      }

      if (r > 0) {
        m_position = forward ? m_position + r : m_position - r;
        tail += r;
        publish(tail);
        m_map.add(tail, m_position);
      }
      if (shortRead) {
        endWithSilence("the source holds fewer frames than its range");
        co_return;
      }
    }
    // Must come before padEnd and notify: a loop that ends at the end of the range has to jump or
    // turn first, or they would take it for the end of the stream. After a jump two entries share
    // the tail; lookup uses the newer from there on and the older for the frames before.
    if (loopStep()) m_map.add(tail, m_position);
    padEnd();
    notify();
    if (r > 0) {
      // A pass that moves no frames may still have turned or jumped, so eight in a row are allowed
      // and the ninth ends the stream.
      idle = 0;
    } else if (++idle > maxIdleSteps) {
      endWithSilence("reading cannot go on");
      co_return;
    }
  }
}

// ---- XFConverter ----------------------------------------------------------------------------

void Streamer::Reader::XFConverter::convert(const void* bytes, std::uint64_t offset, std::uint64_t byteCount,
                                            float* const* dst, std::uint32_t index, std::uint32_t frames,
                                            std::uint32_t step, std::uint32_t channels, bool reverse) const noexcept {
  if (frames == 0) return;
  // Converted into scratch, because dst already holds the frames to blend with.
  m_inner->convert(bytes, offset, byteCount, m_scratch, 0, frames, step, channels, reverse);
  const std::uint32_t n = std::min<std::uint32_t>(channels, 2);
  const float width = float(m_window.xfEnd - m_window.xfStart);
  for (std::uint32_t k = 0; k < frames; ++k) {
    // The mask keeps the distance right when the block wraps round the ring's end.
    const std::uint32_t rel = (index + k - m_window.ringStart) & m_mask;
    const std::uint32_t x = m_window.reverse ? m_window.first + m_window.count - 1 - rel : m_window.first + rel;
    float o = ((float(x) - float(m_window.xfCentre)) * 2.0f) / width;
    // The weight of the frames already in the ring: 1 at the window's edges, 0 at its centre. With
    // the window 4900..5100, frame 4950 keeps a quarter and takes three quarters of frame 950. At
    // 5000 only the loop's start sounds, so the jump there is seamless; read on past the loop, the
    // original fades back in.
    o = o * o;
    for (std::uint32_t c = 0; c < n; ++c) {
      float& d = dst[c][index + k];
      d = (1.0f - o) * m_scratch[c][k] + o * d;
    }
  }
}

} // namespace KVPlug::Wave
