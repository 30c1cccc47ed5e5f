// The text slider without a window: value drags (a step per 5 units down, at once up), Control
// resets, arrow keys against the bounds, wheel remainders, typed text committed or dropped at the
// focus loss, and the edit brackets around each.
#include <kvui/widgets/textslider.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct TextSliderTest : FontTest {
  // Builds a slider four characters wide over the given model, which may be null, and gives it
  // bounds at once so that mouse and key events can be sent to it directly.
  static KVLib::Ref<TextSlider> slider(std::shared_ptr<NumberModel> m, std::uint32_t flags = 0) {
    auto s = KVLib::makeRef<TextSlider>(std::move(m), 4, StyleFlags{flags});
    s->setBounds({0, 0, 60, 20});
    return s;
  }
  static void type(TextSlider& s, const std::u32string& text) {
    InputEvent e;
    e.source = &s;
    e.tag = InputEvent::Text;
    e.text = text;
    s.processInputEvent(e);
  }
};

constexpr std::uint16_t Left = ButtonState::Left, Shift = ButtonState::Shift, Control = ButtonState::Control;

TEST_F(TextSliderTest, VerticalDragsStepAFifthPerUnitRoundedUp) {
  struct Case { const char* name; std::vector<double> ys; std::uint16_t state; std::int64_t expect; };
  // Each drag starts at y 50, and smaller y means up. The distance from the reference is divided
  // by 5 and rounded up: 1 up is 0.2 and gives 1, 4 down is -0.8 and gives 0, 5 down gives -1. In
  // the last case y 55 takes one step and becomes the new reference, so 58 does nothing and 60
  // takes the second step, ending at 48.
  const Case cases[] = {
      {"one unit up: a step at once", {49}, Left, 51},
      {"four down: none yet", {54}, Left, 50},
      {"five down: one", {55}, Left, 49},
      {"Shift: tens", {45}, Left | Shift, 60},
      {"the reference follows each step", {49, 48, 47}, Left, 53},
      {"down in small moves adds up from the last step", {52, 54, 55, 58, 60}, Left, 48},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto m = testModel(0, 100, 50);
    auto s = slider(m);
    mouse(*s, MouseEvent::Pressed, {10, 50}, 1, Left);
    for (double y : k.ys) mouse(*s, MouseEvent::Dragged, {10, y}, 1, k.state);
    mouse(*s, MouseEvent::Released, {10, k.ys.back()}, 1, 0);
    // Model, shown text and gesture state are checked together, since a release must leave the
    // number displayed and neither an open edit nor an armed drag behind.
    EXPECT_EQ(m->number(), k.expect);
    EXPECT_EQ(s->text(), std::to_string(k.expect));
    EXPECT_FALSE(s->editing());
    EXPECT_FALSE(s->dragArmed());
  }
}

