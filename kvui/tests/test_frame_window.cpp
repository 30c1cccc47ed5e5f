// The frame's window under a private Xvfb: a child of a host's window, painted pixels read back
// and compared with the same paint offscreen, scales from Xft.dpi and the host, sizing, expose,
// mouse input through XTEST, and the window's lifecycle (host destroys first, server dies).
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/loop/runloop.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transferable.h>

#include "tagname.h"
#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace KVUi;
using KVUiTest::pumpFor;
using KVUiTest::tagName;
using KVUiTest::pumpUntil;
using KVUiTest::keycodeFor;
using KVUiTest::XServer;

namespace {

constexpr std::uint64_t tag(const char (&s)[9]) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | std::uint8_t(s[i]);
  return v;
}

// A client painting a fixed picture and recording what the window tells it.
struct Client : PlatformFrame::Client {
  int paints = 0, closed = 0, dpiChanges = 0;
  std::vector<bool> active;
  Rect lastBounds;
  std::vector<WindowInputEvent> input;
  bool refuseClose = false;

  static void picture(Graphics& g) {
    g.clear(Color(0x30, 0x50, 0xa0));
    g.setFillColor(Color(0xe0, 0xc0, 0x20));
    g.paintRect(Rect(10.5, 10.25, 90.5, 40.75), Graphics::Fill);
    g.setFillColor(Color(0xff, 0x40, 0x60, 0xc0));
    g.paintEllipse(Rect(40, 30, 150, 120), Graphics::Fill);
    g.setStrokeColor(Color(255, 255, 255));
    g.setLineWidth(1.5);
    g.paintRoundedRect(Rect(5, 5, 195, 145), Point(8, 8), Graphics::Stroke);
  }
  void paint(Graphics& g, const Rect&) override {
    ++paints;
    picture(g);
  }
  void setActive(bool a) override { active.push_back(a); }
  void platformClosed() override { ++closed; }
  void dpiChanged() override { ++dpiChanges; }
  bool canClose() override { return !refuseClose; }
  void setBounds(const Rect& r) override { lastBounds = r; }
  void dispatchInput(WindowInputEvent& e) override { input.push_back(e); }

  std::string tags() const {
    std::string s;
    for (auto& e : input) s += (s.empty() ? "" : ",") + tagName(e.tag);
    return s;
  }
};

// The offscreen render of the same picture at the window's scale, as 0x00RRGGBB words.
std::vector<std::uint32_t> offscreen(int w, int h, double scale) {
  Graphics g(Size(w, h), 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    Graphics::TransformScope t(g, Matrix::scaling(scale, scale));
    Graphics::ClipScope c(g, Rect(0, 0, w / scale, h / scale));
    Client::picture(g);
  }
  auto p = g.pixels();
  std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      std::memcpy(&v, p.data + y * p.stride + 4 * x, 4);
      out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v & 0xffffff;
    }
  return out;
}

} // namespace

class FrameWindow : public ::testing::Test {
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
    host = server->hostWindow(640, 480);
    server->setDpi(96);
  }
  void TearDown() override {
    if (server && server->host && host) server->destroy(host);
    pumpFor(20);
  }

  // Opens a child frame at bounds and waits for its first paint.
  std::unique_ptr<PlatformFrame> open(Client& c, const Rect& bounds, double contentScale = 0) {
    auto f = std::make_unique<PlatformFrame>(c);
    if (contentScale > 0) f->setContentScale(contentScale);
    f->create(host, bounds, PlatformFrame::Child);
    EXPECT_TRUE(pumpUntil([&] { return c.paints > 0; })) << "never painted";
    pumpFor(30);
    server->sync();
    return f;
  }

  static XServer* server;
  static std::string why;
  xcb_window_t host = 0;
};

XServer* FrameWindow::server = nullptr;
std::string FrameWindow::why;

