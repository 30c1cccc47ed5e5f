/*
 * Checks table models without a window: when a value is stored and which event follows, how cells
 * out of range are reported, and how columns are described. Counted counts the calls that reach
 * storeValue while Events records what a listener receives, so one setValueAt can be judged by
 * both. The tests that need filled cells in a ValueTableModel take a fresh one from table(). The
 * last part shows plain structs as rows, read and written through one getter and one setter per
 * column.
 */
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/tablemodels.h>

#include <gtest/gtest.h>

#include <string>

using namespace KVUi;

namespace {

Value V(const char* s) { return Value(std::string(s)); }

// A table of Values that counts its stores and records its events.
struct Counted : ValueTableModel {
  using ValueTableModel::ValueTableModel;
  // The count goes up before the base class stores, so it tells how often setValueAt got this far.
  void storeValue(const Value& v, TableCell c) override {
    ++stores;
    ValueTableModel::storeValue(v, c);
  }
  int stores = 0;
};

struct Events {
  // The listener captures this, so an Events object has to stay where it was built.
  explicit Events(TableModel& m)
      : reg(m.addListener([this](const TableModelEvent& e) { seen.push_back(e); })) {}
  // Declared before reg, so it exists before the listener is registered and is destroyed after the
  // registration.
  std::vector<TableModelEvent> seen;
  Event::Registration reg;
};

std::vector<Value> row(Value a, Value b) {
  std::vector<Value> r;
  r.push_back(std::move(a));
  r.push_back(std::move(b));
  return r;
}

// Three names stand over rows of two values, so column 2 has a title but no cells. Cells are
// addressed column first: {1, 0} is "b0" and {0, 1} is the empty value.
std::shared_ptr<Counted> table() {
  ValueTableModel::Rows rows;
  rows.push_back(row(V("a0"), V("b0")));
  rows.push_back(row(Value(), V("b1")));
  std::vector<Value> names;
  for (const char* n : {"A", "B", "C"}) names.push_back(V(n));
  return std::make_shared<Counted>(std::move(names), std::move(rows));
}

TEST(TableModels, SetValueAtFiresOnlyForChanges) {
  struct Case { const char* name; TableCell cell; Value v; int stores; bool fires; };
  Case cases[] = {
      {"equal value: nothing", {0, 0}, V("a0"), 0, false},
      {"empty over empty: nothing", {0, 1}, Value(), 0, false},
      {"empty over a value: stores and fires", {1, 1}, Value(), 1, true},
      {"new value", {0, 0}, V("x"), 1, true},
      {"another type than the cell's", {1, 0}, Value(std::int64_t(5)), 1, true},
  };
  for (auto& k : cases) {
    auto m = table();
    Events ev(*m);
    const Value old = m->valueAt(k.cell);
    m->setValueAt(k.v, k.cell);
    EXPECT_EQ(m->stores, k.stores) << k.name;
    // This must be an ASSERT: the checks below read seen[0], which does not exist if no event
    // came.
    ASSERT_EQ(ev.seen.size(), k.fires ? 1u : 0u) << k.name;
    if (k.fires) {
      EXPECT_EQ(ev.seen[0].tag, TableChangedTag) << k.name;
      EXPECT_EQ(ev.seen[0].cell, k.cell) << k.name;
      EXPECT_EQ(ev.seen[0].oldValue, old) << k.name;
      EXPECT_EQ(ev.seen[0].newValue, k.v) << k.name;
      EXPECT_EQ(m->valueAt(k.cell), k.v) << k.name;
    }
  }
}

TEST(TableModels, StructureEventAndTheRowNotification) {
  auto m = table();
  Events ev(*m);
  int whole = 0;
  // Only a call with both arguments -1 adds one; any other call adds zero.
  KVLib::NotificationBinder::Handle r(m->structureChanged().bind([&](int a, int b) { whole += (a == -1 && b == -1); }));
  m->fireStructureChanged();
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0].tag, TableStructureTag);
  EXPECT_EQ(ev.seen[0].cell, TableCell{});
  // A default cell has all bits of x set, so it cannot be taken for the real cell {0, 0}.
  EXPECT_EQ(ev.seen[0].cell.x, ~std::uint64_t(0));
  EXPECT_EQ(whole, 1);
}

