/*
 * Paints an arc over a component from the modulation value to the dial's current value.
 * applyStyle() chooses the pen; paintAfter() works out the box and both angles and keeps the path
 * until a value, the box or the style changes. A component that is no dial gets its whole bounds,
 * a span of 270 degrees from 135, and 0 as the dial value.
 */
#include <omengine/ui/modarcdecorator.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/widgets/dial.h>

#include <string>
#include <vector>

namespace OMEngine::Ui {

namespace {

constexpr double degreesPerRadian = 57.295776;

KVUi::Pen fallbackPen() {
  const KVUi::Pen& d = KVUi::Pen::defaultPen();
  return KVUi::Pen(d.brush, d.style, 4.0);
}

} // namespace

Dial2DModDecorator::Dial2DModDecorator(std::shared_ptr<KVUi::NumberModel> modulation)
    : m_model(std::move(modulation)), m_pen(KVUi::Pen::defaultPen()) {}

Dial2DModDecorator::~Dial2DModDecorator() = default;

void Dial2DModDecorator::applyStyle(const KVUi::Style& s) {
  const KVUi::Pen fallback = fallbackPen();
  // Set before the lookup, so no pen of an earlier style remains if the callback is not called.
  m_pen = fallback;
  s.element([&](const KVUi::Style& sub) {
    if (!sub.applyPen(m_pen, fallback)) m_pen = fallback;
  }, "modulation", "", std::vector<std::string>{});
  m_geometry.reset();  // the pen's width shapes the box
}

void Dial2DModDecorator::paintAfter(KVUi::Component& c, KVUi::Graphics& g) {
  if (!m_model) return;
  const KVUi::Rect& b = c.bounds();
  KVUi::Rect box = b;
  double start = 135, sweep = 270;
  std::int64_t dialValue = 0;
  if (auto* dial = dynamic_cast<KVUi::Dial*>(&c)) {
    const KVUi::Point& inset = dial->inset();
    const double half = m_pen.width / 2;
    // Half the pen's width keeps the stroke inside: width 4 and inset 3 turn 0..40 into 5..35.
    box = KVUi::Rect(b.x1 + inset.x + half, b.y1 + inset.y + half, b.x2 - inset.x - half, b.y2 - inset.y - half);
    start = double(dial->arcStart()) * degreesPerRadian;
    sweep = double(dial->arcSweep()) * degreesPerRadian;
    if (dial->model()) dialValue = dial->model()->number();
  }
  const std::int64_t value = m_model->number();
  // The value alone would leave the arc stale after the dial moves or the component resizes.
  if (m_geometry && (value != m_lastValue || dialValue != m_lastDialValue || !(m_geometry->box == box)))
    m_geometry.reset();
  m_lastValue = value;
  m_lastDialValue = dialValue;
  if (!m_geometry) {
    const double lo = double(m_model->minimum()), hi = double(m_model->maximum());
    // Both values are measured on the modulation model's range. For 0..100 with start 135 and
    // sweep 270, 50 gives 270 degrees and 75 gives 337.5. An empty range gives start instead of a
    // division by zero.
    auto angle = [&](std::int64_t v) { return hi > lo ? start + (double(v) - lo) / (hi - lo) * sweep : start; };
    Geometry geo{box, angle(value), angle(dialValue)};
    m_arc = KVUi::Path();
    m_arc.arc(box, geo.from, geo.to, geo.from < geo.to);
    m_geometry = geo;
    ++m_builds;
  }
  g.setPen(m_pen);
  g.paintPath(m_arc, KVUi::Graphics::Stroke);
}

} // namespace OMEngine::Ui
