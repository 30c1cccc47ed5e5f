// The undo step of a settings edit: the whole SettingsBase as it was when the edit began,
// swapped with the settings under the plug-in mutex on undo and redo (the engine reads some of
// them). Every edit of the settings state makes one; one that ends without a change is dropped.
#pragma once

#include <om/ui/core/editor.h>

#include <om/settings/settings.h>

#include <string>

namespace OM::Ui {

class SettingsSnapshot final : public Editor::Action {
public:
  explicit SettingsSnapshot(const Editor& editor);

  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return "Change settings"; }
  bool isEmpty() const override;
  void notify(Editor& editor) override;

private:
  void swap();

  // Not the editor handle: the undo queue lives in the editor's shared state.
  Settings& m_settings;
  EditorRoot& m_root;
  SettingsBase m_other;  // the state the next undo or redo puts back
};

} // namespace OM::Ui
