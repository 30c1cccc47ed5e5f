// The window-less root of the editor, which a test or a deliverable gives the plug-in as its
// editor root factory; the window's root derives from it.
#pragma once

#include <om/ui/core/editor.h>

#include <om/plugin/editorroot.h>

#include <kvlib/core/refcount.h>

#include <cstdint>
#include <string>

namespace OM::Ui {

// The window-less root of the editor: the plug-in's editor root (om/plugin/editorroot.h) whose
// edits, events and slot editor are the shared editing state's, recording by the undo table it
// is given. The window's root derives from it; a deliverable, or a test, gives its factory to
// the plug-in.
class EditingRoot : public EditorRoot, public Editor {
public:
  EditingRoot(Ombrix& plugin, const UndoTable& undo);
  // Without a table: edits record nothing unless the derived root's createUndo does.
  explicit EditingRoot(Ombrix& plugin);
  ~EditingRoot() override;

  // A window-less root over the undo layer's table (editorUndoTable): the undo layer defines it.
  static KVLib::Ref<EditorRoot> make(Ombrix& plugin);
  // The editor of a plug-in object whose root is one of these; std::logic_error otherwise.
  static Editor& of(const Ombrix& plugin);

  void notify(EditorState state, std::uint64_t tag) override;
  AutomationSlotEditor* slotEditor() override;
  // The preview switch, off until restored; off the UI thread the preview is left alone.
  bool suspendPreview() override;
  void restorePreview(bool enabled) override;

protected:
  void beginEdit(EditorState state, const std::string& name) override;
  void endEdit(EditorState state) override;
};

} // namespace OM::Ui
