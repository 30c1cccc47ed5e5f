// An XDND drop target written from the protocol text, for the drag tests of every library: a
// window at (100, 100) of 200 x 200 on a connection of its own that answers positions as told,
// reads the data on the drop in the type it asks for and may never finish. XTEST moves the
// pointer and ends the drag once the target has seen it come in.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace KVUiTest::Xdnd {

inline xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

struct Script {
  std::uint32_t version = 5;
  bool accept = true;
  std::string acceptAction = "XdndActionCopy";
  bool finish = true;
  bool escape = false;  // Escape instead of the release
  bool lookForImage = false;  // before the drag ends, the other windows drawn over the pointer
  std::string dataType = "UTF8_STRING";  // the target the drop's data is asked in
};

struct Box {
  int x, y, width, height;
  std::uint32_t centre;  // the pixel there, 0xRRGGBB
};

// What the target saw.
struct Seen {
  std::uint32_t enterVersion = 0;
  std::vector<std::string> positionActions;
  std::atomic<bool> left{false}, dropped{false};
  std::string data;
  std::vector<Box> overPointer;  // windows other than the target's, mapped and override-redirect
};

// The target: a window at (100, 100) of 200 x 200 on a connection of its own, with XTEST moving
// the pointer and ending the drag once it has seen the drag come in.
class Target {
public:
  Target(const Script& s) : m_script(s) {
    m_conn = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_root = screen->root;
    m_window = xcb_generate_id(m_conn);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, 100, 100, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, intern(m_conn, "XdndAware"), XCB_ATOM_ATOM, 32, 1,
                        &m_script.version);
    xcb_map_window(m_conn, m_window);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    // The drag starts with the button held inside the target.
    xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, 150, 150, 0);
    xcb_test_fake_input(m_conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    m_thread = std::thread([this] { loop(); });
  }
  ~Target() {
    m_stop = true;
    m_thread.join();
    // Leave the button up for the next case.
    xcb_test_fake_input(m_conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    xcb_disconnect(m_conn);
  }
  Seen seen;

private:
  std::string name(xcb_atom_t a) {
    xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, a), nullptr);
    std::string n = r ? std::string(xcb_get_atom_name_name(r), std::size_t(xcb_get_atom_name_name_length(r))) : "";
    std::free(r);
    return n;
  }

  void reply(xcb_window_t source, const char* type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = source;
    m.type = intern(m_conn, type);
    m.data.data32[0] = m_window;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[4] = d4;
    char wire[32] = {};
    std::memcpy(wire, &m, std::min(sizeof m, sizeof wire));
    xcb_send_event(m_conn, 0, source, XCB_EVENT_MASK_NO_EVENT, wire);
    xcb_flush(m_conn);
  }

  std::vector<Box> overrides() {
    std::vector<Box> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      if (children[i] == m_window) continue;
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, children[i]), nullptr);
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, children[i]), nullptr);
      if (a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) {
        std::uint32_t pixel = 0;
        xcb_get_image_reply_t* im = xcb_get_image_reply(
            m_conn,
            xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, children[i], std::int16_t(g->width / 2),
                          std::int16_t(g->height / 2), 1, 1, ~0u),
            nullptr);
        if (im && xcb_get_image_data_length(im) >= 4) std::memcpy(&pixel, xcb_get_image_data(im), 4);
        std::free(im);
        out.push_back({g->x, g->y, g->width, g->height, pixel & 0xffffff});
      }
      std::free(a);
      std::free(g);
    }
    std::free(tree);
    return out;
  }

public:
  std::vector<Box> overridesNow() { return overrides(); }

private:
  void loop() {
    const xcb_atom_t enter = intern(m_conn, "XdndEnter"), position = intern(m_conn, "XdndPosition"),
                     leave = intern(m_conn, "XdndLeave"), drop = intern(m_conn, "XdndDrop"),
                     selection = intern(m_conn, "XdndSelection"), utf8 = intern(m_conn, m_script.dataType),
                     prop = intern(m_conn, "KVUI_DROPPED");
    const xcb_atom_t accepted = intern(m_conn, m_script.acceptAction);
    xcb_window_t source = XCB_WINDOW_NONE;
    int positions = 0;
    // A drag that never reaches the target is ended by letting the button go, not left hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool gaveUp = false;
    while (!m_stop) {
      xcb_generic_event_t* e = xcb_poll_for_event(m_conn);
      if (!e) {
        if (positions == 0 && !gaveUp && std::chrono::steady_clock::now() > giveUp) {
          gaveUp = true;
          xcb_test_fake_input(m_conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
          xcb_flush(m_conn);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      const int type = e->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE) {
        const auto& m = *reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m.type == enter) {
          source = m.data.data32[0];
          seen.enterVersion = m.data.data32[1] >> 24;
        } else if (m.type == position) {
          seen.positionActions.push_back(name(m.data.data32[4]));
          reply(source, "XdndStatus", m_script.accept ? 1 : 0, 0, m_script.accept ? accepted : 0);
          if (++positions == 1) {
            xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, 160, 170, 0);
          } else if (positions == 2) {
            if (m_script.lookForImage) seen.overPointer = overrides();
            if (m_script.escape) {
              xcb_test_fake_input(m_conn, XCB_KEY_PRESS, 9, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
              xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, 9, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            } else {
              xcb_test_fake_input(m_conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            }
          }
          xcb_flush(m_conn);
        } else if (m.type == leave) {
          seen.left = true;
        } else if (m.type == drop) {
          seen.dropped = true;
          xcb_convert_selection(m_conn, m_window, selection, utf8, prop, m.data.data32[2]);
          xcb_flush(m_conn);
        }
      } else if (type == XCB_SELECTION_NOTIFY) {
        const auto& n = *reinterpret_cast<xcb_selection_notify_event_t*>(e);
        if (n.property == prop) {
          xcb_get_property_reply_t* r = xcb_get_property_reply(
              m_conn, xcb_get_property(m_conn, 1, m_window, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
          if (r) seen.data.assign(static_cast<const char*>(xcb_get_property_value(r)),
                                  std::size_t(xcb_get_property_value_length(r)));
          std::free(r);
        }
        if (m_script.finish) reply(source, "XdndFinished", m_script.accept ? 1 : 0, accepted, 0);
      }
      std::free(e);
    }
  }

  Script m_script;
  xcb_connection_t* m_conn;
  xcb_window_t m_root, m_window;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The target hears of the end after the drag has returned, later on a busy machine: bounded by
// the clock, generously, not by a count of naps.
inline bool eventually(const std::atomic<bool>& flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag;
}

} // namespace KVUiTest::Xdnd
