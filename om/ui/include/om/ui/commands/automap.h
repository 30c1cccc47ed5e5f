// Lays mappings out by the tokens of their names, the user choosing in the token dialog what
// each token position sets. Editor thread; blocks in the modal dialog. Opens no edit and takes
// no lock: the caller puts the result into the program inside its own edit.
#pragma once

#include <om/tokens/automapper.h>
#include <om/tokens/matrixgen.h>

#include <vector>

namespace OM::Ui {

class Editor;
class SlotEditor;

// The dialog starts from a copy of the options, its example the last region's name. An empty
// list (no dialog) or a cancelled dialog gives no regions and leaves the options as they were;
// a confirmed one stores the choice in the options before the regions are mapped (as copies).
AutoMapResult runAutoMapper(Editor& editor, const std::vector<KVLib::Ref<Region>>& regions, AutoMapperOptions& options);

// Wave matrices built from the waves' names, the user choosing in the token dialog what each
// token position means (example: the last wave's name), on the slot's selected matrix as
// template. None for no waves (no dialog) or a cancelled dialog, the options then unchanged.
std::vector<KVLib::Ref<WaveMatrix>> runMatrixGenerator(SlotEditor& editor, const std::vector<KVLib::Ref<Wave>>& waves,
                                                       MatrixGenOptions& options);

// The selected regions of the lead group give way to the result's regions, appended and then
// selected in their order, and the result's name renames the lead group: one undo step of the
// region list and the group. Whether it ran (not without new regions, nor while the editor
// cannot edit).
bool replaceSelectedRegions(SlotEditor& editor, const AutoMapResult& result);

} // namespace OM::Ui
