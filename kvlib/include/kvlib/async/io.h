// Asynchronous file reads into reusable buffers, and the poll queue that waits for their completion.
#pragma once

#include <kvlib/async/future.h>
#include <kvlib/async/scheduler.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace KVLib::FS {
class File;
}

namespace KVLib::Async::IO {

// The state of one buffer and its read in flight; keeps its address while the buffer moves.
struct BufferImpl;

// Waits for completed reads. A completion runs only on the OS thread that started the read,
// inside that thread's poll (or at once inside readAsync when the data was at hand); a poll
// waits only for reads that its own thread started.
class IOPollQueue : public PollQueue {
public:
  struct State;

  // Throws syscall_error "Could not create event".
  IOPollQueue();
  ~IOPollQueue() override;
  IOPollQueue(const IOPollQueue&) = delete;
  IOPollQueue& operator=(const IOPollQueue&) = delete;

  // True at once when completions ran since the last poll; false at once when this thread has
  // no read registered here; otherwise waits for a completion or wake, at most until the deadline.
  bool poll(Deadline deadline) override;
  // Throws std::runtime_error "Operation already in progress" when the buffer is registered.
  void attach(BufferImpl& buffer) override;
  // Makes a poll that waits return true; the one operation meant for other threads.
  void wake() noexcept;
  // Makes the calling thread's completion mailbox now, which its first poll would make: a
  // real-time thread's polls then allocate nothing. False when it could not be made.
  static bool prepareThread() noexcept;

private:
  std::unique_ptr<State> m_state;
};

// One read operation and its memory, reused for any number of reads in sequence.
class Buffer {
public:
  using Impl = BufferImpl;

  explicit Buffer(std::size_t size);
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  // A read in flight is cancelled (or waited for); its future stays pending ("broken promise").
  ~Buffer();

  uint8_t* data() const noexcept;
  std::size_t size() const noexcept;
  // A read has been started and its completion has not run yet.
  bool busy() const noexcept;

private:
  friend class File;
  std::unique_ptr<BufferImpl> m_impl;
};

// A file opened for reading at explicit offsets.
class File {
public:
  // Opens an existing file for reading; fails as FS::File::open does.
  explicit File(std::string_view name);
  // Reopens an open file for reading; fails as FS::File::reopen does.
  explicit File(FS::File&& file);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Reads still queued for this file fail with "Operation canceled"; running ones are waited for.
  ~File();

  // Reads count bytes at offset into the buffer and waits; fewer at the end of the file.
  // Throws std::out_of_range "Invalid length", syscall_error "read".
  std::pair<const uint8_t*, std::size_t> read(Buffer& buffer, uint64_t offset, std::size_t count);
  // The same, completing later through the current scheduler's poll queue. Also throws
  // "No scheduler active" and "Operation already in progress"; a read that cannot be started
  // throws syscall_error "read" and leaves nothing registered.
  Future<uint8_t*, std::size_t> readAsync(Buffer& buffer, uint64_t offset, std::size_t count);

  FS::File& file() const noexcept { return *m_file; }

private:
  void cancelReads() noexcept;
  std::unique_ptr<FS::File> m_file;
};

} // namespace KVLib::Async::IO
