// Commands on a program's sound shapes. Editor thread.
#pragma once

namespace OM {
class SoundParams;
}

namespace OM::Ui {

class Editor;

// The engine parameters and modulation rows of `from` into `target`, which keeps its name and
// identifier; one undo step of both. The copy (a cloned insert unit, a drawn velocity curve) is
// made before the plug-in mutex, traded in under it, and what it replaced goes after it; a copy
// that fails changes nothing. Nothing for a sound pasted into itself.
void pasteSoundParameters(Editor& editor, SoundParams& target, const SoundParams& from);

} // namespace OM::Ui
