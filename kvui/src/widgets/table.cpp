/*
 * Shows a table model as a grid, with a column model for widths and column selection, a list
 * selection for rows and an optional sorter between the two row orders. Painting, hit testing and
 * selection work in view rows; modelKey turns them into model rows just before a value is read.
 * Structure changes run through layoutRows, which measures titles and rows, and distributeWidths,
 * which shares the available width among the columns. The header reads the same columns and
 * measures, and dragging in it writes widths back to the column model. Widths, sorting and
 * selection are saved as a sequence of tagged chunks.
 */
#include <kvui/widgets/table.h>

#include <kvui/transfer/clipboard.h>

#include "graphics/axisline.h"
#include "graphics/boxcache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>
#include <optional>
#include <system_error>
#include <tuple>

namespace KVUi {

namespace {

[[noreturn]] void eof() { throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream)); }

// Writes the lowest bytes of v, lowest first, and drops the rest: 258 in four bytes is 2, 1, 0, 0.
void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Does no bounds check; the caller makes sure that p has that many bytes.
std::uint64_t get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

// The id is four letters plus the terminator, which is not written. The length leaves out the
// padding byte that keeps chunks even: a payload of 5 is stored with length 5 and takes 14 bytes
// in all. restoreState has to skip the same padding.
void chunk(std::vector<std::uint8_t>& out, const char (&id)[5], const std::vector<std::uint8_t>& payload) {
  out.insert(out.end(), id, id + 4);
  put(out, payload.size(), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2) out.push_back(0);
}

