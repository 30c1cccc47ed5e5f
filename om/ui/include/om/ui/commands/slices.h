// The slot editor's slice commands on the lead wave (slices are segments of mode Slice or
// PinnedSlice; a pinned one survives deletion and overlap removal). Nothing happens while the
// editor cannot edit, with no wave selected, or (but for pinning) a lead wave without slices.
// Editor thread.
#pragma once

namespace OM::Ui {

class SlotEditor;

// A new group (in a new program when the slot has none) named after the wave, with one region
// per slice on consecutive keys; one undo step.
void layoutSlices(SlotEditor& editor);
// A new wave of each slice's frames, the last one selected.
void slicesToWaves(SlotEditor& editor);
// From the end back: each slice ends where the next begins (within the play range); pinned
// slices keep their frames.
void removeSliceOverlap(SlotEditor& editor);
// The lead selected slice pinned or not.
void setSlicePinned(SlotEditor& editor, bool pinned);

} // namespace OM::Ui
