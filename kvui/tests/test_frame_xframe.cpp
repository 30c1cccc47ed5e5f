// The frame over a real window under a private Xvfb: XTEST input reaching components (press,
// focus, wheel notches, keys and text), the window's pixels equal to the frame's offscreen paint,
// owned pop-ups, modal opens and the host destroying its window under an open frame.
#include <kvui/components/dialogs.h>
#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/skin/skin.h>

#include "loop/frame_log.h"
#include "tagname.h"
#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/xcb_icccm.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;
using KVUiTest::pumpFor;
using KVUiTest::shortTagName;
using KVUiTest::pumpUntil;
using KVUiTest::keycodeFor;
using KVUiTest::XServer;
using Log = std::vector<std::string>;

namespace {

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
    if (e.tag != MouseEvent::Moved) log->push_back(me() + ":" + shortTagName(e.tag));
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
    log->push_back(me() + ":" + shortTagName(e.tag) + ":" + std::to_string(int(e.delta)));
    e.handled = true;
  }
  void focusGained() override { log->push_back(me() + ":gained"); }
  Log* log;
  std::vector<Point> points;
};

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
    reg = frame->addListener([this](const FrameEvent& e) { log.push_back("frame:" + shortTagName(e.tag)); });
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
    std::uint8_t code = keycodeFor(*server, k);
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
  // Opened again while open: one window, counted once.
  popup->open(Rect(0, 0, 60, 40), 0, PlatformFrame::Popup);
  popup->close();
  EXPECT_FALSE(frame->hasOpenOwnedFrames());
  EXPECT_EQ(popup->owner(), nullptr);

  // A skinned owner lends a derived skin for the time the pop-up is open.
  Log skins;
  Event::Registration s = frame->addListener(Tags::skinAdded, [&](const FrameEvent&) { skins.push_back("SKINADDE"); });
  auto skin = KVLib::makeRef<Skin>(std::string("owner"));
  frame->setSkin(skin);
  frame->setSkin(skin);  // the same: nothing
  EXPECT_EQ(skins, Log{"SKINADDE"});
  EXPECT_EQ(popup->skin(), skin);  // through the invoker's frame while closed
  popup->open(Rect(0, 0, 60, 40), 0, PlatformFrame::Popup);
  ASSERT_TRUE(popup->skin());
  EXPECT_NE(popup->skin(), skin);
  EXPECT_EQ(popup->skin()->context(), skin->context());
  popup->close();
  EXPECT_EQ(popup->skin(), skin);
}

TEST_F(FrameOverWindow, AModalOpenRunsUntilTheFrameCloses) {
  build();
  auto dialog = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>(), b1);
  Log events;
  Event::Registration r = dialog->addListener([&](const FrameEvent& e) { events.push_back(shortTagName(e.tag)); });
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

namespace {
std::vector<std::uint32_t> property(xcb_connection_t* c, xcb_window_t w, const char* atomName) {
  auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(atomName)), atomName), nullptr);
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, a->atom, XCB_ATOM_ANY, 0, 16), nullptr);
  std::free(a);
  std::vector<std::uint32_t> out;
  if (r && r->format == 32) {
    auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

Point rootOrigin(xcb_connection_t* c, xcb_window_t w, xcb_window_t root) {
  auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  Point p = t ? Point(t->dst_x, t->dst_y) : Point(-1, -1);
  std::free(t);
  return p;
}

// A component whose minimal size the test sets.
struct Sized : Component {
  Size minimal;
  Size computeMinimalSize() override { return minimal; }
};
} // namespace

TEST_F(FrameOverWindow, DialogDecorationsFollowTheFlags) {
  struct Case {
    int flags;
    std::uint32_t functions, decorations;
  };
  using P = PlatformFrame;
  const Case cases[] = {
      {0, 0x24, 0x00},
      {P::Caption, 0x24, 0x0A},
      {P::Caption | P::SystemMenu | P::MinimizeBox | P::MaximizeBox, 0x3C, 0x7A},
      {P::Caption | P::Resizable, 0x26, 0x0E},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    auto dialog = KVLib::makeRef<Frame>();
    dialog->open(Rect(0, 0, 120, 80), host, k.flags);
    // The frame's own connection sets the hints: read them once it has sent them.
    std::vector<std::uint32_t> motif;
    ASSERT_TRUE(pumpUntil([&] {
      motif = property(server->host, xcb_window_t(dialog->nativeHandle()), "_MOTIF_WM_HINTS");
      return !motif.empty();
    }));
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0], 3u);
    EXPECT_EQ(motif[1], k.functions);
    EXPECT_EQ(motif[2], k.decorations);
    dialog->close();
  }
}