// Copies the bit pattern, so a saved width comes back exactly and no aliasing rule is broken.
double toDouble(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::uint64_t fromDouble(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

} // namespace

// The model must not be null, since it is dereferenced here. A missing column model is replaced by
// an adaptor built on the table model.
Table::Table(std::shared_ptr<TableModel> model, std::shared_ptr<TableColumnModel> columns,
             std::shared_ptr<ListSelectionModel> rows, std::shared_ptr<Editor> cellEditor,
             std::shared_ptr<Editor> headerRenderer, std::uint32_t flags)
    : ListT(std::move(rows), std::move(cellEditor), flags), m_model(std::move(model)),
      m_headerRenderer(std::move(headerRenderer)) {
  m_columns = columns ? std::move(columns) : std::make_shared<TableColumnModelAdaptor>(*m_model);
  // The header's constructor asks the table for its header renderer, so m_headerRenderer has to be
  // initialized by this point.
  if (flags & HasHeader) m_header = KVLib::makeRef<Header>(*this);
  m_modelReg = m_model->addListener([this](const TableModelEvent& e) { modelEvent(e); });
  m_columnReg = m_columns->selectionModel()->addListener([this](const ListSelectionEvent& e) { columnsChanged(e); });
  setStyleType("table");
  addStyleClass("ui-table");
  setFocusable(true);
  m_keys = keyEvents().addListener([this](const KeyEvent& e) { keyDown(e); });
  setTransferHandler(TableTransferHandler::shared());
  TransferHandler::installClipboardKeys(*this);
}

Table::Table(std::vector<Value> columnNames, std::vector<std::vector<Value>> rows, std::uint32_t flags)
    : Table(std::make_shared<ValueTableModel>(std::move(columnNames), std::move(rows)), nullptr, nullptr, nullptr,
            nullptr, flags) {}

// The callbacks capture this and use the members below, so they are released while those members
// still exist.
Table::~Table() {
  m_sorterReg = {};
  m_modelReg = {};
  m_columnReg = {};
  m_keys = {};
}

Table::Mode Table::mode() const noexcept {
  if (rowSelectionAllowed) return columnSelectionAllowed ? Mode::Cells : Mode::Rows;
  return columnSelectionAllowed ? Mode::Columns : Mode::None;
}

// The old registration is released before the old sorter is let go. With a null sorter, view rows
// and model rows are the same.
void Table::sorter(std::shared_ptr<RowSorter> s) {
  m_sorterReg = {};
  m_sorter = std::move(s);
  if (m_sorter)
    m_sorterReg =
        KVLib::NotificationBinder::Handle(m_sorter->events().bind([this](std::uint64_t t) { sorterEvent(t); }));
  repaint();
}

// Adds a gap after each column passed. With widths 50, 80 and 30 and a gap of 5, column 2 starts
// at 140, and an index of 3 or more gives 175, the gap after the last column included.
double Table::columnLeft(std::uint64_t column) {
  double x = 0;
  const std::uint64_t n = std::min(column, m_columns->columnCount());
  for (std::uint64_t i = 0; i < n; ++i) x += m_columns->column(i).width + m_rowGap;
  return x;
}

// A gap belongs to the column on its right: with widths 50 and 80 and a gap of 5, x = 52 gives
// column 1 with a strip from 55 to 135. A negative x gives column 0, and x beyond 135 gives NoRow.
std::pair<Rect, std::uint64_t> Table::columnAt(const Point& p) {
  double x = 0;
  const std::uint64_t n = m_columns->columnCount();
  for (std::uint64_t i = 0; i < n; ++i) {
    const double w = m_columns->column(i).width;
    if (x + w >= p.x) return {Rect(x, 0, x + w, bounds().height()), i};
    x += w + m_rowGap;
  }
  return {Rect(), NoRow};
}

// The inverse of modelKey. The sorter can answer NoRow for a model row that is not in the view.
TableCell Table::viewKey(TableCell key) {
  if (m_sorter && key.y != NoRow) key.y = m_sorter->toView(key.y);
  return key;
}

void Table::repaintColumns(std::uint64_t first, std::uint64_t end) {
  repaintLocal({columnLeft(first), 0, columnLeft(end), bounds().height()});
}

// Asks in order of precedence: the editor's component, the caller's fallback, then the text
// itself. Cells are measured with a fallback, so their text is not measured one by one; header
// titles pass none and get their real width.
Size Table::cellSize(const std::shared_ptr<Editor>& editor, const Value& v, TableCell key,
                     std::optional<Size> fallback) {
  if (editor)
    if (auto c = editor->cellComponent(*this, v, key, false)) return c->minimalSize();
  if (fallback) return *fallback;
  const Size s = m_text.font ? m_text.font->measure(v.toString()) : Size();
  return Size(s.w + 2 * m_text.insets.w, s.h + 2 * m_text.insets.h).ceil();
}

// In cell mode the selection is a product of rows and columns: rows 1 and 3 with columns 0 and 2
// select four cells.
bool Table::isSelected(TableCell key) {
  switch (mode()) {
  case Mode::Rows: return key.y != NoRow && m_selection->isSelected(key.y);
  case Mode::Cells:
    return key.y != NoRow && key.x != NoRow && m_selection->isSelected(key.y) && columnSelection()->isSelected(key.x);
  case Mode::Columns: return key.x != NoRow && columnSelection()->isSelected(key.x);
  case Mode::None: break;
  }
  return false;
}

void Table::select(TableCell key, ListSelectionModel::Mode m) {
  m_selection->select(key.y, m);
  columnSelection()->select(key.x, m);
}

// NoRow as the column stands for the whole row, and a column past the last one gives an empty
// rectangle at the right edge.
Rect Table::cellBounds(TableCell key) {
  Rect r = rowBounds(key.y);
  if (key.x == NoRow) return r;
  const double left = columnLeft(key.x);
  if (key.x >= m_columns->columnCount()) return {left, r.y1, left, r.y2};
  return {left, r.y1, left + m_columns->column(key.x).width, r.y2};
}

Rect Table::highlightBounds(TableCell key) {
  switch (mode()) {
  case Mode::Rows: return rowBounds(key.y);
  case Mode::Cells: return cellBounds(key);
  case Mode::Columns: {
    if (key.x >= m_columns->columnCount()) return {};
    const double left = columnLeft(key.x);
    return {left, 0, left + m_columns->column(key.x).width, bounds().height()};
  }
  case Mode::None: break;
  }
  return {};
}

std::pair<Rect, TableCell> Table::hitTest(const Point& p) {
  const std::uint64_t row = indexAt(p);
  if (row < count()) {
    auto [strip, column] = columnAt(p);
    if (column != NoRow) {
      const Rect r = rowBounds(row);
      return {Rect(strip.x1, r.y1, strip.x2, r.y2), TableCell{column, row}};
    }
  }
  return {Rect(), TableCell{}};
}

TableCell Table::modelKey(TableCell key) {
  if (m_sorter && key.y != NoRow) key.y = m_sorter->toModel(key.y);
  return key;
}

// A negative row count from the model or the sorter is taken as zero, so that the unsigned result
// does not turn huge.
std::uint64_t Table::count() {
  const std::int64_t n = m_sorter ? m_sorter->rowCount() : m_model->rowCount();
  return n < 0 ? 0 : std::uint64_t(n);
}

Size Table::cellInsets(TableCell key) {
  if (key.x >= m_columns->columnCount()) return {};
  return {m_columns->column(key.x).inset, 0};
}

bool Table::isEditable(Table&, TableCell key) {
  return !(m_styleFlags & ListFlags::NotEditable) && m_model->isCellEditable(key);
}

// False while layoutRows is running as well, which stops that method from entering itself through
// the notifications it sends.
bool Table::measured() const { return isAttached() && !m_layoutGuard; }

// Measures in two stages: column titles, cached in m_columnSizes until the column count changes or
// the cache is cleared, then row heights. Does nothing while the table is detached.
void Table::layoutRows() {
  if (!measured()) return;
  m_layoutGuard = true;
  // Resets the guard on all ways out, including the early return for no columns and an exception
  // from an editor. A guard left set would block later layouts.
  struct Unguard {
    bool& g;
    ~Unguard() { g = false; }
  } unguard{m_layoutGuard};
  forceRecompute();
  m_rowBottoms.clear();
  if (!uniformRows) m_rowHeight = 0;
  const std::uint64_t columns = m_columns->columnCount();
  if (columns == 0) {
    m_columnSizes.clear();
    m_minimalWidth = 0;
    return;
  }
  if (m_columnSizes.size() != columns) {
    m_columnSizes.clear();
    // Forgets the width laid out last, so that the next distributeWidths does not take its
    // shortcut.
    m_packedWidth = 0;
    for (std::uint64_t i = 0; i < columns; ++i) {
      const TableColumn& c = m_columns->column(i);
      Size measuredSize;
      // A title is measured only where the row height or the column's minimum width is not given.
      // A title 60 wide with a column inset of 4 then counts as 68.
      if (m_rowHeight <= 0 || c.minWidth == 0) measuredSize = cellSize(m_headerRenderer, c.title, {i, 0}, std::nullopt);
      const double h = m_rowHeight > 0 ? m_rowHeight : measuredSize.h;
      const double w = c.minWidth != 0 ? c.minWidth : measuredSize.w;
      m_columnSizes.push_back({w + 2 * c.inset, h});
    }
    // The table without columns has returned above, so the subtraction cannot wrap.
    m_preferredWidth = double(columns - 1) * m_rowGap;
    m_headerHeight = 0;
    for (const Size& s : m_columnSizes) {
      m_preferredWidth += s.w;
      m_headerHeight = std::max(m_headerHeight, s.h);
    }
    m_minimalWidth = m_preferredWidth;
    // The header sizes itself from these measures: its cached size (and its pane's) is stale now.
    if (m_header) m_header->send(Tags::recompute);
  }
  const std::uint64_t n = count();
  Size fallback = m_text.font ? m_text.font->measure("A") : Size();
  fallback = Size(fallback.w + 2 * m_text.insets.w, fallback.h + 2 * m_text.insets.h);
  // The tallest cell of the first view row sets the height for all rows, so one row is measured
  // however long the table is.
  if (uniformRows && n > 0) {
    const std::uint64_t m = modelKey({0, 0}).y;
    for (std::uint64_t c = 0; c < columns; ++c)
      m_rowHeight = std::max(m_rowHeight, cellSize(m_cellEditor, m_model->valueAt({c, m}), {c, m}, fallback).h);
  }
  // Reached with non-uniform rows, whose m_rowHeight was zeroed above, or when no uniform height
  // was found. Here each row gets the height of its tallest cell, at the cost of visiting all
  // cells.
  if (m_rowHeight <= 0) {
    std::vector<double> heights;
    heights.reserve(n);
    for (std::uint64_t r = 0; r < n; ++r) {
      const std::uint64_t m = modelKey({0, r}).y;
      double h = 0;
      for (std::uint64_t c = 0; c < columns; ++c)
        h = std::max(h, cellSize(m_cellEditor, m_model->valueAt({c, m}), {c, m}, fallback).h);
      heights.push_back(h);
    }
    setRowHeights(heights);
  }
}

// Spreads the difference between the width and the sum of current widths from left to right.
// Columns of 100 and 200 in a width of 400 become 150 and 250. What a limit takes from one column
// passes to those after it: with a maximum of 120 on the first, the second gets 280.
void Table::distributeWidths(double width) {
  const std::uint64_t n = m_columns->columnCount();
  // At the same width only a column outside its bounds (changed since) is laid out again.
  auto inBounds = [this, n] {
    for (std::uint64_t i = 0; i < n; ++i) {
      const TableColumn& c = m_columns->column(i);
      if (c.width < c.minWidth || c.width > c.maxWidth) return false;
    }
    return true;
  };
  if (n == 0 || (width == m_packedWidth && inBounds())) return;
  auto preferred = [this](std::uint64_t i) { return i < m_columnSizes.size() ? m_columnSizes[i].w : 0.0; };
  double total = 0, weights = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const TableColumn& c = m_columns->column(i);
    total += c.width != 0 ? c.width : preferred(i);
    weights += c.weight;
  }
  // Scales the weights so that (weight + 1) * k averages 1 over all columns. Adding 1 gives a
  // column of weight 0 a share too. Columns that already have a width ignore their weight below.
  const double k = double(n) / (weights + double(n));
  double w = width;
  for (std::uint64_t i = 0; i < n; ++i) {
    const TableColumn& col = m_columns->column(i);
    double d, c;
    if (col.width != 0) d = 1, c = col.width;
    else d = (col.weight + 1) * k, c = preferred(i);
    double g = (w - total) * d / double(n - i) + c;
    // A minimum of 0 means none. The maximum is applied second and wins if the two contradict each
    // other.
    if (col.minWidth != 0) g = std::max(g, col.minWidth);
    g = std::min(g, col.maxWidth);
    m_columns->setWidth(i, g);
    total -= c;
    w -= g;
  }
  m_packedWidth = width;
}

