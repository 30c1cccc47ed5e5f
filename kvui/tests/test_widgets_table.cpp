#include <kvui/loop/runloop.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>

#include "fonttest.h"
#include "widgettest.h"

#include <cmath>
#include <cstring>
#include <ios>
#include <limits>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using Rows = std::vector<std::uint64_t>;
Value V(const std::string& s) { return Value(s); }

// Three columns of 30 units, a gap of 2, rows of 10.
struct TableTest : FontTest {
  static KVLib::Ref<Table> make(std::uint64_t rows, std::uint32_t flags = 0) {
    std::vector<Value> names;
    for (const char* n : {"Name", "Key", "Gain"}) names.push_back(V(n));
    std::vector<std::vector<Value>> cells;
    for (std::uint64_t r = 0; r < rows; ++r) {
      std::vector<Value> row;
      row.push_back(V(std::string(1, char('a' + (rows - 1 - r))))); // reverse letters
      row.push_back(V(std::to_string(r)));
      row.push_back(V("g" + std::to_string(r % 2)));
      cells.push_back(std::move(row));
    }
    auto t = KVLib::makeRef<Table>(std::move(names), std::move(cells), flags);
    t->setRowGap(2);
    t->setRowHeight(10);
    // Bounds first: a detached table distributes its columns when it is packed.
    t->setBounds({0, 0, 94, 12.0 * double(rows)});
    for (std::uint64_t i = 0; i < 3; ++i) t->columnModel()->setWidth(i, 30);
    return t;
  }
  static void press(Table& t, Point p, std::uint16_t mods = 0) {
    MouseEvent e;
    e.source = &t;
    e.tag = MouseEvent::Pressed;
    e.point = p;
    e.button = 1;
    e.state = ButtonState::Left | mods;
    t.processMouseEvent(e);
    e.tag = MouseEvent::Released;
    e.state = mods;
    t.processMouseEvent(e);
  }
  static bool key(Table& t, std::uint8_t special, std::uint16_t mods = 0) {
    KeyEvent e;
    e.source = &t;
    e.tag = KeyEvent::Down;
    e.key.special = special;
    e.key.modifiers = mods;
    t.processKeyEvent(e);
    return e.handled;
  }
  static int highlighted(Table& t, std::uint64_t rows) {
    int n = 0;
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t c = 0; c < 3; ++c) n += t.isSelected({c, r});
    return n;
  }
};

TEST_F(TableTest, HitTestsAndGeometry) {
  auto t = make(4);
  struct Case {
    Point p;
    TableCell key;
  };
  Case cases[] = {
      {{5, 5}, {0, 0}},   {{31, 5}, {1, 0}}, // the gap after column 0 belongs to column 1
      {{93, 15}, {2, 1}}, {{95, 5}, {}},     // right of the last column
      {{5, 500}, {}},                        // below the rows
  };
  for (auto& k : cases) EXPECT_EQ(t->keyAt(k.p), k.key) << k.p.x << "," << k.p.y;
  EXPECT_EQ(t->cellBounds({1, 2}), Rect(32, 24, 62, 34));
  EXPECT_EQ(t->cellBounds({NoRow, 2}), Rect(0, 24, 94, 34));
  EXPECT_EQ(t->cellBounds({7, 2}).width(), 0);
  EXPECT_EQ(t->cellInsets({1, 0}), Size(4, 0));
  EXPECT_FALSE(t->isValidKey({3, 0}));
}

// A cell whose text its column cannot hold is drawn cut and tells its whole text to a tooltip,
// over the cell's area; a cell that holds its text tells nothing.
TEST_F(TableTest, CutCellsTellTheirWholeText) {
  auto t = KVLib::makeRef<Table>(std::vector<Value>{V("Engine"), V("Key")},
                                 std::vector<std::vector<Value>>{{V("Resample at once"), V("C4")}}, 0);
  t->setRowHeight(10);
  t->setBounds({0, 0, 100, 10});
  t->columnModel()->setWidth(0, 30);
  t->columnModel()->setWidth(1, 70);
  Rect anchor;
  EXPECT_EQ(t->cutText({5, 5}, anchor), "Resample at once");
  EXPECT_EQ(anchor, t->cellBounds({0, 0}));
  EXPECT_EQ(t->tooltip({5, 5}, anchor), "Resample at once") << "the table's tip without one of its own";
  EXPECT_EQ(t->cutText({40, 5}, anchor), "") << "C4 fits";
  EXPECT_EQ(t->cutText({5, 50}, anchor), "") << "below the rows";
  t->setTooltip(std::string("Engines"));
  EXPECT_EQ(t->tooltip({5, 5}, anchor), "Engines");
}

