// What an edit of each editor state records when it begins, one row per state. A row holds the
// slot editor's part (what the state covers of the slot's program, from its selections) and the
// editor's part (the bank, the current performance, the settings); a slot editor runs both, in
// that order, any other editor the editor's part alone. A row with neither part declares that
// the state records nothing. The undo layer lays out the rows, one file per subject; the root
// hands the table to the editor it makes, and a state without a row is a fault the table's
// walk over every state finds.
#pragma once

#include <om/ui/core/states.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace OM::Ui {

class Editor;
class SlotEditor;

struct UndoRow {
  State state;
  void (*slot)(SlotEditor&, State) = nullptr;
  void (*editor)(Editor&, State) = nullptr;

  bool recordsNothing() const noexcept { return !slot && !editor; }
};

class UndoTable {
public:
  // No rows: edits record nothing.
  UndoTable() = default;
  // The rows of every part; std::logic_error "Undo row given twice: <state>" for a state given
  // twice, and std::out_of_range for a value outside the editor's states.
  explicit UndoTable(std::initializer_list<std::span<const UndoRow>> parts);

  // Null for a state without a row.
  const UndoRow* row(State state) const;
  // The editor's states (StateSet::values) without a row, in value order.
  std::vector<State> missing() const;

private:
  std::array<std::optional<UndoRow>, StateSet::count> m_rows;
};

} // namespace OM::Ui
