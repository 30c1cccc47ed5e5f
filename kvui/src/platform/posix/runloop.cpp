// The run loop over epoll: one timerfd for the earliest deadline, one eventfd for posted tasks and
// wake-ups, and the event sources' descriptors.
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include <kvlib/core/error.h>
#include <kvlib/log/logger.h>

#include "loop/frame_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace KVUi {

KVLib::Logger& platformFrameLog() {
  static KVLib::Logger l("PlatformFrame");
  return l;
}

namespace {

KVLib::Logger& logger() { return platformFrameLog(); }

std::uint64_t monotonicMs() {
  using namespace std::chrono;
  return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Windows' USER_TIMER_MINIMUM: shorter intervals, 0 included, count as 10 ms.
std::uint64_t effective(std::uint64_t ms) { return std::max<std::uint64_t>(ms, 10); }

// Tags of the fixed descriptors in epoll's data; sources use their ids, which start above them.
constexpr std::uint64_t kTimerTag = 1, kWakeTag = 2;

} // namespace

struct RunLoop::Impl {
  int epoll = -1, timer = -1, wake = -1;
  // deadline, sequence, timer: the set is ordered like a heap's pop order, and erasing by key is cheap.
  std::set<std::tuple<std::uint64_t, std::uint64_t, Timer*>> timers;
  std::uint64_t sequence = 0;
  bool manual = false;
  std::uint64_t manualNow = 0;
  std::mutex taskMutex;
  std::deque<std::function<void()>> tasks;
  std::atomic<bool> quit{false};
  int depth = 0;
  int pumping = 0;  // nested pumps (modal runs) on the stack
  struct Source {
    int id, fd;
    std::function<void()> drain;
    std::function<bool()> held;
  };
  std::vector<Source> sources;
  int nextSource = 16;
  std::uint64_t armedAt = 0;  // 0: disarmed
};

RunLoop& RunLoop::instance() {
  // Lives until the module unloads; timers in static objects may still stop after it.
  static RunLoop* loop = new RunLoop();
  return *loop;
}

RunLoop::RunLoop() : m_impl(std::make_unique<Impl>()) {
  Impl& d = *m_impl;
  d.epoll = epoll_create1(EPOLL_CLOEXEC);
  if (d.epoll < 0) throw KVLib::syscall_error("Could not create the run loop");
  d.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  d.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (d.timer < 0 || d.wake < 0) throw KVLib::syscall_error("Could not create the run loop");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kTimerTag;
  epoll_ctl(d.epoll, EPOLL_CTL_ADD, d.timer, &ev);
  ev.data.u64 = kWakeTag;
  epoll_ctl(d.epoll, EPOLL_CTL_ADD, d.wake, &ev);
}

RunLoop::~RunLoop() {
  for (int fd : {m_impl->epoll, m_impl->timer, m_impl->wake})
    if (fd >= 0) ::close(fd);
}

int RunLoop::fd() const noexcept { return m_impl->epoll; }
int RunLoop::depth() const noexcept { return m_impl->depth; }

std::uint64_t RunLoop::now() const noexcept { return m_impl->manual ? m_impl->manualNow : monotonicMs(); }

void RunLoop::useManualClock() noexcept {
  if (m_impl->manual) return;
  m_impl->manualNow = monotonicMs();
  m_impl->manual = true;
  arm();
}

bool RunLoop::manualClock() const noexcept { return m_impl->manual; }

bool RunLoop::nextDeadline(std::uint64_t& deadline) const noexcept {
  if (m_impl->timers.empty()) return false;
  deadline = std::get<0>(*m_impl->timers.begin());
  return true;
}

std::size_t RunLoop::timerCount() const noexcept { return m_impl->timers.size(); }

void RunLoop::insertTimer(Timer* t) {
  t->m_deadline = now() + effective(t->m_interval);
  t->m_sequence = ++m_impl->sequence;
  m_impl->timers.emplace(t->m_deadline, t->m_sequence, t);
  arm();
}

void RunLoop::eraseTimer(Timer* t) noexcept {
  m_impl->timers.erase({t->m_deadline, t->m_sequence, t});
  arm();
}

void RunLoop::replaceTimer(Timer* from, Timer* to) noexcept {
  auto& ts = m_impl->timers;
  if (ts.erase({from->m_deadline, from->m_sequence, from})) ts.emplace(to->m_deadline, to->m_sequence, to);
}

// Arms the timerfd at the earliest deadline (never while the manual clock rules).
void RunLoop::arm() noexcept {
  Impl& d = *m_impl;
  std::uint64_t at = 0;
  if (!d.manual && !d.timers.empty()) at = std::max<std::uint64_t>(std::get<0>(*d.timers.begin()), 1);
  if (at == d.armedAt) return;
  d.armedAt = at;
  itimerspec spec{};
  if (at) {
    spec.it_value.tv_sec = time_t(at / 1000);
    spec.it_value.tv_nsec = long(at % 1000) * 1000000L;
  }
  timerfd_settime(d.timer, at ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
}

void RunLoop::fireDue(std::uint64_t now) {
  Impl& d = *m_impl;
  // A timer rescheduled here lands after now, so each fires at most once per dispatch.
  while (!d.timers.empty()) {
    auto [deadline, seq, t] = *d.timers.begin();
    if (deadline > now) break;
    d.timers.erase(d.timers.begin());
    t->m_deadline = now + effective(t->m_interval);
    t->m_sequence = ++d.sequence;
    d.timers.emplace(t->m_deadline, t->m_sequence, t);
    // The callback may stop or destroy its own timer: hold it, and touch the timer no more.
    KVLib::invokable<void()> callback = t->m_callback;
    if (!callback) continue;
    if (d.depth > 1 || d.pumping > 0) {
      callback();
      continue;
    }
    try {
      callback();
    } catch (...) {
      logger().log(KVLib::Logger::ERROR, "Timer failed: {}", std::current_exception());
    }
  }
  arm();
}

void RunLoop::advanceClock(std::uint64_t ms) {
  useManualClock();
  Impl& d = *m_impl;
  const std::uint64_t target = d.manualNow + ms;
  while (!d.timers.empty()) {
    auto [deadline, seq, t] = *d.timers.begin();
    if (deadline > target) break;
    d.manualNow = std::max(d.manualNow, deadline);
    d.timers.erase(d.timers.begin());
    t->m_deadline = deadline + effective(t->m_interval);
    t->m_sequence = ++d.sequence;
    d.timers.emplace(t->m_deadline, t->m_sequence, t);
    KVLib::invokable<void()> callback = t->m_callback;
    if (callback) callback();
  }
  // A nested advance (a modal run inside a callback) may have gone further already.
  d.manualNow = std::max(d.manualNow, target);
}

void RunLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_impl->taskMutex);
    m_impl->tasks.push_back(std::move(task));
  }
  wake();
}

