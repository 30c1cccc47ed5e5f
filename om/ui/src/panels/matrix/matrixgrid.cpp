/*
 * Holds the arithmetic of the matrix grid apart from any widget: pixels to axis values and back,
 * hit tests, zoom sizes and changes to the cell selection. A pointer position goes through
 * axisValues() and then hitTest(); cellRect() maps thresholds back to pixels. Rows grow upwards
 * while pixel y grows downwards, so the y formulas are mirrored. The selection functions finish
 * their changes before they call notify().
 */
#include <om/ui/panels/matrix/matrixview.h>

#include <kvplug/param/units.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

namespace OM::Ui::MatrixGrid {

bool usable(const KVUi::Rect& grid) noexcept { return grid.x2 > grid.x1 && grid.y2 > grid.y1; }

// Gives -1 for a point left of or below the grid, while one past the right or top edge clamps to
// 127. In a grid from 0 to 254 both ways, the point (100, 100) gives x = 50 and y = 127 - 50 = 77.
std::pair<std::int8_t, std::int8_t> axisValues(const KVUi::Rect& grid, const KVUi::Point& p) noexcept {
  // A grid without extent would divide by zero or less, and NaN has no integer value.
  if (!usable(grid)) return {-1, -1};
  std::int8_t x = -1, y = -1;
  if (p.x >= grid.x1) x = std::int8_t(std::clamp((p.x - grid.x1) / (grid.x2 - grid.x1) * 127.0, 0.0, 127.0));
  if (p.y <= grid.y2) y = std::int8_t(127 - int(std::clamp((p.y - grid.y1) / (grid.y2 - grid.y1) * 127.0, 0.0, 127.0)));
  return {x, y};
}

namespace {

// The last threshold not above the value (the count when none), and the threshold near it.
void axis(std::span<const std::int8_t> thresholds, std::int8_t value, std::size_t& index, std::size_t& near,
          bool& named) {
  // With thresholds 0, 40, 80 and value 78, index ends at 1 and near at 2, as 80 is less than 3
  // away. Of equal thresholds the later one wins the index.
  const std::size_t n = thresholds.size();
  index = n;
  for (std::size_t i = 0; i < n; ++i)
    if (thresholds[i] <= value) index = i;
  named = false;
  near = 0;
  if (index == 0 || index == n) return;
  for (std::size_t i = index; i < n; ++i)
    if (std::abs(int(thresholds[i]) - int(value)) < 3) {
      near = i;
      named = true;
      return;
    }
}

} // namespace

Hit hitTest(const WaveMatrix& matrix, std::int8_t x, std::int8_t y) {
  Hit h;
  h.x = x;
  h.y = y;
  axis(matrix.columnThresholds(), x, h.column, h.columnThreshold, h.hasColumnThreshold);
  axis(matrix.rowThresholds(), y, h.row, h.rowThreshold, h.hasRowThreshold);
  return h;
}

std::string levelText(float v) {
  // The dB parameter's own text, through one stream kept for every cell painted; the classic
  // locale keeps a decimal point whatever the host's locale.
  thread_local std::ostringstream out;
  out.str(std::string());
  // Emptying the text leaves the error flags alone; a failed write would otherwise silence the
  // stream for later calls on this thread.
  out.clear();
  if (out.getloc() != std::locale::classic()) out.imbue(std::locale::classic());
  KVPlug::db_type::write(out, v);
  return out.str();
}

double columnX(const KVUi::Rect& grid, std::int8_t threshold) noexcept {
  return grid.x1 + threshold * (grid.x2 - grid.x1) / 127.0;
}

double rowY(const KVUi::Rect& grid, std::int8_t threshold) noexcept {
  return grid.y2 - threshold * (grid.y2 - grid.y1) / 127.0;
}

KVUi::Rect cellRect(const KVUi::Rect& grid, const WaveMatrix& matrix, std::size_t column, std::size_t row) {
  const auto cols = matrix.columnThresholds();
  const auto rows = matrix.rowThresholds();
  if (column >= cols.size() || row >= rows.size()) return KVUi::Rect(0, 0, 0, 0);
  // The next threshold closes the cell, or 127 for the last column. Thresholds 0, 40, 80 on a grid
  // from x = 0 to 254 put column 1 between 80 and 160.
  const std::int8_t right = column + 1 < cols.size() ? cols[column + 1] : 127;
  const std::int8_t top = row + 1 < rows.size() ? rows[row + 1] : 127;
  return KVUi::Rect(columnX(grid, cols[column]), rowY(grid, top), columnX(grid, right), rowY(grid, rows[row]));
}

std::vector<Cell> playingCells(const WaveMatrix& matrix, std::span<const OMEngine::OscillatorSource* const> sources) {
  std::vector<Cell> out;
  const auto cells = matrix.cells();
  if (cells.empty()) return out;
  // The cells lie in one array: a source is a cell when it sits at a whole cell's distance from
  // the first one.
  const auto base = reinterpret_cast<std::uintptr_t>(static_cast<const OMEngine::OscillatorSource*>(&cells[0]));
  const std::size_t columns = matrix.columns();
  for (const OMEngine::OscillatorSource* s : sources) {
    const auto at = reinterpret_cast<std::uintptr_t>(s);
    // The lower bound is tested first because the unsigned difference would wrap for an address
    // below base.
    if (!s || at < base || (at - base) % sizeof(Mapping) != 0) continue;
    const std::size_t i = (at - base) / sizeof(Mapping);
    if (i >= cells.size() || static_cast<const OMEngine::OscillatorSource*>(&cells[i]) != s) continue;
    // Cells are stored row by row: with 3 columns, index 7 is column 1 of row 2.
    out.push_back(Cell{std::uint8_t(i % columns), std::uint8_t(i / columns)});
  }
  // Several sources may be the same cell, and unique() drops only neighbours, so the sort must
  // come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Cell stepped(Cell lead, int dx, int dy, std::size_t columns, std::size_t rows) noexcept {
  if (columns == 0 || rows == 0) return lead;
  const int c = int(columns), r = int(rows);
  // The remainder of a negative sum is negative, hence the second one: from column 0 of 4, a step
  // of -1 gives -1, then 3.
  return Cell{std::uint8_t(((int(lead.x) + dx) % c + c) % c), std::uint8_t(((int(lead.y) + dy) % r + r) % r)};
}

namespace {

double levelSize(int level, double inset) noexcept { return std::max(127.0, 256.0 * level) + 2 * inset; }

// Skips levels that already fit the visible length. With 600 visible and no inset, zooming in from
// 0 passes 256 and 512 and stops at level 3 (768); zooming out from 3 reaches 512, which fits, and
// drops to 0.
int zoomAxis(int level, int d, double visible, double inset) noexcept {
  level = std::clamp(level + d, 0, 5);
  if (d > 0)
    while (level < 5 && levelSize(level, inset) <= visible) level = std::clamp(level + d, 0, 5);
  else if (d < 0 && levelSize(level, inset) <= visible)
    level = 0;
  return level;
}

} // namespace

KVUi::Size minimalSize(std::pair<int, int> zoom, KVUi::Point inset) noexcept {
  return KVUi::Size{levelSize(zoom.first, inset.x), levelSize(zoom.second, inset.y)};
}

std::pair<int, int> zoomed(std::pair<int, int> zoom, int dx, int dy, KVUi::Size visible, KVUi::Point inset) noexcept {
  return {zoomAxis(zoom.first, dx, visible.w, inset.x), zoomAxis(zoom.second, dy, visible.h, inset.y)};
}

void select(CellSelection& selection, Cell cell, bool exclusive) { selection.notify(selection.select(cell, exclusive)); }

void toggle(CellSelection& selection, Cell cell) {
  if (selection.contains(cell)) selection.notify(selection.deselect(cell));
  else selection.notify(selection.select(cell, false));
}

void extend(CellSelection& selection, Cell cell) {
  if (selection.empty()) return toggle(selection, cell);
  // Copies, since clear() below empties the set. For a rectangular selection f and e are opposite
  // corners.
  const Cell f = *selection.cells().begin(), e = *selection.cells().rbegin(), d = selection.lead();
  auto span = [](int p, int first, int last, int lead) -> std::pair<int, int> {
    // With 2 to 5 selected and the lead at 5, a cell at 7 gives 2 to 7 and one at 3 gives 2 to 3.
    // With the lead at 2, a cell at 3 gives 3 to 5.
    if (p < first) return {p, lead == first ? last : lead};
    if (p > last) return {lead == last ? first : lead, p};
    if (lead < p) return {p, last};
    if (lead > p) return {first, p};
    return {first, last};
  };
  const auto [x0, x1] = span(cell.x, f.x, e.x, d.x);
  const auto [y0, y1] = span(cell.y, f.y, e.y, d.y);
  selection.clear();
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) selection.select(Cell{std::uint8_t(x), std::uint8_t(y)}, false);
  // The cell is already in the block; selecting it again last puts the lead on it, and the next
  // extend() works from that lead.
  selection.select(cell, false);
  selection.notify(true);
}

void selectAll(CellSelection& selection) {
  const WaveMatrix* m = selection.matrix();
  if (!m) return;
  const std::size_t before = selection.size();
  const Cell lead = selection.lead();
  for (std::size_t y = 0; y < m->rows(); ++y)
    for (std::size_t x = 0; x < m->columns(); ++x) selection.select(Cell{std::uint8_t(x), std::uint8_t(y)}, false);
  // Cells are only added here, so an equal size means an equal set.
  selection.notify(selection.size() != before || selection.lead() != lead);
}

bool setCells(CellSelection& selection, const std::set<Cell>& cells) {
  const std::set<Cell> before = selection.cells();
  const Cell lead = selection.lead();
  if (cells.empty()) {
    selection.clear();
  } else {
    // The exclusive first call drops the old selection; the remaining cells are then added to it.
    selection.select(*cells.begin(), true);
    for (auto it = std::next(cells.begin()); it != cells.end(); ++it) selection.select(*it, false);
  }
  return selection.notify(before != selection.cells() || lead != selection.lead());
}

} // namespace OM::Ui::MatrixGrid