TEST_F(TableTest, SelectionModes) {
  auto t = make(4);
  press(*t, {5, 5});
  EXPECT_EQ(highlighted(*t, 4), 1);
  press(*t, {40, 30}, ButtonState::Control); // a second cell: rows 0, 2 meet columns 0, 1
  EXPECT_EQ(highlighted(*t, 4), 4);
  t->columnSelectionAllowed = false;
  EXPECT_EQ(t->mode(), Table::Mode::Rows);
  EXPECT_EQ(highlighted(*t, 4), 6);
  t->rowSelectionAllowed = false;
  EXPECT_EQ(highlighted(*t, 4), 0);
  t->columnSelectionAllowed = true;
  EXPECT_EQ(highlighted(*t, 4), 8); // columns 0 and 1 over 4 rows
}

TEST_F(TableTest, LeftAndRightMoveTheColumnSelection) {
  auto t = make(3);
  EXPECT_FALSE(key(*t, TextView::RightKey)); // no row selected: passed on
  press(*t, {5, 5});
  EXPECT_TRUE(key(*t, TextView::RightKey));
  EXPECT_EQ(t->columnSelection()->selectedIndices(), Rows{1});
  EXPECT_TRUE(key(*t, TextView::RightKey, ButtonState::Shift));
  EXPECT_EQ(t->columnSelection()->count(), 2u);
  t->columnSelection()->select(0, ListSelectionModel::Replace);
  t->columnSelection()->select(1, ListSelectionModel::Add);
  t->columnSelection()->select(0, ListSelectionModel::Add);
  EXPECT_TRUE(key(*t, TextView::LeftKey)); // past column 0: collapses onto the lead
  EXPECT_EQ(t->columnSelection()->selectedIndices(), Rows{0});
}

TEST_F(TableTest, PackSharesWidthByWeightThenEqually) {
  auto t = make(2);
  for (std::uint64_t i = 0; i < 3; ++i) t->columnModel()->setWidth(i, 0);
  t->columnModel()->column(0).weight = 2;
  t->columnModel()->column(0).minWidth = 10;
  t->columnModel()->column(1).minWidth = 10;
  t->columnModel()->column(2).minWidth = 10;
  // Attached so that layoutRows measures.
  auto root = KVLib::makeRef<Component>();
  root->add(KVLib::Ref<Component>(t));
  root->setRootFrame(fakeFrame());
  t->layoutRows();
  const double pref = t->columnSizes()[0].w; // 10 + 2 * 4
  EXPECT_EQ(pref, 18);
  // Spare 60 by weight: k = 3 / (2 + 3); column 0 gets (2 + 1) k of an equal share.
  t->distributeWidths(18 * 3 + 60);
  auto& cm = *t->columnModel();
  EXPECT_NEAR(cm.column(0).width, 54, 1e-9);
  EXPECT_NEAR(cm.column(1).width, 25.2, 1e-9);
  EXPECT_NEAR(cm.column(2).width, 28.08, 1e-9);
  // Afterwards every column has a width: 30 more are shared equally.
  const double before[3] = {cm.column(0).width, cm.column(1).width, cm.column(2).width};
  t->distributeWidths(before[0] + before[1] + before[2] + 30);
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_NEAR(cm.column(i).width, before[i] + 10, 1e-9);
  root->setRootFrame(nullptr);
}

// A column's bounds hold at 0 as at any other width: a fixed width of 0 is a column that shows
// nothing, not one without bounds; the columns after it share what it leaves.
TEST_F(TableTest, ColumnBoundsHoldAtZeroToo) {
  struct Case {
    double min, max;
    double first; // width of column 0; < 0: no maximum, a share of the spare width above the minimum
  };
  const double none = TableColumn().maxWidth;
  for (const Case c : {Case{0, 0, 0}, Case{16, 16, 16}, Case{0, 16, 16}, Case{40, none, -1}, Case{0, none, -1}}) {
    auto t = make(2);
    auto& cm = *t->columnModel();
    for (std::uint64_t i = 0; i < 3; ++i) cm.setWidth(i, 0);
    cm.column(0).minWidth = c.min;
    cm.column(0).maxWidth = c.max;
    cm.column(0).inset = 0;
    auto root = KVLib::makeRef<Component>();
    root->add(KVLib::Ref<Component>(t));
    root->setRootFrame(fakeFrame());
    t->layoutRows();
    t->distributeWidths(300);
    if (c.first >= 0) EXPECT_EQ(cm.column(0).width, c.first) << c.min << ".." << c.max;
    else EXPECT_GT(cm.column(0).width, c.min + 20) << c.min << ", unbounded";
    EXPECT_NEAR(cm.column(0).width + cm.column(1).width + cm.column(2).width, 300, 1e-9) << c.min << ".." << c.max;
    // Bounds changed later hold at the same width too.
    cm.column(0).minWidth = cm.column(0).maxWidth = 8;
    t->distributeWidths(300);
    EXPECT_EQ(cm.column(0).width, 8) << c.min << ".." << c.max;
    EXPECT_NEAR(cm.column(0).width + cm.column(1).width + cm.column(2).width, 300, 1e-9) << c.min << ".." << c.max;
    root->setRootFrame(nullptr);
  }
}

