// Menu tracking in real windows under Xvfb, driven through XTEST: keys, hover with a submenu that
// opens after resting, a click in the submenu, Escape.
#include <kvui/loop/runloop.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/menuwindows.h>
#include <kvui/widgets/popupmenu.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// Steps run one after another from inside the menu's loop.
struct Script {
  // Starting the timer here runs nothing yet: steps fire only while a loop runs, so a Script is
  // built before MenuWindows::track and works from inside it. A step that needs the menu to have
  // handled the one before gets its own entry, since a whole interval passes between two entries.
  explicit Script(std::vector<std::function<void()>> s, std::uint64_t every = 80)
      : steps(std::move(s)), timer([this] { next(); }, every) {
    timer.start();
  }
  void next() {
    // The index moves on before the step is called, so `at` counts the steps started. When track
    // returns, the ticks stop with it, and `at` shows how far the script got. If the steps run out
    // with the menu still up, dismissing it lets track return and the expectation fail.
    if (at < steps.size()) steps[at++]();
    else if (MenuWindows::open()) MenuWindows::dismiss();  // never hang
  }
  std::vector<std::function<void()>> steps;
  std::size_t at = 0;
  // Declared last so that it is destroyed first, before the steps its callback reads through
  // `this`.
  Timer timer;
};

class MenuWindowsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new XServer();
    // An empty string means the server runs; anything else is the reason each SetUp gives for
    // skipping.
    why = server->start();
    anchor = new UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
    delete server;
    server = nullptr;
  }
  static inline UiResourceAchor* anchor = nullptr;
  void SetUp() override {
    // The skip leaves SetUp at once, with owner still 0 and the menu empty. TearDown runs all the
    // same, which is why it checks owner before destroying it.
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    owner = server->hostWindow(640, 480);
    // [A, B, Sub [x, y], C]
    auto add = [](PopupMenu& m, const char* c, int id) -> PopupMenu::Entry& {
      PopupMenu::Entry e;
      e.caption = c;
      e.identifier = id;
      // Don't keep the returned reference across another add to the same menu, because growing the
      // entries may move them. The one to "Sub" is last used before "C" goes in.
      m.entries.push_back(std::move(e));
      return m.entries.back();
    };
    add(menu, "A", 0);
    add(menu, "B", 1);
    auto& s = add(menu, "Sub", 2);
    // Identifiers run through both levels and are not positions: x is 3 and y is 4, so "C" has
    // identifier 5 though it sits at index 3. The tests compare what track returns with these
    // identifiers, while middle() and entryRect() take indices.
    s.submenu = std::make_unique<PopupMenu>();
    add(*s.submenu, "x", 3);
    add(*s.submenu, "y", 4);
    add(menu, "C", 5);
  }
  void TearDown() override {
    if (server && server->host && owner) server->destroy(owner);
    pumpFor(20);
  }
  void tap(const char* key) {
    std::uint8_t k = keycodeFor(*server, key);
    server->key(k, true);
    server->key(k, false);
  }
  // The middle of an entry of a level placed at origin (owner coordinates = root here).
  static Point middle(const PopupMenu& m, std::size_t i, Point origin) {
    // entryRect is relative to the menu's own corner, so the level's origin is added. An entry
    // from y 20 to 40 in a menu placed at y 20 gives 20 + 30 = 50.
    const Rect r = MenuView(m).entryRect(i);
    return {origin.x + (r.x1 + r.x2) / 2, origin.y + (r.y1 + r.y2) / 2};
  }
  void moveTo(Point p) { server->moveTo(int(p.x), int(p.y)); }

  static XServer* server;
  static std::string why;
  xcb_window_t owner = 0;
  PopupMenu menu;
  const Point at{20, 20};
  // Given both to track and to placeSubmenu. The two must agree, or the submenu would open
  // somewhere other than where the tests send the pointer.
  const Rect desktop{0, 0, 1280, 800};
};

XServer* MenuWindowsTest::server = nullptr;
std::string MenuWindowsTest::why;

TEST_F(MenuWindowsTest, KeysWalkIntoTheSubmenuAndChoose) {
  // The first Down takes "A", so three reach "Sub". Right opens the submenu with "x" already
  // current, and one more Down gives "y", identifier 4.
  Script s({[&] { tap("Down"); }, [&] { tap("Down"); }, [&] { tap("Down"); }, [&] { tap("Right"); },
            [&] { tap("Down"); }, [&] { tap("Return"); }});
  EXPECT_EQ(MenuWindows::track(owner, at, menu, desktop), 4);
}

