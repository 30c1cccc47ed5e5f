/*
 * Feeds ring buffers from streams on one background thread and lets voices wait for the frames
 * they need. Opening takes a ready-made handle and queues a request; the thread binds a reader to
 * it, publishes the reader through an atomic pointer and keeps filling its ring. A wait completes
 * at once when enough is buffered, otherwise the handle joins a waiting list that poll() or
 * expireWaits() works off. The request lock guards the handle pool, the queued requests and the
 * use of waiting lists, while the data lock guards the generation counter that wakes pollers.
 * Waiting lists have locks of their own.
 */
#include "synth/streamerimpl.h"

#include <kvlib/log/logger.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace KVPlug::Wave {

namespace {

KVLib::Logger& streamerLog() {
  static KVLib::Logger logger(typeid(Streamer));
  return logger;
}

// Threads remember streamers by number rather than by address, so an entry left behind by a
// destroyed streamer does not match a later one at the same address.
std::atomic<std::uint64_t> nextStreamerId{1};

// The waiting lists this thread installed, by streamer. Of a fixed size, so that a real-time
// thread installs one without asking the system for memory.
struct ThreadList {
  std::uint64_t streamer = 0;
  // Not owned: the list belongs to the streamer and is reused after removeWaitList().
  Streamer::WaitList* list = nullptr;
};
struct ThreadLists {
  static constexpr std::size_t capacity = 16;
  std::array<ThreadList, capacity> entries{};
  std::size_t count = 0;

  const ThreadList* begin() const noexcept { return entries.data(); }
  const ThreadList* end() const noexcept { return entries.data() + count; }
  bool full() const noexcept { return count == capacity; }
  // Does not check for room; callers test full() first.
  void add(ThreadList e) noexcept { entries[count++] = e; }
  // Closes the gaps in place and keeps the order of the entries that stay.
  template <class Pred> void eraseIf(Pred drop) noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
      if (!drop(entries[i])) entries[kept++] = entries[i];
    count = kept;
  }
};
thread_local ThreadLists threadLists;

} // namespace

// ---- Streamer -------------------------------------------------------------------------------

Streamer::Buffer::~Buffer() = default;

// A buffer size of 0 selects 16384 frames, and without a handle limit there are as many handles as
// voices. Any other size must be a power of two, or the constructor of Impl throws.
Streamer::Streamer(std::uint32_t voices, std::uint32_t bufferFrames, std::optional<std::uint32_t> maxHandles)
    : m_impl(std::make_unique<Impl>(voices, bufferFrames == 0 ? 16384 : bufferFrames, maxHandles.value_or(voices))) {}

Streamer::~Streamer() = default;

Streamer::HandlePtr Streamer::open(const Range& range, const SegmentBase& loop, std::shared_ptr<Stream> stream,
                                   std::uint32_t startPosition, std::uint32_t margin, std::int32_t direction) noexcept {
  return m_impl->open(range, loop, std::move(stream), startPosition, margin, direction);
}

std::uint32_t Streamer::bufferFrames() const noexcept { return m_impl->bufferFrames(); }
std::uint32_t Streamer::maxHandles() const noexcept { return m_impl->maxHandles(); }
void Streamer::installWaitList() { m_impl->installWaitList(); }
void Streamer::reserveWaitLists(std::size_t count) { m_impl->reserveWaitLists(count); }
bool Streamer::installReservedWaitList() noexcept { return m_impl->installReservedWaitList(); }
void Streamer::removeWaitList() { m_impl->removeWaitList(); }
bool Streamer::poll(KVLib::Async::Deadline deadline) { return m_impl->poll(deadline); }
std::size_t Streamer::expireWaits() noexcept { return m_impl->expireWaits(); }
void Streamer::attach(KVLib::Async::IO::BufferImpl& buffer) { m_impl->attach(buffer); }

// The deleter of HandlePtr deletes nothing: the handle goes back to the pool of its streamer,
// which must therefore outlive it.
void Streamer::Release::operator()(Handle* handle) const noexcept {
  if (handle) handle->m_owner->release(*handle);
}

