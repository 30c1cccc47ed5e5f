// The undo table over the subjects' rows (rows/), and the window-less root that records by it.
#include <om/ui/undo/table.h>

#include "rows/rows.h"

#include <om/ui/core/editingroot.h>

namespace OM::Ui {

namespace {

// The two values without a name: nothing begins, ends or announces them.
const UndoRow unnamed[] = {{State(18)}, {State(38)}};
// The catch-all state joins the step of the edit around it and covers nothing itself.
const UndoRow catchAll[] = {{State::All}};

} // namespace

const UndoTable& editorUndoTable() {
  static const UndoTable table{UndoRows::bank(),  UndoRows::performance(), UndoRows::program(),
                               UndoRows::sound(), UndoRows::waves(),       UndoRows::matrix(),
                               unnamed,           catchAll};
  return table;
}

KVLib::Ref<EditorRoot> EditingRoot::make(Ombrix& plugin) { return KVLib::makeRef<EditingRoot>(plugin, editorUndoTable()); }

} // namespace OM::Ui
