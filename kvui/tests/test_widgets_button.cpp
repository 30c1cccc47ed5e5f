#include <kvui/loop/runloop.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/button.h>

#include "fonttest.h"
#include "widgettest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct ButtonTest : FontTest {
  static void mouse(Button& b, std::uint64_t tag, std::uint8_t button = 0, std::uint16_t state = 0) {
    MouseEvent e;
    e.source = &b;
    e.tag = tag;
    e.button = button;
    e.state = state;
    b.processMouseEvent(e);
  }
  static bool key(Button& b, std::uint64_t tag, std::uint8_t special) {
    KeyEvent e;
    e.source = &b;
    e.tag = tag;
    e.key.special = special;
    b.processKeyEvent(e);
    return e.handled;
  }
  static void click(Button& b) {
    mouse(b, MouseEvent::Pressed, 1, ButtonState::Left);
    mouse(b, MouseEvent::Released, 1, 0);
  }
};

// Action calls, each with whether the model was armed, and the widget events.
struct Watch {
  explicit Watch(Button& b)
      : action(b.addActionListener([this, &b] { calls.push_back(b.model()->isArmed() ? "armed" : "disarmed"); })),
        widget(b.addListener([this](const Event::Object<Component>& e) { events.push_back(tagName(e.tag)); })) {}
  std::vector<std::string> calls, events;
  Event::Registration action, widget;
};

TEST_F(ButtonTest, PressAndReleaseByModel) {
  using S = std::vector<std::string>;
  struct Case { const char* name; std::uint32_t flags; int clicks; S calls; };
  Case cases[] = {
      {"press model: value follows the press", 0, 1, {"armed", "armed"}},
      {"standard: one pulse on release", StyleFlags::Standard, 1, {"armed"}},
      {"toggle: one call per transition", StyleFlags::Toggle, 2, {"armed", "armed"}},
      {"sticky: latches once", StyleFlags::Sticky, 2, {"armed"}},
  };
  for (auto& k : cases) {
    auto b = KVLib::makeRef<Button>("OK", 0, k.flags);
    Watch w(*b);
    for (int i = 0; i < k.clicks; ++i) click(*b);
    EXPECT_EQ(w.calls, k.calls) << k.name;
    EXPECT_FALSE(b->editing()) << k.name;
    EXPECT_EQ(w.events.front(), "EDITBEGI") << k.name;
    EXPECT_EQ(w.events.back(), "EDITEND ") << k.name;
  }
}

TEST_F(ButtonTest, ReleaseOutsideFiresNothingUntilTheMouseComesBack) {
  auto b = KVLib::makeRef<Button>("OK", 0, StyleFlags::Standard);
  Watch w(*b);
  mouse(*b, MouseEvent::Pressed, 1, ButtonState::Left);
  EXPECT_EQ(b->paintState(), 2);
  mouse(*b, MouseEvent::Exited, 0, ButtonState::Left);
  EXPECT_EQ(b->paintState(), 0);
  mouse(*b, MouseEvent::Released, 1, 0);
  EXPECT_TRUE(w.calls.empty());
  EXPECT_EQ(w.events, (std::vector<std::string>{"EDITBEGI", "EDITEND "}));
  mouse(*b, MouseEvent::Pressed, 1, ButtonState::Left);
  mouse(*b, MouseEvent::Exited, 0, ButtonState::Left);
  mouse(*b, MouseEvent::Entered, 0, ButtonState::Left);
  mouse(*b, MouseEvent::Released, 1, 0);
  EXPECT_EQ(w.calls, std::vector<std::string>{"armed"});
}

TEST_F(ButtonTest, OtherButtonsAndAPressThatDisables) {
  auto b = KVLib::makeRef<Button>("OK", 0, 0);
  Watch w(*b);
  mouse(*b, MouseEvent::Pressed, 3, ButtonState::Right);
  EXPECT_TRUE(w.events.empty());
  // An action that disables the button ends the press at once.
  auto off = b->addActionListener([&] { b->setEnabled(false); });
  mouse(*b, MouseEvent::Pressed, 1, ButtonState::Left);
  EXPECT_FALSE(b->editing());
  EXPECT_FALSE(b->model()->isArmed());
  EXPECT_FALSE(b->model()->isPressed());
  EXPECT_EQ(w.events.back(), "EDITEND ");
}

