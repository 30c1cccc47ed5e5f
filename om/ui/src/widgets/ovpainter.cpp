#include <om/ui/widgets/ovpainter.h>

#include <kvui/skin/style.h>

namespace OM::Ui {

using Slider = OvPainter<KVPlug::Uix::Labeled<KVUi::TextSlider>>;
using SoundSlider = OvPainter<KVUi::TextSlider>;

namespace {

// The style's "overlay" background, null when the skin has none.
KVLib::Ref<KVUi::Background> overlayOf(const KVUi::Style& style) {
  KVLib::Ref<KVUi::Background> b;
  style.element([&b](const KVUi::Style& s) { s.background(b, {}); }, "overlay", "", std::vector<std::string>{});
  if (b.get() == &::NoBackground::instance()) b = nullptr;
  return b;
}

} // namespace

Slider::OvPainter(std::string label, std::shared_ptr<KVUi::NumberModel> value,
                  std::shared_ptr<KVUi::NumberModel> overlay, int size)
    : Base(std::move(label), std::move(value), std::uint64_t(size < 0 ? 0 : size), KVUi::StyleFlags::EditOnDoubleClick),
      m_overlay(std::move(overlay)) {}

Slider::OvPainter(std::string label, const Models& models, int size)
    : OvPainter(std::move(label), models.value, models.overlay, size) {}

Slider::~OvPainter() = default;

void Slider::applyStyle(const KVUi::Style& style) {
  Base::applyStyle(style);
  m_overlayBackground = overlayOf(style);
}

void Slider::paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) {
  Base::paintBackground(g, r, value, state);
  if (!m_overlayBackground || !m_overlay || !model()) return;
  if (model()->number() != m_overlay->number()) return;
  m_overlayBackground->paintRect(g, r, std::uint32_t(value), state);
}

// Text editing starts on a double click, so a press and drag moves the value.
SoundSlider::OvPainter(const Models& models, int textWidth)
    : KVUi::TextSlider(models.value, std::uint64_t(textWidth < 0 ? 0 : textWidth),
                       KVUi::StyleFlags{KVUi::StyleFlags::EditOnDoubleClick}),
      m_overlay(models.overlay) {}

SoundSlider::~OvPainter() = default;

void SoundSlider::applyStyle(const KVUi::Style& style) {
  KVUi::TextSlider::applyStyle(style);
  m_overlayBackground = overlayOf(style);
}

void SoundSlider::paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) {
  KVUi::Component::paintBackground(g, r, value, state);
  if (!m_overlayBackground || !m_overlay || !model()) return;
  if (model()->value() == m_overlay->value()) return;
  m_overlayBackground->paintRect(g, r, std::uint32_t(value), state);
}

using SoundMenu = OvPainter<KVUi::Menu>;

SoundMenu::OvPainter(const Models& models, std::uint64_t textWidth, std::uint32_t flags)
    : KVUi::Menu(models.value, textWidth, flags), m_overlay(models.overlay) {}

SoundMenu::~OvPainter() = default;

bool SoundMenu::overlayShown() const {
  if (!m_overlay || !model()) return false;
  return !(model()->value() == m_overlay->value());
}

void SoundMenu::applyStyle(const KVUi::Style& style) {
  KVUi::Menu::applyStyle(style);
  m_overlayBackground = overlayOf(style);
}

void SoundMenu::paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) {
  KVUi::Menu::paintBackground(g, r, value, state);
  if (m_overlayBackground && overlayShown()) m_overlayBackground->paintRect(g, r, std::uint32_t(value), state);
}

} // namespace OM::Ui
