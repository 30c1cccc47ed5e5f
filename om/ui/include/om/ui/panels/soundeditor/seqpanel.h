// The page of one of the sound's three step sequencers: the step grid (steps drawn, or a spline
// of knots that renders them), the step count, rate (or, in Tempo mode, a beat length),
// amount, fade-in, start phase, mode, sync, sync mode, interpolation and preset shapes. While
// the sequencer has no steps (or no sound is selected) every control but the step count is
// disabled. A change of the steps' or knots' storage happens under the plug-in mutex.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvplug/uix/views/seqview.h>
#include <kvui/components/changebinding.h>

#include <cstddef>
#include <memory>

namespace OM::Ui {

class SoundEditor::SeqPanel : public KVUi::Panel {
public:
  static constexpr int stepsId = fourCharId("NUMS");

  // seq: 0 to 2.
  SeqPanel(SoundEditor& editor, std::size_t seq);
  ~SeqPanel() override;

  // Every child but the step-count menu and the labels.
  void setControlsEnabled(bool on);

  SoundModels rate, beat, amp, fadeIn, pos;
  std::shared_ptr<KVUi::NumberModel> steps, spline, mode, sync, syncMode, interpolation;
  KVPlug::Uix::SeqView* grid() const noexcept { return m_grid; }
  KVUi::Menu* stepsMenu() const noexcept { return m_steps; }
  KVUi::Menu* shapeMenu() const noexcept { return m_shape; }
  KVUi::Menu* syncModeMenu() const noexcept { return m_syncMode; }
  KVUi::Component *rateSlider = nullptr, *beatMenu = nullptr;

private:
  void follow();

  std::size_t m_index;
  SlotEditor& m_slot;
  KVPlug::Uix::SeqView* m_grid = nullptr;
  KVUi::Menu* m_steps = nullptr;
  KVUi::Menu* m_shape = nullptr;
  KVUi::Menu* m_syncMode = nullptr;
  std::shared_ptr<KVUi::ChangeBinding<bool>> m_swap;
  KVLib::NotificationBinder::Handle m_soundListener;
  KVUi::Event::Registration m_stateListener, m_shapeListener;
};

} // namespace OM::Ui