TEST_F(TableTest, SortingKeepsTheSelectedModelRows) {
  auto t = make(5);
  auto sorter = std::make_shared<DefaultRowSorter>(t->model());
  t->sorter(sorter);
  t->columnSelectionAllowed = false;
  press(*t, {5, 12 * 1 + 5}); // view row 1 = model row 1, letter "d"
  sorter->setSortOrder(0, 1); // letters ascending: model rows 4, 3, 2, 1, 0
  EXPECT_EQ(t->selectionModel()->selectedIndices(), Rows{3});
  EXPECT_EQ(t->valueAt(t->modelKey({0, 3})), V("d"));
  // The selected model row goes: the selection goes with it.
  auto& rows = static_cast<ValueTableModel&>(*t->model()).data();
  rows.resize(1);
  t->model()->fireStructureChanged();
  EXPECT_TRUE(t->selectionModel()->isEmpty());
  EXPECT_EQ(t->count(), 1u);
}

std::vector<std::uint8_t> chunkOf(const char* id, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out(id, id + 4);
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(payload.size() >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2) out.push_back(0);
  return out;
}
void le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void leDouble(std::vector<std::uint8_t>& out, double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  le(out, u, 8);
}

TEST_F(TableTest, ViewStateGoldenBytes) {
  auto t = make(4);
  t->sorter(std::make_shared<DefaultRowSorter>(t->model()));
  t->columnSelectionAllowed = false;
  t->columnModel()->setWidth(1, 41.5);
  t->sorter()->setSortOrder(2, 2);
  t->sorter()->setSortOrder(0, 1); // primary
  t->selectionModel()->select(3, ListSelectionModel::Replace);
  t->selectionModel()->select(1, ListSelectionModel::Add); // the lead
  std::vector<std::uint8_t> cols, sort, sele, golden;
  leDouble(cols, 30), leDouble(cols, 41.5), leDouble(cols, 30);
  le(sort, 0, 4), le(sort, 1, 4), le(sort, 2, 4), le(sort, 2, 4);
  le(sele, 0, 8), le(sele, 3, 8), le(sele, 0, 8), le(sele, 1, 8);
  for (auto& c : {chunkOf("COLS", cols), chunkOf("SORT", sort), chunkOf("SELE", sele)})
    golden.insert(golden.end(), c.begin(), c.end());
  EXPECT_EQ(*t->saveState(), golden);

  // Into a fresh table: the same widths, selection with its lead, and the same primary column.
  auto u = make(4);
  u->sorter(std::make_shared<DefaultRowSorter>(u->model()));
  u->columnSelectionAllowed = false;
  u->restoreState(golden);
  EXPECT_EQ(u->columnModel()->column(1).width, 41.5);
  EXPECT_EQ(u->sorter()->primaryColumn(), 0u);
  EXPECT_EQ(u->sorter()->sortOrder(2), 2);
  EXPECT_EQ(u->selectionModel()->lead(), 1u);
  EXPECT_EQ(u->selectionModel()->count(), 2u);
}

