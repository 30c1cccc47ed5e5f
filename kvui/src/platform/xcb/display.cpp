/*
 * Opens one X connection on first demand and turns its events into calls on the registered window
 * sinks. The run loop calls drain(), which updates shared state such as the scale and key maps,
 * hands window events to their sinks, then announces scale changes and lets each window paint.
 * Removing the last window or losing the connection deletes the object. Since a sink call can
 * cause that, the loops compare g_display with this before touching members again.
 */
#include "platform/xcb/display.h"

#include "platform/xcb/clipboard.h"
#include "platform/xcb/dragsource.h"

#include <kvui/loop/runloop.h>

#include "loop/frame_log.h"

#include <kvui/transfer/clipboard.h>

#include <xcb/xcb_xrm.h>
#include <xcb/xfixes.h>
// xcb's XKB header names a member "explicit"; C++ needs another spelling for it.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace KVUi::X11 {

namespace {
// The Display is heap-allocated and deletes itself, so this pointer also tells running code
// whether its object is still the current one. remove() and lost() clear it before the deletion.
Display* g_display = nullptr;
}

Display* Display::current() noexcept { return g_display; }

Display& Display::acquire() {
  if (g_display) return *g_display;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // xcb_connect reports failure through a connection object in an error state, and that object
  // still has to be released with xcb_disconnect.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    throw std::runtime_error("Could not connect to the display");
  }
  g_display = new Display(c, screen);
  return *g_display;
}

namespace {

// The server gives each client a range of resource ids: base holds the fixed bits, mask the bits
// the client may vary. conn serves only to find the entry again when the connection closes.
struct IdBlock {
  const xcb_connection_t* conn;
  std::uint32_t base, mask;
};
// Allocated once and never destroyed, as is the list below, so isOwnWindow() still works while
// static objects are being torn down.
std::mutex& blocksMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<IdBlock>& idBlocks() {
  static auto* v = new std::vector<IdBlock>;
  return *v;
}

} // namespace

bool isOwnWindow(xcb_window_t window) {
  std::lock_guard lock(blocksMutex());
  // With base 0x4000000 and mask 0x1fffff, window 0x4000007 loses its low bits and equals the
  // base, so it is ours; 0x4200007 leaves 0x4200000 and is not.
  for (const IdBlock& b : idBlocks())
    if ((window & ~b.mask) == b.base) return true;
  return false;
}

