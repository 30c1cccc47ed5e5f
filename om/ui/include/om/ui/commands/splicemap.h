// The splice map: the selected waves (all waves, their slices, or the sounding stretches of
// their sound) cut, optionally trimmed, pitch- and loop-detected, dealt into variations and laid
// out as one wave matrix or one group per variation. What a run makes gathers in a staging bank
// merged into the plug-in's bank at the end, inside one edit: a single undo step takes it all
// back. A cancel keeps what was already changed in the bank's waves (within that step) and
// merges nothing. Editor thread.
#pragma once

#include <om/ui/commands/splice.h>

#include <om/io/process.h>

#include <optional>
#include <vector>

namespace OM {
class WaveMatrix;
}

namespace OM::Ui {

class SlotEditor;

// One run's working state: its layout items, where its new waves come from, and those waves.
struct SpliceRun {
  SpliceRun(SlotEditor& editor, const SpliceMapOptions& options, OM::ProcessCallbacks& progress)
      : editor(editor), options(options), progress(progress) {}

  SlotEditor& editor;
  const SpliceMapOptions& options;
  OM::ProcessCallbacks& progress;
  std::vector<LayoutItem> items;
  SpliceOrigins origins;
  std::vector<KVLib::Ref<Wave>> newWaves;
};

// The cutting step on one wave: for Slices its non-loop segments (overlapping the range when
// given), for Split the stretches. Each range, trimmed and detected as the options say, becomes
// a range segment of the wave with an item over it ("Map as range") or a new wave over those
// frames (no sample data copied), in order of start then end.
void cutWave(SpliceRun& run, const KVLib::Ref<Wave>& wave, std::vector<KVPlug::Wave::Range> stretches = {},
             std::optional<KVPlug::Wave::Range> range = std::nullopt);

// A variation's laid-out items placed into the matrix (made when null): runs of items up to the
// first greater root each fill one new column from row 0, the rows growing (spread) to the
// longest run. The matrix is named once, after the wave its first cell's wave was cut from.
void placeSpliceRuns(const std::vector<LayoutItem>& list, std::uint8_t variation, const SpliceMapOptions& options,
                     SpliceOrigins& origins, const std::vector<KVLib::Ref<WaveMatrix>>& named,
                     KVLib::Ref<WaveMatrix>& matrix);

// The whole run over the slot editor's selected waves; the range is the wave view's selection.
// Progress goes to the given callbacks, else to a "Splice mapper" screen shown at once.
void spliceMap(SlotEditor& editor, const SpliceMapOptions& options,
               std::optional<KVPlug::Wave::Range> range = std::nullopt, OM::ProcessCallbacks* progress = nullptr);

} // namespace OM::Ui
