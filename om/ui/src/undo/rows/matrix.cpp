// The wave matrices: one matrix's content, its selected cells and the matrix list.
#include "rows.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

namespace OM::Ui::UndoRows {

namespace {

void waveMatrix(SlotEditor& editor, State state) {
  addItems<WaveMatrix>(editor, state, selectedItems(editor.matrices()));
}

void cellMapping(SlotEditor& editor, State state) {
  std::vector<CellAt> cells;
  auto* m = const_cast<WaveMatrix*>(editor.cells().matrix());
  for (const CellSelection::Cell& c : editor.cells().cells()) cells.push_back({m, {c.x, c.y}});
  addItems<Mapping>(editor, state, cells);
}

void matrixList(Editor& editor, State state) {
  Bank& bank = editor.plugin().editedBank();
  addList(editor, state, bank.waveMatrices, bank);
}

const UndoRow rows[] = {
    {State::WaveMatrix, &waveMatrix},
    {State::CellMapping, &cellMapping},
    {State::MatrixList, nullptr, &matrixList},
};

} // namespace

std::span<const UndoRow> matrix() { return rows; }

} // namespace OM::Ui::UndoRows
