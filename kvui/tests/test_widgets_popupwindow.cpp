// A popup run in a real window under Xvfb: the window stands in for the frame (it hands keys to the
// keyed bindings and clicks to the component under the pointer), PopupRun ends the nested loop.
// Return and a click on OK accept, Escape cancels, a popup past the desktop edge opens inside it.
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/popuprun.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <functional>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// The popup's content: OK and Cancel side by side, 200 x 40.
struct Content : PlatformFrame::Client {
  Content() {
    root->setBounds({0, 0, 200, 40});
    ok = static_cast<Button*>(root->add(KVLib::makeRef<Button>("OK", 0, StyleFlags::Standard)));
    ok->setBounds({0, 0, 100, 40});
    cancel = static_cast<Button*>(root->add(KVLib::makeRef<Button>("Cancel", 0, StyleFlags::Standard)));
    cancel->setBounds({100, 0, 200, 40});
  }
  // Losing the activation to anything but a popup opened from this one turns the user away.
  void setActive(bool active) override {
    if (active) return;
    ++deactivations;
    if (run) run->deactivated(nestedOpen);
  }
  int deactivations = 0;
  PopupRun* run = nullptr;
  bool nestedOpen = false;
  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(230, 230, 230, 255));
    root->paintAll(g);
  }
  void dispatchInput(WindowInputEvent& w) override {
    if (w.tag == KeyEvent::Down) {
      KeyEvent e;
      e.source = root.get();
      e.tag = w.tag;
      e.key = w.key;
      Component::dispatchShortcut(root.get(), e);
      w.consumed = e.handled;
    } else if (w.tag == MouseEvent::Pressed || w.tag == MouseEvent::Released) {
      // As the frame targets: the deepest component that takes the mouse (labels let it through).
      Component* c = root->deepestAt(w.position);
      while (c && !c->acceptsMouse()) c = c->parent();
      if (auto* b = dynamic_cast<Button*>(c)) {
        MouseEvent e;
        e.source = b;
        e.tag = w.tag;
        e.button = std::uint8_t(w.button);
        e.state = w.tag == MouseEvent::Pressed ? ButtonState::Left : 0;
        e.point = w.position;
        b->processMouseEvent(e);
      }
    }
  }
  KVLib::Ref<Component> root = KVLib::makeRef<Component>();
  Button* ok;
  Button* cancel;
};

struct Script {
  explicit Script(std::vector<std::function<void()>> s) : steps(std::move(s)), timer([this] { next(); }, 80) { timer.start(); }
  void next() {
    // Stopped while a step runs: a step may run a nested loop, which fires timers again.
    timer.stop();
    if (at < steps.size()) steps[at++]();
    else if (MessageLoop* l = MessageLoop::current()) l->exit(MessageLoop::cancel);  // never hang
    timer.start();
  }
  std::vector<std::function<void()>> steps;
  std::size_t at = 0;
  Timer timer;
};

class PopupWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new XServer();
    why = server->start();
    anchor = new UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    owner = server->hostWindow(640, 480);
  }
  void TearDown() override {
    if (server && server->host && owner) server->destroy(owner);
    pumpFor(20);
  }
  void tap(const char* key) {
    std::uint8_t k = keycodeFor(*server, key);
    server->key(k, true);
    server->key(k, false);
  }
  // Opens the content at anchor (owner units, kept on the 1280 x 800 desktop), runs until PopupRun
  // ends it; the status and where the window opened (root pixels).
  std::pair<int, Point> run(Content& c, Point anchor, std::vector<std::function<void()>> steps, int type = 0,
                            std::uintptr_t parent = 0) {
    auto frame = std::make_shared<PlatformFrame>(c);
    const Rect r = placePopup(anchor, {200, 40}, std::nullopt, 0x80, std::nullopt, {1280, 800});
    frame->create(parent ? parent : owner, r, PlatformFrame::Popup);
    frame->focus();
    server->sync();
    pumpFor(30);
    MessageLoop loop(frame, MessageLoop::Type(type));
    PopupRun popup(*c.root, c.ok, c.cancel, type, [&](PopupRun::Status s) { loop.exit(MessageLoop::Status(s)); });
    c.run = &popup;
    frames.push_back(frame.get());
    Script s(std::move(steps));
    const Point origin = frame->screenOrigin();
    const bool ok = loop.runModal();
    frames.pop_back();
    c.run = nullptr;
    frame->close();
    return {ok ? 1 : 2, origin};
  }
  std::vector<PlatformFrame*> frames;  // the popups running, innermost last
  static XServer* server;
  static std::string why;
  static inline UiResourceAchor* anchor = nullptr;
  xcb_window_t owner = 0;
};

XServer* PopupWindowTest::server = nullptr;
std::string PopupWindowTest::why;

TEST_F(PopupWindowTest, ReturnAcceptsAndEscapeCancels) {
  Content c;
  EXPECT_EQ(run(c, {50, 50}, {[&] { tap("Return"); }}).first, 1);
  EXPECT_EQ(run(c, {50, 50}, {[&] { tap("Escape"); }}).first, 2);
  // Return does nothing while OK is disabled; Escape still cancels with Cancel disabled.
  c.ok->setEnabled(false);
  c.cancel->setEnabled(false);
  EXPECT_EQ(run(c, {50, 50}, {[&] { tap("Return"); }, [&] { tap("Escape"); }}).first, 2);
}

TEST_F(PopupWindowTest, ClickOnOkAcceptsAndEdgesKeepItOnTheDesktop) {
  Content c;
  auto [status, origin] = run(c, {1250, 50}, {[&] {
                                server->moveTo(1080 + 50, 50 + 20);
                                server->button(1, true);
                                server->button(1, false);
                              }});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(origin, Point(1080, 50));  // 170 past the right edge: moved left by as much
}

TEST_F(PopupWindowTest, TurningAwayEndsANonModalRunButANestedPopupDoesNot) {
  Content c;
  // The focus goes back to the owner: the run ends as accepted.
  EXPECT_EQ(run(c, {50, 50}, {[&] {
                  xcb_set_input_focus(server->host, XCB_INPUT_FOCUS_POINTER_ROOT, owner, XCB_CURRENT_TIME);
                  server->sync();
                }},
                1).first,
            1);
  // A popup opened from this one takes the focus; the outer run goes on, ends by Return later.
  Content inner;
  int innerStatus = 0;
  bool outerRunning = false;
  EXPECT_EQ(run(c, {50, 50},
                {[&] {
                   c.nestedOpen = true;
                   c.deactivations = 0;
                   innerStatus = run(inner, {60, 100}, {[&] { tap("Escape"); }}, 1, frames.back()->nativeHandle()).first;
                   c.nestedOpen = false;
                   outerRunning = c.run && !c.run->status() && c.deactivations > 0;
                   frames.back()->focus();
                   server->sync();
                 },
                 [] {}, [&] { tap("Return"); }},
                1).first,
            1);
  EXPECT_EQ(innerStatus, 2);
  EXPECT_TRUE(outerRunning);  // it lost the focus to the inner popup and went on
}

} // namespace
