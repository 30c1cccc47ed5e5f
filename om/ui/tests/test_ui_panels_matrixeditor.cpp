// The wave-matrix control panel: controls enabled by the matrix and cell selections, axis menus
// without the tempo ratio, a gesture over several cells one undo step, the matrix list on top.
#include "matrixtest.h"

#include <om/ui/panels/matrix/matrixeditor.h>

#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>
#include <omengine/modulation.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using MatrixTest::byTooltip;
using MatrixTest::Cell;

namespace {

// Each test starts from a 2x2 matrix whose four cells are set up alike, put up for editing before
// a new panel is built over the slot editor. The tests find controls by tooltip, change selections
// or slider models, and read the result back from the matrix, the undo queue or the controls
// themselves.
class MatrixEditorPanel : public MatrixTest::SlotFixture<EditorTest::WidgetFixture> {
protected:
  void SetUp() override {
    SlotFixture::SetUp();
    makeSlot();
    matrix = addMatrix({"M", 2, 2, {"kick", "kick", "kick", "kick"}});
    edit(*matrix);
    panel = KVLib::makeRef<OM::Ui::MatrixEditor>(*se);
  }
  void TearDown() override {
    // The panel was built on *se, so its reference is dropped before the base fixture tears down.
    panel = nullptr;
    SlotFixture::TearDown();
  }

  KVLib::Ref<OM::WaveMatrix> matrix;
  KVLib::Ref<OM::Ui::MatrixEditor> panel;
};

TEST_F(MatrixEditorPanel, ControlsFollowTheMatrixAndCellSelections) {
  const char* matrixTips[] = {"Matrix x-axis source", "X axis modulation curve", "Matrix y-axis source"};
  const char* cellTips[] = {"X-axis threshold", "y-axis threshold", "Cell Wave", "Cell attenuation", "Cell pan",
                            "Playback mode", "Reverse playback", "Cell fine tune override", "Cell root override"};
  // A tooltip with no component behind it gives nullopt, which equals neither true nor false. A
  // missing control therefore fails the check instead of passing as disabled.
  auto enabled = [&](const char* tip) {
    KVUi::Component* c = byTooltip(*panel, tip);
    return c ? std::optional<bool>(c->isEnabled()) : std::nullopt;
  };
  // The cases run in order on one panel, each starting from the selection the previous one left.
  // The last selects a cell before clearing the matrices, so the cell controls have to go off
  // through the loss of the matrix.
  struct Case {
    std::function<void()> act;
    bool matrixOn, cellOn;
  } cases[] = {
      {[&] { select({{1, 0}}); }, true, true},
      {[&] { select({}); }, true, false},
      {[&] { select({{0, 0}, {1, 1}}); }, true, true},
      {[&] {
         select({{0, 1}});
         se->matrices().clearAndNotify();
       },
       false, false},
  };
  int step = 0;
  for (const Case& c : cases) {
    c.act();
    for (const char* tip : matrixTips) EXPECT_EQ(enabled(tip), std::optional<bool>(c.matrixOn)) << step << " " << tip;
    for (const char* tip : cellTips) EXPECT_EQ(enabled(tip), std::optional<bool>(c.cellOn)) << step << " " << tip;
    ++step;
  }
}

TEST_F(MatrixEditorPanel, TheAxisMenusNeverOfferTheTempoRatio) {
  for (const char* tip : {"Matrix x-axis source", "Matrix y-axis source"}) {
    auto* menu = dynamic_cast<KVUi::Menu*>(byTooltip(*panel, tip));
    ASSERT_NE(menu, nullptr) << tip;
    EXPECT_FALSE(menu->findItem(KVUi::Value(OMEngine::Modulation::Source(20)), false)) << tip;
    // Source 19 goes through the same lookup and must be found, so an empty menu or a lookup that
    // always fails can't pass the check above.
    EXPECT_TRUE(menu->findItem(KVUi::Value(OMEngine::Modulation::Source(19)), false)) << tip;
  }
}

TEST_F(MatrixEditorPanel, AGestureOverThreeCellsIsOneUndoStep) {
  select({{0, 0}, {1, 0}, {1, 1}});
  auto* att = dynamic_cast<KVUi::TextSlider*>(byTooltip(*panel, "Cell attenuation"));
  ASSERT_NE(att, nullptr);
  // One cell's level stands for all four here, since the fixture gives every cell the same wave
  // and settings.
  const float before = matrix->cell(0, 0).level[0];
  const std::size_t position = editor().undoQueue().position();
  // Both writes fall between beginEdit and endEdit, so the undo position may rise by one only,
  // although the value changes twice.
  att->beginEdit();
  att->model()->setNumber(50000);
  att->model()->setNumber(60000);
  att->endEdit();
  const float gain = matrix->cell(1, 1).level[0];
  EXPECT_NE(gain, before);
  // Exact equality is right here: the selected cells must receive the same gain, not a change
  // relative to what each held.
  for (Cell c : {Cell{0, 0}, Cell{1, 0}}) EXPECT_EQ(matrix->cell(c.x, c.y).level[0], gain);
  EXPECT_EQ(matrix->cell(0, 1).level[0], before) << "not selected";
  EXPECT_EQ(editor().undoQueue().position(), position + 1);
  editor().undo();
  for (Cell c : {Cell{0, 0}, Cell{1, 0}, Cell{1, 1}}) EXPECT_EQ(matrix->cell(c.x, c.y).level[0], before);
}

TEST_F(MatrixEditorPanel, TheMatrixListIsOnTopAndShowsTheBanksMatrices) {
  // Stops the test before front() is called on an empty list of children.
  ASSERT_FALSE(panel->children().empty());
  EXPECT_EQ(panel->list().count(), 1u);
  EXPECT_EQ(panel->list().valueAt(0).toString(), "M");
  EXPECT_EQ(panel->list().id(), 0x4D4C5354);
  EXPECT_EQ(panel->children().front()->id(), 0x4D54524C);
}

} // namespace
