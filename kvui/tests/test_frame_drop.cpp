// Drops through XDND version 5 under a private Xvfb, against a source written here from the
// protocol's text: the host's connection owns XdndSelection, sends the client messages and
// answers the selection request. Actions, stray messages, refused and oversized data.
#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/components/transferhandler.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/transferable.h>

#include <kvlib/url/url.h>

#include "xdndsource.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <xcb/xtest.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include <any>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVUi;
using KVUiTest::pumpFor;
using KVUiTest::pumpUntil;
using KVUiTest::XServer;

namespace {

std::string tagName(std::uint64_t t) {
  std::string s(8, ' ');
  for (int i = 7; i >= 0; --i, t >>= 8) s[std::size_t(i)] = char(t & 0xff);
  return s;
}

struct Client : PlatformFrame::Client {
  int answer = 1;  // the action the handler chooses
  bool throwOnDrop = false;
  int failures = 0;
  std::vector<std::string> log;
  std::string text;
  std::vector<std::string> urls;
  std::uint8_t sourceActions = 0;
  Point position;
  std::function<void()> onDrop;  // runs with the data read, before the handler answers
  void paint(Graphics& g, const Rect&) override { g.clear(Color(0, 0, 0)); }
  void dragFailed() override { ++failures; }
  void dispatchDrag(WindowDragEvent& e) override {
    log.push_back(tagName(e.tag));
    position = e.position;
    sourceActions = e.sourceActions;
    if (e.tag == 0x4452414744524f50ull) {  // 'DRAGDROP'
      if (throwOnDrop) throw std::runtime_error("handler broke");
      if (!e.data) return;
      for (const DataFlavour* f : e.data->flavours()) {
        std::any v = e.data->data(*f);
        if (auto* s = std::any_cast<std::string>(&v)) text = *s;
        if (auto* u = std::any_cast<std::vector<KVLib::URL>>(&v))
          for (auto& url : *u) urls.push_back(url.text());
      }
      if (onDrop) onDrop();
    }
    e.action = answer;
  }
  std::string tags() const {
    std::string s;
    for (auto& t : log) s += (s.empty() ? "" : ",") + t;
    return s;
  }
};

using Source = KVUiTest::XdndSource;

} // namespace

class Drop : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string why = x.start(); !why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    host = x.hostWindow(640, 480);
    frame = std::make_unique<PlatformFrame>(c);
    frame->create(host, Rect(100, 50, 300, 250), PlatformFrame::Child);
    pumpFor(30);
    win = xcb_window_t(frame->nativeHandle());
  }
  XServer x;
  xcb_window_t host = 0, win = 0;
  Client c;
  std::unique_ptr<PlatformFrame> frame;
};

TEST_F(Drop, TextIsDroppedWithTheChosenAction) {
  struct Case {
    const char* action;
    int answer;
    std::uint8_t sourceActions;
    const char* finishedAction;
  };
  for (Case k : {Case{"XdndActionCopy", 1, 1, "XdndActionCopy"}, Case{"XdndActionMove", 2, 2, "XdndActionMove"},
                 Case{"XdndActionCopy", 3, 1, "XdndActionLink"}}) {
    SCOPED_TRACE(k.action);
    c.log.clear();
    c.answer = k.answer;
    Source s(x);
    s.payload = "Pad \xC3\xA9";
    s.enter(win);
    s.position(win, 130, 70, k.action);
    auto status = s.await("XdndStatus");
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status[0], win);
    EXPECT_EQ(status[1] & 1, 1u);  // accepted
    EXPECT_EQ(status[4], s.atom(k.finishedAction));
    EXPECT_EQ(c.position, Point(30, 20));
    EXPECT_EQ(c.sourceActions, k.sourceActions);
    s.position(win, 140, 80, k.action);
    s.await("XdndStatus");
    s.drop(win);
    auto finished = s.await("XdndFinished");
    ASSERT_EQ(finished.size(), 5u);
    EXPECT_EQ(finished[1] & 1, 1u);
    EXPECT_EQ(finished[2], s.atom(k.finishedAction));
    EXPECT_EQ(c.tags(), "DRAGENTR,DRAGMOVE,DRAGDROP");
    EXPECT_EQ(c.text, "Pad \xC3\xA9");
  }
}

