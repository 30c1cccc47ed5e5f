// The region list over the slot editor: widget entries that write every selected region within
// the columns' limits in one undo step, cells that cannot be edited for built-in, matrix and
// wavetable sources, segment and source picks, refreshes, sorting, and the list's transfers
// (reorder, copies, cut, dropped waves on a row and below the last one).
#include "paneltest.h"
#include "tabletest.h"

#include <om/ui/core/preview.h>
#include <om/ui/panels/regions/regionlist.h>
#include <om/ui/panels/regions/regiontransfer.h>
#include <om/ui/transfer/flavours.h>

#include <kvlib/text/lexical.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

using namespace EditorTest;
using OM::Ui::RegionList;
using OM::Ui::SlotEditor;
using Model = RegionList::RegionModel;
using Regions = std::vector<KVLib::Ref<OM::Region>>;

namespace {

// Six rows in group 0 that the tests address by number: rows 0 to 2 play w0, w1 and w0 on keys
// 0-40, 41-80 and 81-127, row 3 is a built-in oscillator, row 4 a matrix, and row 5 plays w1 in WT
// mode. Group 1 holds a single region on w1, keys 10 to 20. Changing a row here changes the
// expected values of most tests below.
class RegionRows : public SlotListFixture<RegionList> {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.wave("w0:4000");
    build.wave("w1:2000");
    build.matrix({"Grid", 1, 1, {"w1"}});
    build.program({"P",
                   {{"G", "S",
                     {{"w0", 0, 40}, {"w1", 41, 80}, {"w0", 81, 127}, {"OSC:Saw"}, {"matrix:Grid"},
                      {"w1", 0, 127, 0, 127, OM::Mapping::Mode::WT}}},
                    {"H", "S", {{"w1", 10, 20}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    OM::Wave& w0 = wave("w0");
    // L1 comes first in the list but starts later (100) than L2 (50), so sorting by start can be
    // told apart from sorting by index or by name.
    w0.info().loops.push_back(KVPlug::Wave::Segment("L1", 100, 900, KVPlug::Wave::SegmentBase::Mode::Forward));
    w0.info().loops.push_back(KVPlug::Wave::Segment("L2", 50, 2000, KVPlug::Wave::SegmentBase::Mode::Forward));
    makeSlotEditor();
    // The list shows the regions of the slot editor's selected group, so group 0 is selected
    // before the list is built.
    se->groups().selectAndNotify(0, true);
    list = KVLib::makeRef<RegionList>(*se);
  }
  OM::Group& group(std::size_t i) { return *se->program().groups.at(i); }
  // Looked up afresh in group 0 on each call, whichever group is selected; at() throws on a row
  // that is gone, so a wrong count ends the test with an exception.
  OM::Region& region(std::size_t i) { return *group(0).regions.at(i); }
  // Selects the rows, the last one the lead.
  void select(std::vector<std::size_t> rows) {
    // Passing false below adds to the selection, so without this clear the rows of an earlier call
    // would stay selected.
    se->regions().clearAndNotify();
    for (std::size_t r : rows) se->regions().selectAndNotify(r, false);
  }
  // One gesture of a text column's widget.
  void enter(std::uint64_t column, const std::string& text) {
    // The text goes to the column's shared widget and from there to the selected regions, not to
    // one cell. The cast is unchecked: the column must be one with a TextSlider, so not Source or
    // Sustain, which are drop-downs.
    gesture(static_cast<KVUi::TextSlider&>(*model().columnList()[column].widget), KVUi::Value(text));
  }
  // Reads back through the model, so the text shows what was stored after limits and units were
  // applied, not what was typed.
  std::string cell(std::uint64_t column, std::size_t row) { return model().valueAt({column, row}).toString(); }
  // The selection model of a drop-down column.
  KVUi::ListSelectionModel& pick(std::uint64_t column) {
    // The cast is unchecked, so this holds for drop-down columns such as Source and Sustain alone.
    return *static_cast<KVUi::Dropdown&>(*model().columnList()[column].widget).selectionModel();
  }
  // Tests compare this count before and after an action, so steps left over from earlier actions
  // do not matter.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

};

TEST_F(RegionRows, EntriesWriteEverySelectedRegionWithinTheColumnsLimits) {
  // Tune and Fine stop at 50 either way and Shift at -127; an empty text gives the column's
  // default, 0 for Tune and 127 for HiVel. The star in "D4*" marks a root key set on the region
  // itself instead of taken from its wave.
  struct Case {
    std::uint64_t column;
    std::string text;
    std::string shown;  // in each selected row afterwards
  } cases[] = {{Model::Tune, "80", "50"},   {Model::Tune, "", "0"},      {Model::Tune, "-70", "-50"},
               {Model::Shift, "-128", "-127"}, {Model::Shift, "12", "12"}, {Model::Fine, "70", "50"},
               {Model::LoVel, "30", "30"},  {Model::HiVel, "", "127"},   {Model::Root, "D4", "D4*"}};
  for (const Case& c : cases) {
    // The cases build on each other: the empty Tune entry finds the 50 left by the one before, so
    // reading 0 proves a real write. Row 1 is the lead, and rows 0 and 2 show that the others are
    // written too.
    select({0, 2, 1});
    enter(c.column, c.text);
    for (std::size_t row : {0, 1, 2}) EXPECT_EQ(cell(c.column, row), c.shown) << c.text << " row " << row;
  }
  // The selected rows ended at -50 and 12, so a 0 here shows that the entries passed this row by.
  EXPECT_EQ(cell(Model::Tune, 3), "0");  // not selected
  EXPECT_EQ(cell(Model::Shift, 3), "0");
}

TEST_F(RegionRows, KeysAreWrittenThroughTheRegionsOwnOrderingRules) {
  select({0, 2, 1});
  enter(Model::LoKey, "C4");  // 60: above row 0's high key 40, which limits it
  EXPECT_EQ(region(0).bounds().low.key, 40);
  // 60 lies inside row 1's 41 to 80. Row 2 moves down from 81 to 60 and now overlaps row 1: a
  // region's own high key limits the entry, its neighbours do not.
  EXPECT_EQ(region(1).bounds().low.key, 60);
  EXPECT_EQ(region(2).bounds().low.key, 60);
  EXPECT_EQ(region(3).bounds().low.key, 0);
}

TEST_F(RegionRows, GainAndPanReadTheirUnitsAndTheAttenuationSliderIsCubic) {
  select({0, 1});
  // 40 dB would be a factor of 100, so the entry ends at the column's upper limit of 64, about 36
  // dB.
  enter(Model::Attenuation, "40 dB");
  EXPECT_FLOAT_EQ(region(0).level[0], 64.f);
  EXPECT_FLOAT_EQ(region(1).level[0], 64.f);
  enter(Model::Attenuation, "");
  EXPECT_NEAR(region(0).level[0], 1.f, 1e-3);
  auto& slider = static_cast<KVUi::TextSlider&>(*model().columnList()[Model::Attenuation].widget);
  slider.beginEdit();
  // Setting the number goes through the slider's curve instead of the text parser: half the travel
  // cubed times the limit is 0.5 * 0.5 * 0.5 * 64 = 8.
  slider.model()->setNumber(50000);  // the middle of the travel
  slider.endEdit();
  EXPECT_NEAR(region(0).level[0], 8.f, 1e-3);
  EXPECT_NEAR(region(1).level[0], 8.f, 1e-3);
  // Row 2 is not selected and keeps unity gain through both the typed and the dragged change.
  EXPECT_FLOAT_EQ(region(2).level[0], 1.f);
  enter(Model::Pan, "-50%");
  EXPECT_NEAR(region(0).pan[0], -0.5f, 1e-6);
  EXPECT_EQ(cell(Model::Pan, 1), "-50%");
}

TEST_F(RegionRows, AnUnreadableEntryThrowsAndChangesNothing) {
  select({0, 1});
  // A value other than the default 0, so that a failed entry which reset the tuning would be
  // noticed.
  enter(Model::Tune, "7");
  // Four columns that read plain numbers, decibels and note names; each has to reject the text
  // before it writes to the first region.
  for (std::uint64_t c : {Model::Tune, Model::Shift, Model::Attenuation, Model::LoKey}) {
    EXPECT_THROW(enter(c, "loud"), KVLib::bad_lexical_cast) << c;
  }
  EXPECT_EQ(region(0).tune[0], 7);
  EXPECT_EQ(region(1).tune[0], 7);
  EXPECT_FLOAT_EQ(region(0).level[0], 1.f);
}

TEST_F(RegionRows, EachGestureIsOneUndoStepOverEverySelectedRegion) {
  select({0, 1, 2});
  const std::size_t before = steps();
  enter(Model::Tune, "20");
  enter(Model::Shift, "5");
  ASSERT_EQ(steps(), before + 2);
  // Undoing takes back the latest gesture alone: Shift returns to 0 in the three rows while Tune
  // still reads 20.
  editor().undo();
  for (std::size_t r : {0, 1, 2}) {
    EXPECT_EQ(region(r).shift[0], 0) << r;
    EXPECT_EQ(region(r).tune[0], 20) << r;
  }
  editor().undo();
  for (std::size_t r : {0, 1, 2}) EXPECT_EQ(region(r).tune[0], 0) << r;
}

TEST_F(RegionRows, WithoutASelectionTheWidgetsShowTheNoneRegionAndEditNothing) {
  se->regions().clearAndNotify();
  auto& tune = static_cast<KVUi::TextSlider&>(*model().columnList()[Model::Tune].widget);
  // These values come from the region that stands for "none": tune 0 and high key 127.
  EXPECT_EQ(tune.model()->value().toString(), "0");
  EXPECT_EQ(static_cast<KVUi::TextSlider&>(*model().columnList()[Model::HiKey].widget).model()->number(), 127);
  enter(Model::Tune, "30");
  for (std::size_t r = 0; r < group(0).regions.size(); ++r) EXPECT_EQ(region(r).tune[0], 0);
  // The entry must not land in the "none" region either, since the widgets show its values
  // whenever nothing is selected.
  EXPECT_EQ(OM::Region::none()->tune[0], 0);
}

TEST_F(RegionRows, CellsOfBuiltinMatrixAndWavetableSourcesAreNotEditable) {
  // The columns that some kind of source locks. Built-in and matrix rows lock all seven, a
  // wavetable row locks Range and Release, and a row with a plain wave locks none.
  const std::uint64_t dashes[] = {Model::Root, Model::Fine, Model::Mode, Model::Reverse,
                                  Model::Range, Model::Sustain, Model::Release};
  struct Case {
    std::size_t row;
    std::vector<std::uint64_t> locked;
  } cases[] = {{0, {}},
               {3, {Model::Root, Model::Fine, Model::Mode, Model::Reverse, Model::Range, Model::Sustain, Model::Release}},
               {4, {Model::Root, Model::Fine, Model::Mode, Model::Reverse, Model::Range, Model::Sustain, Model::Release}},
               {5, {Model::Range, Model::Release}}};
  for (const Case& c : cases) {
    // Runs over each column, not just the seven above, so a column locked by mistake fails as
    // well.
    for (std::uint64_t col = 0; col < Model::Count; ++col) {
      const bool locked = std::find(c.locked.begin(), c.locked.end(), col) != c.locked.end();
      EXPECT_EQ(model().isCellEditable({col, c.row}), !locked) << "row " << c.row << " column " << col;
    }
    for (std::uint64_t col : dashes) {
      const bool locked = std::find(c.locked.begin(), c.locked.end(), col) != c.locked.end();
      // Locked cells share one renderer object, so comparing pointers tells a dashed cell from an
      // ordinary one without painting it.
      auto comp = model().cellComponent(list->table(), model().valueAt({col, c.row}), {col, c.row}, false);
      EXPECT_EQ(comp.get() == model().dashRenderer().get(), locked) << "row " << c.row << " column " << col;
    }
  }
  // Count is the first column number past the end and 99 is beyond the six rows; both must throw
  // rather than answer false.
  EXPECT_THROW(model().isCellEditable({Model::Count, 0}), std::out_of_range);
  EXPECT_THROW(model().isCellEditable({0, 99}), std::out_of_range);
}

TEST_F(RegionRows, CellTextsFollowTheColumnsUnits) {
  // Row 0 has no root of its own and shows the wave's 60 as "C4"; row 1 overrides its root with 62
  // and shows "D4*".
  wave("w0").info().rootKey = 60;
  region(1).setRootKey(62);
  region(0).level[0] = 0;
  OM::Region& none = region(2);
  // The high key is given as -1 and reads "C-1", which is key 0 when 60 is C4.
  none.setBoundsAndFade({{81, 0}, {-1, 127}});
  struct Case {
    std::uint64_t column;
    std::size_t row;
    std::string text;
  } cases[] = {{Model::Root, 1, "D4*"}, {Model::Root, 0, "C4"},    {Model::Attenuation, 0, "-inf dB"},
               {Model::HiKey, 2, "C-1"}, {Model::Mode, 5, "WT"},    {Model::Source, 0, "w0"},
               {Model::Source, 4, "Grid"}, {Model::Sustain, 1, "<none>"}, {Model::Pan, 0, "0%"}};
  for (const Case& c : cases) EXPECT_EQ(cell(c.column, c.row), c.text) << c.column << " row " << c.row;
}

TEST_F(RegionRows, SegmentPicksReachOnlyRegionsOfTheLeadsWave) {
  select({1, 2, 0});  // the lead plays w0, row 1 plays w1
  pick(Model::Sustain).select(2, KVUi::ListSelectionModel::Replace);  // "L2"
  EXPECT_EQ(region(0).loop(), 1u);
  EXPECT_EQ(region(2).loop(), 1u);
  EXPECT_EQ(region(1).loop(), OM::Mapping::noSegment);
  EXPECT_EQ(pick(Model::Sustain).lead(), 2u);
  EXPECT_EQ(cell(Model::Sustain, 0), "L2");
  // Set directly on the region, to show that clearing also reaches a row whose wave is not the
  // lead's.
  region(1).setLoop(0);
  pick(Model::Sustain).select(0, KVUi::ListSelectionModel::Replace);  // "<none>" clears them all
  for (std::size_t r : {0, 1, 2}) EXPECT_EQ(region(r).loop(), OM::Mapping::noSegment) << r;
  EXPECT_EQ(model().segments()->size(), 3u);
  EXPECT_EQ(model().segments()->valueAt(0).toString(), "<none>");
}

TEST_F(RegionRows, ASourcePickChangesTheLeadOnlyAndSelectsTheMatrix) {
  select({0, 1});
  const std::size_t grid = OM::Wave::builtinCount();  // the bank's first matrix
  ASSERT_EQ(model().soundItems()->valueAt(grid).toString(), "Grid");
  const std::size_t before = steps();
  pick(Model::Source).select(grid, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_TRUE(region(1).isMatrix());
  EXPECT_FALSE(region(0).isMatrix());
  // The slot editor's current matrix follows the pick, so its matrix view shows what the lead now
  // plays.
  EXPECT_EQ(&se->matrix(), region(1).matrix());
  EXPECT_EQ(pick(Model::Source).lead(), grid);
  pick(Model::Source).select(1, KVUi::ListSelectionModel::Replace);  // a built-in oscillator
  EXPECT_TRUE(region(1).wave()->isBuiltin());
  EXPECT_EQ(pick(Model::Source).lead(), 1u);
  // Two picks made two steps: the first undo brings back the matrix, the second the original wave.
  editor().undo();
  editor().undo();
  EXPECT_EQ(region(1).wave(), &wave("w1"));
}

TEST_F(RegionRows, AnotherGroupIsOneStructureChangeAnotherRegionNone) {
  int structures = 0;
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    if (e.tag == KVUi::TableStructureTag) ++structures;
  });
  // Another region of the same group leaves the rows as they are, so no reload may be announced; a
  // reload is for a change of group, and then exactly once.
  se->regions().selectAndNotify(2, true);
  EXPECT_EQ(structures, 0);
  se->groups().selectAndNotify(1, true);
  EXPECT_EQ(structures, 1);
  EXPECT_EQ(model().rowCount(), 1);
}

TEST_F(RegionRows, SortingComparesTheColumnsValues) {
  const auto& cols = model().columnList();
  // Calls the column's own comparison with two rows' values, as a sort would; true means row a
  // comes before row b.
  auto less = [&](std::uint64_t c, std::size_t a, std::size_t b) {
    return cols[c].compare(model().valueAt({c, a}), model().valueAt({c, b}));
  };
  // Row 0's loop starts at 50 and row 2's at 100, so row 0 sorts first although its segment index
  // is the higher one. Row 1 has no loop, counts as 0..0 and precedes both.
  region(0).setLoop(1);  // L2 starts at 50
  region(2).setLoop(0);  // L1 at 100
  EXPECT_TRUE(less(Model::Source, 4, 0));   // "Grid" < "w0"
  EXPECT_TRUE(less(Model::Source, 0, 1));   // "w0" < "w1"
  EXPECT_TRUE(less(Model::Sustain, 1, 0));  // "<none>" (0..0) first
  EXPECT_TRUE(less(Model::Sustain, 0, 2));
  EXPECT_TRUE(less(Model::LoKey, 0, 1));
  // Values of the wrong type must throw instead of yielding some arbitrary order.
  EXPECT_THROW(cols[Model::Source].compare(KVUi::Value(1), KVUi::Value(2)), std::bad_cast);
  // Equal roots are equal whether overridden or not.
  wave("w0").info().rootKey = 60;
  // Row 1 sets 60 itself while row 0 takes it from w0. Their texts differ by the star, yet the
  // values have to compare equal.
  region(1).setRootKey(60);
  EXPECT_EQ(model().valueAt({Model::Root, 1}), model().valueAt({Model::Root, 0}));
}

TEST_F(RegionRows, CellValuesGivenAsTextWriteTheRowsOwnRegionOnly) {
  select({0, 1});
  // The cell address decides the target: row 2 is outside the selection and is written, while the
  // selected rows 0 and 1 stay as they were. The columns' limits apply here too, so 90 becomes 50.
  model().storeValue(KVUi::Value(std::string("9")), {Model::Tune, 2});
  EXPECT_EQ(region(2).tune[0], 9);
  EXPECT_EQ(region(0).tune[0], 0);
  model().storeValue(KVUi::Value(std::string("90")), {Model::Tune, 2});
  EXPECT_EQ(region(2).tune[0], 50);
  model().storeValue(KVUi::Value(std::string("-128")), {Model::Shift, 2});
  EXPECT_EQ(region(2).shift[0], -127);
  model().storeValue(KVUi::Value(std::string("true")), {Model::Mute, 2});
  EXPECT_TRUE(region(2).mute);
  model().storeValue(KVUi::Value(std::string("C5")), {Model::LoKey, 2});
  // C5 is key 72, and the low key is expected to stay at 81. The LoKey widget behaves differently:
  // its entry of C4 moves this same row down to 60.
  EXPECT_EQ(region(2).bounds().low.key, 81);
  EXPECT_THROW(model().storeValue(KVUi::Value(std::string("x")), {Model::Tune, 2}), KVLib::bad_lexical_cast);
}

TEST_F(RegionRows, AnUndoOfSettingsRepaintsEveryCellOfListsReloadsTheRows) {
  std::vector<std::uint64_t> tags;
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    // Keeps events about the whole table, where both cell coordinates are "none", plus structure
    // changes; events for single cells are ignored.
    if (e.tag == KVUi::TableStructureTag || (e.cell.x == KVUi::RowSorter::none && e.cell.y == KVUi::RowSorter::none))
      tags.push_back(e.tag);
  });
  select({0});
  enter(Model::Tune, "3");
  // The entry itself raised events; dropping them leaves those of the undo.
  tags.clear();
  editor().undo();
  EXPECT_NE(std::find(tags.begin(), tags.end(), KVUi::TableChangedTag), tags.end());
  {
    // The inner block ends the edit scope, so the removal is a finished undo step before undo is
    // called.
    OM::Ui::Editor::Edit edit(*se, OM::EditorState::RegionList);
    group(0).regions.pop_back();
  }
  tags.clear();
  editor().undo();
  EXPECT_NE(std::find(tags.begin(), tags.end(), KVUi::TableStructureTag), tags.end());
  EXPECT_EQ(model().rowCount(), 6);
}

// Regions added outside an edit scope (a sample drop fills a new slot's group, then tells the
// list once) reload the rows: a repaint of the cells alone left the table at its old count.
TEST_F(RegionRows, AListThatGrewOrShrankReloadsTheRowsWhateverTheTag) {
  int structures = 0;
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    if (e.tag == KVUi::TableStructureTag) ++structures;
  });
  auto& table = list->table();
  ASSERT_EQ(table.count(), 6u);
  // Changed directly, without an edit scope, so the notification that follows is the list's sole
  // hint of the new row.
  group(0).regions.push_back(KVLib::makeRef<OM::Region>(region(0)));
  se->notify(OM::EditorState::RegionList, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(structures, 1);
  EXPECT_EQ(table.count(), 7u) << "the new region has its row";
  se->notify(OM::EditorState::RegionList, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(structures, 1) << "the same count repaints only";
  // Two removals before one notification count as one reload, and 7 - 2 leaves 5 rows.
  group(0).regions.erase(group(0).regions.begin());
  group(0).regions.erase(group(0).regions.begin());
  se->notify(OM::EditorState::RegionList, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(structures, 2);
  EXPECT_EQ(table.count(), 5u);
}

// ---- transfers ----

class RegionTransfers : public RegionRows {
protected:
  OM::Ui::RegionTransferHandler& handler() {
    // Made on first use, then kept, because the handler carries state such as pending() from
    // canImport through import to dropDone.
    if (!m_handler) m_handler = KVLib::makeRef<OM::Ui::RegionTransferHandler>(*se, list->model());
    return *m_handler;
  }
  // Offers both copy and move, so the handler's answer is its own choice. The row comes from the
  // table cell, as the point is the same in each drop, and NoRow means below the last row. The
  // support points at the data, which must outlive it.
  KVUi::TransferSupport drop(const KVUi::Transferable& data, std::uint64_t row) {
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.transferable = &data;
    s.sourceActions = KVUi::transferBit(KVUi::Transfer::Copy) | KVUi::transferBit(KVUi::Transfer::Move);
    s.location = KVUi::DropLocation{{5, 5}, std::any(KVUi::TableCell{0, row})};
    return s;
  }
  // Offers just the one action and sets no drop location, so a paste has to take its place from
  // the lead row.
  KVUi::TransferSupport clipboard(const KVUi::Transferable* data, KVUi::Transfer action) {
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.transferable = data;
    s.kind = 1;
    s.sourceActions = KVUi::transferBit(action);
    return s;
  }
  // Carries references to the given regions, not copies, which lets the handler tell the list's
  // own rows from those of another group.
  static std::unique_ptr<KVUi::Transferable> regions(Regions r) {
    return std::make_unique<KVUi::SimpleSelection<Regions>>(OM::Ui::regionFlavour(), std::move(r));
  }
  // Returns a copy of the list: a saved one keeps its order and its regions alive through later
  // edits, and comparing two checks that they hold the same objects.
  Regions rows() const { return se->program().groups.at(0)->regions; }
  KVLib::Ref<OM::Ui::RegionTransferHandler> m_handler;
};

TEST_F(RegionTransfers, ARegionDroppedOnItsOwnPlaceIsRefusedElsewhereItMovesInOneStep) {
  const Regions start = rows();
  auto data = regions({start[1]});
  KVUi::TransferSupport own = drop(*data, 1);
  EXPECT_EQ(handler().canImport(own), KVUi::Transfer::None);
  KVUi::TransferSupport there = drop(*data, 4);
  const std::size_t before = steps();
  ASSERT_EQ(handler().canImport(there), KVUi::Transfer::Move);
  EXPECT_EQ(handler().import(there), KVUi::Transfer::Move);
  EXPECT_EQ(steps(), before + 1);
  const Regions now = rows();
  ASSERT_EQ(now.size(), start.size());
  // Taking row 1 out shifts the later rows up by one, so "in front of row 4" becomes index 3: 0 1
  // 2 3 4 5 turns into 0 2 3 1 4 5.
  EXPECT_EQ(now[3].get(), start[1].get());  // in front of the old row 4, which moved up
  EXPECT_EQ(now[1].get(), start[2].get());
  EXPECT_EQ(&se->region(), start[1].get());
  editor().undo();
  EXPECT_EQ(rows(), start);
}

TEST_F(RegionTransfers, RegionsOfAnotherGroupAreCopiedAndTheCopiesKeepTheBanksWaves) {
  const OM::Region* other = group(1).regions.at(0).get();
  auto data = regions({group(1).regions.at(0)});
  KVUi::TransferSupport s = drop(*data, 0);
  ASSERT_EQ(handler().canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(handler().import(s), KVUi::Transfer::Copy);
  ASSERT_EQ(rows().size(), 7u);
  EXPECT_NE(rows()[0].get(), other);
  // The copy is a new region that still points at the bank's own wave; the wave itself is not
  // duplicated.
  EXPECT_EQ(rows()[0]->wave(), &wave("w1"));
  EXPECT_EQ(rows()[0]->bounds().low.key, 10);
  EXPECT_EQ(group(1).regions.size(), 1u);
}

TEST_F(RegionTransfers, APasteInsertsCopiesAtTheLeadAndACutRemovesTheRegions) {
  select({2, 3});
  std::unique_ptr<KVUi::Transferable> data = handler().create(list->table());
  ASSERT_TRUE(data);
  const Regions copied = OM::Ui::takeRegionList(OM::Ui::regionFlavour(), *data);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].get(), rows()[2].get());
  // A cut: one step, both gone.
  const std::size_t before = steps();
  KVUi::TransferSupport cut = clipboard(data.get(), KVUi::Transfer::Move);
  // A cut removes its rows here, once the export is reported done as a move. The transfer data
  // still holds references to both regions, so they can be pasted afterwards.
  handler().exportDone(cut, KVUi::Transfer::Move);
  EXPECT_EQ(steps(), before + 1);
  ASSERT_EQ(rows().size(), 4u);
  // Pasted at the lead (row 1 after a fresh selection): copies, the first one selected alone.
  select({1});
  KVUi::TransferSupport paste = clipboard(data.get(), KVUi::Transfer::Copy);
  ASSERT_EQ(handler().canImport(paste), KVUi::Transfer::Copy);
  EXPECT_EQ(handler().import(paste), KVUi::Transfer::Copy);
  ASSERT_EQ(rows().size(), 6u);
  // The pasted regions are new objects, so the same clipboard content could be pasted again
  // without two rows sharing one region.
  EXPECT_NE(rows()[1].get(), copied[0].get());
  EXPECT_EQ(rows()[1]->wave(), copied[0]->wave());
  EXPECT_EQ(rows()[2]->wave()->isBuiltin(), true);
  EXPECT_EQ(se->regions().size(), 1u);
  EXPECT_EQ(se->regions().lead(), 1u);
}

TEST_F(RegionTransfers, NothingSelectedOffersNoRegions) {
  se->regions().clearAndNotify();
  // With no selection the result is null, so no drag or copy can start.
  EXPECT_FALSE(handler().create(list->table()));
}

TEST_F(RegionTransfers, WavesDroppedOnARowReplaceItsWaveBelowTheRowsTheyAreAppended) {
  using Waves = std::vector<KVLib::Ref<OM::Wave>>;
  const Waves three{KVLib::Ref<OM::Wave>(&wave("w1")), KVLib::Ref<OM::Wave>(&wave("w0")),
                    KVLib::Ref<OM::Wave>(&wave("w1"))};
  auto data = std::make_unique<KVUi::SimpleSelection<Waves>>(OM::Ui::waveFlavour(), three);
  KVUi::TransferSupport on = drop(*data, 0);
  ASSERT_EQ(handler().canImport(on), KVUi::Transfer::Copy);
  // canImport leaves the drop pending, and after dropDone it no longer is.
  EXPECT_TRUE(handler().pending());
  EXPECT_EQ(handler().import(on), KVUi::Transfer::Copy);
  handler().dropDone(on, KVUi::Transfer::Copy);
  EXPECT_FALSE(handler().pending());
  EXPECT_EQ(rows().size(), 6u);
  // Three waves were dropped on one row: the first replaces the row's wave, the other two are not
  // used, and the count stays at six.
  EXPECT_EQ(rows()[0]->wave(), &wave("w1"));

  KVUi::TransferSupport below = drop(*data, KVUi::NoRow);
  ASSERT_EQ(handler().canImport(below), KVUi::Transfer::Copy);
  const std::size_t before = steps();
  EXPECT_EQ(handler().import(below), KVUi::Transfer::Copy);
  EXPECT_EQ(steps(), before + 1);
  ASSERT_EQ(rows().size(), 9u);
  // The three new regions take rows 6 to 8 in the order of the dropped waves, and the first of
  // them becomes the sole selection.
  EXPECT_EQ(rows()[6]->wave(), &wave("w1"));
  EXPECT_EQ(rows()[7]->wave(), &wave("w0"));
  EXPECT_EQ(se->regions().lead(), 6u);
  EXPECT_EQ(se->regions().size(), 1u);
  editor().undo();
  EXPECT_EQ(rows().size(), 6u);
}

} // namespace

namespace {

// Collects the region list's log lines during a test. The logger is shared, so its level is saved
// first and restored on destruction. The bound callback captures this, so the object must not be
// moved, and handle is the last member so that it goes before the lines the callback fills.
struct RegionLog {
  explicit RegionLog(int at = KVLib::Logger::TRACE) : level(RegionList::logger().level()) {
    RegionList::logger().setLevel(at);
    handle = KVLib::NotificationBinder::Handle(
        RegionList::logger().records().bind([this](const KVLib::Logger::Record& r) { lines.push_back(*r.text); }));
  }
  ~RegionLog() { RegionList::logger().setLevel(level); }
  // Hands the lines over and leaves the store empty, so the next call reports just what came
  // after.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  int level;
  std::vector<std::string> lines;
  KVLib::NotificationBinder::Handle handle;
};

TEST_F(RegionRows, AHeldPressOnATuneCellOpensItsSliderAndTheLogSaysSo) {
  const KVUi::ButtonState leftPress(KVUi::ButtonState::Left);
  struct Case {
    int level;
    std::vector<std::string> lines;
  } cases[] = {{KVLib::Logger::TRACE, {"Start timer", "Timer edit"}}, {KVLib::Logger::WARN, {}}};
  for (const Case& c : cases) {
    RegionLog log(c.level);
    // A fresh list for each case, so that an editor opened in the previous one cannot satisfy the
    // check.
    list = KVLib::makeRef<RegionList>(*se);
    select({1});
    // The press itself does not open the editor but starts a timer; moving the timers' clock
    // forward fires it without waiting. The slider opens at both log levels, and just the messages
    // depend on the level.
    EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Tune, 1}, leftPress));
    KVUi::Timer::advanceClock(1000);
    EXPECT_EQ(log.take(), c.lines);
    EXPECT_EQ(list->table().editorComponent().get(), model().columnList()[Model::Tune].widget.get());
  }
  // The mute switch takes the press at once; "--" cells never.
  EXPECT_TRUE(model().shouldEdit(list->table(), {Model::Mute, 1}, leftPress));
  EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Root, 3}, leftPress));
}

