#include <om/ui/core/selection.h>

namespace OM::Ui {

CellSelection::CellSelection(const WaveMatrix* matrix, std::uint64_t generation)
    : m_matrix(matrix), m_columns(matrix ? matrix->columns() : 0), m_rows(matrix ? matrix->rows() : 0),
      m_generation(generation) {}

bool CellSelection::select(Cell cell, bool clear) {
  if (!inside(cell)) cell = none;
  bool changed = false;
  if (clear && !(m_cells.size() == 1 && *m_cells.begin() == cell && m_lead == cell)) {
    changed = !m_cells.empty() || m_lead != none;
    this->clear();
  }
  if (cell == none) return changed;
  const bool inserted = m_cells.insert(cell).second;
  changed = changed || inserted || m_lead != cell;
  m_lead = cell;
  return changed;
}

bool CellSelection::deselect(Cell cell) {
  if (m_cells.erase(cell) == 0) return false;
  auto next = m_cells.upper_bound(cell);
  m_lead = next != m_cells.end() ? *next : m_cells.empty() ? none : *m_cells.rbegin();
  return true;
}

bool CellSelection::setList(const WaveMatrix* matrix, std::uint64_t generation) {
  const std::size_t columns = matrix ? matrix->columns() : 0, rows = matrix ? matrix->rows() : 0;
  if (matrix != m_matrix || generation != m_generation) {
    m_matrix = matrix;
    m_generation = generation;
    m_columns = columns;
    m_rows = rows;
    clear();
    return true;
  }
  bool changed = columns != m_columns || rows != m_rows;
  m_columns = columns;
  m_rows = rows;
  const bool hadLead = m_lead != none;
  for (auto it = m_cells.begin(); it != m_cells.end();) {
    const Cell c = *it++;
    if (!inside(c)) changed = deselect(c) || changed;
  }
  if (m_cells.empty() && hadLead && columns > 0 && rows > 0)
    changed = select(Cell{std::uint8_t(columns - 1), std::uint8_t(rows - 1)}, true) || changed;
  return changed;
}

template <class F> bool CellSelection::run(F&& op) {
  detail::Updating guard(m_updating);
  if (m_cells.empty() || !m_matrix) {
    m_previous = Previous{};
  } else {
    const std::size_t n = m_matrix->cells().size(), columns = m_matrix->columns();
    m_previous = Previous{*m_cells.begin(), Cell{std::uint8_t(n % columns), std::uint8_t(n / columns)}};
  }
  return notify(op());
}

bool CellSelection::setListAndNotify(const WaveMatrix* matrix, std::uint64_t generation) {
  return run([&] { return setList(matrix, generation); });
}

bool CellSelection::selectAndNotify(Cell cell, bool clear) {
  return run([&] { return select(cell, clear); });
}

bool CellSelection::notify(bool changed) {
  if (changed) m_listeners.notify(*this);
  return changed;
}

const Mapping& CellSelection::leadCellMapping() const {
  if (!m_matrix || m_lead == none) throw std::out_of_range("invalid vector subscript");
  const std::size_t index = std::size_t(m_lead.y) * m_matrix->columns() + m_lead.x;
  if (index >= m_matrix->cells().size()) throw std::out_of_range("invalid vector subscript");
  return m_matrix->cells()[index];
}

Mapping& CellSelection::leadCellMapping() {
  return const_cast<Mapping&>(static_cast<const CellSelection*>(this)->leadCellMapping());
}

} // namespace OM::Ui