// ---- Handle ---------------------------------------------------------------------------------

Streamer::Handle::Handle(Impl& owner) : m_owner(&owner) {}

// Without a handle the wait is already complete, with no buffer and the ended flag set.
Streamer::Wait Streamer::Handle::wait(const HandlePtr& handle, std::uint32_t frames) noexcept {
  if (!handle) return Wait(static_cast<StreamBuffer*>(nullptr), true);
  return handle->m_owner->wait(*handle, frames);
}

// The margin is held back from the ring: 16384 frames with a margin of 384 leave 16000. wait()
// accepts requests below this number.
std::uint32_t Streamer::Handle::maxRequest(const HandlePtr& handle) noexcept {
  if (!handle) return 0;
  const std::uint32_t f = handle->m_owner->bufferFrames();
  return handle->m_margin < f ? f - handle->m_margin : 0;
}

std::uint32_t Streamer::Handle::margin(const HandlePtr& handle) noexcept { return handle ? handle->m_margin : 0; }

std::uint32_t Streamer::Handle::capacity(const HandlePtr& handle) noexcept {
  return handle ? handle->m_owner->bufferFrames() : 0;
}

void Streamer::Handle::setLoop(const HandlePtr& handle, const SegmentBase& loop) noexcept {
  if (!handle) return;
  if (Reader* r = handle->m_reader.load(std::memory_order_acquire)) r->postSegment(loop);
}

std::uint32_t Streamer::Handle::sourcePosition(const HandlePtr& handle, std::uint32_t ringPosition) noexcept {
  if (!handle) return 0;
  const Reader* r = handle->m_reader.load(std::memory_order_acquire);
  return r ? r->sourcePosition(ringPosition) : 0;
}

// Where the voice may read up to. After an expired wait this is the end of the granted silence
// until the reader has passed it: with silence up to 1512 and the reader at 1000 the answer is
// 1512, and from 1512 on it is the reader's own tail again.
std::uint32_t Streamer::Handle::tail(const HandlePtr& handle) noexcept {
  if (!handle) return 0;
  const Reader* r = handle->m_reader.load(std::memory_order_acquire);
  if (!r) return handle->m_silent.load(std::memory_order_relaxed) ? handle->m_silentUntil.load(std::memory_order_relaxed) : 0;
  const std::uint32_t t = r->tail();
  if (!handle->m_silent.load(std::memory_order_relaxed)) return t;
  const std::uint32_t s = handle->m_silentUntil.load(std::memory_order_relaxed);
  // The signed difference keeps the order right when positions wrap: 5 counts as 11 frames after
  // 4294967290.
  if (std::int32_t(s - t) > 0) return s;
  handle->m_silent.store(false, std::memory_order_relaxed);  // the reader has caught up
  return t;
}

std::uint32_t Streamer::Handle::head(const HandlePtr& handle) noexcept {
  if (!handle) return 0;
  const Reader* r = handle->m_reader.load(std::memory_order_acquire);
  return r ? r->head() : handle->m_unboundHead.load(std::memory_order_relaxed);
}

void Streamer::Handle::setHead(const HandlePtr& handle, std::uint32_t head) noexcept {
  if (!handle) return;
  // Sequentially consistent, like the matching store and load in cycle(). With weaker orders each
  // side could miss what the other has just written, and the new head would be lost.
  Reader* r = handle->m_reader.load(std::memory_order_seq_cst);
  if (!r) {
    // The streamer thread may bind a reader meanwhile: it reads this after publishing the
    // reader, and this looks for the reader again after writing it, so one of them passes it on.
    handle->m_unboundHead.store(head, std::memory_order_seq_cst);
    r = handle->m_reader.load(std::memory_order_seq_cst);
  }
  if (r) r->setHead(head);
}