// A handler that asks the user something at the drop runs a loop of its own until the answer.
// Meanwhile the source of a copy or a link has heard that the drop is done, with the action its
// status gave; a move is finished only with the handler's answer.
TEST_F(Drop, ACopyOrLinkIsFinishedWhileTheHandlerWaitsAMoveOnlyAfter) {
  struct Case {
    const char* action;
    int answer;
    const char* finishedAction;
    bool early;
  };
  for (Case k : {Case{"XdndActionCopy", 1, "XdndActionCopy", true}, Case{"XdndActionCopy", 3, "XdndActionLink", true},
                 Case{"XdndActionMove", 2, "XdndActionMove", false}}) {
    SCOPED_TRACE(k.finishedAction);
    c.log.clear();
    c.answer = k.answer;
    Source s(x);
    s.type = "text/uri-list";
    s.payload = "file:///tmp/piano_C3.wav\r\n";
    std::vector<std::uint32_t> duringWait;
    bool waited = false;
    c.onDrop = [&] {
      duringWait = s.await("XdndFinished", k.early ? 3000 : 500);  // the handler's modal wait
      waited = true;
    };
    s.enter(win);
    s.position(win, 130, 70, k.action);
    s.await("XdndStatus");
    s.drop(win);
    const std::vector<std::uint32_t> after = s.await("XdndFinished", k.early ? 500 : 3000);
    c.onDrop = nullptr;
    ASSERT_TRUE(waited);
    const std::vector<std::uint32_t>& finished = k.early ? duringWait : after;
    ASSERT_EQ(finished.size(), 5u) << (k.early ? "no finish while the handler waited" : "no finish after the drop");
    EXPECT_EQ(finished[0], win);
    EXPECT_EQ(finished[1] & 1, 1u);
    EXPECT_EQ(finished[2], s.atom(k.finishedAction));
    EXPECT_TRUE((k.early ? after : duringWait).empty()) << "the drop is finished once";
    EXPECT_EQ(c.tags(), "DRAGENTR,DRAGDROP");
    // The frame takes the next drag as a new one.
    Source t(x);
    t.payload = "next";
    t.enter(win);
    t.position(win, 130, 70, "XdndActionCopy");
    EXPECT_FALSE(t.await("XdndStatus").empty());
    t.send(win, "XdndLeave", 0, 0, 0, 0);
    pumpFor(30);
  }
}

TEST_F(Drop, FileListsArriveAsUrls) {
  Source s(x);
  s.type = "text/uri-list";
  s.payload = "file:///tmp/a.wav\r\n# a comment\r\nfile:///tmp/b%20c.wav\r\n";
  s.enter(win);
  s.position(win, 110, 60, "XdndActionCopy");
  s.await("XdndStatus");
  s.drop(win);
  auto finished = s.await("XdndFinished");
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(finished[1] & 1, 1u);
  ASSERT_EQ(c.urls.size(), 2u);
  EXPECT_EQ(c.urls[0], "file:///tmp/a.wav");
}

TEST_F(Drop, RefusalsStrayMessagesAndOversizedData) {
  // A handler leaving the action at none: the source is told no, the drop is finished as refused.
  c.answer = 0;
  {
    Source s(x);
    s.payload = "x";
    s.enter(win);
    s.position(win, 110, 60, "XdndActionCopy");
    auto status = s.await("XdndStatus");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[1] & 1, 0u);
    EXPECT_EQ(status[4], 0u);
    s.drop(win);
    auto finished = s.await("XdndFinished");
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished[1] & 1, 0u);
    EXPECT_EQ(c.tags(), "DRAGENTR,DRAGEXIT");
  }
  // Messages from a window that is not the current source are ignored; a drop without a drag is
  // still answered.
  c.log.clear();
  c.answer = 1;
  {
    Source s(x);
    s.payload = "y";
    s.enter(win);
    s.position(win, 110, 60, "XdndActionCopy");
    s.await("XdndStatus");
    s.send(win, "XdndLeave", 0, 0, 0, 0, 12345);  // stray
    s.send(win, "XdndDrop", 0, 0, 0, 0, 12345);
    pumpFor(50);
    EXPECT_EQ(c.tags(), "DRAGENTR");
    s.oversized = true;  // over the cap, incrementally: refused
    s.drop(win);
    auto finished = s.await("XdndFinished");
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished[1] & 1, 0u);
    EXPECT_EQ(c.tags(), "DRAGENTR,DRAGEXIT");
    c.log.clear();
    s.drop(win);  // no drag now
    EXPECT_FALSE(s.await("XdndFinished").empty());
    EXPECT_TRUE(c.log.empty());
  }
  // A handler that throws at the drop: logged, the drop finishes as refused.
  c.throwOnDrop = true;
  {
    Source s(x);
    s.payload = "z";
    s.enter(win);
    s.position(win, 110, 60, "XdndActionCopy");
    s.await("XdndStatus");
    s.drop(win);
    auto finished = s.await("XdndFinished");
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished[1] & 1, 0u);
  }
  EXPECT_EQ(c.failures, 1) << "the error callback hears of the logged failure";
}