TEST_F(RegionRows, TheTablesSelectionIsTheSlotEditorsBothWays) {
  auto sel = list->table().selectionModel();
  int events = 0;
  // Counts selection events alone; one change in the slot editor must arrive as one event, not as
  // a clear and a select.
  auto reg = sel->addListener([&](const KVUi::ListSelectionEvent& e) { events += e.tag == KVUi::ListSelectionTag; });
  se->regions().selectAndNotify(2, true);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(sel->lead(), 2u);
  // The other direction: adding a row through the table's model keeps row 2 selected in the slot
  // editor and makes row 4 its current region.
  sel->select(4, KVUi::ListSelectionModel::Add);
  EXPECT_EQ(se->regions().indices(), (std::set<std::size_t>{2, 4}));
  EXPECT_EQ(&se->region(), &region(4));
}

} // namespace

namespace {

TEST_F(RegionRows, TheSourceListIsRebuiltByEditsOfTheBanksListsOnly) {
  int structures = 0;
  auto reg = model().soundItems()->addListener([&](const KVUi::ListModelEvent& e) {
    if (e.tag == KVUi::ListStructureTag) ++structures;
  });
  struct Case {
    OM::EditorState state;
    bool rebuilt;
  } cases[] = {{OM::EditorState::MatrixList, true}, {OM::EditorState::WaveList, true},
               {OM::EditorState::ProgramList, true}, {OM::EditorState::RegionMapping, false}};
  for (const Case& c : cases) {
    // Set back for each case, because the check asks whether this edit rebuilt the list. The edit
    // that follows is empty: its state alone decides.
    structures = 0;
    { OM::Ui::Editor::Edit edit(*se, c.state); }
    EXPECT_EQ(structures > 0, c.rebuilt) << int(c.state);
  }
  // Built-in waves, the bank's matrix, then its waves.
  EXPECT_EQ(model().soundItems()->size(), OM::Wave::builtinCount() + 1 + plugin->bank().waves.size());
  EXPECT_EQ(model().soundItems()->valueAt(0).toString(), "<none>");
  EXPECT_THROW(model().soundItems()->valueAt(model().soundItems()->size()), std::out_of_range);
}

} // namespace

