/*
 * Shows the colour held by a value model and lets the user replace it through the colour dialog.
 * Either a double click or gaining focus leads to choose, depending on OpenOnDoubleClick; it
 * offers the palette's colours and writes the result back as one edit.
 */
#include <kvui/widgets/colorswatch.h>

#include <kvui/components/dialogs.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/models/simplemodel.h>
#include <kvui/skin/style.h>

#include <typeinfo>
#include <vector>

namespace KVUi {

ColorSwatch::ColorSwatch(std::shared_ptr<ListModel> palette, StyleFlags flags)
    : ColorSwatch(std::make_shared<SimpleModel<Color>>(Color(255, 0, 0, 255)), std::move(palette), flags) {}

ColorSwatch::ColorSwatch(std::shared_ptr<ValueModel> model, std::shared_ptr<ListModel> palette, StyleFlags flags)
    : ValueModelWidget(std::move(model)), UseStyleFlags(flags.flags), m_palette(std::move(palette)) {
  // Focus itself opens the dialog in the other mode, so a double-click swatch does not take focus.
  setFocusable(!(flags.flags & OpenOnDoubleClick));
  setMouseOverride(true);
  setStyleType("colorswatch");
  addStyleClass("ui-colorswatch");
}

ColorSwatch::~ColorSwatch() = default;

Color ColorSwatch::color() const {
  if (!m_model) throw std::bad_cast();
  return m_model->value().as<Color>();
}

void ColorSwatch::setColor(const Color& c) {
  if (m_model) m_model->setValue(Value(c));
}

void ColorSwatch::applyStyle(const Style& style) {
  ValueModelWidget::applyStyle(style);
  style.inset(m_margin, Point(2, 2));
}

void ColorSwatch::paintComponent(Graphics& g) {
  ValueModelWidget::paintComponent(g);
  if (!m_model) return;
  // The copy has to stay in scope, as c points into it.
  const Value v = m_model->value();
  const Color* c = v.get<Color>();
  if (!c) return;
  g.setFillColor(*c);
  g.paintRect(bounds(), Graphics::Fill);
}

bool ColorSwatch::choose() {
  std::vector<Color> custom;
  if (m_palette) {
    const std::uint64_t n = m_palette->size();
    for (std::uint64_t i = 0; i < n; ++i) custom.push_back(m_palette->valueAt(i).as<Color>());
  }
  // Throws std::bad_cast without a model, before a dialog is shown.
  const Color initial = color();
  // The swatch may be removed while the dialog is open, so it is kept alive and the model is
  // checked again afterwards.
  KVLib::Ref<ColorSwatch> keep(this);
  PlatformFrame* owner = isAttached() && frame() ? frame()->platformFrame().get() : nullptr;
  const std::optional<Color> chosen = Dialogs::chooseColor(owner, initial, custom);
  if (!chosen || !m_model) return false;
  EditScope gesture(*this);
  // The chosen alpha is dropped: the stored colour is opaque.
  m_model->setValue(Value(Color(chosen->r, chosen->g, chosen->b, 255)));
  return true;
}

void ColorSwatch::mousePressed(MouseEvent& e) {
  if (hasStyleFlag(OpenOnDoubleClick) && e.button == 1 && e.state.test(ButtonState::DoubleClick)) choose();
}

void ColorSwatch::focusGained() {
  if (!hasStyleFlag(OpenOnDoubleClick)) choose();
}

} // namespace KVUi
