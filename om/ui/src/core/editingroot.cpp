#include <om/ui/core/sharedstate.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/undotable.h>

#include <om/plugin/ombrix.h>

#include <stdexcept>

namespace OM::Ui {

EditingRoot::EditingRoot(Ombrix& plugin, const UndoTable& undo)
    : EditorRoot(plugin), Editor(static_cast<EditorRoot&>(*this), undo) {}

namespace {
const UndoTable noRows;
}

EditingRoot::EditingRoot(Ombrix& plugin) : EditingRoot(plugin, noRows) {}

EditingRoot::~EditingRoot() { impl().shutdown(); }

Editor& EditingRoot::of(const Ombrix& plugin) {
  auto* root = dynamic_cast<EditingRoot*>(plugin.editorUi());
  if (!root) throw std::logic_error("The plug-in has no editing state");
  return *root;
}

void EditingRoot::notify(EditorState state, std::uint64_t tag) { Editor::notify(state, tag); }

AutomationSlotEditor* EditingRoot::slotEditor() { return Editor::slotEditor(); }

bool EditingRoot::suspendPreview() {
  const bool enabled = preview().enabled();
  if (onUiThread()) preview().setEnabled(false);
  return enabled;
}

void EditingRoot::restorePreview(bool enabled) {
  if (onUiThread()) preview().setEnabled(enabled);
}

void EditingRoot::beginEdit(EditorState state, const std::string& name) { Editor::beginEdit(state, name); }

void EditingRoot::endEdit(EditorState state) { Editor::endEdit(state); }

} // namespace OM::Ui
