// The undo table: every editor state has a row, a row's parts record something when their
// state's edit begins over a program with everything selected, and the rows that declare
// nothing record nothing.
#include "editortest.h"

#include <om/ui/core/product.h>
#include <om/ui/core/undotable.h>
#include <om/ui/undo/table.h>

#include <om/model/performance.h>

#include <span>
#include <stdexcept>
#include <string>

namespace {

using OM::Ui::State;
using OM::Ui::StateSet;
using OM::Ui::UndoRow;
using OM::Ui::UndoTable;

std::string names(const std::vector<State>& states) {
  std::string out;
  for (State s : states) out += std::to_string(int(s)) + " ";
  return out;
}

TEST(UndoTable, EveryEditorStateHasARow) {
  const UndoTable& table = OM::Ui::editorUndoTable();
  EXPECT_EQ(names(table.missing()), "");
  for (std::int32_t v : StateSet::values) {
    const UndoRow* row = table.row(State(v));
    ASSERT_NE(row, nullptr) << "state " << v;
    EXPECT_EQ(int(row->state), v);
  }
}

TEST(UndoTable, ATableNamesTheStatesItLacksAndRefusesTwoRowsForOne) {
  const UndoRow some[] = {{State::Bank}, {State::WaveList}};
  const UndoTable table{std::span<const UndoRow>(some)};
  const std::vector<State> missing = table.missing();
  EXPECT_EQ(missing.size(), StateSet::count - 2);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), State::Bank), 0);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), State::Program), 1);
  EXPECT_EQ(table.row(State::Program), nullptr);
  EXPECT_TRUE(table.row(State::Bank)->recordsNothing());
  EXPECT_TRUE(UndoTable().missing().size() == StateSet::count);

  const UndoRow again[] = {{State::Places}};
  try {
    UndoTable twice{std::span<const UndoRow>(some), std::span<const UndoRow>(again), std::span<const UndoRow>(some)};
    ADD_FAILURE() << "a state given twice was taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Undo row given twice: 33");
  }
  const UndoRow outside[] = {{State(41)}};
  EXPECT_THROW(UndoTable{std::span<const UndoRow>(outside)}, std::out_of_range);
}

class UndoRows : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    ModelTest::setSegments(*build.wave("w1:2000"), {ModelTest::seg(0, 500, ModelTest::SegMode::Forward, "a")});
    auto m = build.matrix({"M", 2, 1, {"w1", "w2"}});
    build.program({"P", {{"G1", "S1", {{"w1", 0, 63}, {"matrix:M", 64, 127}}}, {"G2", "S2", {{"w2", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots[0]);
    // Everything a row may read from the selections.
    shared().performanceSelection().selectAndNotify(0, true);
    shared().effectSelection().selectAndNotify(0, true);
    slot->groups().selectAndNotify(0, true);
    slot->regions().selectAndNotify(0, true);
    slot->sounds().selectAndNotify(0, true);
    slot->modEntries().selectAndNotify(0, true);
    slot->waves().selectItem(build.wave("w1").get(), true);
    slot->loops().selectAndNotify(0, true);
    slot->matrices().selectItem(m.get(), true);
    slot->cells().setListAndNotify(m.get());
    slot->cells().selectAndNotify(OM::Ui::CellSelection::Cell{0, 0}, true);
  }
  void TearDown() override {
    slot.reset();
    Fixture::TearDown();
  }
  // The actions an edit of the state gathers when it begins, on the editor given.
  std::size_t recorded(OM::Ui::Editor& on, State state) {
    EditorTest::Editor::Edit edit(on, state);
    return shared().batchSize();
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
};

TEST_F(UndoRows, EachRowRecordsWhatItDeclares) {
  const UndoTable& table = OM::Ui::editorUndoTable();
  ASSERT_TRUE(plugin->bank().programs.size() == 1 && plugin->bank().waveMatrices.size() == 1);
  for (std::int32_t v : StateSet::values) {
    const State s = State(v);
    ASSERT_NE(table.row(s), nullptr) << "state " << v;
    const UndoRow& row = *table.row(s);
    // Nothing begins the unnamed values; the catch-all joins the edit around it.
    if (v == 18 || v == 38) continue;
    const std::size_t onSlot = recorded(*slot, s);
    const std::size_t onEditor = recorded(editor(), s);
    if (row.recordsNothing()) {
      EXPECT_EQ(onSlot + onEditor, 0u) << "state " << v << " declares no undo";
      continue;
    }
    EXPECT_GT(onSlot, 0u) << "state " << v << ": its row records nothing on the slot editor";
    if (row.editor) EXPECT_GT(onEditor, 0u) << "state " << v << ": the editor's part records nothing";
    else EXPECT_EQ(onEditor, 0u) << "state " << v << ": a slot's part ran without a slot editor";
  }
}

} // namespace