TEST_F(FrameWindow, ScreenPixelsEqualTheOffscreenRender) {
  struct Case {
    int dpi;
    double content;  // host's content scale, 0 for none
    double scale;
    int w, h;        // device pixels of a 200 x 150 unit frame
  };
  const Case cases[] = {{96, 0, 1, 200, 150}, {144, 0, 1.5, 300, 225}, {192, 0, 2, 400, 300}, {96, 1.25, 1.25, 250, 188}};
  for (const Case& k : cases) {
    SCOPED_TRACE("dpi " + std::to_string(k.dpi) + " content " + std::to_string(k.content));
    server->setDpi(k.dpi);  // read when the connection opens: the previous case closed it
    Client c;
    auto f = open(c, Rect(20, 10, 220, 160), k.content);
    EXPECT_EQ(f->scale(), Point(k.scale, k.scale));
    Rect b = f->bounds();
    EXPECT_EQ(b, Rect(std::lround(20 * k.scale), std::lround(10 * k.scale), std::lround(20 * k.scale) + k.w,
                      std::lround(10 * k.scale) + k.h));
    auto screen = server->image(xcb_window_t(f->nativeHandle()), k.w, k.h);
    auto expected = offscreen(k.w, k.h, k.scale);
    ASSERT_EQ(screen.size(), expected.size());
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < screen.size(); ++i)
      if (screen[i] != expected[i] && !differ++) first = i;
    EXPECT_EQ(differ, 0u) << "first at " << first % std::size_t(k.w) << "," << first / std::size_t(k.w) << ": "
                          << std::hex << screen[first] << " vs " << expected[first];
    f->close();
    pumpFor(10);
  }
}

TEST_F(FrameWindow, ExposeResendsTheImageWithoutPainting) {
  Client c;
  auto f = open(c, Rect(0, 0, 200, 150));
  const int paints = c.paints;
  // A window of the host's covers ours and goes again.
  xcb_window_t cover = xcb_generate_id(server->host);
  const std::uint32_t v[] = {0x00ff00};
  xcb_create_window(server->host, XCB_COPY_FROM_PARENT, cover, host, 0, 0, 120, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    server->screen->root_visual, XCB_CW_BACK_PIXEL, v);
  xcb_map_window(server->host, cover);
  server->sync();
  xcb_destroy_window(server->host, cover);
  server->sync();
  pumpFor(60);
  server->sync();
  EXPECT_EQ(c.paints, paints);
  auto screen = server->image(xcb_window_t(f->nativeHandle()), 200, 150);
  EXPECT_EQ(screen, offscreen(200, 150, 1));
}

TEST_F(FrameWindow, InvalidationsPaintOncePerDispatchAndSizingRepaints) {
  Client c;
  auto f = open(c, Rect(0, 0, 200, 150));
  int paints = c.paints;
  f->invalidate(Rect(0, 0, 10, 10));
  f->invalidate(Rect(2, 2, 8, 8));  // inside the first: one paint
  f->invalidate(Rect(50, 50, 60, 60));
  EXPECT_EQ(c.paints, paints);  // nothing before the loop runs
  RunLoop::instance().dispatch();
  EXPECT_EQ(c.paints, paints + 2);
  f->setWindowArea(Rect(0, 0, 300, 200));
  ASSERT_TRUE(pumpUntil([&] { return c.lastBounds == Rect(0, 0, 300, 200); })) << toString(c.lastBounds);
  pumpFor(30);
  EXPECT_GT(c.paints, paints + 2);
  EXPECT_EQ(f->bounds(), Rect(0, 0, 300, 200));
  PlatformFrame closed(c);
  EXPECT_FALSE(closed.invalidate(Rect(0, 0, 1, 1)));
  EXPECT_EQ(closed.bounds(), Rect());
}

