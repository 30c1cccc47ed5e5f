/*
 * Draws an envelope as one path through a row of points and lets the mouse drag them. Each point
 * has optional number models for level, time and curve, which hold the state. When one of them
 * changes, the cached path is dropped, and the next paint rebuilds it together with m_positions,
 * which the boxes, hit tests and drags use. resized() must have set the segment width, the sustain
 * gap and the baseline before that. A drag is reported as begin, changes and end of an edit, with
 * m_gesturePoint naming the point during each report.
 */
#include <kvplug/uix/views/envview.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::Uix {

using KVUi::NumberModel;

namespace {

constexpr double boxSize = 10;

// Two distinct models count as equal while their numbers agree. Null equals null, but not a model.
bool sameModel(const std::shared_ptr<NumberModel>& a, const std::shared_ptr<NumberModel>& b) {
  if (a == b) return true;
  return a && b && a->number() == b->number();
}

// The model's place in its range, 0 to 1; 0 for an empty range.
double fractionOf(const NumberModel& m) noexcept {
  // Converting before subtracting keeps a very wide integer range from overflowing.
  const double lo = double(m.minimum()), hi = double(m.maximum());
  if (hi == lo) return 0;
  return std::clamp((double(m.number()) - lo) / (hi - lo), 0.0, 1.0);
}

// The second test covers a range that runs backwards. -64 to 63 crosses zero, 0 to 127 and -10 to
// -1 do not.
bool crossesZero(const NumberModel* m) noexcept {
  if (!m) return false;
  const auto lo = m->minimum(), hi = m->maximum();
  return (lo < 0 && hi >= 0) || (hi < 0 && lo >= 0);
}

} // namespace

bool operator==(const EnvView::Point& a, const EnvView::Point& b) {
  return sameModel(a.level, b.level) && sameModel(a.time, b.time) && sameModel(a.curve, b.curve);
}

// m_positions gets one entry per point at once, so indexing it is valid before the first paint. A
// negative sustain index means no sustain point, and a nominal height of 0 stands for 30.
EnvView::EnvView(std::vector<Point> points, std::int32_t sustainIndex, double nominalHeight)
    : m_points(std::move(points)), m_positions(m_points.size()), m_sustain(sustainIndex),
      m_nominalHeight(nominalHeight == 0 ? 30 : nominalHeight) {
  setStyleType("env-view");
  setMouseOverride(true);
  // Visible on the editor's dark panels until a skin says otherwise.
  const KVUi::Color lines[3] = {{200, 200, 200, 255}, {235, 235, 235, 255}, {150, 200, 255, 255}};
  const KVUi::Color boxes[3] = {{170, 170, 170, 255}, {255, 255, 255, 255}, {150, 200, 255, 255}};
  // The index is the state chosen in paintComponent: 0 at rest, 1 hovered, 2 pressed.
  for (int st = 0; st < 3; ++st) {
    m_linePens[st] = KVUi::Pen(KVLib::makeRef<KVUi::SolidColor>(lines[st]), KVUi::LineStyle::solid(), 1);
    m_pointFills[st] = KVLib::makeRef<KVUi::SolidColor>(boxes[st]);
  }
  // One level that crosses zero puts the baseline of the whole view in the middle. This is settled
  // once, here.
  m_bipolar = std::any_of(m_points.begin(), m_points.end(), [](const Point& p) { return crossesZero(p.level.get()); });
  for (const Point& p : m_points)
    for (const auto* m : {&p.level, &p.time, &p.curve})
      if (*m)
        m_listening.push_back((*m)->addListener(KVUi::ValueChangedTag, [this](const KVUi::ValueModelEvent&) {
          dropCurve();
          repaint();
        }));
}

EnvView::~EnvView() = default;

// For levels, lo is the bottom edge and hi the top, although y grows downwards: a quarter of the
// way from 100 to 20 is 80. A missing model stays at lo.
double EnvView::map(const NumberModel* m, double lo, double hi) noexcept {
  if (!m) return lo;
  return lo + (hi - lo) * fractionOf(*m);
}

// The inverse of map: with a model from 0 to 127 and an axis from 100 to 20, the coordinate 60
// gives t = 0.5 and the number 64.
void EnvView::setFrom(NumberModel* m, double c, double lo, double hi) {
  if (!m) return;
  double t = (c - lo) / (hi - lo);
  // An axis of zero length gives an infinity or NaN. NaN would pass through the clamp and make the
  // integer conversion undefined.
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  const double lo_ = double(m->minimum()), hi_ = double(m->maximum());
  m->setNumber(std::int64_t(std::trunc(lo_ + (hi_ - lo_) * t + 0.5)));
}

// m_positions stays as it is, so until the next paint hit tests go by the points last drawn.
void EnvView::dropCurve() { m_curve.reset(); }

