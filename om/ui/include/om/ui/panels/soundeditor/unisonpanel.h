// The sound's unison: voice count, spread, depth, pan and start offset selection-wide (a dial
// and a text slider each), the cyclic-spread switch and the start offset's kind for the sound
// alone. Choosing a kind sets the start to 0 of that kind.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

namespace OM::Ui {

class SoundEditor::UnisonPanel : public KVUi::Panel {
public:
  explicit UnisonPanel(SoundEditor& editor);
  ~UnisonPanel() override;

  // Its models, for the tests.
  SoundModels voices, spread, pan, depth, start;
  std::shared_ptr<KVUi::NumberModel> cyclicSpread, startKind;
};

} // namespace OM::Ui
