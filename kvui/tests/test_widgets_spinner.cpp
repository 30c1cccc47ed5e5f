// The spinner without a window: the cells its flags choose, a step as one gesture at and inside
// the range, the wheel and keys, auto-repeat of a held arrow on the manual clock, the editor's
// gestures seen as the spinner's, and a spinner without a model.
#include <kvui/loop/runloop.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/spinner.h>
#include <kvui/widgets/textfield.h>

#include "controltest.h"
#include "fonttest.h"

#include <algorithm>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using SpinnerTest = FontTest;

// Looks for the whole class name; a name that merely contains it does not count.
bool hasClass(Component& c, const std::string& name) {
  auto names = c.classNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct Spun {
  // Members are initialised in the order they are declared, so number has to stay ahead of model,
  // which is built from it. The range is 0 to 10.
  explicit Spun(std::int64_t v, std::uint32_t flags = 0) : number(testModel(0, 10, v)), model(make_spinner_model(number)) {
    spinner = KVLib::makeRef<Spinner>(model, 4, StyleFlags{flags});
  }
  std::shared_ptr<TestNumberModel> number;
  std::shared_ptr<SpinnerModel> model;
  KVLib::Ref<Spinner> spinner;
};

TEST_F(SpinnerTest, FlagsChooseTheCells) {
  struct Cell { int x, y, h; };
  // Each Cell is the expected column, row and height in rows. With flags 0 the arrows are stacked
  // in column 1 and the editor spans both rows of column 0; with 0x18 the editor sits between down
  // on the left and up on the right.
  struct Case { std::uint32_t flags; Cell up, down, editor; const char* cls; };
  const Case cases[] = {
      {0, {1, 0, 1}, {1, 1, 1}, {0, 0, 2}, "vertical"},
      {0x8, {0, 0, 1}, {0, 1, 1}, {1, 0, 2}, "vertical"},
      {0x9, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}, "horizontal"},
      {0x11, {1, 0, 1}, {2, 0, 1}, {0, 0, 1}, "horizontal"},
      {0x18, {2, 0, 1}, {0, 0, 1}, {1, 0, 1}, "horizontal"},
      {0x60, {0, 0, 1}, {0, 2, 1}, {0, 1, 1}, "vertical"},
      {0x4, {1, 0, 1}, {1, 1, 1}, {0, 0, 2}, "vertical"},  // bits outside the mask
  };
  for (const auto& k : cases) {
    Spun s(5, k.flags);
    // An unchecked cast: it holds only while the spinner lays itself out with a GridBagLayout2.
    auto& layout = static_cast<GridBagLayout2&>(*s.spinner->layout());
    auto check = [&](Component* c, const Cell& cell, const char* what) {
      const GridBagContraints* g = layout.constraintsOf(c);
      // A failed ASSERT leaves only this lambda, so the null constraints are not read and the
      // other two components are still checked.
      ASSERT_TRUE(g) << what;
      EXPECT_EQ(g->gridx, cell.x) << k.flags << " " << what;
      EXPECT_EQ(g->gridy, cell.y) << k.flags << " " << what;
      EXPECT_EQ(g->gridheight, cell.h) << k.flags << " " << what;
    };
    check(s.spinner->upButton(), k.up, "up");
    check(s.spinner->downButton(), k.down, "down");
    check(s.spinner->editor(), k.editor, "editor");
    EXPECT_TRUE(hasClass(*s.spinner, k.cls)) << k.flags;
    EXPECT_EQ(*layout.constraintsOf(s.spinner->upButton())->alignment, 0x612);
    // Whichever cell it occupies, the editor is the last child.
    EXPECT_EQ(s.spinner->children().back().get(), s.spinner->editor());
  }
}