void EnvView::applyStyle(const KVUi::Style& style) {
  Widget<>::applyStyle(style);
  const KVUi::Point before = m_margins;
  style.inset(m_margins, KVUi::Point(2, 2));
  style.element(
      [this](const KVUi::Style& s) {
        for (std::uint16_t st = 0; st < 3; ++st) {
          // The present fill and pen are passed as defaults, so a state the skin leaves out keeps
          // its look.
          const KVLib::Ref<KVUi::Brush> fill = m_pointFills[st];
          const KVUi::Pen pen = m_linePens[st];
          s.fillBrush(m_pointFills[st], fill, st);
          s.applyPen(m_linePens[st], pen, st);
          // A point size only where the skin gives one for that very state.
          m_pointSizes[st] = -1;
          s.spacing(m_pointSizes[st], -1, st | KVUi::Style::singleState);
        }
      },
      "env", "", std::vector<std::string>{});
  // States without a size hold -1 and drop out because the search starts at 0. Sizes of -1, 6 and
  // 8 give a radius of 4, by which repaint areas are widened.
  double largest = 0;
  for (double s : m_pointSizes) largest = std::max(largest, s);
  m_pointRadius = 0.5 * largest;
  dropCurve();
  // The margins enter both the minimal size and the layout, and the bounds have not changed, so
  // resized() has to be called by hand.
  if (!(before == m_margins)) {
    invalidate(true);
    resized();
  }
}

void EnvView::resized() {
  const KVUi::Rect& b = bounds();
  double w = b.width() - 2 * m_margins.x;
  const double h = b.height() - 2 * m_margins.y;
  const double top = b.y1 + m_margins.y;
  m_baseline = m_bipolar ? top + h / 2 : top + h;
  const std::size_t n = m_points.size();
  // A sustain point reserves a tenth of the width for its flat stretch, and the rest is split
  // between the points. For a width of 200 and five points, the gap is 20 and a segment at most
  // 45; without sustain it is 40.
  if (m_sustain >= 0 && std::size_t(m_sustain) < n) {
    m_sustainGap = 0.1 * w;
    w -= m_sustainGap;
    m_segmentWidth = n > 1 ? w / double(n - 1) : w;
  } else {
    m_sustainGap = 0;
    m_segmentWidth = n > 0 ? w / double(n) : w;
  }
  dropCurve();
}

// A bipolar view gets the nominal height above and below the baseline. Four points with margins of
// 2 and a height of 30 then need 124 by 64.
KVUi::Size EnvView::computeMinimalSize() {
  const KVUi::Size own = Widget<>::computeMinimalSize();
  const double w = 30.0 * double(m_points.size()) + 2 * m_margins.x;
  const double h = 2 * m_margins.y + (m_bipolar ? 2 : 1) * m_nominalHeight;
  return {std::max(own.w, w), std::max(own.h, h)};
}

// The state selects only the pen, so hovering and pressing reuse the cached path.
void EnvView::paintEnvelope(KVUi::Graphics& g, std::uint8_t state) {
  if (m_points.empty()) return;
  if (!m_curve) {
    const KVUi::Rect& b = bounds();
    const double top = b.y1 + m_margins.y, bottom = b.y2 - m_margins.y;
    KVUi::Path path;
    double x = b.x1 + m_margins.x;
    double y = map(m_points[0].level.get(), bottom, top);
    m_positions.assign(m_points.size(), {});
    m_positions[0] = {x, y};
    if (m_anchored && m_baseline != y) {
      path.moveTo({x, m_baseline});
      path.lineTo({x, y});
    } else {
      path.moveTo({x, y});
    }
    for (std::size_t i = 1; i < m_points.size(); ++i) {
      const Point& prev = m_points[i - 1];
      const double py = y;
      // The flat stretch follows the sustain point. For an index of -1 this would need i = 0,
      // which the loop does not reach.
      if (std::int64_t(i) == std::int64_t(m_sustain) + 1) {
        x += m_sustainGap;
        path.lineTo({x, py});
      }
      const double sx = x;
      // The time belongs to the point where the segment starts. Without one the segment has no
      // width and the level jumps.
      x = sx + (prev.time ? m_segmentWidth * fractionOf(*prev.time) : 0);
      y = map(m_points[i].level.get(), bottom, top);
      // Without a bend model the segment is straight (0.5).
      const double m = prev.curve ? 0.05 + (0.95 - 0.05) * fractionOf(*prev.curve) : 0.5;
      // From (0, 100) to (40, 20), a factor of 0.05 puts the control point at (2, 24), so the
      // level moves early; 0.95 puts it at (38, 96), so it moves late.
      path.quadTo({sx + (x - sx) * m, y + (py - y) * m}, {x, y});
      m_positions[i] = {x, y};
    }
    if (m_anchored && y != m_baseline) path.lineTo({x, m_baseline});
    m_curve = std::move(path);
  }
  g.setPen(m_linePens[std::min<std::uint8_t>(state, 2)]);
  g.paintPath(*m_curve, KVUi::Graphics::Stroke);
}