TEST_F(FrameOverWindow, ResizableDialogsFollowTheFramesMinimalSize) {
  auto dialog = KVLib::makeRef<Frame>();
  auto* sized = static_cast<Sized*>(dialog->add(KVLib::makeRef<Sized>()));
  sized->minimal = Size(100, 50);
  dialog->open(Rect(0, 0, 400, 300), host, PlatformFrame::Caption | PlatformFrame::Resizable);
  auto minimum = [&] {
    xcb_size_hints_t h{};
    xcb_icccm_get_wm_normal_hints_reply(server->host, xcb_icccm_get_wm_normal_hints(server->host, xcb_window_t(dialog->nativeHandle())),
                                        &h, nullptr);
    return (h.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE) ? Size(h.min_width, h.min_height) : Size();
  };
  const Size first = dialog->minimalSize();
  EXPECT_GT(first.w, 100);
  EXPECT_EQ(minimum(), first);
  sized->minimal = Size(300, 200);
  sized->send(Tags::recompute);  // up to the frame, which repaints
  const Size second = dialog->minimalSize();
  EXPECT_GT(second.w, 300);
  ASSERT_TRUE(pumpUntil([&] { return minimum() == second; })) << minimum().w << "x" << minimum().h;
  // A fixed-size dialog keeps its size as its limits, also when the program resizes it.
  auto fixed = KVLib::makeRef<Frame>();
  fixed->open(Rect(0, 0, 200, 100), host, PlatformFrame::Caption);
  EXPECT_EQ(minimum(), second);  // the first dialog's, unchanged
  fixed->setBounds(Rect(0, 0, 250, 120));
  xcb_size_hints_t h{};
  ASSERT_TRUE(pumpUntil([&] {
    xcb_icccm_get_wm_normal_hints_reply(server->host, xcb_icccm_get_wm_normal_hints(server->host, xcb_window_t(fixed->nativeHandle())), &h, nullptr);
    return h.min_width == 250 && h.max_width == 250;
  })) << h.min_width << "x" << h.min_height;
  EXPECT_EQ(h.max_height, 120);
}

TEST_F(FrameOverWindow, DialogsAreCentredOnTheirParentsMonitor) {
  xcb_connection_t* c = server->host;
  auto* v = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
  const bool monitors = v && (v->major_version > 1 || v->minor_version >= 5);
  std::free(v);
  if (!monitors) GTEST_SKIP() << "no RandR 1.5 monitors";
  // Two monitors side by side; the host's window on the right one.
  auto atomOf = [&](const char* n) {
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(n)), n), nullptr);
    xcb_atom_t at = a ? a->atom : 0;
    std::free(a);
    return at;
  };
  struct {
    const char* name;
    int x;
    bool primary;
  } const defs[] = {{"KVLEFT", 0, true}, {"KVRIGHT", 640, false}};
  // The left one takes the server's output, so that the server's own monitor over it goes.
  xcb_randr_output_t output = 0;
  if (auto* res = xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, server->screen->root), nullptr)) {
    if (xcb_randr_get_screen_resources_current_outputs_length(res) > 0)
      output = xcb_randr_get_screen_resources_current_outputs(res)[0];
    std::free(res);
  }
  for (auto& d : defs) {
    const bool withOutput = d.primary && output;
    xcb_randr_monitor_info_t m{};
    m.nOutput = withOutput ? 1 : 0;
    m.name = atomOf(d.name);
    m.primary = d.primary;
    m.x = std::int16_t(d.x);
    m.width = 640;
    m.height = 800;
    m.width_in_millimeters = 300;
    m.height_in_millimeters = 400;
    // Sent by hand: this libxcb's xcb_randr_set_monitor gets the request's length wrong.
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      xcb_window_t window;
    } head{0, XCB_RANDR_SET_MONITOR, 0, server->screen->root};
    iovec parts[5] = {{}, {}, {&head, sizeof head}, {&m, sizeof m}, {&output, sizeof output}};
    xcb_protocol_request_t request{withOutput ? 3u : 2u, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_generic_error_t* e = xcb_request_check(c, {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)});
    ASSERT_EQ(e, nullptr) << int(e->error_code);
    ASSERT_FALSE(xcb_connection_has_error(c));
  }
  server->sync();
  // Only our two, or the server keeps its own monitor over the whole screen: then skip.
  auto* r = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, server->screen->root, 1), nullptr);
  const int count = r ? xcb_randr_get_monitors_monitors_length(r) : 0;
  std::free(r);
  struct Cleanup {
    xcb_connection_t* c;
    xcb_window_t root;
    std::vector<xcb_atom_t> names;
    ~Cleanup() {
      for (auto n : names) xcb_randr_delete_monitor(c, root, n);
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
  } cleanup{c, server->screen->root, {atomOf("KVLEFT"), atomOf("KVRIGHT")}};
  if (count != 2) GTEST_SKIP() << count << " monitors";

  const std::uint32_t at[] = {700, 100, 300, 200};
  xcb_configure_window(c, host, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, at);
  server->sync();
  struct Case {
    std::uintptr_t parent;
    int placement;
    Point origin;
  };
  const Case cases[] = {
      {host, 2, {640 + 220, 350}},  // the right monitor's centre
      {host, 1, {750, 150}},        // the parent's centre
      {0, 1, {220, 350}},           // no parent: the primary monitor
      {host, 0, {10, 20}},          // left where asked
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.placement) + (k.parent ? " parent" : ""));
    auto dialog = KVLib::makeRef<Frame>();
    dialog->open(Rect(10, 20, 210, 120), k.parent, PlatformFrame::Caption, k.placement);
    server->sync();
    EXPECT_EQ(rootOrigin(c, xcb_window_t(dialog->nativeHandle()), server->screen->root), k.origin);
    dialog->close();
  }
}

