/*
 * Drives TooltipSupport with made-up mouse events and a hand-moved clock, then checks its state
 * and a log of what was shown and hidden. The fixture is also the support's Host: it answers for
 * frame bounds, mouse position and tip texts, and hands out displays that write to the log instead
 * of drawing. A test sends events with move(), lets time pass with Timer::advanceClock() and
 * compares. Nothing waits on real time, so the delays can be checked to the last unit.
 */
#include <kvui/components/component.h>
#include <kvui/components/tooltipsupport.h>
#include <kvui/loop/runloop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;

namespace {

// Answers with an empty text and counts the calls, so a test can tell "asked and got nothing" from
// "never asked".
struct EmptyTip : TooltipProvider {
  int asked = 0;
  std::string tooltip(Component*, const Point&, Rect&) override {
    ++asked;
    return {};
  }
};

// A frame of 200 x 100 with tips "A" and "B" side by side and one that never answers.
struct Fixture : ::testing::Test, TooltipSupport::Host {
  struct Display : TooltipDisplay {
    explicit Display(std::vector<std::string>& l) : log(l) {}
    bool show(const Rect& r, std::string_view t) override {
      visible = true;
      std::ostringstream os;
      os << "show " << t << " " << r;
      log.push_back(os.str());
      return true;
    }
    void hide() override {
      // Logs only when something was showing, so a repeated hide adds no entry and tests can rely
      // on the log's size.
      if (visible) log.push_back("hide");
      visible = false;
    }
    bool isVisible() const override { return visible; }
    void setText(std::string_view) override {}
    std::vector<std::string>& log;
    bool visible = false;
  };

  Fixture() {
    // Must come before the first move: the delays started by the events then run only on
    // advanceClock().
    RunLoop::instance().useManualClock();
    // Rectangles are left, top, right, bottom, not width and height: a below is 50 wide and 30
    // high.
    root->setBounds({0, 0, 200, 100});
    a = root->add(KVLib::makeRef<Component>(1));
    a->setBounds({10, 10, 60, 40});
    a->setTooltip(std::string("A"));
    b = root->add(KVLib::makeRef<Component>(2));
    b->setBounds({100, 10, 150, 40});
    b->setTooltip(std::string("B"));
    e = root->add(KVLib::makeRef<Component>(3));
    e->setBounds({10, 50, 60, 90});
    e->setTooltip(KVLib::Ref<TooltipProvider>(empty.get()));
    plain = root->add(KVLib::makeRef<Component>(4));
    plain->setBounds({100, 50, 150, 90});
  }

  Rect frameBounds() const override { return {0, 0, 200, 100}; }
  Point mousePosition() const override { return mouse; }
  std::string tooltipOf(Component& c, const Point& p, Rect& area) override { return c.tooltip(p, area); }
  std::unique_ptr<TooltipDisplay> createDisplay() override { return std::make_unique<Display>(log); }

  // A move to p (frame coordinates) over c.
  void move(Component* c, Point p, std::uint64_t tag = MouseEvent::Moved, std::uint8_t button = 0) {
    // Set before the event goes out, so that mousePosition() already agrees with it if the support
    // asks while handling it.
    mouse = p;
    MouseEvent ev;
    ev.source = c;
    ev.tag = tag;
    ev.button = button;
    // Bounds space of c: its parent's coordinates.
    ev.point = Point(p.x - (c->parent() ? c->parent()->pointToRoot({0, 0}).x : 0),
                     p.y - (c->parent() ? c->parent()->pointToRoot({0, 0}).y : 0));
    support.mouseEvent(ev);
  }

