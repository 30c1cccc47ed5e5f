// The suspended part of a wrapper oscillator's asynchronous render. A render runs at once in
// the caller; only when the wrapped oscillator's future is still pending does its loop move
// into a frame taken from a fixed pool (no heap), registered with that future. The frame
// resumes on the thread whose scheduler runs it, and goes back to the pool when it ends. A
// voice state destroyed while its render waits orphans the frame: a wait not yet delivered is
// withdrawn from the producer and the frame freed at once; a delivery already queued finds the
// frame orphaned and only frees it. The caller's future then never gets a value.
#pragma once

#include <kvplug/synth/blockpool.h>
#include <kvplug/synth/oscillator.h>

#include <kvlib/async/future.h>

#include <exception>
#include <new>
#include <utility>

namespace KVPlug::Synth::detail {

// 1 KB frames.
BlockPool& renderFramePool() noexcept;

class PendingBase : public KVLib::Async::Task {
public:
  // The state that owns the render is going away.
  virtual void orphan() noexcept = 0;
};

// Loop: run(AsyncRender* wait) noexcept -> bool (true = done, false = *wait pending or failed),
// apply(frames, channels),
// finish() -> RenderResult, fail(), writeBack(), pendingSlot() -> PendingBase*&.
template <class Loop>
class Pending final : public PendingBase {
public:
  using AsyncRender = Oscillator::AsyncRender;

  static AsyncRender start(Loop&& loop, AsyncRender&& wait) {
    static_assert(sizeof(Pending) <= 1024, "render frame too large for the frame pool");
    void* memory = renderFramePool().acquire();
    if (!memory) {
      loop.fail();
      return KVLib::Async::makeFailedFuture<int, std::uint8_t>(KVLib::Async::detail::frameExhausted());
    }
    auto* p = ::new (memory) Pending(std::move(loop), std::move(wait));
    AsyncRender out = p->m_promise.getFuture();
    p->m_loop.pendingSlot() = p;
    p->m_wait.notify(*p);
    return out;
  }

  void run() override {
    if (m_orphaned) {
      dropWait();
      destroy();
      return;
    }
    if (!m_wait.failed()) {
      const auto [n, c] = m_wait.get();
      m_loop.apply(n, c);
      if (!m_loop.run(&m_wait)) {
        if (!m_wait.failed()) {
          m_wait.notify(*this);
          return;
        }
      } else {
        const RenderResult r = m_loop.finish();
        m_promise.setValue(int(r.frames), r.channels);
        destroy();
        return;
      }
    }
    // A failed wait passes on as it came, without a throw.
    m_loop.fail();
    m_promise.setException(m_wait.takeError());
    destroy();
  }
  // Never to run (its scheduler went away).
  void discard() noexcept override {
    if (!m_orphaned) {
      m_loop.writeBack();
      m_loop.pendingSlot() = nullptr;
    }
    dropWait();
    destroy();
  }
  // The producer is gone: resumed with "broken promise" in the wait.
  void abandon() noexcept override { KVLib::Async::Scheduler::scheduleDelivery(this, true); }

  void orphan() noexcept override {
    if (!m_wait.available()) {
      m_wait.withdraw(*this);
      m_loop.writeBack();
      destroy();
    } else {
      m_orphaned = true;
    }
  }

private:
  Pending(Loop&& loop, AsyncRender&& wait) noexcept : m_loop(std::move(loop)), m_wait(std::move(wait)) {}

  // What the wait holds is let go of: its error taken, not thrown.
  void dropWait() noexcept {
    if (m_wait.failed()) (void)m_wait.takeError();
    else if (m_wait.available()) (void)m_wait.get();
  }
  void destroy() noexcept {
    this->~Pending();
    renderFramePool().release(this);
  }

  Loop m_loop;
  AsyncRender m_wait;
  KVLib::Async::Promise<int, std::uint8_t> m_promise;
  bool m_orphaned = false;
};

} // namespace KVPlug::Synth::detail