// A round trip on the frame's connection (a handler asking where its frame is) reads the messages
// that came before its reply; the descriptor shows them no more, yet the loop stays ready for them.
TEST_F(Drop, MessagesReadByARoundTripStillWakeTheLoop) {
  Source s(x);
  s.payload = "read ahead";
  RunLoop& loop = RunLoop::instance();
  loop.post([&] {
    s.enter(win);
    s.position(win, 130, 70, "XdndActionCopy");
    frame->screenOrigin();
  });
  loop.pump(0);
  EXPECT_EQ(c.tags(), "");
  pollfd p{loop.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1) << "a host waiting on the loop would sleep on the drag";
  loop.dispatch();
  EXPECT_EQ(c.tags(), "DRAGENTR");
  auto status = s.await("XdndStatus");
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[1] & 1, 1u);
  s.send(win, "XdndLeave", 0, 0, 0, 0);
  pumpFor(30);
}

namespace {
// Hears the drags that pass over it.
struct Target : Component {
  std::atomic<int> moves{0};  // read by the test's other threads too
  std::function<void()> onMove;
  Size computeMinimalSize() override { return {100, 100}; }
  void notify(const Event::Object<Component>& e) override {
    if (e.tag == Tags::dragMove) {
      if (onMove) onMove();
      ++moves;
    }
    Component::notify(e);
  }
};
} // namespace

TEST_F(Drop, AFrameTellsTheComponentUnderADragAndRefusesIt) {
  frame.reset();
  auto f = KVLib::makeRef<Frame>();
  auto* target = static_cast<Target*>(f->add(KVLib::makeRef<Target>()));
  target->setBounds(Rect(0, 0, 100, 100));
  f->open(Rect(100, 50, 300, 250), host, PlatformFrame::Child);
  pumpFor(30);
  win = xcb_window_t(f->nativeHandle());
  // The frame's own layout may move the target: aim at its middle.
  Rect b = target->bounds();
  Source s(x);
  s.enter(win);
  s.position(win, int(100 + (b.x1 + b.x2) / 2), int(50 + (b.y1 + b.y2) / 2), "XdndActionCopy");
  auto status = s.await("XdndStatus");
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[1] & 1, 0u);  // refused: nothing takes drops
  EXPECT_EQ(target->moves, 1);
  EXPECT_EQ(f->dispatchPhase(), Frame::None);
  s.drop(win);
  auto finished = s.await("XdndFinished");
  ASSERT_EQ(finished.size(), 5u);
  EXPECT_EQ(finished[1] & 1, 0u);
}

namespace {
// Takes text: copy while dragged over, the text kept at the drop.
struct TextTaker : TransferHandler {
  Transfer canImport(TransferSupport& s) override {
    for (const DataFlavour* f : s.transferable->flavours())
      if (f->is("text/plain")) return Transfer::Copy;
    return Transfer::None;
  }
  Transfer import(TransferSupport& s) override {
    for (const DataFlavour* f : s.transferable->flavours())
      if (f->is("text/plain")) got = std::any_cast<std::string>(s.transferable->data(*f));
    if (duringImport) duringImport();
    return Transfer::Copy;
  }
  std::string got;
  std::function<void()> duringImport;
};
} // namespace

TEST_F(Drop, AComponentWithATransferHandlerTakesTheDrop) {
  frame.reset();
  auto f = KVLib::makeRef<Frame>();
  auto* target = static_cast<Target*>(f->add(KVLib::makeRef<Target>()));
  target->setBounds(Rect(0, 0, 100, 100));
  auto taker = KVLib::makeRef<TextTaker>();
  target->setTransferHandler(taker);
  f->open(Rect(100, 50, 300, 250), host, PlatformFrame::Child);
  pumpFor(30);
  win = xcb_window_t(f->nativeHandle());
  const Rect b = target->bounds();
  Source s(x);
  s.payload = "dropped text";
  s.enter(win);
  s.position(win, int(100 + (b.x1 + b.x2) / 2), int(50 + (b.y1 + b.y2) / 2), "XdndActionCopy");
  auto status = s.await("XdndStatus");
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[1] & 1, 1u);  // accepted
  s.drop(win);
  auto finished = s.await("XdndFinished");
  ASSERT_EQ(finished.size(), 5u);
  EXPECT_EQ(finished[1] & 1, 1u);
  EXPECT_EQ(finished[2], s.atom("XdndActionCopy"));
  EXPECT_EQ(taker->got, "dropped text");
  // Over the frame beside the target nothing takes it.
  Source t(x);
  t.enter(win);
  t.position(win, 100 + 150, 50 + 150, "XdndActionCopy");
  auto refused = t.await("XdndStatus");
  ASSERT_EQ(refused.size(), 5u);
  EXPECT_EQ(refused[1] & 1, 0u);
}

