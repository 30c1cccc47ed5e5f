#include <kvui/models/listsearch.h>

#include <kvui/loop/runloop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;

// Every timer here runs on the loop's manual clock, from the first one on.
static const bool manualClock = (RunLoop::instance().useManualClock(), true);

namespace {

constexpr std::uint64_t KeyDown = Event::tag("KEY DOWN");
constexpr std::uint64_t KeyUp = Event::tag("KEY UP  ");

// The shape of the component layer's key event, as the call operator reads it.
struct Key {
  std::uint64_t tag = KeyDown;
  std::int32_t character = 0;
  std::uint16_t modifiers = 0;
};

// A table adaptor: cells by (column, row) and the 'TABLSTRC' structure event.
struct TableEvent : Event::Object<void> {};
class Table : public Event::Source<TableEvent> {
public:
  std::vector<std::vector<std::string>> columns;
  Value valueAt(std::size_t column, std::uint64_t row) const { return Value(columns.at(column).at(row)); }
  std::uint64_t rowCount() const { return columns.empty() ? 0 : columns[0].size(); }
  void rebuilt() {
    TableEvent e;
    e.tag = Event::tag("TABLSTRC");
    fire(e);
  }
};

struct ListFixture : ::testing::Test {
  ListModelAdaptor<std::string> list{{"Alpha", "beta", "Bravo", "gamma"}};
  ListSelectionT<> selection;
  ListModelSearch search{selection, list};
  void type(const std::string& keys, std::uint16_t modifiers = 0) {
    for (char c : keys) search(Key{KeyDown, c, modifiers});
  }
};

} // namespace

TEST_F(ListFixture, PrefixesWithinOneSecond) {
  selection.select(0, ListSelectionModel::Replace);
  type("b");
  EXPECT_EQ(selection.lead(), 1u);
  Timer::advanceClock(500);
  type("r");
  EXPECT_EQ(selection.lead(), 2u);
  type("b");  // "brb" matches nothing: the selection stays
  EXPECT_EQ(selection.lead(), 2u);
  Timer::advanceClock(500);  // a second after the first key, not the last
  EXPECT_EQ(search.prefix(), "");
  type("A");
  EXPECT_EQ(selection.lead(), 0u);  // wrapped around the end
}

TEST_F(ListFixture, CurrentRowFirstAndKeysIgnored) {
  selection.select(1, ListSelectionModel::Replace);
  type("b");
  EXPECT_EQ(selection.lead(), 1u);
  type("x", 0x200);  // Control
  type("x", 0x2);    // a mouse button held
  search(Key{KeyUp, 'g', 0});
  EXPECT_EQ(search.prefix(), "b");
  Timer::advanceClock(1000);
  type("G", 0x40);  // Shift: appended as the event carries it
  EXPECT_EQ(search.prefix(), "G");
  EXPECT_EQ(selection.lead(), 3u);
  search(Key{KeyDown, 0, 0});  // a named key adds nothing
  EXPECT_EQ(search.prefix(), "G");
}

TEST_F(ListFixture, NothingSelectedAndRebuiltRows) {
  type("b");
  EXPECT_TRUE(selection.isEmpty());
  EXPECT_EQ(search.prefix(), "b");
  list.setRows({"beta", "bz"});
  EXPECT_EQ(search.prefix(), "");
  selection.select(0, ListSelectionModel::Replace);
  type("bz");
  EXPECT_EQ(selection.lead(), 1u);
  selection.select(7, ListSelectionModel::Replace);  // a lead beyond the rows
  Timer::advanceClock(1000);
  type("b");
  EXPECT_EQ(selection.lead(), 0u);
  list.setRows({});
  type("b");
  EXPECT_EQ(selection.lead(), 0u);
}

TEST(ListModelSearch, OverATableColumnAndMoved) {
  Table table;
  table.columns = {{"1", "2", "3"}, {"kick", "snare", "shaker"}};
  ListSelectionT<> selection;
  selection.select(0, ListSelectionModel::Replace);
  ListModelSearch first(selection, table, 1);
  ListModelSearch search(std::move(first));
  search(Key{KeyDown, 's', 0});
  EXPECT_EQ(selection.lead(), 1u);
  search(Key{KeyDown, 'h', 0});
  EXPECT_EQ(selection.lead(), 2u);
  table.rebuilt();
  EXPECT_EQ(search.prefix(), "");
}
