// Internals shared by the read pool, the poll queue and the file reads: the state of a buffer,
// the per-thread mailbox of completions, and the workers that run the reads.
#pragma once

#include <kvlib/async/io.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace KVLib::Async::IO {

// Completions posted by the workers to the OS thread that started the reads; that thread
// runs them in its polls. Also counts, per poll queue, this thread's reads.
struct Mailbox {
  struct Count {
    uint64_t queue;       // the poll queue's id
    uint64_t outstanding; // registered reads whose completion has not run yet
    uint64_t completed;   // completions run since its poll last looked
  };

  int event = -1; // eventfd, written once per posted completion
  std::atomic<int> refs{1};
  // Guarded by the pool's lock.
  BufferImpl* head = nullptr;
  BufferImpl* tail = nullptr;
  // The owning thread only.
  std::vector<Count> counts;

  Count* find(uint64_t queue) noexcept;
  Count& get(uint64_t queue);
  void addRef() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;
  ~Mailbox();
};

// This OS thread's mailbox, made on first use; throws syscall_error "Could not create event".
Mailbox& thisMailbox();

enum class Stage : uint8_t { Idle, Queued, Running, Posted };

struct BufferImpl {
  uint8_t* data = nullptr;   // where the current read stores its bytes
  std::size_t length = 0;    // bytes requested
  uint64_t queue = 0;        // id of the poll queue observing the read, 0 for none
  Mailbox* queueMailbox = nullptr; // whose counts hold that registration
  Promise<uint8_t*, std::size_t> promise;
  std::size_t size = 0;
  std::unique_ptr<uint8_t[]> memory;

  // The read in flight.
  int fd = -1;
  uint64_t offset = 0;
  std::size_t transferred = 0;
  int error = 0;
  std::atomic<Stage> stage{Stage::Idle}; // changed under the pool's lock while not Idle
  Mailbox* mailbox = nullptr; // the issuing thread's, referenced while in flight
  BufferImpl* next = nullptr; // in the pool's queue or a mailbox

  // Withdraws the registration with the poll queue, if any.
  void withdraw() noexcept;
  // The completion routine, on the issuing thread.
  void complete() noexcept;
  // Gives up the read in flight before the memory goes: cancels it or waits for it.
  void cancel() noexcept;
};

// Whether readAsync first tries the page cache (preadv2 with RWF_NOWAIT); on unless measured
// or tested without it.
extern std::atomic<bool> readFastPath;

// Hands the read to a worker; throws when no worker can be started.
void submitRead(BufferImpl& buffer);
// Fails the reads still queued for fd with ECANCELED and waits for the running ones.
void cancelReadsOf(int fd) noexcept;
// One read straight into the buffer, retried until done, at the end or failed. 0 or errno.
int readFully(int fd, uint8_t* data, std::size_t length, uint64_t offset, std::size_t& transferred) noexcept;

} // namespace KVLib::Async::IO