TEST_F(FrameWindow, MouseInputInFrameUnits) {
  Client c;
  auto f = open(c, Rect(100, 100, 300, 250), 1.5);  // device 150,150 .. 450,375
  // The host window sits at the root's origin.
  server->moveTo(150 + 30, 150 + 60);
  ASSERT_TRUE(pumpUntil([&] { return !c.input.empty(); }));
  EXPECT_EQ(c.input.back().tag, tag("MOUSMOVE"));
  EXPECT_EQ(c.input.back().position, Point(20, 40));
  c.input.clear();
  c.active.clear();
  server->button(1, true);
  server->button(1, false);
  server->button(1, true);  // a double click: same button, in time, in place
  server->button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return c.input.size() >= 6; }));
  EXPECT_EQ(c.tags(), "MOUSPRES,MOUSRELE,MOUSCLCK,MOUSPRES,MOUSRELE,MOUSCLCK");
  EXPECT_EQ(c.input[0].clicks, 1);
  EXPECT_EQ(c.input[0].button, 1);
  EXPECT_TRUE(c.input[0].buttons.test(ButtonState::Left));
  EXPECT_FALSE(c.input[2].buttons.test(ButtonState::DoubleClick));
  // The double click: marked on its press and click, not on its release.
  EXPECT_EQ(c.input[3].clicks, 2);
  EXPECT_TRUE(c.input[3].buttons.test(ButtonState::DoubleClick));
  EXPECT_FALSE(c.input[4].buttons.test(ButtonState::DoubleClick));
  EXPECT_TRUE(c.input[5].buttons.test(ButtonState::DoubleClick));
  ASSERT_FALSE(c.active.empty());
  EXPECT_TRUE(c.active.front());  // focused on the press, before it was delivered

  struct Wheel {
    int button;
    const char* tag;
    double notches;
  };
  for (Wheel w : {Wheel{4, "MWHLSCRY", 1}, Wheel{5, "MWHLSCRY", -1}, Wheel{6, "MWHLSCRX", -1}, Wheel{7, "MWHLSCRX", 1}}) {
    c.input.clear();
    server->button(w.button, true);
    server->button(w.button, false);
    ASSERT_TRUE(pumpUntil([&] { return !c.input.empty(); })) << w.button;
    pumpFor(10);
    ASSERT_EQ(c.input.size(), 1u) << c.tags();
    EXPECT_EQ(tagName(c.input[0].tag), w.tag);
    EXPECT_EQ(c.input[0].wheel, w.notches);
  }

  // Leaving with the button held: the exit follows the release.
  c.input.clear();
  server->button(3, true);
  server->moveTo(600, 450);
  ASSERT_TRUE(pumpUntil([&] { return !c.input.empty() && c.input.back().tag == tag("MOUSDRAG"); }));
  pumpFor(30);
  EXPECT_EQ(c.tags().find("MOUSEXIT"), std::string::npos) << c.tags();
  server->button(3, false);
  ASSERT_TRUE(pumpUntil([&] { return c.tags().find("MOUSEXIT") != std::string::npos; })) << c.tags();
  auto t = c.tags();
  EXPECT_EQ(t.substr(t.size() - 26), "MOUSRELE,MOUSCLCK,MOUSEXIT") << t;
  EXPECT_EQ(c.input[c.input.size() - 3].button, 3);
  EXPECT_FALSE(c.input[c.input.size() - 3].buttons.test(ButtonState::Right));  // the state after it
  // Back in and out with nothing held: a plain exit.
  server->moveTo(200, 200);
  server->moveTo(10, 10);
  ASSERT_TRUE(pumpUntil([&] { return c.input.back().tag == tag("MOUSEXIT"); })) << c.tags();
}

TEST_F(FrameWindow, Lifecycle) {
  Client c;
  for (int i = 0; i < 100; ++i) {
    PlatformFrame f(c);
    f.create(host, Rect(0, 0, 50, 40), PlatformFrame::Child);
    EXPECT_TRUE(f.isOpen());
    RunLoop::instance().dispatch();
    if (i % 2) f.close();
  }
  pumpFor(20);
  EXPECT_EQ(c.closed, 0);

  // The host destroys its window first: ours goes with it and the frame hears of it.
  auto f = open(c, Rect(0, 0, 100, 80));
  server->destroy(host);
  host = 0;
  ASSERT_TRUE(pumpUntil([&] { return c.closed == 1; }));
  EXPECT_FALSE(f->isOpen());
  f.reset();
}