namespace {

// A slot without a program, for drops that must create everything from the program down. The list
// is built on the slot editor and that on the editor, so TearDown releases them in the reverse
// order.
class EmptySlot : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    w = build.wave("w0");
    install(build.bank({{"Perf", {{0, "<none>"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    list = KVLib::makeRef<RegionList>(*se);
  }
  void TearDown() override {
    list = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  KVLib::Ref<OM::Wave> w;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<RegionList> list;
};

TEST_F(EmptySlot, WavesDroppedOnAnEmptySlotGetAProgramAGroupAndTheirRegionsInOneStep) {
  using Waves = std::vector<KVLib::Ref<OM::Wave>>;
  // Compared by address: an empty slot refers to the "none" program, which the drop must replace
  // rather than fill.
  ASSERT_EQ(&se->program(), OM::Program::none());
  // The same wave twice must still give two regions.
  auto data = std::make_unique<KVUi::SimpleSelection<Waves>>(OM::Ui::waveFlavour(), Waves{w, w});
  KVUi::TransferSupport s;
  s.component = &list->table();
  s.transferable = data.get();
  s.sourceActions = KVUi::transferBit(KVUi::Transfer::Copy);
  s.location = KVUi::DropLocation{{5, 5}, std::any(KVUi::TableCell{0, KVUi::NoRow})};
  auto handler = KVLib::makeRef<OM::Ui::RegionTransferHandler>(*se, list->model());
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  const std::size_t before = editor().undoQueue().undoActions().size();
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Copy);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), before + 1);
  ASSERT_NE(&se->program(), OM::Program::none());
  ASSERT_EQ(se->program().soundShapes.size(), 1u);
  // The new group plays the very sound shape the new program owns, not a copy of it.
  EXPECT_EQ(se->group().sound.get(), se->program().soundShapes[0].get());
  ASSERT_EQ(se->group().regions.size(), 2u);
  EXPECT_EQ(se->group().regions[0]->wave(), w.get());
  EXPECT_EQ(list->model()->rowCount(), 2);
  editor().undo();
  EXPECT_EQ(&se->program(), OM::Program::none());
}

} // namespace

namespace {

// The window's Alt key, held for the drop.
class AltHeld : public OM::Ui::RegionTransferHandler {
public:
  using RegionTransferHandler::RegionTransferHandler;

protected:
  // Answers yes without asking a window, so the test needs no keyboard state.
  bool altHeld(const KVUi::TransferSupport&) const override { return true; }
};

TEST_F(RegionTransfers, AltMovesRegionsOfAnotherGroupInOneStep) {
  auto alt = KVLib::makeRef<AltHeld>(*se, list->model());
  // This reference keeps the region alive after it leaves group 1, so it can still be compared
  // with the copy and with what undo restores.
  const KVLib::Ref<OM::Region> other = group(1).regions.at(0);
  auto data = regions({other});
  KVUi::TransferSupport s = drop(*data, 1);
  ASSERT_EQ(alt->canImport(s), KVUi::Transfer::Move);
  const std::size_t before = steps();
  EXPECT_EQ(alt->import(s), KVUi::Transfer::Move);
  EXPECT_EQ(steps(), before + 1);
  ASSERT_EQ(rows().size(), 7u);
  // A copy for this list; the other group loses the original in the same step.
  EXPECT_EQ(rows()[1]->wave(), other->wave());
  EXPECT_EQ(rows()[1]->bounds(), other->bounds());
  EXPECT_TRUE(group(1).regions.empty());
  editor().undo();
  EXPECT_EQ(rows().size(), 6u);
  ASSERT_EQ(group(1).regions.size(), 1u);
  EXPECT_EQ(group(1).regions[0].get(), other.get());
  // A paste never moves, Alt or not.
  KVUi::TransferSupport paste = clipboard(data.get(), KVUi::Transfer::Copy);
  EXPECT_EQ(alt->canImport(paste), KVUi::Transfer::Copy);
}

} // namespace

namespace {

// The table painted offscreen, its pixels.
std::vector<std::uint32_t> painted(KVUi::Table& table) {
  table.setBounds({0, 0, 600, 200});
  table.pack();
  KVUi::Graphics g(600, 200, 0, KVUi::Point(1, 1));
  {
    // The scope ends before the pixels are read, so drawing is finished by then.
    KVUi::Graphics::DrawScope draw(g);
    table.paintAll(g);
  }
  auto p = g.pixels();
  std::vector<std::uint32_t> out;
  // Rows are stepped by the stride, which may be wider than 4 * 600 bytes; copying pixel by pixel
  // leaves any padding out of the comparison.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 600; ++x) out.push_back(*reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x));
  return out;
}

// Images of the same table are compared instead of looking for the frame: with a selection, mode 3
// must match mode 1 and mode 2 must differ.
TEST_F(RegionRows, OnlyAPreviewOfTheSelectedRegionsFramesTheLeadRow) {
  select({0, 2});
  editor().preview().setEnabled(true);
  editor().preview().setMode(1);
  const auto plain = painted(list->table());
  editor().preview().setMode(3);
  EXPECT_EQ(painted(list->table()), plain);
  editor().preview().setMode(2);
  EXPECT_NE(painted(list->table()), plain);
  se->regions().clearAndNotify();
  // Still in mode 2: without a selection there is no lead row to frame, so the image must equal
  // that of mode 1.
  const auto none = painted(list->table());
  editor().preview().setMode(1);
  EXPECT_EQ(painted(list->table()), none);
}

} // namespace
