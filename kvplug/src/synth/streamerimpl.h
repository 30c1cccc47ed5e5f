// Internals of the disk streamer shared by the streamer and its readers: the queued opens,
// the waiting lists, and the state of the streamer thread.
#pragma once

#include <kvplug/synth/streamreader.h>

#include <kvlib/async/io.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KVPlug::Wave {

struct Streamer::Request {
  std::shared_ptr<Stream> stream;
  Handle* handle = nullptr;
  SegmentBase segment;
  std::uint32_t rangeStart = 0;
  std::uint32_t rangeEnd = 0;
  std::uint32_t startPosition = 0;
  std::uint32_t margin = 0;
  std::int32_t direction = 1;
  std::uint64_t ticket = 0;
};

// The handles of pending waits that one thread's polls complete. A list outlives the thread
// that used it (it is kept for reuse until the streamer goes), so a handle may always lock
// the list it was put in.
struct Streamer::WaitList {
  std::mutex lock;
  std::vector<Handle*> handles;
  bool inUse = false;
};

class Streamer::Impl final : public KVLib::Async::IO::IOPollQueue {
public:
  Impl(std::uint32_t voices, std::uint32_t bufferFrames, std::uint32_t maxHandles);
  ~Impl() override;

  bool poll(KVLib::Async::Deadline deadline) override;
  std::size_t expireWaits() noexcept;

  HandlePtr open(const Range& range, const SegmentBase& loop, std::shared_ptr<Stream> stream,
                 std::uint32_t startPosition, std::uint32_t margin, std::int32_t direction) noexcept;
  Wait wait(Handle& handle, std::uint32_t frames) noexcept;
  // Wakes the streamer thread for reading ahead; no lock, so a wake may be missed by a thread
  // about to sleep, which then reads at its next cycle.
  void wakeForReading() noexcept;
  void release(Handle& handle) noexcept;
  void installWaitList();
  void reserveWaitLists(std::size_t count);
  bool installReservedWaitList() noexcept;
  void removeWaitList();

  std::uint32_t bufferFrames() const noexcept { return m_bufferFrames; }
  std::uint32_t maxHandles() const noexcept { return m_maxHandles; }

  // Streamer thread only: waits completed or streams ended in the current cycle, and the
  // scratch channels of the crossfade reads.
  int notified = 0;
  float* scratch[2] = {nullptr, nullptr};

private:
  void run() noexcept;
  void cycle(std::vector<Request>& taken, std::vector<Reader*>& active,
             std::vector<KVLib::Async::Future<>>& fills);
  Reader* readerFor(const Request& request, std::vector<Reader*>& active);
  void wakeWork() noexcept;
  WaitList* ownList() const noexcept;
  void removeFromList(Handle& handle) noexcept;
  bool completeReady(WaitList& list) noexcept;

  const std::uint64_t m_id;
  const std::uint32_t m_bufferFrames;
  const std::uint32_t m_maxHandles;

  std::vector<std::unique_ptr<Handle>> m_handles;
  std::vector<Handle*> m_pool;                  // free handles, a stack
  WaitList m_shared;                            // for threads without a list of their own
  std::vector<std::unique_ptr<WaitList>> m_lists;
  std::vector<std::unique_ptr<Reader>> m_readers;  // all readers ever made
  std::vector<Reader*> m_freeReaders;
  std::vector<Request> m_pending;

  std::mutex m_requestLock;  // pending requests, the pool, tickets, bindings, workPending
  std::condition_variable m_work;
  std::mutex m_dataLock;     // generation
  std::condition_variable m_data;

  const std::int64_t m_waitMs = 10;
  bool m_workPending = false;
  std::atomic<bool> m_readAhead{false};
  bool m_stopping = false;  // under both locks
  std::uint32_t m_readersCreated;
  std::uint64_t m_generation = 0;
  std::uint64_t m_tickets = 0;

  std::unique_ptr<float[]> m_scratch;
  StreamBuffer m_silence;  // what an expired wait delivers
  std::thread m_thread;
};

// Tells the system that the stream's file will be read from start to end.
void adviseSequential(const Stream& stream) noexcept;

} // namespace KVPlug::Wave