// Wakes the thread early once the ring holds less than half of its usable room, for example under
// 8000 of 16000 frames. A tail already hinted at is not hinted again, so a voice calling this for
// each block does not keep waking a thread that has made no progress.
void Streamer::Handle::readAhead(const HandlePtr& handle) noexcept {
  if (!handle) return;
  const Reader* r = handle->m_reader.load(std::memory_order_acquire);
  if (!r || r->ended()) return;
  const std::uint32_t tail = r->tail(), head = r->head();
  const std::uint32_t size = handle->m_owner->bufferFrames();
  const std::uint32_t room = handle->m_margin < size ? size - handle->m_margin : 0;
  // A head beyond the tail, as after granted silence, counts as holding nothing instead of
  // wrapping to a huge number.
  const std::uint32_t held = std::int32_t(tail - head) > 0 ? tail - head : 0;
  if (held >= room / 2 || (handle->m_hinted && handle->m_hintedTail == tail)) return;
  handle->m_hinted = true;
  handle->m_hintedTail = tail;
  handle->m_owner->wakeForReading();
}

// ---- Impl -----------------------------------------------------------------------------------

Streamer::Impl::Impl(std::uint32_t voices, std::uint32_t bufferFrames, std::uint32_t maxHandles)
    : m_id(nextStreamerId.fetch_add(1, std::memory_order_relaxed)),
      m_bufferFrames(bufferFrames),
      m_maxHandles(maxHandles),
      m_readersCreated(voices),
      m_silence(bufferFrames != 0 && (bufferFrames & (bufferFrames - 1)) == 0 ? bufferFrames : 1) {
  // The ring's own check, before anything is allocated.
  if (bufferFrames == 0 || (bufferFrames & (bufferFrames - 1)) != 0)
    throw std::invalid_argument("Buffer size must be power of two");
  // Handles, lists and requests get their full room up front, so that opening, waiting and
  // releasing do not grow a vector on an audio thread.
  m_handles.reserve(maxHandles);
  m_pool.reserve(maxHandles);
  for (std::uint32_t i = 0; i < maxHandles; ++i) {
    m_handles.push_back(std::unique_ptr<Handle>(new Handle(*this)));
    m_pool.push_back(m_handles.back().get());
  }
  m_shared.handles.reserve(maxHandles);
  m_shared.inUse = true;
  // readerFor() may later add readers up to the handle limit, so the room is for the larger of the
  // two counts while just the voices' readers are made now.
  const std::size_t readers = std::max(voices, maxHandles);
  m_readers.reserve(readers);
  m_freeReaders.reserve(readers);
  for (std::uint32_t i = 0; i < voices; ++i) {
    m_readers.push_back(std::make_unique<Reader>(*this, bufferFrames));
    m_freeReaders.push_back(m_readers.back().get());
  }
  m_pending.reserve(maxHandles);
  m_scratch.reset(new float[2 * std::size_t(bufferFrames)]());
  scratch[0] = m_scratch.get();
  scratch[1] = m_scratch.get() + bufferFrames;
  // Started last, because run() uses the readers, requests and scratch buffers right away.
  m_thread = std::thread([this] { run(); });
}

// Takes both locks since run() checks the stop flag under the request lock and poll() under the
// data lock. Setting it under just one could let the other side miss the notification and go on
// sleeping.
Streamer::Impl::~Impl() {
  {
    std::lock_guard lock(m_requestLock);
    std::lock_guard data(m_dataLock);
    m_stopping = true;
    m_workPending = true;
  }
  m_work.notify_all();
  m_data.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_pool.size() != m_handles.size())
    streamerLog().log(KVLib::Logger::ERROR, "Streamer destroyed with {} handles still open",
                      m_handles.size() - m_pool.size());
  threadLists.eraseIf([this](const ThreadList& e) { return e.streamer == m_id; });
}