TEST_F(FrameWindow, TheServerDiesUnderAnOpenWindowAndAReopenWorks) {
  Client c;
  auto f = open(c, Rect(0, 0, 100, 80));
  server->crash();
  ASSERT_TRUE(pumpUntil([&] { return c.closed == 1; }));
  EXPECT_FALSE(f->isOpen());
  EXPECT_FALSE(f->invalidate(Rect(0, 0, 10, 10)));
  // A new server: the next create connects again.
  server->stop();
  host = 0;
  why = server->start();
  ASSERT_TRUE(why.empty()) << why;
  host = server->hostWindow(300, 200);
  int paints = c.paints;
  f->create(host, Rect(0, 0, 100, 80), PlatformFrame::Child);
  EXPECT_TRUE(pumpUntil([&] { return c.paints > paints; }));
}

namespace {
bool setLayout(XServer& x, const char* layout) {
  std::string cmd = "setxkbmap -display " + x.display() + " " + layout + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}
} // namespace

TEST_F(FrameWindow, KeysUnderUsAndGermanLayouts) {
  if (!setLayout(*server, "us")) GTEST_SKIP() << "setxkbmap failed";
  Client c;
  auto f = open(c, Rect(0, 0, 200, 150));
  server->moveTo(50, 50);
  server->button(1, true);  // the press focuses the window
  server->button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return c.input.size() >= 3; }));
  auto type = [&](std::initializer_list<std::pair<const char*, bool>> keys) {
    c.input.clear();
    for (auto [name, down] : keys) {
      std::uint8_t code = keycodeFor(*server, name);
      ASSERT_NE(code, 0) << name;
      server->key(code, down);
    }
    pumpFor(80);
  };
  auto texts = [&] {
    std::u32string s;
    for (auto& e : c.input)
      if (e.tag == tag("INPUTEXT")) s += char32_t(e.character);
    return s;
  };

  // Shift+a: the key is 'A' with Shift, it types "A".
  type({{"Shift_L", true}, {"a", true}, {"a", false}, {"Shift_L", false}});
  ASSERT_GE(c.input.size(), 5u) << c.tags();
  EXPECT_EQ(c.tags(), "KEY DOWN,KEY DOWN,KEY INPU,INPUTEXT,KEY UP  ,KEY UP  ");
  EXPECT_EQ(c.input[0].key.special, 54);
  EXPECT_EQ(c.input[1].key.character, 'A');
  EXPECT_TRUE(c.input[1].key.isShift());
  EXPECT_EQ(c.input[2].character, U'A');
  EXPECT_EQ(texts(), U"A");

  struct Case {
    const char* key;
    std::uint8_t special;
    std::int32_t character;
  };
  for (Case k : {Case{"Return", 4, 0}, Case{"Escape", 6, 0}, Case{"F5", 44, 0}, Case{"Left", 11, 0},
                 Case{"1", 0, '1'}, Case{"space", 7, 0}, Case{"Tab", 2, 0}}) {
    type({{k.key, true}, {k.key, false}});
    ASSERT_FALSE(c.input.empty()) << k.key;
    EXPECT_EQ(c.input[0].key.special, k.special) << k.key;
    EXPECT_EQ(c.input[0].key.character, k.character) << k.key;
  }

  // German: a dead circumflex and e type one "ê"; the dead key types nothing by itself.
  if (!setLayout(*server, "de")) GTEST_SKIP() << "setxkbmap de failed";
  pumpFor(50);
  type({{"dead_circumflex", true}, {"dead_circumflex", false}, {"e", true}, {"e", false}});
  EXPECT_EQ(texts(), U"\u00ea") << c.tags();
  type({{"odiaeresis", true}, {"odiaeresis", false}});
  EXPECT_EQ(texts(), U"\u00f6");
  ASSERT_FALSE(c.input.empty());
  EXPECT_EQ(c.input[0].key.character, 0xd6);  // its character, upper-cased
  setLayout(*server, "us");
}

