// The group panel's commands. Editor thread.
#pragma once

namespace OM::Ui {

class SlotEditor;

// Drops the program's sound shapes that no group plays, keeping the others' order; one undo
// step, none when every shape is played.
void deleteUnusedSounds(SlotEditor& editor);

} // namespace OM::Ui