TEST_F(SpinnerTest, EachStepIsOneGesture) {
  // act returns whether the input was consumed, which is compared with consumed; the direct calls
  // have no such result and return true. At the maximum the gesture still opens and closes, but
  // without VALUCHNG.
  struct Case { const char* name; std::int64_t start; std::function<bool(Spinner&)> act; std::int64_t expect; Strings events; bool consumed; };
  auto keyed = [](std::uint8_t special) {
    return [special](Spinner& s) {
      KeyEvent e;
      e.tag = KeyEvent::Down;
      e.key.special = special;
      // The key starts at the editor, not at the spinner, as it would while the user is typing
      // there.
      Component::dispatchShortcut(s.editor(), e);
      return e.handled;
    };
  };
  // A negative wheel delta steps up and a positive one down. Three notches in one event make one
  // step, 5 to 4 and not to 2. Half a notch each way is consumed but cancels out, so no event is
  // logged.
  const Case cases[] = {
      {"up", 5, [](Spinner& s) { s.stepUp(); return true; }, 6, {"EDITBEGI", "VALUCHNG 6", "EDITCHNG", "EDITEND "}, true},
      {"up at the maximum", 10, [](Spinner& s) { s.stepUp(); return true; }, 10, {"EDITBEGI", "EDITCHNG", "EDITEND "}, true},
      {"down", 10, [](Spinner& s) { s.stepDown(); return true; }, 9, {"EDITBEGI", "VALUCHNG 9", "EDITCHNG", "EDITEND "}, true},
      {"wheel towards the user", 5, [](Spinner& s) { return wheel(s, -1); }, 6, {"EDITBEGI", "VALUCHNG 6", "EDITCHNG", "EDITEND "}, true},
      {"wheel away, three notches: one step", 5, [](Spinner& s) { return wheel(s, 3); }, 4, {"EDITBEGI", "VALUCHNG 4", "EDITCHNG", "EDITEND "}, true},
      {"half a notch", 5, [](Spinner& s) { return wheel(s, 0.5) && wheel(s, -0.5); }, 5, {}, true},
      {"horizontal wheel", 5, [](Spinner& s) { return wheel(s, 1, 0, MouseWheelEvent::Horizontal); }, 5, {}, false},
      {"Up key", 5, keyed(12), 6, {"EDITBEGI", "VALUCHNG 6", "EDITCHNG", "EDITEND "}, true},
      {"Down key", 5, keyed(14), 4, {"EDITBEGI", "VALUCHNG 4", "EDITCHNG", "EDITEND "}, true},
      {"a click on the up button", 5, [](Spinner& s) {
         // The press alone makes the step, and the release ends the gesture without adding a
         // second one.
         mouse(*s.upButton(), MouseEvent::Pressed, {}, 1, ButtonState::Left);
         mouse(*s.upButton(), MouseEvent::Released, {}, 1, 0);
         return true;
       },
       6, {"EDITBEGI", "VALUCHNG 6", "EDITCHNG", "EDITEND "}, true},
      {"typed into the editor", 5, [](Spinner& s) {
         // The result is 8 because the committed text takes the place of the 5 shown before.
         static_cast<TextField&>(*s.editor()).commitText("8");
         return true;
       },
       8, {"EDITBEGI", "VALUCHNG 8", "EDITCHNG", "EDITEND "}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new spinner for each case, so no wheel remainder or open gesture carries over into the
    // next one.
    Spun s(k.start);
    // The number model's own events: the spinner model re-fires them.
    EventLog log(*s.spinner, static_cast<NumberModel*>(s.number.get()));
    EXPECT_EQ(k.act(*s.spinner), k.consumed);
    EXPECT_EQ(s.number->number(), k.expect);
    EXPECT_EQ(log.log, k.events);
    // No gesture may be left open, including by the inputs that change nothing.
    EXPECT_FALSE(s.spinner->editing());
  }
}

TEST_F(SpinnerTest, AHeldArrowRepeatsOnTheManualClock) {
  // Switched before the press, so that the repeat timer runs only when advanceClock moves the
  // time.
  RunLoop::instance().useManualClock();
  Spun s(0);
  Button& up = *s.spinner->upButton();
  mouse(up, MouseEvent::Pressed, {}, 1, ButtonState::Left);
  // The press steps at once, 0 to 1, before any time has passed. After 160 units comes the first
  // repeat, 1500 more bring three steps and the next 750 three again, so the repeat gets faster: 1
  // + 1 + 3 + 3 = 8.
  EXPECT_EQ(s.number->number(), 1);
  Timer::advanceClock(160);
  EXPECT_EQ(s.number->number(), 2);
  Timer::advanceClock(500 * 3);
  EXPECT_EQ(s.number->number(), 5);
  Timer::advanceClock(250 * 3);
  EXPECT_EQ(s.number->number(), 8);
  mouse(up, MouseEvent::Released, {}, 1, 0);
  Timer::advanceClock(5000);
  // The maximum is 10, so a repeat still running after the release would show as 9 or 10.
  EXPECT_EQ(s.number->number(), 8);
  EXPECT_FALSE(s.spinner->editing());
}

TEST_F(SpinnerTest, WithoutAModelInputIsIgnored) {
  auto s = KVLib::makeRef<Spinner>(nullptr, KVLib::makeRef<TextField>(0u), StyleFlags{});
  // The cast gives the null pointer the type of a model.
  EventLog log(*s, static_cast<ValueModel*>(nullptr));
  s->stepUp();
  s->stepDown();
  // The wheel is still consumed, although there is nothing to step.
  EXPECT_TRUE(wheel(*s, 1));
  mouse(*s->upButton(), MouseEvent::Pressed, {}, 1, ButtonState::Left);
  mouse(*s->upButton(), MouseEvent::Released, {}, 1, 0);
  EXPECT_TRUE(log.log.empty());
  EXPECT_FALSE(s->saveState());
}

TEST_F(SpinnerTest, OverADropdownItStepsItsSelection) {
  auto d = KVLib::makeRef<Dropdown>(std::vector<Value>{Value(std::string("A")), Value(std::string("B")), Value(std::string("C"))}, 4,
                                    StyleFlags{Dropdown::ReadOnly});
  // Moving d into the spinner empties it, so the pointer is taken first. The spinner keeps the
  // dropdown alive.
  Dropdown* raw = d.get();
  auto s = KVLib::makeRef<Spinner>(std::move(d));
  raw->selectionModel()->select(0, ListSelectionModel::Replace);
  // Stepping up goes towards higher indices: from A at 0 to B, then C.
  s->stepUp();
  s->stepUp();
  EXPECT_EQ(raw->text(), "C");
  s->stepUp();  // the end: nothing
  EXPECT_EQ(raw->text(), "C");
  s->stepDown();
  EXPECT_EQ(raw->text(), "B");
  EXPECT_EQ(s->editor(), raw);
  // The state is the bare text of the selection, one byte here, with no length or terminator.
  EXPECT_EQ(s->saveState(), (std::vector<std::uint8_t>{'B'}));
}

} // namespace
