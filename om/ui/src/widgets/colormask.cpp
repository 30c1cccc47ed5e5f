#include <om/ui/widgets/colormask.h>

#include <om/ui/core/sloteditor.h>

#include <om/settings/settings.h>

#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>

#include <stdexcept>
#include <typeinfo>
#include <variant>

namespace OM::Ui {

std::shared_ptr<SlotColorModel> makeSlotValueModel(SlotEditor& slot, KVUi::Color& field) {
  return std::make_shared<SlotColorModel>(&slot.pollSource(), field);
}

std::shared_ptr<SlotTextModel> makeSlotValueModel(SlotEditor& slot, std::string& field) {
  return std::make_shared<SlotTextModel>(&slot.pollSource(), field);
}

namespace {

KVUi::Color colorOf(const KVUi::Value& v) {
  const KVUi::Color* c = v.get<KVUi::Color>();
  if (!c) throw std::bad_cast();
  return *c;
}

} // namespace

ColorMask::ColorMask(KVUi::BackgroundRef wrapped, KVUi::Color color)
    : KVUi::BackgroundWrapper(std::move(wrapped)), m_color(color) {}

ColorMask::ColorMask(KVLib::Ref<KVUi::Brush> brush, std::shared_ptr<KVUi::ValueModel> model)
    : KVUi::BackgroundWrapper(KVUi::BackgroundRef(std::move(brush))), m_color(colorOf(model->value())),
      m_model(std::move(model)) {
  m_registration = m_model->addChangeListener([this](const KVUi::ValueModelEvent& e) {
    setColor(colorOf(e.value ? *e.value : m_model->value()));
  });
}

ColorMask::~ColorMask() { m_registration = {}; }

void ColorMask::setColor(KVUi::Color c) {
  if (c == m_color) return;
  m_color = c;
  ColorMaskEvent e;
  e.source = this;
  e.tag = changedTag;
  fire(e);
}

void ColorMask::paintRect(KVUi::Graphics& g, const KVUi::Rect& r, std::uint32_t value, std::uint8_t state) const {
  paintShape(g, KVUi::Shape(&r), value, state);
}

void ColorMask::paintShape(KVUi::Graphics& g, const KVUi::Shape& shape, std::uint32_t value, std::uint8_t state) const {
  const auto* brush = dynamic_cast<const KVUi::Brush*>(m_wrapped.get());
  if (!brush) {
    paintWrapped(g, shape, value, state);
    return;
  }
  const KVUi::Rect bounds = std::visit(
      [](const auto* s) -> KVUi::Rect {
        using S = std::remove_cvref_t<decltype(*s)>;
        if constexpr (std::is_same_v<S, KVUi::Rect>) return *s;
        else if constexpr (std::is_same_v<S, KVUi::Path>) return s->bounds();
        else return s->rect;
      },
      shape);
  g.setFillColor(color());
  // The brush's alpha decides where and how strongly the colour shows.
  KVUi::Graphics::MaskScope mask(g, bounds, nullptr, brush);
  std::visit(
      [&g](const auto* s) {
        using S = std::remove_cvref_t<decltype(*s)>;
        if constexpr (std::is_same_v<S, KVUi::Rect>) g.paintRect(*s, KVUi::Graphics::Fill);
        else if constexpr (std::is_same_v<S, KVUi::RoundedRect>) g.paintRoundedRect(*s, KVUi::Graphics::Fill);
        else if constexpr (std::is_same_v<S, KVUi::Ellipse>) g.paintEllipse(*s, KVUi::Graphics::Fill);
        else g.paintPath(*s, KVUi::Graphics::Fill);
      },
      shape);
}

ColorMaskLabel::ColorMaskLabel(SlotEditor& slot, const std::string& text, std::uint64_t textWidth, std::uint32_t flags)
    : KVUi::Label(text, textWidth, flags), m_slot(slot) {}

void ColorMaskLabel::applyStyle(const KVUi::Style& style) {
  KVUi::Label::applyStyle(style);
  KVLib::Ref<KVUi::Brush> brush(dynamic_cast<KVUi::Brush*>(background().get()));
  if (!brush) return;
  m_repaint = {};
  m_mask = KVLib::makeRef<ColorMask>(std::move(brush), makeSlotValueModel(m_slot, m_slot.slot().color));
  m_repaint = m_mask->addChangeListener([this] { repaint(); });
  setBackground(m_mask);
}

std::shared_ptr<KVUi::ListModel> make_palette_model(SlotEditor& slot) {
  std::vector<KVUi::Color> colours;
  if (const Settings::Palette* p = slot.settings().alternateGroupPalette())
    for (std::uint32_t argb : p->colours)
      colours.emplace_back(std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb), std::uint8_t(argb >> 24));
  return std::make_shared<KVUi::ListModelAdaptor<KVUi::Color>>(std::move(colours), false);
}

} // namespace OM::Ui