void RunLoop::wake() noexcept {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(m_impl->wake, &one, sizeof one);
}

void RunLoop::requestQuit() noexcept {
  m_impl->quit = true;
  wake();
}
bool RunLoop::quitRequested() const noexcept { return m_impl->quit; }
bool RunLoop::takeQuit() noexcept { return m_impl->quit.exchange(false); }

int RunLoop::addSource(int fd, std::function<void()> drain, std::function<bool()> held) {
  Impl& d = *m_impl;
  int id = d.nextSource++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = std::uint64_t(id);
  if (fd >= 0 && epoll_ctl(d.epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
    throw KVLib::syscall_error("Could not watch the display connection");
  d.sources.push_back({id, fd, std::move(drain), std::move(held)});
  return id;
}

bool RunLoop::holding() {
  auto& s = m_impl->sources;
  // By index: a predicate may look at its library's queue, never add or remove sources.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].id >= 0 && s[i].held && s[i].held()) return true;
  return false;
}

void RunLoop::removeSource(int id) noexcept {
  auto& s = m_impl->sources;
  auto it = std::find_if(s.begin(), s.end(), [&](const Impl::Source& x) { return x.id == id; });
  if (it == s.end()) return;
  if (it->fd >= 0) epoll_ctl(m_impl->epoll, EPOLL_CTL_DEL, it->fd, nullptr);
  if (m_impl->depth == 0) {
    s.erase(it);
    return;
  }
  // A drain may remove its own source: leave the callable for the dispatch that runs it.
  it->id = -1;
  it->fd = -1;
}

void RunLoop::dispatch() {
  Impl& d = *m_impl;
  struct Depth {
    int& n;
    explicit Depth(int& c) : n(c) { ++n; }
    ~Depth() { --n; }
  } depth(d.depth);
  const bool outer = d.depth == 1 && d.pumping == 0;
  auto guarded = [&](auto&& f, const char* what) {
    if (!outer) return f();
    try {
      f();
    } catch (...) {
      logger().log(KVLib::Logger::ERROR, "{} failed: {}", std::string(what), std::current_exception());
    }
  };

  // Clear the descriptor's readiness: it is level-triggered and the work is all done below.
  std::uint64_t count;
  while (::read(d.timer, &count, sizeof count) > 0) {}
  while (::read(d.wake, &count, sizeof count) > 0) {}
  epoll_event evs[16];
  while (epoll_wait(d.epoll, evs, 16, 0) == 16) {}

  // Events first, then timers, then tasks.
  for (std::size_t i = 0; i < d.sources.size(); ++i) {
    if (d.sources[i].id < 0) continue;
    auto drain = d.sources[i].drain;  // the drain may add or remove sources
    guarded(drain, "Event dispatch");
  }
  if (d.depth == 1) std::erase_if(d.sources, [](const Impl::Source& s) { return s.id < 0; });

  if (!d.manual) fireDue(monotonicMs());
  else fireDue(d.manualNow);

  std::size_t n;
  {
    std::lock_guard lock(d.taskMutex);
    n = d.tasks.size();
  }
  // Only the tasks posted before this dispatch: a task that posts again cannot hold the loop.
  for (; n > 0; --n) {
    std::function<void()> task;
    {
      std::lock_guard lock(d.taskMutex);
      if (d.tasks.empty()) break;
      task = std::move(d.tasks.front());
      d.tasks.pop_front();
    }
    guarded(task, "Deferred call");
  }
  {
    std::lock_guard lock(d.taskMutex);
    if (!d.tasks.empty()) wake();
  }
  // A round trip in a handler, timer or task may have read events past the drain: whoever
  // sleeps on the descriptor next must still wake for them.
  if (holding()) wake();
  arm();
}

bool RunLoop::pump(int timeoutMs) {
  struct Pumping {
    int& n;
    explicit Pumping(int& c) : n(c) { ++n; }
    ~Pumping() { --n; }
  } pumping(m_impl->pumping);
  epoll_event ev;
  int n;
  // Events read since the last dispatch (a round trip outside one) show on no descriptor.
  const bool held = holding();
  do n = epoll_wait(m_impl->epoll, &ev, 1, held ? 0 : timeoutMs);
  while (n < 0 && errno == EINTR);
  bool pending;
  {
    std::lock_guard lock(m_impl->taskMutex);
    pending = !m_impl->tasks.empty();
  }
  // Sources may hold buffered events: drain them even after a timeout.
  dispatch();
  return n > 0 || pending || held;
}

} // namespace KVUi
