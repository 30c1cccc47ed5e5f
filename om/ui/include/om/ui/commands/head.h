// The head panel's and the slot strip's commands that open no edit of their own: saving the
// bank, the active performance and the slot's program, the MIDI panic, the library scans and
// the manual. Editor thread.
#pragma once

#include <om/ui/core/editor.h>

#include <kvlib/url/url.h>

#include <future>
#include <vector>

namespace OM::Ui {

class SlotEditor;

// saveItem of the bank, the active performance (maybe Performance::none) or the slot's program,
// with the type's remembered "Copy Content" setting.
bool saveBank(Editor& editor, bool saveAs);
bool savePerformance(Editor& editor, bool saveAs);
bool saveProgram(SlotEditor& slotEditor, bool saveAs);

// Stops every voice and resets the round-robin counters of the bank's programs, groups, regions
// and wave matrices, all under the plug-in mutex. No edit, no undo step.
void panic(Editor& editor);

// The library indexed again, or the folders added to it, with progress and missing-file
// questions; an abort ends quietly (what was done stays), other failures pass on. Nothing
// without a library.
void rescanLibrary(Editor& editor);
void scanToLibrary(Editor& editor, const std::vector<KVLib::URL>& folders);

// "OMBRIX User Manual.pdf" of the install folder, handed to xdg-open as its one argument (no
// shell). A failure to start it is reported as a warning; a missing manual says nothing. The
// future gets the opener's exit status (invalid when it did not start).
std::future<int> openManual(Editor& editor);
// The same for any file (a relative name is taken from the current folder).
std::future<int> openWithDesktop(const std::string& path);

} // namespace OM::Ui