// Returns an empty handle for a missing stream, an empty range, a start outside the range or an
// exhausted pool. A start at the range's end is accepted, as reversed playback begins there. For a
// range of 100 to 500, a start at 150 gives ring position 50, and so does a reversed start at 450.
Streamer::HandlePtr Streamer::Impl::open(const Range& range, const SegmentBase& loop, std::shared_ptr<Stream> stream,
                                         std::uint32_t startPosition, std::uint32_t margin,
                                         std::int32_t direction) noexcept {
  if (!stream || range.start == range.end || startPosition < range.start || startPosition > range.end) return {};
  const bool reverse = direction < 0;
  const SegmentBase segment = Reader::adjust(loop, range.start, range.end, reverse);
  // Limited before narrowing, as 256 channels would otherwise turn into 0.
  const std::uint8_t channels = static_cast<std::uint8_t>(std::min<std::uint32_t>(stream->channels(), 255));
  Handle* h;
  {
    std::lock_guard lock(m_requestLock);
    // Every buffer in use: the note start reads no handle as no play. The requests are
    // reserved for as many as there are buffers, so queueing one never allocates.
    if (m_pool.empty()) return {};
    h = m_pool.back();
    m_pool.pop_back();
    h->m_slot = KVLib::Async::Promise<StreamBuffer*, bool>();
    h->m_waiting = false;
    h->m_reader.store(nullptr, std::memory_order_relaxed);
    h->m_list.store(nullptr, std::memory_order_relaxed);
    h->m_rangeStart = range.start;
    h->m_margin = margin;
    h->m_channels = channels;
    h->m_wanted.store(0, std::memory_order_relaxed);
    h->m_silent.store(false, std::memory_order_relaxed);
    h->m_hinted = false;
    // Ring positions count from the range's start (its end, reversed), as the reader's do.
    h->m_unboundHead.store(reverse ? range.end - std::min(range.end, startPosition)
                                   : startPosition - std::min(startPosition, range.start),
                           std::memory_order_relaxed);
    // Numbers this use of the handle. The thread compares it with the request's copy to notice
    // that the handle was released, or even opened again, in the meantime.
    h->m_ticket = ++m_tickets;
    Request& q = m_pending.emplace_back();
    q.stream = std::move(stream);
    q.handle = h;
    q.segment = segment;
    q.rangeStart = range.start;
    q.rangeEnd = range.end;
    q.startPosition = startPosition;
    q.margin = margin;
    q.direction = reverse ? -1 : 1;
    q.ticket = h->m_ticket;
    m_workPending = true;
  }
  m_work.notify_all();
  return HandlePtr(h);
}

// Null when the calling thread installed no list for this streamer; wait(), poll() and
// expireWaits() then use the shared one.
Streamer::WaitList* Streamer::Impl::ownList() const noexcept {
  for (const ThreadList& e : threadLists)
    if (e.streamer == m_id) return e.list;
  return nullptr;
}

// Takes no lock, so the calling voice cannot be held up. A notification that slips in just before
// the thread sleeps may be missed, but the flag stays set and is seen when the timed wait runs
// out.
void Streamer::Impl::wakeForReading() noexcept {
  m_readAhead.store(true, std::memory_order_release);
  m_work.notify_all();
}

void Streamer::Impl::wakeWork() noexcept {
  {
    std::lock_guard lock(m_requestLock);
    m_workPending = true;
  }
  m_work.notify_all();
}

namespace {
// Made once: a failed wait on the audio thread allocates nothing for its error.
const std::exception_ptr g_badSize = std::make_exception_ptr(std::invalid_argument("size"));
const std::exception_ptr g_twice = std::make_exception_ptr(std::runtime_error("Already waiting?"));
} // namespace

