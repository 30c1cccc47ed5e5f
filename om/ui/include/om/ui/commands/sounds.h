// The sound tab's commands over the slot's program's sound list. Each is one undo step; the
// list is changed under the plug-in mutex, since voices reach the sounds through it. Editor
// thread.
#pragma once

#include <om/model/soundshape.h>

#include <kvlib/core/refcount.h>

#include <string>

namespace OM::Ui {

class SlotEditor;

// Named uniquely among the program's sounds, appended, selected alone and made the sound of
// every selected group. std::invalid_argument on the placeholder program (nothing to add to).
void addSound(SlotEditor& editor, KVLib::Ref<SoundParams> sound);
// A default sound "New Sound"; a slot without a program gets a new one first.
void newSound(SlotEditor& editor);
// A copy of the selected sound (of the default one when none is) with an identifier of its own.
void duplicateSound(SlotEditor& editor);
// The selected sound leaves the list; the groups that played it play its neighbour (or the
// default sound when it was the only one).
void deleteSound(SlotEditor& editor);

} // namespace OM::Ui
