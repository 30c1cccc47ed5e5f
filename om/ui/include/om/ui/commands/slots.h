// The slot strip's commands on programs and slots. Each is one undo step and changes lists the
// audio thread reads under the plug-in mutex. Editor thread.
#pragma once

#include <string>

namespace OM::Ui {

class Editor;
class SlotEditor;

// An empty program (named "New Program" when the name is empty) joins the bank and becomes the
// slot's.
void newProgram(SlotEditor& editor, const std::string& name);
// A copy of the slot (same program) appended to the active performance and selected.
void duplicateSlot(SlotEditor& editor);
// The selected slot leaves the active performance; its neighbour is selected.
void deleteSlot(Editor& editor);

} // namespace OM::Ui