Display::Display(xcb_connection_t* c, int screen) : m_conn(c) {
  {
    const xcb_setup_t* setup = xcb_get_setup(c);
    std::lock_guard lock(blocksMutex());
    idBlocks().push_back({c, setup->resource_id_base, setup->resource_id_mask});
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  m_screen = it.data;
  // xcb counts request length in four-byte units, so 65535 units become 262140 bytes.
  m_maxRequest = std::size_t(xcb_get_maximum_request_length(c)) * 4;
  // The order must match the fields of Atoms exactly, because the replies are stored by position.
  // A new atom goes into the same place in both lists.
  const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "WM_TRANSIENT_FOR", "_NET_WM_NAME",
                         "UTF8_STRING", "_XEMBED_INFO", "_XEMBED", "RESOURCE_MANAGER", "_NET_WM_STATE",
                         "_NET_WM_STATE_MODAL", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
                         "XdndAware", "XdndProxy", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                         "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy", "XdndActionMove",
                         "XdndActionLink", "INCR", "KVUI_DROP", "text/uri-list", "text/plain;charset=utf-8",
                         "text/plain"};
  // All requests go out before the first reply is awaited, so the whole table costs about one
  // round trip instead of one per name.
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i)
    cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(names[i])), names[i]);
  xcb_atom_t* out = &m_atoms.WM_PROTOCOLS;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr);
    out[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
  }
  // Resource changes (Xft.dpi) arrive as property notices on the root window.
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
  readDpi();
  m_keyboard = std::make_unique<Keyboard>(c);
  // Held keys repeat as presses alone, so that a repeat is not a release and a press.
  if (m_keyboard->valid())
    xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                             XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
  // Layout changes (setxkbmap, a desktop's layout switch) come as keyboard notices.
  if (m_keyboard->valid()) {
    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id); ext && ext->present) {
      // Zero stands for an absent extension; drain() tests for it before comparing event types.
      m_xkbEvent = ext->first_event;
      const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
      xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0xff, 0xff, nullptr);
    }
  }
  // Clipboard changes by any program arrive as XFixes notices.
  if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id); ext && ext->present) {
    // XFixes expects the client to negotiate a version before other requests. The reply's content
    // is not needed, only freed.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    m_xfixesEvent = ext->first_event;
    xcb_atom_t clipboard = atom("CLIPBOARD");
    xcb_xfixes_select_selection_input(c, m_screen->root, clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  // xcb can read events into memory while waiting for a reply, and the descriptor then stays
  // quiet. The second callback reports such queued events.
  m_source = RunLoop::instance().addSource(
      xcb_get_file_descriptor(c), [this] { drain(); }, [this] { return m_queue.queued(m_conn); });
  // acquire() stores g_display only after this constructor returns, so Display::current() is not
  // yet this object during these two calls.
  installClipboard();
  installDragSource();
  platformFrameLog().log(KVLib::Logger::DEBUG, "Display opened, scale {}", m_dpiScale);
}

Display::~Display() {
  {
    std::lock_guard lock(blocksMutex());
    std::erase_if(idBlocks(), [&](const IdBlock& b) { return b.conn == m_conn; });
  }
  // The source goes before the disconnect, which closes the descriptor the loop watches.
  RunLoop::instance().removeSource(m_source);
  m_queue.clear();
  xcb_disconnect(m_conn);
}

// Creates the atom if it does not exist and blocks for a round trip on every call; names used
// often belong in Atoms. A failed request gives XCB_ATOM_NONE.
xcb_atom_t Display::atom(const char* name) {
  auto* r = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

void Display::readDpi() {
  double scale = 1;
  if (xcb_xrm_database_t* db = xcb_xrm_database_from_default(m_conn)) {
    char* value = nullptr;
    if (xcb_xrm_resource_get_string(db, "Xft.dpi", nullptr, &value) == 0 && value) {
      char* end = nullptr;
      double dpi = std::strtod(value, &end);
      // 144 gives a scale of 1.5. Text that is no number, or a value outside 24 to 960, leaves the
      // scale at 1.
      if (end != value && dpi >= 24 && dpi <= 960) scale = dpi / 96;
    }
    std::free(value);
    xcb_xrm_database_free(db);
  }
  m_dpiScale = scale;
}

// The sink is not owned: it must stay alive until remove() is called for its window.
void Display::add(xcb_window_t w, WindowSink* sink) { m_windows[w] = sink; }

void Display::remove(xcb_window_t w) noexcept {
  m_windows.erase(w);
  std::erase_if(m_proxies, [w](const auto& p) { return p.second == w; });
  // May delete this object, so callers must not use the display afterwards. During lost()
  // g_display no longer points here, which keeps a sink's remove() from deleting it a second time.
  if (m_windows.empty() && g_display == this) {
    g_display = nullptr;
    delete this;
  }
}

void Display::lost() {
  platformFrameLog().log(KVLib::Logger::ERROR, "The display connection broke; closing {} windows", m_windows.size());
  g_display = nullptr;
  // Sinks may call remove() from connectionLost(); iterating over a local map keeps that from
  // invalidating the loop.
  auto windows = std::move(m_windows);
  m_windows.clear();
  // The sinks may reopen a window on a new connection; this one is gone either way.
  std::unique_ptr<Display> self(this);
  for (auto& [w, sink] : windows) sink->connectionLost();
}

void Display::drain() {
  if (xcb_connection_has_error(m_conn)) return lost();
  std::vector<xcb_window_t> resources;
  while (xcb_generic_event_t* ev = m_queue.poll(m_conn)) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> hold(ev, &std::free);
    // The top bit marks events sent by another client with SendEvent. A sent client message
    // arrives as 0xa1 and becomes 0x21, the plain type.
    std::uint8_t type = ev->response_type & 0x7f;
    if (m_xfixesEvent && type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
      markClipboardChanged();
      // An active frame hears of it at once; otherwise at the next activation.
      for (auto& [id, sink] : m_windows)
        if (sink->active()) {
          // The listeners may close windows and so change m_windows or delete this display; hence
          // the check and the break straight after, without advancing the iterator.
          flushClipboardChanges();
          if (g_display != this) return;
          break;
        }
      continue;
    }
    if (m_xkbEvent && type == m_xkbEvent) {
      // The XKB event's own type sits in the second byte.
      std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(ev)[1];
      if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) m_keyboard->reload();
      continue;
    }
    xcb_window_t w = XCB_WINDOW_NONE;
    switch (type) {
    case 0: continue;  // an error of a request whose reply nobody waits for
    case XCB_MAPPING_NOTIFY:
      if (reinterpret_cast<xcb_mapping_notify_event_t*>(ev)->request != XCB_MAPPING_POINTER) m_keyboard->reload();
      continue;
    case XCB_EXPOSE: w = reinterpret_cast<xcb_expose_event_t*>(ev)->window; break;
    case XCB_CONFIGURE_NOTIFY: w = reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window; break;
    case XCB_DESTROY_NOTIFY: w = reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window; break;
    case XCB_UNMAP_NOTIFY: w = reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window; break;
    case XCB_MAP_NOTIFY: w = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window; break;
    case XCB_REPARENT_NOTIFY: w = reinterpret_cast<xcb_reparent_notify_event_t*>(ev)->window; break;
    case XCB_CLIENT_MESSAGE: {
      w = reinterpret_cast<xcb_client_message_event_t*>(ev)->window;
      // A source that honours a proxy may name the top-level it found, not the proxy.
      if (!m_windows.count(w))
        if (auto p = m_proxies.find(w); p != m_proxies.end()) w = p->second;
      break;
    }
    case XCB_SELECTION_NOTIFY: w = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->requestor; break;
    case XCB_BUTTON_PRESS:
    // Press and release share one struct layout in xcb, as do enter and leave, and focus in and
    // out, so one cast serves each pair.
    case XCB_BUTTON_RELEASE: w = reinterpret_cast<xcb_button_press_event_t*>(ev)->event; break;
    case XCB_MOTION_NOTIFY: w = reinterpret_cast<xcb_motion_notify_event_t*>(ev)->event; break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: w = reinterpret_cast<xcb_enter_notify_event_t*>(ev)->event; break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: w = reinterpret_cast<xcb_key_press_event_t*>(ev)->event; break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: w = reinterpret_cast<xcb_focus_in_event_t*>(ev)->event; break;
    case XCB_PROPERTY_NOTIFY: {
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      if (p->window == m_screen->root && p->atom == m_atoms.RESOURCE_MANAGER) {
        // The property holds all resources, so it also changes for unrelated ones. Windows are
        // queued only when the scale differs, and are told after the event loop.
        double before = m_dpiScale;
        readDpi();
        if (before != m_dpiScale)
          for (auto& [id, sink] : m_windows) resources.push_back(id);
        continue;
      }
      w = p->window;
      break;
    }
    default: continue;
    }
    auto it = m_windows.find(w);
    // Events for windows no longer registered are dropped here.
    if (it != m_windows.end()) it->second->handle(*ev);
    if (g_display != this) return;  // the last window went while handling
  }
  if (xcb_connection_has_error(m_conn)) return lost();
  // Handlers may close windows: look each one up again.
  auto each = [&](const std::vector<xcb_window_t>& ids, void (WindowSink::*f)()) {
    // Works on a copied list of ids, since a sink may add or remove windows during its call. A
    // false result means the display is gone and drain() must return at once.
    for (xcb_window_t id : ids) {
      if (g_display != this) return false;
      auto it = m_windows.find(id);
      if (it != m_windows.end()) (it->second->*f)();
    }
    return g_display == this;
  };
  if (!each(resources, &WindowSink::resourcesChanged)) return;
  // Painting follows the drained queue, as the paint message follows input.
  std::vector<xcb_window_t> ids;
  for (auto& [id, sink] : m_windows) ids.push_back(id);
  if (!each(ids, &WindowSink::flushPaint)) return;
  // xcb buffers requests; without the flush, what was just painted could wait unsent while the
  // loop sleeps.
  if (g_display == this) xcb_flush(m_conn);
}

} // namespace KVUi::X11
