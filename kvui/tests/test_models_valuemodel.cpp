/*
 * Covers value models from the plain kind up to number models and proxies. A plain model stores a
 * value and fires an event when it really changed; a number model adds a range, a default,
 * stepping and a list of options; a proxy forwards to a target and passes on its events with
 * itself as the source. Recorder copies the texts of each event as it arrives, and the tests then
 * compare both the stored state and the events seen.
 */
#include <kvui/models/valuemodel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace KVUi;

namespace {

// A plain value model over one Value.
class Holder : public ValueModel {
public:
  Value value() const override { return m_v; }
  Value defaultValue() const override { return Value(); }
  // Only the write. Comparing with the old value and firing the event are left to the inherited
  // setValue, so writing m_v directly tells no listener.
  void store(const Value& v) override { m_v = v; }
  Value m_v;
};

// Records the change events of a model: (value text, previous text, source).
struct Recorder {
  // Holds texts instead of the event's value pointer, so an entry stays readable after the
  // listener has returned.
  struct Seen {
    std::string value, previous;
    const ValueModel* source;
  };
  template <class M> explicit Recorder(M& m)
      : reg(m.addChangeListener([this](const ValueModelEvent& e) {
          seen.push_back({e.value->toString(), e.previous.toString(), e.source});
        })) {}
  std::vector<Seen> seen;
  // Declared after seen, which the listener writes into, so it is destroyed first. Resetting it
  // ends the recording.
  Event::Registration reg;
};

struct NumberBox {
  std::int64_t n = 0;
  // Both functions keep this, so the box has to stay in place for as long as the model is used.
  std::shared_ptr<NumberModel> model(std::int64_t lo, std::int64_t hi) {
    return make_number_model([this] { return n; }, [this](std::int64_t v) { n = v; }, lo, hi);
  }
};

// A number model with its own stepping and default, as the editor's models have.
class Stepped : public NumberModel {
public:
  Stepped(std::int64_t lo, std::int64_t hi, std::int64_t def, Stepping s) : lo(lo), hi(hi), def(def), s(s) {}
  std::int64_t minimum() const override { return lo; }
  std::int64_t maximum() const override { return hi; }
  std::int64_t defaultNumber() const override { return def; }
  std::int64_t number() const override { return n; }
  Value valueOf(std::int64_t v) const override { return Value(v); }
  // Stores what it is given without looking at lo and hi; limits are kept by the callers, such as
  // setNumber and step.
  void storeNumber(std::int64_t v) override { n = v; }
  Stepping stepping() const override { return s; }
  std::int64_t lo, hi, def, n = 0;
  Stepping s;
};

// as throws when an entry is not a 64-bit number, so this checks the type of the options along
// with their values.
std::vector<std::int64_t> numbers(const std::vector<Value>& vs) {
  std::vector<std::int64_t> out;
  for (const Value& v : vs) out.push_back(v.as<std::int64_t>());
  return out;
}

} // namespace

TEST(ValueModel, FiresOnlyOnRealChanges) {
  Holder h;
  Recorder r(h);
  h.setValue(Value());  // empty onto empty
  EXPECT_TRUE(r.seen.empty());
  h.setValue(Value(std::string("a")));
  h.setValue(Value(std::string("a")));
  // Setting "a" a second time fired nothing, so this change to a number is the second event.
  h.setValue(Value(std::int32_t(1)));
  ASSERT_EQ(r.seen.size(), 2u);
  EXPECT_EQ(r.seen[0].value, "a");
  EXPECT_EQ(r.seen[0].previous, "");
  EXPECT_EQ(r.seen[1].value, "1");
  EXPECT_EQ(r.seen[1].previous, "a");
  EXPECT_EQ(r.seen[1].source, &h);

  h.m_v = Value(std::int32_t(9));  // behind the model's back
  h.fireValueChanged();
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[2].value, "9");
  // fireValueChanged is told of no old value, so the event carries an empty previous one, although
  // "1" was stored before.
  EXPECT_EQ(r.seen[2].previous, "");
  EXPECT_EQ(h.getValue(), Value(std::int32_t(9)));
  EXPECT_TRUE(h.options(1).empty());

  r.reg.reset();
  h.setValue(Value(std::int32_t(10)));
  EXPECT_EQ(r.seen.size(), 3u);
}

