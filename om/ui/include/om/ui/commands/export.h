// Groups written as multi-sample container files: one zone per region, the region's range of its
// wave with its key and velocity bounds, fades, tuning and loops. Nothing of the model changes.
// Editor thread.
#pragma once

#include <om/ui/core/editor.h>

#include <kvplug/wave/types.h>

#include <string>

namespace OM {
class Group;
class Region;
class SaveFilter;
} // namespace OM

namespace OM::Ui {

class SlotEditor;

// Regions, each playing a sample wave (no matrix, nothing built in), and none overlapping.
bool isExportableGroup(const Group& group);
// Some group selected, and every selected one exportable.
bool canExportSelection(SlotEditor& slotEditor);

// The zone of one region: the wave's description with the region's bounds, fades, tuning, its
// loop and release segments, and the play range (trimmed at the single loop's end when
// trimAtLoop). In wavetable mode with a fitting loop, the range runs from the first loop's start
// to its end, held inside the play range.
KVPlug::Wave::DataInfo zoneInfo(const Region& region, bool trimAtLoop);

// The extension of multi-sample files ("lms").
std::string multiSampleExtension();

// Writes the group to the path (replacing a file in one step). With a filter, an existing file
// is asked about first: declined skips the group, another path is written instead. False when
// skipped.
bool exportGroup(Editor& editor, const Group& group, const std::string& path, SaveFilter* filter);
// The selected groups: one into a file chosen in a save dialog, several into a chosen folder
// under their safe names. Nothing when not every selected group is exportable.
void exportSelectedGroups(SlotEditor& slotEditor);
// Every exportable group of the bank into a chosen folder (a subfolder per program tag when
// "useTagForLMSBulkExport" is on).
void exportAllGroups(Editor& editor);

} // namespace OM::Ui
