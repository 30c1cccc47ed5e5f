/*
 * Checks spinner models laid over two sources: a number model with a range, and a list of rows
 * with a selection. Values are stepped by asking nextValue and previousValue, which come back
 * empty at an end of the range or when no row is selected, while setValue writes through to the
 * source. Seen listens to the spinner and turns each event into "previous>new" text, so the tests
 * can count events as well as compare them.
 */
#include <kvui/models/spinnermodel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;

namespace {

struct Seen {
  // The listener keeps this and &m, so a Seen has to stay where it was built, and the model has to
  // be alive whenever it fires.
  explicit Seen(ValueModel& m)
      : reg(m.addChangeListener([this, &m](const ValueModelEvent& e) {
          EXPECT_EQ(e.source, &m);
          texts.push_back(e.previous.toString() + ">" + e.value->toString());
        })) {}
  std::vector<std::string> texts;
  // Declared after texts, so it is built once texts exists and is destroyed before it; the
  // listener writes into texts.
  Event::Registration reg;
};

} // namespace

TEST(SpinnerModel, OverNumbers) {
  std::int64_t n = 10;
  auto number = make_number_model([&] { return n; }, [&](std::int64_t v) { n = v; }, 0, 10);
  auto spinner = make_spinner_model(number);
  EXPECT_TRUE(spinner->nextValue().empty());
  EXPECT_EQ(spinner->previousValue(), Value(std::int64_t(9)));
  // The default is the middle of the range 0 to 10, not the current number 10.
  EXPECT_EQ(spinner->defaultValue(), Value(std::int64_t(5)));
  Seen seen(*spinner);
  spinner->setValue(Value(std::int64_t(0)));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(spinner->previousValue().empty());
  // One change, one event: the relay from the number model, not a second one from setValue.
  EXPECT_EQ(seen.texts, (std::vector<std::string>{"10>0"}));
  spinner->setValue(Value(std::int64_t(0)));  // unchanged
  EXPECT_EQ(seen.texts.size(), 1u);
  // A change made on the number model itself also reaches the spinner's listeners, with the old
  // number as previous.
  number->setNumber(3);
  EXPECT_EQ(seen.texts.back(), "0>3");
  EXPECT_TRUE(spinner->options(1).empty());
}

TEST(SpinnerModel, OverListRows) {
  auto list = std::make_shared<ListModelAdaptor<std::string>>(std::vector<std::string>{"a", "b", "c"});
  auto spinner = make_spinner_model(list);  // a fresh selection: nothing selected
  EXPECT_TRUE(spinner->value().empty());
  EXPECT_TRUE(spinner->previousValue().empty());
  EXPECT_TRUE(spinner->nextValue().empty());
  EXPECT_EQ(spinner->defaultValue(), Value(std::string("a")));

  Seen seen(*spinner);
  spinner->setValue(Value(std::string("b")));
  EXPECT_EQ(spinner->value(), Value(std::string("b")));
  EXPECT_EQ(spinner->previousValue(), Value(std::string("a")));
  EXPECT_EQ(spinner->nextValue(), Value(std::string("c")));
  EXPECT_EQ(seen.texts, (std::vector<std::string>{">b"}));
  spinner->setValue(Value(std::string("c")));
  EXPECT_EQ(seen.texts, (std::vector<std::string>{">b", "b>c"}));

  spinner->setValue(Value(std::string("z")));  // no row holds it
  EXPECT_EQ(spinner->value(), Value(std::string("c")));
  EXPECT_EQ(seen.texts.size(), 2u) << "nothing was selected, so nothing fires";

  auto sel = std::make_shared<ListSelectionT<>>();
  auto shared = make_spinner_model(list, sel);
  // The spinner reads the selection it was given, so selecting row 2 from outside moves it to "c",
  // the last row.
  sel->select(2, ListSelectionModel::Replace);
  EXPECT_EQ(shared->value(), Value(std::string("c")));
  EXPECT_TRUE(shared->nextValue().empty());
  // One row is left while the selection still leads at row 2; the value and both neighbours then
  // read as empty instead of throwing.
  list->setRows({"only"});  // the lead is now beyond the rows
  EXPECT_TRUE(shared->value().empty());
  EXPECT_TRUE(shared->previousValue().empty());
  EXPECT_TRUE(shared->nextValue().empty());

  // With no rows there is no first row to serve as the default.
  auto none = make_spinner_model(std::make_shared<ListModelAdaptor<std::string>>());
  EXPECT_THROW(none->defaultValue(), std::out_of_range);
}