// Completes at once if the stream has ended or the ring holds enough: with the head at 1000 and
// 512 frames wanted, the tail must have reached 1512. Otherwise the target position is recorded
// and the handle goes on a waiting list. Errors come back as failed futures, not as exceptions.
Streamer::Wait Streamer::Impl::wait(Handle& h, std::uint32_t frames) noexcept {
  const std::uint32_t limit = h.m_margin < m_bufferFrames ? m_bufferFrames - h.m_margin : 0;
  if (frames >= limit) return KVLib::Async::makeFailedFuture<StreamBuffer*, bool>(g_badSize);
  Reader* r = h.m_reader.load(std::memory_order_acquire);
  if (r) {
    const bool ended = r->ended();
    // A head past the tail (after an expired wait) holds nothing yet.
    const std::uint32_t tail = r->tail(), head = r->head();
    if (ended || (std::int32_t(tail - head) >= 0 && tail - head >= frames)) {
      // The ring itself: the voice sees only the frames the reader has written, not the
      // silence an expired wait let it play (the reader may be writing past its tail).
      h.m_silent.store(false, std::memory_order_relaxed);
      return Wait(&r->ring(), ended);
    }
  }
  // A handle has a single promise, so a second wait would cut off the first.
  if (h.m_waiting) return KVLib::Async::makeFailedFuture<StreamBuffer*, bool>(g_twice);

  h.m_slot = KVLib::Async::Promise<StreamBuffer*, bool>();
  Wait future = h.m_slot.getFuture();
  h.m_waiting = true;
  const std::uint32_t base = r ? r->head() : h.m_unboundHead.load(std::memory_order_relaxed);
  // An absolute ring position, capped at the largest value instead of wrapping past it. It is
  // stored before the handle joins the list, because a poller may look at it from then on.
  h.m_wanted.store(base + std::min(std::numeric_limits<std::uint32_t>::max() - base, frames),
                   std::memory_order_release);
  WaitList* list = ownList();
  if (!list) list = &m_shared;
  {
    std::lock_guard lock(list->lock);
    list->handles.push_back(&h);
    h.m_list.store(list, std::memory_order_release);
  }
  // Done after the list lock is let go, so the request lock is not taken inside it.
  wakeWork();
  return future;
}

// removeWaitList() can move a handle to the shared list at any moment, so the list is read again
// under its lock and the search starts over if it changed.
void Streamer::Impl::removeFromList(Handle& h) noexcept {
  for (;;) {
    WaitList* list = h.m_list.load(std::memory_order_acquire);
    if (!list) return;
    std::lock_guard lock(list->lock);
    // The list may have handed the handle on while we waited for its lock.
    if (h.m_list.load(std::memory_order_relaxed) != list) continue;
    auto& v = list->handles;
    auto it = std::find(v.begin(), v.end(), &h);
    // The last entry fills the gap, so removal shifts nothing but does not keep the order.
    if (it != v.end()) {
      *it = v.back();
      v.pop_back();
    }
    h.m_list.store(nullptr, std::memory_order_relaxed);
    return;
  }
}

// Leaves the waiting list first, so no poller can complete the promise while it is being replaced.
// The handle enters the pool last, when nothing of the old use can reach it any more.
void Streamer::Impl::release(Handle& h) noexcept {
  removeFromList(h);
  h.m_waiting = false;
  h.m_wanted.store(0, std::memory_order_relaxed);
  // A coroutine still waiting is told "broken promise" rather than left hanging.
  h.m_slot = KVLib::Async::Promise<StreamBuffer*, bool>();
  // Declared outside the lock's scope, so that a withdrawn stream is destroyed after the lock is
  // let go.
  std::shared_ptr<Stream> dropped;
  bool hadReader = false;
  {
    std::lock_guard lock(m_requestLock);
    if (Reader* r = h.m_reader.exchange(nullptr, std::memory_order_acq_rel)) {
      // The reader is not freed here: the thread may be filling it, and cycle() collects it once
      // that is over.
      r->markReleased();
      hadReader = true;
    }
    // An open the thread has not taken up yet is withdrawn.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if (it->handle != &h) continue;
      dropped = std::move(it->stream);
      m_pending.erase(it);
      break;
    }
    // Tickets start at 1, so 0 matches no request. One the thread has already taken out of the
    // queue is dropped there by this.
    h.m_ticket = 0;
    m_pool.push_back(&h);
    if (hadReader) m_workPending = true;
  }
  if (hadReader) m_work.notify_all();
}

namespace {
// The first waiting list no thread holds, now held; null when every one is. Under the request
// lock.
template <class Lists>
auto* takeFreeList(Lists& lists) noexcept {
  for (auto& l : lists)
    if (!l->inUse) {
      l->inUse = true;
      return l.get();
    }
  return decltype(lists.front().get()){nullptr};
}
}  // namespace

