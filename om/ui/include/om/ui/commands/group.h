// The group panel's commands on the selected groups of the slot's program. Each is one undo
// step, none when there is nothing to do; lists change under the plug-in mutex. Nothing while
// the editor cannot edit. Editor thread.
#pragma once

namespace OM::Ui {

class SlotEditor;

// Drops the program's sound shapes that no group plays, keeping the others' order; one undo
// step, none when every shape is played.
void deleteUnusedSounds(SlotEditor& editor);

// Each selected group's transpose (coarse, fine) or level and pan moved into copies of its
// regions, which replace them (the old regions stay for undo); the group's values go back to
// neutral. Shift adds in 8 bits (wrapping; -128 gives -127), tune is held to -50..50 cents,
// level to 0..64 and pan to -1..1. Nothing without a selected group.
void bakePitch(SlotEditor& editor);
void bakeVolumePan(SlotEditor& editor);

// A copy of each selected group with copies of its regions (sharing its sound shape) joins the
// program; the copies end up the selection. Nothing without a selected group.
void duplicateGroups(SlotEditor& editor);
// The selected groups leave the program; the group now at the old lead position (else the last
// one) is selected.
void deleteGroups(SlotEditor& editor);
// The program's groups without regions leave it.
void deleteEmptyGroups(SlotEditor& editor);
// "Delete unused items": the empty groups, then the unused sounds, as one step.
void deleteUnusedItems(SlotEditor& editor);
// Whether a selected group has overlapping regions.
bool hasOverlappingSelection(SlotEditor& editor);

// The other selected groups' regions appended to the lead group's, in index order, and those
// groups removed; the lead group is then selected alone.
void mergeGroups(SlotEditor& editor);
// Regions that overlap an earlier one of their group move into new groups of the same settings
// until no group holds an overlap; the new groups end up the selection.
void separateOverlapping(SlotEditor& editor);

} // namespace OM::Ui
