// Saving an item from the editor: over its own file without asking when nothing about that file
// changed since it was read or written, else through the save dialog. The saver asks before it
// overwrites other files (SaveFilterDialog) and shows its progress.
#pragma once

#include <om/ui/core/editor.h>

#include <kvui/transfer/filetypes.h>

namespace OM {
class Bank;
class Performance;
class Program;
class Wave;
class WaveMatrix;
} // namespace OM

namespace OM::Ui {

// The dialog is skipped only for a plain save of an item whose location matches the types, is
// an existing file whose time and size are those the item recorded, and whose stem is the
// item's name. remembered is the "Copy Content" choice of the item's type (none: no check box);
// a confirmed dialog stores the box's final state there. Afterwards, whatever happened,
// 'EDITCHNG' goes out for the item's state and then for Saved. True when the item was written;
// false when cancelled, aborted, or failed (the failure is reported as a warning).
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Bank& item, bool saveAs, bool* remembered);
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Performance& item, bool saveAs, bool* remembered);
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Program& item, bool saveAs, bool* remembered);
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, WaveMatrix& item, bool saveAs, bool* remembered);
bool saveItem(Editor& editor, const KVUi::FilterGroup& types, Wave& item, bool saveAs, bool* remembered);

// The groups of one type each the document saves offer.
const KVUi::FilterGroup& bankSaveTypes();
const KVUi::FilterGroup& performanceSaveTypes();
const KVUi::FilterGroup& programSaveTypes();
const KVUi::FilterGroup& matrixSaveTypes();

} // namespace OM::Ui
