// The group panel's commands on the selected groups of the slot's program. Each is one undo
// step, none when there is nothing to do; lists change under the plug-in mutex. Nothing while
// the editor cannot edit. Editor thread.
#pragma once

namespace OM::Ui {

class SlotEditor;

// Drops the program's sound shapes that no group plays, keeping the others' order; one undo
// step, none when every shape is played.
void deleteUnusedSounds(SlotEditor& editor);

// A copy of each selected group with copies of its regions (sharing its sound shape) joins the
// program; the copies end up the selection. Nothing without a selected group.
void duplicateGroups(SlotEditor& editor);
// The selected groups leave the program; the group now at the old lead position (else the last
// one) is selected.
void deleteGroups(SlotEditor& editor);
// The program's groups without regions leave it.
void deleteEmptyGroups(SlotEditor& editor);
// Whether a selected group has overlapping regions.
bool hasOverlappingSelection(SlotEditor& editor);

// The other selected groups' regions appended to the lead group's, in index order, and those
// groups removed; the lead group is then selected alone.
void mergeGroups(SlotEditor& editor);
// Regions that overlap an earlier one of their group move into new groups of the same settings
// until no group holds an overlap; the new groups end up the selection.
void separateOverlapping(SlotEditor& editor);

} // namespace OM::Ui
