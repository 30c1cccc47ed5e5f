// Overlapped reads on Linux: a small pool of workers runs pread, and posts each completion
// back to the issuing thread's mailbox (an eventfd), whose polls run it.
#include "asyncio_posix.h"

#include <kvlib/core/error.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace KVLib::Async::IO {

namespace {

// Ids start at 1 because a buffer's queue field uses 0 for not attached. They are not reused, so
// counts left in a mailbox by a destroyed queue cannot be taken for those of a new one.
std::atomic<uint64_t> nextQueueId{1};

void signal(int event) noexcept {
  uint64_t one = 1;
  while (::write(event, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read clears the counter however many signals it holds, so whoever drains the event must take
// all that was posted.
void drainEvent(int event) noexcept {
  uint64_t count;
  while (::read(event, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// One lock guards the queue, the running slots and the posted lists of all mailboxes. A buffer is
// linked through its single next field, so it sits in one list at a time, and its stage tells
// where it is: Queued here, Running in a worker's slot, Posted in its mailbox.
class ReadPool {
public:
  std::mutex lock;
  std::condition_variable work;
  std::condition_variable done;
  std::atomic<int> inFlight{0}; // submitted and not yet posted

  ~ReadPool() {
    {
      std::lock_guard<std::mutex> l(lock);
      stopping = true;
    }
    work.notify_all();
    for (auto& t : workers) t.join();
  }

  void submit(BufferImpl& b) {
    std::unique_lock<std::mutex> l(lock);
    if (workers.empty()) start();
    b.next = nullptr;
    b.stage = Stage::Queued;
    if (tail) tail->next = &b;
    else head = &b;
    tail = &b;
    inFlight.fetch_add(1, std::memory_order_relaxed);
    l.unlock();
    work.notify_one();
  }

  // Under the lock.
  bool unlink(BufferImpl& b) noexcept {
    BufferImpl* prev = nullptr;
    for (BufferImpl* p = head; p; prev = p, p = p->next) {
      if (p != &b) continue;
      (prev ? prev->next : head) = p->next;
      if (tail == p) tail = prev;
      p->next = nullptr;
      return true;
    }
    return false;
  }

  // Under the lock.
  static void post(BufferImpl& b) noexcept {
    Mailbox& mb = *b.mailbox;
    b.next = nullptr;
    b.stage = Stage::Posted;
    if (mb.tail) mb.tail->next = &b;
    else mb.head = &b;
    mb.tail = &b;
  }

  // Under the lock.
  static void unpost(BufferImpl& b) noexcept {
    Mailbox& mb = *b.mailbox;
    BufferImpl* prev = nullptr;
    for (BufferImpl* p = mb.head; p; prev = p, p = p->next) {
      if (p != &b) continue;
      (prev ? prev->next : mb.head) = p->next;
      if (mb.tail == p) mb.tail = prev;
      p->next = nullptr;
      return;
    }
  }

  // Queued reads of the descriptor are failed with ECANCELED and posted to their threads; running
  // ones are waited for, since a pread under way is not interrupted. On return no worker is
  // reading from the descriptor.
  void cancelFd(int fd) noexcept {
    if (inFlight.load(std::memory_order_acquire) == 0) return;
    std::vector<Mailbox*> toSignal;
    std::unique_lock<std::mutex> l(lock);
    for (BufferImpl* p = head; p;) {
      // Taken first, because unlinking and posting both rewrite the next field.
      BufferImpl* next = p->next;
      if (p->fd == fd) {
        unlink(*p);
        p->error = ECANCELED;
        post(*p);
        inFlight.fetch_sub(1, std::memory_order_release);
        p->mailbox->addRef();
        try {
          toSignal.push_back(p->mailbox);
        } catch (...) {
          p->mailbox->release();
        }
      }
      p = next;
    }
    done.wait(l, [&] { return std::none_of(running.begin(), running.end(), [&](BufferImpl* r) { return r && r->fd == fd; }); });
    l.unlock();
    for (Mailbox* mb : toSignal) {
      signal(mb->event);
      mb->release();
    }
  }

private:
  void start() {
    // An unknown processor count is reported as 0 and gives 2 workers; 16 gives 4.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    running.assign(n, nullptr);
    for (unsigned i = 0; i < n; ++i) {
      try {
        workers.emplace_back([this, i] { loop(i); });
      } catch (...) {
        if (workers.empty()) throw;
        break;
      }
    }
  }

  void loop(unsigned slot) {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
      work.wait(l, [&] { return stopping || head; });
      // Stopping alone does not end a worker: reads already queued are still carried out before
      // the pool's destructor can join it.
      if (!head) return;
      BufferImpl* b = head;
      head = b->next;
      if (!head) tail = nullptr;
      b->next = nullptr;
      b->stage = Stage::Running;
      running[slot] = b;
      std::size_t transferred = b->transferred;
      // The read uses the buffer without the lock; cancel() waits while the stage is Running, so
      // the memory stays in place.
      l.unlock();
      int error = readFully(b->fd, b->data, b->length, b->offset, transferred);
      l.lock();
      b->transferred = transferred;
      b->error = error;
      running[slot] = nullptr;
      Mailbox* mb = b->mailbox;
      post(*b);
      // Released: a closer that sees no read in flight skips the lock, and must still see this
      // read's use of its descriptor as done before it closes it.
      inFlight.fetch_sub(1, std::memory_order_release);
      mb->addRef(); // the buffer may complete and let its mailbox go before the signal
      done.notify_all();
      l.unlock();
      signal(mb->event);
      mb->release();
      l.lock();
    }
  }

  BufferImpl* head = nullptr;
  BufferImpl* tail = nullptr;
  std::vector<std::thread> workers;
  std::vector<BufferImpl*> running;
  bool stopping = false;
};

ReadPool& pool() {
  static ReadPool instance;
  return instance;
}

struct MailboxHolder {
  Mailbox* mailbox = nullptr;
  ~MailboxHolder() {
    if (mailbox) mailbox->release();
  }
};
thread_local MailboxHolder tlsMailbox;

// Runs the completions posted to this thread; the number run.
std::size_t drain(Mailbox& mb) {
  BufferImpl* list;
  {
    std::lock_guard<std::mutex> l(pool().lock);
    list = mb.head;
    mb.head = mb.tail = nullptr;
  }
  std::size_t n = 0;
  while (list) {
    BufferImpl* b = list;
    // Read before complete(), after which the buffer may already be reused or gone. The lock is
    // not held here, as a completion may lead to another submit, which takes it.
    list = b->next;
    b->next = nullptr;
    b->complete();
    ++n;
  }
  return n;
}

} // namespace

std::atomic<bool> readFastPath{true};

// ---- Mailbox ----

Mailbox::Count* Mailbox::find(uint64_t queue) noexcept {
  for (Count& c : counts)
    if (c.queue == queue) return &c;
  return nullptr;
}

Mailbox::Count& Mailbox::get(uint64_t queue) {
  if (Count* c = find(queue)) return *c;
  counts.push_back(Count{queue, 0, 0});
  return counts.back();
}

void Mailbox::release() noexcept {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Mailbox::~Mailbox() {
  if (event >= 0) ::close(event);
}

// The calling thread's mailbox, made on first use; null, with `noEvent` set when the event was
// what could not be made, else for want of memory.
static Mailbox* makeMailbox(bool& noEvent) noexcept {
  noEvent = false;
  if (tlsMailbox.mailbox) return tlsMailbox.mailbox;
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event < 0) {
    noEvent = true;
    return nullptr;
  }
  auto* mb = new (std::nothrow) Mailbox;
  if (!mb) {
    ::close(event);
    return nullptr;
  }
  mb->event = event;
  tlsMailbox.mailbox = mb;
  return mb;
}

Mailbox& thisMailbox() {
  bool noEvent = false;
  Mailbox* mb = makeMailbox(noEvent);
  if (noEvent) throw syscall_error("Could not create event");
  if (!mb) throw std::bad_alloc();
  return *mb;
}

// ---- BufferImpl ----

void BufferImpl::withdraw() noexcept {
  // Takes back attach() without counting a completion, so no poll reports the read. The counts
  // have no lock of their own, so this must run on the thread that attached the buffer.
  if (!queue) return;
  if (Mailbox::Count* c = queueMailbox->find(queue)) --c->outstanding;
  queue = 0;
  std::exchange(queueMailbox, nullptr)->release();
}

// The promise comes last: setting it may let the buffer be reused at once, and a new read requires
// an idle stage and no queue.
void BufferImpl::complete() noexcept {
  if (queue) {
    if (Mailbox::Count* c = queueMailbox->find(queue)) {
      --c->outstanding;
      ++c->completed;
    }
    queue = 0;
    std::exchange(queueMailbox, nullptr)->release();
  }
  if (Mailbox* mb = std::exchange(mailbox, nullptr)) mb->release();
  stage = Stage::Idle;
  if (error == 0) {
    promise.setValue(data, std::min(transferred, length));
    return;
  }
  // Building the exception can itself fail; the promise then gets that failure instead of being
  // left unset.
  try {
    promise.setException(std::make_exception_ptr(syscall_error(error, "read")));
  } catch (...) {
    promise.setException(std::current_exception());
  }
}

// Takes the read back from whatever stage it has reached, waiting if a worker is running it, so
// that the memory can be freed afterwards. The promise is not set.
void BufferImpl::cancel() noexcept {
  if (stage != Stage::Idle) {
    ReadPool& p = pool();
    std::unique_lock<std::mutex> l(p.lock);
    if (stage == Stage::Queued) {
      p.unlink(*this);
      p.inFlight.fetch_sub(1, std::memory_order_release);
    }
    p.done.wait(l, [&] { return stage != Stage::Running; });
    if (stage == Stage::Posted) ReadPool::unpost(*this);
    stage = Stage::Idle;
    l.unlock();
    if (Mailbox* mb = std::exchange(mailbox, nullptr)) mb->release();
  }
  withdraw();
}

void submitRead(BufferImpl& buffer) {
  Mailbox& mb = thisMailbox();
  mb.addRef();
  buffer.mailbox = &mb;
  try {
    pool().submit(buffer);
  } catch (...) {
    buffer.stage = Stage::Idle;
    std::exchange(buffer.mailbox, nullptr)->release();
    throw;
  }
}

void cancelReadsOf(int fd) noexcept {
  if (fd >= 0) pool().cancelFd(fd);
}

// Returns 0 or the errno value; 0 with fewer bytes than length means the end of the file. Bytes
// already in place are counted in transferred: with length 100, offset 50 and transferred 30, the
// first pread asks for 70 bytes at 80.
int readFully(int fd, uint8_t* data, std::size_t length, uint64_t offset, std::size_t& transferred) noexcept {
  while (transferred < length) {
    ssize_t n = ::pread(fd, data + transferred, length - transferred, static_cast<off_t>(offset + transferred));
    if (n > 0) {
      transferred += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return 0; // the end of the file
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// ---- IOPollQueue ----

// The counts of outstanding and completed reads live in each thread's mailbox, keyed by the
// queue's id: several threads may share one queue, and each waits only for its own reads.
struct IOPollQueue::State {
  uint64_t id = 0;
  std::atomic<bool> wakePending{false};
  int event = -1;
};

IOPollQueue::IOPollQueue() : m_state(std::make_unique<State>()) {
  m_state->id = nextQueueId.fetch_add(1, std::memory_order_relaxed);
  m_state->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_state->event < 0) throw syscall_error("Could not create event");
}

IOPollQueue::~IOPollQueue() { ::close(m_state->event); }

bool IOPollQueue::poll(Deadline deadline) {
  Mailbox& mb = thisMailbox();
  const uint64_t id = m_state->id;
  Mailbox::Count* c = mb.find(id);
  // Reads completed outside this queue's own wait, by the fast path or by another queue's poll on
  // this thread, are reported here without waiting.
  if (c && c->completed) {
    c->completed = 0;
    return true;
  }
  m_state->wakePending.exchange(false);
  if (!c || c->outstanding == 0) {
    // Dropping the entry keeps counts from growing with each queue the thread has used; c is
    // invalid after it.
    if (c) mb.counts.erase(mb.counts.begin() + (c - mb.counts.data()));
    return false;
  }

  int timeout = -1;
  if (deadline != noDeadline) {
    int64_t left = deadline - deadlineAfter(std::chrono::nanoseconds(0));
    // Nanoseconds become whole milliseconds, rounded down: 2500000 gives 2, and less than a
    // millisecond gives 0, a check without waiting.
    timeout = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left / 1000000, INT_MAX));
  }
  pollfd fds[2] = {{mb.event, POLLIN, 0}, {m_state->event, POLLIN, 0}};
  int r = ::poll(fds, 2, timeout);
  if (r < 0) return errno == EINTR; // look again after a signal
  if (r == 0) return false;
  if (fds[0].revents & POLLIN) {
    // The event comes first, then the list. A worker posts before it signals, so in the opposite
    // order a signal arriving between the two steps would be wiped while its buffer was still
    // listed.
    drainEvent(mb.event);
    drain(mb);
    // Looked up again, because a completion may have attached new reads and moved the entries.
    if (Mailbox::Count* after = mb.find(id)) after->completed = 0;
    return true;
  }
  if (fds[1].revents & POLLIN) {
    drainEvent(m_state->event);
    return true;
  }
  return false;
}

void IOPollQueue::attach(BufferImpl& buffer) {
  if (buffer.queue) throw std::runtime_error("Operation already in progress");
  Mailbox& mb = thisMailbox();
  // Adding the entry can throw, so it is done before the buffer is changed.
  ++mb.get(m_state->id).outstanding;
  mb.addRef();
  buffer.queue = m_state->id;
  buffer.queueMailbox = &mb;
}

bool IOPollQueue::prepareThread() noexcept {
  bool noEvent = false;
  return makeMailbox(noEvent) != nullptr;
}

void IOPollQueue::wake() noexcept {
  m_state->wakePending.exchange(true);
  // The event stays readable until drained, so a wake just before the wait still ends it.
  signal(m_state->event);
}

// ---- Buffer ----

Buffer::Buffer(std::size_t size) : m_impl(std::make_unique<BufferImpl>()) {
  m_impl->memory.reset(new uint8_t[size]);
  m_impl->size = size;
  m_impl->data = m_impl->memory.get();
}

Buffer::Buffer(Buffer&& other) noexcept = default;

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    // A read in flight still writes to the old memory, so it has to be withdrawn before that is
    // freed.
    if (m_impl) m_impl->cancel();
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

Buffer::~Buffer() {
  if (m_impl) m_impl->cancel();
}

// Needs a buffer that has not been moved from, as does size(); busy() accepts one and answers
// false.
uint8_t* Buffer::data() const noexcept { return m_impl->memory.get(); }
std::size_t Buffer::size() const noexcept { return m_impl->size; }
bool Buffer::busy() const noexcept { return m_impl && (m_impl->stage != Stage::Idle || m_impl->queue != 0); }

} // namespace KVLib::Async::IO
