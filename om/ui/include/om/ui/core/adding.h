// How a new item enters the model, whichever command made it (new, duplicate, paste, drop): it
// gets a name no other item of its list carries, joins its list inside an edit (one undo step
// with whatever edit the caller has open) and is selected where the list has a selection. Every
// list the audio thread reads changes under the plug-in mutex. A failure passes on after the
// edits opened here closed; the lists are then as they were. Editor thread.
#pragma once

#include <om/ui/core/editor.h>

#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvlib/core/refcount.h>

namespace OM::Ui {

class SlotEditor;

// Into the slot's program, coloured after its last group, then selected (alone when clear).
// std::invalid_argument for the placeholder program, as addRegion without a selected group.
void addGroup(SlotEditor& editor, KVLib::Ref<Group> group, State state, bool clearSelection);
// Into the bank unless the placeholder or listed already, then selected.
void addWaveMatrix(SlotEditor& editor, KVLib::Ref<WaveMatrix> matrix, State state, bool clearSelection);
// Into the bank (unless the placeholder or listed), then the active performance.
void addPerformance(Editor& editor, KVLib::Ref<Performance> performance);
// Into the bank unless the placeholder or listed already; no selection changes.
void addProgram(Editor& editor, KVLib::Ref<Program> program);
// Added as addProgram does, then played by the edited slot and selected alone.
void setProgram(SlotEditor& editor, KVLib::Ref<Program> program);
// Into the lead selected group, then selected (alone when clear).
void addRegion(SlotEditor& editor, KVLib::Ref<Region> region, State state, bool clearSelection);
// Into the active performance (a "New Performance" is made first when there is none), coloured
// after its last slot, then the one selected slot.
void addSlot(Editor& editor, KVLib::Ref<ProgramSlot> slot);

} // namespace OM::Ui