TEST_F(MenuWindowsTest, HoverOpensTheSubmenuAndAClickChooses) {
  const Rect sub = MenuView(menu).entryRect(2).translated(at);
  // The test works out the submenu's place itself, from the root rectangle of "Sub", because the
  // pointer has to be sent there by coordinates.
  const Point subOrigin = MenuTracker::placeSubmenu(sub, MenuView(*menu.entries[2].submenu).size(), desktop);
  // The empty steps only let time pass with the pointer still. Eight of them put nine intervals of
  // 80, 720 in all, between reaching "Sub" and moving into the submenu.
  Script s({[&] { moveTo(middle(menu, 1, at)); }, [&] { moveTo(middle(menu, 2, at)); }, [] {}, [] {}, [] {},
            [] {}, [] {}, [] {}, [] {}, [] {},  // rest on "Sub" until it opens
            [&] { moveTo(middle(*menu.entries[2].submenu, 1, subOrigin)); },
            [&] {
              server->button(1, true);
              server->button(1, false);
            }});
  EXPECT_EQ(MenuWindows::track(owner, at, menu, desktop), 4);
}

TEST_F(MenuWindowsTest, NoRoomOnTheRightOpensTheSubmenuToTheLeft) {
  const Size size = MenuView(menu).size();
  // Leaves 2 units between the menu's right edge and the desktop's: edge.x + size.w is 1278 of
  // 1280, too little for the submenu.
  const Point edge(desktop.x2 - size.w - 2, 20);
  const Rect sub = MenuView(menu).entryRect(2).translated(edge);
  const Size subSize = MenuView(*menu.entries[2].submenu).size();
  const Point subOrigin = MenuTracker::placeSubmenu(sub, subSize, desktop);
  // Checked before the menu runs: if the submenu were placed to the right, the click below would
  // say nothing about the left side.
  ASSERT_LT(subOrigin.x, edge.x);
  Script s({[&] { moveTo(middle(menu, 2, edge)); }, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
            [&] { moveTo(middle(*menu.entries[2].submenu, 0, subOrigin)); },
            [&] {
              server->button(1, true);
              server->button(1, false);
            }});
  EXPECT_EQ(MenuWindows::track(owner, edge, menu, desktop), 3);
}

TEST_F(MenuWindowsTest, EscapeClosesOneLevelAtATime) {
  bool stillOpen = false;
  // Up from no selection starts at the last entry, so two of them go "C", then "Sub". The first
  // Escape takes away only the submenu. The state is read one step later, once the key has been
  // handled, and the second Escape then ends the tracking with no choice.
  Script s({[&] { tap("Up"); }, [&] { tap("Up"); }, [&] { tap("Right"); }, [&] { tap("Escape"); },
            [&] { stillOpen = MenuWindows::open(); }, [&] { tap("Escape"); }});
  EXPECT_EQ(MenuWindows::track(owner, at, menu, desktop), std::nullopt);
  EXPECT_TRUE(stillOpen);
  // All six steps ran, so the menu did not close before the second Escape.
  EXPECT_EQ(s.at, 6u);
}

} // namespace

namespace {

TEST_F(MenuWindowsTest, APressOutsideEveryLevelClosesTheMenuAndOneOnTheSubmenuChooses) {
  // On the owner beside the menu: nothing is chosen, the script stops there.
  {
    // (600, 400) is still inside the 640 x 480 owner but far from the menu at (20, 20), so the
    // press lands on a window of the same program.
    Script s({[&] { moveTo({600, 400}); },
              [&] {
                server->button(1, true);
                server->button(1, false);
              }});
    EXPECT_EQ(MenuWindows::track(owner, at, menu, desktop), std::nullopt);
    // The press ended the tracking: no later tick ran.
    EXPECT_EQ(s.at, 2u);
  }
  // With the submenu open (the keyboard opened it), a click on its entry still reaches it.
  const Rect sub = MenuView(menu).entryRect(2).translated(at);
  const Point subOrigin = MenuTracker::placeSubmenu(sub, MenuView(*menu.entries[2].submenu).size(), desktop);
  Script t({[&] { tap("Down"); }, [&] { tap("Down"); }, [&] { tap("Down"); }, [&] { tap("Right"); },
            [&] { moveTo(middle(*menu.entries[2].submenu, 0, subOrigin)); },
            [&] {
              server->button(1, true);
              server->button(1, false);
            }});
  EXPECT_EQ(MenuWindows::track(owner, at, menu, desktop), 3);
}

} // namespace