TEST_F(ButtonTest, SpaceActsLikeAClick) {
  auto b = KVLib::makeRef<Button>("OK", 0, StyleFlags::Standard);
  Watch w(*b);
  EXPECT_FALSE(key(*b, KeyEvent::Down, 4));  // Return is no button key
  EXPECT_TRUE(w.events.empty());
  EXPECT_TRUE(key(*b, KeyEvent::Down, 7));
  EXPECT_TRUE(b->editing());
  EXPECT_TRUE(key(*b, KeyEvent::Up, 7));
  EXPECT_EQ(w.calls, std::vector<std::string>{"armed"});
  EXPECT_FALSE(b->editing());
  EXPECT_TRUE(key(*b, KeyEvent::Down, 19));
  EXPECT_TRUE(key(*b, KeyEvent::Up, 19));
  EXPECT_EQ(w.calls.size(), 2u);
}

TEST_F(ButtonTest, RepeatOnTheManualClock) {
  RunLoop::instance().useManualClock();
  auto b = KVLib::makeRef<Button>("+", 0, StyleFlags::Repeat);
  Watch w(*b);
  mouse(*b, MouseEvent::Pressed, 1, ButtonState::Left);
  EXPECT_EQ(w.calls.size(), 1u);
  Timer::advanceClock(159);
  EXPECT_EQ(w.calls.size(), 1u);
  Timer::advanceClock(1);  // first repeat after 160 ms
  EXPECT_EQ(w.calls.size(), 2u);
  Timer::advanceClock(500 * 3);  // three more at the full period
  EXPECT_EQ(w.calls.size(), 5u);
  mouse(*b, MouseEvent::Released, 1, 0);
  Timer::advanceClock(5000);
  EXPECT_EQ(w.calls.size(), 5u);
  EXPECT_FALSE(b->isSelected());
}

TEST_F(ButtonTest, SelectionStateAndViewState) {
  auto b = KVLib::makeRef<Button>("On", 0, StyleFlags::Toggle);
  Watch w(*b);
  EXPECT_EQ(*b->saveState(), std::vector<std::uint8_t>{0});
  b->restoreState({1});
  EXPECT_TRUE(b->isSelected());
  EXPECT_EQ(b->paintState(), 2);
  EXPECT_EQ(w.calls, std::vector<std::string>{"armed"});
  b->setSelected(true);  // equal value: nothing fires
  EXPECT_EQ(w.calls.size(), 1u);
  b->restoreState({});
  EXPECT_TRUE(b->isSelected());
  EXPECT_FALSE(b->model()->isArmed());
}

TEST_F(ButtonTest, SideBackgroundLayout) {
  auto b = KVLib::makeRef<Button>("Text", 0, StyleFlags::IconLeft);
  auto bg = KVLib::makeRef<Sized>(20, 30);
  b->setBackground(bg);
  const Size c = b->content()->minimalSize();
  EXPECT_EQ(b->minimalSize(), Size(20 + c.w, std::max(30.0, c.h)));
  b->setBounds({0, 0, 100, 40});
  b->pack();
  EXPECT_EQ(b->content()->bounds(), Rect(20, 0, 100, 40));
  Graphics g(100, 40, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    b->paintComponent(g);
  }
  ASSERT_EQ(bg->painted.size(), 1u);
  EXPECT_EQ(bg->painted[0].r, Rect(0, 5, 20, 35));
  std::ostringstream os;
  os << *b;
  EXPECT_EQ(os.str().find("ui-button"), std::string::npos);
}

struct Members {
  explicit Members(KVLib::Ref<ButtonGroup> g, int n = 3) {
    for (int i = 0; i < n; ++i) {
      buttons.push_back(KVLib::makeRef<Button>(std::to_string(i), 0, StyleFlags::Sticky));
      buttons.back()->setGroup(g);
    }
  }
  std::vector<bool> selected() const {
    std::vector<bool> s;
    for (auto& b : buttons) s.push_back(b->isSelected());
    return s;
  }
  std::vector<KVLib::Ref<Button>> buttons;
};

