// The editor's commands over a small bank, one table: each is one undo step or none, and the
// undo gives back the bank's bytes. The adds name the item so that its list has no clash,
// insert it and select it.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/commands/group.h>
#include <om/ui/commands/matrix.h>
#include <om/ui/commands/region.h>
#include <om/ui/core/adding.h>
#include <om/ui/core/product.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace OM::Ui;

namespace {

// Row's callbacks take an AddTable and AddTable is parameterised over Row, so one of the two has
// to be declared ahead.
class AddTable;

struct Row {
  // What the case shows, the set-up before the bytes are taken, the command and its result.
  const char* what;
  // May be empty, and is then skipped; command and check are called without a test and have to be
  // set.
  std::function<void(AddTable&, SlotEditor&)> prepare;
  std::function<void(AddTable&, SlotEditor&)> command;
  std::function<void(AddTable&, SlotEditor&)> check;
  // 0 or 1. With 1 the bytes must change and come back through one undo; with 0 they must equal
  // the earlier bytes with no undo at all.
  std::size_t steps;
};

// googletest finds this overload by its name and prints the row's text in place of the object's
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

// The callbacks are not members of the fixture, so what they need is made public here, the
// inherited members through using-declarations.
class AddTable : public EditorTest::Fixture, public ::testing::WithParamInterface<Row> {
public:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // The clash rows rest on these names: Bass beside Bass (1), and Pad 9 beside Pad9, with and
    // without a blank before the number. Both groups of Bass play the one sound S.
    build.program({"Bass", {{"Pad 9", "S", {{"kick", 0, 63}, {"snare", 64, 127}}}, {"Pad9", "S", {{"snare", 0, 127}}}}});
    build.program({"Bass (1)", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "Bass"}, {1, "Bass (1)"}}}}));
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
  }
  void TearDown() override {
    // Goes before the base teardown, since it was made over the fixture's editor and a slot of its
    // bank.
    slot.reset();
    Fixture::TearDown();
  }

  OM::Bank& bank() { return plugin->editedBank(); }
  OM::Program& program() { return slot->program(); }

  using Fixture::build;
  using Fixture::editor;
  using Fixture::plugin;
  using Fixture::shared;
  std::unique_ptr<SlotEditor> slot;
};

// Regions 0 and 1 selected, the first with a sound override.
void overrideFirstRegion(AddTable&, SlotEditor& s) {
  // Set-ups that write to the bank directly, not through a command, take the product lock for it;
  // the commands themselves are called without it.
  OM::Ui::ProductLock lock(s.root());
  auto offsets = std::make_unique<OMEngine::SoundParameterOffsets>();
  offsets->aeg.amp = 0.5f;
  s.group().regions[0]->setOffsets(std::move(offsets));
  // true starts a new selection, false adds to it, so both regions are selected, though one of
  // them has an override.
  s.regions().selectAndNotify(0, true);
  s.regions().selectAndNotify(1, false);
}

// The matrix "M" in the bank and selected: kick snare hat over hat kick snare; then the cells.
void matrixWith(SlotEditor& s, AddTable& t, std::vector<OM::Ui::CellSelection::Cell> cells) {
  auto m = t.build.matrix({"M", 3, 2, {"kick", "snare", "hat", "hat", "kick", "snare"}});
  {
    OM::Ui::ProductLock lock(s.root());
    t.bank().addWaveMatrix(m);
  }
  s.matrices().selectItem(m.get(), true);
  // The cell selection works on one matrix, so it is pointed at m before cells are picked; the
  // clearing that follows makes an empty list mean no cell selected.
  s.cells().setListAndNotify(m.get());
  s.cells().clear();
  s.cells().notify(true);
  for (auto c : cells) s.cells().selectAndNotify(c, false);
}
std::function<void(AddTable&, SlotEditor&)> matrixCells(std::vector<OM::Ui::CellSelection::Cell> cells) {
  // Holds its own copy of the cells, because the function is stored in the static table and
  // outlives this call.
  return [cells](AddTable& t, SlotEditor& s) { matrixWith(s, t, cells); };
}
// The cells' wave names, rows split by " / ".
std::string cellsOf(const OM::WaveMatrix& m) {
  std::string out;
  // The separator precedes a cell: a blank within a row, a slash at the start of a later row,
  // nothing before the first cell. Two rows of two give a b / c d.
  for (std::size_t y = 0; y < m.rows(); ++y)
    for (std::size_t x = 0; x < m.columns(); ++x)
      out += (x ? " " : y ? " / " : "") + m.cell(x, y).wave()->name();
  return out;
}
std::function<void(AddTable&, SlotEditor&)> cellsAre(std::string expected) {
  return [expected](AddTable&, SlotEditor& s) { EXPECT_EQ(cellsOf(s.matrix()), expected); };
}
std::string selectedCellText(SlotEditor& s) {
  std::string out;
  for (auto c : s.cells().cells()) out += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
  return out;
}

