// The current performance: the performances' own values, its slot list, its effects and the
// automation mapped onto it.
#include "rows.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>

namespace OM::Ui::UndoRows {

namespace {

void performance(Editor& editor, State state) {
  addItems<Performance>(editor, state, selectedItems(editor.impl().performanceSelection()));
  addNew<CopyMappings>(editor, editor);
}

void automationMapping(Editor& editor, State) { addNew<CopyMappings>(editor, editor); }

void effectParams(Editor& editor, State) { addNew<CopyEffectParams>(editor, editor); }

void slotList(Editor& editor, State state) {
  addList(editor, state, editor.activePerformance().slots, editor.activePerformance());
  addNew<CopyMappings>(editor, editor);
}

const UndoRow rows[] = {
    {State::Performance, nullptr, &performance},
    {State::AutomationMapping, nullptr, &automationMapping},
    {State::EffectParams, nullptr, &effectParams},
    {State::SlotList, nullptr, &slotList},
    // Announced when another performance became the current one; the performance list's row
    // records the switch.
    {State::ActivePerformance},
};

} // namespace

std::span<const UndoRow> performance() { return rows; }

} // namespace OM::Ui::UndoRows
