// Tables as the editor's table views see them: a model of text cells, and a sorter that maps
// between the rows a view shows and the model's rows.
#pragma once

#include <kvlib/core/notifications.h>

#include <cstdint>
#include <string>

namespace KVUi {

class TableModel {
public:
  virtual ~TableModel() = default;

  // Rows first..last changed; -1, -1 means the whole table (count and content).
  KVLib::Notifications<int, int>& structureChanged() noexcept { return m_structureChanged; }

  // std::out_of_range for a cell outside the table.
  virtual std::string value(int column, std::int64_t row) = 0;
  virtual std::int64_t rowCount() = 0;
  virtual int columnCount() const = 0;
  virtual std::string columnName(int column) const = 0;
  virtual bool isEditable(int, std::int64_t) const { return false; }
  virtual void setValue(int, std::int64_t, const std::string&) {}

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

protected:
  void fire(std::uint64_t event) { m_events.notify(event); }

private:
  KVLib::Notifications<std::uint64_t> m_events;
};

} // namespace KVUi
