#include <om/ui/widgets/ovdial.h>

#include <kvui/skin/style.h>

namespace OM::Ui {

OvDial::OvDial(const Models& models, KVUi::StyleFlags flags) : OvDial(models.value, models.overlay, flags) {}

OvDial::OvDial(std::shared_ptr<KVUi::NumberModel> value, std::shared_ptr<KVUi::NumberModel> overlay,
               KVUi::StyleFlags flags)
    : KVUi::Dial(std::move(value), KVUi::StyleFlags{flags.flags | NoAltSwitch}), m_overlay(std::move(overlay)) {}

OvDial::~OvDial() = default;

void OvDial::applyStyle(const KVUi::Style& style) {
  KVUi::Dial::applyStyle(style);
  m_overlayBackground = nullptr;
  style.element([this](const KVUi::Style& s) { s.background(m_overlayBackground, {}); }, "overlay", "",
                std::vector<std::string>{});
  if (m_overlayBackground.get() == &NoBackground::instance()) m_overlayBackground = nullptr;
}

void OvDial::paintComponent(KVUi::Graphics& g) {
  KVUi::Dial::paintComponent(g);
  const bool ownBackground = background() && background().get() != &NoBackground::instance() && !(flags() & NoBackground);
  if (!m_overlayBackground || !ownBackground) return;
  const auto& value = model();
  if (!value || !m_overlay) return;
  const std::int64_t v = m_overlay->number();
  if (value->number() == v) return;
  const std::uint32_t frame = m_overlayBackground->frameIndex(v, m_overlay->minimum(), m_overlay->maximum());
  m_overlayBackground->paintRect(g, bounds(), frame, paintState());
}

} // namespace OM::Ui
