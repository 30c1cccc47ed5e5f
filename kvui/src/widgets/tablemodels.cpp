/*
 * Gives each column of a table model one stored entry, its title read once at construction, and
 * hands entries out by index, throwing std::out_of_range for an index at or past the count.
 */
#include <kvui/widgets/tablemodels.h>

namespace KVUi {

void throwSubscript() { throw std::out_of_range("invalid vector subscript"); }

TableColumnModelAdaptor::TableColumnModelAdaptor(TableModel& model) : m_selection(makeListSelection()) {
  const std::uint64_t n = model.columns();
  m_columns.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    TableColumn c;
    c.title = model.columnTitle(i);
    m_columns.push_back(std::move(c));
  }
}

TableColumn& TableColumnModelAdaptor::column(std::uint64_t index) {
  if (index >= m_columns.size()) throwSubscript();
  return m_columns[index];
}

} // namespace KVUi