void Table::doPack() { distributeWidths(bounds().width()); }

// The component is a child of the table only while it is painted, so an editor can hand out the
// same one for cell after cell. The extra reference keeps it alive through the removal.
void Table::paintCellComponent(Graphics& g, Component& c, const Rect& r) {
  Lend lend(*this, &c);
  KVLib::Ref<Component> held(&c);
  c.setBounds(r);
  Component::add(KVLib::Ref<Component>(held));
  Component::paintChild(g, &c);
  Component::remove(&c, false);
}

// Gives the full text of a cell whose text does not fit. An empty result covers points outside the
// cells, cells with a component, and text that fits; anchor is written only along with a result.
std::string Table::cutText(const Point& p, Rect& anchor) {
  Point q = pointFromRoot(p);
  // hitTest counts from the table's own corner, so the table's position is subtracted first.
  q = {q.x - bounds().x1, q.y - bounds().y1};
  const auto [strip, key] = hitTest(q);
  if (key.y == NoRow || key.x >= m_columns->columnCount()) return {};
  const TableCell model = modelKey(key);
  const Value v = m_model->valueAt(model);
  // A cell with a component of its own draws its text itself.
  if (m_cellEditor && m_cellEditor->cellComponent(*this, v, model, false)) return {};
  const TableColumn& col = m_columns->column(key.x);
  const Rect area(strip.x1 + col.inset, strip.y1, strip.x2 - col.inset, strip.y2);
  const std::string text = v.toString();
  if (!m_text.cuts(text, area, 0)) return {};
  anchor = rectToRoot(strip.translated(bounds().topLeft()));
  return text;
}

