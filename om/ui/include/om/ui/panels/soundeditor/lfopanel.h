// The page of one of the sound's two LFOs: wave type, rate (or, in Tempo mode, a beat length in
// the same cells), amount, fade-in, start phase and sync, and a light that follows the LFO of
// the first voice playing the sound. The light is polled on the page's own idle tick, while the
// page is shown; every other control follows the sound editor's poll.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <cstddef>
#include <memory>

namespace OM::Ui {

class SoundEditor::LfoPanel : public KVUi::Panel, public KVPlug::BasicPollSource {
public:
  // lfo: 0 or 1.
  LfoPanel(SoundEditor& editor, std::size_t lfo);
  ~LfoPanel() override;

  // Children, not polled models.
  using KVUi::Panel::add;
  using KVUi::Panel::remove;

  void idle() override { pollAll(); }
  void pollAll() { KVPlug::BasicPollSource::poll(); }

  SoundModels rate, beat, amp, fadeIn, pos;
  std::shared_ptr<KVUi::NumberModel> type, mode, sync;
  // -1 .. 1: the LFO's output in the first voice playing the sound, -1 without one.
  std::shared_ptr<KVUi::NumberModel> activity;

  // The controls the mode swaps: rate dial and slider in Normal mode, beat dial and menu in Tempo.
  KVUi::Component *rateDial = nullptr, *beatDial = nullptr, *rateSlider = nullptr, *beatMenu = nullptr;
};

} // namespace OM::Ui