  KVLib::Ref<EmptyTip> empty = KVLib::makeRef<EmptyTip>();
  KVLib::Ref<Component> root = KVLib::makeRef<Component>(9);
  // Plain pointers into the tree; root keeps the components alive.
  Component *a, *b, *e, *plain;
  Point mouse;
  std::vector<std::string> log;
  // Declared last, so it is destroyed first: a display it still holds refers to log, which must
  // outlive it.
  TooltipSupport support{*this, 1000};
};

using TooltipSupportTest = Fixture;

// Shows a text cut over its whole area, as a label too narrow for its text does.
struct CutText : Component {
  std::string cutText(const Point&, Rect& anchor) override {
    // The anchor is handed back in root coordinates, not in those of the component.
    anchor = rectToRoot(visibleRect());
    return "Resample at once";
  }
};

// Labels take no mouse: under a pointer over a component without a tip of its own (nor above it),
// the text shown cut below it tells itself whole; a tip of the component itself wins.
TEST_F(TooltipSupportTest, ATextShownCutUnderTheMouseTellsItselfWhole) {
  // The events below name plain as their source, not this child, so its text has to be found from
  // the mouse position.
  Component* cut = plain->add(KVLib::makeRef<CutText>());
  cut->setBounds({0, 0, 30, 20});
  move(plain, {110, 60}, MouseEvent::Entered);
  Timer::advanceClock(1000);
  // The cut child is 30 x 20 at the origin of plain, which is at (100, 50): 100 + 30 = 130 and 50
  // + 20 = 70.
  EXPECT_EQ(log, std::vector<std::string>{"show Resample at once [100, 50, 130, 70]"});
  // Still inside plain, but right of 130 and below 70, so outside the cut text.
  move(plain, {140, 80});
  move(plain, {140, 85});
  Timer::advanceClock(1000);
  EXPECT_EQ(log.back(), "hide") << "off the cut text: no tip";
  log.clear();
  plain->setTooltip(std::string("Plain"));
  move(plain, {112, 62}, MouseEvent::Entered);
  Timer::advanceClock(1000);
  ASSERT_FALSE(log.empty());
  // rfind from position 0 matches only at the start; the rectangle after the text is left open.
  EXPECT_EQ(log.back().rfind("show Plain", 0), 0u) << log.back();
}

TEST_F(TooltipSupportTest, RestingShowsAfterTheDelay) {
  move(a, {20, 20}, MouseEvent::Entered);
  EXPECT_EQ(support.state(), TooltipSupport::showPending);
  Timer::advanceClock(999);
  EXPECT_TRUE(log.empty());
  Timer::advanceClock(1);
  EXPECT_EQ(log, std::vector<std::string>{"show A [10, 10, 60, 40]"});
  EXPECT_EQ(support.state(), TooltipSupport::justShown);
  Timer::advanceClock(100);
  EXPECT_EQ(support.state(), TooltipSupport::shown);
  EXPECT_FALSE(support.timer().running());
}

TEST_F(TooltipSupportTest, MovingToAnotherTipShowsItSoon) {
  move(a, {20, 20}, MouseEvent::Entered);
  // 1000 until the tip shows and 100 more to get from justShown to shown.
  Timer::advanceClock(1100);
  move(b, {110, 20});
  EXPECT_EQ(support.state(), TooltipSupport::showPending);
  EXPECT_EQ(support.current(), b);
  // With a tip already up, 50 is enough instead of the full 1000, and the log has no "hide"
  // between the two.
  Timer::advanceClock(50);
  EXPECT_EQ(log, (std::vector<std::string>{"show A [10, 10, 60, 40]", "show B [100, 10, 150, 40]"}));
}

TEST_F(TooltipSupportTest, JitterKeepsAndMovesHide) {
  move(a, {20, 20}, MouseEvent::Entered);
  Timer::advanceClock(1100);
  // One unit off the resting point in each direction is tolerated; the next move, 4 to the right
  // of it, starts the hiding.
  move(a, {21, 19});
  EXPECT_EQ(support.state(), TooltipSupport::shown);
  move(a, {24, 19});
  EXPECT_EQ(support.state(), TooltipSupport::hidePending);
  // The hide delay is 200: nothing at 199, hidden one later.
  Timer::advanceClock(199);
  EXPECT_EQ(log.size(), 1u);
  Timer::advanceClock(1);
  EXPECT_EQ(log.back(), "hide");
  EXPECT_EQ(support.state(), TooltipSupport::idle);
}

TEST_F(TooltipSupportTest, EmptyTextIsAskedAgainAndNeverShown) {
  move(e, {20, 60}, MouseEvent::Entered);
  Timer::advanceClock(1000);
  EXPECT_EQ(empty->asked, 1);
  Timer::advanceClock(500);
  // Asked once at 1000, then every 100 up to 1500: 1 + 5 = 6. The state stays showPending
  // throughout.
  EXPECT_EQ(empty->asked, 6);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(support.state(), TooltipSupport::showPending);
}

TEST_F(TooltipSupportTest, RemovingTheHoveredTreeCancels) {
  auto holder = root->add(KVLib::makeRef<Component>(5));
  holder->setBounds({0, 0, 200, 100});
  auto inner = holder->add(KVLib::makeRef<Component>(6));
  inner->setBounds({160, 60, 190, 90});
  inner->setTooltip(std::string("I"));
  move(inner, {170, 70}, MouseEvent::Entered);
  EXPECT_EQ(support.state(), TooltipSupport::showPending);
  support.componentRemoved(b); // not an ancestor
  EXPECT_EQ(support.current(), inner);
  // Only the support is told; current() is inner, a child of holder, so the removal of an ancestor
  // has to clear it too.
  support.componentRemoved(holder);
  EXPECT_EQ(support.current(), nullptr);
  EXPECT_EQ(support.state(), TooltipSupport::idle);
  // Well past the delay, to prove that the pending show is really cancelled.
  Timer::advanceClock(3000);
  EXPECT_TRUE(log.empty());
}

TEST_F(TooltipSupportTest, PressDismissesUntilTheMouseLeavesAndComesBack) {
  move(a, {20, 20}, MouseEvent::Entered);
  Timer::advanceClock(1100);
  move(a, {20, 20}, MouseEvent::Pressed, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"show A [10, 10, 60, 40]", "hide"}));
  move(a, {30, 25});
  move(a, {40, 30});
  // Three times the delay, yet moves within a bring nothing back after the press.
  Timer::advanceClock(3000);
  EXPECT_EQ(log.size(), 2u);
  // Out over a component without a tip, then back.
  move(plain, {110, 60});
  EXPECT_EQ(support.current(), nullptr);
  move(a, {20, 20});
  Timer::advanceClock(1000);
  EXPECT_EQ(log.back(), "show A [10, 10, 60, 40]");
}

TEST_F(TooltipSupportTest, KeysAndDragsHideThroughTheFrame) {
  move(a, {20, 20}, MouseEvent::Entered);
  // No time has passed, so the tip is still pending: this cancels the wait and stops the timer
  // without anything having been shown.
  support.hideToolTip();
  EXPECT_EQ(support.state(), TooltipSupport::idle);
  EXPECT_FALSE(support.timer().running());
  // Idle: a button event is handled as a move (the same component stays current).
  move(a, {20, 20}, MouseEvent::Pressed, 1);
  EXPECT_EQ(support.state(), TooltipSupport::idle);
}

} // namespace