void Table::paintComponent(Graphics& g) {
  paintBackground(g, bounds(), 0, paintState());
  // The clip is in the parent's coordinates; rows are in ours (scrolled, or placed anywhere).
  const Rect clip = rectFromParent(g.clipBounds());
  Graphics::TransformScope local(g, Matrix::translation(bounds().x1, bounds().y1));
  const std::uint64_t rows = count(), columns = m_columns->columnCount();
  const Mode md = mode();
  // The selection background has three states here: 2 for selected with focus inside the table, 0
  // for selected without it, and 1 for hovered or marked.
  const std::uint8_t selectedState = focusWithin() ? 2 : 0;
  const bool bandClip = md != Mode::Cells && m_text.insets.w >= 0 && m_text.insets.h >= 0;
  // Starts at the row under the top of the clip and stops at the first row below it, so the cost
  // depends on the visible rows and not on the table's length. The minimum turns a missing row
  // into an empty loop.
  for (std::uint64_t r = std::min(indexAt(clip.topLeft()), rows); r < rows; ++r) {
    const Rect row = rowBounds(r);
    if (row.y1 >= clip.y2) break;
    if (md == Mode::Rows && m_selectedBackground) {
      if (m_selection->isSelected(r)) m_selectedBackground->paintRect(g, row, 0, selectedState);
      else if (m_hoverKey.y == r || m_markedKey.y == r) m_selectedBackground->paintRect(g, row, 0, 1);
    }
    if (md == Mode::Rows && m_dropKey.y == r && m_dropBackground)
      m_dropBackground->paintRect(g, {row.x1 + 1, row.y1 + 1, row.x2 - 1, row.y2 - 1}, 0, 0);
    double x = 0;
    // Selection and hover use the view row r, while values and components are fetched with the
    // model row m. Mixing them shows up as soon as a sorter reorders the rows.
    const std::uint64_t m = modelKey({0, r}).y;
    // One clip per row instead of one per cell, where nothing but the cells' contents is drawn in
    // it (cell selections paint between the cells, and negative text insets reach past them).
    std::optional<Graphics::ClipScope> band;
    if (bandClip) band.emplace(g, Rect(clip.x1, std::max(clip.y1, row.y1), clip.x2, std::min(clip.y2, row.y2)));
    for (std::uint64_t c = 0; c < columns; ++c) {
      const TableColumn& col = m_columns->column(c);
      const Rect cell(x, row.y1, x + col.width, row.y2);
      const TableCell key{c, r};
      if (md == Mode::Cells && m_selectedBackground) {
        if (isSelected(key)) m_selectedBackground->paintRect(g, cell, 0, selectedState);
        else if (key == m_hoverKey || key == m_markedKey) m_selectedBackground->paintRect(g, cell, 0, 1);
        if (key == m_dropKey && m_dropBackground)
          m_dropBackground->paintRect(g, {cell.x1 + 1, cell.y1 + 1, cell.x2 - 1, cell.y2 - 1}, 0, 0);
      }
      const Rect area(cell.x1 + col.inset, cell.y1, cell.x2 - col.inset, cell.y2);
      if (area.x2 > clip.x1 && area.x1 < clip.x2 && !area.isEmpty()) {
        // The running editor is recognized by having exactly this area as its bounds, and the
        // value beneath it is left out. Changing the area here without changing how the editor is
        // placed would paint the text under it.
        const bool edited = m_editor && m_editor->bounds().x1 == area.x1 && m_editor->bounds().y1 == area.y1 &&
                            m_editor->bounds().x2 == area.x2 && m_editor->bounds().y2 == area.y2;
        if (!edited) {
          // Text clips itself to its inset box and a cell component to its bounds, both inside the
          // cell: the row's band clip gives them the same clip as one of the cell's own would.
          std::optional<Graphics::ClipScope> cut;
          if (!band) cut.emplace(g, clip.clampedTo(area));
          const Value v = m_model->valueAt({c, m});
          KVLib::Ref<Component> comp;
          if (m_cellEditor) comp = m_cellEditor->cellComponent(*this, v, {c, m}, false);
          if (comp) paintCellComponent(g, *comp, area);
          else {
            const std::string text = v.toString();
            BoxCache::paintText(g, m_text, text, area, [&](Graphics& p) { m_text.paintText(p, text, area, 0); });
          }
        }
      }
      x += col.width + m_rowGap;
    }
    // Released before the separator, which runs along the row's bottom edge and could be cut by
    // the row's clip.
    band.reset();
    if (m_styleFlags & ListFlags::Separator) {
      g.setPen(m_separator);
      const Point line[2] = {row.bottomLeft(), row.bottomRight()};
      // Tries the cached line first, then the axis-aligned fill, and strokes the line only if both
      // decline.
      if (!BoxCache::paintLine(g, line[0], line[1]) && !fillAxisLines(g, line, 1)) g.drawLines(line, 1);
    }
  }
  if (md != Mode::Columns && (m_styleFlags & ColumnLines)) {
    paintColumnLines(g, clip);
  } else if (md == Mode::Columns || (m_styleFlags & ColumnLines)) {
    // In column mode the highlight goes over the finished cells as one strip per column, over the
    // full height of the table.
    double x = 0;
    for (std::uint64_t c = 0; c < columns; ++c) {
      const double w = m_columns->column(c).width;
      const Rect strip(x, 0, x + w, bounds().height());
      if (md == Mode::Columns && m_selectedBackground) {
        if (columnSelection()->isSelected(c)) m_selectedBackground->paintRect(g, strip, 0, selectedState);
        else if (m_hoverKey.x == c) m_selectedBackground->paintRect(g, strip, 0, 1);
        if (m_dropKey.x == c && m_dropBackground) m_dropBackground->paintRect(g, strip, 0, 0);
      }
      if ((m_styleFlags & ColumnLines) && c > 0 && strip.x1 < clip.x2 && strip.x2 > clip.x1) {
        // Takes the separator's pen with a default line style, so a pattern chosen for the row
        // separators does not appear in the column lines.
        Pen pen = m_separator;
        pen.style = LineStyle();
        g.setPen(pen);
        const Point line[2] = {strip.topLeft(), strip.bottomLeft()};
        g.drawLines(line, 1);
      }
      x += w + m_rowGap;
    }
  }
}

