// Dropped or pasted model objects made objects of the receiving editor's model. What a drop
// names may belong to another plug-in instance of this module; it is never shared with its
// source: the receiving bank reuses what it already lists and gets copies of the rest, each
// addition in an edit of its own list (one undo step with the drop that caused it). The none
// placeholders stay themselves. Editor thread only.
#pragma once

#include <om/ui/core/editor.h>

#include <om/model/group.h>
#include <om/model/mapping.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/soundshape.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

namespace OM::Ui {

class SlotEditor;

// A copy of a wave the bank lists; for another instance's wave a new wave over the same sample
// data with its location, name and information, in this editor's wave context. Not added to the
// bank. Built-in waves are shared, as every instance has the same ones.
KVLib::Ref<Wave> importWave(Editor& editor, Wave* wave);
// The wave itself when the bank lists it, else an imported copy that the bank then lists.
Mapping::Source ensureWave(Editor& editor, Wave* wave);
// A copy; unless the bank lists the matrix, its cells play imported waves (not added to the bank).
KVLib::Ref<WaveMatrix> importMatrix(Editor& editor, WaveMatrix* matrix);
// The matrix itself when the bank lists it, else an imported copy that the bank then lists.
Mapping::Source ensureMatrix(Editor& editor, WaveMatrix* matrix);
KVLib::Ref<SoundParams> importSoundParams(SoundParams* sound);
// A copy that plays what the bank uses for the region's wave or matrix (ensured).
KVLib::Ref<Region> importRegion(Editor& editor, Region* region);
// A copy with imported regions; its sound set is the one the slot's program lists, else an
// imported copy that the program's sound list gains.
KVLib::Ref<Group> importGroup(SlotEditor& editor, Group* group);
// A copy with fresh sound sets and groups (imported regions, each group on its set's copy); no
// other program changes.
KVLib::Ref<Program> importProgram(Editor& editor, Program* program);
// A copy playing the program the bank lists, else an imported program that the bank then lists.
// The slot itself is placed by the caller.
KVLib::Ref<ProgramSlot> importProgramSlot(Editor& editor, ProgramSlot* slot);

} // namespace OM::Ui