TEST_F(ButtonTest, GroupNumbersMembersAndFollowsItsModel) {
  auto m = std::make_shared<Holder>(Value(std::uint64_t(0)));
  auto g = KVLib::makeRef<ButtonGroup>(m);
  Members ms(g);
  EXPECT_EQ(g->memberCount(), 3u);
  EXPECT_EQ(ms.selected(), (std::vector<bool>{true, false, false}));
  m->setValue(Value(std::uint64_t(1)));
  EXPECT_EQ(ms.selected(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(g->current(), ms.buttons[1]->model().get());
  // Another held type does not select on a change...
  m->setValue(Value(std::int64_t(2)));
  EXPECT_EQ(ms.selected(), (std::vector<bool>{false, true, false}));
  // ...but a joining member compares texts.
  auto late = KVLib::makeRef<Button>("late", 0, StyleFlags::Sticky);
  late->setGroup(g, Value(std::uint64_t(2)));
  EXPECT_TRUE(late->isSelected());
  EXPECT_FALSE(ms.buttons[1]->isSelected());
  // Clicking a member writes its value into the model.
  click(*ms.buttons[0]);
  EXPECT_EQ(m->value(), Value(std::uint64_t(0)));
  EXPECT_EQ(ms.selected(), (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(late->isSelected());
}

// A member reports its activation like a lone button, whatever the group ties the choice to, and
// however late its action listener came.
TEST_F(ButtonTest, GroupedMembersReportTheirActions) {
  using S = std::vector<std::string>;
  struct Case { const char* name; std::function<KVLib::Ref<ButtonGroup>()> group; };
  Case cases[] = {
      {"no model", [] { return KVLib::makeRef<ButtonGroup>(); }},
      {"a value model", [] { return KVLib::makeRef<ButtonGroup>(std::make_shared<Holder>(Value(std::uint64_t(0)))); }},
      {"a list selection", [] { return KVLib::makeRef<ButtonGroup>(makeListSelection()); }},
  };
  for (auto& k : cases) {
    auto g = k.group();
    Members ms(g);
    std::vector<std::unique_ptr<Watch>> ws;
    for (auto& b : ms.buttons) ws.push_back(std::make_unique<Watch>(*b));
    click(*ms.buttons[1]);
    EXPECT_EQ(ms.selected(), (std::vector<bool>{false, true, false})) << k.name;
    EXPECT_EQ(ws[1]->calls, S{"armed"}) << k.name;
    EXPECT_TRUE(ws[0]->calls.empty()) << k.name << ": a member deselected by the group was not clicked";
    EXPECT_TRUE(key(*ms.buttons[2], KeyEvent::Down, 7));
    EXPECT_TRUE(key(*ms.buttons[2], KeyEvent::Up, 7));
    EXPECT_EQ(ws[2]->calls, S{"armed"}) << k.name;
    EXPECT_EQ(ws[1]->calls.size(), 1u) << k.name;
    EXPECT_EQ(ms.selected(), (std::vector<bool>{false, false, true})) << k.name;
    for (auto& b : ms.buttons) EXPECT_FALSE(b->model()->isArmed()) << k.name;
    if (g->model()) {
      EXPECT_EQ(g->model()->value().toString(), "2") << k.name;
    }
  }
}

TEST_F(ButtonTest, JoiningWhileSelectedAndLeaving) {
  auto g = KVLib::makeRef<ButtonGroup>();
  Members ms(g, 1);
  ms.buttons[0]->setSelected(true);
  auto other = KVLib::makeRef<Button>("x", 0, StyleFlags::Sticky);
  other->setSelected(true);
  other->setGroup(g);
  EXPECT_FALSE(other->isSelected());
  EXPECT_TRUE(ms.buttons[0]->isSelected());
  // A member that goes leaves the group first.
  other.reset();
  EXPECT_EQ(g->memberCount(), 1u);
  ms.buttons[0]->setGroup(nullptr);
  EXPECT_EQ(g->memberCount(), 0u);
  EXPECT_EQ(g->current(), nullptr);
}

} // namespace

namespace {

TEST_F(ButtonTest, GroupOverAListSelection) {
  auto selection = makeListSelection();
  auto g = KVLib::makeRef<ButtonGroup>(selection);
  Members ms(g);
  selection->select(2, ListSelectionModel::Replace);
  EXPECT_EQ(ms.selected(), (std::vector<bool>{false, false, true}));
  click(*ms.buttons[1]);
  EXPECT_EQ(selection->lead(), 1u);
  EXPECT_EQ(ms.selected(), (std::vector<bool>{false, true, false}));
}

} // namespace
