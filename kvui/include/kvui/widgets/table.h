// Table: the cells of a table model in rows and columns, on the list-view base with cell keys
// {x = column, y = view row}. Rows are shown in the sorter's order when one is installed, and the
// selection is kept by model row across sorts. Columns sit side by side from x = 0, the base's row
// gap between them too; pack shares the view's width among them (by weight at first, equally
// afterwards, within each column's limits).
//
// The selection mode follows two flags: rows only, cells (a selected row meets a selected column),
// columns only, or none. View state: "COLS" (widths), "SORT" (column and order pairs), "SELE"
// (selected cells, the lead row last); a saved state is outside input, so stale rows and columns
// and non-finite widths are skipped.
#pragma once

#include <kvui/components/transferhandler.h>
#include <kvui/table/model.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/listbase.h>
#include <kvui/widgets/tablemodels.h>

#include <memory>
#include <optional>
#include <vector>

namespace KVUi {

template <>
struct ListKey<TableCell> {
  static constexpr TableCell none() noexcept { return {}; }
  static constexpr std::uint64_t row(TableCell k) noexcept { return k.y; }
  static constexpr TableCell fromRow(std::uint64_t r) noexcept { return {NoRow, r}; }
};

class Table : public ListT<Table, TableCell> {
public:
  enum : std::uint32_t { ColumnLines = 0x2, HasHeader = 0x20 };
  enum class Mode { Rows, Cells, Columns, None };

  class Header;
  // Exports a table's selection as text and HTML; one instance serves every table.
  class TableTransferHandler : public TransferHandler {
  public:
    std::unique_ptr<Transferable> create(Component& component) override;
    static const KVLib::Ref<TableTransferHandler>& shared();
  };

  Table(std::shared_ptr<TableModel> model, std::shared_ptr<TableColumnModel> columns,
        std::shared_ptr<ListSelectionModel> rows, std::shared_ptr<Editor> cellEditor,
        std::shared_ptr<Editor> headerRenderer, std::uint32_t flags);
  Table(std::vector<Value> columnNames, std::vector<std::vector<Value>> rows, std::uint32_t flags);
  ~Table() override;

  bool rowSelectionAllowed = true;
  bool columnSelectionAllowed = true;
  Mode mode() const noexcept;

  const std::shared_ptr<TableModel>& model() const noexcept { return m_model; }
  const std::shared_ptr<TableColumnModel>& columnModel() const noexcept { return m_columns; }
  const std::shared_ptr<ListSelectionModel>& columnSelection() const { return m_columns->selectionModel(); }
  // Empty turns sorting off.
  void sorter(std::shared_ptr<RowSorter> s);
  const std::shared_ptr<RowSorter>& sorter() const noexcept { return m_sorter; }
  const KVLib::Ref<Component>& header() const noexcept { return m_header; }
  double headerHeight() const noexcept { return m_headerHeight; }
  double preferredWidth() const noexcept { return m_preferredWidth; }
  const std::vector<Size>& columnSizes() const noexcept { return m_columnSizes; }
  const std::shared_ptr<Editor>& headerRenderer() const noexcept { return m_headerRenderer; }

  // The column strip under the point's x (a gap belongs to the column after it); {{}, -1} right of
  // the last column.
  std::pair<Rect, std::uint64_t> columnAt(const Point& p);
  double columnLeft(std::uint64_t column);
  TableCell keyAt(const Point& p) { return hitTest(p).second; }
  TableCell viewKey(TableCell modelKey);
  void repaintCell(TableCell key) { repaintLocal(cellBounds(key)); }
  void repaintColumns(std::uint64_t first, std::uint64_t end);
  Size cellSize(const std::shared_ptr<Editor>& editor, const Value& v, TableCell key, std::optional<Size> fallback);
  void paintCellComponent(Graphics& g, Component& c, const Rect& r);

