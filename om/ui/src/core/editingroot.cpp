#include <om/ui/core/sharedstate.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/undotable.h>
#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>

#include <stdexcept>

namespace OM::Ui {

EditingRoot::EditingRoot(Ombrix& plugin, const UndoTable& undo)
    : EditorRoot(plugin), Editor(static_cast<EditorRoot&>(*this), undo) {}

namespace {
const UndoTable noRows;
}

EditingRoot::EditingRoot(Ombrix& plugin) : EditingRoot(plugin, noRows) {}

EditingRoot::~EditingRoot() { sharedState(*this).shutdown(); }

Editor& EditingRoot::of(const Ombrix& plugin) {
  auto* root = dynamic_cast<EditingRoot*>(plugin.editorUi());
  if (!root) throw std::logic_error("The plug-in has no editing state");
  return *root;
}

KVLib::FS::Paths EditingRoot::skinFolders(const Ombrix& plugin) {
  KVLib::FS::Paths folders;
  for (const KVLib::FS::Filename* base : {&plugin.installFolder(), &plugin.settingsFolder()})
    if (!base->empty()) folders.add((*base / "skins").str());
  return folders;
}

KVLib::FS::Paths EditingRoot::skinFolders(const Editor& editor) { return skinFolders(pluginOf(editor)); }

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
