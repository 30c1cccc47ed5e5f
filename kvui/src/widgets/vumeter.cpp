/*
 * Paints the value of a number model as a level meter. The drawing is worked out for an upright
 * meter that fills from the bottom or the middle; horizontal and mirrored ones reuse it through a
 * transform. A meter background with several frames shows the frame that fits the value, while one
 * with a single frame is painted in two states, each clipped to its bands.
 */
#include <kvui/widgets/vumeter.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace KVUi {

namespace {

const KVLib::Ref<Background>& defaultMeter() {
  static const KVLib::Ref<Background> green = KVLib::makeRef<SolidColor>(Color(0, 255, 0));
  return green;
}

} // namespace

VuMeter::VuMeter(std::shared_ptr<NumberModel> model, StyleFlags flags)
    : RangedWidget<Component>(std::move(model), flags), UseStyleFlags(flags.flags) {
  setStyleType("vumeter");
  addStyleClass("ui-vumeter");
  if (flags.flags & 0x50) addStyleClass("reverse");
}

VuMeter::~VuMeter() { m_meter = nullptr; }

bool VuMeter::isMirrored() const noexcept {
  // Just these two combinations count: 0x13 is masked to 0x11 and mirrors, 0x41 does not.
  const std::uint32_t f = styleFlagSet() & 0x51;
  return f == 0x11 || f == 0x40;
}

void VuMeter::applyStyle(const Style& style) {
  RangedWidget<Component>::applyStyle(style);
  style.inset(m_inset, Point(0, 0));
  style.element([this](const Style& s) { s.background(m_meter, defaultMeter()); }, "", "", "meter");
  // With null, paintComponent and computeMinimalSize leave the meter out.
  if (m_meter.get() == &NoBackground::instance()) m_meter = nullptr;
}

Size VuMeter::computeMinimalSize() {
  Size s = m_meter ? m_meter->size() : Size();
  // The background's size is that of the upright meter: 10 by 100 becomes 100 by 10 before the
  // inset is added.
  if (isHorizontal()) std::swap(s.w, s.h);
  const Size own = RangedWidget<Component>::computeMinimalSize();
  return {std::max(own.w, 2 * m_inset.x + s.w), std::max(own.h, 2 * m_inset.y + s.h)};
}

std::uint8_t VuMeter::stretch() {
  if (m_meter && m_meter->frameCount() > 1) return 0;
  return hasStyleFlag(0x2) ? 2 : 1;
}

void VuMeter::paintComponent(Graphics& g) {
  RangedWidget<Component>::paintComponent(g);
  if (!m_meter) return;
  const Rect& b = bounds();
  const Rect r(b.x1 + m_inset.x, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y);
  Rect d = r;
  std::optional<Matrix> m;
  if (isHorizontal()) {
    // An upright rectangle hanging from the top right corner of r; the quarter turn about that
    // corner lays it over r, with its bottom edge on the left.
    d = Rect(r.topRight(), Size(r.height(), r.width()));
    m = Matrix::rotation(90, r.x2, r.y1);
  }
  if (isMirrored()) {
    // Along the meter's length: in the drawing rectangle, before it is turned.
    const Matrix mirror{1, 0, 0, -1, 0, 2 * d.center().y};
    m = m ? mirror.then(*m) : mirror;
  }
  std::optional<Graphics::TransformScope> transform;
  if (m) transform.emplace(g, *m);

  const std::uint32_t frames = m_meter->frameCount();
  double t = 0;
  if (m_model) {
    const double lo = double(m_model->minimum()), hi = double(m_model->maximum());
    t = (double(m_model->number()) - lo) / (hi - lo);
    // An empty range divides by zero: 0 / 0 becomes 0 here, and an infinite result is clamped to 0
    // or 1 below.
    if (std::isnan(t)) t = 0;
    t = std::clamp(t, 0.0, 1.0);
  }
  if (frames > 1 || !m_model) {
    // Rounds to the nearest frame: 11 frames at t = 0.26 give 3.
    const std::uint32_t frame = m_model ? std::uint32_t(double(frames - 1) * t + 0.5) : 0;
    m_meter->paintRect(g, d, frame, 0);
    return;
  }
  const double w = d.width(), h = d.height();
  const bool direct = m_model->minimum() == 0 && double(m_model->maximum()) == h;
  const double lit = direct ? double(m_model->number()) : h * t;
  auto band = [&](double top, double bottom, std::uint8_t state) {
    if (bottom <= top) return;
    // The clip is widened sideways, so it cuts only along the length. The full rectangle is
    // painted for each band, which makes both states line up at the cut.
    Graphics::ClipScope clip(g, Rect(d.x1 - w, top, d.x2 + w, bottom));
    m_meter->paintRect(g, d, 0, state);
  };
  if (m_model->minimum() == 0) {
    band(d.y1, d.y2 - lit, 0);
    band(d.y2 - lit, d.y2, 2);
  } else {
    // A minimum other than 0 fills from the middle: for -50 to 50, height 100 and number 25, the
    // part from 50 to 75 above the bottom is lit.
    const double half = h * 0.5;
    const double top = d.y2 - std::max(half, lit), bottom = d.y2 - std::min(half, lit);
    band(d.y1, top, 0);
    band(top, bottom, 2);
    band(bottom, d.y2, 0);
  }
}

} // namespace KVUi
