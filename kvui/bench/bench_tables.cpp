// Row views at product sizes: a 10,000-row, 6-column table sorted by a column, repainted after a
// one-page scroll and re-measured after a model change; view and model row maps over all rows;
// restoring a 5,000-row selection after a sort; expanding a tree of 10,000 nodes, with uniform and
// with measured rows, and 5,000 nodes expanded one at a time from the top. (A list's
// type-ahead over 10,000 rows is BM_TypeAhead10000 in bench_models.)
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/tree.h>

#include "benchfonts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

using namespace KVUi;

namespace {

// Made as the program starts.
const BenchUi::Fonts& fonts = BenchUi::fonts();
// The comma operator runs the call for its effect and leaves true as the value, so the clock is
// switched while the program starts, before main runs a benchmark. Initialisers of one file run
// top down, which puts the fonts before the first use of the run loop here.
const bool manualClock = (RunLoop::instance().useManualClock(), true);

// Fills the model from a linear congruential generator with a fixed start value, so the same row
// count gives the same cells in every run and timings can be compared.
std::shared_ptr<ValueTableModel> bigModel(std::uint64_t rows) {
  std::vector<Value> names;
  for (int c = 0; c < 6; ++c) names.push_back(Value("C" + std::to_string(c)));
  ValueTableModel::Rows cells;
  std::uint64_t x = 12345;
  for (std::uint64_t r = 0; r < rows; ++r) {
    std::vector<Value> row;
    for (int c = 0; c < 6; ++c) {
      // The product wraps modulo 2^64, which unsigned arithmetic defines.
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // Takes the top 20 bits, a number from 0 to 1048575; a column of 10,000 cells may hold equal
      // texts.
      row.push_back(Value("cell " + std::to_string(x >> 44)));
    }
    cells.push_back(std::move(row));
  }
  return std::make_shared<ValueTableModel>(std::move(names), std::move(cells));
}

KVLib::Ref<Table> bigTable(std::shared_ptr<ValueTableModel> m) {
  auto t = KVLib::makeRef<Table>(m, nullptr, nullptr, nullptr, nullptr, 0);
  t->setRowHeight(18);
  // The bounds cover all rows, not a page: 10,000 rows of 18 give a height of 180,000, the range
  // the scroll benchmark moves through.
  t->setBounds({0, 0, 600, 18.0 * double(m->rows())});
  return t;
}

void BM_TableSortByColumn(benchmark::State& state) {
  auto m = bigModel(10000);
  DefaultRowSorter s(m);
  int order = 1;
  for (auto _ : state) {
    // The order alternates between 1 and 2, so no round asks for the order the round before has
    // just set.
    s.setSortOrder(2, order);
    order = order == 1 ? 2 : 1;
  }
}
BENCHMARK(BM_TableSortByColumn)->Unit(benchmark::kMillisecond);

void BM_TableRepaintAfterPageScroll(benchmark::State& state) {
  auto t = bigTable(bigModel(10000));
  auto pane = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(t), 0x2);
  pane->setBounds({0, 0, 620, 400});
  Graphics g(620, 400, 0, Point(1, 1));
  std::int64_t page = 0;
  for (auto _ : state) {
    // A step of 380 is less than the pane's height of 400, so successive pages overlap a little.
    // The wrap at 170,000 keeps the position more than a page short of the table's end at 180,000:
    // after 169,860 comes 240.
    page = (page + 380) % 170000;
    pane->viewport().vertical()->setNumber(page);
    pane->paintAll(g);
  }
}
BENCHMARK(BM_TableRepaintAfterPageScroll)->Unit(benchmark::kMillisecond);

void BM_TableLayoutRowsAfterModelChange(benchmark::State& state) {
  auto m = bigModel(10000);
  // Built without bigTable, so no row height is set and layoutRows has rows to measure.
  auto t = KVLib::makeRef<Table>(m, nullptr, nullptr, nullptr, nullptr, 0);
  auto root = KVLib::makeRef<Component>();
  root->add(KVLib::Ref<Component>(t));
  // The library may call this function several times while it settles the iteration count; the
  // static lets all calls share one frame.
  static Frame* frame = new Frame();
  root->setRootFrame(frame);
  std::uint64_t r = 0;
  for (auto _ : state) {
    // The second index is the row, as it runs to 9999 while there are only 6 columns. The text
    // holds the unwrapped counter, so when row 0 comes round again it gets "changed 10000", a new
    // value.
    m->setValueAt(Value("changed " + std::to_string(r)), {1, r % 10000});
    ++r;
    t->layoutRows();
  }
  // The static frame outlives the local tree, so the root is detached before it goes.
  root->setRootFrame(nullptr);
}
BENCHMARK(BM_TableLayoutRowsAfterModelChange)->Unit(benchmark::kMillisecond);

void BM_SorterMapsAllRows(benchmark::State& state) {
  auto m = bigModel(10000);
  DefaultRowSorter s(m);
  s.setSortOrder(0, 1);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    // Each row goes to the model and back. With the two maps inverse to each other the sum is
    // 49,995,000 whatever the sort order; it is kept so that the calls can't be dropped.
    for (std::uint64_t v = 0; v < 10000; ++v) sum += s.toView(s.toModel(v));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SorterMapsAllRows);

