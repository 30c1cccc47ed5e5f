// What the subjects' rows of the undo table share: the parts of each subject, and the helpers
// that snapshot selected items and whole lists into the editor's batch.
#pragma once

#include <om/ui/core/undotable.h>
#include <om/ui/undo/actions.h>
#include <om/ui/undo/copyitems.h>
#include <om/ui/undo/copylist.h>
#include <om/ui/undo/snapshots.h>

#include <span>
#include <stdexcept>
#include <vector>

namespace OM::Ui::UndoRows {

// The bank's lists and values, the settings and the places.
std::span<const UndoRow> bank();
// The current performance: its slots, effects, automation and the performances' own values.
std::span<const UndoRow> performance();
// The slot's program: the slot, the program, its groups, regions and arpeggiator.
std::span<const UndoRow> program();
// The program's sounds and their modulation.
std::span<const UndoRow> sound();
// The bank's waves and their loops.
std::span<const UndoRow> waves();
// The wave matrices and their cells.
std::span<const UndoRow> matrix();

// The selected items, ascending; std::out_of_range for an index past the list.
template <class Sel> auto selectedItems(const Sel& selection) {
  using Entry = typename Sel::Entry;
  std::vector<Entry> out;
  for (std::size_t i : selection.indices()) {
    if (!selection.list() || i >= selection.list()->size()) throw std::out_of_range("invalid vector subscript");
    out.push_back((*selection.list())[i]);
  }
  return out;
}

template <class T, class Acc> void addItems(Editor& editor, State state, const std::vector<Acc>& range) {
  addNew<CopyItems<T, Acc>>(editor, editor, state, range.begin(), range.end());
}

template <class Item, class Parent, class E> void addList(E& editor, State state, std::vector<Item>& list, Parent& parent) {
  addNew<CopyList<Item, Parent>>(editor, editor, state, list, parent);
}

} // namespace OM::Ui::UndoRows
