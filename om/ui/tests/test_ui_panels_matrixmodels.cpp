// The cell controls' models over a 3x2 matrix: the lead shown, every selected cell written and
// clamped, the thresholds of the lead's column or row only (re-read at editor events), the
// attenuation slider's cube-root view, pan's integer view, a new lead shown at once and an emptied
// selection only at the next poll.
#include "editortest.h"

#include <om/ui/panels/matrix/matrixmodels.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using Cell = OM::Ui::CellSelection::Cell;

namespace {

// Builds a slot editor over a 3x2 matrix and the cell models on top of it, with no panel. Tests
// select cells, write numbers through a model and read the matrix directly, or change the matrix
// and see when the model tells its listeners. The matrix must be in the bank and selected, and the
// cell selection pointed at it, before the models are made.
class MatrixCellModels : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots.at(0));
    matrix = build.matrix({"M", 3, 2, {"kick", "snare", "hat", "hat", "kick", "snare"}});
    {
      // The lock lasts only for the insertion and is released before the selections notify anyone.
      OM::Ui::ProductLock lock(editor().root());
      plugin->editedBank().addWaveMatrix(matrix);
    }
    se->matrices().selectItem(matrix.get(), true);
    se->cells().setListAndNotify(matrix.get());
    models = OM::Ui::makeCellModels(*se);
  }
  void TearDown() override {
    // The models were made from *se, so they are emptied before it goes.
    models = {};
    se.reset();
    Fixture::TearDown();
  }
  // The cells selected in this order, the last the lead.
  void select(std::initializer_list<Cell> cells) {
    // The emptied selection is announced before the new cells are added one by one, so listeners
    // pass through each cell as lead until the last.
    se->cells().clear();
    se->cells().notify(true);
    for (Cell c : cells) se->cells().selectAndNotify(c, false);
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<OM::WaveMatrix> matrix;
  OM::Ui::CellModels models;
};

TEST_F(MatrixCellModels, EverySelectedCellTakesTheClampedValueAndTheLeadShowsIt) {
  select({{0, 0}, {1, 0}, {2, 1}});
  // 60 is above the tune limit and is stored as 50 in all three cells; the model then shows the
  // stored 50, not the number asked for.
  models.tune->setNumber(60);
  for (Cell c : {Cell{0, 0}, Cell{1, 0}, Cell{2, 1}}) EXPECT_EQ(int(matrix->cell(c.x, c.y).tune[0]), 50);
  EXPECT_EQ(int(matrix->cell(2, 0).tune[0]), 0) << "not selected";
  EXPECT_EQ(models.tune->number(), 50);
  models.shift->setNumber(-128);
  // The shift range is symmetric here: -128 is stored as -127.
  EXPECT_EQ(int(matrix->cell(0, 0).shift[0]), -127);
  models.reverse->setNumber(1);
  EXPECT_TRUE(matrix->cell(1, 0).isReversed());
  EXPECT_FALSE(matrix->cell(0, 1).isReversed());
  // Empty text is the default; unreadable text changes nothing.
  models.tune->setValue(KVUi::Value(std::string()));
  EXPECT_EQ(int(matrix->cell(1, 0).tune[0]), 0);
  models.tune->setNumber(20);
  // The parse failure throws before anything is written, so the 20 from the line above stays in
  // the cells.
  EXPECT_ANY_THROW(models.tune->setValue(KVUi::Value(std::string("abc"))));
  EXPECT_EQ(int(matrix->cell(1, 0).tune[0]), 20);
}

TEST_F(MatrixCellModels, TheRootKeyIsWrittenToEverySelectedCellKeepingItsFineTune) {
  select({{0, 0}});
  // Only (0, 0) gets a fine tune. It is then selected together with (1, 0), so a root write that
  // reset the fine tune would show.
  models.fine->setNumber(7);
  select({{1, 0}, {0, 0}});
  struct Case {
    std::int64_t written, shown;
  } cases[] = {{60, 60}, {127, 127}, {-5, -1}, {0, 0}};
  for (const Case& c : cases) {
    models.root->setNumber(c.written);
    EXPECT_EQ(models.root->number(), c.shown) << c.written;
    for (Cell cell : {Cell{1, 0}, Cell{0, 0}}) {
      const OM::Mapping& m = matrix->cell(cell.x, cell.y);
      // A stored key above 127 is read as -1, which is what the model shows after -5 is written.
      EXPECT_EQ(m.rootKey() > 127 ? -1 : int(m.rootKey()), c.shown) << c.written;
    }
    EXPECT_EQ(int(matrix->cell(0, 0).fine()), 7) << c.written;
    // This holds for -5 too: the cell keeps its fine tune of 7 and still counts as overriding.
    EXPECT_TRUE(matrix->cell(0, 0).overridesRoot()) << c.written;
  }
  EXPECT_FALSE(matrix->cell(2, 1).overridesRoot()) << "not selected";
}

