// The way a take's samples leave the audio thread. The audio thread copies each block into
// 65,536-frame blocks from a pool filled beforehand, hands full chunks to a writer thread through a
// lock-free ring and wakes it with a semaphore it only posts: it allocates nothing, never waits
// and does no I/O. A dry pool or a full ring drops frames, counted in the take. The writer streams
// every chunk into the take's journal and keeps the samples for whoever collects the take.
#pragma once

#include <om/sampler/journal.h>
#include <om/sampler/takereader.h>

#include <kvlib/async/spscring.h>
#include <kvlib/fs/filename.h>
#include <kvplug/synth/blockpool.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace OM::Sampling {

// One recorded take (Capture::Take). Outside the class: a nested class's member initialisers
// are not usable before the enclosing class is complete, so std::optional<Take> inside it would
// take the take for one that cannot be made.
struct CaptureTake {
  static constexpr int maxChannels = 2;
  int channels = 0;
  std::uint32_t sampleRate = 0;
  std::array<std::vector<float>, maxChannels> samples;  // the first `channels` are used
  std::int64_t dropped = 0;  // frames lost to a dry pool or a full ring
  std::string error;         // what stopped the journal, if anything did
  std::uint64_t serial = 0;  // begin()'s count for this take, from 1
};

class Capture {
public:
  static constexpr int chunkFrames = 65536;
  static constexpr int maxChannels = CaptureTake::maxChannels;

  using Take = CaptureTake;

  // `recordings` holds the journals; what earlier runs left there is logged and kept. The pool
  // starts with `blocksPerChannel` blocks for each of two channels (at least 8).
  explicit Capture(const KVLib::FS::Filename& recordings, std::size_t blocksPerChannel = 8);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<KVLib::FS::Filename>& leftovers() const noexcept { return m_leftovers; }
  // Editor thread (idle tick): tops the pool up again to its size.
  void topUp();
  std::size_t freeBlocks() const noexcept { return m_pool.available(); }

  // Audio thread only, one take at a time. begin() refuses a take it cannot start (a channel
  // count out of range, or no room in the ring): nothing is then recorded.
  bool begin(int channels, std::uint32_t sampleRate) noexcept;
  void append(const float* const* channels, int frames) noexcept;
  void close() noexcept;
  bool recording() const noexcept { return m_open; }
  // The serial of the take begin() last started (0: none yet).
  std::uint64_t lastSerial() const noexcept { return m_serial; }

  // Any thread: the takes the writer has finished, oldest first.
  std::optional<Take> takeFinished();
  // Frames of the running take safely in its journal.
  std::int64_t journaledFrames() const noexcept { return m_journaled.load(std::memory_order_acquire); }
  // Not the audio thread: a reader of the take the writer is receiving, from its first frame, or
  // of the next take to reach the writer when none is running. It ends with its take (or with the
  // capture); the writer feeds it only while someone holds it.
  std::shared_ptr<TakeReader> follow();
  // A reader of the take of that serial: null when the writer is past it (or gone).
  std::shared_ptr<TakeReader> follow(std::uint64_t serial);

private:
  enum class Kind : std::uint8_t { Begin, Chunk, Close };
  struct Message {
    Kind kind = Kind::Chunk;
    std::uint8_t channels = 0;
    std::int32_t frames = 0;
    std::uint32_t sampleRate = 0;
    std::int64_t dropped = 0;
    std::uint64_t serial = 0;
    std::array<float*, maxChannels> blocks{};
  };

  // Queues m when at least `keep` places stay free after it.
  bool send(const Message& m, std::size_t keep) noexcept;
  void releaseBlocks(std::array<float*, maxChannels>& blocks) noexcept;
  void writerLoop();
  void handle(Message& m, std::unique_ptr<Journal>& journal);
  void endReaders(std::int64_t dropped);

  KVLib::FS::Filename m_recordings;
  std::vector<KVLib::FS::Filename> m_leftovers;
  std::size_t m_poolSize;
  KVPlug::Synth::BlockPool m_pool;
  KVLib::Async::SpscRing<Message> m_toWriter{256};
  std::counting_semaphore<> m_wake{0};
  std::atomic<bool> m_quit{false};

  // The audio thread's take.
  bool m_open = false;
  int m_channels = 0;
  std::array<float*, maxChannels> m_current{};
  std::int32_t m_filled = 0;
  std::int64_t m_dropped = 0;
  std::uint64_t m_serial = 0;

  std::atomic<std::int64_t> m_journaled{0};
  std::mutex m_doneMutex;  // the writer and collectors only; never the audio thread
  std::deque<Take> m_done;
  // The writer and followers only: the take being received and who follows it.
  std::mutex m_takeMutex;
  std::optional<Take> m_take;
  std::vector<std::weak_ptr<TakeReader>> m_readers, m_nextReaders;
  std::vector<std::pair<std::uint64_t, std::weak_ptr<TakeReader>>> m_waiting;  // for a take to come
  std::uint64_t m_lastBegun = 0;
  bool m_writerGone = false;
  std::thread m_writer;
};

} // namespace OM::Sampling
