// The wave-matrix page: its commands enabled by what they need, the menu's tests agreeing with
// the toolbar, a toolbar command run on the slot editor, the display toggles reaching the grid.
#include "matrixtest.h"

#include <om/ui/panels/matrix/matrixeditor.h>
#include <om/ui/panels/matrix/matrixpanel.h>
#include <om/ui/panels/matrix/matrixview.h>

#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include <kvui/widgets/button.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

using MatrixTest::byTooltip;
using MatrixTest::Cell;

namespace {

// Fixture for the page: one 3x2 matrix with "kick" in all six cells, already edited by the slot
// editor `se` when the panel is built on it. Tests change the selection through the slot editor
// and read the outcome from the panel's controls and menu, or go the other way and run a command
// and look at the bank.
class MatrixPage : public MatrixTest::SlotFixture<EditorTest::WidgetFixture> {
protected:
  void SetUp() override {
    SlotFixture::SetUp();
    makeSlot();
    matrix = addMatrix({"M", 3, 2, {"kick", "kick", "kick", "kick", "kick", "kick"}});
    edit(*matrix);
    // Leaves the matrix current but no cell selected, the state in which the matrix commands are
    // on and the row and column commands are off.
    select({});
    panel = KVLib::makeRef<OM::Ui::MatrixPanel>(*se);
  }
  void TearDown() override {
    // The panel was built on *se, so the reference is dropped before the base fixture tears down.
    panel = nullptr;
    SlotFixture::TearDown();
  }
  // The enabled state of the control with that tooltip; none when there is none.
  std::optional<bool> enabled(const std::string& tip) {
    // Keeps a missing control apart from a disabled one: a mistyped tooltip gives nullopt, which
    // differs from an expected false as well as from true.
    KVUi::Component* c = byTooltip(*panel, tip);
    return c ? std::optional<bool>(c->isEnabled()) : std::nullopt;
  }
  // The menu entry with that text, in a submenu when given.
  KVUi::Menu::Item* entry(const std::string& text, const std::string& in = {}) {
    // Without `in` only top-level entries are compared; with it only those one level down in that
    // submenu. "Swap" and "Delete" need it, as the tests look for them under "Rows" and "Columns".
    // The pointer belongs to the menu's item.
    for (const auto& i : panel->menu().items()) {
      if (!in.empty() && i->value.toString() == in && i->submenu)
        for (const auto& j : i->submenu->items())
          if (j->value.toString() == text) return j.get();
      if (in.empty() && i->value.toString() == text) return i.get();
    }
    return nullptr;
  }

  KVLib::Ref<OM::WaveMatrix> matrix;
  KVLib::Ref<OM::Ui::MatrixPanel> panel;
};

TEST_F(MatrixPage, CommandsAreEnabledByWhatTheyNeed) {
  struct Case {
    // The acts run in order on one page, each starting from what the one before left. The touch in
    // the fifth case therefore still has (0,0) and (0,1) selected and expects rowsSwappable;
    // clearing the matrices has to come last.
    std::function<void()> act;
    // Two cells in different rows, (0,0) and (0,1), make rows swappable; (0,0) and (1,0) share a
    // row and make columns swappable instead. One cell is enough for deleting.
    bool selected, modified, rowsEditable, columnsEditable, rowsSwappable, columnsSwappable;
  } cases[] = {
      {[] {}, true, false, false, false, false, false},
      {[&] { select({{0, 0}}); }, true, false, true, true, false, false},
      {[&] { select({{0, 0}, {1, 0}}); }, true, false, true, true, false, true},
      {[&] { select({{0, 0}, {0, 1}}); }, true, false, true, true, true, false},
      {[&] {
         // The edit object spans the touch and is destroyed when the lambda returns, so the edit
         // is closed before the states are read.
         OM::Ui::Editor::Edit edit(*se, OM::Ui::State::WaveMatrix);
         matrix->touch();
       },
       true, true, true, true, true, false},
      {[&] {
         se->matrices().clearAndNotify();
         select({});
       },
       false, false, false, false, false, false},
  };
  int step = 0;
  for (const Case& c : cases) {
    c.act();
    const std::pair<const char*, bool> expected[] = {
        {"Save matrix as", c.selected},          {"Delete matrix", c.selected},
        {"Save matrix", c.modified},             {"Delete matrix rows", c.rowsEditable},
        {"Reverse matrix columns", c.rowsEditable}, {"Delete matrix columns", c.columnsEditable},
        {"Swap matrix rows", c.rowsSwappable},   {"Swap matrix columns", c.columnsSwappable},
        {"Create new matrix", true},
    };
    for (const auto& [tip, on] : expected) EXPECT_EQ(enabled(tip), std::optional<bool>(on)) << step << " " << tip;
    // The menu's tests say the same when it opens.
    ASSERT_NE(entry("Swap", "Rows"), nullptr);
    // The entries' tests are called directly, without opening the menu.
    EXPECT_EQ(entry("Swap", "Rows")->enabledTest(), c.rowsSwappable) << step;
    EXPECT_EQ(entry("Delete", "Columns")->enabledTest(), c.columnsEditable) << step;
    EXPECT_EQ(entry("Save matrix")->enabledTest(), c.modified) << step;
    ++step;
  }
}

TEST_F(MatrixPage, AToolbarButtonRunsItsCommandAndTheTogglesReachTheGrid) {
  const std::size_t before = plugin->editedBank().waveMatrices.size();
  // The cast gives null both for a missing control and for one that is no button, so the assertion
  // below covers the two.
  auto* make = dynamic_cast<KVUi::Button*>(byTooltip(*panel, "Create new matrix"));
  ASSERT_NE(make, nullptr);
  // Setting the button selected is what runs the command here; no mouse event is sent.
  make->setSelected(true);
  EXPECT_EQ(plugin->editedBank().waveMatrices.size(), before + 1);
  auto& grid = panel->view().content();
  for (const char* tip : {"Toggle show cell attenuation", "Toggle show cell pan"}) {
    auto* b = dynamic_cast<KVUi::Button*>(byTooltip(*panel, tip));
    ASSERT_NE(b, nullptr) << tip;
    b->setSelected(true);
  }
  EXPECT_TRUE(grid.drawAttenuation());
  EXPECT_TRUE(grid.drawPan());
}

TEST_F(MatrixPage, DeletingUnusedMatricesKeepsThoseAMappingPlays) {
  // Only the matrix a region plays stays.
  auto used = addMatrix({"Used", 1, 1, {"kick"}});
  addMatrix({"Spare", 1, 1, {"kick"}});
  {
    OM::Ui::ProductLock lock(editor().root());
    // The first region of the slot's program now refers to "Used". The fixture's "M" and "Spare"
    // stay without a mapping, so two of the three matrices go.
    plugin->editedBank().currentPerformance->slots.at(0)->program->groups.at(0)->regions.at(0)->setMatrix(used);
  }
  auto* item = entry("Delete unused matrices");
  ASSERT_NE(item, nullptr);
  item->action();
  std::vector<std::string> names;
  for (const auto& m : plugin->editedBank().waveMatrices) names.push_back(m->name());
  EXPECT_EQ(names, std::vector<std::string>{"Used"});
  // One undo brings both deleted matrices back: 1 left + 2 restored = 3.
  editor().undo();
  EXPECT_EQ(plugin->editedBank().waveMatrices.size(), 3u);
}

} // namespace