// A point can be dragged up and down by its own level and sideways by the time of the point before
// it; the first has no such predecessor.
bool EnvView::editable(std::size_t i) const noexcept {
  return m_points[i].level || (i > 0 && m_points[i - 1].time);
}

KVUi::Rect EnvView::pointBox(std::int32_t i) const noexcept {
  const KVUi::Point& p = m_positions[std::size_t(i)];
  return {p.x - boxSize / 2, p.y - boxSize / 2, p.x + boxSize / 2, p.y + boxSize / 2};
}

void EnvView::paintComponent(KVUi::Graphics& g) {
  Widget<>::paintComponent(g);
  const std::uint8_t state = m_pressed >= 0 ? 2 : m_hovered >= 0 ? 1 : 0;
  // A disabled view shows no curve and offers no points.
  if (!isEnabled()) return;
  paintEnvelope(g, state);
  auto box = [&](std::int32_t i, std::uint8_t st) {
    if (!m_pointFills[st]) return;
    g.setFill(m_pointFills[st]);
    g.paintRect(pointBox(i), KVUi::Graphics::Fill);
  };
  // The hovered point is left out here and drawn last, so that it lies on top of its neighbours.
  for (std::size_t i = 0; i < m_points.size(); ++i)
    if (editable(i) && std::int32_t(i) != m_hovered) box(std::int32_t(i), 0);
  if (m_hovered >= 0 && std::size_t(m_hovered) < m_points.size()) box(m_hovered, state);
}

// Where boxes overlap, the lowest index wins.
std::int32_t EnvView::hitTest(const KVUi::Point& p) const noexcept {
  for (std::size_t i = 0; i < m_positions.size(); ++i)
    if (pointBox(std::int32_t(i)).contains(p)) return std::int32_t(i);
  return -1;
}

// Accepts -1, so callers can pass "no point" unchecked.
void EnvView::repaintPoint(std::int32_t i) {
  if (i < 0 || std::size_t(i) >= m_positions.size()) return;
  repaintRect(pointBox(i).grown(m_pointRadius));
}

// The point is set before listeners run, so they can ask which one is meant. The guard resets it
// to -1 even if a listener throws.
void EnvView::deliverFor(std::int32_t point, std::uint64_t tag) {
  m_gesturePoint = point;
  struct Reset {
    std::int32_t& p;
    ~Reset() { p = -1; }
  } reset{m_gesturePoint};
  if (tag == KVUi::Tags::editBegin) beginEdit();
  else if (tag == KVUi::Tags::editEnd) endEdit();
  else deliver(tag);
}

void EnvView::mousePressed(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  m_pressed = hitTest(e.point);
  if (m_pressed < 0) return;
  deliverFor(m_pressed, KVUi::Tags::editBegin);
  repaintPoint(m_pressed);
}

void EnvView::mouseDragged(KVUi::MouseEvent& e) {
  if (m_pressed < 0) {
    mouseMoved(e);
    return;
  }
  const std::size_t i = std::size_t(m_pressed);
  const KVUi::Rect& b = bounds();
  if (i > 0) {
    double lo = m_positions[i - 1].x;
    // Mirrors the gap paintEnvelope inserts; without it the point after the sustain point would
    // jump when grabbed.
    if (std::int64_t(i) == std::int64_t(m_sustain) + 1) lo += m_sustainGap;
    setFrom(m_points[i - 1].time.get(), e.point.x, lo, lo + m_segmentWidth);
  }
  setFrom(m_points[i].level.get(), e.point.y, b.y2 - m_margins.y, b.y1 + m_margins.y);
  // The neighbours' boxes bound what the segments on both sides can have covered.
  const std::int32_t first = std::max<std::int32_t>(m_pressed - 1, 0);
  const std::int32_t last = std::min<std::int32_t>(m_pressed + 1, std::int32_t(m_positions.size()) - 1);
  KVUi::Rect area = pointBox(first).grown(m_pointRadius);
  area.unite(pointBox(last).grown(m_pointRadius));
  // Full height, since the level can move the point anywhere between the margins.
  area.y1 = b.y1;
  area.y2 = b.y2;
  repaintRect(area);
  // Sent after the models are set, so listeners read the new numbers.
  deliverFor(m_pressed, KVUi::Tags::editChange);
}

void EnvView::mouseReleased(KVUi::MouseEvent& e) {
  if (e.button != 1 || m_pressed < 0) return;
  const std::int32_t i = m_pressed;
  // Cleared before the report, so listeners already see the press as over.
  m_pressed = -1;
  deliverFor(i, KVUi::Tags::editEnd);
  repaintPoint(i);
}

void EnvView::mouseMoved(KVUi::MouseEvent& e) {
  const std::int32_t hit = hitTest(e.point);
  if (hit == m_hovered) return;
  const std::int32_t old = m_hovered;
  m_hovered = hit;
  repaintPoint(old);
  repaintPoint(hit);
}

} // namespace KVPlug::Uix