// May allocate, so it belongs to a thread's setup; installReservedWaitList() is the counterpart
// for real-time threads. Calling it again on the same thread changes nothing.
void Streamer::Impl::installWaitList() {
  if (ownList()) return;
  if (threadLists.full())
    throw std::length_error("A thread waits on at most " + std::to_string(ThreadLists::capacity) + " streamers");
  WaitList* list = nullptr;
  {
    std::lock_guard lock(m_requestLock);
    list = takeFreeList(m_lists);
    if (!list) {
      m_lists.push_back(std::make_unique<WaitList>());
      list = m_lists.back().get();
      // Room for as many entries as there are handles, so that wait() can add one without
      // allocating.
      list->handles.reserve(m_maxHandles);
      list->inUse = true;
    }
  }
  threadLists.add(ThreadList{m_id, list});
}

// Tops up the free lists to count instead of adding that many: with two free and a count of five,
// three are made.
void Streamer::Impl::reserveWaitLists(std::size_t count) {
  std::lock_guard lock(m_requestLock);
  std::size_t free = 0;
  for (const auto& l : m_lists)
    if (!l->inUse) ++free;
  for (; free < count; ++free) {
    auto list = std::make_unique<WaitList>();
    list->handles.reserve(m_maxHandles);
    m_lists.push_back(std::move(list));
  }
}

// Never creates a list. It returns false when the thread's table is full or no reserved list is
// free.
bool Streamer::Impl::installReservedWaitList() noexcept {
  if (ownList()) return true;
  if (threadLists.full()) return false;
  WaitList* list = nullptr;
  {
    std::lock_guard lock(m_requestLock);
    list = takeFreeList(m_lists);
    if (!list) return false;
  }
  threadLists.add(ThreadList{m_id, list});
  return true;
}

// Waits still open move to the shared list, where a thread without a list of its own can complete
// them. Both list locks are held during the move, so removeFromList() finds each handle in one
// place or the other.
void Streamer::Impl::removeWaitList() {
  WaitList* list = ownList();
  if (!list) return;
  threadLists.eraseIf([this](const ThreadList& e) { return e.streamer == m_id; });
  {
    std::lock_guard lock(list->lock);
    std::lock_guard shared(m_shared.lock);
    for (Handle* h : list->handles) {
      m_shared.handles.push_back(h);
      h->m_list.store(&m_shared, std::memory_order_release);
    }
    list->handles.clear();
  }
  std::lock_guard lock(m_requestLock);
  // Given free only after it has been emptied, since another thread may take it over at once.
  list->inUse = false;
}

// Runs on the polling thread, so promises are fulfilled there and not on the streamer thread. A
// handle wanting position 1512 stays listed while its tail is at 1400, unless the stream has
// ended.
bool Streamer::Impl::completeReady(WaitList& list) noexcept {
  bool any = false;
  std::lock_guard lock(list.lock);
  auto& v = list.handles;
  for (std::size_t i = 0; i < v.size();) {
    Handle* h = v[i];
    Reader* r = h->m_reader.load(std::memory_order_acquire);
    bool complete = false;
    bool ended = false;
    if (r) {
      ended = r->ended();
      const std::uint32_t wanted = h->m_wanted.load(std::memory_order_acquire);
      complete = ended || (wanted != 0 && r->tail() >= wanted);
    }
    if (!complete) {
      ++i;
      continue;
    }
    // The last entry moves into this place, so i stays where it is to look at that one next.
    v[i] = v.back();
    v.pop_back();
    h->m_list.store(nullptr, std::memory_order_relaxed);
    h->m_wanted.store(0, std::memory_order_relaxed);
    h->m_waiting = false;
    h->m_silent.store(false, std::memory_order_relaxed);
    // Comes after the handle's waiting state is cleared, so whoever receives the value may wait on
    // the handle again.
    h->m_slot.setValue(&r->ring(), ended);
    any = true;
  }
  return any;
}

