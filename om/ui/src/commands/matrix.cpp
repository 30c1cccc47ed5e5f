/*
 * Rearranges wave matrices by column, row or cell, spreads their thresholds and handles the list
 * of matrices. One set of helpers serves both directions through Dir, and the public row and
 * column commands only choose its value. Deleting, reversing, rotating and swapping lines pass
 * through onLines, which turns selected cells into checked line numbers and runs the change in one
 * edit and one store. Reordering is done purely by swapping cells, so no mapping is lost or
 * doubled.
 */
#include <om/ui/commands/matrix.h>
#include <om/ui/commands/erase.h>

#include <om/ui/commands/save.h>
#include <om/ui/core/adding.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/mappings.h>

#include "commands/waveselection.h"

#include <om/model/wavematrix.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace OM::Ui {

namespace {

enum class Dir { Columns, Rows };

// count is the number of lines in a direction and across the number of cells on each. A matrix of
// 3 columns and 5 rows gives 3 and 5 for Columns, 5 and 3 for Rows.
std::size_t count(const WaveMatrix& m, Dir dir) { return dir == Dir::Columns ? m.columns() : m.rows(); }
std::size_t across(const WaveMatrix& m, Dir dir) { return dir == Dir::Columns ? m.rows() : m.columns(); }

// The cell at position i of line `line`.
Mapping& at(WaveMatrix& m, Dir dir, std::size_t line, std::size_t i) {
  return dir == Dir::Columns ? m.cell(line, i) : m.cell(i, line);
}

void swapCells(Mapping& a, Mapping& b) {
  // A step that wraps around in a single line lands on the same cell; returning here avoids moving
  // a mapping onto itself.
  if (&a == &b) return;
  Mapping held(std::move(a));
  a = std::move(b);
  b = std::move(held);
}

void swapLines(WaveMatrix& m, Dir dir, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < across(m, dir); ++i) swapCells(at(m, dir, a, i), at(m, dir, b, i));
}

// The set makes the lines distinct and ascending: cells in columns 4, 1 and 1 give the list 1, 4.
// The changes passed in may rely on that order.
template <class Change> void onLines(SlotEditor& editor, Dir dir, Change change) {
  const CellSelection& cells = editor.cells();
  if (cells.empty()) return;
  WaveMatrix& matrix = editor.matrix();
  std::set<std::size_t> lines;
  for (const CellSelection::Cell& c : cells.cells()) lines.insert(dir == Dir::Columns ? c.x : c.y);
  // Checked before anything moves: a failed command leaves the matrix as it was.
  for (std::size_t line : lines)
    if (line >= count(matrix, dir)) throw std::out_of_range("invalid vector subscript");
  Editor::Edit edit(editor, State::WaveMatrix);
  editor.store([&] { change(matrix, std::vector<std::size_t>(lines.begin(), lines.end())); });
}

void deleteLines(SlotEditor& editor, Dir dir) {
  if (!editor.canEdit()) return;
  onLines(editor, dir, [dir](WaveMatrix& m, const std::vector<std::size_t>& lines) {
    // From the highest line down, so a removal doesn't shift those still to come. The last line
    // always stays: with all of three columns selected, 2 and 1 go and 0 remains.
    for (auto line = lines.rbegin(); line != lines.rend() && count(m, dir) > 1; ++line)
      dir == Dir::Columns ? m.removeColumn(*line) : m.removeRow(*line);
  });
  // Set again after the store, as the matrix may now be smaller than the selection assumed.
  editor.cells().setListAndNotify(&editor.matrix());
}

void reverseLines(SlotEditor& editor, Dir dir) {
  onLines(editor, dir, [dir](WaveMatrix& m, const std::vector<std::size_t>& lines) {
    // Swapping up to n / 2 pairs each cell once; going further would undo the work. With five
    // cells 0 and 4, then 1 and 3 change places, and the middle one stays.
    const std::size_t n = across(m, dir);
    for (std::size_t line : lines)
      for (std::size_t i = 0; i < n / 2; ++i) swapCells(at(m, dir, line, i), at(m, dir, line, n - 1 - i));
  });
}

void rotateLines(SlotEditor& editor, Dir dir) {
  // Neighbouring swaps carry the first cell to the far end, so A B C D becomes B C D A.
  onLines(editor, dir, [dir](WaveMatrix& m, const std::vector<std::size_t>& lines) {
    for (std::size_t line : lines)
      for (std::size_t i = 0; i + 1 < across(m, dir); ++i) swapCells(at(m, dir, line, i), at(m, dir, line, i + 1));
  });
}

void swapAffected(SlotEditor& editor, Dir dir) {
  onLines(editor, dir, [dir](WaveMatrix& m, const std::vector<std::size_t>& lines) {
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) swapLines(m, dir, lines[k], lines[k + 1]);
  });
}

void distribute(SlotEditor& editor, Dir dir) {
  if (editor.matrices().empty()) return;
  WaveMatrix& m = editor.matrix();
  const std::size_t n = count(m, dir);
  if (n <= 1) return;
  std::vector<std::int8_t> target(n);
  double sum = 0.0;
  // Four lines give 0, 31.75, 63.5 and 95.25, rounded to 0, 32, 64 and 95.
  for (std::size_t k = 0; k < n; ++k, sum += 127.0 / double(n)) target[k] = std::int8_t(std::lround(sum));
  auto set = [&](std::size_t k, std::int8_t v) {
    return dir == Dir::Columns ? m.setColumnThreshold(k, v) : m.setRowThreshold(k, v);
  };
  Editor::Edit edit(editor, State::WaveMatrix);
  // The engine picks cells by these bytes while it renders.
  editor.store([&] {
    // Each threshold is held between its neighbours: first the least ascending values, then the
    // targets from the top down, so no old neighbour stands in the way.
    for (std::size_t k = 1; k < n; ++k) set(k, std::int8_t(std::min<std::size_t>(k, 127)));
    for (std::size_t k = n - 1; k >= 1; --k) set(k, target[k]);
  });
}

} // namespace

