// The bank's items from the editor: replacing and merging programs and performances, deleting
// and duplicating performances, programs, slots, sounds and wave matrices, deleting what nothing
// plays, clearing the bank or the undo queue. A deleted item's place goes to its neighbour in
// its list (the one before it, else the one after), else to the placeholder. Each command is one
// undo step (clearing asks first and has none); lists change under the plug-in mutex. Nothing
// while the editor cannot edit, unless said. Editor thread.
#pragma once

#include <om/ui/core/states.h>

#include <om/model/performance.h>
#include <om/model/program.h>

#include <kvlib/core/refcount.h>

#include <cstdint>
#include <vector>

namespace OM {
class Icon;
}

namespace OM::Ui {

class Editor;
class SlotEditor;

// The new program takes the old one's place in the bank's list (unless it is the placeholder or
// listed already) and in every slot of every performance that played the old one.
void replaceProgram(Editor& editor, KVLib::Ref<Program> before, KVLib::Ref<Program> after);
// The same in the performance list; the new one becomes the active performance.
void replacePerformance(Editor& editor, KVLib::Ref<Performance> before, KVLib::Ref<Performance> after);
// One program of copies of all their groups and sounds (equal sounds merged) in place of them
// all, at the first one's position; nothing for fewer than two.
void mergePrograms(Editor& editor, const std::vector<KVLib::Ref<Program>>& programs);
// One performance of all their slots (the same slot objects) in place of them all.
void mergePerformances(Editor& editor, const std::vector<KVLib::Ref<Performance>>& performances);

// Asked first ("Really clear bank? This cannot be undone."): the undo queue cleared and a new
// empty bank installed. No edit check.
void clearBank(Editor& editor);
// Asked first. No edit check.
void clearUndoQueue(Editor& editor);
// Programs no slot plays (ProgramList), then matrices no mapping plays (MatrixList), then waves
// nothing left plays (WaveList), as far as the states name them. No edit check.
void deleteUnused(Editor& editor, const StateSet& states = {State::ProgramList, State::WaveList, State::MatrixList});

void deletePerformance(Editor& editor, KVLib::Ref<Performance> performance);
// A copy with slots of its own, added and made active.
void duplicatePerformance(Editor& editor, KVLib::Ref<Performance> performance);
// With "autoCreateSoundItems" on, a new program takes the place of the last one.
void deleteProgram(Editor& editor, KVLib::Ref<Program> program);
// A copy sharing nothing editable with the program, added to the bank.
void duplicateProgram(Editor& editor, KVLib::Ref<Program> program);
// The same for the slot's program, which the slot then plays.
void duplicateSlotProgram(SlotEditor& editor);
// The selected slot of the active performance.
void deleteSlot(Editor& editor);
void duplicateSlot(Editor& editor);
// A copy of the edited slot (same program, an identifier of its own), appended and selected.
void duplicateSlot(SlotEditor& editor);
// Copies of the selected matrices, which end up the selection. No edit check.
void duplicateMatrices(SlotEditor& editor);
// A copy of the selected sound with an identifier of its own, played by the selected groups.
// No edit check.
void duplicateSound(SlotEditor& editor);
// The groups that played the selected sound play its neighbour (else the placeholder), and it
// leaves the program.
void deleteSound(SlotEditor& editor);
// The slot's program shows the icon; one undo step "Assign Icon". No edit check.
void assignIcon(SlotEditor& editor, KVLib::Ref<Icon> icon);

// A warning with OK and Cancel through the editor's window; true for OK (closed counts as Cancel).
bool confirm(Editor& editor, const char* title, const char* text);

// Asked first ("Change DFD buffer size? This will clear undo queue and kill all sounds."): the
// undo queue cleared, every voice stopped, the setting stored, and every mapping and matrix of
// the bank prepared again for it. Should the preparing fail, the editor closes; the setting
// stays. No edit check.
void setDfdBufferSize(Editor& editor, std::uint64_t bytes);

// The preview is off while the plug-in's state is written or read: suspend answers whether it
// was on, restore puts that back.
bool suspendPreview(Editor& editor);
void restorePreview(Editor& editor, bool enabled);

} // namespace OM::Ui
