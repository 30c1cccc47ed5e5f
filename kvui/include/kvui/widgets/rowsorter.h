// Row sorting. AbstractRowSorter keeps an order per column, sorts the model's rows by the sorted
// columns (the most recently set first, the primary one) and maps view rows to model rows and
// back; both maps are kept, so converting n rows costs O(n). The sort is stable and always starts
// from model order: rows equal in every sorted column keep their model order. Columns without a
// comparator compare by their text, byte by byte. Columns the sorter does not know are ignored.
//
// SortedSelectionWrapper shows a selection of model rows in view order, so a product's selection
// of model rows and a table's selection of view rows stay one selection.
#pragma once

#include <kvui/models/listmodel.h>
#include <kvui/table/model.h>

#include <functional>
#include <memory>
#include <vector>

namespace KVUi {

class AbstractRowSorter : public RowSorter {
public:
  using Comparator = std::function<bool(const Value&, const Value&)>;

  explicit AbstractRowSorter(std::vector<Comparator> comparators);

  void setSortOrder(int column, int order) override;
  int sortOrder(int column) const override;
  std::int64_t viewToModel(std::int64_t row) override { return std::int64_t(toModel(std::uint64_t(row))); }
  std::int64_t modelToView(std::int64_t index) override { return std::int64_t(toView(std::uint64_t(index))); }
  int primarySortColumn() const override { return m_sortKeys.empty() ? -1 : int(m_sortKeys.front()); }

  std::uint64_t toModel(std::uint64_t viewRow) override;
  // -1 (none) for a row the last sort did not see.
  std::uint64_t toView(std::uint64_t modelRow) override;
  std::uint64_t primaryColumn() const override { return m_sortKeys.empty() ? none : m_sortKeys.front(); }
  void modelChanged(const TableModelEvent& e) override;
  void reset() override;
  virtual Value valueAt(TableCell cell) = 0;

  void setComparator(std::uint64_t column, Comparator c);
  void sort();
  void toggleSortOrder(std::uint64_t column);
  std::vector<std::uint64_t> toModelRows(const std::vector<std::uint64_t>& rows);
  std::vector<std::uint64_t> toViewRows(const std::vector<std::uint64_t>& rows);
  std::uint64_t columnCount() const noexcept { return m_comparators.size(); }
  const std::vector<std::uint64_t>& sortKeys() const noexcept { return m_sortKeys; }

  bool autoSort = true;

private:
  bool before(std::uint64_t a, std::uint64_t b);

  std::vector<Comparator> m_comparators;
  std::vector<std::int32_t> m_orders;
  std::vector<std::uint64_t> m_viewToModel, m_modelToView;
  std::vector<std::uint64_t> m_sortKeys;
};

// Sorts the rows of a table model; re-sorts on the model's events.
class DefaultRowSorter : public AbstractRowSorter {
public:
  explicit DefaultRowSorter(std::shared_ptr<TableModel> model, std::vector<Comparator> comparators = {});
  ~DefaultRowSorter() override;

  std::int64_t rowCount() override { return m_model->rowCount(); }
  Value valueAt(TableCell cell) override { return m_model->valueAt(cell); }
  const std::shared_ptr<TableModel>& model() const noexcept { return m_model; }

private:
  std::shared_ptr<TableModel> m_model;
  Event::Registration m_registration;
};

class SortedSelectionWrapper : public ListSelectionT<> {
public:
  SortedSelectionWrapper(std::shared_ptr<ListSelectionModel> modelSelection, std::shared_ptr<RowSorter> sorter);
  ~SortedSelectionWrapper() override;

  // index: a view row.
  void select(std::uint64_t index, Mode mode) override;
  // Rebuilds the view rows from the model selection.
  void sync(bool notify);
  bool isSorted() const { return m_sorter->primaryColumn() != RowSorter::none; }
  const std::shared_ptr<ListSelectionModel>& modelSelection() const noexcept { return m_model; }

private:
  void own(std::uint64_t index, Mode mode);

  std::shared_ptr<ListSelectionModel> m_model;
  std::shared_ptr<RowSorter> m_sorter;
  Event::Registration m_registration;
};

} // namespace KVUi
