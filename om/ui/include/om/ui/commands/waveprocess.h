// The slot editor's commands that rewrite the sample data of the selected waves: processing
// over a range (the whole wave without one), cut and trim. Each is one undo step "Edit Wave" with
// the mappings that play the waves (regions of all programs, cells of all matrices); the new
// data goes through a temporary WAV file per wave. A wave that fails stops the command: the
// waves before it stay processed within the step, their mappings refreshed, and the error
// passes on. Nothing happens while the editor cannot edit or no wave is selected. Editor thread.
#pragma once

#include <kvplug/wave/types.h>

#include <optional>

namespace OM::Ui {

class SlotEditor;

using WaveRange = std::optional<KVPlug::Wave::Range>;

void boostWave(SlotEditor& editor, float level, WaveRange range = std::nullopt);
void dcRemoveWave(SlotEditor& editor, WaveRange range = std::nullopt);
void fadeInWave(SlotEditor& editor, WaveRange range = std::nullopt);
void fadeOutWave(SlotEditor& editor, WaveRange range = std::nullopt);
void normalizeWave(SlotEditor& editor, WaveRange range = std::nullopt);
// A wavetable's cycles (the first segment's length) each with a gain of its own; other waves as
// normalizeWave, and so is a wavetable whose first segment is empty.
void normalizeWavetable(SlotEditor& editor, WaveRange range = std::nullopt);
void reverseWave(SlotEditor& editor, WaveRange range = std::nullopt);
// The channel conversions keep the range alone.
void stereoToMonoWave(SlotEditor& editor, WaveRange range = std::nullopt);
void monoToStereoWave(SlotEditor& editor, WaveRange range = std::nullopt);
void swapWaveChannels(SlotEditor& editor, WaveRange range = std::nullopt);
void pitchShiftWave(SlotEditor& editor, int cents, WaveRange range = std::nullopt);

// Without a range (or with one as long as a wave), each wave's play range. Segments and the
// mappings' segment references follow the frames; with several waves selected the user is asked.
void cutWaveRange(SlotEditor& editor, WaveRange range = std::nullopt);
void trimWave(SlotEditor& editor, WaveRange range = std::nullopt);
// To the lead selected segment on the lead wave, to the last segment on the others; a wave
// without segments stays.
void trimToLoop(SlotEditor& editor);
// To the frames from the first to the last sample of magnitude 1e-4 or more in the play range.
void autoTrimWave(SlotEditor& editor);

} // namespace OM::Ui
