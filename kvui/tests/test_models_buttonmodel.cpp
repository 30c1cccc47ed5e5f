/*
 * Presses button models through arm, press and release and compares the change events that come
 * out, noted as t and f strings, with the expected series. Time moves only when a test calls
 * Timer::advanceClock, so repeat ticks land on known times without waiting. Nothing sets the clock
 * back between tests, which is why timed events are measured from a start taken when the recorder
 * is built. Later tests bind buttons to number, bool and text models and check both directions;
 * the last one drives a timer alone.
 */
#include <kvui/models/buttonmodel.h>

#include <kvui/loop/timer.h>
#include <kvui/models/styleflags.h>

#include <kvui/loop/runloop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;

// Every timer here runs on the loop's manual clock, from the first one on.
static const bool manualClock = (RunLoop::instance().useManualClock(), true);

namespace {

// The model's change events as "t"/"f", each with the manual clock's time when asked.
struct Events {
  explicit Events(ValueModel& m, bool timed = false)
      : start(Timer::clockNow()), reg(m.addChangeListener([this, timed](const ValueModelEvent& e) {
          std::string s = e.value->as<bool>() ? "t" : "f";
          if (timed) s += std::to_string(Timer::clockNow() - start);
          seen.push_back(s);
        })) {}
  std::uint64_t start;
  std::vector<std::string> seen;
  // Declared last on purpose: the listener uses start and seen through this, so both must be built
  // before it and, as members are destroyed in reverse order, go after it. For the same reason an
  // Events object must stay where it was built.
  Event::Registration reg;
};

using Strings = std::vector<std::string>;

void click(ButtonModel& m, bool armed = true) {
  m.setArmed(armed);
  m.pressed(true);
  m.pressed(false);
}

} // namespace

