// Check boxes and radio buttons without a window: toggling, shared models, style names, the
// radio button's stickiness, exclusive groups, the box's side and its painted frame and state.
#include <kvui/graphics/graphics.h>
#include <kvui/models/simplemodel.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/radiobutton.h>

#include "controltest.h"
#include <sstream>
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using CheckboxTest = FontTest;

void click(Button& b) {
  mouse(b, MouseEvent::Pressed, {}, 1, ButtonState::Left);
  mouse(b, MouseEvent::Released, {}, 1, 0);
}

TEST_F(CheckboxTest, ClicksToggleTheOwnModel) {
  auto c = KVLib::makeRef<Checkbox>("Loop", 0, StyleFlags{});
  EventLog log(*c, c->model().get());
  int actions = 0;
  auto reg = c->addActionListener([&] { ++actions; });
  EXPECT_FALSE(c->isSelected());
  click(*c);
  EXPECT_TRUE(c->isSelected());
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG true", "EDITEND "}));
  click(*c);
  EXPECT_FALSE(c->isSelected());
  EXPECT_EQ(actions, 2);
  EXPECT_EQ(c->classNames(), std::vector<std::string>{"ui-checkbox"});
  std::ostringstream printed;
  printed << *c;
  EXPECT_EQ(printed.str(), "{checkbox.ui-checkbox}");
  EXPECT_TRUE(c->hasStyleFlag(Checkbox::addedFlags));
  EXPECT_FALSE(static_cast<UseStyleFlags&>(static_cast<Label&>(*c->content())).hasStyleFlag(StyleFlags::Toggle));

  // A model that holds no boolean text refuses it.
  SimpleModel<bool> own;
  EXPECT_THROW(own.setValue(Value(std::string("maybe"))), std::bad_cast);
  own.setValue(Value(std::string("true")));
  EXPECT_EQ(own.value(), Value(true));
}

TEST_F(CheckboxTest, ASharedModelSetElsewhereShowsTheTick) {
  auto shared = std::make_shared<SimpleModel<bool>>(false);
  auto a = KVLib::makeRef<Checkbox>(shared, "A", 0, StyleFlags{});
  auto b = KVLib::makeRef<Checkbox>(shared, KVLib::makeRef<Label>("B", 0, 0), StyleFlags{});
  shared->setValue(Value(true));
  EXPECT_TRUE(a->isSelected());
  EXPECT_TRUE(b->isSelected());
  click(*a);
  EXPECT_FALSE(b->isSelected());
}

TEST_F(CheckboxTest, ButtonRulesDoNotReachIt) {
  auto root = KVLib::makeRef<Component>();
  auto* c = static_cast<Checkbox*>(root->add(KVLib::makeRef<Checkbox>("Loop", 0, StyleFlags{})));
  auto* b = static_cast<Button*>(root->add(KVLib::makeRef<Button>("Plain", 0, 0)));
  auto* r = static_cast<Radiobutton*>(root->add(KVLib::makeRef<Radiobutton>("One", 0, StyleFlags{})));
  LookAndFeel::skin()->apply(*root, nullptr, true);
  ASSERT_TRUE(b->background());
  EXPECT_NE(c->background(), b->background());  // no "button" rule
  ASSERT_TRUE(r->background());  // ".ui-radiobutton": the code-drawn circle
  EXPECT_NE(r->background(), b->background());
}

TEST_F(CheckboxTest, RadioButtonsStayOnAndAGroupMakesThemExclusive) {
  auto group = KVLib::makeRef<ButtonGroup>(std::make_shared<SimpleModel<Value>>());
  std::vector<KVLib::Ref<Radiobutton>> radios;
  for (int i = 0; i < 3; ++i) {
    radios.push_back(KVLib::makeRef<Radiobutton>("R" + std::to_string(i), 0, StyleFlags{}));
    radios.back()->setGroup(group, Value(std::int64_t(i)));
  }
  auto selected = [&] {
    std::string s;
    for (auto& r : radios) s += r->isSelected() ? '1' : '0';
    return s;
  };
  struct Step { int click; std::string expect; };
  const Step steps[] = {{1, "010"}, {1, "010"}, {2, "001"}, {0, "100"}};
  for (const auto& s : steps) {
    click(*radios[std::size_t(s.click)]);
    EXPECT_EQ(selected(), s.expect) << s.click;
  }
  EXPECT_EQ(group->model()->value(), Value(std::int64_t(0)));

  // Alone it turns on once and stays on.
  auto lone = KVLib::makeRef<Radiobutton>("Lone", 0, StyleFlags{});
  int actions = 0;
  auto reg = lone->addActionListener([&] { ++actions; });
  click(*lone);
  click(*lone);  // on already: no action
  EXPECT_TRUE(lone->isSelected());
  EXPECT_EQ(actions, 1);
}

TEST_F(CheckboxTest, TheRadioBoxSideAndItsPaintedFrame) {
  struct Case { std::uint32_t flags; bool right; };
  for (const auto& k : {Case{0, false}, Case{StyleFlags::IconRight, true}}) {
    auto r = KVLib::makeRef<Radiobutton>("Side", 0, StyleFlags{k.flags});
    EXPECT_EQ(r->hasStyleFlag(StyleFlags::IconLeft), !k.right);
    EXPECT_TRUE(r->hasStyleFlag(StyleFlags::Sticky));
    auto box = KVLib::makeRef<Sized>(12, 12, 1);
    r->setBackground(box);
    r->setBounds({0, 0, 100, 20});
    r->pack();
    const Rect label = r->content()->bounds();
    if (k.right) EXPECT_EQ(label, Rect(0, 0, 88, 20));
    else EXPECT_EQ(label, Rect(12, 0, 100, 20));
    Graphics g(100, 20, 0, Point(1, 1));
    Graphics::DrawScope d(g);
    r->paintComponent(g);
    r->setSelected(true);
    r->paintComponent(g);
    ASSERT_EQ(box->painted.size(), 2u);
    EXPECT_EQ(box->painted[0].value, 0u);
    EXPECT_EQ(box->painted[1].value, 1u);
    EXPECT_EQ(box->painted[1].state, 2);  // one frame: the selected look is the active state
    EXPECT_EQ(box->painted[1].r, k.right ? Rect(88, 4, 100, 16) : Rect(0, 4, 12, 16));
  }
}

} // namespace