TEST(TableModels, RangesAndTheTextView) {
  auto m = table();
  EXPECT_EQ(m->columns(), 3u);
  EXPECT_EQ(m->rows(), 2u);
  EXPECT_EQ(m->value(1, 1), "b1");
  // The answer is true although row 1 holds no value for column 2: being editable does not depend
  // on a value being there.
  EXPECT_TRUE(m->isCellEditable({2, 1}));
  EXPECT_TRUE(m->emptyValue().empty());
  // Gives the message of an out_of_range, or "nothing" if the call returns. An exception of
  // another type passes through and fails the test.
  auto thrown = [](auto f) {
    try {
      f();
    } catch (const std::out_of_range& e) {
      return std::string(e.what());
    }
    return std::string("nothing");
  };
  EXPECT_EQ(thrown([&] { m->valueAt({2, 0}); }), "invalid vector subscript");  // rows of 2 values
  EXPECT_EQ(thrown([&] { m->valueAt({0, 2}); }), "invalid vector subscript");
  EXPECT_EQ(thrown([&] { m->columnTitle(3); }), "invalid vector subscript");
  EXPECT_EQ(thrown([&] { m->setValueAt(V("x"), {2, 0}); }), "invalid vector subscript");
}

TEST(TableModels, DefaultColumnModelIsBuiltOnce) {
  std::vector<Value> names;
  for (const char* n : {"W", "X", "Y", "Z"}) names.push_back(V(n));
  // There are no rows, so the four columns come from the names alone.
  auto m = std::make_shared<ValueTableModel>(std::move(names), ValueTableModel::Rows());
  TableColumnModelAdaptor cols(*m);
  ASSERT_EQ(cols.columnCount(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cols.column(i).title, m->columnTitle(i));
    EXPECT_EQ(cols.column(i).inset, 4.0);
    EXPECT_EQ(cols.column(i).width, 0.0);
  }
  cols.setWidth(2, 50);
  EXPECT_EQ(cols.column(2).width, 50);
  EXPECT_TRUE(cols.selectionModel()->isEmpty());
  EXPECT_THROW(cols.column(4), std::out_of_range);
}

// A model over plain structs through an accessor of functions.
struct Zone {
  std::string name;
  std::int64_t key = 0;
  double gain = 0;
};
using ZoneBase = TableModelAdaptor<Zone>;
// Lambda types have no names, so the getter and setter pair is returned as auto and Zones names
// its type through decltype. The functions keep that type the same in both places.
inline auto nameColumn() {
  return ZoneBase::column([](const Zone& z) { return z.name; }, [](Zone& z, const Value& v) { z.name = v.toString(); });
}
inline auto keyColumn() {
  return ZoneBase::column([](const Zone& z) { return z.key; }, [](Zone& z, const Value& v) { z.key = v.as<std::int64_t>(); });
}
inline auto gainColumn() {
  return ZoneBase::column([](const Zone& z) { return z.gain; }, [](Zone& z, const Value& v) { z.gain = v.as<double>(); });
}
struct Zones : ZoneBase {
  Zones() : ZoneBase({V("Name"), V("Key"), V("Gain")}) {
    using A = func_accessor<decltype(nameColumn()), decltype(keyColumn()), decltype(gainColumn())>;
    // The order of the arguments sets the column index, so it has to match the titles given to the
    // base: Name 0, Key 1, Gain 2.
    setAccessor(std::make_unique<A>(nameColumn(), keyColumn(), gainColumn()));
  }
  std::int64_t rowCount() override { return std::int64_t(zones.size()); }
  // at() throws for a row past the end. The reference returned points into zones and is invalid
  // once the vector reallocates.
  Zone& row(std::uint64_t i) override { return zones.at(i); }
  const Zone& row(std::uint64_t i) const override { return zones.at(i); }
  bool isCellEditable(TableCell) override { return true; }
  std::vector<Zone> zones{{"kick", 36, 0.5}, {"snare", 38, 1.0}};
};

TEST(TableModels, FunctionAccessor) {
  Zones z;
  EXPECT_EQ(z.valueAt({1, 1}), Value(std::int64_t(38)));
  z.setValueAt(Value(std::int64_t(40)), {1, 1});
  EXPECT_EQ(z.zones[1].key, 40);
  EXPECT_EQ(z.value(0, 0), "kick");
  try {
    // The index is 5 and three columns are taken off it, 5 - 3 = 2, which is the whole message.
    z.valueAt({5, 0});
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "2");  // what the accessor of three columns leaves over
  }
}

} // namespace
