/*
 * Lets the user set a number by dragging a handle along a track. Painting maps the model's number
 * to a handle position, and dragging maps the pointer back to a number, so handleRect and
 * percentAt have to stay inverse to each other. A press opens an edit that the release ends, and
 * drags outside such an edit are ignored. Track inset, handle size and line pen come from the
 * style and enter both mappings or the painting.
 */
#include <kvui/widgets/fader.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>

namespace KVUi {

Fader::Fader(std::shared_ptr<NumberModel> model, StyleFlags flags)
    : RangedWidget<Component>(std::move(model), flags), UseStyleFlags(flags.flags) {
  setStyleType("fader");
  addStyleClass("ui-fader");
  setFocusable(true);
  setMouseOverride(true);
  setKeyOverride(true);
  setWheelOverride(true);
}

Fader::~Fader() = default;

Rect Fader::slideRect() const {
  // From the bounds each time: a move that keeps the size calls no resized.
  const Rect& b = bounds();
  return Rect(b.x1 + m_inset.x, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y);
}

Rect Fader::handleRect() const {
  const Rect slide = slideRect();
  double p = 0;
  if (m_model) {
    const std::int64_t lo = m_model->minimum(), hi = m_model->maximum(), v = m_model->number();
    // A range of 0 to 100 is already a percentage. An empty range leaves 0, which avoids a
    // division by zero.
    if (lo == 0 && hi == 100) {
      p = double(v);
    } else if (hi != lo) {
      p = 100 * std::clamp((double(v) - double(lo)) / (double(hi) - double(lo)), 0.0, 1.0);
    }
  }
  if (isReversed()) p = 100 - p;
  const double e = p * 0.01;
  const Size& h = m_handleSize;
  // The handle travels the track's length less its own. On a track from 0 to 110 with a handle 10
  // wide, 4 in a range of 0 to 10 gives e = 0.4 and a left edge at 40. Vertically 1 - e puts the
  // maximum at the top.
  if (isHorizontal()) return Rect(Point(slide.x1 + e * (slide.width() - h.w), slide.y1), h);
  return Rect(Point(slide.x1, slide.y1 + (1 - e) * (slide.height() - h.h)), h);
}

double Fader::percentAt(const Point& p) const {
  const Rect slide = slideRect();
  double t;
  if (isHorizontal()) {
    // Measured between the handle's centres at both ends, so the handle ends up centred on the
    // pointer. On that same track the ends are 5 and 105, and a pointer at 45 gives 0.4.
    const double start = slide.x1 + m_handleSize.w / 2, end = slide.x2 - m_handleSize.w / 2;
    t = (p.x - start) / (end - start);
  } else {
    const double start = slide.y1 + m_handleSize.h / 2, end = slide.y2 - m_handleSize.h / 2;
    t = 1 - (p.y - start) / (end - start);
  }
  // A track just as long as the handle can give 0 / 0. clamp would let the NaN through, and
  // converting it to an integer later is undefined.
  if (std::isnan(t)) t = 0;
  return 100 * std::clamp(t, 0.0, 1.0);
}

void Fader::mouseDragged(MouseEvent& e) {
  if (!editing() || !e.state.test(ButtonState::Left) || !m_model) return;
  double t = percentAt(e.point) / 100;
  if (isReversed()) t = 1 - t;
  const double f = std::clamp(std::clamp(100 * t, 0.0, 100.0) * 0.01, 0.0, 1.0);
  const std::int64_t lo = m_model->minimum(), hi = m_model->maximum();
  m_changed = false;
  // Adding 0.5 before truncating rounds to the nearest step: a range of 0 to 10 at 0.44 gives
  // trunc(4.9) = 4. The minimum is added afterwards, so a negative one does not disturb the
  // rounding.
  m_model->setNumber(lo + std::int64_t(std::trunc((double(hi) - double(lo)) * f + 0.5)));
}

void Fader::mousePressed(MouseEvent& e) {
  if (e.button != 1 || !slideRect().contains(e.point)) return;
  // A press with Control restores the default as an edit of its own and starts no drag.
  if (e.state.isControl()) {
    EditScope gesture(*this);
    if (m_model) m_model->setNumber(m_model->defaultNumber());
    return;
  }
  if (!hasStyleFlag(GrabAnywhere) && !handleRect().contains(e.point)) return;
  beginEdit();
  setHovered(true);
  // Takes the value under the pointer at once. The edit must have begun by now, as mouseDragged
  // returns without one.
  mouseDragged(e);
}

void Fader::mouseReleased(MouseEvent& e) {
  setHovered(handleRect().contains(e.point));
  if (e.button == 1) endEdit();
}

void Fader::mouseMoved(MouseEvent& e) { setHovered(handleRect().contains(e.point)); }

void Fader::mouseExited(MouseEvent&) { setHovered(false); }

void Fader::setHovered(bool on) {
  if (m_hovered == on) return;
  m_hovered = on;
  repaint();
}

Size Fader::computeMinimalSize() {
  const Size own = RangedWidget<Component>::computeMinimalSize();
  const Size& h = m_handleSize;
  // Leaves room for six handle lengths along the track. A horizontal handle of 10 by 20 with an
  // inset of 2 gives 64 by 24.
  const Size mine = isHorizontal() ? Size(6 * h.w + 2 * m_inset.x, h.h + 2 * m_inset.y)
                                   : Size(h.w + 2 * m_inset.x, 6 * h.h + 2 * m_inset.y);
  return {std::max(own.w, mine.w), std::max(own.h, mine.h)};
}

void Fader::paintComponent(Graphics& g) {
  auto frameOf = [this](const Background& b) {
    return m_model ? b.frameIndex(m_model->number(), m_model->minimum(), m_model->maximum()) : 0u;
  };
  if (background() && !(flags() & NoBackground)) background()->paintRect(g, bounds(), frameOf(*background()), paintState());
  if (m_pen.width != 0) {
    const Rect slide = slideRect();
    const Point c = slide.center();
    g.setPen(m_pen);
    const Point line[2] = {isHorizontal() ? Point(slide.x1, c.y) : Point(c.x, slide.y1),
                           isHorizontal() ? Point(slide.x2, c.y) : Point(c.x, slide.y2)};
    g.drawLines(line, 1);
  }
  if (m_handle) m_handle->paintRect(g, handleRect(), frameOf(*m_handle), m_hovered ? 1 : 0);
}

void Fader::applyStyle(const Style& style) {
  RangedWidget<Component>::applyStyle(style);
  style.inset(m_inset, Point(2, 2));
  style.element(
      [this](const Style& s) {
        const Point size = s.insetValue(Point(0, 0));
        s.background(m_handle, {});
        // A style that asks for no background leaves no handle to paint, though a size given by
        // the style still counts for the layout and the mouse.
        if (m_handle.get() == &NoBackground::instance()) m_handle = nullptr;
        // The handle grows to its background's size also when the background stayed the same.
        const Size natural = m_handle ? m_handle->size() : Size();
        m_handleSize = Size(std::max(size.x, natural.w), std::max(size.y, natural.h));
      },
      "", "", "ui-fader-handle");
  style.element([this](const Style& s) { s.applyPen(m_pen, Pen::defaultPen()); }, "", "", "ui-fader-slide");
}

} // namespace KVUi
