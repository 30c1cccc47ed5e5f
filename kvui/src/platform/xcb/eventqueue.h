// xcb's event queue seen one event ahead. A round trip reads the events that came before its reply
// into the queue, and the descriptor no longer shows them; xcb looks into its queue only by taking
// an event out, so the one taken to look is held here for the next read.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace KVUi::X11 {

class EventQueue {
public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue() { clear(); }

  // The next event, the held one first; reads the descriptor when the queue is empty. Null: none.
  xcb_generic_event_t* poll(xcb_connection_t* c) noexcept {
    if (m_held) return std::exchange(m_held, nullptr);
    return xcb_poll_for_event(c);
  }
  // Whether an event has been read already, without reading the descriptor.
  bool queued(xcb_connection_t* c) noexcept {
    if (!m_held) m_held = xcb_poll_for_queued_event(c);
    return m_held != nullptr;
  }
  // Before the connection closes.
  void clear() noexcept { std::free(std::exchange(m_held, nullptr)); }

private:
  xcb_generic_event_t* m_held = nullptr;
};

} // namespace KVUi::X11