TEST_F(MatrixCellModels, TheAttenuationSliderBendsTheGainByACubeRoot) {
  select({{1, 1}});
  // Gain 1 at a quarter of the travel.
  EXPECT_NEAR(double(models.attenuation->defaultNumber()), 25000, 10);
  models.attenuation->setNumber(models.attenuation->defaultNumber());
  EXPECT_NEAR(matrix->cell(1, 1).level[0], 1.0f, 1e-3);
  struct Case {
    std::int64_t position;
    float gain;
  } cases[] = {{50000, 8.0f}, {24997, 0.99968f}, {0, 0.0f}, {100000, 64.0f}};
  // The gain is the cube of four times the travel: 50000 of 100000 is half, so 2 cubed gives 8,
  // and the full travel gives 4 cubed, 64.
  for (const Case& c : cases) {
    models.attenuation->setNumber(c.position);
    EXPECT_NEAR(matrix->cell(1, 1).level[0], c.gain, 1e-3) << c.position;
  }
  struct PanCase {
    std::int64_t n;
    float pan;
  } pans[] = {{2500, 0.5f}, {6000, 1.0f}, {-5000, -1.0f}, {0, 0.0f}};
  // Pan is the number divided by 5000, limited to -1 and 1: 2500 gives 0.5, while 6000 would give
  // 1.2 and is stored as 1.
  for (const PanCase& p : pans) {
    models.pan->setNumber(p.n);
    EXPECT_FLOAT_EQ(matrix->cell(1, 1).pan[0], p.pan) << p.n;
  }
}

TEST_F(MatrixCellModels, ThresholdsWriteOnlyTheLeadsColumnOrRowClamped) {
  select({{0, 0}, {2, 1}, {1, 0}});  // (1, 0) leads
  // The three columns start at 0, 42 and 84, and the lead is in column 1.
  EXPECT_EQ(models.xThreshold->number(), 42);
  models.xThreshold->setNumber(60);
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 60);
  // Column 2 has a selected cell as well, (2, 1), but it is not the lead, so its threshold stays.
  EXPECT_EQ(int(matrix->columnThresholds()[2]), 84) << "only the lead's column";
  models.xThreshold->setNumber(120);  // past column 2
  // A threshold can't pass the one after it: 120 stops at column 2's 84.
  EXPECT_EQ(int(matrix->columnThresholds()[1]), 84);
  select({{0, 0}});
  models.xThreshold->setNumber(30);
  EXPECT_EQ(int(matrix->columnThresholds()[0]), 0) << "the first stays 0";
  select({{2, 1}});
  models.yThreshold->setNumber(100);
  EXPECT_EQ(int(matrix->rowThresholds()[1]), 100);
  // A drag elsewhere is told at the editor's next event, not only at the poll.
  int told = 0;
  auto heard = models.yThreshold->addChangeListener([&](const KVUi::ValueModelEvent&) { ++told; });
  {
    OM::Ui::ProductLock lock(editor().root());
    // Set on the matrix itself, bypassing the model, so the listener has heard nothing until the
    // notification below.
    matrix->setRowThreshold(1, 90);
  }
  EXPECT_EQ(told, 0);
  editor().notify(OM::Ui::State::WaveMatrix, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(models.yThreshold->number(), 90);
}

