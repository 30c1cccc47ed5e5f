// An X server for the wrapper tests that embed an editor: the one in DISPLAY, or an Xvfb of
// their own, with a window standing in for the host's and a count of its children.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace HostTest {

class Display {
public:
  Display() {
    if (const char* d = std::getenv("DISPLAY"); d && *d && tryConnect()) return;
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    const std::string name = ":" + std::to_string(90 + getpid() % 500);
    m_pid = fork();
    if (m_pid == 0) {
      execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*)nullptr);
      _exit(127);
    }
    setenv("DISPLAY", name.c_str(), 1);
    for (int i = 0; i < 100 && !tryConnect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Display() {
    if (m_connection) xcb_disconnect(m_connection);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  xcb_connection_t* connection() const { return m_connection; }

  // A top-level window standing in for the host's.
  xcb_window_t window() {
    const xcb_window_t w = xcb_generate_id(m_connection);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 800, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
    xcb_map_window(m_connection, w);
    xcb_flush(m_connection);
    return w;
  }
  // The number of children of a window once it reached n, or after a second: requests of
  // another client's connection may still be on their way to the server.
  int children(xcb_window_t w, int n) {
    int c = -1;
    for (int i = 0; i < 50 && (c = children(w)) != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return c;
  }
  int children(xcb_window_t w) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, w), nullptr);
    if (!r) return -1;
    const int n = xcb_query_tree_children_length(r);
    free(r);
    return n;
  }

private:
  bool tryConnect() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    m_connection = c;
    return true;
  }
  pid_t m_pid = -1;
  xcb_connection_t* m_connection = nullptr;
};

// One server for the whole test program.
inline Display& display() {
  static Display d;
  return d;
}

} // namespace HostTest
