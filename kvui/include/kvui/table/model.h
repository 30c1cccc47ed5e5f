// Tables as the editor's table views see them: a model of cells, and a sorter that maps between
// the rows a view shows and the model's rows.
//
// Cells are named {x = column, y = row}, rows always model rows. A model reports one changed cell
// as 'TABLCHNG' (with the old and the new value) and any change of rows or columns as 'TABLSTRC'
// (cell {-1, -1}). Models written over text cells (value, rowCount, columnCount, columnName) get
// the Value-based operations from the text ones; models over values override those directly.
#pragma once

#include <kvui/models/event.h>
#include <kvui/models/value.h>

#include <kvlib/core/notifications.h>

#include <cstdint>
#include <limits>
#include <string>

namespace KVUi {

struct TableCell {
  std::uint64_t x = std::numeric_limits<std::uint64_t>::max();  // column
  std::uint64_t y = std::numeric_limits<std::uint64_t>::max();  // row
  friend bool operator==(const TableCell&, const TableCell&) noexcept = default;
};

class TableModel;

struct TableModelEvent : Event::Object<TableModel> {
  TableCell cell;
  Value oldValue;  // 'TABLCHNG' only
  Value newValue;  // 'TABLCHNG' only
};

inline constexpr std::uint64_t TableChangedTag = Event::tag("TABLCHNG");
inline constexpr std::uint64_t TableStructureTag = Event::tag("TABLSTRC");

class TableModel : public Event::Source<TableModelEvent> {
public:
  ~TableModel() override = default;

  // Rows first..last changed; -1, -1 means the whole table (count and content). Also fired by
  // fireStructureChanged().
  KVLib::Notifications<int, int>& structureChanged() noexcept { return m_structureChanged; }

  // std::out_of_range for a cell outside the table.
  virtual std::string value(int column, std::int64_t row) = 0;
  virtual std::int64_t rowCount() = 0;
  virtual int columnCount() const = 0;
  virtual std::string columnName(int column) const = 0;
  virtual bool isEditable(int, std::int64_t) const { return false; }
  virtual void setValue(int, std::int64_t, const std::string&) {}

  // Writes the cell and fires 'TABLCHNG', unless the value equals the cell's (empty equals empty).
  virtual void setValueAt(const Value& v, TableCell cell);
  virtual Value valueAt(TableCell cell) { return Value(value(int(cell.x), std::int64_t(cell.y))); }
  virtual Value emptyValue() { return Value(); }
  virtual Value columnTitle(std::uint64_t column) { return Value(columnName(int(column))); }
  virtual bool isCellEditable(TableCell cell) { return isEditable(int(cell.x), std::int64_t(cell.y)); }
  // Writes the cell without an event.
  virtual void storeValue(const Value& v, TableCell cell) { setValue(int(cell.x), std::int64_t(cell.y), v.toString()); }

  std::uint64_t rows() { return std::uint64_t(rowCount()); }
  std::uint64_t columns() const { return std::uint64_t(columnCount()); }
  // 'TABLSTRC' with the cell {-1, -1}, and the row notification for the whole table.
  void fireStructureChanged();

protected:
  void fireStructureChanged(int first, int last) { m_structureChanged.notify(first, last); }

private:
  KVLib::Notifications<int, int> m_structureChanged;
};

// An eight-character event code, first character most significant.
constexpr std::uint64_t eventCode(const char (&text)[9]) noexcept {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | std::uint8_t(text[i]);
  return v;
}

class RowSorter {
public:
  // Sort orders of a column.
  static constexpr int unsorted = 0, ascending = 1, descending = 2;
  static constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  // Events around a change of order: while "SORTBEGI" is delivered, view rows still follow the
  // old order; while "SORTEND " is, the new one.
  static constexpr std::uint64_t sortBegin = eventCode("SORTBEGI"), sortEnd = eventCode("SORTEND ");

  virtual ~RowSorter() = default;
  KVLib::Notifications<std::uint64_t>& events() noexcept { return m_events; }

  virtual void setSortOrder(int column, int order) = 0;
  virtual int sortOrder(int column) const = 0;
  virtual std::int64_t viewToModel(std::int64_t row) = 0;
  virtual std::int64_t modelToView(std::int64_t index) = 0;
  virtual std::int64_t rowCount() = 0;
  // The first sort key, or -1.
  virtual int primarySortColumn() const = 0;

  // The same in unsigned rows, -1 (none) for no row.
  virtual std::uint64_t toModel(std::uint64_t viewRow) { return std::uint64_t(viewToModel(std::int64_t(viewRow))); }
  virtual std::uint64_t toView(std::uint64_t modelRow) { return std::uint64_t(modelToView(std::int64_t(modelRow))); }
  virtual std::uint64_t primaryColumn() const {
    const int c = primarySortColumn();
    return c < 0 ? none : std::uint64_t(c);
  }
  // A table passes its model's events on; nothing by default.
  virtual void modelChanged(const TableModelEvent& e) { (void)e; }
  virtual void reset() {}

protected:
  void fire(std::uint64_t event) { m_events.notify(event); }

private:
  KVLib::Notifications<std::uint64_t> m_events;
};

} // namespace KVUi
