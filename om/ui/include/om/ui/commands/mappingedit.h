// The slot editor's commands on how the bank plays the selected waves: which
// loop or play range the mappings use, root overrides baked into waves,
// segments deleted and added, waves deleted or replaced. Each acts on every
// mapping of the bank (regions of all programs, cells of all wave matrices) and
// is one undo step; none runs while the editor cannot edit. Editor thread.
#pragma once

#include <om/ui/core/states.h>

#include <kvplug/wave/types.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace OM::Ui {

class SlotEditor;

// Mappings of the lead wave take the lead selected segment as loop and release
// (assignLoop) or as play range (assignRange); mappings of the other selected
// waves take their wave's last segment of that kind, none without one.
void assignLoop(SlotEditor& editor);
void assignRange(SlotEditor& editor);

// The selected regions' (or cells') root overrides become their waves' own
// roots; overrides that then equal the wave's root are dropped.
void bakeRoots(SlotEditor& editor);
void bakeCellRoots(SlotEditor& editor);

// Removes the selected segments of the lead wave (pinned slices stay) and
// inserts `add` at `position` (counted without the removed segments before it;
// the end without one), names made unique. Mappings of the wave follow their
// segments to the new indices, none when removed.
void deleteAndAddLoops(SlotEditor& editor, std::vector<KVPlug::Wave::Segment> add,
                       std::optional<std::size_t> position = std::nullopt);
void deleteLoops(SlotEditor& editor);
// Selects every slice of the lead wave and deletes those not pinned.
void deleteAllSlices(SlotEditor& editor);

// The selected waves leave the bank's list; their mappings play the none wave.
void deleteWave0(SlotEditor& editor, State state);
void deleteWave(SlotEditor& editor);
// Every mapping of the other selected waves plays the lead wave; the others
// stay in the bank.
void replaceWaves(SlotEditor& editor);
// The user picks a wave file; once it is loaded, every mapping of the lead wave plays it and the
// lead wave leaves the bank, all one undo step. A cancelled choice changes nothing.
void loadReplacementWave(SlotEditor& editor);

} // namespace OM::Ui