  bool isSelected(TableCell key) override;
  Value valueAt(TableCell key) override { return m_model->valueAt(key); }
  void setValueAt(const Value& v, TableCell key) override { m_model->setValueAt(v, key); }
  void select(TableCell key, ListSelectionModel::Mode mode) override;
  Rect cellBounds(TableCell key) override;
  Rect highlightBounds(TableCell key) override;
  std::pair<Rect, TableCell> hitTest(const Point& p) override;
  TableCell modelKey(TableCell key) override;
  bool isValidKey(TableCell key) override { return key.y < count() && key.x < m_columns->columnCount(); }
  std::uint64_t count() override;
  Size cellInsets(TableCell key) override;
  void layoutRows() override;
  bool isEditable(Table& view, TableCell key) override;

  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Damaged chunks throw std::ios_base::failure "eof"; what was read before stays applied.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  void paintComponent(Graphics& g) override;
  // The cell under the point when its text is drawn cut.
  std::string cutText(const Point& p, Rect& anchor) override;
  Rect focusRect() override;
  void addedTo(Component* parent) override;
  void removedFrom(Component* parent) override;
  void doPack() override;
  void applyStyle(const Style& style) override;

  // The selected cells as tab-separated text and as an HTML table (cell text escaped); null when
  // the selection names no row or no column.
  std::unique_ptr<TextSelection> createTransferable();
  // Control+C: the transferable onto the clipboard; false, the clipboard untouched, without one.
  bool copyToClipboard();

  // The column distribution, run by doPack; public for layouts that size the table themselves.
  void distributeWidths(double width);

private:
  void modelEvent(const TableModelEvent& e);
  void columnsChanged(const ListSelectionEvent& e);
  void sorterEvent(std::uint64_t tag);
  void keyDown(const KeyEvent& e);
  bool measured() const;
  void paintColumnLines(Graphics& g, const Rect& clip);

  std::shared_ptr<TableModel> m_model;
  double m_packedWidth = 0;
  double m_preferredWidth = 0;
  double m_headerHeight = 0;
  std::vector<Size> m_columnSizes;
  std::shared_ptr<Editor> m_headerRenderer;
  std::shared_ptr<TableColumnModel> m_columns;
  std::shared_ptr<RowSorter> m_sorter;
  KVLib::Ref<Component> m_header;
  Event::Registration m_modelReg, m_columnReg, m_keys;
  KVLib::NotificationBinder::Handle m_sorterReg;
  std::vector<std::uint64_t> m_keptRows;
  bool m_keeping = false;
  bool m_restoring = false;
  std::vector<Point> m_lineScratch;
};

// The row of column titles a scroll pane shows above a table: sort markers, resizing by a
// column's right border (3 units either side), a click cycles the column's sort order.
class Table::Header : public Component {
public:
  explicit Header(Table& table);
  ~Header() override;

  // The column whose right border is at the point, or -1.
  std::uint64_t borderAt(const Point& p);
  std::uint64_t borderColumn() const noexcept { return m_border; }
  std::uint64_t pressedColumn() const noexcept { return m_pressed; }
  std::uint64_t resizeColumn() const noexcept { return m_resize; }
  TextAttributes& textAttributes() noexcept { return m_text; }

  Size computeMinimalSize() override { return {m_table.preferredWidth(), m_table.headerHeight()}; }
  void paintComponent(Graphics& g) override;
  void focusLost() override {}
  void applyStyle(const Style& style) override;

private:
  void mouse(const MouseEvent& e);
  void moved(const Point& p);
  void setCursor(int shape);

  TextAttributes m_text;
  std::uint8_t m_titleAlignment = 0;
  KVLib::Ref<Background> m_cellBackground, m_sortBackground;
  Table& m_table;
  std::shared_ptr<Editor> m_headerRenderer;
  std::uint64_t m_border = NoRow, m_pressed = NoRow, m_resize = NoRow;
  Rect m_hitRect;
  double m_dragMin = 0, m_dragMax = 0;
  Event::Registration m_mouseReg;
};

} // namespace KVUi
