// The frame over a real window under a private Xvfb: XTEST input reaching components (press,
// focus, wheel notches, keys and text), the window's pixels equal to the frame's offscreen paint,
// owned pop-ups, modal opens and the host destroying its window under an open frame.
#include <kvui/frame/frame.h>
#include <kvui/frame/messageloop.h>
#include <kvui/frame/runloop.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;
using KVUiTest::pumpFor;
using KVUiTest::pumpUntil;
using KVUiTest::XServer;
using Log = std::vector<std::string>;

namespace {

std::string name(std::uint64_t t) {
  std::string s(8, ' ');
  for (int i = 7; i >= 0; --i, t >>= 8) s[std::size_t(i)] = char(t & 0xff);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Fixed : Layout {
  Fixed() : Layout(0, 0, {}) {}
  void layout(const Rect&, const Children&) override {}
  Size minimalSize(const Children&) override { return {}; }
  Size preferredSize(const Children&) override { return {}; }
};

// A coloured box that logs its input.
struct Box : Component {
  Box(int id, Log* log, Rect b, Color c) : Component(id), log(log) {
    setMouseOverride(true);
    setKeyOverride(true);
    setInputOverride(true);
    setWheelOverride(true);
    setFocusable(true);
    setBounds(b);
    setBackground(KVLib::makeRef<SolidColor>(c));
  }
  std::string me() const { return std::to_string(id()); }
  void processMouseEvent(MouseEvent& e) override {
    if (e.tag != MouseEvent::Moved) log->push_back(me() + ":" + name(e.tag));
    points.push_back(e.point);
  }
  void processKeyEvent(KeyEvent& e) override {
    if (e.tag == KeyEvent::Down) log->push_back(me() + ":key:" + std::to_string(e.key.character));
  }
  void processInputEvent(InputEvent& e) override {
    std::string t;
    for (char32_t c : e.text) t += char(c);
    log->push_back(me() + ":text:" + t);
    e.handled = true;
  }
  void processMouseWheelEvent(MouseWheelEvent& e) override {
    log->push_back(me() + ":" + name(e.tag) + ":" + std::to_string(int(e.delta)));
    e.handled = true;
  }
  void focusGained() override { log->push_back(me() + ":gained"); }
  Log* log;
  std::vector<Point> points;
};

std::uint8_t keycodeOf(XServer& x, const char* keysym) {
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

} // namespace

class FrameOverWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    server->setDpi(96);
    host = server->hostWindow(640, 480);
  }
  void TearDown() override {
    frame = nullptr;
    if (server && server->host && host) server->destroy(host);
    pumpFor(20);
  }

  // frame ( 1 red (10,10,110,60), 2 blue (120,10,220,110) ( 3 green (10,10,50,50) ) ) at 20,30 in the host.
  void build(double contentScale = 0) {
    frame = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>());
    b1 = static_cast<Box*>(frame->add(KVLib::makeRef<Box>(1, &log, Rect(10, 10, 110, 60), Color(255, 0, 0))));
    b2 = static_cast<Box*>(frame->add(KVLib::makeRef<Box>(2, &log, Rect(120, 10, 220, 110), Color(0, 0, 255))));
    b3 = static_cast<Box*>(b2->add(KVLib::makeRef<Box>(3, &log, Rect(10, 10, 50, 50), Color(0, 160, 0))));
    if (contentScale > 0) frame->platformFrame()->setContentScale(contentScale);
    reg = frame->addListener([this](const FrameEvent& e) { log.push_back("frame:" + name(e.tag)); });
    frame->open(Rect(20, 30, 260, 150), host, PlatformFrame::Child);
    pumpFor(60);
    server->sync();
  }
  // Root coordinates of a frame point (the host sits at the root's origin).
  void moveTo(Point p) {
    Point s = frame->scale();
    server->moveTo(int(std::lround((20 + p.x) * s.x)), int(std::lround((30 + p.y) * s.y)));
  }
  void click(Point p, int button = 1) {
    moveTo(p);
    server->button(button, true);
    server->button(button, false);
  }
  bool logHas(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }

  static XServer* server;
  static std::string why;
  xcb_window_t host = 0;
  Ref<Frame> frame;
  Box *b1 = nullptr, *b2 = nullptr, *b3 = nullptr;
  Log log;
  Event::Registration reg;
};