void Table::paintColumnLines(Graphics& g, const Rect& clip) {
  Pen pen = m_separator;
  pen.style = LineStyle();
  g.setPen(pen);
  // Lines far enough apart to share no pixel go out as one path and one stroke; a closer one
  // (a column narrower than the pen) starts a new stroke, so that overlaps blend as before.
  const double apart = pen.width + 2;
  // A member used as a buffer, so that its capacity is kept from one paint to the next.
  std::vector<Point>& lines = m_lineScratch;
  lines.clear();
  // Far enough to the left that the first line does not count as close to a previous one.
  double x = 0, last = -1e300;
  const std::uint64_t columns = m_columns->columnCount();
  const double height = bounds().height();
  for (std::uint64_t c = 0; c < columns; ++c) {
    const double w = m_columns->column(c).width;
    if (c > 0 && x < clip.x2 && x + w > clip.x1) {
      // With a pen 1 wide, lines closer than 3 are kept apart: at x = 40, 42 and 90 the first is
      // drawn alone, and 42 and 90 go out together. The buffer holds two points per line, hence
      // the halved size.
      if (x - last < apart && !lines.empty()) {
        if (!fillAxisLines(g, lines.data(), lines.size() / 2)) g.drawLines(lines.data(), lines.size() / 2);
        lines.clear();
      }
      lines.push_back({x, 0});
      lines.push_back({x, height});
      last = x;
    }
    x += w + m_rowGap;
  }
  if (!lines.empty() && !fillAxisLines(g, lines.data(), lines.size() / 2)) g.drawLines(lines.data(), lines.size() / 2);
}

// Spans from the first to the last selected row or cell, including unselected ones in between, and
// is returned in the parent's coordinates.
Rect Table::focusRect() {
  if (m_selection->isEmpty()) return {};
  Rect r;
  if (mode() == Mode::Rows) {
    r = rowBounds(m_selection->first());
    r.unite(rowBounds(m_selection->last()));
  } else {
    const auto& cs = columnSelection();
    r = cellBounds({cs->first(), m_selection->first()});
    r.unite(cellBounds({cs->last(), m_selection->last()}));
  }
  return rectToParent(r);
}

void Table::addedTo(Component* parent) {
  // The table sits in the scroll pane's view port, so the pane is looked for one level above the
  // parent.
  if (m_header && parent)
    if (auto* pane = dynamic_cast<ScrollPane*>(parent->parent())) pane->setHeader(KVLib::Ref<Component>(m_header));
  ListT::addedTo(parent);
}

void Table::removedFrom(Component* parent) {
  // A table leaves its scroll pane from the pane's view port: the header goes with it.
  if (m_header && parent) {
    ScrollPane* pane = dynamic_cast<ScrollPane*>(parent);
    if (!pane) pane = dynamic_cast<ScrollPane*>(parent->parent());
    // The pane may have been given another header in the meantime, which is left in place.
    if (pane && pane->header().get() == m_header.get()) pane->setHeader(nullptr);
  }
  ListT::removedFrom(parent);
}

void Table::applyStyle(const Style& style) {
  const TextAttributes before = m_text;
  ListT::applyStyle(style);
  // The titles are measured in the table's font: a new one measures them again.
  if (!m_columnSizes.empty() && (m_text.font.get() != before.font.get() || m_text.insets.w != before.insets.w ||
                                 m_text.insets.h != before.insets.h)) {
    m_columnSizes.clear();
    layoutRows();
  }
  // The header hangs in the scroll pane and not below the table, so the table hands the style on
  // itself.
  if (m_header) style.child(*m_header);
}

void Table::modelEvent(const TableModelEvent& e) {
  if (e.tag == TableChangedTag) {
    // The repaint comes before the sorter hears of the change, because the sorter may then move
    // the row and the old place would no longer be found.
    repaintCell(viewKey(e.cell));
    if (m_sorter) m_sorter->modelChanged(e);
  } else if (e.tag == TableStructureTag) {
    // Set while sortEnd puts the selection back; a structure event in that time would otherwise
    // clear or scroll what is being restored.
    if (m_restoring) return;
    if (m_sorter) m_sorter->modelChanged(e);
    // Relies on the sorter having been updated just above, since count() asks it. With five rows
    // left, a selection ending at row 4 stays and one ending at row 5 is dropped as a whole.
    if (!m_selection->isEmpty() && count() < m_selection->last() + 1) m_selection->clear();
    endEditing(true);
    send(Tags::recompute);
    layoutRows();
    // Columns whose bounds changed with the structure (a restyle) fit them again at once.
    if (m_packedWidth > 0) distributeWidths(m_packedWidth);
    resized();
    scrollToVisible(m_selection->isEmpty() ? 0 : m_selection->lead());
    repaint();
  } else if (m_sorter) {
    m_sorter->modelChanged(e);
  }
}

// Repaints from the leftmost to the rightmost column of the old and new selections together.
// Ranges exclude their end: going from column 1 to column 4 repaints columns 1 to 4. An end past
// the last column is clamped in columnLeft.
void Table::columnsChanged(const ListSelectionEvent& e) {
  const auto now = columnSelection()->range();
  const std::uint64_t from = std::min(now.first, e.previousRange.first);
  const std::uint64_t to = std::max(now.second, e.previousRange.second);
  if (from != NoRow) repaintColumns(from, to);
  const std::uint64_t cl = columnSelection()->lead(), rl = m_selection->lead();
  if (columnSelectionAllowed && cl != NoRow && rl != NoRow && parent())
    parent()->scrollRectToVisible(rectToParent(cellBounds({cl, rl})));
}

void Table::keyDown(const KeyEvent& e) {
  if (e.tag != KeyEvent::Down || m_selection->isEmpty() || !columnSelectionAllowed) return;
  int step;
  if (e.key.special == TextView::LeftKey) step = -1;
  else if (e.key.special == TextView::RightKey) step = 1;
  else return;
  const auto& cs = columnSelection();
  const std::uint64_t lead = cs->lead();
  // Unsigned arithmetic wraps, so Left on column 0 gives the largest value and fails the range
  // test below like a step past the last column.
  const std::uint64_t target = lead + std::uint64_t(std::int64_t(step));
  const bool shift = e.key.isShift(), control = e.key.isControl();
  if (target < m_model->columns()) {
    cs->select(target, shift     ? ListSelectionModel::Extend
                       : control ? ListSelectionModel::Toggle
                                 : ListSelectionModel::Replace);
  } else if (!shift && !control) {
    // At the edge, an arrow without modifiers still reduces an extended selection to its lead
    // column.
    cs->select(lead, ListSelectionModel::Replace);
  }
  e.handled = true;
}

