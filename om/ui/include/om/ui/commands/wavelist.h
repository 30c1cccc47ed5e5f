// The slot editor's commands on the bank's wave list and on what waves describe of themselves:
// duplicates of waves and ranges, the order of the selected waves, peaks, root overrides of
// regions and cells, detected bounds, pitch and tempo. One undo step each; nothing while the
// editor cannot edit or nothing is selected. Editor thread.
#pragma once

#include <om/presets/wavesort.h>

#include <kvlib/core/refcount.h>
#include <kvplug/wave/types.h>

#include <optional>

namespace OM {
class Wave;
}

namespace OM::Ui {

class SlotEditor;

// A new wave over the same data for each selected wave, with the next free name; the last one
// selected.
void duplicateWave(SlotEditor& editor);
// A new wave of the frames of the range (the play range without one), its segments sliced to
// it; empty while the editor cannot edit.
KVLib::Ref<Wave> duplicateWaveRange(SlotEditor& editor, KVLib::Ref<Wave> wave,
                                    std::optional<KVPlug::Wave::Range> range = std::nullopt);
void duplicateRange(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt);
// The selected waves, sorted stably, as one block from the first selected position; reselected.
// An empty sorter changes nothing.
void sortWaves(SlotEditor& editor, const WaveSorter& sorter);
void sortWaves(SlotEditor& editor, const WaveSorts& sorts);
// Waves whose data is still their file's drop their peaks and build them again.
void rebuildSelectedWavePeaks(SlotEditor& editor);
// The bank's waves that no region or matrix cell plays leave the list; one undo step.
void deleteUnusedWaves(SlotEditor& editor);

// Save as: the lead selected wave through the save dialog. Save: every selected wave in index
// order (silently over its own unchanged file), stopping at the first that is not saved (the
// user cancelled or the write failed). Nothing without a selected wave.
void saveWaves(SlotEditor& editor, bool saveAs);

// The selected regions' (cells') root overrides go.
void clearRoots(SlotEditor& editor);
void clearCellRoots(SlotEditor& editor);

// The audible part of the range (the play range without one) becomes the play range; with a
// range only the lead wave's. The samples stay.
void detectBounds(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt,
                  std::optional<float> threshold = std::nullopt);
// Whether a selected wave carries key and velocity bounds (and editing is possible).
bool hasBounds(SlotEditor& editor);
void removeBounds(SlotEditor& editor);
// The detected root and fine tune, or the detected tempo (0..300), into each selected wave.
void detectPitch(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt);
void detectTempo(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt);

} // namespace OM::Ui