TEST(ButtonModel, Behaviours) {
  struct Row {
    std::uint32_t flags;
    // armedTwice is the whole series after two armed clicks. Sticky gives a single t because the
    // second click finds the value already true, while Toggle gives one change per click.
    Strings armedTwice, unarmed;
  };
  std::vector<Row> rows = {
      {0, {"t", "f", "t", "f"}, {}},
      {StyleFlags::Standard, {"t", "f", "t", "f"}, {}},
      {StyleFlags::Sticky, {"t"}, {}},
      {StyleFlags::Toggle, {"t", "f"}, {}},
      {StyleFlags::Standard | StyleFlags::Toggle, {"t", "f", "t", "f"}, {}},  // Standard comes first
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto m = defaultButtonModel(rows[i].flags);
    Events e(*m);
    // The unarmed click runs first on the same model, so it also shows that a refused press leaves
    // nothing behind to disturb the armed clicks.
    click(*m, false);
    EXPECT_EQ(e.seen, rows[i].unarmed) << i;
    click(*m);
    click(*m);
    EXPECT_EQ(e.seen, rows[i].armedTwice) << i;
    EXPECT_FALSE(m->isPressed());
  }

  // Standard delivers nothing at the press, the pulse at the release.
  auto s = defaultButtonModel(StyleFlags::Standard);
  Events e(*s);
  s->setArmed(true);
  s->pressed(true);
  EXPECT_TRUE(e.seen.empty());
  EXPECT_TRUE(s->isPressed());
  s->pressed(false);
  EXPECT_EQ(e.seen, (Strings{"t", "f"}));

  EXPECT_NE(dynamic_cast<RepeatingModel*>(defaultButtonModel(StyleFlags::Repeat).get()), nullptr);
  auto r = std::dynamic_pointer_cast<RepeatingModel>(defaultButtonModel(StyleFlags::Repeat));
  EXPECT_EQ(r->period(), 500);
  EXPECT_EQ(r->firstDelay(), 160);
  // With a single argument the first delay equals the period.
  EXPECT_EQ(RepeatingModel(70).firstDelay(), 70);

  DefaultButtonModel d;
  d.setValue(Value(std::string("true")));
  EXPECT_EQ(d.value(), Value(true));
  // Text is parsed into a bool on the way in, and a failed parse must leave the earlier true in
  // place.
  EXPECT_THROW(d.setValue(Value(std::string("yes"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(d.value(), Value(true));
}

TEST(ButtonModel, RepeatAccelerates) {
  RepeatingModel m(100, 300);
  Events e(m, true);
  m.setArmed(true);
  m.pressed(true);
  Timer::advanceClock(830);
  m.pressed(false);
  Timer::advanceClock(1000);  // released: no more ticks
  Strings expected = {"t0"};
  // The first tick waits 300, then the gap halves after every three further ticks: 100 up to 600,
  // 50 up to 750, 25 up to 825. Each tick is an f and a t at the same time. The next one would
  // fall at 850, so the release at 830 adds only its own f.
  for (int at : {300, 400, 500, 600, 650, 700, 750, 775, 800, 825}) {
    expected.push_back("f" + std::to_string(at));
    expected.push_back("t" + std::to_string(at));
  }
  expected.push_back("f830");
  EXPECT_EQ(e.seen, expected);
}

TEST(ButtonModel, OneRepeatingButtonPerThread) {
  RepeatingModel a(100), b(100);
  Events ea(a), eb(b);
  a.setArmed(true);
  b.setArmed(true);
  a.pressed(true);
  b.pressed(true);  // takes the thread's timer over
  Timer::advanceClock(100);
  EXPECT_EQ(ea.seen, (Strings{"t"}));
  EXPECT_EQ(eb.seen, (Strings{"t", "f", "t"}));
  {
    RepeatingModel gone(50);
    gone.setArmed(true);
    gone.pressed(true);
  }
  Timer::advanceClock(200);  // the destroyed model is not ticked
  // The destroyed model had taken the timer from b, and its end does not hand it back: b is still
  // pressed but gets no more ticks.
  EXPECT_EQ(eb.seen.size(), 3u);

  // A listener that releases the button from inside a tick ends the repeat.
  RepeatingModel c(100);
  // Registered before ec, and it acts on the f that opens the tick at 100. That tick still
  // completes its pair with a t, and none of the four ticks that could follow by 500 arrives.
  auto reg = c.addChangeListener([&](const ValueModelEvent& ev) {
    if (!ev.value->as<bool>() && Timer::clockNow() > 0) c.pressed(false);
  });
  Events ec(c);
  c.setArmed(true);
  c.pressed(true);
  Timer::advanceClock(500);
  EXPECT_EQ(ec.seen, (Strings{"t", "f", "t"}));
}

TEST(ButtonModel, OverNumberModels) {
  // Without Toggle each click adds one, and a step past hi wraps to 0: with hi 3, a start of 3
  // ends at 0. With Toggle a click jumps between the ends, so 2 goes to 9 and, on the second
  // click, back to 2.
  struct Row {
    std::int64_t lo, hi, start;
    std::uint32_t flags;
    int clicks;
    std::int64_t expected;
  };
  std::vector<Row> rows = {
      {0, 3, 3, 0, 1, 0},
      {1, 3, 3, 0, 1, 1},  // the wrapped 0 is clamped to the minimum
      {0, 3, 0, 0, 3, 3},
      {0, 3, 1, StyleFlags::Standard, 2, 3},
      {0, 3, 0, StyleFlags::Toggle, 1, 3},
      {0, 3, 3, StyleFlags::Toggle, 1, 0},
      {2, 9, 2, StyleFlags::Toggle, 2, 2},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::int64_t n = rows[i].start;
    // The model reads and writes n by reference, so n is declared first and outlives both models
    // in each pass.
    auto number = make_number_model([&] { return n; }, [&](std::int64_t v) { n = v; }, rows[i].lo, rows[i].hi);
    auto button = make_button_model(number, rows[i].flags);
    for (int k = 0; k < rows[i].clicks; ++k) click(*button);
    EXPECT_EQ(n, rows[i].expected) << i;
  }

  // A toggle button shows whether its number is above the minimum, also when set from outside.
  std::int64_t n = 0;
  auto number = make_number_model([&] { return n; }, [&](std::int64_t v) { n = v; }, 0, 5);
  auto toggle = make_button_model(number, StyleFlags::Toggle);
  EXPECT_EQ(toggle->value(), Value(false));
  number->setNumber(4);
  EXPECT_EQ(toggle->value(), Value(true));
}

TEST(ButtonModel, BindsToValueModels) {
  class BoolNumber : public NumberModel {
  public:
    std::int64_t minimum() const override { return 0; }
    std::int64_t maximum() const override { return 1; }
    std::int64_t defaultNumber() const override { return 0; }
    std::int64_t number() const override { return b; }
    Value value() const override { return Value(b); }
    Value valueOf(std::int64_t v) const override { return Value(v != 0); }
    void store(const Value& v) override { b = v.as<bool>(); }
    void storeNumber(std::int64_t v) override { b = v != 0; }
    Stepping stepping() const override { return {0, 1}; }
    bool b = false;
  };
  auto direct = std::make_shared<BoolNumber>();
  auto button = make_button_model(direct, StyleFlags::Toggle);
  click(*button);
  EXPECT_TRUE(direct->b);  // bound directly: the model's bool was set, not a number stepped

  class Text : public ValueModel {
  public:
    Value value() const override { return v; }
    Value defaultValue() const override { return Value(); }
    void store(const Value& x) override { v = x; }
    Value v = Value(std::string("false"));
  };
  auto text = std::make_shared<Text>();
  std::weak_ptr<Text> watch = text;
  auto pressModel = make_button_model(text, 0);
  text->setValue(Value(std::string("true")));
  EXPECT_EQ(pressModel->value(), Value(true));
  pressModel->setValue(Value(false));
  EXPECT_EQ(text->v, Value(false));
  // The exception from parsing reaches the caller of the text model's setValue, and the button
  // keeps its last good value.
  EXPECT_THROW(text->setValue(Value(std::string("maybe"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(pressModel->value(), Value(false));

  text.reset();
  EXPECT_FALSE(watch.expired()) << "the button model keeps its source";
  pressModel.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(Timer, StartStopAndInterval) {
  int fired = 0;
  Timer t([&] { ++fired; }, 100);
  EXPECT_TRUE(t.start());
  EXPECT_FALSE(t.start());
  Timer::advanceClock(250);
  EXPECT_EQ(fired, 2);
  // 50 of the old interval have already passed; restarting drops them, so the next tick comes
  // after a full 30.
  t.setInterval(30);  // restarts from now
  Timer::advanceClock(30);
  EXPECT_EQ(fired, 3);
  // The running state moves along with the callback: moved goes on ticking every 30 without a new
  // start.
  Timer moved(std::move(t));
  EXPECT_FALSE(t.running());
  Timer::advanceClock(30);
  EXPECT_EQ(fired, 4);
  EXPECT_TRUE(moved.stop());
  EXPECT_FALSE(moved.stop());
  Timer::advanceClock(100);
  EXPECT_EQ(fired, 4);
  Timer zero([&] { ++fired; }, 0);
  zero.start();
  Timer::advanceClock(100);
  // Ten ticks in 100 ms on top of the 4 counted before.
  EXPECT_EQ(fired, 14);  // 0 counts as 10 ms
}
