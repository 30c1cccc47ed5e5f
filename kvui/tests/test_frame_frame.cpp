// The frame without a window: activation and focus, tree hooks, deferred calls, painting with the
// focus ring, and the input dispatch into a small tree (hover chains, grabs, focus on press, the
// drag threshold, wheel, keys, Tab, text, shortcuts and host keys).
#include <kvui/components/frame.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/timer.h>

#include "drawtest.h"
#include "tagname.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;
using KVUiTest::shortTagName;
using Log = std::vector<std::string>;

namespace {

// Children keep the bounds they are given.
struct Fixed : Layout {
  Fixed() : Layout(0, 0, {}) {}
  void layout(const Rect&, const Children&) override {}
  Size minimalSize(const Children&) override { return {}; }
  Size preferredSize(const Children&) override { return {}; }
};

// Logs what reaches it as "<id>:<event>".
struct Probe : Component {
  Probe(int id, Log* log, Rect b) : Component(id), log(log) {
    setMouseOverride(true);
    setBounds(b);
  }
  std::string me() const { return std::to_string(id()); }
  void processMouseEvent(MouseEvent& e) override {
    log->push_back(me() + ":" + shortTagName(e.tag));
    points.push_back(e.point);
    if (consumeMouse) e.handled = true;
    Component::processMouseEvent(e);
  }
  void processKeyEvent(KeyEvent& e) override {
    log->push_back(me() + ":" + shortTagName(e.tag) + ":" + std::to_string(e.key.character));
    if (consumeKeys) e.handled = true;
  }
  void processInputEvent(InputEvent& e) override {
    std::string t;
    for (char32_t c : e.text) t += c < 0x80 ? std::string(1, char(c)) : "U+" + std::to_string(unsigned(c));
    log->push_back(me() + ":text:" + t);
    e.handled = consumeText;
  }
  void processMouseWheelEvent(MouseWheelEvent& e) override {
    log->push_back(me() + ":" + shortTagName(e.tag) + ":" + std::to_string(int(e.delta)));
    e.handled = consumeWheel;
  }
  void focusGained() override { log->push_back(me() + ":gained"); }
  void focusLost() override { log->push_back(me() + ":lost"); }
  void notify(const Event::Object<Component>& e) override {
    if (e.tag == Tags::focusGained || e.tag == Tags::focusLost)
      log->push_back(me() + ":" + shortTagName(e.tag) + ":" + static_cast<Probe*>(e.source)->me());
    Component::notify(e);
  }
  Log* log;
  std::vector<Point> points;
  bool consumeMouse = false, consumeKeys = false, consumeText = false, consumeWheel = false;
};

struct FrameTest : ::testing::Test {
  // frame ( 1 (0,0,100,100) ( 2 (10,10,50,50) ( 4 (25,25,35,35) ) ), 3 (120,0,180,100) )
  void SetUp() override {
    frame = KVLib::makeRef<Frame>(KVLib::makeRef<Fixed>());
    frame->setBounds({0, 0, 200, 200});
    p1 = add(frame.get(), 1, {0, 0, 100, 100});
    p2 = add(p1, 2, {10, 10, 50, 50});
    p4 = add(p2, 4, {25, 25, 35, 35});
    p3 = add(frame.get(), 3, {120, 0, 180, 100});
    frameEvents = frame->addListener([this](const FrameEvent& e) {
      log.push_back("frame:" + shortTagName(e.tag) + (e.component ? ":" + std::to_string(e.component->id()) : ""));
    });
    log.clear();
  }
  Probe* add(Component* parent, int id, Rect b) {
    return static_cast<Probe*>(parent->add(KVLib::makeRef<Probe>(id, &log, b)));
  }
  void mouse(std::uint64_t tag, Point p, std::uint16_t state = 0, std::uint8_t button = 0) {
    MouseEvent e;
    e.source = frame.get();
    e.tag = tag;
    e.point = p;
    e.state = state;
    e.button = button;
    frame->dispatchMouseEvent(e);
  }
  bool key(std::uint64_t tag, KeyCode k) {
    KeyEvent e;
    e.source = frame.get();
    e.tag = tag;
    e.key = k;
    frame->dispatchKeyEvent(e);
    return e.handled;
  }
  Log take() { return std::exchange(log, {}); }

