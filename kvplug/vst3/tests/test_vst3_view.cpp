// The view with the test instrument's window inside a window of ours, under Xvfb: attaching
// through the host's run loop, the editor's descriptor registered and served, sizes and keys.
#include "vst3host.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace KVTest::Vst3;

namespace {

// An X server for this test program: the one in DISPLAY, or an Xvfb of our own.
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

Display& display() {
  static Display d;
  return d;
}

TEST(Vst3View, EditorInsideTheHostWindow) {
  if (!display().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  HostApplication host;
  PlugFrame frame;
  {
    Instance in(&host);
    in.start(&host);
    const xcb_window_t parent = display().window();
    IPlugView* view = in.controller->createView("editor");
    ViewRect r{};
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(parent)), "X11EmbedWindowID"), kResultOk);
    // The editor's window is the parent's child, and its connection is watched.
    EXPECT_EQ(display().children(parent, 1), 1);
    ASSERT_EQ(frame.loop.handlers.size(), 1u);
    EXPECT_GE(frame.loop.handlers[0].second, 0);
    frame.loop.handlers[0].first->onFDIsSet(frame.loop.handlers[0].second);
    frame.loop.tick();

    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
    ViewRect small{10, 10, 110, 60};
    EXPECT_EQ(view->checkSizeConstraint(&small), kResultFalse);
    EXPECT_EQ(small.right, 210);
    EXPECT_EQ(small.bottom, 160);
    ViewRect fine{0, 0, 500, 400};
    EXPECT_EQ(view->checkSizeConstraint(&fine), kResultTrue);
    EXPECT_EQ(fine.right, 500);
    EXPECT_EQ(view->onSize(&fine), kResultOk);
    ViewRect tiny{0, 0, 50, 50};
    EXPECT_EQ(view->onSize(&tiny), kResultFalse);

    // Keys: the editor takes printable characters without a virtual key.
    const struct {
      char16 key;
      int16 code, modifiers;
      tresult result;
    } keys[] = {{u'a', 0, 0, kResultTrue}, {u'a', 0, kShiftKey | kControlKey, kResultTrue},
                {u'a', 60, 0, kResultFalse}, {0, 2, 0, kResultFalse}, {u'\x7f', 0, 0, kResultFalse}};
    for (const auto& k : keys) {
      EXPECT_EQ(view->onKeyDown(k.key, k.code, k.modifiers), k.result) << int(k.key) << " " << k.code;
      EXPECT_EQ(view->onKeyUp(k.key, k.code, k.modifiers), k.result) << int(k.key) << " " << k.code;
    }

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame.loop.handlers.empty());
    EXPECT_EQ(display().children(parent, 0), 0);

    // Attached again, then the frame goes: the descriptor is no longer watched.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(parent)), "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(frame.loop.handlers.size(), 1u);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_TRUE(frame.loop.handlers.empty());
    view->release();
    in.component->terminate();  // closes the editor
    EXPECT_EQ(display().children(parent, 0), 0);
  }
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_EQ(frame.count, 0);
}

TEST(Vst3View, AttachFailureIsInternalError) {
  if (!display().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  ScopedEnv fail("KV_TESTSYNTH_THROW", "editorOpen");
  HostApplication host;
  PlugFrame frame;
  {
    Instance in(&host);
    in.start(&host);
    IPlugView* view = in.controller->createView("editor");
    view->setFrame(&frame);
    const xcb_window_t parent = display().window();
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(parent)), "X11EmbedWindowID"), kInternalError);
    EXPECT_TRUE(frame.loop.handlers.empty());
    view->release();
    in.component->terminate();
  }
}

} // namespace