// Carries the selection across a sort through model rows. If the selected view row 0 shows model
// row 4 and that row ends up third, view row 2 is selected afterwards. Kept rows that have left
// the view are dropped, and an empty selection is left alone.
void Table::sorterEvent(std::uint64_t tag) {
  if (tag == RowSorter::sortBegin) {
    // Before the new order: the selection as model rows.
    m_keptRows.clear();
    m_keeping = !m_selection->isEmpty();
    if (m_keeping) {
      std::vector<std::uint64_t> rows = m_selection->selectedIndices();
      for (auto r : rows) m_keptRows.push_back(m_sorter->toModel(r));
    }
  } else if (tag == RowSorter::sortEnd) {
    const bool was = m_restoring;
    m_restoring = true;
    if (m_keeping) {
      std::vector<std::uint64_t> rows;
      for (auto m : m_keptRows)
        if (auto v = m_sorter->toView(m); v != NoRow) rows.push_back(v);
      m_selection->setSelection(rows, ListSelectionModel::Replace);
      m_keptRows.clear();
      m_keeping = false;
    }
    endEditing(true);
    m_restoring = was;
    repaint();
  }
}

// The order of the chunks matters: selected rows are stored as view rows, so the sorting must be
// restored before them. The SORT chunk is left out when there is no sorter.
std::optional<std::vector<std::uint8_t>> Table::saveState() {
  std::vector<std::uint8_t> out, cols, sort, sele;
  const std::uint64_t n = m_columns->columnCount();
  for (std::uint64_t i = 0; i < n; ++i) put(cols, fromDouble(m_columns->column(i).width), 8);
  chunk(out, "COLS", cols);
  if (m_sorter) {
    // The primary column is written first and skipped in the loop below; the other sorted columns
    // follow in column order, since their precedence is not stored.
    const std::uint64_t primary = m_sorter->primaryColumn();
    if (primary != RowSorter::none) {
      put(sort, primary, 4);
      put(sort, std::uint32_t(m_sorter->sortOrder(int(primary))), 4);
    }
    for (std::uint64_t c = 0; c < n; ++c) {
      if (c == primary) continue;
      if (int o = m_sorter->sortOrder(int(c)); o != 0) {
        put(sort, c, 4);
        put(sort, std::uint32_t(o), 4);
      }
    }
    chunk(out, "SORT", sort);
  }
  if (!m_selection->isEmpty()) {
    const auto& cs = columnSelection();
    auto writeRow = [&](std::uint64_t r) {
      std::uint64_t c1 = 0, c2 = 0;
      // Without column selection both limits stay 0, so a selected row is stored once, with column
      // 0.
      if (columnSelectionAllowed) {
        c1 = cs->first() == NoRow ? 0 : cs->first();
        c2 = cs->last() == NoRow ? 0 : cs->last();
      }
      for (std::uint64_t c = c1; c <= c2; ++c)
        if (isSelected({c, r}) || (mode() == Mode::Rows)) {
          if (mode() == Mode::Rows && !m_selection->isSelected(r)) continue;
          put(sele, c, 8);
          put(sele, r, 8);
        }
    };
    const std::uint64_t lead = m_selection->lead();
    for (std::uint64_t r = m_selection->first(); r <= m_selection->last(); ++r)
      if (r != lead) writeRow(r);
    // Written last so that restoreState, which adds the cells in stored order, adds the lead row
    // last.
    writeRow(lead);
  }
  chunk(out, "SELE", sele);
  return out;
}

// Walks the chunks in stored order and skips unknown ids by their length. A truncated chunk
// throws, but chunks before it have been applied by then.
void Table::restoreState(const std::vector<std::uint8_t>& state) {
  std::size_t at = 0;
  const std::size_t size = state.size();
  while (at < size) {
    if (size - at < 8) eof();
    const std::string id(state.begin() + std::ptrdiff_t(at), state.begin() + std::ptrdiff_t(at + 4));
    const std::uint64_t length = get(state.data() + at + 4, 4);
    at += 8;
    // Compared with the bytes that remain, and not as at + length against size, so a huge length
    // cannot overflow the sum.
    if (length > size - at) eof();
    const std::uint8_t* p = state.data() + at;
    const std::uint64_t columns = m_columns->columnCount();
    if (id == "COLS") {
      // Stops at the shorter of the stored widths and the present columns; a trailing piece of
      // less than eight bytes is ignored.
      for (std::uint64_t i = 0; 8 * (i + 1) <= length && i < columns; ++i) {
        double w = toDouble(get(p + 8 * i, 8));
        // A width from a saved project: NaN or infinite would lay every column out at NaN.
        if (!std::isfinite(w)) continue;
        const TableColumn& c = m_columns->column(i);
        w = std::max(w, c.minWidth);
        w = std::min(w, c.maxWidth);
        m_columns->setWidth(i, w);
      }
    } else if (id == "SELE") {
      m_selection->clear();
      if (columnSelectionAllowed) columnSelection()->clear();
      const std::uint64_t rows = count();
      for (std::uint64_t i = 0; 16 * (i + 1) <= length; ++i) {
        const auto column = std::int64_t(get(p + 16 * i, 8));
        const auto row = std::int64_t(get(p + 16 * i + 8, 8));
        // Rows and columns the model no longer has are skipped.
        if (row < 0 || std::uint64_t(row) >= rows) continue;
        // A column of -1 marks an entry that selects its row without touching the column
        // selection.
        if (column != -1 && (column < 0 || std::uint64_t(column) >= columns)) continue;
        m_selection->select(std::uint64_t(row), ListSelectionModel::Add);
        if (column != -1) columnSelection()->select(std::uint64_t(column), ListSelectionModel::Add);
      }
    } else if (id == "SORT") {
      // Stored primary first; handed over last to first, so that the stored primary is the
      // primary again.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
      for (std::uint64_t i = 0; 8 * (i + 1) <= length; ++i)
        pairs.push_back({std::uint32_t(get(p + 8 * i, 4)), std::uint32_t(get(p + 8 * i + 4, 4))});
      // Stored pairs for columns 2 and 0 are applied as 0, then 2. Orders above 2 and columns that
      // no longer exist are skipped, and without a sorter the chunk has no effect.
      for (auto it = pairs.rbegin(); m_sorter && it != pairs.rend(); ++it)
        if (it->first < columns && it->second <= 2) m_sorter->setSortOrder(int(it->first), int(it->second));
    }
    // Steps over the padding byte after an odd length. If the state ends without it, the position
    // is pulled back to the end and the loop finishes.
    at += std::size_t(length) + (length % 2);
    if (at > size) at = size;
  }
  repaint();
}