template <class T> KVLib::Ref<T> named(const std::string& name) {
  auto item = KVLib::makeRef<T>();
  item->setName(std::string(name));
  return item;
}


const std::vector<Row>& rows() {
  // Built on the first call, so it does not depend on the order in which globals are initialised;
  // the callbacks run later, against the fixture of their own test.
  static const std::vector<Row> table{
      {"a program Bass beside Bass and Bass (1) is Bass (2)", {},
       [](AddTable& t, SlotEditor&) { addProgram(t.editor(), named<OM::Program>("Bass")); },
       [](AddTable& t, SlotEditor& s) {
         auto& b = t.bank();
         ASSERT_EQ(b.programs.size(), 3u);
         EXPECT_EQ(b.programs[2]->name(), "Bass (2)");
         EXPECT_TRUE(b.programs[2]->isModified());
         EXPECT_EQ(&s.program(), b.programs[0].get());
       },
       1},
      {"the placeholder program joins nothing and stays unnamed", {},
       [](AddTable& t, SlotEditor&) {
         addProgram(t.editor(), KVLib::Ref<OM::Program>(OM::Program::none()));
       },
       [](AddTable& t, SlotEditor&) {
         EXPECT_EQ(t.bank().programs.size(), 2u);
         // The placeholder is a shared object, so giving it a free name would show wherever it
         // stands for no program.
         EXPECT_EQ(OM::Program::none()->name(), "<none>");
       },
       0},
      {"a group Pad 9 beside Pad 9 is Pad 10, selected alone", {},
       [](AddTable&, SlotEditor& s) {
         // Group 1 is selected first so that the check can tell a replaced selection from an empty
         // one.
         s.groups().selectAndNotify(1, true);
         addGroup(s, KVLib::makeRef<OM::Group>("Pad 9"), State::GroupList, true);
       },
       [](AddTable&, SlotEditor& s) {
         ASSERT_EQ(s.program().groups.size(), 3u);
         // A number after a blank is counted up, 9 to 10; the next row has no blank, and there (1)
         // is appended.
         EXPECT_EQ(s.program().groups[2]->name, "Pad 10");
         EXPECT_EQ(s.groups().size(), 1u);
         EXPECT_EQ(s.groups().lead(), 2u);
       },
       1},
      {"a group Pad9 (no blank before the number) is Pad9 (1)", {},
       [](AddTable&, SlotEditor& s) { addGroup(s, KVLib::makeRef<OM::Group>("Pad9"), State::GroupList, true); },
       [](AddTable&, SlotEditor& s) { EXPECT_EQ(s.program().groups.back()->name, "Pad9 (1)"); },
       1},
      // The region list's undo record selects the first changed region when its edit closes.
      {"a region joins the lead group's regions and is the lead", {},
       [](AddTable& t, SlotEditor& s) {
         s.groups().selectAndNotify(0, true);
         s.regions().selectAndNotify(0, true);
         addRegion(s, t.build.region({"snare", 0, 127}), State::RegionList, false);
       },
       [](AddTable&, SlotEditor& s) {
         ASSERT_EQ(s.group().regions.size(), 3u);
         EXPECT_TRUE(s.regions().contains(2));
         EXPECT_EQ(s.regions().lead(), 2u);
       },
       1},
      {"a region added without clearing keeps the regions selected before", {},
       [](AddTable& t, SlotEditor& s) {
         s.groups().selectAndNotify(0, true);
         s.regions().selectAndNotify(0, true);
         s.regions().selectAndNotify(1, false);
         addRegion(s, t.build.region({"kick", 0, 127}), State::RegionList, false);
       },
       [](AddTable&, SlotEditor& s) {
         EXPECT_EQ(s.regions().size(), 3u);
         EXPECT_TRUE(s.regions().contains(0) && s.regions().contains(1) && s.regions().contains(2));
       },
       1},
      {"a region added with clearing is selected alone", {},
       [](AddTable& t, SlotEditor& s) {
         s.groups().selectAndNotify(0, true);
         s.regions().selectAndNotify(0, true);
         s.regions().selectAndNotify(1, false);
         addRegion(s, t.build.region({"kick", 0, 127}), State::RegionList, true);
       },
       [](AddTable&, SlotEditor& s) {
         EXPECT_EQ(s.regions().size(), 1u);
         EXPECT_EQ(s.regions().lead(), 2u);
       },
       1},
      {"a region with no group selected is refused and nothing changes",
       [](AddTable&, SlotEditor& s) { s.groups().clearAndNotify(); },
       [](AddTable& t, SlotEditor& s) {
         // The exception is caught within the command so that the check and the byte comparison
         // still run. The check looks into the placeholder group, where a region added in spite of
         // the missing selection could have ended up.
         EXPECT_THROW(addRegion(s, t.build.region({"snare", 0, 127}), State::RegionList, true), std::invalid_argument);
       },
       [](AddTable&, SlotEditor&) { EXPECT_TRUE(OM::Group::none()->regions.empty()); }, 0},
      {"two copies of a matrix in one edit are M and M (1), both selected", {},
       [](AddTable&, SlotEditor& s) {
         // The outer edit joins both adds into one undo step and closes at the end of this lambda,
         // before the steps are counted. Clearing on the first add and not on the second leaves
         // both matrices selected.
         Editor::Edit all(s, State::MatrixList);
         addWaveMatrix(s, named<OM::WaveMatrix>("M"), State::All, true);
         addWaveMatrix(s, named<OM::WaveMatrix>("M"), State::All, false);
       },
       [](AddTable& t, SlotEditor& s) {
         auto& b = t.bank();
         ASSERT_EQ(b.waveMatrices.size(), 2u);
         EXPECT_EQ(b.waveMatrices[0]->name(), "M");
         EXPECT_EQ(b.waveMatrices[1]->name(), "M (1)");
         EXPECT_EQ(s.matrices().size(), 2u);
       },
       1},
      {"a performance Perf is Perf (1) and becomes the active one", {},
       [](AddTable& t, SlotEditor&) {
         addPerformance(t.editor(), named<OM::Performance>("Perf"));
       },
       [](AddTable& t, SlotEditor&) {
         auto& b = t.bank();
         ASSERT_EQ(b.performances.size(), 2u);
         EXPECT_EQ(b.performances[1]->name(), "Perf (1)");
         EXPECT_EQ(b.currentPerformance.get(), b.performances[1].get());
       },
       1},
      {"a new program set on the slot joins the bank and is selected", {},
       [](AddTable&, SlotEditor& s) { setProgram(s, named<OM::Program>("Lead")); },
       [](AddTable& t, SlotEditor& s) {
         auto& b = t.bank();
         ASSERT_EQ(b.programs.size(), 3u);
         EXPECT_EQ(s.slot().program.get(), b.programs[2].get());
         EXPECT_EQ(s.slot().program->name(), "Lead");
         EXPECT_EQ(s.programs().leadItem(), b.programs[2].get());
       },
       1},
      {"a listed program set on the slot keeps its name", {},
       [](AddTable& t, SlotEditor& s) { setProgram(s, t.bank().programs[1]); },
       [](AddTable& t, SlotEditor& s) {
         auto& b = t.bank();
         ASSERT_EQ(b.programs.size(), 2u);
         // The program does not clash with its own entry in the list, so no new number is given.
         EXPECT_EQ(b.programs[1]->name(), "Bass (1)");
         EXPECT_EQ(s.slot().program.get(), b.programs[1].get());
       },
       1},
      {"a slot with no active performance makes New Performance first",
       [](AddTable& t, SlotEditor&) {
         OM::Ui::ProductLock lock(t.editor().root());
         // Selecting the placeholder leaves the bank without an active performance. As this is
         // part of the set-up, undo gives back that state, not the performance Perf.
         t.plugin->selectPerformance(KVLib::Ref<OM::Performance>(OM::Performance::none()));
       },
       [](AddTable& t, SlotEditor& s) {
         addSlot(t.editor(), KVLib::makeRef<OM::ProgramSlot>(3, s.slot().program, 0));
       },
       [](AddTable& t, SlotEditor&) {
         auto& b = t.bank();
         ASSERT_EQ(b.performances.size(), 2u);
         EXPECT_EQ(b.currentPerformance->name(), "New Performance");
         // The performance and its slot come from one command and count as one step, so a single
         // undo takes both away.
         ASSERT_EQ(b.currentPerformance->slots.size(), 1u);
         EXPECT_EQ(t.shared().slotSelection().lead(), 0u);
       },
       1},
      {"clearing overrides with no region selected does nothing",
       [](AddTable&, SlotEditor& s) {
         OM::Ui::ProductLock lock(s.root());
         s.group().regions[0]->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
         // Region 0 has an override but is not selected, so the command must not touch it.
         s.regions().clearAndNotify();
       },
       [](AddTable&, SlotEditor& s) { clearSoundOverride(s); },
       [](AddTable&, SlotEditor& s) { EXPECT_TRUE(s.group().regions[0]->offsets()); }, 0},
      {"clearing overrides removes the one there is and leaves the other region as it was",
       overrideFirstRegion, [](AddTable&, SlotEditor& s) { clearSoundOverride(s); },
       [](AddTable&, SlotEditor& s) {
         EXPECT_FALSE(s.group().regions[0]->offsets());
         EXPECT_FALSE(s.group().regions[1]->offsets());
         EXPECT_TRUE(s.group().regions[0]->isModified());
       },
       1},
      {"moving a whole row right rotates it, the selection stays on the row",
       matrixCells({{0, 0}, {1, 0}, {2, 0}}), [](AddTable&, SlotEditor& s) { moveMatrixCells(s, {1, 0}); },
       [](AddTable&, SlotEditor& s) {
         // Hat leaves column 2 and wraps to column 0. The selected columns 0, 1, 2 move to 1, 2,
         // 0, which is the same set.
         EXPECT_EQ(cellsOf(s.matrix()), "hat kick snare / hat kick snare");
         EXPECT_EQ(selectedCellText(s), "(0,0)(1,0)(2,0)");
       },
       1},
      {"moving the last cell of a row right exchanges it with the first",
       matrixCells({{2, 1}}), [](AddTable&, SlotEditor& s) { moveMatrixCells(s, {1, 0}); },
       [](AddTable&, SlotEditor& s) {
         // Row 1 was hat kick snare. Snare goes from column 2 to column 0 and hat takes its place;
         // kick between them stays.
         EXPECT_EQ(cellsOf(s.matrix()), "kick snare hat / snare kick hat");
         EXPECT_EQ(selectedCellText(s), "(0,1)");
       },
       1},
      {"moving a cell up from row 0 wraps to the last row", matrixCells({{1, 0}}),
       [](AddTable&, SlotEditor& s) { moveMatrixCells(s, {0, 255}); },
       cellsAre("kick kick hat / hat snare snare"), 1},
      {"the selected cells read back in row order with copies of their mappings",
       matrixCells({{2, 1}, {0, 1}, {1, 0}}),
       [](AddTable&, SlotEditor& s) {
         const auto cells = selectedCells(s);
         std::string seen;
         for (const auto& [c, m] : cells) seen += std::to_string(c.x) + std::to_string(c.y) + m.wave()->name() + " ";
         // Each entry is column, row, wave. The cells were selected as (2,1), (0,1), (1,0) but
         // come back row by row, so (1,0) with snare is first.
         EXPECT_EQ(seen, "10snare 01hat 21snare ");
         ASSERT_FALSE(cells.empty());
         EXPECT_NE(&cells[0].second, &s.matrix().cell(1, 0)) << "a copy, not the cell";
       },
       cellsAre("kick snare hat / hat kick snare"), 0},
      {"moving with no cell selected does nothing", matrixCells({}),
       [](AddTable&, SlotEditor& s) { moveMatrixCells(s, {1, 0}); }, cellsAre("kick snare hat / hat kick snare"), 0},
      {"moving the last of 200 columns right wraps to column 0",
       [](AddTable& t, SlotEditor& s) {
         auto m = KVLib::makeRef<OM::WaveMatrix>();
         m->setName("Wide");
         m->setColumnCount(200, false);
         m->cell(199, 0).setSource(t.build.source("kick"));
         {
           OM::Ui::ProductLock lock(s.root());
           t.bank().addWaveMatrix(m);
         }
         s.matrices().selectItem(m.get(), true);
         s.cells().setListAndNotify(m.get());
         s.cells().selectAndNotify({199, 0}, true);
       },
       [](AddTable&, SlotEditor& s) { moveMatrixCells(s, {1, 0}); },
       [](AddTable&, SlotEditor& s) {
         // The wrap is at the matrix's own width: column 199 + 1 is 200, which becomes 0.
         EXPECT_EQ(s.matrix().cell(0, 0).wave()->name(), "kick");
         EXPECT_EQ(selectedCellText(s), "(0,0)");
       },
       1},
      {"reversing a column of two rows exchanges its cells", matrixCells({{0, 1}}),
       [](AddTable&, SlotEditor& s) { reverseMatrixColumns(s); }, cellsAre("hat snare hat / kick kick snare"), 1},
      {"reversing a row", matrixCells({{1, 0}}), [](AddTable&, SlotEditor& s) { reverseMatrixRows(s); },
       cellsAre("hat snare kick / hat kick snare"), 1},
      {"rotating a row moves its cells towards column 0", matrixCells({{0, 1}}),
       [](AddTable&, SlotEditor& s) { rotateMatrixRows(s); }, cellsAre("kick snare hat / kick snare hat"), 1},
      {"swapping the two rows", matrixCells({{0, 0}, {2, 1}}), [](AddTable&, SlotEditor& s) { swapMatrixRows(s); },
       cellsAre("hat kick snare / kick snare hat"), 1},
      {"swapping one column changes nothing", matrixCells({{1, 0}, {1, 1}}),
       [](AddTable&, SlotEditor& s) { swapMatrixColumns(s); }, cellsAre("kick snare hat / hat kick snare"), 0},
      {"deleting every column keeps the first", matrixCells({{0, 0}, {1, 0}, {2, 0}}),
       [](AddTable&, SlotEditor& s) { deleteMatrixColumns(s); }, cellsAre("kick / hat"), 1},
      {"distributing three columns gives 0, 42 and 85", matrixCells({}),
       [](AddTable&, SlotEditor& s) { distributeMatrixColumns(s); },
       [](AddTable&, SlotEditor& s) {
         const auto t = s.matrix().columnThresholds();
         // The values are those of 128 split in three and rounded down: 128 / 3 is 42.6, 256 / 3
         // is 85.3.
         EXPECT_EQ(std::vector<int>(t.begin(), t.end()), (std::vector<int>{0, 42, 85}));
       },
       1},
      {"new matrix beside New Matrix is New Matrix (1), selected alone",
       [](AddTable&, SlotEditor& s) { newMatrix(s); }, [](AddTable&, SlotEditor& s) { newMatrix(s); },
       [](AddTable& t, SlotEditor& s) {
         // The first New Matrix comes from the set-up, so undo takes away the second and leaves
         // it.
         ASSERT_EQ(t.bank().waveMatrices.size(), 2u);
         EXPECT_EQ(t.bank().waveMatrices[1]->name(), "New Matrix (1)");
         EXPECT_EQ(s.matrices().size(), 1u);
         EXPECT_EQ(&s.matrix(), t.bank().waveMatrices[1].get());
       },
       1},
      {"deleting the matrix a region plays leaves the region no wave",
       [](AddTable& t, SlotEditor& s) {
         // matrixWith takes and releases the product lock itself, so it is called before this row
         // takes the lock.
         matrixWith(s, t, {});
         OM::Ui::ProductLock lock(s.root());
         s.group().regions[0]->setSource(OM::Mapping::Source(std::in_place_index<1>, t.bank().waveMatrices.back()));
       },
       [](AddTable&, SlotEditor& s) { deleteMatrix(s); },
       [](AddTable& t, SlotEditor& s) {
         for (const auto& m : t.bank().waveMatrices) EXPECT_NE(m->name(), "M");
         // The region falls back to the placeholder matrix. Deleting the matrix and changing the
         // region are one step, so the undo has to restore both.
         EXPECT_EQ(s.group().regions[0]->matrix(), OM::WaveMatrix::none());
         EXPECT_FALSE(OM::Wave::isNotNone(s.group().regions[0]->wave()));
         EXPECT_EQ(s.group().regions[1]->wave()->name(), "snare") << "a region playing a wave keeps it";
       },
       1},
      {"deleting with no matrix selected does nothing", matrixCells({}),
       [](AddTable&, SlotEditor& s) {
         // The set-up selected M, so the selection is emptied here, right before the command; M
         // itself stays in the bank.
         s.matrices().clear();
         deleteMatrix(s);
       },
       [](AddTable& t, SlotEditor&) { EXPECT_FALSE(t.bank().waveMatrices.empty()); }, 0},
      {"deleting unused sounds drops the shape no group plays",
       [](AddTable&, SlotEditor& s) {
         OM::Ui::ProductLock lock(s.root());
         // Spare goes in front of the played sound, so deleting it moves that sound from index 1
         // to 0.
         s.program().soundShapes.insert(s.program().soundShapes.begin(), KVLib::makeRef<OM::SoundParams>("Spare"));
       },
       [](AddTable&, SlotEditor& s) { deleteUnusedSounds(s); },
       [](AddTable&, SlotEditor& s) {
         ASSERT_EQ(s.program().soundShapes.size(), 1u);
         // Compared by address: the shape left must be the one group 0 plays, not merely one
         // shape.
         EXPECT_EQ(s.program().soundShapes[0].get(), s.program().groups[0]->sound.get());
       },
       1},
      {"deleting unused sounds when every shape is played does nothing", {},
       [](AddTable&, SlotEditor& s) { deleteUnusedSounds(s); },
       [](AddTable&, SlotEditor& s) { EXPECT_EQ(s.program().soundShapes.size(), 1u); }, 0},
  };
  return table;
}

TEST_P(AddTable, IsOneStepOrNoneAndUndoGivesTheBankBack) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.what);
  if (row.prepare) row.prepare(*this, *slot);
  // The set-up may have left undo steps, and the queue is emptied so that just the command's are
  // counted; the bytes are taken after the set-up for the same reason.
  editor().undoQueue().clear();
  const std::string before = UndoTest::writerBytes(bank());
  row.command(*this, *slot);
  row.check(*this, *slot);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), row.steps);
  if (row.steps == 1) {
    // Without this a command that records a step but changes nothing would pass, as the undo would
    // have nothing to give back.
    EXPECT_NE(UndoTest::writerBytes(bank()), before);
    editor().undo();
  }
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

// Tests are numbered by their place in the table, so moving a row renames its test; the row's text
// tells them apart in a failure.
INSTANTIATE_TEST_SUITE_P(Rows, AddTable, ::testing::ValuesIn(rows()));

} // namespace
