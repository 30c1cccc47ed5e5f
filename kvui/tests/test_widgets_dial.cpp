// The dial and its ranged base without a window: drags in both modes, Control resets, Alt
// switches, keys and wheel notches, the edit brackets around each gesture, the frame-index rule,
// the film-strip view, the decorators' placement and the view state bytes.
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>

#include "controltest.h"
#include "fonttest.h"

#include <cmath>
#include <limits>

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct DialTest : FontTest {
  // The dial fills 0, 0 to 100, 100, so parent and local coordinates agree and the centre is at
  // 50, 50. The tests that depend on an offset set other bounds afterwards.
  KVLib::Ref<Dial> dial(std::shared_ptr<NumberModel> m, Dial::Mode mode, std::uint32_t flags = 0) {
    auto d = KVLib::makeRef<Dial>(std::move(m), StyleFlags{flags});
    d->setBounds({0, 0, 100, 100});
    d->setMode(mode);
    return d;
  }
};

using Events = Strings;
constexpr std::uint16_t Left = ButtonState::Left, Shift = ButtonState::Shift, Alt = ButtonState::Alt,
                        Control = ButtonState::Control;

TEST_F(DialTest, LinearDragsAddBothDirectionsAndShiftChangesTheRateWithoutAJump) {
  // Each step: a drag to a point (press at 100, 100), the buttons held, the number expected.
  struct Step { double x, y; std::uint16_t state; std::int64_t expect; };
  struct Case { const char* name; std::int64_t hi, start; std::vector<Step> steps; };
  // A full range takes 200 pixels: 20 of them on 0..127 give 12.7, so 64 becomes 77. On 0..2000 a
  // pixel is worth 10, or 1 with Shift. The move that arrives with a changed Shift still counts at
  // the old rate: 1200 goes to 1400 on the first Shift drag, then 20 pixels add only 20. In the
  // last case the unclamped position reaches 240 and is kept, so coming back to 190 still reads
  // 100.
  const Case cases[] = {
      {"10 up and 10 right from 64 of 127", 127, 64, {{110, 90, Left, 77}}},
      {"down and left lower it", 127, 64, {{95, 105, Left, 58}}},
      {"Shift in the middle and out again", 2000, 1000,
       {{100, 80, Left, 1200}, {100, 60, Left | Shift, 1400}, {100, 40, Left | Shift, 1420},
        {100, 30, Left, 1430}, {100, 20, Left, 1530}}},
      {"the overshoot has to come back", 100, 90, {{100, -200, Left, 100}, {100, -100, Left, 100}, {100, 100, Left, 90}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto m = testModel(0, k.hi, k.start);
    auto d = dial(m, Dial::Mode::Linear);
    mouse(*d, MouseEvent::Pressed, {100, 100}, 1, Left);
    EXPECT_EQ(m->number(), k.start);  // the press writes the value back unchanged
    for (const auto& s : k.steps) {
      mouse(*d, MouseEvent::Dragged, {s.x, s.y}, 1, s.state);
      EXPECT_EQ(m->number(), s.expect) << s.x << "," << s.y;
    }
    mouse(*d, MouseEvent::Released, {0, 0}, 1, 0);
    EXPECT_FALSE(d->editing());
  }
}

TEST_F(DialTest, CircularPressesPointAtTheArc) {
  struct Case { Point p; double percent; std::int64_t value; };
  // The arc starts at 135 degrees, measured clockwise from 3 o'clock, and sweeps 270. The quarter
  // around the bottom is the gap, split at the centre line: its left half counts as 0 percent and
  // its right half as 100.
  const Case cases[] = {
      {{50, 10}, 50, 50},     // top centre: the middle of the range
      {{45, 95}, 0, 0},       // the gap left of the bottom centre
      {{55, 95}, 100, 100},   // and right of it
      {{10, 50}, 100.0 / 6, 17},  // 9 o'clock: 45 of 270 degrees
      {{90, 50}, 500.0 / 6, 83},
  };
  for (const auto& k : cases) {
    auto m = testModel(0, 100, 30);
    auto d = dial(m, Dial::Mode::Circular);
    // The percentage is not rounded, hence the tolerance; the press then rounds it to a whole
    // number, 16.67 to 17.
    EXPECT_NEAR(d->pointerPercent(k.p), k.percent, 1e-5) << k.p.x << "," << k.p.y;
    mouse(*d, MouseEvent::Pressed, k.p, 1, Left);
    EXPECT_EQ(m->number(), k.value) << k.p.x << "," << k.p.y;
    mouse(*d, MouseEvent::Released, k.p, 1, 0);
  }
  // A dial placed in its parent: the press point is the parent's.
  auto m = testModel(0, 100, 30);
  auto d = dial(m, Dial::Mode::Circular);
  d->setBounds({200, 300, 300, 400});
  // Less the dial's origin of 200, 300 this is the local point 50, 10, the top centre, so 50
  // percent.
  mouse(*d, MouseEvent::Pressed, {250, 310}, 1, Left);
  EXPECT_EQ(m->number(), 50);
}

// Within a drag, a pointer position more than half the range away from the current one is refused.
// That keeps a small move across the gap from throwing the value from one end to the other. From
// 100, the point at 16.7 percent is 83.3 away and is ignored, while 52.6 percent is 47.4 away and
// is taken.
TEST_F(DialTest, CircularSwingThroughTheGapStaysPinned) {
  auto m = testModel(0, 100, 0);
  auto d = dial(m, Dial::Mode::Circular);
  // 95 percent: 256.5 degrees past the start.
  const double a = 3 * M_PI / 4 + 0.95 * 3 * M_PI / 2;
  // A point 40 from the centre at 135 + 256.5 = 391.5 degrees. The press itself may jump any
  // distance, here from 0 to 95.
  mouse(*d, MouseEvent::Pressed, {50 + 40 * std::cos(a), 50 + 40 * std::sin(a)}, 1, Left);
  EXPECT_EQ(m->number(), 95);
  mouse(*d, MouseEvent::Dragged, {55, 95}, 1, Left);
  EXPECT_EQ(m->number(), 100);
  mouse(*d, MouseEvent::Dragged, {45, 95}, 1, Left);  // across to the minimum side
  EXPECT_EQ(m->number(), 100);
  mouse(*d, MouseEvent::Dragged, {10, 50}, 1, Left);  // 17 percent: still more than 50 away
  EXPECT_EQ(m->number(), 100);
  mouse(*d, MouseEvent::Dragged, {55, 10}, 1, Left);  // back within reach: 52.6 percent
  EXPECT_EQ(m->number(), 53);
}

TEST_F(DialTest, AltSwitchesTheModeForOneGestureUnlessTheFlagForbidsIt) {
  struct Case { std::uint32_t flags; std::uint16_t state; std::int64_t afterPress; };
  // A linear dial at 30; the press at the top centre would point at 50.
  const Case cases[] = {{0, Left, 30}, {0, Left | Alt, 50}, {Dial::NoAltSwitch, Left | Alt, 30}};
  for (const auto& k : cases) {
    auto m = testModel(0, 100, 30);
    auto d = dial(m, Dial::Mode::Linear, k.flags);
    // A linear press keeps the 30, a circular one goes straight to the 50 under the pointer. With
    // NoAltSwitch the Alt press is handled as a linear one.
    mouse(*d, MouseEvent::Pressed, {50, 10}, 1, k.state);
    EXPECT_EQ(m->number(), k.afterPress) << k.flags << " " << k.state;
    mouse(*d, MouseEvent::Released, {50, 10}, 1, 0);
    mouse(*d, MouseEvent::Pressed, {50, 10}, 1, Left);  // the next gesture is linear again
    EXPECT_EQ(m->number(), k.afterPress);
    mouse(*d, MouseEvent::Released, {50, 10}, 1, 0);
  }
}

TEST_F(DialTest, GesturesAreBracketedAndModelChangesFireOnlyTheModelEvent) {
  struct Case {
    const char* name;
    std::int64_t start;
    std::function<void(Dial&)> act;
    Events expect;
  };
  // The tags are compared as exact strings of eight characters, so the trailing space of "EDITEND
  // " matters. Within a gesture EDITCHNG comes before the model's VALUCHNG; a change made on the
  // model alone gives only the latter.
  const Case cases[] = {
      {"linear drag", 64, [](Dial& d) {
         // Two pixels up are 1.27 of 127, so 64 becomes 65; four are 2.54, giving 66.54 and so 67.
         // The second step is computed from the press value, not from the rounded 65.
         mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left);
         mouse(d, MouseEvent::Dragged, {50, 48}, 1, Left);
         mouse(d, MouseEvent::Dragged, {50, 48}, 1, Left);  // the same point again: nothing
         mouse(d, MouseEvent::Dragged, {50, 46}, 1, Left);
         mouse(d, MouseEvent::Released, {50, 46}, 1, 0);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 65", "EDITCHNG", "VALUCHNG 67", "EDITEND "}},
      {"Control resets to the default within the press", 20, [](Dial& d) {
         // The gesture is closed before the press returns, so the following drag finds none open
         // and leaves the 50 alone. The next case shows the same without any release.
         mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left | Control);
         mouse(d, MouseEvent::Dragged, {50, 40}, 1, Left | Control);
         mouse(d, MouseEvent::Released, {50, 40}, 1, 0);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 50", "EDITEND "}},
      {"Control at the default", 50, [](Dial& d) { mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left | Control); },
       {"EDITBEGI", "EDITEND "}},
      {"a right press does nothing but its release ends the gesture", 64, [](Dial& d) {
         // The right button is number 3. Its release closes the gesture although the left button
         // is still held, and the later left drag changes nothing.
         mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left);
         mouse(d, MouseEvent::Pressed, {50, 50}, 3, Left | ButtonState::Right);
         mouse(d, MouseEvent::Released, {50, 50}, 3, Left);
         mouse(d, MouseEvent::Dragged, {50, 30}, 1, Left);
       },
       {"EDITBEGI", "EDITEND "}},
      {"a press ends a gesture still open", 64, [](Dial& d) {
         // The second press closes the open gesture before it begins its own, so begin and end
         // events stay paired even if a release gets lost.
         mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left);
         mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left);
         mouse(d, MouseEvent::Released, {50, 50}, 1, 0);
       },
       {"EDITBEGI", "EDITEND ", "EDITBEGI", "EDITEND "}},
      {"focus loss ends it", 64, [](Dial& d) {
         // No release follows here; losing the focus has to supply the end event, and the drag
         // after it is ignored.
         mouse(d, MouseEvent::Pressed, {50, 50}, 1, Left);
         d.focusLost();
         mouse(d, MouseEvent::Dragged, {50, 30}, 1, Left);
       },
       {"EDITBEGI", "EDITEND "}},
      {"keys: Up, Shift+Right, Down, released", 64, [](Dial& d) {
         // An arrow key steps by 1 and with Shift by 10. The three key presses share one gesture,
         // which stays open until the key release.
         key(d, KeyEvent::Down, Keys::Up);
         key(d, KeyEvent::Down, Keys::Right, Shift);
         key(d, KeyEvent::Down, Keys::Down);
         key(d, KeyEvent::Up, Keys::Down);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 65", "EDITCHNG", "VALUCHNG 75", "EDITCHNG", "VALUCHNG 74", "EDITEND "}},
      {"wheel notches: each its own gesture", 64, [](Dial& d) {
         // A turn of two notches is one step of 2 and one pair of brackets, not two.
         wheel(d, 1);
         wheel(d, -2);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 65", "EDITEND ", "EDITBEGI", "EDITCHNG", "VALUCHNG 63", "EDITEND "}},
      {"program changes", 64, [](Dial& d) {
         // The second call sets the number already there and fires nothing.
         d.model()->setNumber(10);
         d.model()->setNumber(10);
       },
       {"VALUCHNG 10"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The default of 50 differs from most start values, so a reset shows up as a change.
    auto m = testModel(0, 127, k.start, 50);
    auto d = dial(m, Dial::Mode::Linear);
    // Attached once the dial is set up, so only events of the act are logged.
    EventLog log(*d, m.get());
    k.act(*d);
    EXPECT_EQ(log.log, k.expect);
    EXPECT_FALSE(d->editing());
  }
}

TEST_F(DialTest, KeysAndWheelOfTheRangedBase) {
  auto m = testModel(-10, 10, 0);
  auto d = dial(m, Dial::Mode::Linear);
  // The helper passed no flags, so this bit was not asked for by the test.
  EXPECT_EQ(d->styleFlags() & 0x10, 0x10);  // bidirectional
  EXPECT_FALSE(key(*d, KeyEvent::Down, 4));  // Return: not ours
  // Shift makes the step 10, which takes 0 exactly to the lower bound.
  EXPECT_TRUE(key(*d, KeyEvent::Down, Keys::Left, Shift));
  EXPECT_EQ(m->number(), -10);
  // The key still counts as handled and the model is still asked for one step. Unlike in the
  // coarse case below, the step must not grow here, since no size of step could move the value
  // past its bound.
  EXPECT_TRUE(key(*d, KeyEvent::Down, Keys::Left));  // at the bound: one step, no loop
  EXPECT_EQ(m->steps.back(), -1);
  EXPECT_TRUE(key(*d, KeyEvent::Up, Keys::Left));
  EXPECT_FALSE(d->editing());

  // Horizontal turns are left to others; vertical ones are taken even when empty.
  EXPECT_FALSE(wheel(*d, 1, 0, MouseWheelEvent::Horizontal));
  EXPECT_TRUE(wheel(*d, 0));
  // Half notches: up moves at once (ceiling), down accumulates until a whole notch.
  m->setNumber(0);
  struct Turn { double delta; std::int64_t value; double remainder; };
  // Starting at 0, a turn of 0.5 rounds up to 1 and leaves nothing over. The first -0.5 rounds up
  // to 0 and is kept; the second completes -1, takes the value back to 0 and empties the
  // remainder.
  const Turn turns[] = {{0.5, 1, 0}, {-0.5, 1, -0.5}, {-0.5, 0, 0}, {1.0, 1, 0}};
  for (const auto& t : turns) {
    wheel(*d, t.delta);
    EXPECT_EQ(m->number(), t.value) << t.delta;
    // Halves are exact in binary, so the doubles can be compared without a tolerance.
    EXPECT_EQ(d->wheelRemainder(), t.remainder) << t.delta;
  }
  // A remainder toward a bound the value sits at is dropped.
  m->setNumber(-10);
  wheel(*d, -0.5);
  EXPECT_EQ(d->wheelRemainder(), 0);

  // A model that moves only on every third unit: the key step grows until it moves.
  auto coarse = testModel(0, 100, 50);
  coarse->coarse = 3;
  auto c = dial(coarse, Dial::Mode::Linear);
  key(*c, KeyEvent::Down, Keys::Up);
  // The model records each step asked for: 1 and 2 left the number at 50, and 3 moved it. All
  // three come from a single key press.
  EXPECT_EQ(coarse->steps, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(coarse->number(), 51);
}

TEST_F(DialTest, FrameIndexRule) {
  struct Case { std::uint32_t frames; std::int64_t v, lo, hi; std::uint32_t expect; };
  // A result runs from 0 to the frame count less one, and counts of 0 and 1 give 0. The count
  // 0xFFFFFFFF is -1 when read as a signed 32-bit number. In the last row the span from lowest to
  // highest does not fit a signed 64-bit integer, so a plain signed subtraction of the bounds
  // would overflow.
  const Case cases[] = {
      {270, 50, 0, 100, 135},   // the built-in dial face
      {31, 100, 0, 100, 30},    // a film strip at its maximum
      {31, 0, 0, 100, 0},
      {31, 200, 0, 100, 30},    // clamped
      {31, -5, 0, 100, 0},
      {1, 70, 0, 100, 0},       // plain backgrounds
      {0, 70, 0, 100, 0},
      {10, 5, 5, 5, 0},         // an empty range: 0/0 counts as 0
      {10, 6, 5, 5, 9},         // and a positive infinity as the top
      {0xFFFFFFFFu, 1234, 0, 100, 1234},  // a negative count: by raw value
      {128, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::max(), 127},
  };
  for (const auto& k : cases) {
    Sized b(10, 10, k.frames);
    EXPECT_EQ(b.frameIndex(k.v, k.lo, k.hi), k.expect) << k.frames << " " << k.v;
  }
  LookAndFeel::Impl::DialBackground face(32);
  EXPECT_EQ(face.frameIndex(50, 0, 100), 135u);
}

TEST_F(DialTest, PaintsTheValuesFrameIntoTheFace) {
  Graphics g(120, 120, 0, Point(1, 1));
  Graphics::DrawScope ds(g);
  auto bg = KVLib::makeRef<Sized>(20, 20, 31);
  auto m = testModel(0, 100, 100);
  auto d = dial(m, Dial::Mode::Linear);
  d->setBackground(bg);
  d->paintComponent(g);
  ASSERT_EQ(bg->painted.size(), 1u);
  // The maximum picks the last of 31 frames, index 30. The 20 by 20 background is given the dial's
  // whole rectangle, unlike the film strip below, which keeps its natural size.
  EXPECT_EQ(bg->painted[0].value, 30u);
  EXPECT_EQ(bg->painted[0].r, Rect(0, 0, 100, 100));
  // A dial without a model must still paint; it uses frame 0.
  d->setModel(nullptr);
  d->paintComponent(g);
  EXPECT_EQ(bg->painted.back().value, 0u);

  // The film strip: centred at its natural size, or over the whole view without one.
  struct Case { Size natural; Rect expect; };
  // For 20 by 10 the margins are (100 - 20) / 2 = 40 and (100 - 10) / 2 = 45. The value 50 of 100
  // is frame 15 of 31 in both cases.
  for (const auto& k : {Case{{20, 10}, {40, 45, 60, 55}}, Case{{0, 0}, {0, 0, 100, 100}}}) {
    auto strip = KVLib::makeRef<Sized>(k.natural.w, k.natural.h, 31);
    auto mb = KVLib::makeRef<MovieBitmap>(testModel(0, 100, 50));
    mb->setBounds({0, 0, 100, 100});
    mb->setBackground(strip);
    mb->paintComponent(g);
    ASSERT_EQ(strip->painted.size(), 1u);
    EXPECT_EQ(strip->painted[0].r, k.expect);
    EXPECT_EQ(strip->painted[0].value, 15u);
  }
}

TEST_F(DialTest, LabelAndTitleDecoratorsPlaceTheirComponents) {
  // Five options: every number of 0..4.
  auto m = testModel(0, 4, 2, 2, Stepping{2, 1});
  auto d = dial(m, Dial::Mode::Linear);
  auto labels = KVLib::makeRef<DialLabelDecorator>();
  // Taken before the reference is moved into the dial, which then keeps the decorator alive.
  DialLabelDecorator* dec = labels.get();
  d->decorator(std::move(labels));
  dec->attach(d.get());
  ASSERT_EQ(dec->labels().size(), 5u);
  // Five labels leave four gaps over 270 degrees, 67.5 each. Angles run on past 360 instead of
  // wrapping, so the last is 405 and the list stays ascending.
  const double expect[] = {135, 202.5, 270, 337.5, 405};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(dec->angleOf(*d, i), expect[i], 1e-3) << i;
  EXPECT_EQ(static_cast<Label&>(*dec->labels()[4].label).text(), "4");

  Graphics g(100, 100, 0, Point(1, 1));
  Graphics::DrawScope ds(g);
  d->paintAll(g);
  // 270 degrees is straight up: the label sits in the top band, clamped into the dial.
  const Rect top = dec->labels()[2].label->bounds();
  EXPECT_NEAR(top.center().x, 50, 0.5);
  EXPECT_GE(top.y1, 0);
  EXPECT_LT(top.center().y, 20);
  // Clamping applies to each label, not only to the top one.
  for (const auto& e : dec->labels()) EXPECT_TRUE(Rect(0, 0, 100, 100).containsRect(e.label->bounds()));

  auto title = KVLib::makeRef<Label>("Cutoff", 0, 0);
  Component* t = title.get();
  DialTitleDecorator td(std::move(title));
  // This decorator was never added to the dial; calling its paint step directly is enough to place
  // the title.
  td.paintBefore(*d, g);
  const Size s = t->minimalSize();
  // The title keeps its minimal size, centred across the dial and flush with the bottom edge.
  EXPECT_EQ(t->bounds(), Rect(50 - s.w / 2, 100 - s.h, 50 + s.w / 2, 100));
}

// The distance has no sign: 70 and 10 both lie 30 from the dial's 40 and give the same frame. With
// 101 frames for a range of 100, each whole distance has a frame of its own.
TEST_F(DialTest, ModulationFrameIsTheDistanceFromTheValue) {
  auto m = testModel(0, 100, 40);
  auto d = dial(m, Dial::Mode::Linear);
  auto mod = testModel(0, 100, 70);
  auto strip = KVLib::makeRef<Sized>(40, 40, 101);
  auto dec = KVLib::makeRef<DialModulationDecorator>(*d, mod);
  dec->setBackground(strip);
  Graphics g(100, 100, 0, Point(1, 1));
  Graphics::DrawScope ds(g);
  dec->paintAfter(*d, g);
  mod->setNumber(10);
  dec->paintAfter(*d, g);
  ASSERT_EQ(strip->painted.size(), 2u);
  EXPECT_EQ(strip->painted[0].value, 30u);
  EXPECT_EQ(strip->painted[1].value, 30u);
  // The 40 by 40 strip is centred at its natural size, with a margin of (100 - 40) / 2 = 30.
  EXPECT_EQ(strip->painted[0].r, Rect(30, 30, 70, 70));
}

TEST_F(DialTest, ViewStateIsTheNumberAsEightLittleEndianBytes) {
  using Bytes = std::vector<std::uint8_t>;
  auto m = testModel(0, 127, 77);
  auto d = dial(m, Dial::Mode::Linear);
  EXPECT_EQ(d->saveState(), (Bytes{77, 0, 0, 0, 0, 0, 0, 0}));
  struct Case { Bytes bytes; std::int64_t expect; };
  // The rows share one model and depend on their order: the seven-byte row expects the 16 left by
  // the row before it. 0xE8, 0x03 is 3 * 256 + 232 = 1000, beyond the top of 127.
  const Case cases[] = {
      {{0x10, 0, 0, 0, 0, 0, 0, 0}, 16},
      {{0x20, 0, 0, 0, 0, 0, 0}, 16},                            // truncated: ignored
      {{0xE8, 0x03, 0, 0, 0, 0, 0, 0}, 127},                     // 1000: clamped
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},     // -1: clamped
      {{5, 0, 0, 0, 0, 0, 0, 0, 0xAA}, 5},                       // trailing bytes ignored
  };
  for (const auto& k : cases) {
    d->restoreState(k.bytes);
    EXPECT_EQ(m->number(), k.expect) << k.bytes.size();
  }
}

TEST_F(DialTest, ModeComesFromTheExplicitModeTheModelOrLinear) {
  auto d = KVLib::makeRef<Dial>(testModel(0, 100, 0));
  EXPECT_EQ(d->mode(), Dial::Mode::Linear);
  auto mm = std::make_shared<Holder>(Value(Dial::Mode::Circular));
  d->setModeModel(mm);
  EXPECT_EQ(d->mode(), Dial::Mode::Circular);
  // An explicit mode wins over the mode model; setting it to nullopt brings the model back into
  // effect.
  d->setMode(Dial::Mode::Linear);
  EXPECT_EQ(d->mode(), Dial::Mode::Linear);
  d->setMode(std::nullopt);
  EXPECT_EQ(d->mode(), Dial::Mode::Circular);
  // The held value is replaced without telling the dial, so the exception shows that the mode is
  // read from the model when asked for. An integer is not converted to a mode, even if its value
  // would fit one.
  mm->held = Value(std::int64_t(1));
  EXPECT_THROW(d->mode(), std::bad_cast);
  d->setBounds({0, 0, 100, 100});
  // A press has to know the mode as well, and the exception passes through the mouse handling to
  // the caller.
  EXPECT_THROW(mouse(*d, MouseEvent::Pressed, {50, 50}, 1, Left), std::bad_cast);
}

TEST_F(DialTest, BuiltInLookGivesTheDialFace) {
  auto root = KVLib::makeRef<Component>();
  // The root owns the dial; the plain pointer is good for as long as the root lives.
  auto* d = static_cast<Dial*>(root->add(KVLib::makeRef<Dial>(testModel(0, 100, 50))));
  LookAndFeel::skin()->apply(*root, nullptr, true);
  // Asserted, because the lines below dereference the background.
  ASSERT_TRUE(d->background());
  EXPECT_EQ(d->background()->frameCount(), 270u);
  // With a background set, the dial's minimal size is that of the background.
  EXPECT_EQ(d->minimalSize(), d->background()->size());
}

} // namespace
