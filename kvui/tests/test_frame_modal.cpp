// Modal runs over a private Xvfb: how runs end, the current loop, errors, quit requests, and what
// a modal session does to the owner window (ours loses its input; over a host's, ours is modal).
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>

#include "xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVUi;
using KVUiTest::pumpFor;
using KVUiTest::pumpUntil;
using KVUiTest::XServer;

namespace {

// Runs modal message loops against a private X server, each run ended from inside by a one-shot
// timer. A test opens a dialog frame, ties a loop to it, arms a callback and calls runModal, which
// pumps until that callback exits the loop, closes the frame or throws. The callback has to be
// armed first, because the test body gets no control back before the run ends. The fixture shares
// one server among its tests and opens a new host window for each.
struct Client : PlatformFrame::Client {
  int closed = 0, presses = 0;
  void paint(Graphics& g, const Rect&) override { g.clear(Color(40, 40, 40)); }
  void platformClosed() override { ++closed; }
  void dispatchInput(WindowInputEvent& e) override {
    if (e.tag == 0x4d4f555350524553ull) ++presses;  // 'MOUSPRES'
  }
};

// Runs f once, after ms, from inside whatever loop pumps then.
struct Later {
  Timer timer;
  // The callback captures this, so a Later must stay where it was built, and it must live until
  // the run it ends is over.
  Later(std::uint64_t ms, std::function<void()> f)
      : timer([this, f = std::move(f)] {
          // Stopped before f runs, since f may pump a nested loop for longer than ms, and a timer
          // still repeating would then enter f a second time.
          timer.stop();
          f();
        }, ms) {
    timer.start();
  }
};

} // namespace

class Modal : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new XServer();
    // An empty string means the server came up; any other text is the reason each test then gives
    // for skipping.
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // The skip returns before a host window is made, but googletest still calls TearDown, which
    // therefore checks host for 0.
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    host = server->hostWindow(640, 480);
  }
  void TearDown() override {
    if (server && server->host && host) server->destroy(host);
    pumpFor(20);
  }
  std::shared_ptr<PlatformFrame> dialog(Client& c, std::uintptr_t parent) {
    auto f = std::make_shared<PlatformFrame>(c);
    f->create(parent, Rect(0, 0, 200, 120), PlatformFrame::Caption | PlatformFrame::SystemMenu, 1);
    return f;
  }
  static XServer* server;
  static std::string why;
  xcb_window_t host = 0;
};

XServer* Modal::server = nullptr;
std::string Modal::why;

