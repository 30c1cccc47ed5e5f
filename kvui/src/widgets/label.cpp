/*
 * Shows a line of text, an icon or both, taken from fixed values or from a value model. A change
 * of the model, a label event or a call from code replaces the prepared text layout, and a new
 * layout of the tree is asked for only when the minimal size really changed. computeMinimalSize
 * and contentRects share one arrangement of icon, insets and text, so a change in one has to be
 * matched in the other. Painting records whether the text was cut, and cutText relies on that.
 */
#include <kvui/widgets/label.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <cmath>

namespace KVUi {

namespace {
std::string modelText(const std::shared_ptr<ValueModel>& m, std::uint32_t flags) {
  return m && !(flags & StyleFlags::NoText) ? m->value().toString() : std::string();
}
} // namespace

Label::Label(const std::string& text, std::shared_ptr<ValueModel> model, KVLib::Ref<Background> icon,
             std::uint64_t textWidth, std::uint32_t flags)
    : ValueModelWidget(std::move(model)), UseStyleFlags(flags), m_layout(m_attributes.createLayout(text)),
      m_textWidth(textWidth) {
  if (icon) m_explicitIcon = std::move(icon);
  setStyleType("label");
  addStyleClass("ui-label");
  // Clicks go through to the component below.
  setMouseOverride(false);
}

// The model is copied into the delegated call, not moved: modelText reads it in the same argument
// list, whose evaluation order is not fixed.
Label::Label(std::shared_ptr<ValueModel> model, KVLib::Ref<Background> icon, std::uint64_t textWidth,
             std::uint32_t flags)
    : Label(modelText(model, flags), model, std::move(icon), textWidth, flags) {}

void Label::replaceLayout(std::unique_ptr<CaretFormat> layout, bool relayout) {
  // With a fixed text width the size check is skipped. Otherwise the old size has to be measured
  // before the layout is replaced, as it cannot be found out later.
  const bool check = relayout && m_textWidth == 0;
  const Size before = check ? computeMinimalSize() : Size{};
  m_layout = std::move(layout);
  invalidate(true);
  if (!check) return;
  const Size after = computeMinimalSize();
  if (after.w != before.w || after.h != before.h) forceRecomputeTree(false);
}

void Label::setText(const std::string& text, bool relayout) {
  replaceLayout(m_attributes.createLayout(text), relayout);
}

void Label::setLayout(std::unique_ptr<CaretFormat> layout, bool relayout) {
  // The rest of the class reads m_layout without a null test, so a null layout is replaced by an
  // empty one.
  if (!layout) layout = m_attributes.createLayout({});
  replaceLayout(std::move(layout), relayout);
}

std::string Label::text() const { return KVLib::toUtf8(m_layout->text()); }

void Label::setIcon(KVLib::Ref<Background> icon) {
  if (icon) m_explicitIcon = std::move(icon);
  else m_explicitIcon.reset();
}

void Label::applyStyle(const Style& style) {
  Component::applyStyle(style);
  m_attributes.applyStyle(style);
  style.element(
      [this](const Style& icon) {
        KVLib::Ref<Background> b = m_styleIcon;
        icon.background(b, m_explicitIcon ? *m_explicitIcon : KVLib::Ref<Background>());
        // No icon is kept as null, so that measuring and painting treat the label as plain text
        // and reserve no room for an icon.
        m_styleIcon = b.get() == &NoBackground::instance() ? nullptr : std::move(b);
      },
      // Skins name it by type ("checkbox icon", the built-in look) or by class ("label .icon").
      "icon", "", "icon");
  // The text is read back out of the old layout, which is its only store here, and laid out again
  // with the new attributes.
  if (style.changed() && !m_layout->text().empty()) m_layout = m_attributes.createLayout(text());
  forceRecomputeTree(false);
}

void Label::notify(const Event::Object<Component>& event) {
  if (event.tag == Tags::labelValue) {
    const auto& e = static_cast<const LabelValueEvent&>(event);
    // Passes false, so the label keeps its place even if the new text needs another size. An event
    // without an icon also removes the explicit one.
    setText(e.value ? e.value->toString() : std::string(), false);
    setIcon(e.icon);
    return;
  }
  Component::notify(event);
}

void Label::modelChanged(const ValueModelEvent& e) {
  ValueModelWidget::modelChanged(e);
  // Without text the model does not feed the layout, and the explicit icon stays. The repaint is
  // still needed, as a number model selects the icon's frame.
  if (hasStyleFlag(StyleFlags::NoText)) {
    repaint();
    return;
  }
  setText(model() ? model()->value().toString() : std::string(), true);
  // An icon given by code or by a menu belongs to the value that was.
  setIcon(nullptr);
}

int Label::placement() const noexcept {
  switch (m_styleFlagSet &
          (StyleFlags::IconLeft | StyleFlags::IconRight | StyleFlags::IconTop | StyleFlags::IconBottom)) {
  case StyleFlags::IconRight: return 1;
  case StyleFlags::IconTop: return 2;
  case StyleFlags::IconBottom: return 3;
  // No icon flag, or several at once, match no case and count as icon on the left.
  default: return 0;
  }
}

Size Label::computeMinimalSize() {
  const std::uint32_t flags = m_styleFlagSet;
  Background* ic = icon();
  if (!ic) return m_attributes.measureLayout(background().get(), *m_layout, m_textWidth, flags);
  const Size t = m_attributes.measureLayout(nullptr, *m_layout, m_textWidth, flags);
  const Size in = m_attributes.insets;
  const Size is = ic->size();
  const Size i{is.w + 2 * in.w, is.h + 2 * in.h};
  Size s;
  // Text and icon share one inset where they meet, so it is taken off once. A text of 50 by 16 and
  // an icon of 16 by 16 with insets of 2 give i = 20 by 20, so 50 + 20 - 2 = 68 by 20 side by
  // side, or 50 by 34 stacked.
  if ((flags & StyleFlags::NoText) || m_layout->text().empty()) s = {std::max(t.w, i.w), std::max(t.h, i.h)};
  else if (placement() >= 2) s = {std::max(t.w, i.w), t.h + i.h - in.h};
  else s = {t.w + i.w - in.w, std::max(t.h, i.h)};
  if (background()) {
    const Size b = background()->size();
    s = {std::max(s.w, b.w), std::max(s.h, b.h)};
  }
  return s;
}

std::uint8_t Label::stretch() {
  if (m_styleFlagSet & (StyleFlags::NoText | StyleFlags::ShrinkToFit)) return 0;
  return (m_styleFlagSet & StyleFlags::Vertical) ? 2 : 1;
}

std::uint8_t Label::visualState() {
  std::uint8_t state = paintState();
  if (state < 2 && isAttached()) {
    // Takes over the state of the nearest widget above if it is higher, so that a label inside a
    // button follows the button. Widgets further up are not asked.
    for (Component* a = parent(); a; a = a->parent()) {
      if (dynamic_cast<detail::IsWidget*>(a)) {
        state = std::max(state, a->paintState());
        break;
      }
    }
  }
  return state;
}

void Label::contentRects(Rect& text, Rect& iconRect) const {
  text = bounds();
  iconRect = {};
  Background* ic = icon();
  if (!ic) return;
  const Size in = m_attributes.insets;
  iconRect = {text.x1 + in.w, text.y1 + in.h, text.x2 - in.w, text.y2 - in.h};
  // Without text the icon keeps the whole area inside the insets, and paintComponent centres it
  // there.
  if (m_layout->text().empty() || hasStyleFlag(StyleFlags::NoText)) return;
  const Size is = ic->size();
  switch (placement()) {
  case 1:
    iconRect.x1 = iconRect.x2 - is.w;
    text.x2 = iconRect.x1;
    break;
  case 2:
    iconRect.y2 = iconRect.y1 + is.h;
    text.y1 = iconRect.y2;
    break;
  case 3:
    iconRect.y1 = iconRect.y2 - is.h;
    text.y2 = iconRect.y1;
    break;
  default:
    // In a label 68 wide with an inset of 2 and an icon 16 wide, the icon takes 2 to 18 and the
    // text 18 to 68, which is just the 50 it was measured with.
    iconRect.x2 = iconRect.x1 + is.w;
    text.x1 = iconRect.x2;
    break;
  }
}

std::uint32_t Label::iconFrame() const {
  Background* ic = icon();
  auto* numbers = dynamic_cast<NumberModel*>(model().get());
  if (!ic || !numbers) return 0;
  const double lo = double(numbers->minimum()), hi = double(numbers->maximum());
  // An empty or reversed range gives the first frame instead of dividing by zero.
  double p = hi > lo ? (double(numbers->number()) - lo) / (hi - lo) : 0.0;
  p = std::clamp(p, 0.0, 1.0);
  const std::uint32_t count = std::max<std::uint32_t>(ic->frameCount(), 1);
  // Rounds to the nearest frame. With 5 frames, 7 in a range of 0 to 10 gives 4 * 0.7 + 0.5 = 3.3,
  // so frame 3, and the maximum gives the last frame, 4.
  return std::uint32_t((count - 1) * p + 0.5);
}

void Label::paintComponent(Graphics& g) {
  const std::uint8_t state = visualState();
  Graphics::StateScope scope(g, state);
  paintBackground(g, bounds(), 0, state);
  Rect textRect, iconRect;
  contentRects(textRect, iconRect);
  if (Background* ic = icon()) {
    const Size is = ic->size();
    const Rect at({iconRect.x1 + (iconRect.width() - is.w) / 2, iconRect.y1 + (iconRect.height() - is.h) / 2}, is);
    // An icon larger than its area is cut at the edge and does not run into the text.
    Graphics::ClipScope clip(g, g.clipBounds().clampedTo(iconRect));
    ic->paintRect(g, at, iconFrame(), state);
  }
  // Reset before the early return, or a label that has lost its text would still count as cut.
  m_cut = false;
  if (m_layout->text().empty()) return;
  std::uint32_t flags = m_styleFlagSet;
  if (m_textWidth != 0 && !(flags & StyleFlags::Sticky)) flags |= StyleFlags::ShrinkToFit;
  m_cut = m_attributes.paint(g, *m_layout, textRect, flags);
}

std::string Label::cutText(const Point&, Rect& anchor) {
  // Depends on the last paint, so a label not painted yet gives an empty string and leaves the
  // anchor untouched.
  if (!m_cut) return {};
  anchor = rectToRoot(visibleRect());
  return text();
}

} // namespace KVUi
