// The amplitude envelope page (attack, two decays, sustain and release drawn and on dials, the
// sound's volume, pan, velocity, glide, delay, start offset, pulse width and velocity offset)
// and the page of one of the two free envelopes (amount, four levels, three segments). Times
// run on a power-law curve so that the short times get most of a dial's travel. The view's
// points are edited through the same models as the dials, so a drag is a dial edit.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvplug/uix/views/envview.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace OM::Ui {

class SoundEditor::AegPanel : public KVUi::Panel {
public:
  explicit AegPanel(SoundEditor& editor);
  ~AegPanel() override;

  // Its models, for the tests and the view.
  SoundModels attack, decay1, level2, decay2, sustain, release, velocity, glide, delay, start, pulseWidth, velocityOffset;
  std::shared_ptr<KVUi::NumberModel> attackCurve, decay1Curve, decay2Curve, releaseCurve, volume, pan, glideMode, startKind;
  // The peak after the attack: always full.
  std::shared_ptr<KVUi::NumberModel> peak;
  // The view's points over the edited models and over the sound's own values.
  std::vector<KVPlug::Uix::EnvView::Point> points, overlayPoints;
  KVPlug::Uix::EnvView* view() const noexcept { return m_view; }

private:
  KVPlug::Uix::EnvView* m_view = nullptr;
};

class SoundEditor::EnvPanel : public KVUi::Panel {
public:
  // env: 0 or 1.
  EnvPanel(SoundEditor& editor, std::size_t env);
  ~EnvPanel() override;

  SoundModels amp;
  std::array<SoundModels, 4> level;
  std::array<SoundModels, 3> time;
  std::array<std::shared_ptr<KVUi::NumberModel>, 3> curve;
  std::vector<KVPlug::Uix::EnvView::Point> points, overlayPoints;
  KVPlug::Uix::EnvView* view() const noexcept { return m_view; }

private:
  KVPlug::Uix::EnvView* m_view = nullptr;
};

} // namespace OM::Ui
