/*
 * Implements a rotary dial, a film-strip display and the decorators that put labels, a title and a
 * modulation ring on a dial. A press on the dial fixes the mode and a reference percentage, then
 * runs through mouseDragged like any later move; the drag works in percent and valueAt turns that
 * into a model number. Angles are kept in radians, clockwise from 3 o'clock, and become degrees
 * for the graphics layer. The decorators read the arc from the dial, so their drawing follows its
 * start and sweep.
 */
#include <kvui/widgets/dial.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/label.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

namespace KVUi {

namespace {

constexpr double pi = std::numbers::pi;
constexpr float degreesPerRadian = 57.29578f;

// A rectangle moved (not cut) into outer where it fits.
Rect movedInto(Rect r, const Rect& outer) {
  // The far edges are corrected first and the near ones last, so a rectangle too large for outer
  // ends up aligned to its left and top.
  if (r.x2 > outer.x2) r.translate({outer.x2 - r.x2, 0});
  if (r.x1 < outer.x1) r.translate({outer.x1 - r.x1, 0});
  if (r.y2 > outer.y2) r.translate({0, outer.y2 - r.y2});
  if (r.y1 < outer.y1) r.translate({0, outer.y1 - r.y1});
  return r;
}

// The bounding box of r turned about c.
Rect rotatedBox(const Rect& r, double degrees, const Point& c) {
  // The corners are enough, since a turned rectangle reaches furthest at its corners.
  const Matrix m = Matrix::rotation(degrees, c.x, c.y);
  const Point corners[4] = {m.map(r.topLeft()), m.map(r.topRight()), m.map(r.bottomLeft()), m.map(r.bottomRight())};
  Rect box(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
  for (const Point& p : corners) {
    box.x1 = std::min(box.x1, p.x), box.y1 = std::min(box.y1, p.y);
    box.x2 = std::max(box.x2, p.x), box.y2 = std::max(box.y2, p.y);
  }
  return box;
}

Rect centred(const Size& s, const Rect& in) {
  const Point c = in.center();
  return {c.x - s.w / 2, c.y - s.h / 2, c.x + s.w / 2, c.y + s.h / 2};
}

} // namespace

std::ostream& operator<<(std::ostream& os, Dial::Mode m) {
  return os << (m == Dial::Mode::Linear ? "linear" : "circular");
}

std::int64_t Dial::valueAt(const NumberModel& m, double percent) {
  const std::int64_t lo = m.minimum(), hi = m.maximum();
  // NaN gets past clamp, so it is caught first and lands on the minimum.
  double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
  // The span is taken in doubles, as hi - lo could overflow in integers. On 0 to 127, 50 percent
  // gives 63.5 + 0.5, so 64.
  return lo + std::int64_t(std::trunc((double(hi) - double(lo)) * p / 100.0 + 0.5));
}

double Dial::percentOf(const NumberModel& m) {
  const std::int64_t lo = m.minimum(), hi = m.maximum(), v = m.number();
  if (lo == 0 && hi == 100) return double(v);
  // An empty range with the value on it gives 0 / 0, which the next line turns into 0.
  double f = (double(v) - double(lo)) / (double(hi) - double(lo));
  if (std::isnan(f)) f = 0;
  return std::clamp(f, 0.0, 1.0) * 100.0;
}

// The arc starts at 135 degrees, lower left, and sweeps 270 degrees over the top to the lower
// right, leaving a gap at the bottom.
Dial::Dial(std::shared_ptr<NumberModel> model, StyleFlags flags)
    : RangedWidget<Component>(std::move(model), flags), m_start(float(3 * pi / 4)), m_sweep(float(3 * pi / 2)) {
  setStyleType("dial");
  addStyleClass("ui-dial");
  setFocusable(true);
  setMouseOverride(true);
  setKeyOverride(true);
  setWheelOverride(true);
}

Dial::~Dial() { m_modeModel.reset(); }

void Dial::setMode(std::optional<Mode> mode) noexcept {
  // Passing no mode hands the choice back to the mode model, or to Linear if there is none; the
  // stored Circular is then not consulted.
  m_modeSet = mode.has_value();
  m_explicitMode = mode.value_or(Mode::Circular);
}

void Dial::setModeModel(std::shared_ptr<ValueModel> model) { m_modeModel = std::move(model); }

Dial::Mode Dial::mode() const {
  if (m_modeSet) return m_explicitMode;
  if (m_modeModel) return m_modeModel->value().as<Mode>();
  return Mode::Linear;
}

void Dial::applyStyle(const Style& style) {
  RangedWidget<Component>::applyStyle(style);
  style.inset(m_inset, Point(0, 0));
}

Size Dial::computeMinimalSize() {
  Size s = RangedWidget<Component>::computeMinimalSize();
  return {s.w + 2 * m_inset.x, s.h + 2 * m_inset.y};
}

void Dial::paintComponent(Graphics& g) {
  const Rect& b = bounds();
  if (!background() || (flags() & NoBackground)) return;
  const Rect face(b.x1 + m_inset.x, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y);
  // Without a model the first frame is shown.
  const std::uint32_t frame = m_model ? background()->frameIndex(m_model->number(), m_model->minimum(), m_model->maximum()) : 0;
  background()->paintRect(g, face, frame, paintState());
}

double Dial::pointerPercent(const Point& p) const {
  const double w = bounds().width(), h = bounds().height();
  const double cx = w / 2, cy = h / 2;
  // Scaled by half the face in each direction, so that a dial that is not square still reads
  // angles as if it were round.
  const double nx = (p.x - cx) / (cx - m_inset.x), ny = (p.y - cy) / (cy - m_inset.y);
  // Measured from the middle of the arc, so the top of a default dial is 0 and reads 50 percent.
  // At 3 o'clock the angle is -270, wrapped to 90, and 90 / 270 + 0.5 gives about 83 percent.
  double a = std::atan2(ny, nx) - (double(m_start) + double(m_sweep) / 2);
  if (std::isnan(a)) return 0;
  while (a >= pi) a -= 2 * pi;
  while (a < -pi) a += 2 * pi;
  const double half = double(m_sweep) / 2;
  // In the gap the nearer end wins: just past the arc's end is 100, just before its start is 0.
  if (a > half) return 100;
  if (a < -half) return 0;
  return (a / double(m_sweep) + 0.5) * 100;
}

void Dial::mousePressed(MouseEvent& e) {
  if (e.button != 1) return;
  beginEdit();
  // A control click sets the default number and ends the edit at once, so no drag follows.
  if (e.state.isControl()) {
    if (m_model) {
      EditScope scope(*this);
      m_changed = false;
      m_model->setNumber(m_model->defaultNumber());
    }
    endEdit();
    return;
  }
  Mode m = mode();
  // Alt swaps the mode for this gesture alone; m_gestureMode keeps it even if the key is let go
  // during the drag.
  if (e.state.isAlt() && !(m_flags.flags & NoAltSwitch)) m = m == Mode::Circular ? Mode::Linear : Mode::Circular;
  if (m == Mode::Circular) {
    m_reference = pointerPercent(pointFromParent(e.point));
  } else {
    // Linear starts from the current value, so the press itself brings no jump, while circular
    // above goes straight to the pointer.
    m_reference = m_model ? percentOf(*m_model) : 0;
    m_sensitivity = sensitivityFor(e.state);
    m_gestureState = e.state;
    m_gestureButton = e.button;
  }
  // Cleared so that the call below is not taken for a repeat of the last point of an earlier drag.
  m_last = Point(-1, -1);
  m_press = e.point;
  m_gestureMode = m;
  mouseDragged(e);
}

void Dial::mouseDragged(MouseEvent& e) {
  if (!editing() || e.point == m_last) return;
  double target;
  if (m_gestureMode == Mode::Linear) {
    // Up and right both raise the value, and opposite moves cancel out.
    const double d = (m_press.y - e.point.y) + (e.point.x - m_press.x);
    if (e.button != m_gestureButton || !(e.state == m_gestureState)) {
      const double s = sensitivityFor(e.state);
      // Shifts the reference so that a new sensitivity does not make the value jump. With d 40,
      // reference 50 and sensitivity going from 0.5 to 0.1, the reference becomes 66 and the
      // target stays 70.
      m_reference += (m_sensitivity - s) * d;
      m_sensitivity = s;
      m_gestureState = e.state;
      m_gestureButton = e.button;
    }
    target = d * m_sensitivity + m_reference;
  } else {
    const double p = std::clamp(pointerPercent(pointFromParent(e.point)), 0.0, 100.0);
    // A leap of more than half the range means the pointer has crossed the gap. From 95 to 3 the
    // target is held at 100, and the reference stays at 95 until the pointer comes back within 50
    // of it.
    if (m_reference - p > 50) {
      target = 100;
    } else if (p - m_reference > 50) {
      target = 0;
    } else {
      target = p;
      m_reference = p;
    }
  }
  if (m_model) {
    m_changed = false;
    // valueAt clamps the target but the linear reference is not clamped, so a drag past the end
    // has to come back the same distance before the value moves.
    m_model->setNumber(valueAt(*m_model, target));
  }
  m_last = e.point;
}

void Dial::mouseReleased(MouseEvent&) { endEdit(); }

MovieBitmap::MovieBitmap(std::shared_ptr<NumberModel> model, StyleFlags flags)
    : RangedWidget<Component>(std::move(model), flags) {
  setStyleType("moviebitmap");
  addStyleClass("ui-moviebitmap");
}

MovieBitmap::~MovieBitmap() = default;

void MovieBitmap::paintComponent(Graphics& g) {
  if (!background()) {
    RangedWidget<Component>::paintComponent(g);
    return;
  }
  Size s = background()->size();
  // A background with no size of its own fills the whole widget.
  if (s.w == 0 && s.h == 0) s = bounds().size();
  const Rect r = centred(s, bounds());
  if (flags() & NoBackground) return;
  const std::uint32_t frame = m_model ? background()->frameIndex(m_model->number(), m_model->minimum(), m_model->maximum()) : 0;
  background()->paintRect(g, r, frame, paintState());
}

DialLabelDecorator::DialLabelDecorator() = default;
DialLabelDecorator::~DialLabelDecorator() = default;

void DialLabelDecorator::attach(Component* c) {
  auto* d = dynamic_cast<Dial*>(c);
  // Labels added by hand before attaching take precedence; the model's options are used when there
  // are none.
  if (!d || !m_labels.empty() || !d->model()) return;
  for (const Value& v : d->model()->options(0)) m_labels.push_back({KVLib::makeRef<Label>(v.toString(), 0, 0), Size()});
}

void DialLabelDecorator::add(KVLib::Ref<Component> label) { m_labels.push_back({std::move(label), Size()}); }

void DialLabelDecorator::applyStyle(const Style& s) {
  Point inset = s.insetValue(Point(6, 6));
  // Two thirds of the style's inset: the default of 6 puts the arc 4 inside the bounds.
  m_inset = Point(inset.x * 2 / 3, inset.y * 2 / 3);
  s.applyPen(m_pen, Pen::defaultPen());
  for (auto& e : m_labels) {
    Component* label = e.label.get();
    s.element([label](const Style& ls) { label->applyStyle(ls); }, "label", "", "ui-label");
  }
}

double DialLabelDecorator::angleOf(const Dial& d, std::size_t index) const {
  // The labels span the arc from end to end: four on 270 degrees stand 90 apart. The lower limit
  // of 1 keeps a single label from dividing by zero and puts it at the start.
  const double step = double(d.arcSweep()) / std::max(1.0, double(m_labels.size()) - 1);
  return (double(d.arcStart()) + step * double(index)) * double(degreesPerRadian);
}

void DialLabelDecorator::paintBefore(Component& c, Graphics& g) {
  auto* d = dynamic_cast<Dial*>(&c);
  if (!d) return;
  const Rect& b = c.bounds();
  const Rect arc(b.x1 + m_inset.x, b.y1 + m_inset.y, b.x2 - m_inset.x, b.y2 - m_inset.y);
  g.setPen(m_pen);
  g.paintArc(arc, d->arcStart() * degreesPerRadian, (d->arcStart() + d->arcSweep()) * degreesPerRadian, Graphics::Stroke);
  const Point centre = arc.center();
  for (std::size_t i = 0; i < m_labels.size(); ++i) {
    auto& e = m_labels[i];
    // Measured at the first paint and then kept; an empty size stands for not yet measured.
    if (e.size.w == 0 && e.size.h == 0) e.size = e.label->minimalSize();
    // A strip 10 high between the arc and the right edge, at 3 o'clock. Turned to the label's
    // angle, its bounding box gives the spot to centre the label on, and movedInto keeps the label
    // within the dial.
    const Rect band(arc.x2, centre.y - 5, b.x2, centre.y + 5);
    const Rect box = rotatedBox(band, angleOf(*d, i), centre);
    e.label->setBounds(movedInto(centred(e.size, box), b), true, true);
    e.label->paintAll(g);
  }
}

DialTitleDecorator::DialTitleDecorator(KVLib::Ref<Component> title) : m_title(std::move(title)) {}
DialTitleDecorator::~DialTitleDecorator() = default;

void DialTitleDecorator::applyStyle(const Style& s) {
  if (!m_title) return;
  Component* title = m_title.get();
  s.element(
      [title](const Style& t) { t.element([title](const Style& ls) { title->applyStyle(ls); }, "label", "", "ui-label"); },
      "", "", "title");
}

void DialTitleDecorator::paintBefore(Component& c, Graphics& g) {
  if (!m_title || !dynamic_cast<Dial*>(&c)) return;
  const Size s = m_title->minimalSize();
  const Rect& b = c.bounds();
  const double x = b.center().x - s.w / 2;
  // Centred on the bottom edge, which is where the default arc has its gap.
  m_title->setBounds(Rect(x, b.y2 - s.h, x + s.w, b.y2), true, true);
  m_title->paintAll(g);
}

DialModulationDecorator::DialModulationDecorator(Component& c, std::shared_ptr<NumberModel> modulation)
    : RangedModulationDecorator(c, std::move(modulation)) {}

DialModulationDecorator::~DialModulationDecorator() = default;

void DialModulationDecorator::applyStyle(const Style& s) { m_background = s.backgroundValue({}); }

void DialModulationDecorator::paintModulation(Component& c, Graphics& g, std::int64_t modulation, std::int64_t base,
                                              std::int64_t minimum, std::int64_t maximum) {
  auto* d = dynamic_cast<Dial*>(&c);
  if (!d || !m_background) return;
  const Rect image = centred(m_background->size(), c.bounds());
  const Point pivot = image.center();
  double f = (double(base) - double(minimum)) / (double(maximum) - double(minimum));
  // Covers a modulation range with no width, where 0 / 0 would otherwise reach the angle.
  if (std::isnan(f)) f = 0;
  const double baseAngle = double(d->arcStart()) + double(d->arcSweep()) * std::clamp(f, 0.0, 1.0);
  const std::uint8_t state = c.paintState();
  // The film strip turns clockwise from 3 o'clock; the graphics layer rotates in degrees.
  if (modulation >= base) {
    // Turned by the base angle, so the strip starts at the dial's own position and the frame shows
    // how far the modulation lies above it.
    Graphics::TransformScope t(g, Matrix::rotation(baseAngle * double(degreesPerRadian), pivot.x, pivot.y));
    m_background->paintRect(g, image, m_background->frameIndex(modulation - base, minimum, maximum), state);
  } else {
    const double turn = (double(d->arcStart()) + double(d->arcSweep()) - baseAngle) * double(degreesPerRadian);
    // Flips x about the vertical line through the pivot: with the pivot at 50, a point at 60 lands
    // on 40.
    const Matrix mirror{-1, 0, 0, 1, 2 * pivot.x, 0};
    Graphics::TransformScope t(g, mirror.then(Matrix::rotation(turn, pivot.x, pivot.y)));
    m_background->paintRect(g, image, m_background->frameIndex(base - modulation, minimum, maximum), state);
  }
}

} // namespace KVUi
