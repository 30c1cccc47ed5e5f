// The disk streamer: one background thread that reads wave frames ahead of every streaming
// voice into a ring per voice, plays the wave's loop while it reads, and wakes the voices that
// wait for frames. It is also the poll queue through which a voice worker with nothing else
// to run waits for those frames.
#pragma once

#include <kvplug/wave/stream.h>
#include <kvplug/wave/types.h>

#include <kvlib/async/future.h>
#include <kvlib/async/io.h>
#include <kvlib/async/scheduler.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace KVPlug::Wave {

class Streamer : public KVLib::Async::PollQueue {
public:
  class Impl;
  class Handle;
  class Reader;
  struct Request;
  struct WaitList;

  // Gives the handle back to the streamer's pool.
  struct Release {
    void operator()(Handle* handle) const noexcept;
  };
  using HandlePtr = std::unique_ptr<Handle, Release>;
  // The ring, and whether the stream has ended; no ring when there is no handle.
  using Wait = KVLib::Async::Future<StreamBuffer*, bool>;

  // The base of what a streaming voice keeps in its play state: the handle of its stream.
  class Buffer {
  public:
    explicit Buffer(HandlePtr handle) noexcept : m_handle(std::move(handle)) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer();

    const HandlePtr& handle() const noexcept { return m_handle; }

  private:
    HandlePtr m_handle;
  };

  // `bufferFrames` 0 means 16384; it must be a power of two (std::invalid_argument "Buffer
  // size must be power of two"). Without `maxHandles` the pool holds `voices` handles.
  Streamer(std::uint32_t voices, std::uint32_t bufferFrames = 0, std::optional<std::uint32_t> maxHandles = {});
  // Every handle must have been released.
  ~Streamer() override;
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

  // Queues the reading of `range` of the stream from `startPosition` (inside the range, both
  // ends included), keeping `margin` frames behind the voice's read position, forward for a
  // positive `direction`, else reversed. No handle for an empty range, a start outside it or
  // no stream, and none when every buffer is in use: called at note start on the audio thread,
  // it neither throws nor allocates.
  HandlePtr open(const Range& range, const SegmentBase& loop, std::shared_ptr<Stream> stream,
                 std::uint32_t startPosition, std::uint32_t margin, std::int32_t direction) noexcept;

  std::uint32_t bufferFrames() const noexcept;
  std::uint32_t maxHandles() const noexcept;

  // Gives the calling thread a waiting list of its own: its waits are completed only by its
  // own polls. Threads without one share a list. A thread holds lists of at most 16 streamers:
  // std::length_error "A thread waits on at most 16 streamers" past that.
  void installWaitList();
  // Makes lists ahead, until `count` are free, for threads that take theirs with
  // installReservedWaitList.
  void reserveWaitLists(std::size_t count);
  // installWaitList for a real-time thread: it makes nothing and throws nothing. False when no
  // reserved list is free or the thread holds 16 already: the thread shares the common list.
  bool installReservedWaitList() noexcept;
  // Handles still waiting move to the shared list.
  void removeWaitList();

  // Completes the calling thread's waits whose frames have arrived, waiting for them until
  // the deadline (none: for as long as it takes). True when a wait completed, reads of this
  // thread completed, or the deadline passed.
  bool poll(KVLib::Async::Deadline deadline) override;
  void attach(KVLib::Async::IO::BufferImpl& buffer) override;

  // At a block's deadline, on the waiting thread: its waits whose frames have not all arrived
  // complete now with a silent ring, and the stream's tail reads as the frames they wanted, so
  // the voice plays silence and stays in time; the reader skips those frames when they come.
  // A stream the streamer thread has not even taken up yet is treated alike: its reader, once
  // bound, starts where the voice has got to. Answers how many completed.
  std::size_t expireWaits() noexcept;

private:
  std::unique_ptr<Impl> m_impl;
};

// One voice's stream. Its operations are made through the owning pointer, which may be empty.
class Streamer::Handle {
public:
  // Frames beyond the ring's head the voice needs; ready at once when they are there or the
  // stream has ended. Ready with (no ring, ended) for an empty pointer. Called on the audio
  // thread, it throws nothing: `frames` at or above maxRequest fails the wait with
  // std::invalid_argument "size", a second wait before the first completed with
  // std::runtime_error "Already waiting?".
  static Wait wait(const HandlePtr& handle, std::uint32_t frames) noexcept;
  // The largest frames + 1 a wait accepts: capacity - margin; 0 without a handle.
  static std::uint32_t maxRequest(const HandlePtr& handle) noexcept;
  static std::uint32_t margin(const HandlePtr& handle) noexcept;
  static std::uint32_t capacity(const HandlePtr& handle) noexcept;
  // Changes the loop being read; ignored before the stream is bound and while an earlier
  // change has not been taken up.
  static void setLoop(const HandlePtr& handle, const SegmentBase& loop) noexcept;
  // The source frame at a ring position; 0 when unknown.
  static std::uint32_t sourcePosition(const HandlePtr& handle, std::uint32_t ringPosition) noexcept;

  // The ring's counters as the voice sees them, valid once a wait has delivered the ring:
  // the frames below the tail are written, the voice still needs those from the head on.
  static std::uint32_t tail(const HandlePtr& handle) noexcept;
  static std::uint32_t head(const HandlePtr& handle) noexcept;
  // The head only grows; the voice moves it after a completed wait, never while it waits.
  static void setHead(const HandlePtr& handle, std::uint32_t head) noexcept;
  // After the voice moved its head: wakes the streamer, without a lock, when the ring holds
  // less than half of what it can ahead of the head, once for each tail the reader published.
  // The streamer also reads ahead on its own every cycle; this keeps a voice that plays faster
  // than the cycles from running dry.
  static void readAhead(const HandlePtr& handle) noexcept;

  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

private:
  friend class Streamer;
  friend class Streamer::Impl;
  friend class Streamer::Reader;

  explicit Handle(Impl& owner);

  Impl* m_owner;
  KVLib::Async::Promise<StreamBuffer*, bool> m_slot;  // the pending wait's outcome
  bool m_waiting = false;
  std::atomic<Reader*> m_reader{nullptr};              // set by the streamer thread when bound
  std::atomic<WaitList*> m_list{nullptr};              // the list that holds the pending wait
  std::uint32_t m_rangeStart = 0;
  std::uint32_t m_margin = 0;
  std::atomic<std::uint32_t> m_wanted{0};              // the ring position the waiter needs; 0: none
  // The voice's head while no reader is bound; the reader takes it up when it is.
  std::atomic<std::uint32_t> m_unboundHead{0};
  // After an expired wait: the tail the voice sees until the reader's passes it.
  std::atomic<std::uint32_t> m_silentUntil{0};
  std::atomic<bool> m_silent{false};
  std::uint8_t m_channels = 0;
  std::uint64_t m_ticket = 0;                          // the open it serves; 0 when free
  // The voice's side only: the tail it last woke the streamer for.
  std::uint32_t m_hintedTail = 0;
  bool m_hinted = false;
};

} // namespace KVPlug::Wave