void newMatrix(SlotEditor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  auto matrix = KVLib::makeRef<WaveMatrix>();
  matrix->setName(name.empty() ? std::string("New Matrix") : std::string(name));
  addWaveMatrix(editor, std::move(matrix), State::MatrixList, true);
}

bool saveMatrix(SlotEditor& editor, bool saveAs) {
  return saveItem(editor, matrixSaveTypes(), editor.matrix(), saveAs, &editor.settings().matrixSaveCopyContent);
}

void deleteMatrixRows(SlotEditor& editor) { deleteLines(editor, Dir::Rows); }
void reverseMatrixRows(SlotEditor& editor) { reverseLines(editor, Dir::Rows); }
void rotateMatrixRows(SlotEditor& editor) { rotateLines(editor, Dir::Rows); }
void swapMatrixRows(SlotEditor& editor) { swapAffected(editor, Dir::Rows); }
void deleteMatrixColumns(SlotEditor& editor) { deleteLines(editor, Dir::Columns); }
void reverseMatrixColumns(SlotEditor& editor) { reverseLines(editor, Dir::Columns); }
void rotateMatrixColumns(SlotEditor& editor) { rotateLines(editor, Dir::Columns); }
void swapMatrixColumns(SlotEditor& editor) { swapAffected(editor, Dir::Columns); }
void distributeMatrixRows(SlotEditor& editor) { distribute(editor, Dir::Rows); }
void distributeMatrixColumns(SlotEditor& editor) { distribute(editor, Dir::Columns); }

// Moves the selected cells one step, wrapping at the edges, and whatever they displace takes their
// old place.
void moveMatrixCells(SlotEditor& editor, CellOffset offset) {
  CellSelection& selection = editor.cells();
  if (selection.empty()) return;
  Editor::Edit edit(editor, State::WaveMatrix);
  WaveMatrix& m = editor.matrix();
  const std::size_t columns = m.columns(), rows = m.rows();
  const std::set<CellSelection::Cell> selected = selection.cells();
  for (const CellSelection::Cell& c : selected)
    if (c.x >= columns || c.y >= rows) throw std::out_of_range("invalid vector subscript");
  // The column whose cells wrap: of four columns, 3 for an offset of 1, 0 for 255, and 4, which
  // matches no cell, for an offset of 0.
  const std::size_t edgeColumn = columns - std::min<std::size_t>(columns, offset.x);
  const std::size_t edgeRow = rows - std::min<std::size_t>(rows, offset.y);
  std::vector<CellSelection::Cell> order(selected.begin(), selected.end());
  // Cells in front have to move first. With columns 1 and 2 moving right, 2 swaps with 3 and then
  // 1 with 2; the other way round, the cell from column 1 would be carried along twice.
  if (offset.x == 1 || offset.y == 1) std::reverse(order.begin(), order.end());
  // 255 is minus one. Summed as bytes the wrap would go wrong past 128 lines, so in full width.
  auto wrap = [](std::size_t n, std::uint8_t d, std::size_t p) { return (n + p + (d == 255 ? n - 1 : d)) % n; };
  std::vector<CellSelection::Cell> moved;
  moved.reserve(order.size());
  editor.store([&] {
    for (const CellSelection::Cell& c : order) {
      // With four columns, column 3 plus one gives 0, and column 0 with 255 gives 3.
      const CellSelection::Cell to{std::uint8_t(wrap(columns, offset.x, c.x)), std::uint8_t(wrap(rows, offset.y, c.y))};
      // When a whole line is selected, the other swaps already bring the edge cell round: A B C D
      // moved right becomes D A B C after three swaps. A fourth would spoil that, so the edge cell
      // is skipped if its target is selected too.
      if (!(selected.count(to) && (c.x == edgeColumn || c.y == edgeRow))) swapCells(m.cell(c.x, c.y), m.cell(to.x, to.y));
      moved.push_back(to);
    }
  });
  // The selection follows once the mutex is released: its listeners are told.
  selection.clear();
  for (const CellSelection::Cell& c : moved) selection.select(c, false);
  selection.notify(true);
}

void deleteMatrix(SlotEditor& editor) {
  SlotEditor::Matrices& selection = editor.matrices();
  if (!editor.canEdit() || selection.empty()) return;
  auto& list = editor.editedBank().waveMatrices;
  // Collected as pointers before the erase, because indices would no longer fit once the list
  // changes.
  std::unordered_set<const WaveMatrix*> doomed;
  for (std::size_t i : selection.indices())
    if (i < list.size()) doomed.insert(list[i].get());
  Editor::Edit edit(editor, State::MatrixList);
  Erase::withMappings(editor, selection, list, [&doomed](const Mapping& m) {
    const WaveMatrix* played = m.matrix();
    return played && played != WaveMatrix::none() && doomed.contains(played);
  });
}

// Returns copies of the mappings with their coordinates, so later changes to the matrix don't
// reach them. Cells outside its present size are left out, and without a matrix the result is
// empty.
std::vector<std::pair<CellSelection::Cell, Mapping>> selectedCells(SlotEditor& editor) {
  std::vector<std::pair<CellSelection::Cell, Mapping>> out;
  const WaveMatrix* matrix = editor.cells().matrix();
  if (!matrix) return out;
  for (const CellSelection::Cell& c : editor.cells().cells())
    if (c.x < matrix->columns() && c.y < matrix->rows()) out.emplace_back(c, matrix->cell(c.x, c.y));
  return out;
}

} // namespace OM::Ui