TEST_F(TextSliderTest, EveryGestureIsBracketed) {
  struct Case { const char* name; std::int64_t start; std::function<void(TextSlider&)> act; Strings expect; };
  const Case cases[] = {
      {"drag", 50, [](TextSlider& s) {
         // Moving from y 10 to 9 is one unit up, enough for a single step from 50 to 51.
         mouse(s, MouseEvent::Pressed, {10, 10}, 1, Left);
         mouse(s, MouseEvent::Dragged, {10, 9}, 1, Left);
         mouse(s, MouseEvent::Released, {10, 9}, 1, 0);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 51", "EDITEND "}},
      {"a drag with no press arms itself", 50, [](TextSlider& s) {
         // The first drag event only sets the reference at y 10; the second one, a unit higher,
         // takes the step.
         mouse(s, MouseEvent::Dragged, {10, 10}, 1, Left);
         mouse(s, MouseEvent::Dragged, {10, 9}, 1, Left);
         mouse(s, MouseEvent::Released, {10, 9}, 1, 0);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 51", "EDITEND "}},
      {"Control+click resets", 80, [](TextSlider& s) {
         // The reset goes to 25, the default handed to testModel below, and happens on the press;
         // moving the mouse is not needed.
         mouse(s, MouseEvent::Pressed, {10, 10}, 1, Left | Control);
         mouse(s, MouseEvent::Released, {10, 10}, 1, Control);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 25", "EDITEND "}},
      {"Up held at one below the maximum, released", 99, [](TextSlider& s) {
         // The repeated key down at 100 changes nothing more, and the gesture stays open until the
         // key is released, so there is one begin and one end for both presses.
         key(s, KeyEvent::Down, Keys::Up);
         key(s, KeyEvent::Down, Keys::Up);
         key(s, KeyEvent::Up, Keys::Up);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 100", "EDITEND "}},
      {"Right and Left step while not typing", 50, [](TextSlider& s) {
         // Each key has its own down and up and therefore its own gesture. Shift multiplies the
         // step by ten, taking 51 to 41.
         key(s, KeyEvent::Down, Keys::Right);
         key(s, KeyEvent::Up, Keys::Right);
         key(s, KeyEvent::Down, Keys::Left, Shift);
         key(s, KeyEvent::Up, Keys::Left);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 51", "EDITEND ", "EDITBEGI", "EDITCHNG", "VALUCHNG 41", "EDITEND "}},
      {"typed text committed at the focus loss", 50, [](TextSlider& s) {
         s.edit();
         type(s, U"42");
         // Return already commits the text, so the focus loss after it must not send a second
         // gesture.
         key(s, KeyEvent::Down, TextView::Return);
         s.focusLost();
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 42", "EDITEND "}},
      {"escape drops it", 50, [](TextSlider& s) {
         s.edit();
         type(s, U"42");
         // Escape ends the gesture without a change event, and the focus loss that follows finds
         // nothing left to commit.
         key(s, KeyEvent::Down, TextView::Escape);
         s.focusLost();
       },
       {"EDITBEGI", "EDITEND "}},
      {"a text that is no number is dropped", 50, [](TextSlider& s) {
         s.edit();
         type(s, U"abc");
         s.focusLost();
       },
       {"EDITBEGI", "EDITEND "}},
      {"a number beyond the range is clamped", 50, [](TextSlider& s) {
         s.edit();
         type(s, U"1000");
         s.focusLost();
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 100", "EDITEND "}},
      {"program change", 50, [](TextSlider& s) { s.model()->setNumber(7); }, {"VALUCHNG 7"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto m = testModel(0, 100, k.start, 25);
    auto s = slider(m);
    EventLog log(*s, m.get());
    k.act(*s);
    EXPECT_EQ(log.log, k.expect);
    // Whether the text was committed, dropped or clamped, the slider must show the model's number
    // again, so "abc" gives way to "50" and "1000" to "100".
    EXPECT_EQ(s->text(), std::to_string(m->number()));
    EXPECT_FALSE(s->editing());
  }
}

TEST_F(TextSliderTest, KeysAgainstTheBoundsAndWhileTyping) {
  auto m = testModel(0, 100, 100);
  auto s = slider(m);
  EXPECT_TRUE(key(*s, KeyEvent::Down, Keys::Up));
  // The model is asked for the step even at its maximum and decides itself that nothing moves; the
  // slider must ask only once.
  EXPECT_EQ(m->steps, std::vector<std::int32_t>{1});  // one try at the maximum
  key(*s, KeyEvent::Up, Keys::Up);

  // While typing, Left and Right move the caret; Up and Down still step.
  s->edit();
  ASSERT_TRUE(s->textEditing());
  m->steps.clear();
  const auto all = s->selection();
  // An empty step list and a changed selection together show that Left was taken as a caret move.
  key(*s, KeyEvent::Down, Keys::Left);
  EXPECT_TRUE(m->steps.empty());
  EXPECT_NE(s->selection(), all);
  key(*s, KeyEvent::Down, Keys::Down);
  key(*s, KeyEvent::Up, Keys::Down);
  EXPECT_EQ(m->number(), 99);
  s->focusLost();

  // Any other key starts typing with the caret at the start.
  s->focusLost();
  ASSERT_FALSE(s->textEditing());
  // The key event only opens the text for editing and inserts nothing. Since the selection is
  // empty at 0, the text event below puts its 5 in front of "99".
  key(*s, KeyEvent::Down, 0, 0, '5');
  EXPECT_TRUE(s->textEditing());
  EXPECT_EQ(s->selection(), (std::pair<std::size_t, std::size_t>{0, 0}));
  type(*s, U"5");
  s->focusLost();
  EXPECT_EQ(m->number(), 100);  // 599 clamped
}

TEST_F(TextSliderTest, WheelCarriesWhatDidNotMove) {
  auto m = testModel(-10, 10, 0);
  auto s = slider(m);
  EXPECT_EQ(s->styleFlags() & 0x10, 0x10);
  EXPECT_FALSE(wheel(*s, 1, 0, MouseWheelEvent::Horizontal));
  EXPECT_TRUE(wheel(*s, 0));
  struct Turn { double delta; std::uint16_t mods; std::int64_t value; double rest; };
  // Two turns of -0.4 only add up to -0.8; the third reaches -1.2, which moves one step and drops
  // the rest instead of keeping -0.2. Shift multiplies by ten, so 1 takes -1 to 9 and -0.1 is
  // already a whole step down to 8.
  const Turn turns[] = {{-0.4, 0, 0, -0.4}, {-0.4, 0, 0, -0.8}, {-0.4, 0, -1, 0}, {1, Shift, 9, 0}, {-0.1, Shift, 8, 0}};
  for (const auto& t : turns) {
    wheel(*s, t.delta, t.mods);
    EXPECT_EQ(m->number(), t.value) << t.delta;
    EXPECT_NEAR(s->wheelRemainder(), t.rest, 1e-12) << t.delta;
  }
  // At the minimum a downward turn cannot move later either, so its remainder is not kept;
  // otherwise it would eat into the next turn upwards.
  m->setNumber(-10);
  wheel(*s, -0.5);
  EXPECT_EQ(s->wheelRemainder(), 0);  // dropped at the minimum
}

TEST_F(TextSliderTest, WithoutAModelAndItsViewState) {
  auto s = slider(nullptr);
  EXPECT_EQ(s->text(), "");
  // Keys and wheel must tolerate the null model, and there is no number to save.
  key(*s, KeyEvent::Down, Keys::Up);
  wheel(*s, 1);
  EXPECT_FALSE(s->saveState());
  EXPECT_EQ(s->styleFlags() & 0x10, 0);

  auto m = testModel(0, 100, 0);
  auto t = slider(m);
  // The state is eight bytes, and saving must give back the same bytes that were restored.
  t->restoreState({64, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(t->text(), "64");
  EXPECT_EQ(t->saveState(), (std::vector<std::uint8_t>{64, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
