// Table columns and the table models over rows of values. A table reads its cells from a
// TableModel (kvui/table/model.h) and its columns from a TableColumnModel; without one it makes a
// TableColumnModelAdaptor with one record per model column, built once. The adaptors turn rows
// the caller defines into a table model through a column accessor; TableModelAdaptorT owns rows
// of Values. Out-of-range indices throw std::out_of_range ("invalid vector subscript"; an
// accessor with no column left throws the column index it was left with).
#pragma once

#include <kvui/models/listmodel.h>
#include <kvui/table/model.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace KVUi {

struct TableColumn {
  Value title;
  double width = 0;     // 0: not set yet, the preferred width applies
  double minWidth = 0;  // 0: none; else also the preferred width
  // No bound by default: a maximum of 0 is a real one (a column that shows nothing).
  double maxWidth = std::numeric_limits<double>::infinity();
  double inset = 4.0;   // free on either side of text, title and editor
  double weight = 0;    // share of spare width at the first distribution
};

class TableColumnModel {
public:
  virtual ~TableColumnModel() = default;
  virtual std::uint64_t columnCount() = 0;
  // The record itself.
  virtual TableColumn& column(std::uint64_t index) = 0;
  virtual void setWidth(std::uint64_t index, double width) = 0;
  virtual const std::shared_ptr<ListSelectionModel>& selectionModel() = 0;
};

class TableColumnModelAdaptor : public TableColumnModel {
public:
  explicit TableColumnModelAdaptor(TableModel& model);
  std::uint64_t columnCount() override { return m_columns.size(); }
  TableColumn& column(std::uint64_t index) override;
  void setWidth(std::uint64_t index, double width) override { column(index).width = width; }
  const std::shared_ptr<ListSelectionModel>& selectionModel() override { return m_selection; }

private:
  std::shared_ptr<ListSelectionModel> m_selection;
  std::vector<TableColumn> m_columns;
};

[[noreturn]] void throwSubscript();

// A table model over rows it does not hold; the derived class supplies them.
template <class Row> class TableModelAdaptor : public TableModel {
public:
  // Reads and writes one column of a row.
  class accessor {
  public:
    virtual ~accessor() = default;
    virtual Value get(const Row& row, std::uint64_t column) const = 0;
    virtual void set(Row& row, std::uint64_t column, const Value& v) const = 0;
    virtual std::uint64_t size() const = 0;
  };

  // One column as a reading and a writing function.
  template <class Get, class Set> struct column_functions {
    Get get;
    Set set;
  };
  template <class Get, class Set> static column_functions<Get, Set> column(Get g, Set s) {
    return {std::move(g), std::move(s)};
  }

  // The first column itself, the rest passed on with the index less one.
  template <class... Columns> class func_accessor : public accessor {
  public:
    explicit func_accessor(Columns... columns) : m_columns(std::move(columns)...) {}
    Value get(const Row& row, std::uint64_t c) const override { return getAt<0>(row, c); }
    void set(Row& row, std::uint64_t c, const Value& v) const override { setAt<0>(row, c, v); }
    std::uint64_t size() const override { return sizeof...(Columns); }

  private:
    template <std::size_t I> Value getAt(const Row& row, std::uint64_t c) const {
      if constexpr (I == sizeof...(Columns)) {
        throw std::out_of_range(std::to_string(c));
      } else {
        if (c == 0) return Value(std::get<I>(m_columns).get(row));
        return getAt<I + 1>(row, c - 1);
      }
    }
    template <std::size_t I> void setAt(Row& row, std::uint64_t c, const Value& v) const {
      if constexpr (I == sizeof...(Columns)) {
        throw std::out_of_range(std::to_string(c));
      } else {
        if (c == 0) return std::get<I>(m_columns).set(row, v);
        setAt<I + 1>(row, c - 1, v);
      }
    }
    std::tuple<Columns...> m_columns;
  };

  explicit TableModelAdaptor(std::vector<Value> columnNames) : m_names(std::move(columnNames)) {}

  virtual Row& row(std::uint64_t index) = 0;
  virtual const Row& row(std::uint64_t index) const = 0;

  Value valueAt(TableCell cell) override {
    if constexpr (std::is_same_v<Row, std::vector<Value>>) {
      const Row& r = std::as_const(*this).row(cell.y);
      if (cell.x >= r.size()) throwSubscript();
      return r[cell.x];
    } else {
      return m_accessor->get(std::as_const(*this).row(cell.y), cell.x);
    }
  }
  void storeValue(const Value& v, TableCell cell) override {
    if constexpr (std::is_same_v<Row, std::vector<Value>>) {
      Row& r = row(cell.y);
      if (cell.x >= r.size()) throwSubscript();
      r[cell.x] = v;
    } else {
      m_accessor->set(row(cell.y), cell.x, v);
    }
  }
  Value columnTitle(std::uint64_t column) override {
    if (column >= m_names.size()) throwSubscript();
    return m_names[column];
  }
  bool isCellEditable(TableCell) override = 0;

  // The text view of the same cells.
  std::string value(int column, std::int64_t r) override {
    return valueAt({std::uint64_t(column), std::uint64_t(r)}).toString();
  }
  int columnCount() const override { return int(m_names.size()); }
  std::string columnName(int column) const override {
    if (column < 0 || std::size_t(column) >= m_names.size()) throwSubscript();
    return m_names[std::size_t(column)].toString();
  }
  bool isEditable(int column, std::int64_t r) const override {
    return const_cast<TableModelAdaptor*>(this)->isCellEditable({std::uint64_t(column), std::uint64_t(r)});
  }
  void setValue(int column, std::int64_t r, const std::string& text) override {
    storeValue(Value(text), {std::uint64_t(column), std::uint64_t(r)});
  }

protected:
  void setAccessor(std::unique_ptr<accessor> a) { m_accessor = std::move(a); }

private:
  std::vector<Value> m_names;
  std::unique_ptr<accessor> m_accessor;
};

template <class Rows> class TableModelAdaptorT;

// Rows of Values, every cell editable.
template <>
class TableModelAdaptorT<std::vector<std::vector<Value>>> : public TableModelAdaptor<std::vector<Value>> {
public:
  using Rows = std::vector<std::vector<Value>>;
  TableModelAdaptorT(std::vector<Value> columnNames, Rows rows)
      : TableModelAdaptor(std::move(columnNames)), m_rows(std::move(rows)) {}

  std::int64_t rowCount() override { return std::int64_t(m_rows.size()); }
  std::vector<Value>& row(std::uint64_t i) override {
    if (i >= m_rows.size()) throwSubscript();
    return m_rows[i];
  }
  const std::vector<Value>& row(std::uint64_t i) const override {
    if (i >= m_rows.size()) throwSubscript();
    return m_rows[i];
  }
  bool isCellEditable(TableCell) override { return true; }
  Rows& data() noexcept { return m_rows; }

private:
  Rows m_rows;
};

using ValueTableModel = TableModelAdaptorT<std::vector<std::vector<Value>>>;

} // namespace KVUi
