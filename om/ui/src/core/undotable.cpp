#include <om/ui/core/undotable.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace OM::Ui {

UndoTable::UndoTable(std::initializer_list<std::span<const UndoRow>> parts) {
  for (std::span<const UndoRow> part : parts)
    for (const UndoRow& r : part) {
      std::optional<UndoRow>& slot = m_rows.at(StateSet::position(r.state));
      if (slot) throw std::logic_error("Undo row given twice: " + std::to_string(int(r.state)));
      slot = r;
    }
}

const UndoRow* UndoTable::row(State state) const {
  const std::optional<UndoRow>& r = m_rows.at(StateSet::position(state));
  return r ? &*r : nullptr;
}

std::vector<State> UndoTable::missing() const {
  std::vector<State> out;
  for (std::size_t i = 0; i < StateSet::count; ++i)
    if (!m_rows[i]) out.push_back(StateSet::at(i));
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace OM::Ui