TEST_F(Modal, HowARunEnds) {
  struct Case {
    const char* what;
    std::function<void(MessageLoop&, PlatformFrame&)> end;
    bool result;
  };
  const Case cases[] = {
      {"exit ok", [](MessageLoop& l, PlatformFrame&) { l.exit(MessageLoop::ok); }, true},
      {"exit cancel", [](MessageLoop& l, PlatformFrame&) { l.exit(MessageLoop::cancel); }, false},
      {"window closed", [](MessageLoop&, PlatformFrame& f) { f.close(); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    auto f = dialog(c, host);
    MessageLoop loop(f, MessageLoop::modal);
    // Fires 30 ms into the run, so the current loop is read while runModal is still on the stack.
    Later later(30, [&] {
      EXPECT_EQ(MessageLoop::current(), &loop);
      k.end(loop, *f);
    });
    EXPECT_EQ(loop.runModal(), k.result);
    EXPECT_EQ(MessageLoop::current(), nullptr);
    // A loop whose status is set answers it at once.
    if (f->isOpen()) {
      // Asked only while the frame is open, because the last case has closed it. A run that gave
      // true must answer ok here, one that gave false cancel.
      EXPECT_EQ(loop.run(1), k.result ? MessageLoop::ok : MessageLoop::cancel);
    }
  }
}

TEST_F(Modal, TheDialogsCloseButtonEndsTheRunAsCancel) {
  Client c;
  auto f = dialog(c, host);
  MessageLoop loop(f, MessageLoop::modal);
  Later later(30, [&] {
    // What a window manager sends for the close button.
    auto atom = [&](const char* n) {
      // xcb hands over the reply as malloc'd memory, so it is freed once the atom has been copied
      // out.
      auto* r = xcb_intern_atom_reply(server->host, xcb_intern_atom(server->host, 0, std::uint16_t(std::strlen(n)), n), nullptr);
      xcb_atom_t a = r->atom;
      std::free(r);
      return a;
    };
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = xcb_window_t(f->nativeHandle());
    m.type = atom("WM_PROTOCOLS");
    m.data.data32[0] = atom("WM_DELETE_WINDOW");
    // With an empty event mask, X delivers the event to the client that created the window, here
    // the frame's own connection.
    xcb_send_event(server->host, 0, m.window, 0, reinterpret_cast<const char*>(&m));
    server->sync();
  });
  EXPECT_FALSE(loop.runModal());
  EXPECT_EQ(c.closed, 1);
}

TEST_F(Modal, NestedRunsAndTheCurrentLoop) {
  Client outerClient, innerClient;
  auto outerFrame = dialog(outerClient, host);
  MessageLoop outer(outerFrame, MessageLoop::modal);
  std::vector<std::string> seen;
  // Fires inside the outer run and holds it there: the inner run starts at about 20 ms and ends 20
  // ms later, then this callback goes on and ends the outer one.
  Later first(20, [&] {
    auto innerFrame = dialog(innerClient, outerFrame->nativeHandle());
    MessageLoop inner(innerFrame, MessageLoop::popup);
    Later end(20, [&] {
      seen.push_back(MessageLoop::current() == &inner ? "inner" : "?");
      inner.exit(MessageLoop::ok);
    });
    EXPECT_TRUE(inner.runModal());
    seen.push_back(MessageLoop::current() == &outer ? "outer" : "?");
    outer.exit(MessageLoop::cancel);
  });
  EXPECT_FALSE(outer.runModal());
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(Modal, ErrorsAndEmptyLoops) {
  MessageLoop empty;
  EXPECT_FALSE(empty.active());
  // Turns a runtime_error into its text so that each misuse can be compared by message. An
  // exception of another type passes through and fails the test.
  auto message = [](auto f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { empty.exit(MessageLoop::ok); }), "Not active");
  EXPECT_EQ(message([&] { empty.run(0); }), "Not active");
  EXPECT_EQ(message([&] { empty.runModal(); }), "Not active");
  Client c;
  // Never created, so it is not open and the loop's constructor refuses it.
  auto closed = std::make_shared<PlatformFrame>(c);
  EXPECT_EQ(message([&] { MessageLoop l(closed, MessageLoop::modal); }), "Frame not open");
  auto f = dialog(c, host);
  MessageLoop loop(f, MessageLoop::modal);
  EXPECT_EQ(message([&] { loop.start(f, MessageLoop::modal); }), "Already initialized");
  // Nothing queued: run(0) returns at once and the loop goes on.
  pumpFor(30);
  EXPECT_EQ(loop.run(0), MessageLoop::none);
  EXPECT_TRUE(loop.active());

  // A failure inside the run passes out of it and the current loop is restored.
  Later fail(20, [] { throw std::logic_error("handler broke"); });
  EXPECT_THROW(loop.runModal(), std::logic_error);
  EXPECT_EQ(MessageLoop::current(), nullptr);
}

TEST_F(Modal, AQuitRequestWaitsForTheOuterLoop) {
  RunLoop& rl = RunLoop::instance();
  // The run loop is one per process, so a request left by an earlier test is cleared first.
  rl.takeQuit();
  Client c;
  auto f = dialog(c, host);
  MessageLoop loop(f, MessageLoop::modal);
  Later quit(10, [&] { rl.requestQuit(); });
  // Leaves 70 ms of pumping after the quit request. The true result shows that this exit ended the
  // run, and takeQuit then finds the request still pending.
  Later end(80, [&] { loop.exit(MessageLoop::ok); });
  EXPECT_TRUE(loop.runModal());
  EXPECT_TRUE(rl.takeQuit());
}

TEST_F(Modal, AnOwnerOfOursLosesItsInputAHostsWindowGetsAModalDialog) {
  Client ownerClient, dialogClient;
  PlatformFrame owner(ownerClient);
  owner.create(host, Rect(0, 0, 300, 200), PlatformFrame::Child);
  ASSERT_TRUE(pumpUntil([&] { return owner.inputEnabled(); }));
  pumpFor(30);
  auto click = [&] {
    server->moveTo(20, 20);
    server->button(1, true);
    server->button(1, false);
  };
  // Proves that clicks reach the owner at all; otherwise the unchanged count during the modal run
  // would mean nothing.
  click();
  ASSERT_TRUE(pumpUntil([&] { return ownerClient.presses == 1; }));
  {
    auto f = dialog(dialogClient, owner.nativeHandle());
    MessageLoop loop(f, MessageLoop::modal);
    // Building the loop is enough to disable the owner; runModal has not been called yet.
    EXPECT_FALSE(owner.inputEnabled());
    EXPECT_FALSE(f->modal());  // the owner is ours: no window manager state
    Later press(30, [&] { click(); });
    // The click comes at 30 ms, so a press that did get through would have about 120 ms to be
    // counted.
    Later end(150, [&] { loop.exit(MessageLoop::ok); });
    EXPECT_TRUE(loop.runModal());
    EXPECT_EQ(ownerClient.presses, 1);
  }
  EXPECT_TRUE(owner.inputEnabled());
  click();
  EXPECT_TRUE(pumpUntil([&] { return ownerClient.presses == 2; }));

  // Over the host's window the dialog carries _NET_WM_STATE_MODAL while it runs.
  auto f = dialog(dialogClient, host);
  {
    MessageLoop loop(f, MessageLoop::modal);
    EXPECT_TRUE(f->modal());
    auto* a = xcb_intern_atom_reply(server->host, xcb_intern_atom(server->host, 0, 13, "_NET_WM_STATE"), nullptr);
    auto* r = xcb_get_property_reply(
        server->host, xcb_get_property(server->host, 0, xcb_window_t(f->nativeHandle()), a->atom, XCB_ATOM_ATOM, 0, 4), nullptr);
    std::free(a);
    ASSERT_NE(r, nullptr);
    // The length is in bytes, so 4 means exactly one 32-bit atom is set.
    EXPECT_EQ(xcb_get_property_value_length(r), 4);
    std::free(r);
  }
  // The frame outlives the loop, so this reads the state that the loop's destruction left behind.
  EXPECT_FALSE(f->modal());
}
