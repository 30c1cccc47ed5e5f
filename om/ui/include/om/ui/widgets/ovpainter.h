// OvPainter<W>: a value control that also shows an overlay number from its panel. The labelled
// text slider draws the skin's "overlay" background over its own while its value equals the
// overlay's, so a slider can mark "this is the value the overlay stands for".
#pragma once

#include <kvplug/uix/labeled.h>
#include <om/ui/widgets/ovdial.h>

#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <cstdint>
#include <memory>
#include <string>

namespace OM::Ui {

template <class W>
class OvPainter;

template <>
class OvPainter<KVPlug::Uix::Labeled<KVUi::TextSlider>> : public KVPlug::Uix::Labeled<KVUi::TextSlider> {
  using Base = KVPlug::Uix::Labeled<KVUi::TextSlider>;

public:
  using Models = OvModels;
  // Text editing starts on a double click only, so a press and drag moves the value.
  OvPainter(std::string label, std::shared_ptr<KVUi::NumberModel> value, std::shared_ptr<KVUi::NumberModel> overlay,
            int size);
  OvPainter(std::string label, const Models& models, int size);
  ~OvPainter() override;

  const std::shared_ptr<KVUi::NumberModel>& overlayModel() const noexcept { return m_overlay; }
  const KVLib::Ref<KVUi::Background>& overlayBackground() const noexcept { return m_overlayBackground; }

  void applyStyle(const KVUi::Style& style) override;
  void paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) override;

private:
  std::shared_ptr<KVUi::NumberModel> m_overlay;
  KVLib::Ref<KVUi::Background> m_overlayBackground;
};

// The sound editor's text slider: it edits the value in effect for the lead region and, while
// that differs from the sound's own value (the overlay), draws the skin's "overlay" background
// behind its text; a skin without one shows no overlay.
template <>
class OvPainter<KVUi::TextSlider> : public KVUi::TextSlider {
public:
  using Models = OvModels;
  OvPainter(const Models& models, int textWidth);
  ~OvPainter() override;

  const std::shared_ptr<KVUi::NumberModel>& overlayModel() const noexcept { return m_overlay; }
  const KVLib::Ref<KVUi::Background>& overlayBackground() const noexcept { return m_overlayBackground; }

  void applyStyle(const KVUi::Style& style) override;
  void paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) override;

private:
  std::shared_ptr<KVUi::NumberModel> m_overlay;
  KVLib::Ref<KVUi::Background> m_overlayBackground;
};

// A menu over the value in effect for the lead region that, while the sound's own value (the
// overlay) differs, paints the skin's "overlay" over its background (the beat-length menus).
template <>
class OvPainter<KVUi::Menu> : public KVUi::Menu {
public:
  using Models = OvModels;
  OvPainter(const Models& models, std::uint64_t textWidth, std::uint32_t flags);
  ~OvPainter() override;

  const std::shared_ptr<KVUi::NumberModel>& overlayModel() const noexcept { return m_overlay; }
  const KVLib::Ref<KVUi::Background>& overlayBackground() const noexcept { return m_overlayBackground; }
  // Whether the overlay shows now.
  bool overlayShown() const;

  void applyStyle(const KVUi::Style& style) override;
  void paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) override;

private:
  std::shared_ptr<KVUi::NumberModel> m_overlay;
  KVLib::Ref<KVUi::Background> m_overlayBackground;
};

} // namespace OM::Ui
