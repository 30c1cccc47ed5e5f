// The marking cell editor of drop-downs: each drawn row's text, number and mark, the mark asked
// with the row and its value, and editing left to the drop-down's own field.
#include <kvui/widgets/prefixcelleditor.h>

#include <kvui/graphics/graphics.h>

#include "fonttest.h"

#include <gtest/gtest.h>

#include <memory>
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
    EXPECT_EQ(cells.field().text(), c.text) << "what it paints";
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

// The closed drop-down paints its row through the field, also where it does not sit at its
// parent's origin: the name is there, not the mark's "*" alone (a cell clipped in the parent's
// space lost its text).
TEST_F(PrefixCells, TheClosedDropdownPaintsTheRowsText) {
  auto model = std::make_shared<ListModelAdaptor<Value>>(std::vector<Value>{Value(std::string("")), Value(std::string("Bass"))});
  auto cells = std::make_shared<PrefixCellEditor>(0, [](Dropdown&, const Value&, std::uint64_t) { return true; });
  auto dropdown = KVLib::makeRef<Dropdown>(model, nullptr, cells, 0, StyleFlags{});
  auto root = KVLib::makeRef<Component>();
  root->add(KVLib::Ref<Component>(dropdown));
  root->setBounds(Rect(0, 0, 320, 24));
  dropdown->setBounds(Rect(117, 1, 297, 23));
  // Ink within the drop-down's row, black on white.
  const auto ink = [&](std::uint64_t row) {
    dropdown->selectionModel()->select(row, ListSelectionModel::Replace);
    Graphics g(320, 24, 0, Point(1, 1));
    {
      Graphics::DrawScope d(g);
      g.fillClear(Rect(0, 0, 320, 24), Color(255, 255, 255, 255));
      Component::paintChild(g, root.get());
    }
    const auto p = g.pixels();
    // Left of the drop-down's arrow button.
    const Rect r = dropdown->bounds();
    const double arrow = dropdown->button() ? dropdown->button()->bounds().width() : 0;
    int n = 0;
    for (int y = int(r.y1); y < int(r.y2); ++y)
      for (int x = int(r.x1) + 1; x < int(r.x2 - arrow) - 1; ++x) n += p.data[y * p.stride + 4 * x + 1] < 128;
    return n;
  };
  const int mark = ink(0), named = ink(1);
  EXPECT_GT(mark, 0) << "the mark";
  EXPECT_GT(named, 2 * mark) << "\"Bass\" and its mark: " << named << " dark pixels, the mark alone " << mark;
}
