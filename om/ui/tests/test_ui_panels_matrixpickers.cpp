// The lead cell's wave and segment pickers: only the lead cell written, "<none>" first, the
// segment lists following the lead's wave, each choice one undo step, none without a cell.
#include "matrixtest.h"

#include <om/ui/panels/matrix/matrixpickers.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using MatrixTest::Cell;

namespace {

class MatrixPickers : public MatrixTest::SlotFixture<EditorTest::Fixture> {
protected:
  void SetUp() override {
    SlotFixture::SetUp();
    make();
    makeSlot({"kick", "snare"});
    matrix = addMatrix({"M", 2, 2, {"kick", "kick", "kick", "kick"}});
    using Mode = KVPlug::Wave::Segment::Mode;
    wave("kick").info().loops = {{"attack", 0, 10, Mode::None}, {"body", 10, 20, Mode::Forward}};
    wave("snare").info().loops = {{"hit", 0, 5, Mode::None}};
    edit(*matrix);
    pickers = OM::Ui::makeCellPickers(*se);
  }
  void TearDown() override {
    // The pickers were made from *se, so they are let go before the base tears down.
    pickers = {};
    SlotFixture::TearDown();
  }
  OM::Wave& wave(const std::string& name) {
    // Returns the bank's own wave, so its address can be compared with a cell's wave. An unknown
    // name throws and fails the test at once.
    for (auto& w : plugin->editedBank().waves)
      if (w->name() == name) return *w;
    throw std::out_of_range(name);
  }
  std::uint64_t row(const std::string& name) {
    // A wave's row in the picker is its position in the bank's list.
    const auto& list = plugin->editedBank().waves;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i]->name() == name) return i;
    return KVUi::NoRow;
  }
  KVLib::Ref<OM::WaveMatrix> matrix;
  OM::Ui::CellPickers pickers;
};

TEST_F(MatrixPickers, AWaveChoiceChangesOnlyTheLeadCellInOneStep) {
  // The cell listed last, (1,1), becomes the lead; the other three are selected too and must keep
  // "kick".
  select({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  // Were the wave missing, its row would be NoRow and the choice below would test something else.
  ASSERT_NE(row("snare"), KVUi::NoRow);
  EXPECT_EQ(pickers.wave->lead(), row("kick"));
  EXPECT_TRUE(pickers.wave->isSelected(row("kick")));
  EXPECT_EQ(pickers.waves->valueAt(row("snare")).toString(), "snare");
  const std::size_t before = steps();
  pickers.wave->select(row("snare"), KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(matrix->cell(1, 1).wave(), &wave("snare"));
  for (Cell c : {Cell{0, 0}, Cell{1, 0}, Cell{0, 1}}) EXPECT_EQ(matrix->cell(c.x, c.y).wave(), &wave("kick"));
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(pickers.wave->lead(), row("snare"));
  // The segment lists follow the new wave.
  EXPECT_EQ(pickers.segments[0]->size(), 2u);
  EXPECT_EQ(pickers.segments[1]->valueAt(1).toString(), "hit");
  // The undo restores the cell, and the picker's row follows it without a new selection.
  editor().undo();
  EXPECT_EQ(matrix->cell(1, 1).wave(), &wave("kick"));
  EXPECT_EQ(pickers.wave->lead(), row("kick"));
  // Outside the list: the none wave, which shows no row.
  pickers.wave->select(1000, KVUi::ListSelectionModel::Replace);
  EXPECT_FALSE(OM::Wave::isNotNone(matrix->cell(1, 1).wave()));
  EXPECT_EQ(pickers.wave->lead(), KVUi::NoRow);
}

TEST_F(MatrixPickers, SegmentPickersListNoneFirstAndStoreTheIndexBelowTheRow) {
  select({{1, 0}, {0, 1}});
  const auto& segs = pickers.segments[1];
  ASSERT_EQ(segs->size(), 3u);
  EXPECT_EQ(segs->valueAt(0).toString(), "<none>");
  EXPECT_EQ(segs->valueAt(2).toString(), "body");
  // A row past the end reads like row 0 instead of failing.
  EXPECT_EQ(segs->valueAt(9).toString(), "<none>");
  struct Case {
    std::size_t picker;
    std::uint64_t row;
    std::size_t stored;
  } cases[] = {{0, 2, 1}, {1, 1, 0}, {2, 2, 1}, {1, 0, OM::Mapping::noSegment}};
  for (const Case& c : cases) {
    const std::size_t before = steps();
    pickers.segment[c.picker]->select(c.row, KVUi::ListSelectionModel::Replace);
    const OM::Mapping& lead = matrix->cell(0, 1);
    // The order matches the picker numbers: 0 writes the range, 1 the loop, 2 the release.
    const std::size_t got[] = {lead.range(), lead.loop(), lead.release()};
    EXPECT_EQ(got[c.picker], c.stored) << c.picker << " " << c.row;
    EXPECT_EQ(pickers.segment[c.picker]->lead(), c.row);
    EXPECT_EQ(matrix->cell(1, 0).range(), OM::Mapping::noSegment) << "not the lead";
    EXPECT_EQ(steps(), before + 1);
  }
  // The last case set the loop from 0 to noSegment, so one undo gives the 0 stored by the second
  // case.
  editor().undo();
  EXPECT_EQ(matrix->cell(0, 1).loop(), 0u);
}

TEST_F(MatrixPickers, WithoutACellNothingIsWrittenAndTheDefaultMappingShows) {
  select({});
  EXPECT_EQ(pickers.segment[0]->lead(), 0u);
  EXPECT_EQ(pickers.segments[0]->size(), 1u);
  const std::size_t before = steps();
  pickers.wave->select(row("snare"), KVUi::ListSelectionModel::Replace);
  pickers.segment[1]->select(1, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(steps(), before);
  for (Cell c : {Cell{0, 0}, Cell{1, 1}}) {
    EXPECT_EQ(matrix->cell(c.x, c.y).wave(), &wave("kick"));
    EXPECT_EQ(matrix->cell(c.x, c.y).loop(), OM::Mapping::noSegment);
  }
}

TEST_F(MatrixPickers, ANewLeadCellIsAnnounced) {
  select({{0, 0}});
  pickers.segment[1]->select(2, KVUi::ListSelectionModel::Replace);
  int fired = 0;
  // Listening starts after the choice above, so the count covers the change of lead alone.
  auto reg = pickers.segment[1]->addListener([&](const KVUi::ListSelectionEvent&) { ++fired; });
  select({{1, 1}});
  EXPECT_GE(fired, 1);
  // Cell (1,1) has no loop, so the row falls from 2 to 0.
  EXPECT_EQ(pickers.segment[1]->lead(), 0u);
}

} // namespace