namespace {

// Drags with our own drag source by XTEST: the pointer at (cx, cy), the button pressed, a move
// once the drag has reached the target and the release once that move has too: a release before
// the drag has grabbed the pointer leaves nothing to drop, and fixed pauses may pass before a busy
// machine has even begun the drag.
Transfer dragByHand(const Target& target, std::int16_t cx, std::int16_t cy, TransferSupport& support,
                    std::unique_ptr<Transferable> data) {
  xcb_connection_t* input = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(input)).data->root;
  auto sync = [&] { std::free(xcb_get_input_focus_reply(input, xcb_get_input_focus(input), nullptr)); };
  xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, cx, cy, 0);
  xcb_test_fake_input(input, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  sync();
  const auto reached = [&](int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (target.moves < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::thread hand([&] {
    reached(1);
    xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(cx + 2), cy, 0);
    sync();
    reached(2);
    xcb_test_fake_input(input, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
  });
  TransferHandler source;
  const Transfer done = DragSupport::drag(source, support, std::move(data));
  hand.join();
  xcb_disconnect(input);
  return done;
}

// A frame holding a target that takes text, shown on the host window.
struct TakerFrame {
  KVLib::Ref<Frame> f = KVLib::makeRef<Frame>();
  Target* target = static_cast<Target*>(f->add(KVLib::makeRef<Target>()));
  KVLib::Ref<TextTaker> taker = KVLib::makeRef<TextTaker>();
  std::int16_t cx = 0, cy = 0;  // the target's middle on the screen

  explicit TakerFrame(XServer& x, xcb_window_t host) {
    target->setBounds(Rect(0, 0, 100, 100));
    target->setTransferHandler(taker);
    f->open(Rect(100, 50, 300, 250), host, PlatformFrame::Child);
    // The pointer finds the frame only once the server shows it.
    EXPECT_TRUE(pumpUntil([&] { return x.viewable(xcb_window_t(f->nativeHandle())); }));
    pumpFor(30);
    const Rect b = target->bounds();
    cx = std::int16_t(100 + (b.x1 + b.x2) / 2);
    cy = std::int16_t(50 + (b.y1 + b.y2) / 2);
  }
};

// The override-redirect windows the server shows at the root of this size.
int shownOverrides(XServer& x, int width, int height) {
  auto* tree = xcb_query_tree_reply(x.host, xcb_query_tree(x.host, x.screen->root), nullptr);
  if (!tree) return -1;
  int n = 0;
  const xcb_window_t* w = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto* a = xcb_get_window_attributes_reply(x.host, xcb_get_window_attributes(x.host, w[i]), nullptr);
    auto* g = xcb_get_geometry_reply(x.host, xcb_get_geometry(x.host, w[i]), nullptr);
    if (a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width == width &&
        g->height == height)
      ++n;
    std::free(a);
    std::free(g);
  }
  std::free(tree);
  return n;
}

} // namespace

// Our own drag source over one of our frames: the frame's drop target answers while the drag runs.
TEST_F(Drop, OurDragSourceDropsIntoOurOwnFrame) {
  frame.reset();
  TakerFrame t(x, host);
  TransferSupport support;
  support.sourceActions = transferBit(Transfer::Copy) | transferBit(Transfer::Move);
  EXPECT_EQ(dragByHand(*t.target, t.cx, t.cy, support, std::make_unique<TextSelection>("ours to ours")), Transfer::Copy);
  EXPECT_EQ(t.taker->got, "ours to ours");
}

// A drop target of ours that asks the user something at the drop, with its own loop: the drag
// image is off the screen by then, not left standing under the question.
TEST_F(Drop, OurDragImageIsGoneBeforeTheDropTargetWaits) {
  frame.reset();
  TakerFrame t(x, host);
  Graphics g(Size(23, 17), 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    g.fillClear(Rect(0, 0, 23, 17), Color(0x20, 0x90, 0xff));
  }
  TransferSupport support;
  support.sourceActions = transferBit(Transfer::Copy);
  support.dragImage = g.toBitmap();
  support.dragImageOffset = Point(5, 5);
  int whileDragged = -1, whileAsked = -1;
  t.target->onMove = [&] { whileDragged = shownOverrides(x, 23, 17); };
  t.taker->duringImport = [&] {
    pumpFor(200);  // the question's loop
    whileAsked = shownOverrides(x, 23, 17);
  };
  EXPECT_EQ(dragByHand(*t.target, t.cx, t.cy, support, std::make_unique<TextSelection>("with an image")), Transfer::Copy);
  EXPECT_EQ(t.taker->got, "with an image");
  EXPECT_EQ(whileDragged, 1) << "the image shows while the button is down";
  EXPECT_EQ(whileAsked, 0) << "the image is gone while the target asks";
}
