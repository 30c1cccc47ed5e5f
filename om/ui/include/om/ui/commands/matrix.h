// The matrix panel's commands over the lead selected wave matrix (the placeholder when none is
// selected): new and save, and whole rows or columns of the selected cells rearranged. Each is
// one undo step, none when there is nothing to act on; cells change under the plug-in mutex, so
// a block never plays a half-moved matrix. Editor thread.
#pragma once

#include <om/ui/core/selection.h>

#include <om/model/mapping.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OM::Ui {

class SlotEditor;

// The selected cells in row order, each with a copy of its mapping; cells outside the matrix
// are left out.
std::vector<std::pair<CellSelection::Cell, Mapping>> selectedCells(SlotEditor& editor);

// An empty matrix ("New Matrix" for an empty name, made unique), added and selected alone.
void newMatrix(SlotEditor& editor, const std::string& name = {});
bool saveMatrix(SlotEditor& editor, bool saveAs);
// The selected matrices leave the bank in one step; every region and cell that played one of
// them plays no wave (undo brings back both).
void deleteMatrix(SlotEditor& editor);

// The lines (distinct rows or columns) of the selected cells. Delete keeps the last line;
// reverse and rotate (towards line 0) act inside each line; swap exchanges neighbouring
// affected lines in ascending order.
void deleteMatrixRows(SlotEditor& editor);
void reverseMatrixRows(SlotEditor& editor);
void rotateMatrixRows(SlotEditor& editor);
void swapMatrixRows(SlotEditor& editor);
void deleteMatrixColumns(SlotEditor& editor);
void reverseMatrixColumns(SlotEditor& editor);
void rotateMatrixColumns(SlotEditor& editor);
void swapMatrixColumns(SlotEditor& editor);
// Evenly spaced thresholds over all lines (three rows: 0, 42, 85); nothing for one line.
void distributeMatrixRows(SlotEditor& editor);
void distributeMatrixColumns(SlotEditor& editor);

// The selected cells one step along the offset (each byte 0, 1 or 255 for minus one), wrapping
// at the border; the cell moved into takes the vacated place and the selection follows.
struct CellOffset {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
};
void moveMatrixCells(SlotEditor& editor, CellOffset offset);

} // namespace OM::Ui