TEST_F(FrameWindow, ClipboardNoticesFromOtherPrograms) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip is not installed";
  Client c;
  auto f = open(c, Rect(0, 0, 100, 80));
  // Our own content, so that a notice has something to deliver with.
  setClipboard(std::make_unique<TextSelection>("ours"));
  int heard = 0;
  KVLib::NotificationBinder::Handle reg = clipboardListeners().bind([&](const Transferable&) { ++heard; });
  auto xclip = [&](const char* text) {
    // Each owner stays until the next one takes the clipboard (xclip then ends): an owner that
    // timed out on a loaded machine would be one more notice.
    std::string cmd = std::string("printf '") + text + "' | DISPLAY=" + server->display() +
                      " timeout 60 xclip -selection clipboard -loops 1 >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  };
  // Not active: the notice waits for the activation.
  xclip("one");
  pumpFor(300);
  EXPECT_EQ(heard, 0);
  server->moveTo(20, 20);
  server->button(1, true);
  server->button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return heard == 1; }));
  // Active: at once.
  xclip("two");
  EXPECT_TRUE(pumpUntil([&] { return heard == 2; }));
  pumpFor(50);
  EXPECT_EQ(heard, 2);
  // Taken back, so that the last xclip ends now.
  setClipboard(std::make_unique<TextSelection>("ours"));
  clearClipboard();
}

TEST_F(FrameWindow, ResourceChangesRescaleUnlessTheHostSetTheScale) {
  Client c, hosted;
  auto f = open(c, Rect(0, 0, 100, 80));
  auto g = open(hosted, Rect(0, 100, 100, 180), 1.25);
  server->setDpi(144);  // a desktop's settings daemon changes Xft.dpi
  ASSERT_TRUE(pumpUntil([&] { return c.dpiChanges == 1; }));
  EXPECT_EQ(f->scale(), Point(1.5, 1.5));
  EXPECT_EQ(c.lastBounds, Rect(0, 0, 100 / 1.5, 80 / 1.5));  // same pixels, fewer units
  pumpFor(30);
  EXPECT_EQ(hosted.dpiChanges, 0);
  EXPECT_EQ(g->scale(), Point(1.25, 1.25));
  g->setContentScale(0);  // back to the display's
  EXPECT_EQ(g->scale(), Point(1.5, 1.5));
  EXPECT_EQ(hosted.dpiChanges, 1);
}

TEST_F(FrameWindow, CursorShapes) {
  Client c;
  auto f = open(c, Rect(0, 0, 100, 80));
  // Xvfb has no cursor theme: the core cursor font stands in for the shapes it knows.
  for (int shape : {1, 2, 3, 4, 9}) EXPECT_TRUE(f->setCursor(shape)) << shape;
  for (int shape : {0, 7, 10, -1}) EXPECT_FALSE(f->setCursor(shape)) << shape;
  PlatformFrame closed(c);
  EXPECT_FALSE(closed.setCursor(9));
}

TEST_F(FrameWindow, EmbedderFocusMessagesActivate) {
  Client c;
  auto f = open(c, Rect(0, 0, 100, 80));
  c.active.clear();
  auto xembed = [&](std::uint32_t message) {
    auto* a = xcb_intern_atom_reply(server->host, xcb_intern_atom(server->host, 0, 7, "_XEMBED"), nullptr);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = xcb_window_t(f->nativeHandle());
    m.type = a->atom;
    m.data.data32[1] = message;
    std::free(a);
    xcb_send_event(server->host, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    server->sync();
  };
  for (std::uint32_t message : {4u, 5u, 1u, 2u, 3u}) xembed(message);  // 3 (modality on) is no activation
  ASSERT_TRUE(pumpUntil([&] { return c.active.size() >= 4; }));
  pumpFor(30);
  EXPECT_EQ(c.active, (std::vector<bool>{true, false, true, false}));
}
