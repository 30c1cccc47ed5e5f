// A frame under a private Xvfb for the value-control tests: the controls are placed at fixed
// bounds in a frame (a child of a host window at the root's origin), styled by the built-in look,
// and driven through XTEST as a user would: presses, drags, wheel notches, keys.
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/frame/frame.h>
#include <kvui/frame/runloop.h>
#include <kvui/graphics/d2dsupport.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace KVUiTest {

// Children keep the bounds they are given.
struct FixedLayout : KVUi::Layout {
  FixedLayout() : KVUi::Layout(0, 0, {}) {}
  void layout(const KVUi::Rect&, const KVUi::Component::Children&) override {}
  KVUi::Size minimalSize(const KVUi::Component::Children&) override { return {}; }
  KVUi::Size preferredSize(const KVUi::Component::Children&) override { return {}; }
};

inline std::uint8_t keycodeFor(XServer& x, const char* keysym) {
  xkb_keysym_t want = xkb_keysym_from_name(keysym, XKB_KEYSYM_NO_FLAGS);
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_x11_setup_xkb_extension(x.host, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                              XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
  xkb_keymap* map = xkb_x11_keymap_new_from_device(ctx, x.host, xkb_x11_get_core_keyboard_device_id(x.host),
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::uint8_t found = 0;
  for (xkb_keycode_t k = xkb_keymap_min_keycode(map); map && !found && k <= xkb_keymap_max_keycode(map) && k < 256; ++k) {
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(map, k, 0, 0, &syms);
    for (int i = 0; i < n; ++i)
      if (syms[i] == want) found = std::uint8_t(k);
  }
  xkb_keymap_unref(map);
  xkb_context_unref(ctx);
  return found;
}

class ControlWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new XServer();
    why = server->start();
    if (why.empty() &&
        std::system(("setxkbmap -display " + server->display() + " us >/dev/null 2>&1").c_str()) != 0)
      why = "setxkbmap failed";
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    server->setDpi(96);
    host = server->hostWindow(640, 480);
    // Text components measure themselves when made: the drawing resources come first.
    anchor = std::make_unique<KVUi::UiResourceAchor>();
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<FixedLayout>());
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    if (server && server->host && host) server->destroy(host);
    KVUiTest::pumpFor(20);
    anchor.reset();
  }
  template <class C> C* place(KVLib::Ref<C> c, const KVUi::Rect& r) {
    C* raw = c.get();
    frame->add(std::move(c));
    raw->setBounds(r);
    return raw;
  }
  // The frame at (20, 30) of the host.
  void open(KVUi::Size size = {400, 300}) {
    frame->open(KVUi::Rect(KVUi::Point(20, 30), size), host, KVUi::PlatformFrame::Child);
    KVUiTest::pumpFor(60);
    server->sync();
  }
  void moveTo(KVUi::Point p) { server->moveTo(int(std::lround(20 + p.x)), int(std::lround(30 + p.y))); }
  // Input goes out at once; settle waits for the frame to have seen it.
  void press(int button = 1) { server->button(button, true); }
  void release(int button = 1) { server->button(button, false); }
  void click(KVUi::Point p, int button = 1) {
    moveTo(p);
    press(button);
    release(button);
  }
  void tap(const char* keysym) {
    const std::uint8_t code = keycodeFor(*server, keysym);
    ASSERT_NE(code, 0) << keysym;
    server->key(code, true);
    server->key(code, false);
  }
  void hold(const char* keysym, bool down) {
    const std::uint8_t code = keycodeFor(*server, keysym);
    ASSERT_NE(code, 0) << keysym;
    server->key(code, down);
  }
  void settle(int ms = 60) {
    server->sync();
    KVUiTest::pumpFor(ms);
  }

  static inline XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t host = 0;
  std::unique_ptr<KVUi::UiResourceAchor> anchor;
  KVLib::Ref<KVUi::Frame> frame;
};

} // namespace KVUiTest
