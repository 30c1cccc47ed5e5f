// MessageLoop: a modal run of one window (dialog, pop-up, menu) nested in the module's run loop.
// It serves our windows, timers and tasks only: the host's UI waits until the run ends. A handler
// ends the run with exit(status), usually through current(); closing the window ends it as
// cancel. A quit request stays a flag for the outer loop and does not end a modal run.
// Exceptions from what the run dispatches pass out of run and runModal. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace KVUi {

class Frame;
class PlatformFrame;

// The platform half of a loop: while it lives, a modal session drops the input of an owner window
// of ours, or marks the window modal over a host's window.
class ModalSession {
public:
  ModalSession(std::shared_ptr<PlatformFrame> frame, int type);
  ~ModalSession();
  ModalSession(const ModalSession&) = delete;
  ModalSession& operator=(const ModalSession&) = delete;

  // Mode 1 waits until a status is set or the window is gone; any other mode serves what is
  // ready and returns. The status, 2 when the window went without one, else 0.
  int pump(int mode);
  void wake(int status);
  int status() const noexcept { return m_status; }

private:
  std::shared_ptr<PlatformFrame> m_frame;
  int m_status = 0;
  PlatformFrame* m_owner = nullptr;  // our own owner window, disabled for the session
  std::uintptr_t m_ownerHandle = 0;
  int m_type;
};

class MessageLoop {
public:
  enum Type : int { modal = 0, popup = 1 };
  enum Status : std::int32_t { none = 0, ok = 1, cancel = 2 };

  MessageLoop() noexcept;
  // Throws std::runtime_error "Frame not open" when the frame has no window.
  MessageLoop(std::shared_ptr<PlatformFrame> frame, Type type);
  MessageLoop(Frame& frame, Type type);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Throws "Already initialized" on a started loop, "Frame not open" without a window.
  void start(std::shared_ptr<PlatformFrame> frame, Type type);
  void start(Frame& frame, Type type);
  bool active() const noexcept { return bool(m_session); }
  // One pump in the mode as the current loop; throws "Not active" on an empty loop.
  Status run(int mode);
  // Runs until a status is set or the window is gone; true for ok.
  bool runModal();
  // Throws "Not active" on an empty loop.
  void exit(Status status);
  // The innermost loop pumping on this thread, or null.
  static MessageLoop* current() noexcept;

private:
  std::unique_ptr<ModalSession> m_session;
};

} // namespace KVUi
