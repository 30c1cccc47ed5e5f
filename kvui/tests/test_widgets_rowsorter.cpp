/*
 * Checks a sorter that maps between view rows and model rows, and a selection wrapper on top of
 * it. The sorter tests change column orders or model cells, then read the mapping back and count
 * sort events. The selection test ties a wrapper to one sorter and one model selection: picks made
 * in view rows must arrive as model rows, and changes of the model selection must come back as
 * view rows.
 */
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/tablemodels.h>

#include <gtest/gtest.h>

#include <string>

using namespace KVUi;

namespace {

using Rows = std::vector<std::uint64_t>;

// Two columns of text: letter and number.
std::shared_ptr<ValueTableModel> model(const std::vector<std::pair<std::string, std::string>>& cells) {
  // A pair's position in the list is its model row number. Numbers are stored as text too, so
  // without a comparator "10" sorts before "9".
  ValueTableModel::Rows rows;
  for (auto& [a, b] : cells) {
    std::vector<Value> r;
    r.push_back(Value(a));
    r.push_back(Value(b));
    rows.push_back(std::move(r));
  }
  std::vector<Value> names;
  names.push_back(Value(std::string("L")));
  names.push_back(Value(std::string("N")));
  return std::make_shared<ValueTableModel>(std::move(names), std::move(rows));
}

Rows viewOrder(AbstractRowSorter& s) {
  Rows out;
  for (std::uint64_t v = 0; v < std::uint64_t(s.rowCount()); ++v) out.push_back(s.toModel(v));
  return out;
}

TEST(RowSorter, OrdersKeysAndTies) {
  // rows:            0         1         2         3         4
  auto m = model({{"b", "2"}, {"a", "9"}, {"b", "10"}, {"a", "9"}, {"B", "1"}});
  // The steps run in sequence on one sorter, so orders carry over: the third only switches column
  // 1 off, and the letters lead again because the first step's order on column 0 still holds.
  struct Step { const char* name; int column, order; Rows view; std::uint64_t primary; };
  Step steps[] = {
      {"letters ascending: upper case first, ties in model order", 0, 1, {4, 1, 3, 0, 2}, 0},
      {"numbers descending as text: 9 before 2 before 10 before 1; letters break ties", 1, 2, {1, 3, 0, 2, 4}, 1},
      {"numbers off: letters primary again", 1, 0, {4, 1, 3, 0, 2}, 0},
      {"letters descending", 0, 2, {0, 2, 1, 3, 4}, 0},
      {"all off: model order", 0, 0, {0, 1, 2, 3, 4}, RowSorter::none},
      {"a column the sorter does not know is ignored", 7, 1, {0, 1, 2, 3, 4}, RowSorter::none},
      {"a negative column too", -1, 1, {0, 1, 2, 3, 4}, RowSorter::none},
  };
  DefaultRowSorter s(m);
  int begins = 0, ends = 0;
  KVLib::NotificationBinder::Handle r(s.events().bind([&](std::uint64_t e) {
    begins += e == RowSorter::sortBegin;
    ends += e == RowSorter::sortEnd;
  }));
  for (auto& k : steps) {
    s.setSortOrder(k.column, k.order);
    EXPECT_EQ(viewOrder(s), k.view) << k.name;
    EXPECT_EQ(s.primaryColumn(), k.primary) << k.name;
    // toView() must undo toModel(): after the first step view row 0 is model row 4, so toView(4)
    // has to give 0.
    for (std::uint64_t v = 0; v < k.view.size(); ++v) EXPECT_EQ(s.toView(k.view[v]), v) << k.name;
  }
  // Seven steps, five sorts: columns 7 and -1 are ignored without an event, while switching the
  // last sorted column off still counts.
  EXPECT_EQ(begins, 5);
  EXPECT_EQ(ends, 5);
}

TEST(RowSorter, NeverSortedAndToggle) {
  auto m = model({{"x", "1"}});
  DefaultRowSorter s(m);
  // Before a first sort the two directions differ: toModel() passes a row through, even 5 in a
  // table of one row, while toView() finds nothing.
  EXPECT_EQ(s.toModel(5), 5u);
  EXPECT_EQ(s.toView(5), RowSorter::none);
  EXPECT_EQ(s.primarySortColumn(), -1);
  for (int expected : {1, 2, 0}) {
    s.toggleSortOrder(1);
    EXPECT_EQ(s.sortOrder(1), expected);
  }
}

TEST(RowSorter, ComparatorsAndModelEvents) {
  auto m = model({{"c", "10"}, {"a", "9"}, {"b", "100"}});
  DefaultRowSorter s(m);
  // By number the rows go 9, 10, 100, which is {1, 0, 2}; as text they would go 10, 100, 9, which
  // is {0, 2, 1}.
  s.setComparator(1, [](const Value& a, const Value& b) { return std::stoi(a.toString()) < std::stoi(b.toString()); });
  s.setSortOrder(1, 1);
  EXPECT_EQ(viewOrder(s), (Rows{1, 0, 2}));
  int sorts = 0;
  KVLib::NotificationBinder::Handle r(s.events().bind([&](std::uint64_t e) { sorts += e == RowSorter::sortEnd; }));
  m->setValueAt(Value(std::string("z")), {0, 1});  // an unsorted column: no sort
  EXPECT_EQ(sorts, 0);
  m->setValueAt(Value(std::string("1")), {1, 2});  // the sorted one: sorts
  EXPECT_EQ(sorts, 1);
  EXPECT_EQ(viewOrder(s), (Rows{2, 1, 0}));
  // Popping the vector tells nobody, so the structure event has to follow before the order is read
  // again.
  m->data().pop_back();
  m->fireStructureChanged();
  EXPECT_EQ(sorts, 2);
  EXPECT_EQ(viewOrder(s), (Rows{1, 0}));
  EXPECT_EQ(s.toView(2), RowSorter::none);
  s.reset();
  EXPECT_EQ(s.toView(0), RowSorter::none);
}

TEST(SortedSelectionWrapper, ViewAndModelStayOneSelection) {
  auto m = model({{"d", ""}, {"b", ""}, {"a", ""}, {"c", ""}});
  auto sorter = std::make_shared<DefaultRowSorter>(m);
  auto modelSel = makeListSelection();
  SortedSelectionWrapper w(modelSel, sorter);

  // Unsorted: passed through unchanged.
  w.select(1, ListSelectionModel::Replace);
  EXPECT_EQ(modelSel->selectedIndices(), Rows{1});

  sorter->setSortOrder(0, 1);  // view: a(2) b(1) c(3) d(0)
  w.sync(true);
  EXPECT_EQ(w.selectedIndices(), Rows{1});  // model row 1 ("b") is view row 1
  w.select(0, ListSelectionModel::Replace);
  EXPECT_EQ(modelSel->selectedIndices(), Rows{2});
  // View rows 0 to 2 are model rows 2, 1 and 3. A range taken over model row numbers would run
  // from 2 to 3 and miss row 1.
  w.select(2, ListSelectionModel::Extend);
  Rows picked = modelSel->selectedIndices();
  std::sort(picked.begin(), picked.end());
  EXPECT_EQ(picked, (Rows{1, 2, 3}));  // exactly the rows shown as selected
  Rows shown = w.selectedIndices();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (Rows{0, 1, 2}));

  // A change of the model selection shows in view rows, with one event.
  int events = 0;
  auto reg = w.addListener([&](const ListSelectionEvent&) { ++events; });
  modelSel->select(0, ListSelectionModel::Replace);
  EXPECT_EQ(w.selectedIndices(), Rows{3});
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(w.isSorted());
}

} // namespace
