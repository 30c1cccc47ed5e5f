// OvDial: a dial that also shows a second number, the overlay, which its panel supplies: while
// the overlay differs from the dial's own value, a frame of the skin's "overlay" background
// (the frame for the overlay's place in its range) is drawn over the dial.
#pragma once

#include <kvui/widgets/dial.h>

#include <memory>

namespace OM::Ui {

// The value a control edits and the overlay it shows, built once per control by its panel.
struct OvModels {
  std::shared_ptr<KVUi::NumberModel> value, overlay;
};

class OvDial : public KVUi::Dial {
public:
  using Models = OvModels;

  // Alt never switches the drag mode of these dials.
  OvDial(const Models& models, KVUi::StyleFlags flags = {});
  OvDial(std::shared_ptr<KVUi::NumberModel> value, std::shared_ptr<KVUi::NumberModel> overlay,
         KVUi::StyleFlags flags = {});
  ~OvDial() override;

  const std::shared_ptr<KVUi::NumberModel>& overlayModel() const noexcept { return m_overlay; }
  const KVLib::Ref<KVUi::Background>& overlayBackground() const noexcept { return m_overlayBackground; }

  void applyStyle(const KVUi::Style& style) override;
  void paintComponent(KVUi::Graphics& g) override;

private:
  std::shared_ptr<KVUi::NumberModel> m_overlay;
  KVLib::Ref<KVUi::Background> m_overlayBackground;
};

} // namespace OM::Ui