// Gives up on the waits in the caller's list and hands out the silent ring instead, so playback
// goes on in time. The target position is kept for tail(), which reports the frames as present
// until the reader has caught up. Returns how many waits were expired.
std::size_t Streamer::Impl::expireWaits() noexcept {
  WaitList* list = ownList();
  if (!list) list = &m_shared;
  std::size_t n = 0;
  std::lock_guard lock(list->lock);
  auto& v = list->handles;
  for (std::size_t i = 0; i < v.size();) {
    Handle* h = v[i];
    Reader* r = h->m_reader.load(std::memory_order_acquire);
    const std::uint32_t wanted = h->m_wanted.load(std::memory_order_acquire);
    if (wanted == 0) {
      ++i;
      continue;
    }
    v[i] = v.back();
    v.pop_back();
    h->m_list.store(nullptr, std::memory_order_relaxed);
    h->m_wanted.store(0, std::memory_order_relaxed);
    h->m_waiting = false;
    h->m_silentUntil.store(wanted, std::memory_order_relaxed);
    h->m_silent.store(true, std::memory_order_relaxed);
    // The reader may still be missing here, as the thread may not have taken up the open yet.
    h->m_slot.setValue(&m_silence, r && r->ended());
    ++n;
  }
  return n;
}

// Returns the result of the I/O poll if nothing is waiting. Otherwise it completes what is ready,
// and if neither I/O nor data came it sleeps until the thread reports new data, the deadline
// passes or the streamer stops.
bool Streamer::Impl::poll(KVLib::Async::Deadline deadline) {
  const bool io = IOPollQueue::poll(deadline);
  WaitList* list = ownList();
  if (!list) list = &m_shared;
  {
    std::lock_guard lock(list->lock);
    if (list->handles.empty()) return io;
  }
  bool timedOut = false;
  for (;;) {
    std::uint64_t generation;
    {
      std::lock_guard lock(m_dataLock);
      // Read before the list is checked: data arriving between the check and the sleep changes the
      // number, so the sleep ends at once instead of missing it.
      generation = m_generation;
      if (m_stopping) return true;
    }
    if (completeReady(*list) || io || timedOut) return true;
    std::unique_lock lock(m_dataLock);
    auto changed = [&] { return m_generation != generation || m_stopping; };
    if (deadline == KVLib::Async::noDeadline) {
      m_data.wait(lock, changed);
    } else {
      const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
      // A timeout still goes round once more, for a last look at the list.
      if (!m_data.wait_until(lock, until, changed)) timedOut = true;
    }
  }
}

// ---- The streamer thread --------------------------------------------------------------------

void Streamer::Impl::run() noexcept {
  // Each round takes up requests, runs the fills, logs their failures, wakes the pollers if there
  // is news, and sleeps until there is work or the wait period is over. An exception that escapes
  // a round is logged and ends the thread.
  try {
    KVLib::Async::IO::IOPollQueue queue;
    KVLib::Async::Scheduler scheduler(queue);
    KVLib::Async::Scheduler::Scope scope(scheduler);
    std::vector<Request> taken;
    std::vector<Reader*> active;
    std::vector<KVLib::Async::Future<>> fills;
    // cycle() swaps this vector with the pending requests, so it needs the same room, or open()
    // could allocate after the first swap.
    taken.reserve(m_maxHandles);
    active.reserve(m_readers.capacity());
    fills.reserve(m_readers.capacity());
    for (;;) {
      {
        std::lock_guard lock(m_requestLock);
        if (m_stopping) break;
      }
      cycle(taken, active, fills);
      scheduler.run();
      for (auto& f : fills) {
        if (f.failed()) {
          try {
            f.get();
          } catch (const std::exception& e) {
            streamerLog().log(KVLib::Logger::ERROR, "Stream fill failed: {}", e.what());
          } catch (...) {
          }
        }
      }
      fills.clear();
      if (notified > 0) {
        {
          // Changed under the lock that pollers hold while testing it, so none can fall asleep
          // between its test and the notification.
          std::lock_guard lock(m_dataLock);
          ++m_generation;
        }
        m_data.notify_all();
      }
      std::unique_lock lock(m_requestLock);
      if (m_stopping) break;
      m_work.wait_for(lock, std::chrono::milliseconds(m_waitMs), [&] {
        return m_workPending || m_stopping || m_readAhead.load(std::memory_order_acquire);
      });
      // Cleared after waking and not before the round, so work queued while a round was running
      // makes the wait return immediately.
      m_workPending = false;
      m_readAhead.store(false, std::memory_order_relaxed);
    }
    // Letting go of the streams cancels what a stalled source still owes; the fills waiting
    // for it unwind here rather than in the scheduler's destruction.
    for (Reader* r : active) r->unbind();
    // Gives the fills cancelled by unbind() the chance to finish while the readers still exist.
    scheduler.run();
  } catch (const std::exception& e) {
    streamerLog().log(KVLib::Logger::ERROR, "The streamer thread stopped: {}", e.what());
  } catch (...) {
    streamerLog().log(KVLib::Logger::ERROR, "The streamer thread stopped");
  }
}

