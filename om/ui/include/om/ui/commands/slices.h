// The slot editor's slice commands on the lead wave (slices are segments of mode Slice or
// PinnedSlice; a pinned one survives deletion and overlap removal). Nothing happens while the
// editor cannot edit, with no wave selected, or (but for pinning) a lead wave without slices.
// Editor thread.
#pragma once

#include <kvplug/wave/analysis.h>

#include <cstdint>

namespace OM::Ui {

class SlotEditor;

// The slicer's settings of all four schemes, copied as a whole (the wave tab keeps one set).
struct SliceParams {
  KVPlug::Wave::Analysis::OnsetParams onsets;  // Transient
  std::int32_t slices = 0;                     // Evenly; below 0 reads as 0
  float volumeThreshold = 0.01f;               // Envelope: linear gain (-40 dB)
  float attack = 1.5f;                         // ms
  float release = 100.0f;                      // ms
  float minSilence = 300.0f;                   // ms
  float beatThreshold = 0.0794328f;            // Beat: linear gain (-22 dB)
  float sensitivity = 1.7782794f;              // linear gain (+5 dB)
  float hold = 32.0f;                          // ms
  std::int32_t lopass = 7000;                  // Hz
};
static_assert(sizeof(SliceParams) == 13 * 4);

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
