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

Capture::Capture(const KVLib::FS::Filename& recordings, std::size_t blocksPerChannel)
    : m_recordings(recordings),
      m_leftovers(Journal::leftovers(recordings)),
      m_poolSize(std::max<std::size_t>(8, blocksPerChannel) * maxChannels),
      m_pool(chunkFrames * sizeof(float)) {
  m_pool.reserve(m_poolSize);
  m_writer = std::thread([this] { writerLoop(); });
}

Capture::~Capture() {
  m_quit.store(true, std::memory_order_release);
  m_wake.release();
  m_writer.join();
  releaseBlocks(m_current);
}

void Capture::topUp() { m_pool.reserve(m_poolSize); }

bool Capture::send(const Message& m, std::size_t keep) noexcept {
  // The writer only ever shrinks the queue, so this look from the producer side is safe.
  if (m_toWriter.size() + keep >= m_toWriter.capacity()) return false;
  if (!m_toWriter.push(m)) return false;
  m_wake.release();
  return true;
}

void Capture::releaseBlocks(std::array<float*, maxChannels>& blocks) noexcept {
  for (float*& b : blocks) {
    m_pool.release(b);
    b = nullptr;
  }
}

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
    if (!m_current[0]) {
      for (int c = 0; c < m_channels; ++c) m_current[std::size_t(c)] = static_cast<float*>(m_pool.tryAcquire());
      if (!std::all_of(m_current.begin(), m_current.begin() + m_channels, [](float* b) { return b; })) {
        releaseBlocks(m_current);
        m_dropped += frames - done;
        return;
      }
      m_filled = 0;
    }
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

void Capture::handle(Message& m, std::optional<Take>& take, std::unique_ptr<Journal>& journal) {
  switch (m.kind) {
    case Kind::Begin:
      take.emplace();
      take->channels = m.channels;
      take->sampleRate = m.sampleRate;
      take->serial = m.serial;
      m_journaled.store(0, std::memory_order_release);
      try {
        journal = std::make_unique<Journal>(m_recordings, m.channels, m.sampleRate);
      } catch (const std::exception& e) {
        take->error = e.what();
        logger().log(KVLib::Logger::ERROR, "The take has no journal: {}", e.what());
      }
      return;
    case Kind::Chunk:
    case Kind::Close:
      if (take && m.frames > 0) {
        const float* ch[maxChannels] = {m.blocks[0], m.blocks[1]};
        for (int c = 0; c < take->channels; ++c)
          take->samples[std::size_t(c)].insert(take->samples[std::size_t(c)].end(), ch[c], ch[c] + m.frames);
        if (journal) {
          try {
            journal->append(ch, m.frames);
            m_journaled.store(journal->frames(), std::memory_order_release);
          } catch (const std::exception& e) {
            take->error = e.what();
            logger().log(KVLib::Logger::ERROR, "The take's journal stopped: {}", e.what());
            journal.reset();  // what reached it stays on disk
          }
        }
      }
      releaseBlocks(m.blocks);
      if (m.kind == Kind::Close && take) {
        take->dropped = m.dropped;
        if (m.dropped > 0) logger().log(KVLib::Logger::WARN, "The take lost {} frames: no free block", m.dropped);
        if (journal && take->error.empty()) journal->finish();
        journal.reset();
        std::lock_guard lock(m_doneMutex);
        m_done.push_back(std::move(*take));
        take.reset();
      }
      return;
  }
}

void Capture::writerLoop() {
  std::optional<Take> take;
  std::unique_ptr<Journal> journal;
  for (;;) {
    m_wake.acquire();
    auto m = m_toWriter.pop();
    if (!m) {
      if (m_quit.load(std::memory_order_acquire)) break;
      continue;
    }
    try {
      handle(*m, take, journal);
    } catch (const std::exception& e) {
      logger().log(KVLib::Logger::ERROR, "The take writer failed: {}", e.what());
      releaseBlocks(m->blocks);
    }
  }
  // Drain what is left, so no block leaks; a take cut off by shutdown keeps its journal.
  while (auto m = m_toWriter.pop()) releaseBlocks(m->blocks);
}

} // namespace OM::Sampling
