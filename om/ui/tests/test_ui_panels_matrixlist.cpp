// The wave-matrix list's rows: names of the bank's matrices, a rename in place as one undo step
// (also of a row that was not selected), the unsaved mark following the matrix and its cells.
#include "editortest.h"

#include <om/ui/panels/matrix/matrixlist.h>

#include <om/ui/core/product.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace EditorTest;
using OM::Ui::SlotEditor;

namespace {

// Installs a bank with the matrices "Pads" and "Keys", selects the first and builds the list model
// over the slot editor. The tests call the model directly, with no widget, and compare it with the
// bank's matrices and the undo queue. The bank has to be installed before the slot editor is made,
// because the editor takes a slot of its current performance.
class MatrixRows : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots.at(0));
    for (const char* name : {"Pads", "Keys"}) {
      auto m = build.matrix({name, 2, 1, {"kick", "snare"}});
      OM::Ui::ProductLock lock(editor().root());
      plugin->editedBank().addWaveMatrix(m);
    }
    se->matrices().selectAndNotify(0, true);
    model = std::make_shared<OM::Ui::MatrixListModel>(*se);
  }
  void TearDown() override {
    // The model was made from *se, so it goes first.
    model.reset();
    se.reset();
    Fixture::TearDown();
  }
  // Counts the actions that can be undone. Tests compare it with a count taken just before the
  // action, not with a fixed number.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  OM::WaveMatrix& matrix(std::size_t i) { return *plugin->editedBank().waveMatrices.at(i); }

  std::unique_ptr<SlotEditor> se;
  std::shared_ptr<OM::Ui::MatrixListModel> model;
};

TEST_F(MatrixRows, RowsAreTheNamesAndARenameIsOneStep) {
  ASSERT_EQ(model->size(), 2u);
  EXPECT_EQ(model->valueAt(1).toString(), "Keys");
  EXPECT_THROW(model->valueAt(2), std::out_of_range);
  struct Case {
    std::size_t row;
    const char* name;
  } cases[] = {{0, "Strings"}, {1, "Bells"}};  // row 1 is not selected
  // Each rename is undone before the next case, so both start from the original names.
  for (const Case& c : cases) {
    const std::size_t before = steps();
    model->setValue(KVUi::Value(std::string(c.name)), c.row);
    EXPECT_EQ(matrix(c.row).name(), c.name);
    EXPECT_EQ(steps(), before + 1) << c.row;
    editor().undo();
    EXPECT_NE(matrix(c.row).name(), c.name) << "undone, row " << c.row;
  }
  EXPECT_EQ(matrix(0).name(), "Pads");
  EXPECT_EQ(matrix(1).name(), "Keys");
}

TEST_F(MatrixRows, TheMarkFollowsUnsavedChangesOfTheMatrixAndItsCells) {
  EXPECT_FALSE(model->isModified(0));
  // A row past the end is simply unmodified, whereas valueAt throws out_of_range for one.
  EXPECT_FALSE(model->isModified(5));
  {
    OM::Ui::ProductLock lock(editor().root());
    matrix(1).cell(1, 0).tune[0] = 3;
    // The touch goes to the cell, not to the matrix, and the row of the matrix must still show the
    // mark.
    matrix(1).cell(1, 0).touch();
  }
  EXPECT_TRUE(model->isModified(1));
  EXPECT_FALSE(model->isModified(0));
  // Saving the matrix also clears a mark that came from one of its cells.
  matrix(1).markSaved();
  EXPECT_FALSE(model->isModified(1));
  matrix(0).touch();
  EXPECT_TRUE(model->isModified(0));
}

} // namespace
