// The editor's undo table: a row for every editor state, laid out by subject under
// src/undo/rows/. The root gives it to the editor it makes.
#pragma once

#include <om/ui/core/undotable.h>

namespace OM::Ui {

// Built once; std::logic_error when two subjects give a row for the same state.
const UndoTable& editorUndoTable();

} // namespace OM::Ui
