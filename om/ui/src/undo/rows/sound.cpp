// The program's sounds: their values (with the selected regions' offsets), names, modulation
// rows and the sound list.
#include "rows.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

namespace OM::Ui::UndoRows {

namespace {

void soundParams(SlotEditor& editor, State state) {
  addItems<Region>(editor, state, selectedItems(editor.regions()));
  addItems<OMEngine::SoundParameters>(editor, state, selectedItems(editor.sounds()));
}

void soundName(SlotEditor& editor, State state) {
  addItems<ItemName<SoundParams>>(editor, state, selectedItems(editor.sounds()));
}

// Nothing selected: nothing can change, and the gesture goes on without a record.
void modulation(SlotEditor& editor, State state) {
  if (editor.sounds().empty()) return;
  SoundParams& shape = *editor.program().soundShapes.at(editor.sounds().lead());
  if (state == State::SoundModulation) addNew<CopyModEntry>(editor, editor, state, shape);
  else if (!editor.modEntries().empty()) addNew<CopyModEntry>(editor, editor, state, shape, editor.modEntries().lead());
}

void soundList(SlotEditor& editor, State state) {
  Program& p = editor.program();
  addList(editor, state, p.soundShapes, p);
  addNew<CopyMappings>(editor, editor);
}

const UndoRow rows[] = {
    {State::SoundParams, &soundParams},
    {State::SoundName, &soundName},
    {State::SoundModulation, &modulation},
    {State::ModEntry, &modulation},
    {State::SoundList, &soundList},
};

} // namespace

std::span<const UndoRow> sound() { return rows; }

} // namespace OM::Ui::UndoRows