TEST(NumberModel, SetNumberClampsAndSetValueDoesNot) {
  NumberBox box;
  auto m = box.model(0, 100);
  EXPECT_EQ(m->defaultNumber(), 50);
  Recorder r(*m);
  m->setNumber(100);
  m->setNumber(150);  // clamped to 100, no change
  ASSERT_EQ(r.seen.size(), 1u);
  m->setNumber(-5);
  EXPECT_EQ(box.n, 0);
  // setValue goes past the clamp: 150 is stored above the maximum of 100. It makes the third
  // event, after the changes to 100 and to 0.
  m->setValue(Value(std::int64_t(150)));
  EXPECT_EQ(box.n, 150);
  EXPECT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(m->value().type(), typeid(std::int64_t));
}

TEST(NumberModel, RefusingSetterFiresNothing) {
  std::int64_t n = 3;
  // The setter drops the number, so reading back still gives 3. The event depends on what is read
  // back, not on what was asked for.
  auto m = make_number_model([&] { return n; }, [](std::int64_t) {}, 0, 10);
  Recorder r(*m);
  m->setNumber(7);
  EXPECT_TRUE(r.seen.empty());
}

TEST(NumberModel, StoreReadsText) {
  // Marks a row that throws; it lies outside the numbers the rows store.
  constexpr std::int64_t kThrows = INT64_MIN;
  struct Row {
    Value v;
    std::int64_t stored;  // kThrows: throws
  };
  std::vector<Row> rows = {
      {Value(std::string("0x10")), 16}, {Value(std::string("017")), 15},  {Value(std::string("12abc")), 12},
      {Value(std::string("")), 50},     {Value(std::string(" -7")), -7},   {Value(std::int32_t(42)), 42},
      {Value(std::string("abc")), kThrows},  {Value(std::string("+3")), 3},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    NumberBox box;
    // 99 differs from the result of every row, so an untouched box can be told from a stored
    // number.
    box.n = 99;
    auto m = box.model(0, 100);
    Recorder r(*m);
    if (rows[i].stored == kThrows) {
      EXPECT_THROW(m->setValue(rows[i].v), KVLib::bad_lexical_cast) << i;
      EXPECT_EQ(box.n, 99) << i;
      EXPECT_TRUE(r.seen.empty()) << i;
    } else {
      m->setValue(rows[i].v);
      EXPECT_EQ(box.n, rows[i].stored) << i;
    }
  }
}

TEST(NumberModel, Steps) {
  // Steps of 10 percent of the range 0 to 1000, so 100 each. step also stores its result: one step
  // gives 100, two more give 300, and the last two calls are held at the ends of the range.
  Stepped percent(0, 1000, 0, {1, 10});
  EXPECT_EQ(percent.step(1), 100);
  EXPECT_EQ(percent.step(2), 300);
  EXPECT_EQ(percent.step(-10), 0);
  EXPECT_EQ(percent.step(20), 1000);

  Stepped plain(0, 10, 0, {0, 1});
  EXPECT_EQ(plain.step(-1), 0);
  EXPECT_EQ(plain.step(3), 3);
  EXPECT_EQ(plain.step(30), 10);
  EXPECT_EQ(plain.stepMode(), 0);
  // Uses the given stepping in place of the model's own: one step of 2 down from 10 gives 8.
  EXPECT_EQ(plain.stepBy({0, 2}, -1), 8);

  Stepped wide(INT64_MIN + 1, INT64_MAX, 0, {0, 1000});
  // Adding 1000 to a number 5 below the largest would overflow, so the limit has to be applied
  // without forming that sum.
  wide.n = INT64_MAX - 5;
  EXPECT_EQ(wide.step(1), INT64_MAX);  // no overflow

  plain.n = 5;
  EXPECT_DOUBLE_EQ(plain.fraction(), 0.5);
  // 0.26 of the range is 2.6, rounded to 3. A fraction above 1 is held at the maximum.
  plain.setFraction(0.26);
  EXPECT_EQ(plain.n, 3);
  plain.setFraction(7);
  EXPECT_EQ(plain.n, 10);
}

