#include <kvui/components/messageloop.h>
#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/loop/runloop.h>

#include "loop/frame_log.h"

#include <stdexcept>
#include <utility>

namespace KVUi {

namespace {
thread_local MessageLoop* t_current = nullptr;
}

ModalSession::ModalSession(std::shared_ptr<PlatformFrame> frame, int type) : m_frame(std::move(frame)), m_type(type) {
  m_ownerHandle = m_frame->parentHandle();
  if (m_ownerHandle == m_frame->nativeHandle()) m_ownerHandle = 0;
  if (m_type != MessageLoop::modal || !m_ownerHandle) return;
  // Over a window of ours the owner's input is dropped; a host's window cannot be disabled from
  // here, so the window manager is told that ours is modal.
  m_owner = PlatformFrame::find(m_ownerHandle);
  if (m_owner && m_owner->inputEnabled()) m_owner->setInputEnabled(false);
  else m_owner = nullptr;
  if (!PlatformFrame::find(m_ownerHandle)) m_frame->setModal(true);
}

ModalSession::~ModalSession() {
  platformFrameLog().log(KVLib::Logger::DEBUG, "Modal session end");
  if (m_type != MessageLoop::modal) return;
  // The owner may have gone while the session ran.
  if (m_owner && PlatformFrame::find(m_ownerHandle) == m_owner) {
    platformFrameLog().log(KVLib::Logger::DEBUG, "Modal session focus parent {}", m_ownerHandle);
    m_owner->setInputEnabled(true);
  }
  if (m_frame->isOpen() && m_frame->modal()) m_frame->setModal(false);
}

int ModalSession::pump(int mode) {
  if (m_status) return m_status;
  RunLoop& loop = RunLoop::instance();
  if (mode == 1) {
    while (!m_status && m_frame->isOpen()) loop.pump(-1);
  } else {
    loop.pump(0);
  }
  if (m_status) return m_status;
  return m_frame->isOpen() ? 0 : MessageLoop::cancel;
}

void ModalSession::wake(int status) {
  m_status = status;
  RunLoop::instance().wake();
}

MessageLoop::MessageLoop() noexcept = default;

MessageLoop::MessageLoop(std::shared_ptr<PlatformFrame> frame, Type type) { start(std::move(frame), type); }

MessageLoop::MessageLoop(Frame& frame, Type type) { start(frame, type); }

MessageLoop::~MessageLoop() = default;

void MessageLoop::start(Frame& frame, Type type) { start(frame.platformFrame(), type); }

void MessageLoop::start(std::shared_ptr<PlatformFrame> frame, Type type) {
  if (m_session) throw std::runtime_error("Already initialized");
  if (!frame || !frame->isOpen()) throw std::runtime_error("Frame not open");
  m_session = std::make_unique<ModalSession>(std::move(frame), type);
}

MessageLoop::Status MessageLoop::run(int mode) {
  if (!m_session) throw std::runtime_error("Not active");
  struct Current {
    MessageLoop* saved = t_current;
    explicit Current(MessageLoop* l) { t_current = l; }
    ~Current() { t_current = saved; }
  } current(this);
  return Status(m_session->pump(mode));
}

bool MessageLoop::runModal() {
  for (;;) {
    if (!m_session) throw std::runtime_error("Not active");
    Status s = run(1);
    if (s != none) return s == ok;
  }
}

void MessageLoop::exit(Status status) {
  if (!m_session) throw std::runtime_error("Not active");
  m_session->wake(status);
}

MessageLoop* MessageLoop::current() noexcept { return t_current; }

} // namespace KVUi