TEST_F(FrameOverWindow, AnOpenPopupGrabsThePointerUntilReleased) {
  build();
  auto popup = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>(), b1);
  auto* item = popup->add(KVLib::makeRef<Box>(7, &log, Rect(0, 0, 60, 40), Color(200, 200, 200)));
  popup->open(Rect(0, 0, 60, 40), 0, PlatformFrame::Popup);
  pumpFor(30);
  std::vector<Point> outside;
  Event::Registration r = popup->mouseFilter().addListener([&](const MouseEvent& e) {
    if (e.tag == MouseEvent::Pressed) outside.push_back(e.point);
  });
  popup->captureMouse(item);
  EXPECT_TRUE(popup->platformFrame()->pointerGrabbed());
  log.clear();
  click({150, 80});  // over the editor, outside the pop-up
  ASSERT_TRUE(pumpUntil([&] { return !outside.empty(); }));
  EXPECT_NEAR(outside[0].x, 150, 1);  // in the pop-up's space: it sits at the editor's origin
  EXPECT_NEAR(outside[0].y, 80, 1);
  pumpFor(30);
  EXPECT_FALSE(logHas("2:MOUSPRES"));  // the editor under it heard nothing
  popup->releaseMouse();
  EXPECT_FALSE(popup->platformFrame()->pointerGrabbed());
  click({150, 80});
  ASSERT_TRUE(pumpUntil([&] { return logHas("2:MOUSCLCK"); })) << ::testing::PrintToString(log);
  // A frame opened for a window but not as a pop-up does not grab.
  frame->captureMouse(b1);
  EXPECT_FALSE(frame->platformFrame()->pointerGrabbed());
}

TEST_F(FrameOverWindow, AFrameOpenedWhileInputIsServedSitsOverThatWindow) {
  build();
  Ref<Frame> popup;
  Frame* current = nullptr;
  Event::Registration r = frame->componentMouseEvents().addListener(MouseEvent::Clicked, [&](const MouseEvent&) {
    if (popup) return;
    current = Frame::current();
    popup = KVLib::makeRef<Frame>();
    popup->open(Rect(5, 5, 45, 25), 0, PlatformFrame::Popup);
  });
  click({30, 30});
  ASSERT_TRUE(pumpUntil([&] { return popup != nullptr; }));
  EXPECT_EQ(current, frame.get());
  EXPECT_EQ(Frame::current(), nullptr);
  EXPECT_EQ(popup->platformFrame()->parentHandle(), frame->nativeHandle());
  EXPECT_EQ(popup->owner(), nullptr);  // no invoker: no owner
  popup->close();
}