void BM_RestoreSelectionAfterSort(benchmark::State& state) {
  auto m = bigModel(10000);
  auto t = bigTable(m);
  auto s = std::make_shared<DefaultRowSorter>(m);
  t->sorter(s);
  t->columnSelectionAllowed = false;
  std::vector<std::uint64_t> rows;
  // Takes the even rows 0 to 9998, which are 5,000 rows with no two adjacent, so the selection
  // can't shrink to one range.
  for (std::uint64_t r = 0; r < 10000; r += 2) rows.push_back(r);
  t->selectionModel()->setSelection(rows, ListSelectionModel::Replace);
  int order = 1;
  for (auto _ : state) {
    // The sort itself is part of the measured time, along with what the table does in answer to
    // it.
    s->setSortOrder(3, order);
    order = order == 1 ? 2 : 1;
  }
}
BENCHMARK(BM_RestoreSelectionAfterSort)->Unit(benchmark::kMillisecond);

// A tree of 10 x 10 x 100 nodes below the root.
struct Wide : TreeModel {
  Value root() override { return Value(std::int64_t(0)); }
  // The value encodes the path: the root 0 has children 1 to 10, node 1 has 1001 to 1010, and node
  // 1001 has 1001001 to 1001100.
  Value child(const Value& p, std::uint64_t i) override { return Value(p.as<std::int64_t>() * 1000 + std::int64_t(i) + 1); }
  std::uint64_t childCount(const Value& p) override {
    const auto v = p.as<std::int64_t>();
    // The size of a value tells its level, so no nodes are stored. The largest second-level value
    // is 10010, below 1000000, and the smallest third-level one is 1001001, above it; changing the
    // factor or the counts must keep these ranges apart.
    return v == 0 ? 10 : v < 1000 ? 10 : v < 1000000 ? 100 : 0;
  }
  bool isLeaf(const Value& v) override { return childCount(v) == 0; }
  std::uint64_t indexOfChild(const Value&, const Value&) override { return NoRow; }
  void setValue(const TreePath&, const Value&) override {}
  bool isEditable(const TreePath&) override { return false; }
};

void BM_TreeExpandTenThousand(benchmark::State& state) {
  for (auto _ : state) {
    // Expansions stay in the tree, so each round needs a new one; building it is timed too.
    auto t = KVLib::makeRef<Tree>(std::make_shared<Wide>(), nullptr, nullptr, nullptr, 0);
    t->uniformRows = true;
    t->setRowHeight(18);
    t->layoutRows();
    t->setRowExpanded(0, true);
    // Goes from the last row up, because an expansion inserts rows below its own and leaves the
    // numbers above valid. With the root open there are 11 rows, and r runs from 10 to 1.
    for (std::uint64_t r = t->rows().size(); r-- > 1;) {
      t->setRowExpanded(r, true);
      for (std::uint64_t k = r + 10; k-- > r + 1;) t->setRowExpanded(k, true);
    }
    benchmark::DoNotOptimize(t->rows().size());
  }
}
BENCHMARK(BM_TreeExpandTenThousand)->Unit(benchmark::kMillisecond);

// The same with every row measured: the row bottoms follow each expansion.
void BM_TreeExpandTenThousandMeasured(benchmark::State& state) {
  for (auto _ : state) {
    auto t = KVLib::makeRef<Tree>(std::make_shared<Wide>(), nullptr, nullptr, nullptr, 0);
    // Neither uniformRows nor a row height is set here, which is the difference from the benchmark
    // above.
    t->setRowGap(1);
    t->layoutRows();
    t->setRowExpanded(0, true);
    for (std::uint64_t r = t->rows().size(); r-- > 1;) {
      t->setRowExpanded(r, true);
      for (std::uint64_t k = r + 10; k-- > r + 1;) t->setRowExpanded(k, true);
    }
    benchmark::DoNotOptimize(t->rowBottoms().back());
  }
}
BENCHMARK(BM_TreeExpandTenThousandMeasured)->Unit(benchmark::kMillisecond);

// 5,000 nodes of one child each, expanded top down one at a time: each expansion lands above
// almost every row.
struct Pairs : TreeModel {
  Value root() override { return Value(std::int64_t(0)); }
  // The root's children are 1 to 5000, and each of them has the single child -1. All leaves thus
  // share one value and differ only by their path.
  Value child(const Value& p, std::uint64_t i) override { return Value(p.as<std::int64_t>() == 0 ? std::int64_t(i) + 1 : -1); }
  std::uint64_t childCount(const Value& p) override {
    const auto v = p.as<std::int64_t>();
    return v == 0 ? 5000 : v > 0 ? 1 : 0;
  }
  bool isLeaf(const Value& v) override { return childCount(v) == 0; }
  std::uint64_t indexOfChild(const Value&, const Value&) override { return NoRow; }
  void setValue(const TreePath&, const Value&) override {}
  bool isEditable(const TreePath&) override { return false; }
};

void BM_TreeExpandOneByOneMeasured(benchmark::State& state) {
  for (auto _ : state) {
    auto t = KVLib::makeRef<Tree>(std::make_shared<Pairs>(), nullptr, nullptr, nullptr, 0);
    t->layoutRows();
    t->setRowExpanded(0, true);
    // Each expansion puts one child right below its parent, so the next closed node is two rows
    // on: 1, then 3, up to 9999. The size is read again each time, since it grows from 5,001 to
    // 10,001 rows.
    for (std::uint64_t r = 1; r < t->rows().size(); r += 2) t->setRowExpanded(r, true);
    benchmark::DoNotOptimize(t->rowBottoms().back());
  }
}
BENCHMARK(BM_TreeExpandOneByOneMeasured)->Unit(benchmark::kMillisecond);

} // namespace
