#include <om/ui/widgets/slotcolors.h>

#include <om/ui/core/sloteditor.h>
#include <om/ui/widgets/colormask.h>

#include <om/model/programslot.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

namespace OM::Ui {

KVLib::Ref<KVUi::Brush> defaultSlotMask(double angle) {
  return KVLib::makeRef<KVUi::LinearGradient>(
      KVUi::Point(0, 0.5), KVUi::Point(1, 0.5), angle,
      std::vector<KVUi::GradientStop>{{0.0, KVUi::Color(255, 255, 255, 153)}, {0.7, KVUi::Color(255, 255, 255, 0)}});
}

namespace {

// Calls changed when an 'EDITCHNG' moved the slot's colour away from seen.
template <class F> KVUi::Event::Registration followColor(SlotEditor& slot, KVUi::Color& seen, F changed) {
  seen = slot.slot().color;
  return slot.events().addListener(EditorTags::editChange, [&slot, &seen, changed](const Editor::Event&) {
    const KVUi::Color now = slot.slot().color;
    if (now == seen) return;
    seen = now;
    changed();
  });
}

// The square at the left end of bounds, over its full height.
KVUi::Rect leftSquare(const KVUi::Rect& b) { return KVUi::Rect(b.x1, b.y1, b.x1 + b.height(), b.y2); }

// Fills area with the slot's colour through the mask brush's alpha.
void paintMasked(KVUi::Graphics& g, const KVUi::Rect& area, const KVUi::Brush& mask, KVUi::Color c) {
  g.setFillColor(c);
  KVUi::Graphics::MaskScope scope(g, area, nullptr, &mask);
  g.paintRect(area, KVUi::Graphics::Fill);
}

KVLib::Ref<KVUi::Brush> maskOf(const KVUi::Style& element, double angle) {
  KVUi::BackgroundRef b = element.backgroundValue(KVUi::BackgroundRef());
  if (auto* brush = dynamic_cast<KVUi::Brush*>(b.get())) return KVLib::Ref<KVUi::Brush>(brush);
  return defaultSlotMask(angle);
}

} // namespace

// --- dot ---

ColorDot::ColorDot(SlotEditor& slot) : m_slot(slot), m_inset(1, 1) {
  m_listener = followColor(slot, m_seen, [this] { repaint(); });
}

ColorDot::~ColorDot() { m_listener = {}; }

void ColorDot::applyStyle(const KVUi::Style& style) {
  KVUi::Component::applyStyle(style);
  m_inset = style.offsetValue(KVUi::Point(1, 1));
}

KVUi::Size ColorDot::computeMinimalSize() { return KVUi::Size(2 * m_inset.x + 8, 2 * m_inset.y + 8); }

void ColorDot::paintComponent(KVUi::Graphics& g) {
  const KVUi::Rect& b = bounds();
  g.setFillColor(m_slot.slot().color);
  g.paintEllipse(KVUi::Rect(b.x1 + m_inset.x, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y), KVUi::Graphics::Fill);
}

// --- label ---

SlotLabel::SlotLabel(SlotEditor& slot, std::shared_ptr<KVUi::ValueModel> model, std::uint64_t textWidth, std::uint32_t flags)
    : KVUi::Label(std::move(model), textWidth, flags), m_slot(slot) {
  m_listener = followColor(slot, m_seen, [this] { repaintRect(leftSquare(bounds())); });
}

SlotLabel::SlotLabel(SlotEditor& slot, std::uint64_t textWidth, std::uint32_t flags)
    : SlotLabel(slot, makeSlotValueModel(slot, slot.slot().name), textWidth, flags) {}

SlotLabel::~SlotLabel() { m_listener = {}; }

void SlotLabel::applyStyle(const KVUi::Style& style) {
  KVUi::Label::applyStyle(style);
  m_mask = KVLib::Ref<KVUi::Brush>();
  style.element([this](const KVUi::Style& mask) { m_mask = maskOf(mask, 0); }, "mask", "", std::vector<std::string>{});
  if (!m_mask) m_mask = defaultSlotMask(0);
}

void SlotLabel::paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) {
  KVUi::Label::paintBackground(g, r, value, state);
  if (!m_mask) m_mask = defaultSlotMask(0);
  paintMasked(g, r, *m_mask, m_slot.slot().color);
}

// --- toolbar ---

Toolbar::Toolbar(SlotEditor& slot) : KVUi::Panel(), m_slot(slot) {
  setStyleType("pane");
  addStyleClass("ui-pane");
  m_listener = followColor(slot, m_seen, [this] { repaintRect(leftSquare(bounds())); });
}

Toolbar::~Toolbar() { m_listener = {}; }

void Toolbar::applyStyle(const KVUi::Style& style) {
  KVUi::Panel::applyStyle(style);
  m_mask = KVLib::Ref<KVUi::Brush>();
  m_position = KVUi::Point(1, 1);
  style.element(
      [this](const KVUi::Style& mask) {
        m_mask = maskOf(mask, 45);
        m_position = mask.offsetValue(KVUi::Point(1, 1));
      },
      "mask", "", std::vector<std::string>{});
  if (!m_mask) m_mask = defaultSlotMask(45);
}

void Toolbar::paintAll(KVUi::Graphics& g) {
  KVUi::Panel::paintAll(g);
  if (!m_mask) m_mask = defaultSlotMask(45);
  const KVUi::Rect& b = bounds();
  const KVUi::Rect mark(b.x1 + m_position.x, b.y1 + m_position.y, b.x1 + b.height() - m_position.x, b.y2 - m_position.y);
  if (mark.width() <= 0 || mark.height() <= 0) return;
  paintMasked(g, mark, *m_mask, m_slot.slot().color);
}

} // namespace OM::Ui