TEST_F(MatrixCellModels, ANewLeadShowsAtOnceAndAnEmptiedSelectionAtTheNextPoll) {
  {
    OM::Ui::ProductLock lock(editor().root());
    // Two different values, so the number shown tells which cell is the lead.
    matrix->cell(0, 0).tune[0] = 7;
    matrix->cell(2, 1).tune[0] = -9;
  }
  select({{0, 0}});
  EXPECT_EQ(models.tune->number(), 7);
  int told = 0;
  auto heard = models.tune->addChangeListener([&](const KVUi::ValueModelEvent&) { ++told; });
  se->cells().selectAndNotify({2, 1}, true);
  // Replacing the lead tells the listener exactly once, without waiting for the poll.
  EXPECT_EQ(told, 1) << "before any poll";
  EXPECT_EQ(models.tune->number(), -9);
  se->cells().clear();
  se->cells().notify(true);
  EXPECT_EQ(told, 1) << "not at the deselection";
  EXPECT_TRUE(se->cells().empty());
  // The poll is what makes the model notice that no cell is selected; from then on it shows the
  // default of 0.
  editor().pollSource().poll();
  EXPECT_EQ(models.tune->number(), 0) << "the default mapping";
  models.tune->setNumber(5);  // nothing selected: nothing written
  EXPECT_EQ(int(matrix->cell(2, 1).tune[0]), -9);
  EXPECT_EQ(models.xThreshold->number(), 0);
}

} // namespace

namespace {

// Takes over the setup of the cell models but not their tests, since TEST_F ties a test to the
// fixture it names.
class MatrixAxisModels : public MatrixCellModels {};

TEST_F(MatrixAxisModels, AxisSettingsGoToEverySelectedMatrixAndShowTheLeads) {
  std::vector<KVLib::Ref<OM::WaveMatrix>> more;
  // M from the base fixture is already at index 0, so A, B and C become 1 to 3.
  for (const char* name : {"A", "B", "C"}) {
    more.push_back(build.matrix({name, 1, 1, {"kick"}}));
    OM::Ui::ProductLock lock(editor().root());
    plugin->editedBank().addWaveMatrix(more.back());
  }
  auto& list = plugin->editedBank().waveMatrices;
  ASSERT_EQ(list.size(), 4u);
  se->matrices().selectAndNotify(3, true);
  // Added without replacing, so 3 stays selected and 1 becomes the lead; 0 and 2 serve as
  // unselected matrices.
  se->matrices().selectAndNotify(1, false);  // 1 leads
  auto x = OM::Ui::makeAxisModels(*se, true);
  auto y = OM::Ui::makeAxisModels(*se, false);
  x.source->setNumber(5);
  EXPECT_EQ(x.source->number(), 5);
  EXPECT_EQ(list[1]->xAxis.source, list[3]->xAxis.source);
  EXPECT_NE(list[1]->xAxis.source, list[0]->xAxis.source) << "not selected";
  EXPECT_EQ(list[1]->yAxis.source, list[0]->yAxis.source) << "the other axis";
  // Clamped to the five round-robin sources.
  y.roundRobin->setNumber(7);
  // The five sources are numbered 0 to 4, so 7 is stored as 4.
  EXPECT_EQ(y.roundRobin->number(), 4);
  EXPECT_EQ(list[3]->yAxis.roundRobinSource, list[1]->yAxis.roundRobinSource);
  // The round-robin write went through the y models and must leave the x axis at its default.
  EXPECT_EQ(list[1]->xAxis.roundRobinSource, OMEngine::RRSource::Default);
  // The curve getter hands out the lead's own reference; the modifier visits each selected one.
  EXPECT_EQ(&x.curve(), &list[1]->xAxis.curve);
  int visited = 0;
  x.modifyCurves([&](KVLib::Ref<OMEngine::ModCurve>&) { ++visited; });
  // Matrices 3 and 1 are visited, once each.
  EXPECT_EQ(visited, 2);
  // Calling an empty std::function throws bad_function_call; with two matrices selected, the call
  // is reached.
  EXPECT_THROW(x.modifyCurves({}), std::bad_function_call);
}

TEST_F(MatrixAxisModels, TheModeIsChosenByPosition) {
  select({{0, 0}, {1, 0}});
  models.mode->setNumber(1);
  // The number is cast straight to the enum, so positions in the mode control have to follow the
  // order of the Mode values.
  EXPECT_EQ(matrix->cell(0, 0).mode(), OM::Mapping::Mode(1));
  EXPECT_EQ(matrix->cell(1, 0).mode(), OM::Mapping::Mode(1));
  EXPECT_EQ(models.mode->number(), 1);
}

} // namespace
