// The display connection shared by the module's windows: opened by the first window, an event
// source of the run loop while any window exists, closed with the last one or when it breaks.
#pragma once

#include <xcb/xcb.h>

#include "platform/xcb/eventqueue.h"
#include "platform/xcb/keyboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace KVUi::X11 {

// One window's handlers of the events the display routes to it.
class WindowSink {
public:
  virtual ~WindowSink() = default;
  virtual void handle(const xcb_generic_event_t& ev) = 0;
  // After the queue is drained: paint what is invalid.
  virtual void flushPaint() = 0;
  // The connection broke: forget the window.
  virtual void connectionLost() = 0;
  virtual void resourcesChanged() = 0;
  // The window has the focus (its frame is active).
  virtual bool active() const = 0;
};

struct Atoms {
  xcb_atom_t WM_PROTOCOLS, WM_DELETE_WINDOW, WM_STATE, WM_TRANSIENT_FOR, _NET_WM_NAME, UTF8_STRING,
      _XEMBED_INFO, _XEMBED, RESOURCE_MANAGER, _NET_WM_STATE, _NET_WM_STATE_MODAL, _NET_WM_WINDOW_TYPE,
      _NET_WM_WINDOW_TYPE_DIALOG, XdndAware, XdndProxy, XdndEnter, XdndPosition, XdndStatus, XdndLeave, XdndDrop, XdndFinished,
      XdndSelection, XdndTypeList, XdndActionCopy, XdndActionMove, XdndActionLink, INCR, KVUI_DROP, text_uri_list,
      text_plain_utf8, text_plain;
};

class Display {
public:
  // The open connection, opened when needed; throws std::runtime_error
  // "Could not connect to the display".
  static Display& acquire();
  // The open connection or null.
  static Display* current() noexcept;

  xcb_connection_t* conn() const noexcept { return m_conn; }
  xcb_screen_t* screen() const noexcept { return m_screen; }
  const Atoms& atoms() const noexcept { return m_atoms; }
  // Xft.dpi / 96, or 1.
  double dpiScale() const noexcept { return m_dpiScale; }

  void add(xcb_window_t w, WindowSink* sink);
  WindowSink* sink(xcb_window_t w) const noexcept {
    auto it = m_windows.find(w);
    return it == m_windows.end() ? nullptr : it->second;
  }
  // Closes the connection when the last window goes.
  void remove(xcb_window_t w) noexcept;
  // XDND messages that name another client's top-level whose XdndProxy is our window w go to w.
  void proxy(xcb_window_t topLevel, xcb_window_t w) { m_proxies[topLevel] = w; }
  void unproxy(xcb_window_t topLevel) noexcept { m_proxies.erase(topLevel); }

  xcb_atom_t atom(const char* name);
  Keyboard& keyboard() noexcept { return *m_keyboard; }
  // Largest request payload in bytes.
  std::size_t maxRequestBytes() const noexcept { return m_maxRequest; }

  ~Display();

private:
  Display(xcb_connection_t* c, int screen);
  void drain();
  void readDpi();
  void lost();

  xcb_connection_t* m_conn;
  EventQueue m_queue;
  xcb_screen_t* m_screen = nullptr;
  Atoms m_atoms{};
  double m_dpiScale = 1;
  std::size_t m_maxRequest = 0;
  int m_source = -1;
  std::uint8_t m_xkbEvent = 0;
  std::uint8_t m_xfixesEvent = 0;
  std::unique_ptr<Keyboard> m_keyboard;
  std::unordered_map<xcb_window_t, WindowSink*> m_windows;
  std::unordered_map<xcb_window_t, xcb_window_t> m_proxies;
};

// Whether the window was made on one of this process's display connections (a drop target of
// ours), by the server's id block of each connection.
bool isOwnWindow(xcb_window_t window);

} // namespace KVUi::X11
