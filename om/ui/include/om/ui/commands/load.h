// The load commands: a file dialog (with the browsed file previewed in the command's target
// where it has one), then the chosen files loaded into the bank in one undo step, and the first
// loaded item put where the command aims: the performance or matrix selection, the edited slot,
// the selected cells or regions. Cancel changes nothing; a load that fails is reported as a
// warning (loadCell lets it pass on). Nothing while no edit may begin (during an undo, for one).
// Editor thread.
#pragma once

#include <om/ui/core/dialogs.h>

namespace OM::Ui {

class SlotEditor;

void loadBank(Editor& editor);
void loadPerformance(Editor& editor);
void loadProgram(SlotEditor& slotEditor);
void loadMatrix(SlotEditor& slotEditor);
void loadCell(SlotEditor& slotEditor);
void loadRegion(SlotEditor& slotEditor);
void loadWaves(SlotEditor& slotEditor);

// Previews the file the dialog selects, while its "Preview" box is ticked; restores the preview's
// switch and mode when it goes.
class PreviewCallbacks : public PlaybackCallbacks {
public:
  // previewBox: the dialog's "Preview" state; the preview follows mode while the callbacks live.
  PreviewCallbacks(const Editor& editor, const bool* previewBox, int mode);
  ~PreviewCallbacks() override;
  PreviewCallbacks(const PreviewCallbacks&) = delete;
  PreviewCallbacks& operator=(const PreviewCallbacks&) = delete;

  void selectionChanged(const std::string& path) override;
  // Mode 0, the switch off, then back to what it was; once.
  void restore();

private:
  Editor m_editor;
  const bool* m_previewBox;
  bool m_wasEnabled;
  bool m_restored = false;
};

} // namespace OM::Ui