TEST_F(TableTest, DamagedViewStates) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto pairs = [](std::initializer_list<std::pair<std::int64_t, std::int64_t>> ps) {
    std::vector<std::uint8_t> p;
    for (auto [c, r] : ps) le(p, std::uint64_t(c), 8), le(p, std::uint64_t(r), 8);
    return chunkOf("SELE", p);
  };
  auto widths = [&](std::initializer_list<double> ws) {
    std::vector<std::uint8_t> p;
    for (double w : ws) leDouble(p, w);
    return chunkOf("COLS", p);
  };
  auto sortPairs = [](std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> ps) {
    std::vector<std::uint8_t> p;
    for (auto [c, o] : ps) le(p, c, 4), le(p, o, 4);
    return chunkOf("SORT", p);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool throws;
    double width0, width1;
    Rows rows;
    std::uint64_t primary;
  };
  auto truncated = widths({50, 60});
  truncated.resize(truncated.size() - 3);
  Case cases[] = {
      {"non-finite widths are skipped", widths({nan, 60, inf}), false, 30, 60, {}, RowSorter::none},
      {"stale rows and columns are skipped",
       pairs({{0, 1}, {9, 2}, {0, 99}, {-5, 0}, {1, -3}}),
       false,
       30,
       30,
       {1},
       RowSorter::none},
      {"negative and unknown sort columns are ignored",
       sortPairs({{0xFFFFFFFF, 1}, {7, 1}, {1, 2}}),
       false,
       30,
       30,
       {},
       1},
      {"a truncated chunk throws after nothing applied", truncated, true, 30, 30, {}, RowSorter::none},
      {"bytes after the last chunk throw, the chunk before stays",
       [&] {
         auto b = widths({50, 60});
         b.push_back('X');
         return b;
       }(),
       true,
       50,
       60,
       {},
       RowSorter::none},
  };
  for (auto& k : cases) {
    auto t = make(4);
    t->sorter(std::make_shared<DefaultRowSorter>(t->model()));
    t->columnSelectionAllowed = false;
    if (k.throws) EXPECT_THROW(t->restoreState(k.bytes), std::ios_base::failure) << k.name;
    else EXPECT_NO_THROW(t->restoreState(k.bytes)) << k.name;
    EXPECT_EQ(t->columnModel()->column(0).width, k.width0) << k.name;
    EXPECT_EQ(t->columnModel()->column(1).width, k.width1) << k.name;
    EXPECT_EQ(t->selectionModel()->selectedIndices(), k.rows) << k.name;
    EXPECT_EQ(t->sorter()->primaryColumn(), k.primary) << k.name;
  }
}

TEST_F(TableTest, HeaderBordersResizeAndSort) {
  auto t = make(3, Table::HasHeader);
  auto sorter = std::make_shared<DefaultRowSorter>(t->model());
  t->sorter(sorter);
  auto* h = static_cast<Table::Header*>(t->header().get());
  ASSERT_NE(h, nullptr);
  h->setBounds({0, 0, 94, 20});
  // Columns at 0-30, 32-62, 64-94.
  EXPECT_EQ(h->borderAt({28, 5}), 0u);
  EXPECT_EQ(h->borderAt({34, 5}), 0u); // left 3 units of column 1: column 0's border
  EXPECT_EQ(h->borderAt({45, 5}), NoRow);
  EXPECT_EQ(h->borderAt({92, 5}), NoRow); // the last column's right edge has none
  auto click = [&](double x) {
    MouseEvent e;
    e.source = h;
    e.tag = MouseEvent::Pressed;
    e.point = {x, 5};
    e.button = 1;
    e.state = ButtonState::Left;
    h->processMouseEvent(e);
    e.tag = MouseEvent::Released;
    e.state = 0;
    h->processMouseEvent(e);
  };
  for (int expected : {1, 2, 0}) {
    click(45);
    EXPECT_EQ(sorter->sortOrder(1), expected);
  }
  click(92); // the last column's edge sorts it
  EXPECT_EQ(sorter->sortOrder(2), 1);
}

TEST_F(TableTest, HeaderGoesIntoTheScrollPaneAndLeavesWithTheTable) {
  auto t = make(3, Table::HasHeader);
  auto pane = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(t), 0x2);
  EXPECT_EQ(pane->header().get(), t->header().get());
  pane->viewport().remove(t.get(), true);
  EXPECT_FALSE(pane->header());
}

// A pane laid out before its table could measure itself (no frame yet) gave the header no height
// for good; once the table is measured the header takes its height and the rows start below it.
TEST_F(TableTest, HeaderTakesItsHeightOnceTheTableIsMeasured) {
  auto root = KVLib::makeRef<Component>();
  auto t = make(3, Table::HasHeader);
  auto pane = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(t), 0x2);
  root->add(KVLib::Ref<Component>(pane));
  root->setBounds({0, 0, 120, 80});
  pane->setBounds({0, 0, 120, 80});
  pane->pack();
  EXPECT_EQ(t->headerHeight(), 0) << "a table off screen has not measured its titles";
  root->setRootFrame(fakeFrame());
  pane->pack();
  const Rect h = pane->header()->bounds();
  EXPECT_GT(t->headerHeight(), 0);
  EXPECT_EQ(h.height(), t->headerHeight());
  EXPECT_EQ(h.width(), 120);
  EXPECT_EQ(pane->viewport().bounds().y1, h.y2);
  // A restyle with a larger font measures the titles again.
  const double before = t->headerHeight();
  KVLib::Ref<Skin> big(new Skin(std::string("big.skin")));
  big->parse(std::string_view("table { font: normal 30; }\n"), false);
  big->apply(*root, nullptr, true);
  pane->pack();
  EXPECT_GT(t->headerHeight(), before + 10);
  EXPECT_EQ(pane->header()->bounds().height(), t->headerHeight());
  root->setRootFrame(nullptr);
}

} // namespace
