// The CLIPBOARD selection under a private Xvfb: xclip reads what we copy (also through INCR) and
// we read what it copies; owners written here misbehave (wrong format, refusal, silence, death
// in the middle of an INCR transfer) and a clipboard manager of our own takes the text over.
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/transfer.h>

#include "platform/xcb/clipboard.h"
#include "transfer/clipboard_platform.h"
#include "localflavour.h"
#include "program.h"
#include "xclipboard.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KVUi;
using KVUiTest::Program;
using KVUiTest::XServerCore;
using KVUiTest::xclipOut;

namespace {

// Flavours are looked up by address, as in flavours().count(&Text), so these must refer to the
// shared instances and not to copies.
const auto& Text = PlatformTransferable::TextFlavour::instance();
const auto& Html = PlatformTransferable::HTMLFlavour::instance();

// Another client on a thread of its own, with its own connection and window.
class Peer {
public:
  // The window is never mapped. It is there to own selections and to be the address for events and
  // properties. An input-only window must have depth 0 and no border; XCB_COPY_FROM_PARENT passed
  // as the depth is that 0.
  Peer() {
    c = xcb_connect(nullptr, nullptr);
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
  }
  // The thread polls the connection, so it is joined before the disconnect. A test may have joined
  // it already, and a handler may have disconnected and left c null; both checks are needed.
  ~Peer() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (c) xcb_disconnect(c);
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  // The focus query is there for its reply. The server handles one connection's requests in order,
  // so once the reply is here the ownership is in force, and a getClipboard() on another
  // connection finds this owner.
  void own(const char* selection) {
    xcb_set_selection_owner(c, window, atom(selection), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  // Answers a selection request by echoing its fields, by which the requestor recognises the
  // answer. XCB_ATOM_NONE as the property means refusal. Data must be stored in the property
  // before this call, as the requestor may read it at once.
  void notify(const xcb_selection_request_event_t& r, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    xcb_send_event(c, 0, r.requestor, 0, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
  }
  // Runs handler on every event until stopped.
  template <typename F>
  void run(F handler) {
    // The thread works on its own copy of the handler. Being mutable, it lets state that a handler
    // captured by value last from one event to the next.
    thread = std::thread([this, handler]() mutable {
      // Polling with a short sleep, not a blocking wait, lets the loop notice stop when no events
      // come. c is read anew each turn because a handler may disconnect and set it to null.
      while (!stop && c) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (!ev) {
          if (xcb_connection_has_error(c)) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        handler(*ev);
        // The event dies here, so a handler that answers later has to copy the request, as the
        // clipboard manager below does with pending.
        std::free(ev);
      }
    });
  }

  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t window = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

std::string textOf(const Transferable& t) { return std::any_cast<std::string>(t.data(Text)); }

// Allocated once and never deleted, so its address stays valid as a key until the process ends.
const KVUiTest::LocalFlavour& localFlavour() {
  static const auto* f = new KVUiTest::LocalFlavour("application/x-kvui-test-local");
  return *f;
}

} // namespace

// One X server serves the whole suite. A failed start leaves its reason in why, and SetUp turns
// that into a skip of each test.
class X11Clipboard : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    why = startClipboardServer(server);
  }
  static void TearDownTestSuite() { stopClipboardServer(server); }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << why;
    if (::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
  }
  void TearDown() override { clearClipboard(); }
  static XServerCore* server;
  static std::string why;
};
XServerCore* X11Clipboard::server = nullptr;
std::string X11Clipboard::why;

TEST_F(X11Clipboard, OtherProgramsReadOurTextAndHtml) {
  // The literal is split before the e because a hex escape takes in every hex digit that follows:
  // \x9fe would be read as one number.
  const std::string text = "Gr\xc3\xbc\xc3\x9f""e \xe2\x9c\x93 <b>", html = "<p>a &amp; b</p>";
  setClipboard(std::make_unique<TextSelection>(text, html));
  const std::string targets = xclipOut("TARGETS");
  for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/html"})
    EXPECT_NE(targets.find(t), std::string::npos) << t << " missing from\n" << targets;
  EXPECT_EQ(xclipOut("UTF8_STRING"), text);
  EXPECT_EQ(xclipOut("text/html"), html);
  // Reading back while we own it needs no display round trip, and gives the same text.
  EXPECT_EQ(textOf(*getClipboard()), text);
}

TEST_F(X11Clipboard, AProcessLocalFlavourNeverLeavesTheProcess) {
  ASSERT_TRUE(localFlavour().processLocal());
  EXPECT_FALSE(DataFlavour::URLListFlavour::instance().processLocal());
  setClipboard(std::make_unique<KVUiTest::LocalAndFiles>(localFlavour()));
  const std::string targets = xclipOut("TARGETS");
  EXPECT_EQ(targets.find("application/x-kvui-test-local"), std::string::npos) << targets;
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  // Leaving the flavour out of the list is not enough: asking for it by name must give nothing
  // either.
  EXPECT_EQ(xclipOut("application/x-kvui-test-local"), "");
  EXPECT_EQ(xclipOut("text/uri-list"), "file:///tmp/a.wav\r\n");
  // This process still reads it.
  auto t = getClipboard();
  ASSERT_TRUE(t && t->flavours().count(&localFlavour()));
  EXPECT_EQ(std::any_cast<std::string>(t->data(localFlavour())), "in-process secret");
}

TEST_F(X11Clipboard, LargeDataTravelsInIncrementsBothWays) {
  // 5 MiB of x with a letter every 4093 bytes. 4093 % 26 is 11, so the letters run a, l, w, h and
  // so on through the alphabet, and the odd spacing does not line up with power-of-two chunks. A
  // lost, repeated or swapped chunk then shows.
  std::string big(5 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = char('a' + i % 26);
  setClipboard(std::make_unique<TextSelection>(big));
  const std::string got = xclipOut("UTF8_STRING");
  EXPECT_EQ(got.size(), big.size());
  // Compared through a bool so that a failure does not print megabytes; the sizes above give the
  // readable hint.
  EXPECT_TRUE(got == big);

  // xclip serves a large text through INCR too.
  std::string theirs(3 << 20, 'y');
  theirs[12345] = 'z';
  // With -quiet xclip stays in the foreground, so the child process itself goes on owning the
  // selection while the test reads.
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", "UTF8_STRING"}, theirs);
  // Ours until the loop hears that xclip took the selection over.
  std::string read;
  ASSERT_TRUE(KVUiTest::pumpUntil(
      [&] {
        auto t = getClipboard();
        // With no text on offer, read becomes empty again, which keeps the loop pumping and drops
        // what an earlier turn found.
        read = t && t->flavours().count(&Text) ? textOf(*t) : "";
        return !read.empty() && read != big;
      },
      5000));
  EXPECT_EQ(read.size(), theirs.size());
  EXPECT_TRUE(read == theirs);
}

TEST_F(X11Clipboard, ReadsWhatAnotherProgramCopiedAndLosesOwnership) {
  setClipboard(std::make_unique<TextSelection>("ours"));
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i"}, "theirs \xe2\x82\xac");
  std::string read;
  ASSERT_TRUE(KVUiTest::pumpUntil(
      [&] {
        auto t = getClipboard();
        read = t && t->flavours().count(&Text) ? textOf(*t) : "";
        return read != "ours" && !read.empty();
      },
      5000));
  EXPECT_EQ(read, "theirs \xe2\x82\xac");
}

// Each mode gets a fresh peer that owns CLIPBOARD and answers on its own thread while
// getClipboard() and data() wait on this one. All modes but NoTargets offer UTF8_STRING properly,
// so their failure has to come from data(), not from the listing.
TEST_F(X11Clipboard, OwnersThatMisbehaveGiveErrorsNotCrashes) {
  // Incremental behaves: a megabyte in chunks of 100,000 bytes.
  enum Mode { Incremental, WrongFormat, Refuses, Silent, DiesInIncr, NoTargets };
  // 1,048,576 bytes make ten chunks of 100,000 and one of 48,576. The d at 777777 falls in the
  // eighth chunk and reveals chunks that are missing or out of order.
  std::string chunked(1 << 20, 'c');
  chunked[777777] = 'd';
  for (Mode mode : {Incremental, WrongFormat, Refuses, Silent, DiesInIncr, NoTargets}) {
    SCOPED_TRACE(int(mode));
    auto peer = std::make_unique<Peer>();
    const xcb_atom_t targets = peer->atom("TARGETS"), utf8 = peer->atom("UTF8_STRING"), incr = peer->atom("INCR");
    peer->own("CLIPBOARD");
    Peer* p = peer.get();
    // The handler captures these three by value, so the thread changes its own copies and the ones
    // here stay 0. chunked is captured by reference and must outlive the peer.
    std::size_t sent = 0;
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    peer->run([=, &chunked](const xcb_generic_event_t& ev) mutable {
      if ((ev.response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto& n = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        // In INCR the reader deletes the property to ask for the next chunk. Before a transfer
        // starts requestor is 0, so no notification matches.
        if (mode != Incremental || n.state != XCB_PROPERTY_DELETE || n.window != requestor || n.atom != property ||
            sent > chunked.size())
          return;
        const std::size_t size = std::min<std::size_t>(100000, chunked.size() - sent);
        xcb_change_property(p->c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, std::uint32_t(size),
                            chunked.data() + sent);
        // When sent reaches 1,048,576 the next size is 0, and that empty property tells the reader
        // the transfer is complete. Adding 1 then moves sent past the end, so the last deletion
        // gets no further answer.
        sent += size ? size : 1;
        xcb_flush(p->c);
        return;
      }
      if ((ev.response_type & 0x7f) != XCB_SELECTION_REQUEST) return;
      const auto& r = reinterpret_cast<const xcb_selection_request_event_t&>(ev);
      if (r.target == targets) {
        if (mode == NoTargets) return p->notify(r, XCB_ATOM_NONE);
        xcb_atom_t list[] = {targets, utf8};
        xcb_change_property(p->c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, XCB_ATOM_ATOM, 32, 2, list);
        return p->notify(r, r.property);
      }
      switch (mode) {
      case Incremental: {
        requestor = r.requestor;
        property = r.property;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Property changes on the reader's window reach only clients that asked for them. This
        // comes before the notify, or the first deletion could be missed and the transfer would
        // stall. Event masks are kept per client, so the reader's own stays as it was.
        xcb_change_window_attributes(p->c, r.requestor, XCB_CW_EVENT_MASK, &mask);
        std::uint32_t size = std::uint32_t(chunked.size());
        xcb_change_property(p->c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, incr, 32, 1, &size);
        return p->notify(r, r.property);
      }
      case WrongFormat: {
        // The type says text but the format is 32 bits, where text needs 8.
        std::uint32_t words[] = {0x41414141, 0x42424242};
        xcb_change_property(p->c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, utf8, 32, 2, words);
        return p->notify(r, r.property);
      }
      case Refuses: return p->notify(r, XCB_ATOM_NONE);
      // With no answer at all, the read can end only by the reader giving up.
      case Silent: return;
      case DiesInIncr: {
        // Announces 1 GiB and never sends a chunk. notify() flushes, so the announcement is out
        // before the connection closes.
        std::uint32_t size = 1u << 30;
        xcb_change_property(p->c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, incr, 32, 1, &size);
        p->notify(r, r.property);
        xcb_disconnect(p->c);
        // Ends the loop in run() and keeps the destructor from disconnecting a second time.
        p->c = nullptr;
        return;
      }
      case NoTargets: return p->notify(r, XCB_ATOM_NONE);
      }
    });
    std::unique_ptr<Transferable> t = getClipboard();
    ASSERT_NE(t, nullptr) << "an owner exists";
    if (mode == NoTargets) {
      // Refusing TARGETS differs from having no owner: the result is an object without flavours,
      // not null.
      EXPECT_TRUE(t->flavours().empty());
    } else if (mode == Incremental) {
      EXPECT_TRUE(textOf(*t) == chunked);
    } else {
      EXPECT_TRUE(t->flavours().count(&Text));
      EXPECT_THROW(t->data(Text), std::exception);
    }
    // Joins the thread and closes the connection, which ends this peer's ownership before the next
    // mode starts.
    peer.reset();
  }
  // After all that the clipboard still works.
  setClipboard(std::make_unique<TextSelection>("still here"));
  EXPECT_EQ(xclipOut("UTF8_STRING"), "still here");
}

TEST_F(X11Clipboard, AClipboardManagerKeepsThePlainTextWhenWeGo) {
  Peer manager;
  const xcb_atom_t save = manager.atom("SAVE_TARGETS"), clipboard = manager.atom("CLIPBOARD"),
                   utf8 = manager.atom("UTF8_STRING"), kept = manager.atom("KEPT");
  manager.own("CLIPBOARD_MANAGER");
  std::atomic<bool> saved{false};
  // savedText and asked are plain objects written on the manager's thread, so they are read only
  // after the join. saved is atomic because it is checked earlier.
  std::string savedText;
  std::vector<xcb_atom_t> asked;
  xcb_selection_request_event_t pending{};
  // Asked to save, it reads the listed targets' text from the owner, then answers.
  manager.run([&](const xcb_generic_event_t& ev) {
    const std::uint8_t type = ev.response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
      const auto& r = reinterpret_cast<const xcb_selection_request_event_t&>(ev);
      if (r.target != save) return manager.notify(r, XCB_ATOM_NONE);
      // Copied because the answer is sent while handling a later event, when this one has been
      // freed.
      pending = r;
      auto* prop = xcb_get_property_reply(
          manager.c, xcb_get_property(manager.c, 0, r.requestor, r.property, XCB_ATOM_ATOM, 0, 64), nullptr);
      if (prop) {
        auto* a = static_cast<xcb_atom_t*>(xcb_get_property_value(prop));
        // The length is in bytes and an atom takes four: 8 bytes are two atoms.
        asked.assign(a, a + xcb_get_property_value_length(prop) / 4);
        std::free(prop);
      }
      // Has the CLIPBOARD owner put its text into KEPT on the manager's window. Our side must
      // serve this while its own save request is still unanswered.
      xcb_convert_selection(manager.c, manager.window, clipboard, utf8, kept, XCB_CURRENT_TIME);
      xcb_flush(manager.c);
    } else if (type == XCB_SELECTION_NOTIFY) {
      auto* prop = xcb_get_property_reply(
          manager.c, xcb_get_property(manager.c, 1, manager.window, kept, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
          nullptr);
      if (prop) {
        savedText.assign(static_cast<const char*>(xcb_get_property_value(prop)),
                         std::size_t(xcb_get_property_value_length(prop)));
        std::free(prop);
      }
      // Marked before the answer: the answer ends our flush, and the test reads the mark then.
      saved = true;
      manager.notify(pending, pending.property);
    }
  });
  setClipboard(std::make_unique<TextSelection>("keep me", std::string("<i>keep me</i>")));
  flushClipboard();
  EXPECT_TRUE(saved.load());
  // Stopped by hand so that this thread can read the results and use the connection alone; the
  // destructor then finds nothing to join.
  manager.stop = true;
  manager.thread.join();
  EXPECT_EQ(savedText, "keep me");
  std::vector<std::string> names;
  for (xcb_atom_t a : asked) {
    auto* r = xcb_get_atom_name_reply(manager.c, xcb_get_atom_name(manager.c, a), nullptr);
    names.emplace_back(xcb_get_atom_name_name(r), std::size_t(xcb_get_atom_name_name_length(r)));
    std::free(r);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "UTF8_STRING"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "text/html"), names.end());
  // We gave the clipboard up; with nothing owned a second flush does nothing.
  auto* owner = xcb_get_selection_owner_reply(manager.c, xcb_get_selection_owner(manager.c, clipboard), nullptr);
  // The manager never took CLIPBOARD itself, so no owner remains once ours is gone.
  EXPECT_EQ(owner->owner, XCB_WINDOW_NONE);
  std::free(owner);
  flushClipboard();
}
