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

// The envelope of a page over the edited models, with the sound's own envelope (the overlay
// models) drawn behind it at half opacity while the two differ, that is while the lead region
// offsets it. The ghost is a view of its own that lays out like this one and never takes input.
class SoundEditor::OEnvView : public KVPlug::Uix::EnvView {
public:
  class SubView : public KVPlug::Uix::EnvView {
  public:
    SubView(std::vector<Point> points, std::int32_t sustainIndex, double nominalHeight);
    ~SubView() override;
    // Drawn only through its owner's envelope.
    void paintComponent(KVUi::Graphics&) override {}
  };

  OEnvView(std::vector<Point> points, std::vector<Point> overlay, std::int32_t sustainIndex, double nominalHeight);
  ~OEnvView() override;

  SubView& ghost() const noexcept { return *m_ghost; }
  // Whether the overlay differs, and so is drawn.
  bool ghostShown() const;

  void applyStyle(const KVUi::Style& style) override;
  void resized() override;
  void paintEnvelope(KVUi::Graphics& g, std::uint8_t state) override;

private:
  KVLib::Ref<SubView> m_ghost;
  std::vector<KVUi::Event::Registration> m_overlayListening;
};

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
  OEnvView* view() const noexcept { return m_view; }
  // Opens the curve editor over the sound's velocity curve.
  KVUi::Component* velocityCurveButton() const noexcept { return m_velocityCurve; }

private:
  OEnvView* m_view = nullptr;
  KVUi::Component* m_velocityCurve = nullptr;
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
  OEnvView* view() const noexcept { return m_view; }

private:
  OEnvView* m_view = nullptr;
};

} // namespace OM::Ui