TEST_F(FrameOverWindow, PointerModifiersAndDesktop) {
  build();
  moveTo({40, 25});
  server->button(1, true);
  EXPECT_NEAR(frame->mousePosition().x, 40, 1);
  EXPECT_NEAR(frame->mousePosition().y, 25, 1);
  EXPECT_TRUE(frame->modifiers().test(ButtonState::Left));
  server->button(1, false);
  EXPECT_FALSE(frame->modifiers().test(ButtonState::Left));
  EXPECT_EQ(frame->screenSize(), Size(1280, 800));
  EXPECT_EQ(frame->position(), Point(20, 30));
}

TEST_F(FrameOverWindow, AHandlerMayDropTheLastReferenceToItsFrame) {
  build();
  Ref<Frame> popup = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>(), b1);
  popup->add(KVLib::makeRef<Box>(8, &log, Rect(0, 0, 60, 40), Color(1, 2, 3)));
  popup->open(Rect(0, 0, 60, 40), 0, PlatformFrame::Popup);
  pumpFor(30);
  bool gone = false;
  Event::Registration r = popup->componentMouseEvents().addListener(MouseEvent::Released, [&](const MouseEvent&) {
    popup->close();
    popup = nullptr;  // the frame goes when its window's handler returns
    gone = true;
  });
  click({10, 10});
  ASSERT_TRUE(pumpUntil([&] { return gone; }));
  r.detach();
  pumpFor(50);
  EXPECT_FALSE(frame->hasOpenOwnedFrames());
}

TEST_F(FrameOverWindow, ADialogWithoutParentIsOwnedByTheServedFrame) {
  build();
  namespace dd = Dialogs::detail;
  std::vector<PlatformFrame*> parents;
  dd::addDecorator("owner", [&](std::unique_ptr<dd::BuilderImpl> inner) {
    return std::make_unique<dd::TestBuilderImpl>(
        [&](dd::TestBuilderImpl&, PlatformFrame* parent, int*) {
          parents.push_back(parent);
          return std::optional<Dialogs::Result>(Dialogs::Result::of(1));
        },
        std::move(inner));
  });
  Event::Registration r = frame->componentMouseEvents().addListener(MouseEvent::Clicked, [&](const MouseEvent&) {
    Dialogs::info("from a click");
  });
  click({30, 30});
  ASSERT_TRUE(pumpUntil([&] { return !parents.empty(); }));
  EXPECT_EQ(parents[0], frame->platformFrame().get());
  // Outside any handler: the focused frame's, else none.
  Dialogs::info("later");
  EXPECT_EQ(parents.back(), frame->isActive() ? frame->platformFrame().get() : nullptr);
  frame->setActive(false);
  Dialogs::info("inactive");
  EXPECT_EQ(parents.back(), nullptr);
  dd::removeDecorator("owner");
}

TEST_F(FrameOverWindow, AThrowingHandlerIsLoggedByTheHostsLoopAndInputGoesOn) {
  build();
  std::vector<std::string> errors;
  auto bound = platformFrameLog().records().bind([&](const KVLib::Logger::Record& r) {
    if (r.level == KVLib::Logger::ERROR) errors.push_back(*r.text);
  });
  KVLib::NotificationBinder::Handle logs(bound);
  Event::Registration r = frame->componentMouseEvents().addListener(MouseEvent::Pressed, [&](const MouseEvent&) {
    throw std::runtime_error("press handler");
  });
  click({30, 30});
  // The host's loop: the outermost dispatch, as the wrappers call it.
  RunLoop& loop = RunLoop::instance();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!logHas("1:MOUSCLCK") && std::chrono::steady_clock::now() < until) {
    pollfd p{loop.fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    EXPECT_NO_THROW(loop.dispatch());
  }
  EXPECT_TRUE(logHas("1:MOUSRELE")) << ::testing::PrintToString(log);
  EXPECT_TRUE(logHas("1:MOUSCLCK"));
  EXPECT_FALSE(logHas("1:MOUSPRES"));  // the listener before it threw
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("press handler"), std::string::npos) << errors[0];
  EXPECT_EQ(frame->dispatchPhase(), Frame::None);
  EXPECT_EQ(frame->grabComponent(), nullptr);  // the gesture ended with its click
}
