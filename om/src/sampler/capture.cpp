/*
 * Carries recorded audio from a producer thread to a writer thread, which gathers the take in
 * memory, journals it to disk and feeds live readers. begin(), append() and close() copy into pool
 * blocks and queue messages, with one semaphore permit per message; handle() works them off in
 * order. m_takeMutex guards the running take and its readers, m_doneMutex the finished takes that
 * wait for takeFinished().
 */
#include <om/sampler/capture.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cstring>

namespace OM::Sampling {

namespace {
KVLib::Logger& logger() {
  static KVLib::Logger log("Sampler");
  return log;
}
} // namespace

// The leftover journals are listed before the writer starts, so none made by this object is among
// them. The pool gets at least 8 blocks per channel, however few are asked for.
Capture::Capture(const KVLib::FS::Filename& recordings, std::size_t blocksPerChannel)
    : m_recordings(recordings),
      m_leftovers(Journal::leftovers(recordings)),
      m_poolSize(std::max<std::size_t>(8, blocksPerChannel) * maxChannels),
      m_pool(chunkFrames * sizeof(float)) {
  m_pool.reserve(m_poolSize);
  // Started last, when the pool and the other members the thread uses are ready.
  m_writer = std::thread([this] { writerLoop(); });
}

// The writer looks at the quit flag only when it wakes to an empty queue, so messages already
// queued are handled first. After the join no other thread uses the blocks, and the half-filled
// ones can go back.
Capture::~Capture() {
  m_quit.store(true, std::memory_order_release);
  m_wake.release();
  m_writer.join();
  releaseBlocks(m_current);
}

void Capture::topUp() { m_pool.reserve(m_poolSize); }

// keep is the number of places that must stay free after this push. With a capacity of 64, keep 1
// refuses from 63 queued messages on, while keep 0 still gets the last place.
bool Capture::send(const Message& m, std::size_t keep) noexcept {
  // The writer only ever shrinks the queue, so this look from the producer side is safe.
  if (m_toWriter.size() + keep >= m_toWriter.capacity()) return false;
  if (!m_toWriter.push(m)) return false;
  m_wake.release();
  return true;
}

// Clears the pointers too, so a second call cannot give the same block back twice.
void Capture::releaseBlocks(std::array<float*, maxChannels>& blocks) noexcept {
  for (float*& b : blocks) {
    m_pool.release(b);
    b = nullptr;
  }
}

// An open take is closed first. The serial moves on only once the message is queued, so a refused
// begin uses up no number.
bool Capture::begin(int channels, std::uint32_t sampleRate) noexcept {
  if (m_open) close();
  if (channels < 1 || channels > maxChannels || sampleRate == 0) return false;
  Message m{Kind::Begin};
  m.channels = std::uint8_t(channels);
  m.sampleRate = sampleRate;
  m.serial = m_serial + 1;
  if (!send(m, 1)) return false;  // the close needs a place too
  m_serial = m.serial;
  m_open = true;
  m_channels = channels;
  m_filled = 0;
  m_dropped = 0;
  return true;
}

void Capture::append(const float* const* channels, int frames) noexcept {
  if (!m_open || frames <= 0) return;
  int done = 0;
  while (done < frames) {
    // The first pointer speaks for the whole set: the channels in use either all have a block or
    // none has.
    if (!m_current[0]) {
      for (int c = 0; c < m_channels; ++c) m_current[std::size_t(c)] = static_cast<float*>(m_pool.tryAcquire());
      // A partly acquired set is given back at once, and the rest of this call's frames count as
      // dropped.
      if (!std::all_of(m_current.begin(), m_current.begin() + m_channels, [](float* b) { return b; })) {
        releaseBlocks(m_current);
        m_dropped += frames - done;
        return;
      }
      m_filled = 0;
    }
    // With 100 frames left in the chunk and 256 to add, this pass copies 100 and the loop goes on
    // with a new chunk.
    const int n = std::min(frames - done, chunkFrames - m_filled);
    for (int c = 0; c < m_channels; ++c)
      std::memcpy(m_current[std::size_t(c)] + m_filled, channels[c] + done, std::size_t(n) * sizeof(float));
    m_filled += n;
    done += n;
    if (m_filled == chunkFrames) {
      Message m{Kind::Chunk};
      m.frames = m_filled;
      m.blocks = m_current;
      if (send(m, 1)) {
        // The writer owns the blocks now, so the pointers are cleared without a release.
        m_current = {};
      } else {
        m_dropped += m_filled;  // the writer is behind: this chunk is lost, its blocks reused
      }
      m_filled = 0;
    }
  }
}

void Capture::close() noexcept {
  if (!m_open) return;
  Message m{Kind::Close};
  // A take closed right on a chunk boundary has no blocks at hand and sends zero frames.
  m.frames = m_current[0] ? m_filled : 0;
  m.blocks = m_current;
  m.dropped = m_dropped;
  // Every other message left a place for this one.
  send(m, 0);
  m_current = {};
  m_filled = 0;
  m_open = false;
}

std::optional<Capture::Take> Capture::takeFinished() {
  std::lock_guard lock(m_doneMutex);
  if (m_done.empty()) return std::nullopt;
  Take t = std::move(m_done.front());
  m_done.pop_front();
  return t;
}

// A running take hands over its samples so far and adds the reader under one lock, so no chunk is
// missed or sent twice. With no take running, the reader waits for the next one; once the writer
// is gone it is ended at once.
std::shared_ptr<TakeReader> Capture::follow() {
  auto reader = std::make_shared<TakeReader>();
  std::lock_guard lock(m_takeMutex);
  if (m_writerGone) {
    reader->end(0);
  } else if (m_take) {
    reader->begin(m_take->channels, m_take->serial);
    reader->push(m_take->samples, 0, std::int64_t(m_take->samples[0].size()));
    m_readers.push_back(reader);
  } else {
    m_nextReaders.push_back(reader);
  }
  return reader;
}

// Returns null for a take that has begun and is no longer running, or when the writer is gone. A
// serial still to come is put on the waiting list.
std::shared_ptr<TakeReader> Capture::follow(std::uint64_t serial) {
  auto reader = std::make_shared<TakeReader>();
  std::lock_guard lock(m_takeMutex);
  if (m_take && m_take->serial == serial) {
    reader->begin(m_take->channels, m_take->serial);
    reader->push(m_take->samples, 0, std::int64_t(m_take->samples[0].size()));
    m_readers.push_back(reader);
  } else if (m_writerGone || serial <= m_lastBegun) {
    return nullptr;
  } else {
    m_waiting.emplace_back(serial, reader);
  }
  return reader;
}

// With m_takeMutex held.
void Capture::endReaders(std::int64_t dropped) {
  // Readers are held weakly: one whose owner has let it go is simply skipped.
  for (auto& weak : m_readers)
    if (auto r = weak.lock()) r->end(dropped);
  m_readers.clear();
}

// Runs on the writer thread alone, which is also the only one to set or clear m_take.
void Capture::handle(Message& m, std::unique_ptr<Journal>& journal) {
  switch (m.kind) {
    case Kind::Begin: {
      {
        // The lock ends before the journal is opened, so file work does not hold up follow().
        std::lock_guard lock(m_takeMutex);
        m_take.emplace();
        m_take->channels = m.channels;
        m_take->sampleRate = m.sampleRate;
        m_take->serial = m.serial;
        m_readers = std::move(m_nextReaders);
        m_nextReaders.clear();
        m_lastBegun = m.serial;
        // When take 7 begins, a reader waiting for 5 is ended, one for 7 joins, and one for 9
        // stays on the list.
        std::erase_if(m_waiting, [&](auto& w) {
          if (w.first > m.serial) return false;
          if (auto r = w.second.lock()) {
            if (w.first == m.serial)
              m_readers.push_back(r);
            else
              r->end(0);  // a take that never came
          }
          return true;
        });
        for (auto& weak : m_readers)
          if (auto r = weak.lock()) r->begin(m.channels, m.serial);
      }
      m_journaled.store(0, std::memory_order_release);
      std::string error;
      try {
        journal = std::make_unique<Journal>(m_recordings, m.channels, m.sampleRate);
      } catch (const std::exception& e) {
        error = e.what();
        logger().log(KVLib::Logger::ERROR, "The take has no journal: {}", e.what());
      }
      // m_take is still the take set above, as no other thread resets it. Without a journal the
      // take goes on in memory.
      std::lock_guard lock(m_takeMutex);
      m_take->error = std::move(error);
      return;
    }
    case Kind::Chunk:
    case Kind::Close: {
      const float* ch[maxChannels] = {m.blocks[0], m.blocks[1]};
      bool open = false;
      if (m.frames > 0) {
        std::lock_guard lock(m_takeMutex);
        open = bool(m_take);
        if (m_take) {
          for (int c = 0; c < m_take->channels; ++c)
            m_take->samples[std::size_t(c)].insert(m_take->samples[std::size_t(c)].end(), ch[c], ch[c] + m.frames);
          std::erase_if(m_readers, [](const std::weak_ptr<TakeReader>& w) { return w.expired(); });
          for (auto& weak : m_readers)
            if (auto r = weak.lock()) r->push(ch, m.frames);
        }
      }
      // Written outside the lock, so a slow disk does not block follow().
      if (open && journal) {
        try {
          journal->append(ch, m.frames);
          m_journaled.store(journal->frames(), std::memory_order_release);
        } catch (const std::exception& e) {
          logger().log(KVLib::Logger::ERROR, "The take's journal stopped: {}", e.what());
          journal.reset();  // what reached it stays on disk
          std::lock_guard lock(m_takeMutex);
          m_take->error = e.what();
        }
      }
      // Released after both memory and journal have read them. The pointers are null from here on,
      // so if a later step throws, the release in writerLoop() has no block left to return twice.
      releaseBlocks(m.blocks);
      if (m.kind == Kind::Close) {
        std::lock_guard lock(m_takeMutex);
        if (!m_take) return;
        m_take->dropped = m.dropped;
        if (m.dropped > 0) logger().log(KVLib::Logger::WARN, "The take lost {} frames: no free block", m.dropped);
        // A journal that failed on the way is already gone, so only a complete one is finished.
        if (journal && m_take->error.empty()) journal->finish();
        journal.reset();
        endReaders(m.dropped);
        // Taken while m_takeMutex is held. takeFinished() takes this lock alone, so the two cannot
        // deadlock; keep that order.
        std::lock_guard done(m_doneMutex);
        m_done.push_back(std::move(*m_take));
        m_take.reset();
      }
      return;
    }
  }
}

void Capture::writerLoop() {
  std::unique_ptr<Journal> journal;
  for (;;) {
    m_wake.acquire();
    auto m = m_toWriter.pop();
    // A permit without a message comes from the destructor, which sets the quit flag before
    // releasing it.
    if (!m) {
      if (m_quit.load(std::memory_order_acquire)) break;
      continue;
    }
    try {
      handle(*m, journal);
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::ERROR, "The take writer failed: {}", e.what());
      releaseBlocks(m->blocks);
    }
  }
  // Drain what is left, so no block leaks; a take cut off by shutdown keeps its journal.
  while (auto m = m_toWriter.pop()) releaseBlocks(m->blocks);
  // Nobody waits on a take that will not go on.
  std::lock_guard lock(m_takeMutex);
  // Set under the lock, so a later follow() sees it and does not queue a reader that nobody would
  // end.
  m_writerGone = true;
  endReaders(0);
  for (auto& weak : m_nextReaders)
    if (auto r = weak.lock()) r->end(0);
  m_nextReaders.clear();
  for (auto& w : m_waiting)
    if (auto r = w.second.lock()) r->end(0);
  m_waiting.clear();
}

} // namespace OM::Sampling
