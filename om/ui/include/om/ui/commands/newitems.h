// The new-item commands: one empty item with its default name ("New Group", "New Program",
// "New Sound"; an empty name asks for the default), made unique and added by the add operations,
// with what it needs made first (a program for a group, a program, sound and group for a
// region), all one undo step. Nothing while the editor cannot edit. The new performance and the
// new slot are in core/loading.h. Editor thread.
#pragma once

#include <om/model/soundshape.h>

#include <kvlib/core/refcount.h>

#include <string>

namespace OM::Ui {

class Editor;
class SlotEditor;

// A group on the program's last sound that takes the selected regions of the lead group with
// it (in their order), selected alone; a program is made first when the slot has none.
void newGroup(SlotEditor& editor, const std::string& name = {});
// An empty program in the bank's list only.
void newProgram(Editor& editor, const std::string& name = {});
// An empty program added to the bank and played by the edited slot.
void newProgram(SlotEditor& editor, const std::string& name = {});
// A default region (no wave, full bounds) in the lead group, selected alone, after the items
// ensureSoundItems makes.
void newRegion(SlotEditor& editor, const std::string& name = {});
// A sound "New Sound" (whatever the name; the name serves a program made first).
void newSound(SlotEditor& editor, const std::string& name = {});

// The shape named uniquely among the program's, appended to its sound list, selected alone and
// played by every selected group; one edit.
void addSound(SlotEditor& editor, KVLib::Ref<SoundParams> sound);
// The slot gets a program, the program a sound and a group, where they are missing.
void ensureSoundItems(SlotEditor& editor, const std::string& name = {});

} // namespace OM::Ui