// Looks for a reader already serving this handle, then a free one, then makes a new one while the
// handle limit allows. With 32 voices and 48 handles, up to 16 more can be made. Null means the
// request has to wait for a later round.
Streamer::Reader* Streamer::Impl::readerFor(const Request& request, std::vector<Reader*>& active) {
  for (Reader* r : active)
    if (r->handle() == request.handle && !r->released() && !r->filling()) return r;
  if (!m_freeReaders.empty()) {
    Reader* r = m_freeReaders.back();
    m_freeReaders.pop_back();
    active.push_back(r);
    return r;
  }
  if (m_readersCreated < m_maxHandles) {
    m_readers.push_back(std::make_unique<Reader>(*this, m_bufferFrames));
    ++m_readersCreated;
    active.push_back(m_readers.back().get());
    return active.back();
  }
  return nullptr;
}

// One round: collects released readers, binds readers to the queued requests and starts a fill on
// each active reader that is not already filling. The fills are handed back for run() to drive.
void Streamer::Impl::cycle(std::vector<Request>& taken, std::vector<Reader*>& active,
                           std::vector<KVLib::Async::Future<>>& fills) {
  notified = 0;
  {
    std::lock_guard lock(m_requestLock);
    // Swapping takes the whole queue at once, so open() and release() are held up only briefly.
    taken.swap(m_pending);
    // Readers whose voice let go go back to the free ones (a fill still running keeps its
    // reader until it is done).
    auto keep = active.begin();
    for (Reader* r : active) {
      if (r->released() && !r->filling()) m_freeReaders.push_back(r);
      else *keep++ = r;
    }
    active.erase(keep, active.end());
  }
  // Unbinding lets go of streams, so it happens outside the request lock.
  for (Reader* r : m_freeReaders) r->unbind();

  for (std::size_t i = 0; i < taken.size(); ++i) {
    Request& q = taken[i];
    {
      std::lock_guard lock(m_requestLock);
      if (q.handle->m_ticket != q.ticket) continue;  // released before it was taken up
    }
    Reader* r = readerFor(q, active);
    // The lock was let go while readerFor() may have allocated, so the ticket is tested again. It
    // is then held until the reader is published, and release() cannot come in between.
    std::lock_guard lock(m_requestLock);
    if (q.handle->m_ticket != q.ticket) {
      if (r) {
        std::erase(active, r);
        m_freeReaders.push_back(r);
      }
      continue;
    }
    if (!r) {
      // Every reader is still busy with a released stream: the open waits a cycle.
      m_pending.push_back(std::move(q));
      continue;
    }
    adviseSequential(*q.stream);
    // Bound before the pointer is published, as a voice may use the reader as soon as it sees it.
    r->bind(q);
    q.handle->m_reader.store(r, std::memory_order_seq_cst);
    // A voice that played on in silence before its stream was taken up: reading starts where
    // it is, and the frames behind it are skipped as they come.
    r->setHead(q.handle->m_unboundHead.load(std::memory_order_seq_cst));
  }
  // Also drops the streams of requests whose handle was released, with no lock held.
  taken.clear();

  for (Reader* r : active)
    if (!r->filling()) fills.push_back(r->fill());
}

} // namespace KVPlug::Wave
