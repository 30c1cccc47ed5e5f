/*
 * Checks where a popup is placed and what ends its run, without opening a window. A small
 * component tree with two buttons stands in for the popup's content, and a PopupRun is attached to
 * it for as long as a block lasts. Key and mouse events are built by hand and passed straight to
 * the components. The run reports its end through a callback that appends the status to a list, 1
 * for accepted and 2 for cancelled, and the tests compare that list. The tree has to outlive the
 * run attached to it.
 */
#include <kvui/widgets/button.h>
#include <kvui/widgets/popuprun.h>

#include "fonttest.h"
#include "widgettest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using PopupRunTest = FontTest;

TEST_F(PopupRunTest, PlacementStaysOnTheDesktop) {
  const Size desktop(1000, 800);
  struct Case { const char* name; Point anchor; std::optional<Point> owner; int mode; std::optional<Point> offset; Rect want; };
  // A 200 x 100 popup at x 830 would end at 1030, so it moves left by 30 to 800; at y 750 it would
  // end at 850 and moves up to 700. The owner's position is added in mode 15, giving 50 + 10 = 60,
  // but not in mode 0x80.
  const Case cases[] = {
      {"fits", {100, 100}, std::nullopt, 15, std::nullopt, {100, 100, 300, 200}},
      {"30 past the right edge", {830, 100}, std::nullopt, 15, std::nullopt, {800, 100, 1000, 200}},
      {"negative position", {-20, -5}, std::nullopt, 15, std::nullopt, {0, 0, 200, 100}},
      {"owner position added", {10, 10}, Point(50, 60), 15, std::nullopt, {60, 70, 260, 170}},
      {"popup windows stay relative", {10, 10}, Point(50, 60), 0x80, std::nullopt, {10, 10, 210, 110}},
      {"offset", {10, 10}, std::nullopt, 0x80, Point(5, -3), {15, 7, 215, 107}},
      {"past the bottom", {10, 750}, std::nullopt, 15, std::nullopt, {10, 700, 210, 800}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(placePopup(k.anchor, {200, 100}, k.owner, k.mode, k.offset, desktop), k.want) << k.name;
  // Larger than the desktop: the left and top edges show.
  EXPECT_EQ(placePopup({500, 500}, {1200, 900}, std::nullopt, 15, std::nullopt, desktop), Rect(0, 0, 1200, 900));
}

struct Popup {
  Popup() {
    root = KVLib::makeRef<Component>();
    ok = static_cast<Button*>(root->add(KVLib::makeRef<Button>("OK", 0, StyleFlags::Standard)));
    cancel = static_cast<Button*>(root->add(KVLib::makeRef<Button>("Cancel", 0, StyleFlags::Standard)));
  }
  // Dispatch begins at the component given as focus, so a test can send a key from either button
  // or from the root. The result tells whether anything took it.
  static bool key(Component& focus, std::uint8_t special) {
    KeyEvent e;
    e.source = &focus;
    e.tag = KeyEvent::Down;
    e.key.special = special;
    Component::dispatchShortcut(&focus, e);
    return e.handled;
  }
  // One event object serves for both halves, with the buttons cleared for the release. It goes
  // directly to the button, with no search for what lies under the pointer.
  static void click(Button& b) {
    MouseEvent e;
    e.source = &b;
    e.tag = MouseEvent::Pressed;
    e.button = 1;
    e.state = ButtonState::Left;
    b.processMouseEvent(e);
    e.tag = MouseEvent::Released;
    e.state = 0;
    b.processMouseEvent(e);
  }
  KVLib::Ref<Component> root;
  Button* ok;
  Button* cancel;
  std::vector<int> exits;
  // Captures `this`, so a Popup must stay where it was built: a copy would still report into the
  // first one's list.
  PopupRun::Exit exit = [this](PopupRun::Status s) { exits.push_back(s); };
};

TEST_F(PopupRunTest, ButtonsAndKeysEndTheRun) {
  struct Case { const char* name; std::function<void(Popup&)> act; std::vector<int> exits; };
  // The disabled cases are not symmetrical: Return needs an enabled OK and otherwise reports
  // nothing, while Escape gives 2 even with Cancel disabled. In the last case Escape has already
  // ended the run, so the click adds no second status.
  const Case cases[] = {
      {"OK", [](Popup& p) { Popup::click(*p.ok); }, {1}},
      {"Cancel", [](Popup& p) { Popup::click(*p.cancel); }, {2}},
      {"Return", [](Popup& p) { Popup::key(*p.cancel, 4); }, {1}},
      {"key 19", [](Popup& p) { Popup::key(*p.root, 19); }, {1}},
      {"Return with OK disabled", [](Popup& p) { p.ok->setEnabled(false); Popup::key(*p.cancel, 4); }, {}},
      {"Escape with Cancel disabled", [](Popup& p) { p.cancel->setEnabled(false); Popup::key(*p.ok, 6); }, {2}},
      {"only the first end counts", [](Popup& p) { Popup::key(*p.ok, 6); Popup::click(*p.ok); }, {2}},
  };
  for (const auto& k : cases) {
    Popup p;
    // Declared after p, so it is destroyed first, while the buttons and the callback still exist.
    PopupRun run(*p.root, p.ok, p.cancel, 0, p.exit);
    k.act(p);
    EXPECT_EQ(p.exits, k.exits) << k.name;
  }
}

TEST_F(PopupRunTest, TurningAwayEndsOnlyNonModalRuns) {
  Popup p;
  {
    // Type 0 is modal, and 1 below is not. Both buttons may be null; such a run can still be ended
    // by the focus.
    PopupRun modal(*p.root, nullptr, nullptr, 0, p.exit);
    modal.deactivated(false);
    modal.ownerActivated();
    EXPECT_TRUE(p.exits.empty());
  }
  {
    PopupRun run(*p.root, nullptr, nullptr, 1, p.exit);
    run.deactivated(true);  // a nested popup took the focus
    EXPECT_TRUE(p.exits.empty());
    run.deactivated(false);
    EXPECT_EQ(p.exits, std::vector<int>{1});
  }
  p.exits.clear();
  {
    // A run ends only once, so the owner's activation needs a new one.
    PopupRun run(*p.root, nullptr, nullptr, 1, p.exit);
    run.ownerActivated();
    EXPECT_EQ(run.status(), PopupRun::accepted);
  }
}

TEST_F(PopupRunTest, RunsAgainAndLeavesNothingBehind) {
  Popup p;
  {
    PopupRun first(*p.root, p.ok, p.cancel, 0, p.exit);
    Popup::click(*p.ok);
  }
  // After the run its listeners and keys are gone.
  Popup::click(*p.ok);
  // No binding is left to take the key, and the click before it added nothing to exits.
  EXPECT_FALSE(Popup::key(*p.ok, 4));
  EXPECT_EQ(p.exits, std::vector<int>{1});
  std::vector<int> second;
  {
    PopupRun again(*p.root, p.ok, p.cancel, 0, [&](PopupRun::Status s) { second.push_back(s); });
    // The same tree serves a second run, which reports to its own callback only: 2 lands in second
    // and exits keeps its single 1.
    EXPECT_TRUE(Popup::key(*p.ok, 6));
  }
  EXPECT_EQ(second, std::vector<int>{2});
  EXPECT_EQ(p.exits, std::vector<int>{1});
}

} // namespace
