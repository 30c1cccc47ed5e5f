// The XDND source of the window tests, written from the protocol's text (version 5).
#pragma once

#include "xserver.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace KVUiTest {

// A drag source on the host's connection (another X client than the frame's): it owns
// XdndSelection, sends the client messages and answers the selection request with the payload
// in the type asked for (or announces 32 MiB incrementally when oversized).
struct XdndSource {
  XServerCore& x;
  xcb_window_t window;
  std::string type = "text/plain";
  std::string payload;
  bool oversized = false;

  explicit XdndSource(XServerCore& s) : x(s) {
    window = xcb_generate_id(x.host);
    xcb_create_window(x.host, XCB_COPY_FROM_PARENT, window, x.screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      x.screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(x.host, window, atom("XdndSelection"), XCB_CURRENT_TIME);
    x.sync();
  }
  xcb_atom_t atom(const std::string& n) {
    auto* r = xcb_intern_atom_reply(x.host, xcb_intern_atom(x.host, 0, std::uint16_t(n.size()), n.c_str()), nullptr);
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  void send(xcb_window_t to, const char* type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4,
            xcb_window_t from = 0) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = atom(type);
    m.data.data32[0] = from ? from : window;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    xcb_send_event(x.host, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    x.sync();
  }
  void enter(xcb_window_t to) { send(to, "XdndEnter", 5u << 24, atom(type), 0, 0); }
  void position(xcb_window_t to, int rx, int ry, const char* action) {
    send(to, "XdndPosition", 0, std::uint32_t(rx << 16 | ry), XCB_CURRENT_TIME, atom(action));
  }
  void drop(xcb_window_t to) { send(to, "XdndDrop", 0, XCB_CURRENT_TIME, 0, 0); }

  // Serves selection requests while waiting for a message of the given type; its data32, or
  // nothing when none came within ms.
  std::vector<std::uint32_t> await(const char* type, int ms = 3000) {
    const xcb_atom_t want = atom(type);
    std::vector<std::uint32_t> got;
    pumpUntil([&] {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(x.host)) {
        std::uint8_t t = ev->response_type & 0x7f;
        if (t == XCB_CLIENT_MESSAGE) {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
          if (m->type == want) got.assign(m->data.data32, m->data.data32 + 5);
        } else if (t == XCB_SELECTION_REQUEST) {
          auto* r = reinterpret_cast<xcb_selection_request_event_t*>(ev);
          if (oversized) {
            // 32 MiB announced as an incremental transfer, as a source does for large data.
            const std::uint32_t size = 32u << 20;
            xcb_change_property(x.host, XCB_PROP_MODE_REPLACE, r->requestor, r->property, atom("INCR"), 32, 1, &size);
          } else {
            xcb_change_property(x.host, XCB_PROP_MODE_REPLACE, r->requestor, r->property, r->target, 8,
                                std::uint32_t(payload.size()), payload.data());
          }
          xcb_selection_notify_event_t n{};
          n.response_type = XCB_SELECTION_NOTIFY;
          n.requestor = r->requestor;
          n.selection = r->selection;
          n.target = r->target;
          n.property = r->property;
          n.time = r->time;
          xcb_send_event(x.host, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
          xcb_flush(x.host);
        }
        std::free(ev);
      }
      return !got.empty();
    }, ms);
    return got;
  }
};

} // namespace KVUiTest