  Log log;
  Ref<Frame> frame;
  Probe *p1, *p2, *p3, *p4;
  Event::Registration frameEvents;
};

constexpr std::uint16_t L = ButtonState::Left, R = ButtonState::Right;

} // namespace

TEST_F(FrameTest, Defaults) {
  EXPECT_EQ(frame->frame(), frame.get());
  EXPECT_TRUE(frame->isAttached());
  EXPECT_TRUE(frame->acceptsMouse());
  EXPECT_EQ(frame->nameOf(), "frame");
  EXPECT_FALSE(frame->isOpen());
  EXPECT_TRUE(frame->canClose());
  EXPECT_EQ(p4->frame(), frame.get());
  frame->close();  // not open: nothing
  EXPECT_TRUE(log.empty());
}

TEST_F(FrameTest, HoverChains) {
  struct Step {
    std::uint64_t tag;
    Point at;
    Log expected;
  };
  const Step steps[] = {
      {MouseEvent::Moved, {20, 20}, {"2:MOUSENTR", "2:MOUSMOVE"}},
      {MouseEvent::Moved, {40, 40}, {"2:MOUSEXIT", "4:MOUSENTR", "4:MOUSMOVE"}},
      // From a child into its parent: the child exits, the parent enters.
      {MouseEvent::Moved, {5, 5}, {"4:MOUSEXIT", "1:MOUSENTR", "1:MOUSMOVE"}},
      {MouseEvent::Moved, {150, 50}, {"1:MOUSEXIT", "3:MOUSENTR", "3:MOUSMOVE"}},
      {MouseEvent::Moved, {40, 40}, {"3:MOUSEXIT", "4:MOUSENTR", "4:MOUSMOVE"}},
      // Onto the frame itself: the hover and every ancestor below the frame exit.
      {MouseEvent::Moved, {190, 190}, {"4:MOUSEXIT", "2:MOUSEXIT", "1:MOUSEXIT"}},
      {MouseEvent::Moved, {40, 40}, {"4:MOUSENTR", "4:MOUSMOVE"}},
      // Leaving the window: the same chain, and the last position is forgotten.
      {MouseEvent::Exited, {300, 300}, {"4:MOUSEXIT", "2:MOUSEXIT", "1:MOUSEXIT"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(shortTagName(s.tag) + " " + toString(s.at));
    mouse(s.tag, s.at);
    EXPECT_EQ(take(), s.expected);
  }
  EXPECT_EQ(frame->hoverComponent(), nullptr);
  // Points arrive in each component's bounds space.
  EXPECT_EQ(p4->points.front(), Point(30, 30));
}

TEST_F(FrameTest, HitTestSkipsComponentsThatTakeNoMouse) {
  p2->setMouseOverride(false);  // transparent where 4 is not
  EXPECT_EQ(frame->componentAt({12, 12}), p1);
  EXPECT_EQ(frame->componentAt({40, 40}), p4);
  p3->setVisible(false);
  EXPECT_EQ(frame->componentAt({150, 50}), frame.get());
  EXPECT_EQ(frame->componentAt({-1, 0}), nullptr);
}

TEST_F(FrameTest, AGestureBelongsToItsFirstPress) {
  mouse(MouseEvent::Moved, {40, 40});
  mouse(MouseEvent::Pressed, {40, 40}, L, 1);
  mouse(MouseEvent::Dragged, {150, 50}, L);
  // A second button during the gesture does not move the grab.
  mouse(MouseEvent::Pressed, {150, 50}, L | R, 3);
  mouse(MouseEvent::Released, {150, 50}, L, 3);
  mouse(MouseEvent::Clicked, {150, 50}, L, 3);
  EXPECT_EQ(frame->grabComponent(), p4);
  mouse(MouseEvent::Released, {150, 50}, 0, 1);
  mouse(MouseEvent::Clicked, {150, 50}, 0, 1);
  EXPECT_EQ(frame->grabComponent(), nullptr);
  mouse(MouseEvent::Moved, {151, 50});
  EXPECT_EQ(take(), (Log{"4:MOUSENTR", "4:MOUSMOVE", "4:MOUSPRES", "4:MOUSEXIT", "3:MOUSENTR", "4:MOUSDRAG", "4:MOUSPRES",
                         "4:MOUSRELE", "4:MOUSCLCK", "4:MOUSRELE", "4:MOUSCLCK", "3:MOUSMOVE"}));
  EXPECT_EQ(p4->points[4], Point(140, 40));  // the drag over 3, in 4's bounds space
}

TEST_F(FrameTest, PaintStateFollowsGrabAndHover) {
  mouse(MouseEvent::Moved, {40, 40});
  EXPECT_EQ(p4->paintState(), 1);
  EXPECT_EQ(p1->paintState(), 1);  // an ancestor of the hover
  EXPECT_EQ(p3->paintState(), 0);
  EXPECT_EQ(frame->grabComponent(), p4);  // moves without buttons follow the hit test
  mouse(MouseEvent::Pressed, {40, 40}, L, 1);
  EXPECT_EQ(p4->paintState(), 2);
  EXPECT_EQ(p2->paintState(), 1);
  mouse(MouseEvent::Released, {40, 40}, 0, 1);
  EXPECT_EQ(p4->paintState(), 1);
}

TEST_F(FrameTest, DisabledTargetsDropEventsAndKeepTheGrab) {
  p2->setEnabled(false);
  mouse(MouseEvent::Pressed, {40, 40}, L, 1);
  EXPECT_EQ(frame->grabComponent(), nullptr);
  EXPECT_EQ(take(), Log{"4:MOUSENTR"});  // 4 is enabled itself: it hears the entry, not the press
  p2->setEnabled(true);
  mouse(MouseEvent::Pressed, {150, 50}, L, 1);
  p2->setEnabled(false);
  mouse(MouseEvent::Dragged, {40, 40}, L);
  EXPECT_EQ(frame->grabComponent(), p3);
  EXPECT_EQ(take(), (Log{"4:MOUSEXIT", "3:MOUSENTR", "3:MOUSPRES", "3:MOUSEXIT", "4:MOUSENTR"}));  // no drag
}

TEST_F(FrameTest, FocusOnPress) {
  frame->setActive(true);
  p2->setFocusable(true);
  struct Case {
    Point at;
    Component* focus;  // afterwards
  };
  // Focusable 2 takes the focus; 4 (inside it, not focusable) keeps it; 3 (outside) clears it.
  const Case cases[] = {{{20, 20}, p2}, {{40, 40}, p2}, {{150, 50}, nullptr}, {{20, 20}, p2}};
  for (const Case& k : cases) {
    bool byPress = false;
    Event::Registration r = frame->componentMouseEvents().addListener([&](const MouseEvent&) {
      byPress = byPress || frame->isFocusFromPress();
    });
    mouse(MouseEvent::Pressed, k.at, L, 1);
    mouse(MouseEvent::Released, k.at, 0, 1);
    mouse(MouseEvent::Clicked, k.at, 0, 1);
    EXPECT_EQ(frame->focusOwner(), k.focus) << toString(k.at);
    EXPECT_FALSE(frame->isFocusFromPress());
  }
  take();
}

TEST_F(FrameTest, TheDragThresholdIsTenUnits) {
  p3->setDragEnabled(true);
  struct Case {
    double distance;
    bool dragEnabled;
    bool forgotten;  // the press position after the drag
  };
  for (Case k : {Case{9.9, true, false}, Case{10, true, true}, Case{10, false, false}}) {
    SCOPED_TRACE(k.distance);
    p3->setDragEnabled(k.dragEnabled);
    mouse(MouseEvent::Pressed, {130, 10}, L, 1);
    mouse(MouseEvent::Dragged, {130 + k.distance * 0.6, 10 + k.distance * 0.8}, L);
    EXPECT_EQ(frame->pressPosition() == Point(130, 10), !k.forgotten);
    // No transfer starts: the component gets its drag event either way.
    EXPECT_EQ(log.back(), "3:MOUSDRAG");
    mouse(MouseEvent::Released, {130, 10}, 0, 1);
    mouse(MouseEvent::Clicked, {130, 10}, 0, 1);
    take();
  }
}

TEST_F(FrameTest, AThrowingHandlerLeavesThePhaseAndFlagsRestored) {
  frame->setActive(true);
  p3->setFocusable(true);
  Event::Registration r = p3->mouseEvents().addListener([&](const MouseEvent& e) {
    EXPECT_EQ(frame->dispatchPhase(), Frame::Mouse);
    if (e.tag == MouseEvent::Pressed) throw std::runtime_error("handler");
  });
  EXPECT_THROW(mouse(MouseEvent::Pressed, {150, 50}, L, 1), std::runtime_error);
  EXPECT_EQ(frame->dispatchPhase(), Frame::None);
  EXPECT_FALSE(frame->isFocusFromPress());
  EXPECT_EQ(frame->focusOwner(), p3);  // the focus moved before the delivery
}

TEST_F(FrameTest, MouseFilterAndComponentListeners) {
  Log seen;
  Event::Registration filter = frame->mouseFilter().addListener([&](const MouseEvent& e) {
    seen.push_back("filter:" + shortTagName(e.tag));
    e.handled = e.tag == MouseEvent::Pressed;
  });
  Event::Registration all = frame->componentMouseEvents().addListener([&](const MouseEvent& e) {
    seen.push_back("all:" + static_cast<Probe*>(e.source)->me() + ":" + shortTagName(e.tag));
  });
  mouse(MouseEvent::Pressed, {150, 50}, L, 1);
  mouse(MouseEvent::Moved, {150, 50});
  EXPECT_EQ(seen, (Log{"filter:MOUSPRES", "filter:MOUSMOVE", "all:3:MOUSENTR", "all:3:MOUSMOVE"}));
  EXPECT_EQ(take(), (Log{"3:MOUSENTR", "3:MOUSMOVE"}));
}

TEST_F(FrameTest, WheelWalksUpToAnAcceptingComponent) {
  p1->setWheelOverride(true);
  p1->consumeWheel = true;
  p2->setWheelOverride(true);  // takes it, does not consume it
  MouseWheelEvent e;
  e.tag = MouseWheelEvent::Vertical;
  e.delta = -2;
  e.point = {40, 40};
  frame->dispatchMouseWheelEvent(e);
  EXPECT_TRUE(e.handled);
  // 4 takes no wheel events: skipped, not an obstacle.
  EXPECT_EQ(take(), (Log{"2:MWHLSCRY:-2", "1:MWHLSCRY:-2"}));
  p4->setEnabled(false);
  MouseWheelEvent d = e;
  d.handled = false;
  frame->dispatchMouseWheelEvent(d);
  EXPECT_FALSE(d.handled);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(frame->dispatchPhase(), Frame::None);
}

TEST_F(FrameTest, ActivationMovesThePendingFocus) {
  p4->setFocusable(true);
  frame->setFocus(p4);  // inactive: pending only
  EXPECT_EQ(frame->focusOwner(), nullptr);
  EXPECT_TRUE(log.empty());
  frame->setActive(true);
  EXPECT_EQ(take(), (Log{"2:FCUSGAIN:4", "1:FCUSGAIN:4", "4:gained", "frame:FRAMACTI"}));
  EXPECT_TRUE(p4->hasFocus());
  frame->setFocus(p3);
  EXPECT_EQ(take(), (Log{"2:FCUSLOST:4", "1:FCUSLOST:4", "4:lost", "3:gained"}));
  frame->setActive(false);
  EXPECT_EQ(take(), (Log{"3:lost", "frame:FRAMDEAC"}));
  // Again: the pending focus, not the last owner.
  frame->setActive(true);
  EXPECT_EQ(frame->focusOwner(), p4);
  frame->setActive(true);  // no change: nothing
  take();
  EXPECT_EQ(Frame::focusedFrame(), frame.get());
  frame->setActive(false);
  EXPECT_EQ(Frame::focusedFrame(), nullptr);
}

TEST_F(FrameTest, DetachingForgetsFocusHoverAndGrab) {
  frame->setActive(true);
  p4->requestFocus();
  mouse(MouseEvent::Pressed, {40, 40}, L, 1);
  take();
  Ref<Component> keep2(p2), keep4(p4);
  // Removing 4's parent clears the focus and the hover; the grab is only dropped with itself.
  p2->remove(p4, false);
  EXPECT_EQ(take(), (Log{"2:FCUSLOST:4", "1:FCUSLOST:4", "4:lost", "frame:CHLDREMO:4"}));
  EXPECT_EQ(frame->grabComponent(), nullptr);
  EXPECT_EQ(frame->focusOwner(), nullptr);
  p2->add(Ref<Component>(keep4));
  EXPECT_EQ(take(), (Log{"frame:CHLDADDE:4"}));
  mouse(MouseEvent::Pressed, {150, 50}, L, 1);  // grab 3, hover 3
  p2->setFocusable(true);
  p2->requestFocus();
  take();
  p1->remove(p2, false);
  EXPECT_EQ(frame->focusOwner(), nullptr);
  EXPECT_EQ(frame->grabComponent(), p3);
  EXPECT_EQ(take(), (Log{"frame:CHLDREMO:4", "1:FCUSLOST:2", "2:lost", "frame:CHLDREMO:2"}));  // children first
}

TEST_F(FrameTest, KeysTabAndOwners) {
  frame->setActive(true);
  for (Probe* p : {p1, p2, p3, p4}) p->setKeyOverride(true);
  p2->setFocusable(true);
  p3->setFocusable(true);
  const KeyCode tab{0, 2, 0}, backTab{0, 2, ButtonState::Shift}, a{'A', 0, 0};
  // No focus owner: traversal starts at the first child.
  EXPECT_TRUE(key(KeyEvent::Down, tab));
  EXPECT_EQ(frame->focusOwner(), p2);
  EXPECT_FALSE(key(KeyEvent::Up, tab));  // the release moves nothing more
  EXPECT_EQ(frame->focusOwner(), p2);
  EXPECT_TRUE(key(KeyEvent::Down, tab));
  EXPECT_EQ(frame->focusOwner(), p3);
  EXPECT_TRUE(key(KeyEvent::Down, backTab));
  EXPECT_EQ(frame->focusOwner(), p2);
  take();
  p2->consumeKeys = true;
  EXPECT_TRUE(key(KeyEvent::Down, a));
  EXPECT_TRUE(key(KeyEvent::Down, tab));  // consumed by the owner: no traversal
  EXPECT_EQ(frame->focusOwner(), p2);
  EXPECT_EQ(take(), (Log{"2:KEY DOWN:65", "2:KEY DOWN:0"}));
  p2->setEnabled(false);  // a disabled owner gets no keys
  EXPECT_FALSE(key(KeyEvent::Down, a));
  EXPECT_TRUE(log.empty());
}

TEST_F(FrameTest, TextAndShortcuts) {
  frame->setActive(true);
  p4->setFocusable(true);
  p4->setInputOverride(true);
  p4->requestFocus();
  take();
  InputEvent in;
  in.tag = InputEvent::Text;
  in.text = U"x";
  p4->consumeText = true;
  frame->dispatchTextInput(in);
  EXPECT_TRUE(in.handled);
  EXPECT_EQ(take(), (Log{"4:text:x"}));

  const KeyCode f5{0, 44, 0};
  Log hits;
  frame->addKeyedListener(f5, [&](Component* c) { hits.push_back("frame:" + std::to_string(c->id())); }, 0);
  p2->addKeyedListener(f5, [&](Component* c) { hits.push_back("2:" + std::to_string(c->id())); }, 1);
  KeyEvent e;
  e.tag = KeyEvent::Down;
  e.key = f5;
  frame->dispatchShortcut(e);
  EXPECT_TRUE(e.handled);
  EXPECT_EQ(hits, (Log{"2:4"}));  // the focus owner's subtree first
  p4->releaseFocus();
  KeyEvent e2 = e;
  e2.handled = false;
  frame->dispatchShortcut(e2);
  EXPECT_EQ(hits, (Log{"2:4", "frame:0"}));
  KeyEvent up = e;
  up.tag = KeyEvent::Up;
  up.handled = false;
  frame->dispatchShortcut(up);  // only presses
  EXPECT_FALSE(up.handled);
}

TEST(FrameHostKeys, AMissingUserLocaleFallsBackToTheClassicOne) {
  // Its own process: the classification locale is made once, at the first host key.
  EXPECT_EXIT(
      {
        ::setenv("LC_ALL", "xx_YY.NOPE", 1);
        ::setenv("LANG", "xx_YY.NOPE", 1);
        auto f = KVLib::makeRef<Frame>();
        f->keyDown({'a', 0, 0});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameTest, HostKeys) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  frame->setActive(true);
  p4->setFocusable(true);
  p4->setKeyOverride(true);
  p4->setInputOverride(true);
  p4->requestFocus();
  take();
  struct Case {
    KeyCode stroke;
    Log expected;
  };
  const Case cases[] = {
      {{'a', 0, 0}, {"4:KEY DOWN:65", "4:text:a"}},
      {{'a', 0, ButtonState::Shift}, {"4:KEY DOWN:65", "4:text:A"}},
      {{'a', 0, ButtonState::Control}, {"4:KEY DOWN:65"}},
      {{0, 29, 0}, {"4:KEY DOWN:0", "4:text:5"}},  // keypad 5
      {{0, 7, 0}, {"4:KEY DOWN:0", "4:text: "}},
      {{0, 38, 0}, {"4:KEY DOWN:0", "4:text:."}},
      {{0, 34, 0}, {"4:KEY DOWN:0", "4:text:*"}},
      {{0, 44, 0}, {"4:KEY DOWN:0"}},  // F5: no text
      // Past ASCII, under UTF-8: upper-cased for the key, itself as text.
      {{0xe9, 0, 0}, {"4:KEY DOWN:201", "4:text:U+233"}},
      {{0x436, 0, 0}, {"4:KEY DOWN:1046", "4:text:U+1078"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.stroke.character) + "/" + std::to_string(k.stroke.special));
    EXPECT_FALSE(frame->keyDown(k.stroke));
    EXPECT_EQ(take(), k.expected);
  }
  EXPECT_FALSE(frame->keyUp({'a', 0, 0}));
  EXPECT_EQ(take(), (Log{"4:KEY UP:65"}));
  p4->consumeKeys = true;
  EXPECT_TRUE(frame->keyDown({'a', 0, 0}));
  EXPECT_EQ(take(), (Log{"4:KEY DOWN:65"}));
}

TEST_F(FrameTest, DeferredCallsRunOnALaterTick) {
  Log calls;
  frame->invokeLater([&] {
    calls.push_back("one");
    frame->invokeLater([&] { calls.push_back("queued while running"); });
  });
  frame->invokeLater([&] { calls.push_back("two"); });
  EXPECT_TRUE(calls.empty());
  Timer::advanceClock(10);
  EXPECT_EQ(calls, (Log{"one", "two"}));
  Timer::advanceClock(10);
  EXPECT_EQ(calls, (Log{"one", "two", "queued while running"}));
  // A throwing call drops the rest of its batch and passes on.
  frame->invokeLater([] { throw std::runtime_error("deferred"); });
  frame->invokeLater([&] { calls.push_back("dropped"); });
  EXPECT_THROW(Timer::advanceClock(10), std::runtime_error);
  Timer::advanceClock(10);
  EXPECT_EQ(calls.back(), "queued while running");
}

namespace {
struct Overlay : Frame::OverlayPainter {
  int calls = 0;
  void paintOverlay(Graphics&, const Rect&, Frame&) override { ++calls; }
};
} // namespace

TEST_F(FrameTest, PaintsWhiteThenTheTreeWithTheFocusRing) {
  p3->setBackground(KVLib::makeRef<SolidColor>(Color(0, 0, 255)));
  p3->setFocusable(true);
  frame->setActive(true);
  p3->requestFocus();
  Overlay overlay;
  frame->setOverlayPainter(&overlay);
  Graphics g(Size(200, 200), 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    frame->paint(g, Rect(10, 10, 10, 50));  // empty: nothing at all
    EXPECT_EQ(overlay.calls, 0);
    frame->paint(g, Rect(0, 0, 200, 200));
  }
  EXPECT_EQ(overlay.calls, 1);
  using KVUiTest::pixel;
  EXPECT_EQ(pixel(g, 190, 190).r, 255);  // the frame's white
  EXPECT_EQ(pixel(g, 150, 50).b, 255);   // 3's blue
  auto ring = pixel(g, 119, 50);         // the ring on 3's left edge, half over white
  EXPECT_EQ(ring.r, 255);
  EXPECT_LT(ring.g, 200);
  // Moving the focus repaints the ring's area.
  p3->releaseFocus();
  EXPECT_EQ(frame->focusOwner(), nullptr);
}
