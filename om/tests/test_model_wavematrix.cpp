// Wave matrices: growing, shrinking and remapping the grid, thresholds, copies of their axes'
// curves, the refusals that keep the grid sound (256 columns, the last column, a matrix that
// would play itself), and modification through the matrix's own wave mapper.
#include <om/model/wavematrix.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using KVLib::Ref;
using OM::WaveMatrix;

namespace {

// Widens the 8-bit thresholds to int, so that they compare with plain int lists and gtest prints
// numbers instead of characters. Begin and end come from two separate calls, which must therefore
// view the same storage.
std::vector<int> columnThresholds(const WaveMatrix& m) {
  return {m.columnThresholds().begin(), m.columnThresholds().end()};
}

class WaveMatrixModel : public ::testing::Test {
protected:
  // The wave each cell plays, by name, row by row.
  static std::vector<std::string> names(const WaveMatrix& m) {
    std::vector<std::string> n;
    for (const OM::Mapping& c : m.cells()) n.push_back(c.wave()->name());
    return n;
  }
  // gtest makes a new fixture for each test, so waves and matrices built here aren't carried into
  // the next. Within one test a wave name stands for one object: build.wave("a") is the wave that
  // a cell built from "a" plays.
  ModelTest::Builder build;
};

TEST_F(WaveMatrixModel, ANewMatrix) {
  const WaveMatrix m;
  EXPECT_EQ(m.columns(), 1u);
  EXPECT_EQ(m.rows(), 1u);
  // One list holds both axes, the column thresholds first and then the row thresholds: here one
  // column at 0 and one row at 0.
  EXPECT_EQ(m.thresholds(), (std::vector<std::int8_t>{0, 0}));
  EXPECT_EQ(WaveMatrix::none()->name(), "<none>");
  EXPECT_EQ(WaveMatrix::none()->cells().size(), 1u);
  EXPECT_FALSE(WaveMatrix::none()->isModified());
}

TEST_F(WaveMatrixModel, ColumnCounts) {
  struct Case {
    std::size_t count;
    std::vector<int> thresholds;
  };
  // The expected values are i * 127 / count, rounded down: for 4 columns 31.75, 63.5 and 95.25
  // give 31, 63 and 95.
  const Case cases[] = {{1, {0}}, {3, {0, 42, 84}}, {4, {0, 31, 63, 95}}};
  for (const Case& c : cases) {
    const Ref<WaveMatrix> m = build.matrix({"m", 1, 1, {"a"}});
    m->setColumnCount(c.count, false);
    EXPECT_EQ(columnThresholds(*m), c.thresholds) << c.count;
    EXPECT_EQ(names(*m), std::vector<std::string>(c.count, "a")) << c.count;
  }
  // Remapped from two columns at 0 and 63.
  const Ref<WaveMatrix> two = build.matrix({"two", 2, 2, {"a", "b", "c", "d"}});
  EXPECT_EQ(columnThresholds(*two), (std::vector<int>{0, 63}));
  // With remapping the new columns take waves by where they lie on the old grid. The new column at
  // 63 still takes the wave from the left of the old boundary, so only the one at 95 plays b, and
  // d in the second row.
  two->setColumnCount(4, true);
  EXPECT_EQ(columnThresholds(*two), (std::vector<int>{0, 31, 63, 95}));
  EXPECT_EQ(names(*two), (std::vector<std::string>{"a", "a", "a", "b", "c", "c", "c", "d"}));
  two->setRowCount(3, true);
  EXPECT_EQ(std::vector<int>(two->rowThresholds().begin(), two->rowThresholds().end()), (std::vector<int>{0, 42, 84}));
  EXPECT_EQ(two->rows(), 3u);
  // 4 column thresholds and 3 row thresholds.
  EXPECT_EQ(two->thresholds().size(), 7u);
}

TEST_F(WaveMatrixModel, InsertAndRemove) {
  const Ref<WaveMatrix> m = build.matrix({"m", 2, 1, {"a", "b"}});
  m->insertColumn(1, 20);  // a copy of its left neighbour
  EXPECT_EQ(names(*m), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(columnThresholds(*m), (std::vector<int>{0, 20, 63}));
  // Cells are addressed by column, then row. Giving the inserted copy its own wave lets the later
  // steps show which column went.
  m->cell(1, 0).setWave(build.wave("c"));
  m->insertRow(1, 50);
  EXPECT_EQ(names(*m), (std::vector<std::string>{"a", "c", "b", "a", "c", "b"}));
  // The columns left over stood at 20 and 63. The one that becomes first drops to 0, because the
  // first threshold is always 0.
  m->removeColumn(0);
  EXPECT_EQ(columnThresholds(*m), (std::vector<int>{0, 63}));
  EXPECT_EQ(names(*m), (std::vector<std::string>{"c", "b", "c", "b"}));
  m->removeRow(1);
  EXPECT_EQ(m->rows(), 1u);
  EXPECT_EQ(m->thresholds(), (std::vector<std::int8_t>{0, 63, 0}));
}

TEST_F(WaveMatrixModel, Thresholds) {
  const Ref<WaveMatrix> m = build.matrix({"m", 3, 1, {"a", "b", "c"}});
  m->setColumnThreshold(1, 20);
  m->setColumnThreshold(2, 40);
  m->insertColumn(2, 30);  // 0, 20, 30, 40
  struct Case {
    std::size_t position;
    int value, stored;
  };
  // The cases run in order on one matrix, each starting from the thresholds the last one left. The
  // first column stays at 0. Column 2 can rise no further than its right neighbour's 40, and falls
  // no lower than one above its left neighbour, 20 + 1 = 21. The last column may go up to 127; -5
  // then gives 22, since column 2 now stands at 21.
  const Case cases[] = {{0, 50, 0}, {2, 50, 40}, {2, 10, 21}, {3, 127, 127}, {3, -5, 22}};
  for (const Case& c : cases) {
    EXPECT_EQ(m->setColumnThreshold(c.position, std::int8_t(c.value)), c.stored) << c.position << " " << c.value;
    EXPECT_EQ(m->columnThresholds()[c.position], c.stored);
  }
}

// The mended faults: 8-bit dimensions, the last column, self-playing matrices.
TEST_F(WaveMatrixModel, RefusalsThatKeepTheGridSound) {
  const Ref<WaveMatrix> m = build.matrix({"m", 1, 1, {"a"}});
  EXPECT_THROW(m->setColumnCount(256, false), std::length_error);
  EXPECT_EQ(m->columns(), 1u);
  m->setColumnCount(255, false);
  EXPECT_EQ(m->columns(), 255u);
  // Caught by hand because EXPECT_THROW can't check the message. Position 255 is the end of the
  // grid and so a valid place to insert; it is the count that is refused.
  try {
    m->insertColumn(255, 127);
    ADD_FAILURE() << "a 256th column";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "Too many columns");
  }
  EXPECT_EQ(m->columns(), 255u);
  // A position past the end is a different error from a grid that is too large.
  EXPECT_THROW(m->insertRow(5, 1), std::out_of_range);

  const Ref<WaveMatrix> single = build.matrix({"single", 1, 1, {"a"}});
  EXPECT_THROW(single->removeColumn(0), std::length_error);
  EXPECT_THROW(single->removeRow(0), std::length_error);
  EXPECT_EQ(single->cells().size(), 1u);

  // A cell may not play its own matrix, directly or through others.
  const Ref<WaveMatrix> a = build.matrix({"ma", 1, 1, {"a"}});
  // The "matrix:" prefix makes the cell play the named matrix, so mc plays mb, which plays ma.
  const Ref<WaveMatrix> b = build.matrix({"mb", 1, 1, {"matrix:ma"}});
  const Ref<WaveMatrix> c = build.matrix({"mc", 1, 1, {"matrix:mb"}});
  EXPECT_THROW(a->cell(0, 0).setMatrix(a), std::invalid_argument);
  // This would close the loop ma, mc, mb, ma. Assigning a cell or the whole matrix brings in a
  // reference to mb, which leads back to ma as well, so every way of changing a cell needs the
  // same refusal.
  EXPECT_THROW(a->cell(0, 0).setMatrix(c), std::invalid_argument);
  EXPECT_THROW(a->cell(0, 0) = c->cell(0, 0), std::invalid_argument);
  EXPECT_THROW(*a = *c, std::invalid_argument);
  EXPECT_EQ(a->cell(0, 0).wave()->name(), "a");
  EXPECT_FALSE(a->isModified());  // would recurse without the refusals
  // A copy's cells belong to the copy.
  const Ref<WaveMatrix> copy = KVLib::makeRef<WaveMatrix>(*c);
  EXPECT_THROW(copy->cell(0, 0).setMatrix(copy), std::invalid_argument);
  EXPECT_NO_THROW(copy->cell(0, 0).setMatrix(a));
}

TEST_F(WaveMatrixModel, CopiesAndTheirCurves) {
  const Ref<WaveMatrix> m = build.matrix({"m", 2, 1, {"a", "b"}});
  WaveMatrix shared(*m);
  EXPECT_TRUE(shared == *m);
  EXPECT_EQ(shared.xAxis.curve.get(), m->xAxis.curve.get());
  EXPECT_TRUE(shared.sharesRecordWith(*m));
  // The round robin position is playing state: equality ignores it and a copy starts again at 0.
  m->roundRobin = 5;
  EXPECT_TRUE(WaveMatrix(*m) == *m);
  EXPECT_EQ(WaveMatrix(*m).roundRobin, 0);

  // A curve of the User shape is duplicated for each copy, while other curves stay shared. The two
  // copies thus hold separate curves and compare unequal.
  m->xAxis.curve = KVLib::makeRef<OMEngine::ModCurve>(KVPlug::Modulation::Curve::Shape::User);
  const WaveMatrix c1(*m), c2(*m);
  EXPECT_NE(c1.xAxis.curve.get(), m->xAxis.curve.get());
  EXPECT_FALSE(c1 == c2);
  EXPECT_EQ(c1.yAxis.curve.get(), m->yAxis.curve.get());
}

TEST_F(WaveMatrixModel, ModificationThroughItsCells) {
  const Ref<WaveMatrix> m = build.matrix({"m", 2, 1, {"a", "b"}});
  const Ref<OM::Wave> a = build.wave("a");
  EXPECT_FALSE(m->isModified());
  a->info().rootKey = 50;
  EXPECT_TRUE(m->isModified());
  // Recorded by the matrix: not modified for it, still for anyone else.
  m->waveRecord().record(*a, a->info());
  EXPECT_FALSE(m->isModified());
  EXPECT_TRUE(a->isModified());
  m->cell(1, 0).touch();
  EXPECT_TRUE(m->isModified());
  m->markSaved();
  EXPECT_FALSE(m->isModified());
  m->touch();
  EXPECT_TRUE(m->isModified());
  // The 3 is one byte for each threshold, two columns and one row.
  EXPECT_EQ(m->memUsage(), m->KVPlug::SoundItem::memUsage() + (sizeof(WaveMatrix) - sizeof(KVPlug::SoundItem)) +
                               2 * sizeof(OM::Mapping) + 3);
}

} // namespace
