// The marking cell editor of drop-downs: each drawn row's text, number and mark, the mark asked
// with the row and its value, and editing left to the drop-down's own field.
#include <kvui/widgets/prefixcelleditor.h>

#include "fonttest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;

using PrefixCells = KVUiTest::FontTest;

TEST_F(PrefixCells, DrawsEachRowWithItsNumberAndMark) {
  std::vector<std::uint64_t> asked;
  auto dropdown = KVLib::makeRef<Dropdown>(std::vector<Value>{Value(std::string("Pad")), Value(std::string("Bass"))}, 0,
                                           StyleFlags{});
  PrefixCellEditor cells(3, [&](Dropdown& d, const Value& v, std::uint64_t row) {
    EXPECT_EQ(&d, dropdown.get());
    asked.push_back(row);
    return v.toString() == "Bass";
  });
  struct Case {
    std::uint64_t row;
    const char* text;
    std::int64_t number;
    bool marked;
  };
  const Case cases[] = {{0, "Pad", 0, false}, {1, "Bass", 1, true}, {NoRow, "", -1, false}};
  for (const Case& c : cases) {
    const Value v = c.row == NoRow ? Value() : dropdown->valueAt(c.row);
    KVLib::Ref<Component> cell = cells.cellComponent(*dropdown, v, c.row, false);
    ASSERT_EQ(cell.get(), &cells.field());
    EXPECT_EQ(cells.field().model()->value().toString(), c.text);
    EXPECT_EQ(cells.field().number(), c.number);
    EXPECT_EQ(cells.field().modified(), c.marked) << c.text;
    EXPECT_EQ(cells.field().digits(), 3u);
  }
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 1, NoRow}));
  EXPECT_FALSE(cells.cellComponent(*dropdown, dropdown->valueAt(0), 0, true));
  EXPECT_FALSE(cells.isEditable(*dropdown, 0));

  PrefixCellEditor plain(0, {});
  plain.cellComponent(*dropdown, dropdown->valueAt(1), 1, false);
  EXPECT_FALSE(plain.field().modified());
  EXPECT_EQ(plain.field().digits(), 0u);
}
