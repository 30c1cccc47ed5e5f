// Reads of a file into buffers: synchronous, or handed to the read pool with a fast path for
// data already in the page cache.
#include "asyncio_posix.h"

#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <sys/uio.h>

namespace KVLib::Async::IO {

namespace {

constexpr uint64_t maxOffset = static_cast<uint64_t>(INT64_MAX);

BufferImpl& prepare(BufferImpl& b, std::size_t count) {
  if (count > b.size) throw std::out_of_range("Invalid length");
  // A busy buffer keeps its read in flight and whoever waits for it.
  if (b.stage != Stage::Idle || b.queue) throw std::runtime_error("Operation already in progress");
  return b;
}

void reset(BufferImpl& b, std::size_t count) {
  b.promise = Promise<uint8_t*, std::size_t>();
  b.data = b.memory.get();
  b.length = count;
  b.transferred = 0;
  b.error = 0;
}

} // namespace

File::File(std::string_view name)
    : m_file(std::make_unique<FS::File>(FS::File::open(name, FS::File::Read, FS::File::Overlapped))) {}

File::File(FS::File&& file)
    : m_file(std::make_unique<FS::File>(FS::File::reopen(std::move(file), FS::File::Read, FS::File::Overlapped))) {}

File::File(File&& other) noexcept = default;

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    cancelReads();
    m_file = std::move(other.m_file);
  }
  return *this;
}

File::~File() { cancelReads(); }

void File::cancelReads() noexcept {
  if (m_file) cancelReadsOf(m_file->native());
}

std::pair<const uint8_t*, std::size_t> File::read(Buffer& buffer, uint64_t offset, std::size_t count) {
  BufferImpl& b = prepare(*buffer.m_impl, count);
  reset(b, count);
  if (offset > maxOffset) throw syscall_error(EINVAL, "read");
  const int fd = m_file ? m_file->native() : -1;
  std::size_t n = 0;
  if (int error = readFully(fd, b.data, count, offset, n)) throw syscall_error(error, "read");
  return {b.data, n};
}

Future<uint8_t*, std::size_t> File::readAsync(Buffer& buffer, uint64_t offset, std::size_t count) {
  BufferImpl& b = prepare(*buffer.m_impl, count);
  Scheduler::attach(b);
  const int fd = m_file ? m_file->native() : -1;
  // A read that cannot start leaves nothing registered: a poll would wait for it for ever.
  auto notStarted = [&](int error) {
    b.withdraw();
    throw syscall_error(error, "read");
  };
  try {
    reset(b, count);
  } catch (...) {
    b.withdraw();
    throw;
  }
  b.fd = fd;
  b.offset = offset;
  Future<uint8_t*, std::size_t> future = b.promise.getFuture();
  if (offset > maxOffset) notStarted(EINVAL);
  if (fd < 0) notStarted(EBADF);

  // Data in the page cache is read here and now; the future is ready on return.
  iovec iov{b.data, count};
  ssize_t n = -1;
  if (readFastPath.load(std::memory_order_relaxed)) n = ::preadv2(fd, &iov, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  else errno = EAGAIN;
  if (n >= 0) {
    b.transferred = static_cast<std::size_t>(n);
    if (b.transferred == count || n == 0) {
      b.complete();
      return future;
    }
  } else if (errno != EAGAIN && errno != EINTR && errno != EOPNOTSUPP && errno != ENOSYS) {
    notStarted(errno);
  }

  try {
    submitRead(b);
  } catch (...) {
    b.withdraw();
    throw;
  }
  return future;
}

} // namespace KVLib::Async::IO
