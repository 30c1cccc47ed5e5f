// The sound's three effect sends (pre-fader switch, destination, level) and its insert effect
// (type and first two parameters). The send levels edit the sound, compensated by the lead
// region's offset, never the offsets themselves. A new insert type is made and prepared before
// the plug-in mutex is taken; under it the sound's insert is exchanged; then the voices that play
// the sound are stopped and the old insert dies, both outside the lock.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

namespace OM::Ui {

class SoundEditor::FxPanel : public KVUi::Panel {
public:
  explicit FxPanel(SoundEditor& editor);
  ~FxPanel() override;

  // Its models, for the tests.
  std::shared_ptr<KVUi::NumberModel> preFader[3], destination[3];
  SoundModels level[3];
  std::shared_ptr<KVUi::NumberModel> insertType, insertParam[2];
};

} // namespace OM::Ui
