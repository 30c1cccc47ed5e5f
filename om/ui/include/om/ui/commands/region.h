// The region panel's commands on the selected regions of the lead group. Each is one undo step,
// none without a selection; regions change under the plug-in mutex. Editor thread.
#pragma once

#include <omengine/soundparams.h>

namespace OM::Ui {

class SlotEditor;

// Every selected region plays its group's sound unchanged again; one undo step, none without a
// selection. A selected index outside the list is std::out_of_range before anything changed.
void clearSoundOverride(SlotEditor& editor);

// One bound of every selected region set to the lowest (low bounds) or highest (high bounds)
// of them, no lower than 0; the fade corner on that side goes with it, so that side has no
// crossfade.
void alignLowKey(SlotEditor& editor);
void alignLowVelocity(SlotEditor& editor);
void alignHighKey(SlotEditor& editor);
void alignHighVelocity(SlotEditor& editor);
// The selected regions, ordered by their bounds (ties in selection order), laid side by side
// over the span they cover together, one step of (span / count) each, at least one key; once a
// region reaches the top of the span, the rest keep theirs.
void distributeKeys(SlotEditor& editor);
void distributeVelocities(SlotEditor& editor);

// A copy of each selected region joins the lead group; the copies end up the selection.
void duplicateRegions(SlotEditor& editor);
// The selected regions leave the lead group; the region now at the old lead position (else
// the last one) is selected.
void deleteRegions(SlotEditor& editor);

// The override to spread or bake: the lead region's (even an all-zero one), else the first
// selected one that is not all zero, else all zero.
OMEngine::SoundParameterOffsets leadSoundOverride(SlotEditor& editor);
// The lead override added into the lead group's sound (which becomes the selected sound), and
// every selected region's override dropped. Nothing when that override is all zero.
void bakeSoundOverride(SlotEditor& editor);
// Every selected region gets its own copy of the lead override; nothing when it is all zero or
// the editor cannot edit.
void setSoundOverride(SlotEditor& editor);
// The fade corners of every selected region back on its bounds (no crossfade).
void resetFades(SlotEditor& editor);
// Every selected region plays at its wave's own root key and fine tune again.
void clearRootOverrides(SlotEditor& editor);

} // namespace OM::Ui
