// The region panel's commands. Editor thread.
#pragma once

namespace OM::Ui {

class SlotEditor;

// Every selected region plays its group's sound unchanged again; one undo step, none without a
// selection. A selected index outside the list is std::out_of_range before anything changed.
void clearSoundOverride(SlotEditor& editor);

} // namespace OM::Ui
