// Drops through XDND version 5 under a private Xvfb, against a source written here from the
// protocol's text: the host's connection owns XdndSelection, sends the client messages and
// answers the selection request. Actions, stray messages, refused and oversized data.
#include <kvui/components/frame.h>
#include <kvui/components/platformframe.h>
#include <kvui/components/transferhandler.h>
#include <kvui/graphics/graphics.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/transferable.h>

#include <kvlib/url/url.h>

#include "xdndsource.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <xcb/xtest.h>

#include <atomic>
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

namespace {
// Hears the drags that pass over it.
struct Target : Component {
  std::atomic<int> moves{0};  // read by the test's other threads too
  Size computeMinimalSize() override { return {100, 100}; }
  void notify(const Event::Object<Component>& e) override {
    if (e.tag == Tags::dragMove) ++moves;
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
    return Transfer::Copy;
  }
  std::string got;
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

// Our own drag source over one of our frames: the frame's drop target answers while the drag runs.
TEST_F(Drop, OurDragSourceDropsIntoOurOwnFrame) {
  frame.reset();
  auto f = KVLib::makeRef<Frame>();
  auto* target = static_cast<Target*>(f->add(KVLib::makeRef<Target>()));
  target->setBounds(Rect(0, 0, 100, 100));
  auto taker = KVLib::makeRef<TextTaker>();
  target->setTransferHandler(taker);
  f->open(Rect(100, 50, 300, 250), host, PlatformFrame::Child);
  // The pointer finds the frame only once the server shows it.
  ASSERT_TRUE(pumpUntil([&] { return x.viewable(xcb_window_t(f->nativeHandle())); }));
  pumpFor(30);
  const Rect b = target->bounds();
  const auto cx = std::int16_t(100 + (b.x1 + b.x2) / 2), cy = std::int16_t(50 + (b.y1 + b.y2) / 2);
  xcb_connection_t* input = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(input)).data->root;
  auto sync = [&] { std::free(xcb_get_input_focus_reply(input, xcb_get_input_focus(input), nullptr)); };
  xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, cx, cy, 0);
  xcb_test_fake_input(input, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  sync();
  // The hand moves once the drag has reached the target and lets go once that move has too: a
  // release before the drag has grabbed the pointer leaves nothing to drop, and fixed pauses
  // may pass before a busy machine has even begun the drag.
  const auto reached = [&](int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (target->moves < n && std::chrono::steady_clock::now() < until)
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
  TransferSupport support;
  support.sourceActions = transferBit(Transfer::Copy) | transferBit(Transfer::Move);
  const Transfer done = DragSupport::drag(source, support, std::make_unique<TextSelection>("ours to ours"));
  hand.join();
  xcb_disconnect(input);
  EXPECT_EQ(done, Transfer::Copy);
  EXPECT_EQ(taker->got, "ours to ours");
}