namespace {
// Works in one pass over the input, so the ampersands it inserts are not escaped again.
std::string escapeHtml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}
} // namespace

// Copies the block from the first to the last selected row and column, as tab-separated text and
// as an HTML table. Cells in between that are not selected stay empty so that columns line up:
// with rows 1 and 3 of a two-column table selected, the middle line is a lone tab. Returns null if
// a selection that is allowed is empty.
std::unique_ptr<TextSelection> Table::createTransferable() {
  std::uint64_t r0 = 0, r1 = m_model->rows(), c0 = 0, c1 = m_columns->columnCount();
  if (rowSelectionAllowed) {
    if (m_selection->isEmpty()) return nullptr;
    std::tie(r0, r1) = m_selection->range();
  }
  if (columnSelectionAllowed) {
    if (columnSelection()->isEmpty()) return nullptr;
    std::tie(c0, c1) = columnSelection()->range();
  }
  if (r0 >= r1 || c0 >= c1) return nullptr;
  std::string text, html = "<html>\n<body>\n<table>\n";
  for (std::uint64_t r = r0; r < r1; ++r) {
    html += "<tr>\n";
    if (r != r0) text += '\n';
    const std::uint64_t m = m_sorter ? m_sorter->toModel(r) : r;
    for (std::uint64_t c = c0; c < c1; ++c) {
      if (c != c0) text += '\t';
      std::string cell;
      if (isSelected({c, r})) cell = m_model->valueAt({c, m}).toString();
      text += cell;
      html += "<td>" + escapeHtml(cell) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>\n</body>\n</html>";
  return std::make_unique<TextSelection>(std::move(text), std::move(html));
}

std::unique_ptr<Transferable> Table::TableTransferHandler::create(Component& component) {
  auto* table = dynamic_cast<Table*>(&component);
  return table ? table->createTransferable() : nullptr;
}

const KVLib::Ref<Table::TableTransferHandler>& Table::TableTransferHandler::shared() {
  static const KVLib::Ref<TableTransferHandler> handler = KVLib::makeRef<TableTransferHandler>();
  return handler;
}

bool Table::copyToClipboard() {
  auto t = createTransferable();
  if (!t) return false;
  setClipboard(std::move(t));
  return true;
}

// ---- header -------------------------------------------------------------------------------------

Table::Header::Header(Table& table) : Component(0), m_table(table), m_headerRenderer(table.headerRenderer()) {
  addStyleClass("ui-table-header");
  setFocusable(true);
  setFocusTraversable(false);
  m_mouseReg = mouseEvents().addListener([this](const MouseEvent& e) { mouse(e); });
}

Table::Header::~Header() { m_mouseReg = {}; }

// Returns the column whose right border lies within 3 units of p, or NoRow. The left zone of a
// column counts as the border of the one before, found by stepping 3 to the left and asking again.
// With columns 0 to 50 and 50 to 100, x = 51 is retried at 48 and gives column 0. The last
// column's right edge cannot be dragged. The column found also stays in m_hitRect and m_border.
std::uint64_t Table::Header::borderAt(const Point& p) {
  auto [rect, column] = m_table.columnAt(p);
  m_hitRect = rect;
  m_border = column;
  if (column == NoRow) return NoRow;
  if (p.x >= rect.x1 + 3 && p.x < rect.x2 - 3) return NoRow;
  if (p.x < rect.x1 + 3) return column == 0 ? NoRow : borderAt({p.x - 3, p.y});
  return column + 1 >= m_table.columnModel()->columnCount() ? NoRow : column;
}

void Table::Header::setCursor(int shape) {
  if (Frame* f = frame()) f->setCursor(shape);
}

void Table::Header::moved(const Point& p) {
  // Without a drag in progress this only tracks the hovered border; both the old and the new
  // column are repainted because the highlight moves between them.
  if (m_resize == NoRow) {
    const Rect before = m_hitRect;
    const std::uint64_t old = m_border;
    m_border = borderAt(p);
    if (m_border != old) {
      repaintRect(rectToParent(m_hitRect));
      repaintRect(rectToParent(before));
    }
    setCursor(m_border != NoRow ? 2 : 0);
    return;
  }
  auto& cm = *m_table.columnModel();
  // borderAt is not called during a drag, so m_hitRect still describes the column that was
  // grabbed.
  const double left = m_hitRect.x1;
  const double x = std::clamp(std::max(p.x, left), m_dragMin, m_dragMax);
  const double width = std::round(x - left);
  // The width gained or lost is passed on to the columns to the right. With three columns of 100
  // and a preferred width of 60, widening the first to 150 shrinks the second to 60, and the
  // remaining 10 come off the third. The loop ends once nothing is left to pass on.
  double delta = cm.column(m_resize).width - width;
  cm.setWidth(m_resize, width);
  double next = left + width + m_table.rowGap();
  const double rightEnd = m_table.m_packedWidth + bounds().x1;
  const auto& sizes = m_table.columnSizes();
  for (std::uint64_t j = m_resize + 1; j < cm.columnCount() && delta != 0; ++j) {
    const TableColumn& c = cm.column(j);
    const double candidate = c.width + delta;
    double w = std::max(candidate, j < sizes.size() ? sizes[j].w : 0.0);
    w = std::min(w, rightEnd - next);
    w = std::min(w, c.maxWidth);
    delta = candidate - w;
    cm.setWidth(j, w);
    next += w + m_table.rowGap();
  }
  m_table.repaintLocal({left, 0, next, m_table.bounds().height()});
  repaintRect(rectToParent({left, 0, next, bounds().height()}));
}

void Table::Header::mouse(const MouseEvent& e) {
  const Point p = pointFromParent(e.point);
  if (e.tag == MouseEvent::Entered || e.tag == MouseEvent::Moved || e.tag == MouseEvent::Dragged) {
    moved(p);
  } else if (e.tag == MouseEvent::Pressed && e.button == 1) {
    m_resize = borderAt(p);
    // borderAt has just left the column under the pointer in m_border, so this must follow the
    // call above.
    m_pressed = m_border;
    auto& cm = *m_table.columnModel();
    const auto& sizes = m_table.columnSizes();
    auto preferred = [&](std::uint64_t i) { return i < sizes.size() ? sizes[i].w : 0.0; };
    if (m_resize != NoRow) {
      setCursor(2);
      // Leaves room for the preferred widths of the column and of all those to its right. With
      // three columns of preferred width 60 in 300 and no gap, the first border moves between 60
      // and 180.
      m_dragMin = m_hitRect.x1 + preferred(m_resize);
      m_dragMax = m_table.m_packedWidth + bounds().x1;
      for (std::uint64_t j = m_resize + 1; j < cm.columnCount(); ++j) m_dragMax -= preferred(j) + m_table.rowGap();
      m_dragMax = std::min(m_dragMax, m_hitRect.x1 + cm.column(m_resize).maxWidth);
      // std::clamp in moved requires the lower limit not to exceed the upper one, which a table
      // narrower than its preferred widths would cause.
      m_dragMax = std::max(m_dragMax, m_dragMin);
      repaint();
    } else if (m_pressed != NoRow && m_table.sorter()) {
      auto& s = *m_table.sorter();
      // A press on a title away from a border steps the order through 0, 1, 2 and back to 0.
      s.setSortOrder(int(m_pressed), (s.sortOrder(int(m_pressed)) + 1) % 3);
      repaint();
    }
  } else if (e.tag == MouseEvent::Released) {
    if (e.button == 1) {
      // Ends the drag before moved runs, so that it goes back to hover tracking and sets the
      // cursor for the pointer's present place.
      m_pressed = m_resize = NoRow;
      m_dragMin = m_dragMax = 0;
    }
    moved(p);
  } else if (e.tag == MouseEvent::Exited) {
    m_border = NoRow;
    // During a drag the resize cursor stays even when the pointer leaves the header.
    if (m_resize == NoRow) setCursor(0);
    repaint();
  }
}

void Table::Header::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  const Rect b = bounds();
  const Rect clip = g.clipBounds();
  auto& cm = *m_table.columnModel();
  const std::uint64_t n = cm.columnCount();
  double x = b.x1;
  for (std::uint64_t i = 0; i < n; ++i) {
    const TableColumn& col = cm.column(i);
    const double w = col.width;
    if (m_cellBackground) {
      const std::uint8_t state = i == m_pressed ? 2 : i == m_border ? 1 : 0;
      // The last column's background runs to the header's right edge to fill space the columns do
      // not cover; its title stays within the column's width.
      m_cellBackground->paintRect(g, {x, b.y1, i + 1 == n ? b.x2 : x + w, b.y2}, 0, state);
    }
    if (m_table.sorter() && m_sortBackground)
      m_sortBackground->paintRect(g, {x, b.y1, x + m_sortBackground->size().w, b.y2},
                                  std::uint32_t(m_table.sorter()->sortOrder(int(i))), 0);
    const Rect area(x + col.inset, b.y1, x + w - col.inset, b.y2);
    if (area.x2 > clip.x1 && area.x1 < clip.x2 && !area.isEmpty()) {
      Graphics::ClipScope cut(g, clip.clampedTo(area));
      KVLib::Ref<Component> c;
      if (m_headerRenderer) c = m_headerRenderer->cellComponent(m_table, col.title, {i, 0}, false);
      if (c) {
        c->setBounds(area);
        // The renderer's component is attached just for this paint, so one component can serve all
        // titles.
        c->onAttached(this);
        c->paintAll(g);
        c->onDetached(this);
      } else {
        TextAttributes t = m_text;
        t.halign = m_titleAlignment;
        t.valign = 1;
        t.paintText(g, col.title.toString(), area, 0);
      }
    }
    x += w + m_table.rowGap();
  }
}

void Table::Header::applyStyle(const Style& style) {
  Component::applyStyle(style);
  m_text.applyStyle(style);
  m_titleAlignment = style.horizontalTextAlign(m_titleAlignment);
  const KVLib::Ref<Background> grey = KVLib::makeRef<SolidColor>(Color(127, 127, 127, 255));
  const KVLib::Ref<Background> blue = KVLib::makeRef<SolidColor>(Color(0, 0, 255, 255));
  // Grey and blue remain in use where the style has no cell or sort element, because then the
  // callbacks do not run.
  KVLib::Ref<Background> cell = grey, sort = blue;
  style.element([&](const Style& s) { s.background(cell, grey); }, "", "", "cell");
  style.element([&](const Style& s) { s.background(sort, blue); }, "", "", "sort");
  m_cellBackground = cell;
  m_sortBackground = sort;
}

} // namespace KVUi