TEST(NumberModel, OptionsTable) {
  struct Row {
    std::int64_t lo, hi, def;
    Stepping s;
    int step;
    std::vector<std::int64_t> expected;
  };
  // With step 0, stepping mode 0 lists minimum, default and maximum, and takes the middle when the
  // default sits on an end. A step of 4 over 0 to 10 gives 0, 4, 8 and adds the maximum; over 0 to
  // 8 the last step lands on it and it is not repeated. A negative step lists the same values
  // downwards. In mode 1 the step is a percentage: 25 percent of 200 is 50.
  std::vector<Row> rows = {
      {0, 10, 0, {0, 1}, 0, {0, 5, 10}},
      {0, 10, 3, {0, 1}, 0, {0, 3, 10}},
      {0, 10, 0, {0, 1}, 4, {0, 4, 8, 10}},
      {0, 10, 0, {0, 1}, -4, {10, 8, 4, 0}},
      {0, 8, 0, {0, 1}, 4, {0, 4, 8}},
      {2, 5, 0, {2, 1}, 0, {2, 3, 4, 5}},
      {0, 200, 0, {1, 1}, 25, {0, 50, 100, 150, 200}},
      {0, 3, 0, {1, 1}, 1, {0, 1, 2, 3}},  // a percent step too small to move
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Stepped m(rows[i].lo, rows[i].hi, rows[i].def, rows[i].s);
    EXPECT_EQ(numbers(m.options(rows[i].step)), rows[i].expected) << i;
  }
}

TEST(ProxyModel, RefiresWithItselfAsSource) {
  auto target = std::make_shared<Holder>();
  ProxyModel proxy(target);
  Recorder r(proxy);
  target->setValue(Value(std::string("x")));
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].source, &proxy);
  EXPECT_EQ(r.seen[0].value, "x");
  // A relayed event does not carry the target's old value: previous reads the same as the new
  // value.
  EXPECT_EQ(r.seen[0].previous, "x");

  proxy.setValue(Value(std::string("y")));
  EXPECT_EQ(target->m_v.toString(), "y");
  EXPECT_EQ(r.seen.size(), 2u);
  EXPECT_TRUE(proxy.options(0).empty());

  // The move takes over the listening on the target. r is still registered with the old proxy, so
  // its count staying at 2 shows that this one no longer passes events on.
  ProxyModel moved(std::move(proxy));
  Recorder r2(moved);
  target->setValue(Value(std::string("z")));
  EXPECT_EQ(r.seen.size(), 2u) << "the moved-from proxy still listens";
  ASSERT_EQ(r2.seen.size(), 1u);
  EXPECT_EQ(r2.seen[0].source, &moved);
}

TEST(ProxyNumberModel, ForwardsAndOverrides) {
  // An editor model: the same number with a smaller maximum.
  class Capped : public ProxyNumberModel {
  public:
    using ProxyNumberModel::ProxyNumberModel;
    std::int64_t maximum() const override { return 5; }
  };
  NumberBox box;
  auto target = box.model(0, 100);
  Capped capped(target);
  Recorder r(capped);
  capped.setNumber(50);  // the target's own range applies to the forwarded setNumber
  EXPECT_EQ(box.n, 50);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].source, &capped);
  EXPECT_EQ(r.seen[0].value, "50");
  EXPECT_EQ(r.seen[0].previous, "50");
  box.n = 0;
  EXPECT_EQ(capped.step(9), 5);  // step clamps with the proxy's maximum
  // options is answered by the target, so the smaller maximum has no effect on it, unlike on step.
  EXPECT_EQ(numbers(capped.options(0)), (std::vector<std::int64_t>{0, 50, 100}));

  // Makes a plain proxy for the given target, without the override in Capped, so the maximum is
  // the target's 100 again.
  auto other = capped.createProxy(target);
  EXPECT_EQ(other->maximum(), 100);
  EXPECT_EQ(other->target(), target);
}