XServer* FrameOverWindow::server = nullptr;
std::string FrameOverWindow::why;

TEST_F(FrameOverWindow, WindowPixelsEqualTheFramePaint) {
  for (int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    frame = nullptr;
    pumpFor(20);
    server->setDpi(dpi);  // read when the connection opens: the last frame closed it
    build();
    const double s = dpi / 96.0;
    EXPECT_EQ(frame->scale(), Point(s, s));
    const int w = int(std::ceil(240 * s)), h = int(std::ceil(120 * s));
    auto screen = server->image(xcb_window_t(frame->nativeHandle()), w, h);
    Graphics g(Size(w, h), 0, Point(1, 1));
    {
      Graphics::DrawScope d(g);
      Graphics::TransformScope t(g, Matrix::scaling(s, s));
      Rect all(0, 0, w / s, h / s);
      Graphics::ClipScope c(g, all);
      frame->paint(g, all);
    }
    auto p = g.pixels();
    ASSERT_EQ(screen.size(), std::size_t(w) * std::size_t(h));
    std::size_t differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t v;
        std::memcpy(&v, p.data + y * p.stride + 4 * x, 4);
        differ += (v & 0xffffff) != screen[std::size_t(y) * std::size_t(w) + std::size_t(x)];
      }
    EXPECT_EQ(differ, 0u);
    frame->close();
  }
}

TEST_F(FrameOverWindow, ClicksFocusWheelAndKeysReachComponentsAtScaleOnePointFive) {
  build(1.5);
  EXPECT_EQ(frame->scale(), Point(1.5, 1.5));
  EXPECT_TRUE(logHas("frame:FRAMOPEN"));
  log.clear();
  click({30, 30});
  ASSERT_TRUE(pumpUntil([&] { return logHas("1:MOUSCLCK"); })) << ::testing::PrintToString(log);
  // The press activates the frame and focuses the box before the box hears it.
  EXPECT_TRUE(frame->isActive());
  EXPECT_EQ(frame->focusOwner(), b1);
  auto at = std::find(log.begin(), log.end(), "1:gained") - log.begin();
  auto press = std::find(log.begin(), log.end(), "1:MOUSPRES") - log.begin();
  EXPECT_LT(at, press);
  EXPECT_NEAR(b1->points.back().x, 30, 0.7);
  EXPECT_NEAR(b1->points.back().y, 30, 0.7);

  // Wheel notches from buttons 4 to 7, at the deepest box under the pointer.
  log.clear();
  moveTo({150, 40});
  for (int b : {4, 5, 6, 7}) {
    server->button(b, true);
    server->button(b, false);
  }
  ASSERT_TRUE(pumpUntil([&] { return log.size() >= 4; })) << ::testing::PrintToString(log);
  pumpFor(20);
  EXPECT_EQ(log, (Log{"1:MOUSEXIT", "3:MOUSENTR", "3:MWHLSCRY:1", "3:MWHLSCRY:-1", "3:MWHLSCRX:-1", "3:MWHLSCRX:1"}));

  // Keys and their text go to the focus owner; Tab moves the focus on.
  if (std::system(("setxkbmap -display " + server->display() + " us >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "setxkbmap failed";
  log.clear();
  for (const char* k : {"a", "Tab"}) {
    std::uint8_t code = keycodeOf(*server, k);
    ASSERT_NE(code, 0) << k;
    server->key(code, true);
    server->key(code, false);
  }
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == b2; })) << ::testing::PrintToString(log);
  EXPECT_EQ(log, (Log{"1:key:65", "1:text:a", "1:key:0", "2:gained"}));
}

