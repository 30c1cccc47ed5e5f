#include <om/ui/widgets/ovpainter.h>

#include <kvui/skin/style.h>

namespace OM::Ui {

using Slider = OvPainter<KVPlug::Uix::Labeled<KVUi::TextSlider>>;

Slider::OvPainter(std::string label, std::shared_ptr<KVUi::NumberModel> value,
                  std::shared_ptr<KVUi::NumberModel> overlay, int size)
    : Base(std::move(label), std::move(value), std::uint64_t(size < 0 ? 0 : size), KVUi::StyleFlags::EditOnDoubleClick),
      m_overlay(std::move(overlay)) {}

Slider::OvPainter(std::string label, const Models& models, int size)
    : OvPainter(std::move(label), models.value, models.overlay, size) {}

Slider::~OvPainter() = default;

void Slider::applyStyle(const KVUi::Style& style) {
  Base::applyStyle(style);
  m_overlayBackground = nullptr;
  style.element([this](const KVUi::Style& s) { s.background(m_overlayBackground, {}); }, "overlay", "",
                std::vector<std::string>{});
  if (m_overlayBackground.get() == &::NoBackground::instance()) m_overlayBackground = nullptr;
}

void Slider::paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) {
  Base::paintBackground(g, r, value, state);
  if (!m_overlayBackground || !m_overlay || !model()) return;
  if (model()->number() != m_overlay->number()) return;
  m_overlayBackground->paintRect(g, r, std::uint32_t(value), state);
}

} // namespace OM::Ui
