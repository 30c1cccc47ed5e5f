// The slot editor's commands on the lead wave's segments (loops, ranges, slices) and the start
// and end cells of the loop and wave tables. New segments get a name no other segment of the wave
// has; mappings keep pointing at their segments. Editor thread.
#pragma once

#include <kvplug/wave/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace OM::Ui {

class SlotEditor;

// Inserts the segment into the lead wave's list at the index (the end without one) and selects
// it alone; nothing without a lead wave.
void addLoop(SlotEditor& editor, KVPlug::Wave::Segment segment, std::optional<std::size_t> index = std::nullopt);
// A Forward "New Loop" or a plain "New Range" over the range (the play range without one),
// limited to the play range.
void newLoop(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt);
void newRange(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt);
// A copy of the lead selected segment after it, with the next name.
void duplicateLoop(SlotEditor& editor);
// Each selected wave loses its first segment (unless a pinned slice), in one step.
void deleteAllLoops(SlotEditor& editor);
// Widens the lead selected segment over the given one and removes the first segment equal to
// it; mappings that played the removed one play the widened one.
void mergeIntoLoop(SlotEditor& editor, const KVPlug::Wave::Segment& segment);

// The table cells' setters: each stores the value into every selected segment (wave) within the
// play range (the data) and answers what the lead one holds now. They open no edit: the cell's
// gesture does. std::out_of_range without a lead.
std::uint32_t setLoopStart(SlotEditor& editor, std::uint32_t value);
std::uint32_t setLoopEnd(SlotEditor& editor, std::uint32_t value);
std::uint32_t setWaveStart(SlotEditor& editor, std::uint32_t value);
std::uint32_t setWaveEnd(SlotEditor& editor, std::uint32_t value);

// The loop finder over the selected waves (only the lead with a range): each wave's segments
// become what it proposes, new loops named "New Loop" and the first of them selected; in the
// single-cycle mode a loop found replaces the wave's segments. A cancelled search keeps what was
// stored before it, in the one undo step.
void findLoop(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt, float crossfade = 0,
              bool replaceExisting = false);
void findSingleCycleLoop(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range = std::nullopt,
                         bool replaceExisting = false);

} // namespace OM::Ui
