// RunLoop: the one loop of this module on the host's UI thread. Timers, posted tasks and, while a
// window exists, the display connection all sit behind one epoll descriptor that a timerfd arms
// at the earliest timer deadline. The host (through the editor seam) watches that descriptor and
// calls dispatch when it is readable and from its own periodic timer; dispatch never blocks.
//
// Errors: an exception from a timer, task or event source reaches the outermost dispatch, which
// logs it at ERROR in "PlatformFrame" and goes on; inside a nested pump (a modal run) it passes on
// to the pump's caller. Single-threaded except post and wake, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace KVUi {

class Timer;

class RunLoop {
public:
  // The module's loop, made on first use.
  static RunLoop& instance();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The descriptor the host watches; readable whenever dispatch has work.
  int fd() const noexcept;

  // Drains the event sources, fires the due timers, runs the tasks posted before the call.
  void dispatch();
  // A nested wait: up to timeoutMs (-1: until something is ready) for the descriptor, then
  // dispatch. Exceptions pass on. Returns false when the wait timed out with nothing to do.
  bool pump(int timeoutMs);
  // How many dispatches are running on the stack.
  int depth() const noexcept;

  // Runs task at the next dispatch, in posting order. Any thread.
  void post(std::function<void()> task);
  // Makes the descriptor readable, so that a waiting pump returns.
  void wake() noexcept;

  // The quit request: a flag a modal run leaves for the outer loop.
  void requestQuit() noexcept;
  bool quitRequested() const noexcept;
  // Reads and clears the flag.
  bool takeQuit() noexcept;

  // An event source: a descriptor watched for input and a drain called at every dispatch
  // (libraries that buffer events may hold some without the descriptor being readable). held,
  // when given, tells whether the library holds such events now: the loop's descriptor then stays
  // readable after a dispatch, and pump does not wait.
  int addSource(int fd, std::function<void()> drain, std::function<bool()> held = {});
  void removeSource(int id) noexcept;
  // Whether a source holds events its descriptor does not show. A wait of its own on fd() (a
  // modal loop) dispatches first, or it may sleep on events already read.
  bool holding();

  // Milliseconds on the loop's clock: the monotonic clock, or the manual clock once tests asked
  // for it. The manual clock starts where the monotonic one stood, so earlier readings stay valid.
  std::uint64_t now() const noexcept;
  void useManualClock() noexcept;
  bool manualClock() const noexcept;
  // Manual clock only (switching to it first): moves it on by ms, firing every timer that falls
  // due, in deadline order, each as often as it falls due, with the clock at each deadline.
  void advanceClock(std::uint64_t ms);

  // The earliest running timer's deadline on the loop's clock; none when no timer runs.
  bool nextDeadline(std::uint64_t& deadline) const noexcept;
  std::size_t timerCount() const noexcept;

private:
  friend class Timer;
  RunLoop();
  ~RunLoop();
  void insertTimer(Timer* t);
  void eraseTimer(Timer* t) noexcept;
  void replaceTimer(Timer* from, Timer* to) noexcept;
  void fireDue(std::uint64_t now);
  void arm() noexcept;

  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVUi
