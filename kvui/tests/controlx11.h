// A frame under a private Xvfb for the value-control tests: the controls are placed at fixed
// bounds in a frame (a child of a host window at the root's origin), styled by the built-in look,
// and driven through XTEST as a user would: presses, drags, wheel notches, keys.
#pragma once

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>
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

// Input that has to reach a nested run (a popup's): the steps run from a timer, one per tick and
// each once its condition holds, while the opener waits in the run loop.
class Script {
public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  // bail runs once when the steps have not finished after 20 s (a popup left open would keep the
  // test waiting in its run for ever; a loaded machine under the sanitizers needs more than 5).
  explicit Script(std::vector<Step> steps, std::function<void()> bail = {})
      : m_steps(std::move(steps)), m_bail(std::move(bail)), m_timer([this] { tick(); }, 30) {
    m_timer.start();
  }
  bool done() const noexcept { return m_next == m_steps.size(); }
  bool bailed() const noexcept { return m_bailed; }

private:
  void tick() {
    if (++m_ticks > 20000 / 30 && !done()) {
      m_next = m_steps.size();
      m_bailed = true;
      if (m_bail) m_bail();
    }
    if (m_next < m_steps.size() && m_steps[m_next].ready()) m_steps[m_next++].act();
    if (done()) m_timer.stop();
  }
  std::vector<Step> m_steps;
  std::function<void()> m_bail;
  int m_ticks = 0;
  bool m_bailed = false;
  std::size_t m_next = 0;
  KVUi::Timer m_timer;
};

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
    host = server->hostWindow(1000, 800);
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
  // A point of a component's own space in the screen's coordinates, through its frame's window.
  static KVUi::Point onScreen(KVUi::Component& c, KVUi::Point local) {
    const KVUi::Point f = c.frame()->position();
    const KVUi::Point r = c.pointToRoot(c.pointToParent(local));
    return {f.x + r.x, f.y + r.y};
  }
  void moveToScreen(KVUi::Point p) { server->moveTo(int(std::lround(p.x)), int(std::lround(p.y))); }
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