TEST_F(FrameOverWindow, APressAndDragEndsAtItsComponent) {
  build();
  log.clear();
  moveTo({30, 30});
  server->button(1, true);
  moveTo({150, 40});  // over 3, the button held
  server->button(1, false);
  moveTo({151, 41});
  ASSERT_TRUE(pumpUntil([&] { return frame->grabComponent() == b3; })) << ::testing::PrintToString(log);
  pumpFor(30);
  // The drag, release and click went to 1; 3 was entered under the drag and follows the next move.
  Log expected{"1:MOUSENTR", "1:gained", "1:MOUSPRES", "1:MOUSEXIT", "3:MOUSENTR", "1:MOUSDRAG", "1:MOUSRELE",
               "1:MOUSCLCK"};
  Log got;
  for (auto& l : log)
    if (l.find("frame:") != 0) got.push_back(l);
  // Motion may come in more than one step: count each drag once.
  got.erase(std::unique(got.begin(), got.end()), got.end());
  EXPECT_EQ(got, expected);
}

TEST_F(FrameOverWindow, OwnedPopupsCountAndPassTabOn) {
  build();
  frame->setActive(true);
  b1->requestFocus();
  Log ownerEvents;
  Event::Registration r = frame->addListener(Tags::framePopup, [&](const FrameEvent& e) {
    ownerEvents.push_back(e.component == nullptr ? "null" : "popup");
  });
  auto popup = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>(), b1);
  popup->add(KVLib::makeRef<Component>(9));  // nothing focusable
  popup->open(Rect(0, 0, 60, 40), 0, PlatformFrame::Popup);
  EXPECT_EQ(popup->owner(), frame.get());
  EXPECT_TRUE(frame->hasOpenOwnedFrames());
  EXPECT_EQ(ownerEvents, Log{"popup"});
  EXPECT_TRUE(frame->isOwnerOf(popup.get()));
  EXPECT_FALSE(popup->isOwnerOf(frame.get()));
  // Tab with nowhere to go in the pop-up goes to its owner.
  popup->setActive(true);
  KeyEvent tab;
  tab.tag = KeyEvent::Down;
  tab.key = {0, 2, 0};
  popup->dispatchKeyEvent(tab);
  EXPECT_EQ(frame->focusOwner(), b2);
  popup->close();
  EXPECT_FALSE(frame->hasOpenOwnedFrames());
  EXPECT_EQ(popup->owner(), nullptr);
}

TEST_F(FrameOverWindow, AModalOpenRunsUntilTheFrameCloses) {
  build();
  auto dialog = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>(), b1);
  Log events;
  Event::Registration r = dialog->addListener([&](const FrameEvent& e) { events.push_back(name(e.tag)); });
  MessageLoop* running = nullptr;
  Timer closer([&] {
    running = MessageLoop::current();
    dialog->close();
  }, 50);
  closer.start();
  dialog->open(Rect(0, 0, 120, 80), 0, Frame::Modal);
  closer.stop();
  EXPECT_FALSE(dialog->isOpen());
  EXPECT_NE(running, nullptr);  // closed from inside the modal run
  EXPECT_EQ(MessageLoop::current(), nullptr);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), "FRAMOPEN");
  EXPECT_EQ(events.back(), "FRAMCLOS");
  EXPECT_FALSE(frame->hasOpenOwnedFrames());
}

TEST_F(FrameOverWindow, TheHostDestroysItsWindowUnderAnOpenFrame) {
  build();
  auto popup = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>(), b1);
  popup->open(Rect(0, 0, 60, 40), 0, PlatformFrame::Child);
  EXPECT_TRUE(frame->hasOpenOwnedFrames());
  log.clear();
  server->destroy(host);
  host = 0;
  ASSERT_TRUE(pumpUntil([&] { return logHas("frame:FRAMCLOS"); })) << ::testing::PrintToString(log);
  EXPECT_FALSE(frame->isOpen());
  // The child pop-up went with it; its owner no longer counts it.
  ASSERT_TRUE(pumpUntil([&] { return !popup->isOpen(); }));
  EXPECT_FALSE(frame->hasOpenOwnedFrames());
  frame->close();  // already gone: nothing
  // A reopen in a new host window works.
  host = server->hostWindow(300, 200);
  frame->open(Rect(0, 0, 100, 80), host, PlatformFrame::Child);
  EXPECT_TRUE(frame->isOpen());
}
