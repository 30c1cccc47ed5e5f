// A private X server for the window tests and benchmarks, and for the wrapper tests that embed an
// editor: Xvfb on a display number it picks itself (-displayfd), no TCP, a screen of 1280x800x24
// unless asked for another size. A second connection plays the host: it owns the parent window,
// sets resources, sends input through XTEST, counts a window's children and reads the screen
// back. Nothing here depends on the test framework.
#pragma once

#include <kvui/loop/runloop.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KVUiTest {

class XServerCore {
public:
  // Empty text when it started; otherwise why not. The screen is 1280x800 unless given.
  std::string start(int width = 1280, int height = 800) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    m_pid = ::fork();
    if (m_pid < 0) return "no fork";
    if (m_pid == 0) {
      ::dup2(fds[1], 9); // dup2 clears close-on-exec on the copy
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "9", "-nolisten", "tcp", "-screen", "0", geometry.c_str(),
              "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && ::poll(&p, 1, 200) >= 0) {
      char c;
      ssize_t n = p.revents ? ::read(fds[0], &c, 1) : 0;
      if (n == 1 && c != '\n') number += c;
      else if (n == 1 || (p.revents && n <= 0)) break;
    }
    ::close(fds[0]);
    if (number.empty()) {
      stop();
      return "Xvfb did not start (is the xvfb package installed?)";
    }
    m_display = ":" + number;
    ::setenv("DISPLAY", m_display.c_str(), 1);
    host = xcb_connect(m_display.c_str(), nullptr);
    if (xcb_connection_has_error(host)) return "could not connect to " + m_display;
    screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
    return {};
  }

  void stop() {
    if (host) xcb_disconnect(host);
    host = nullptr;
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      // A SIGTERM that lands just before Xvfb sleeps is seen only when its poll times out,
      // minutes later: after two seconds it is killed.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      pid_t r;
      while ((r = ::waitpid(m_pid, nullptr, WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() >= until) {
          ::kill(m_pid, SIGKILL);
          ::waitpid(m_pid, nullptr, 0);
          break;
        }
        ::usleep(5000);
      }
    }
    m_pid = -1;
  }
  ~XServerCore() { stop(); }

  // Kills the server under whatever is connected.
  void crash() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
  }

  // The host's top-level window, mapped.
  xcb_window_t hostWindow(int w, int h, std::uint32_t rgb = 0x202020) {
    xcb_window_t win = xcb_generate_id(host);
    const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(host, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, std::uint16_t(w), std::uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(host, win);
    sync();
    return win;
  }

  // The number of children of a window, -1 when it cannot be read.
  int children(xcb_window_t w) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(host, xcb_query_tree(host, w), nullptr);
    if (!r) return -1;
    const int n = xcb_query_tree_children_length(r);
    std::free(r);
    return n;
  }
  // The number once it reached n, or what it is after a generous wait: requests of another
  // client's connection may still be on their way to the server, later on a busy machine.
  int children(xcb_window_t w, int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int c = -1;
    while ((c = children(w)) != n && std::chrono::steady_clock::now() < until) ::usleep(20000);
    return c;
  }

  // Whether the server shows the window now (mapped, and every ancestor too).
  bool viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(host, xcb_get_window_attributes(host, w), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
  }

  void destroy(xcb_window_t w) {
    xcb_destroy_window(host, w);
    sync();
  }

  // Xft.dpi in the root window's resources, as a desktop's settings daemon writes it.
  void setDpi(int dpi) {
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(host, xcb_intern_atom(host, 0, 16, "RESOURCE_MANAGER"), nullptr);
    std::string text = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    xcb_change_property(host, XCB_PROP_MODE_REPLACE, screen->root, a->atom, XCB_ATOM_STRING, 8,
                        std::uint32_t(text.size()), text.data());
    std::free(a);
    sync();
  }

  // The window's pixels as 0x00RRGGBB words, row by row.
  std::vector<std::uint32_t> image(xcb_window_t w, int width, int height) {
    std::vector<std::uint32_t> out;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        host, xcb_get_image(host, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, std::uint16_t(width), std::uint16_t(height), ~0u),
        nullptr);
    if (!r) return out;
    const std::uint8_t* d = xcb_get_image_data(r);
    int len = xcb_get_image_data_length(r);
    if (len >= width * height * 4) {
      out.resize(std::size_t(width) * std::size_t(height));
      for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t v;
        std::memcpy(&v, d + 4 * i, 4);
        out[i] = v & 0xffffff;
      }
    }
    std::free(r);
    return out;
  }

  // The cursor the server shows now, as XFixes gives it: width, height, then its ARGB pixels;
  // empty without the extension.
  std::vector<std::uint32_t> cursorImage() {
    std::vector<std::uint32_t> out;
    xcb_xfixes_query_version_reply_t* v =
        xcb_xfixes_query_version_reply(host, xcb_xfixes_query_version(host, 4, 0), nullptr);
    if (!v) return out;
    std::free(v);
    xcb_xfixes_get_cursor_image_reply_t* r =
        xcb_xfixes_get_cursor_image_reply(host, xcb_xfixes_get_cursor_image(host), nullptr);
    if (!r) return out;
    const std::uint32_t* d = xcb_xfixes_get_cursor_image_cursor_image(r);
    out = {r->width, r->height};
    out.insert(out.end(), d, d + xcb_xfixes_get_cursor_image_cursor_image_length(r));
    std::free(r);
    return out;
  }

  // Input through XTEST, at root coordinates.
  void moveTo(int x, int y) {
    xcb_test_fake_input(host, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, std::int16_t(x), std::int16_t(y),
                        0);
    sync();
  }
  void button(int b, bool down) {
    xcb_test_fake_input(host, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(b), XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    sync();
  }
  void key(std::uint8_t keycode, bool down) {
    xcb_test_fake_input(host, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                        0);
    sync();
  }

  void sync() { std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); }

  const std::string& display() const { return m_display; }
  // Null until the server runs.
  xcb_connection_t* connection() const { return host; }

  xcb_connection_t* host = nullptr;
  xcb_screen_t* screen = nullptr;

private:
  pid_t m_pid = -1;
  std::string m_display;
};

// One server for the whole test program, started on first use; its connection is null when it
// could not start.
inline XServerCore& sharedServer() {
  static XServerCore server;
  static const std::string why = server.start();
  (void)why;
  return server;
}

// Runs the module's loop until done answers true or the time is up; false on timeout. The
// default bound only tells a hang from a busy machine: a wait that succeeds returns at once.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    KVUi::RunLoop::instance().pump(10);
  }
  return true;
}

// Runs the loop for a while, for things that must not happen; at least one turn, since a busy
// machine may spend the whole while before the first and leave the events it waited for unread.
inline void pumpFor(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do KVUi::RunLoop::instance().pump(10);
  while (std::chrono::steady_clock::now() < until);
}

} // namespace KVUiTest
