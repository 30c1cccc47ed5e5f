// Transfer handlers without a display: the six clipboard keys through a frame's shortcuts, chained
// handlers, drags over a frame through the default drop handler, drags started by a mouse gesture,
// and the clipboard watchers. A recording handler logs what it is asked.
#include <kvui/components/frame.h>
#include <kvui/components/transferhandler.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/dataobject.h>
#include <kvui/transfer/platform.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;
using Log = std::vector<std::string>;

namespace {

const DataFlavour& text() { return PlatformTransferable::TextFlavour::instance(); }

std::string name(Transfer t) {
  static const char* const names[] = {"none", "copy", "move", "link"};
  return names[int(t)];
}

std::string textOf(const Transferable* t) {
  if (!t || !t->isDataFlavourSupported(text())) return "";
  return std::any_cast<std::string>(t->data(text()));
}

// Logs every call; create makes the text it is given, canImport answers `accept`.
struct Recording : TransferHandler {
  Recording(Log* log, std::string tag) : log(log), tag(std::move(tag)) {}
  Transfer canImport(TransferSupport& s) override {
    log->push_back(tag + ":canImport");
    (void)s;
    return accept;
  }
  Transfer import(TransferSupport& s) override {
    log->push_back(tag + ":import:" + textOf(s.transferable));
    return accept;
  }
  void dropDone(TransferSupport& s, Transfer a) override {
    log->push_back(tag + ":dropDone:" + name(a));
    TransferHandler::dropDone(s, a);
  }
  Transfer dropAction(TransferSupport& s) override {
    log->push_back(tag + ":dropAction");
    return TransferHandler::dropAction(s);
  }
  std::unique_ptr<Transferable> create(Component&) override {
    log->push_back(tag + ":create");
    if (data.empty()) return nullptr;
    return std::make_unique<TextSelection>(data);
  }
  void prepareExport(TransferSupport& s) override {
    log->push_back(tag + ":prepareExport");
    s.sourceActions &= TransferSet(~clearBits);
  }
  void exportDone(TransferSupport& s, Transfer a) override {
    log->push_back(tag + ":exportDone:" + name(a));
    TransferHandler::exportDone(s, a);
  }
  Log* log;
  std::string tag;
  std::string data;
  Transfer accept = Transfer::None;
  TransferSet clearBits = 0;
};

struct Target : Component {
  explicit Target(Log* log) : log(log) {
    setMouseOverride(true);
    setFocusable(true);
  }
  void showLocation(const DropLocation* l) override { log->push_back(l ? "show" : "hide"); }
  std::any locationAt(const Point& p) override { return int(p.x); }
  void mouseDragged(MouseEvent&) override { log->push_back("MOUSDRAG"); }
  Log* log;
};

KeyEvent key(std::int32_t character, std::uint8_t special, std::uint16_t modifiers) {
  KeyEvent e;
  e.tag = KeyEvent::Down;
  e.key.character = character;
  e.key.special = special;
  e.key.modifiers.bits = modifiers;
  return e;
}

class Handlers : public ::testing::Test {
protected:
  void SetUp() override {
    clearClipboard();
    frame = KVLib::makeRef<Frame>();
    frame->setBounds({0, 0, 200, 100});
    frame->setActive(true);
    target = static_cast<Target*>(frame->add(KVLib::makeRef<Target>(&log)));
    target->setBounds({10, 10, 110, 60});
    handler = KVLib::makeRef<Recording>(&log, "h");
    target->setTransferHandler(handler);
    TransferHandler::installClipboardKeys(*target);
    target->requestFocus();
  }
  void TearDown() override { clearClipboard(); }
  void press(std::int32_t c, std::uint8_t special, std::uint16_t modifiers) {
    KeyEvent e = key(c, special, modifiers);
    e.source = frame.get();
    frame->dispatchShortcut(e);
  }
  Log log;
  Ref<Frame> frame;
  Target* target = nullptr;
  Ref<Recording> handler;
};

TEST_F(Handlers, CopyAndCutKeys) {
  struct Case {
    std::int32_t character;
    std::uint8_t special;
    std::uint16_t modifiers;
    std::string data;
    TransferSet clearBits;
    Log expected;
    std::string clipboard;
  };
  const Case cases[] = {
      // Nothing made: no export at all.
      {'C', 0, 0x200, "", 0, {"h:create"}, "before"},
      {'C', 0, 0x200, "copied", 0, {"h:create", "h:prepareExport", "h:exportDone:copy"}, "copied"},
      {0, 21, 0x200, "by insert", 0, {"h:create", "h:prepareExport", "h:exportDone:copy"}, "by insert"},
      {'X', 0, 0x200, "cut", 0, {"h:create", "h:prepareExport", "h:exportDone:move"}, "cut"},
      {0, 22, 0x40, "by delete", 0, {"h:create", "h:prepareExport", "h:exportDone:move"}, "by delete"},
      // The handler takes the move away: the cut is cancelled, the clipboard unchanged.
      {'X', 0, 0x200, "cut", transferBit(Transfer::Move), {"h:create", "h:prepareExport", "h:exportDone:none"}, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + "/" + std::to_string(c.special));
    setClipboard(std::make_unique<TextSelection>("before"));
    log.clear();
    handler->data = c.data;
    handler->clearBits = c.clearBits;
    press(c.character, c.special, c.modifiers);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(textOf(getClipboard().get()), c.clipboard);
  }
}

TEST_F(Handlers, PasteKeys) {
  // An empty clipboard: nothing is asked.
  press('V', 0, 0x200);
  EXPECT_TRUE(log.empty());
  setClipboard(std::make_unique<TextSelection>("pasted"));
  // Rejected: no import, no dropDone.
  press(0, 21, 0x40);
  EXPECT_EQ(log, Log{"h:canImport"});
  log.clear();
  handler->accept = Transfer::Copy;
  press('V', 0, 0x200);
  EXPECT_EQ(log, (Log{"h:canImport", "h:import:pasted", "h:dropDone:copy"}));
  // Without a transfer handler the keys do nothing; the drop handler went with it.
  target->setTransferHandler(nullptr);
  EXPECT_EQ(target->dropHandler(), nullptr);
  log.clear();
  press('V', 0, 0x200);
  EXPECT_TRUE(log.empty());
}

TEST(ChainedHandlers, CreateImportAndTheCurrentHandler) {
  Log log;
  auto a = KVLib::makeRef<Recording>(&log, "a"), b = KVLib::makeRef<Recording>(&log, "b"), c = KVLib::makeRef<Recording>(&log, "c");
  ChainedTransferHandler chain({a, b, c});
  Component comp;
  // Only the second makes data: its data alone, not a proxy.
  b->data = "second";
  auto only = chain.create(comp);
  ASSERT_NE(dynamic_cast<TextSelection*>(only.get()), nullptr);
  EXPECT_EQ(textOf(only.get()), "second");
  // First and third: a proxy answering from the first.
  b->data.clear();
  a->data = "first";
  c->data = "third";
  auto both = chain.create(comp);
  ASSERT_NE(dynamic_cast<ProxyTransferable*>(both.get()), nullptr);
  EXPECT_EQ(textOf(both.get()), "first");
  // The first that can import becomes the current handler until dropDone.
  log.clear();
  b->accept = Transfer::Move;
  c->accept = Transfer::Copy;
  TransferSupport s;
  EXPECT_EQ(chain.canImport(s), Transfer::Move);
  EXPECT_EQ(chain.current(), b.get());
  EXPECT_EQ(chain.import(s), Transfer::Move);
  chain.dropDone(s, Transfer::Move);
  EXPECT_EQ(chain.current(), nullptr);
  EXPECT_EQ(chain.import(s), Transfer::None);
  EXPECT_EQ(log, (Log{"a:canImport", "b:canImport", "b:import:", "b:dropDone:move"}));
  // prepareExport and exportDone reach all of them.
  log.clear();
  chain.prepareExport(s);
  EXPECT_EQ(log, (Log{"a:prepareExport", "b:prepareExport", "c:prepareExport"}));
  // The base handler refuses to import.
  TransferHandler base;
  EXPECT_THROW(base.import(s), std::invalid_argument);
}

TEST_F(Handlers, DragsOverTheFrameReachTheHandlerThroughTheDefaultDropHandler) {
  EXPECT_EQ(target->dropHandler(), &DefaultDropHandler::instance());
  TextSelection dropped("dropped");
  TransferSupport s;
  s.sourceActions = transferBit(Transfer::Copy);
  s.transferable = &dropped;
  log.clear();
  // Refused on entering and on each move while refused: canImport every time.
  frame->dispatchDrag(tag("DRAGENTR"), {20, 20}, s);
  frame->dispatchDrag(tag("DRAGMOVE"), {22, 20}, s);
  EXPECT_EQ(log, (Log{"h:canImport", "h:canImport"}));
  EXPECT_EQ(s.component, nullptr);
  EXPECT_EQ(s.action, Transfer::None);
  // Accepted: the location is shown, further moves ask dropAction.
  log.clear();
  handler->accept = Transfer::Copy;
  frame->dispatchDrag(tag("DRAGMOVE"), {30, 20}, s);
  frame->dispatchDrag(tag("DRAGMOVE"), {40, 20}, s);
  EXPECT_EQ(log, (Log{"h:canImport", "show", "h:dropAction", "show"}));
  EXPECT_EQ(s.component, target);
  ASSERT_TRUE(s.location);
  EXPECT_EQ(std::any_cast<int>(s.location->value), 40);  // locationAt at the last point
  // Leaving after accepting: dropDone with none, the feedback cleared.
  log.clear();
  frame->dispatchDrag(tag("DRAGMOVE"), {150, 80}, s);
  EXPECT_EQ(log, (Log{"h:dropDone:none", "hide"}));
  EXPECT_EQ(s.action, Transfer::None);
  // Back and dropped: import, dropDone with what was done.
  frame->dispatchDrag(tag("DRAGMOVE"), {30, 20}, s);
  log.clear();
  frame->dispatchDrag(tag("DRAGDROP"), {30, 20}, s);
  EXPECT_EQ(log, (Log{"h:dropAction", "h:import:dropped", "h:dropDone:copy", "hide"}));
  EXPECT_EQ(s.action, Transfer::Copy);
  // A drop nobody took is rejected.
  TransferSupport t;
  frame->dispatchDrag(tag("DRAGDROP"), {150, 80}, t);
  EXPECT_EQ(t.action, Transfer::None);
  EXPECT_EQ(frame->dispatchPhase(), Frame::None);
}

struct StubDrag : DragSupport {
  Transfer run(TransferHandler&, TransferSupport& s, std::unique_ptr<Transferable> data) override {
    ++runs;
    text = textOf(data.get());
    at = s.location ? s.location->point : Point(-1, -1);
    return answer;
  }
  int runs = 0;
  std::string text;
  Point at;
  Transfer answer = Transfer::Move;
};

TEST_F(Handlers, AMouseDragPastTheThresholdStartsATransfer) {
  target->setDragEnabled(true);
  handler->data = "dragged";
  StubDrag drag;
  DragSupport* before = DragSupport::install(&drag);
  Log frameEvents;
  auto reg = frame->addListener([&](const FrameEvent& e) {
    if (e.tag == Tags::frameDrag || e.tag == Tags::frameDragEnded) frameEvents.push_back(e.tag == Tags::frameDrag ? "drag" : "ended");
  });
  auto mouse = [&](std::uint64_t t, Point p, std::uint16_t state, std::uint8_t button) {
    MouseEvent e;
    e.source = frame.get();
    e.tag = t;
    e.point = p;
    e.state.bits = state;
    e.button = button;
    frame->dispatchMouseEvent(e);
  };
  mouse(MouseEvent::Pressed, {20, 20}, ButtonState::Left, 1);
  log.clear();
  mouse(MouseEvent::Dragged, {29.9, 20}, ButtonState::Left, 0);
  EXPECT_EQ(log, Log{"MOUSDRAG"});
  log.clear();
  mouse(MouseEvent::Dragged, {30, 20}, ButtonState::Left, 0);
  EXPECT_EQ(log, (Log{"h:create", "h:prepareExport", "h:exportDone:move"}));  // no MOUSDRAG
  EXPECT_EQ(drag.runs, 1);
  EXPECT_EQ(drag.text, "dragged");
  EXPECT_EQ(drag.at, Point(20, 20));  // the press, in the target's bounds space
  EXPECT_EQ(frameEvents, (Log{"drag", "ended"}));
  // Once per gesture: further drags are delivered.
  log.clear();
  mouse(MouseEvent::Dragged, {60, 20}, ButtonState::Left, 0);
  EXPECT_EQ(log, Log{"MOUSDRAG"});
  mouse(MouseEvent::Released, {60, 20}, 0, 1);
  mouse(MouseEvent::Clicked, {60, 20}, 0, 1);
  // An export left without actions never reaches the drag loop.
  handler->clearBits = 0x7;
  mouse(MouseEvent::Pressed, {20, 20}, ButtonState::Left, 1);
  log.clear();
  mouse(MouseEvent::Dragged, {40, 20}, ButtonState::Left, 0);
  EXPECT_EQ(log, (Log{"h:create", "h:prepareExport", "h:exportDone:none"}));
  EXPECT_EQ(drag.runs, 1);
  DragSupport::install(before);
}

TEST_F(Handlers, ComponentSourceHandlersShowTheDraggedLocationAsTheDragImage) {
  struct Source : AbstractComponentSourceTransferHandler {};
  Source source;
  TransferSupport s;
  s.component = target;
  s.location = DropLocation{{30, 25}, {}};
  source.prepareExport(s);
  ASSERT_TRUE(s.dragImage);
  EXPECT_EQ(s.dragImage->size(), Size(100, 50));  // the target's bounds, the default location area
  EXPECT_EQ(s.dragImageOffset, Point(20, 15));
  // Without a location, or detached, nothing changes.
  TransferSupport none;
  none.component = target;
  source.prepareExport(none);
  EXPECT_FALSE(none.dragImage);
  Component loose;
  TransferSupport detached;
  detached.component = &loose;
  detached.location = DropLocation{{1, 1}, {}};
  source.prepareExport(detached);
  EXPECT_FALSE(detached.dragImage);
}

TEST(ClipboardWatchers, HearEachChangeWithTheContentUntilRemoved) {
  clearClipboard();
  std::vector<std::string> heard;
  auto handle = addClipboardWatcher([&](const Transferable& t) { heard.push_back(textOf(&t)); });
  setClipboard(std::make_unique<TextSelection>("one"));
  markClipboardChanged();
  flushClipboardChanges();
  clipboardChanged();
  EXPECT_EQ(heard, (std::vector<std::string>{"one", "one"}));
  handle.reset();
  clipboardChanged();
  EXPECT_EQ(heard.size(), 2u);
  clearClipboard();
}

} // namespace
