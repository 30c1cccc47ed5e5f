/*
 * Draws a sequence as bars, with a spline and its knots on top if it has any, and edits it with
 * the mouse. A press opens an edit, drag() clamps the pointer to the content and hands it to
 * dragSteps or dragKnots, and the release closes the edit. Where the sequence is a SeqSequence,
 * step values are stored as signed bytes in parameters looked up at each access. idle() fetches
 * the playback positions separately and repaints when they have moved.
 */
#include <kvplug/uix/views/seqview.h>

#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::Uix {

using KVUi::Point;
using KVUi::Rect;
using Modulation::Curve;

// The mask wraps the index, so 18 reads step 2 of 16. This holds only if the number of steps is a
// power of two. The check for an empty vector comes first because size() - 1 would wrap around.
double SeqSequence::value(std::size_t i) const {
  const auto& v = parameters().steps.values;
  if (v.empty()) throw std::out_of_range("invalid vector subscript");
  return v[i & (v.size() - 1)] / 127.0;
}

void SeqSequence::set_value(std::size_t i, double v) {
  auto& steps = parameters().steps.values;
  if (steps.empty()) throw std::out_of_range("invalid vector subscript");
  // Cuts towards zero: 0.5 becomes 63 and reads back as about 0.496. The clamp leaves -128 out,
  // which keeps both signs symmetrical, and non-finite input becomes 0 because converting it to an
  // integer is undefined.
  const double t = std::isfinite(v) ? std::clamp(std::trunc(v * 127), -127.0, 127.0) : 0.0;
  steps[i & (steps.size() - 1)] = std::int8_t(t);
}

namespace {

// Asks the function at each access and keeps no reference, so the parameters may move between
// calls.
class FoundSequence final : public SeqSequence {
public:
  explicit FoundSequence(std::function<Curve::Sequence&()> find) : m_find(std::move(find)) {}
  Curve::Sequence& parameters() const override { return m_find(); }

private:
  std::function<Curve::Sequence&()> m_find;
};

KVUi::Pen pen(KVUi::Color c, double width, bool dashed = false) {
  KVUi::LineStyle style = dashed ? KVUi::LineStyle{{1, 1}} : KVUi::LineStyle::solid();
  return KVUi::Pen(KVLib::makeRef<KVUi::SolidColor>(c), style, width);
}

} // namespace

std::shared_ptr<SeqSequence> make_sequence(std::function<Curve::Sequence&()> find) {
  return std::make_shared<FoundSequence>(std::move(find));
}

// fixedCount affects only the minimal width. A value height of 0 stands for 127.
SeqView::SeqView(std::shared_ptr<Sequence> sequence, std::optional<std::size_t> fixedCount, PositionSource positions,
                 double valueHeight)
    : m_sequence(std::move(sequence)), m_fixedCount(fixedCount), m_source(std::move(positions)),
      m_valueHeight(valueHeight == 0 ? 127 : valueHeight) {
  addStyleClass("sequence-view");
  setMouseOverride(true);
  setWheelOverride(true);
  setWantsIdle(true);
  m_grid = pen(KVUi::Color(255, 255, 255, 255), 0.5, true);
  m_step = pen(KVUi::Color(200, 200, 200, 255), 1);
  m_spline = pen(KVUi::Color(150, 200, 255, 255), 1);
  m_knot = pen(KVUi::Color(255, 255, 255, 255), 1);
  m_playback = pen(KVUi::Color(255, 255, 255, 255), 0.5, true);
}

// The parameters are referenced and must outlive the view. The explicit return type matters:
// without it the lambda would return a copy.
SeqView::SeqView(Curve::Sequence& params, std::optional<std::size_t> fixedCount, PositionSource positions,
                 double valueHeight)
    : SeqView(make_sequence([&params]() -> Curve::Sequence& { return params; }), fixedCount, std::move(positions),
              valueHeight) {}

SeqView::~SeqView() = default;

Rect SeqView::contentRect() const noexcept {
  const Rect& b = bounds();
  return Rect(b.x1 + m_padding.x, b.y1 + m_padding.y, b.x2 - m_padding.x, b.y2 - m_padding.y);
}

// The height of the value 1, and also the distance of the baseline from the top.
double SeqView::half() const {
  const Rect c = contentRect();
  return m_sequence->signed_values() ? c.height() / 2 : c.height();
}

// Maps a knot from domain and range to pixels, with y turned over. For a domain of 0 to 1, a range
// of -1 to 1 and a content of 200 by 100, the knot (0.25, 0.5) lies 50 from the left and 25 from
// the top. An empty domain or range gives 0 instead of a division by zero.
Point SeqView::knotPoint(std::size_t i) const {
  const Rect c = contentRect();
  const auto k = m_sequence->knot(i);
  const auto d = m_sequence->domain(), r = m_sequence->range();
  const double x = d.second != d.first ? (k.x - d.first) / (d.second - d.first) : 0;
  const double y = r.second != r.first ? (r.second - k.y) / (r.second - r.first) : 0;
  return {c.x1 + x * c.width(), c.y1 + y * c.height()};
}

void SeqView::applyStyle(const KVUi::Style& style) {
  Widget<>::applyStyle(style);
  style.inset(m_padding, Point(2, 2));
  style.spacing(m_spacing, 1);
  auto read = [&style](const char* name, KVUi::Pen& out) {
    // A copy, because out is overwritten while def serves as its fallback.
    const KVUi::Pen def = out;
    style.element([&](const KVUi::Style& s) { s.applyPen(out, def); }, name, "", std::vector<std::string>{});
  };
  read("grid", m_grid);
  read("step", m_step);
  read("spline", m_spline);
  read("knot", m_knot);
  read("playback", m_playback);
  // The picture was drawn with the former grid pen, and its key does not include the style.
  m_gridPicture = nullptr;
}

// Uses the resolution rather than the current size, so changing the step count does not alter the
// minimal width. 64 steps with a spacing and step width of 1 and a padding of 2 need 132.
KVUi::Size SeqView::computeMinimalSize() {
  const double count = double(m_fixedCount ? *m_fixedCount : m_sequence->resolution());
  const KVUi::Size own = Widget<>::computeMinimalSize();
  return {std::max(own.w, (m_spacing + m_step.width) * count + 2 * m_padding.x),
          std::max(own.h, m_valueHeight + 2 * m_padding.y)};
}

void SeqView::paintComponent(KVUi::Graphics& g) {
  Widget<>::paintComponent(g);
  const Rect c = contentRect();
  const bool isSigned = m_sequence->signed_values();
  const double e = half(), base = c.y1 + e, w = c.width();
  if (isSigned && c.width() > 0 && c.height() > 0) {
    // The dashed grid costs more than everything else: kept as a picture until the size, the
    // scale or the style changes.
    const Point scale = g.scale();
    const GridKey key{c.width(), c.height(), scale.x, scale.y};
    if (!m_gridPicture || !(key == m_gridKey)) {
      // One unit larger on each side, so the strokes along the edge are not cut in half; drawing
      // it back starts one unit further out.
      KVUi::Graphics off(c.width() + 2, c.height() + 2, 0, scale);
      off.setPen(m_grid);
      const double h = c.height() / 2;
      const Point lines[4] = {{1, 1 + h}, {1 + w, 1 + h}, {1 + w / 2, 1}, {1 + w / 2, 1 + c.height()}};
      off.drawLines(lines, 2);
      off.paintRect(Rect(1, 1, 1 + w, 1 + c.height()), KVUi::Graphics::Stroke);
      m_gridPicture = off.toBitmap();
      m_gridKey = key;
    }
    g.drawBitmap(*m_gridPicture, Rect(c.x1 - 1, c.y1 - 1, c.x2 + 1, c.y2 + 1), Point(0, 0));
  }
  const std::size_t n = std::size_t(m_sequence->size());
  if (n == 0) return;
  const bool spline = m_sequence->knot_count() > 0;
  double b, p;
  // With no more than one unit per bar, the bars touch and the spacing is dropped. Otherwise a
  // width of 100 with 16 bars and a spacing of 1 gives bars of 5.3125 every 6.3125 units, the last
  // ending exactly at 100.
  if (w <= double(n)) {
    b = p = w / double(n);
  } else {
    b = (w - double(n - 1) * m_spacing) / double(n);
    p = b + m_spacing;
  }
  // Under a spline the bars are drawn at half their alpha (cheaper than a half-opacity layer).
  KVLib::Ref<KVUi::Brush> barBrush = m_step.brush;
  if (spline && barBrush) {
    KVUi::Color c0 = barBrush->color();
    c0.a = std::uint8_t(c0.a / 2);
    barBrush = KVLib::makeRef<KVUi::SolidColor>(c0);
  }
  // Each bar is a vertical line whose pen is as wide as the bar, which is why x below is the bar's
  // middle.
  g.setPen(KVUi::Pen(barBrush, m_step.style, b));
  // All bars in one stroke.
  std::vector<Point> bars;
  bars.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = c.x1 + b / 2 + double(i) * p;
    bars.push_back({x, base});
    bars.push_back({x, base - m_sequence->value(i) * e});
  }
  g.drawLines(bars.data(), n);
  if (spline) {
    const auto d = m_sequence->domain(), r = m_sequence->range();
    std::vector<Point> curve;
    // One curve point per device pixel across the width.
    const auto count = std::size_t(std::max(0.0, std::round(w * g.scale().x)));
    m_sequence->interpolate(count, [&](ReadOnlySequence::CurvePoint q) {
      const double x = d.second != d.first ? (q.x - d.first) / (d.second - d.first) : 0;
      const double y = r.second != r.first ? (r.second - q.y) / (r.second - r.first) : 0;
      curve.push_back({c.x1 + x * w, c.y1 + y * c.height()});
    });
    if (curve.size() > 1) {
      g.setPen(m_spline);
      g.paintPolyline(curve.data(), curve.size(), KVUi::Graphics::Stroke);
    }
    for (std::size_t i = 0; i < m_sequence->knot_count(); ++i) {
      const Point k = knotPoint(i);
      KVUi::Pen kp = m_knot;
      if (m_selected && *m_selected == i) kp.width *= 2;
      g.setPen(kp);
      g.paintEllipse(Rect(k.x - 5, k.y - 5, k.x + 5, k.y + 5), KVUi::Graphics::Stroke);
    }
  }
  if (!m_positions.empty()) {
    g.setPen(m_playback);
    for (float pos : m_positions) {
      const Point line[2] = {{c.x1 + pos * w, c.y1}, {c.x1 + pos * w, c.y2}};
      g.drawLines(line, 1);
    }
  }
}

void SeqView::mousePressed(KVUi::MouseEvent& e) {
  const bool knots = m_sequence->knot_count() > 0;
  if (!(e.button == 1 || (e.button == 3 && knots))) return;
  if (m_sequence->size() == 0) return;
  // Closes an edit left open by an earlier press, so that begin and end stay paired.
  if (editing()) endEdit();
  m_button = e.button;
  beginEdit();
  // A new gesture must not be joined to the last one by a line, and dragKnots has to pick its knot
  // afresh.
  m_previous.reset();
  m_selected.reset();
  drag(e.point, e.state);
}

void SeqView::mouseDragged(KVUi::MouseEvent& e) {
  // Removing a knot ends the edit during the press, so the rest of that drag does nothing.
  if (!editing()) return;
  drag(e.point, e.state);
}

void SeqView::drag(const Point& p, KVUi::ButtonState state) {
  if (m_sequence->size() == 0) return;
  const Rect c = contentRect();
  // A pointer outside the content goes on editing at the edge. The inner maximum keeps the upper
  // limit from falling below 0, for which clamp is undefined.
  const double dx = std::clamp(p.x - c.x1, 0.0, std::max(0.0, c.width()));
  const double dy = std::clamp(p.y - c.y1, 0.0, std::max(0.0, c.height()));
  if (m_sequence->knot_count() > 0) dragKnots(dx, dy);
  else dragSteps(dx, dy, state);
}

void SeqView::dragSteps(double dx, double dy, KVUi::ButtonState state) {
  const std::size_t n = std::size_t(m_sequence->size());
  const double w = contentRect().width(), e = half();
  if (w <= 0 || e <= 0) return;
  // dx lies between 0 and w, so the index stays within the steps: with 16 steps and a width of
  // 150, 47 gives 4.7 and thus step 5.
  const auto index = std::size_t(std::lround(double(n - 1) * dx / w));
  // Control snaps to quarters: 0.6 becomes 0.5.
  auto quantise = [&](double v) { return state.isControl() ? std::round(v * 4) / 4 : v; };
  const double value = quantise((e - dy) / e);
  m_sequence->set_value(index, value);
  // A fast pointer skips steps between two events, so those in between are filled along a line.
  // From step 2 at 0 to step 5 at 0.9, steps 3 and 4 get 0.3 and 0.6.
  if (m_previous && m_previous->first != index) {
    const auto [from, fromValue] = *m_previous;
    const std::size_t lo = std::min(from, index), hi = std::max(from, index);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const double t = (double(i) - double(from)) / (double(index) - double(from));
      m_sequence->set_value(i, quantise(fromValue + t * (value - fromValue)));
    }
  }
  // With Shift held the starting point stays put, so each move redraws a straight line from there.
  if (!(state.isShift() && m_previous)) m_previous = std::make_pair(index, value);
  repaint();
}

void SeqView::dragKnots(double dx, double dy) {
  const Rect c = contentRect();
  const Point at(c.x1 + dx, c.y1 + dy);
  const std::size_t count = m_sequence->knot_count();
  std::size_t leftOf = 0;
  bool anyLeft = false;
  // Picks a knot only at the start of a gesture; later moves keep it, even when it passes another
  // knot.
  if (!m_selected) {
    for (std::size_t i = 0; i < count; ++i) {
      const Point k = knotPoint(i);
      if (!m_selected && Rect(k.x - 5, k.y - 5, k.x + 5, k.y + 5).contains(at)) m_selected = i;
      if (k.x < at.x) leftOf = i, anyLeft = true;
    }
  }
  // Button 3 removes the knot under the pointer, except the first and the last, and ends the edit
  // without waiting for the release.
  if (m_button == 3) {
    if (m_selected && *m_selected > 0 && *m_selected + 1 < count) {
      m_sequence->remove_knot(*m_selected);
      repaint();
    }
    m_selected.reset();
    endEdit();
    return;
  }
  const auto d = m_sequence->domain(), r = m_sequence->range();
  const float x = float(d.first + (c.width() > 0 ? dx / c.width() : 0) * (d.second - d.first));
  const float y = float(r.second - (c.height() > 0 ? dy / c.height() : 0) * (r.second - r.first));
  // With four knots and the pointer to the right of them all, leftOf + 1 = 4 is limited to 3. The
  // new knot becomes the selected one, so the same drag moves it on.
  if (!m_selected) {
    // After the last knot left of the pointer, and never before the first or after the last.
    const std::size_t at = std::clamp<std::size_t>(anyLeft ? leftOf + 1 : 1, 1, count - 1);
    m_sequence->insert_knot(at, x, y, 0);
    m_selected = at;
  }
  // Dragging moves only the position; the continuity set with the wheel is passed back unchanged.
  const float curvature = m_sequence->knot(*m_selected).continuity;
  if (m_sequence->move_knot(*m_selected, x, y, curvature)) repaint();
}

// Button 3 has already ended its edit in dragKnots. The selection survives the release because the
// wheel acts on it.
void SeqView::mouseReleased(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  if (editing()) endEdit();
  m_previous.reset();
}

void SeqView::mouseWheelMoved(KVUi::MouseWheelEvent& e) {
  // The sequence may have lost knots since the selection was made.
  if (!m_selected || *m_selected >= m_sequence->knot_count()) return;
  // Set before the test for no change, so the event counts as handled even when the value is
  // already at its limit.
  e.handled = true;
  const auto k = m_sequence->knot(*m_selected);
  const float c = e.modifiers.isControl() ? 0.0f : std::clamp(k.continuity + 0.1f * float(e.delta), -1.0f, 1.0f);
  if (c == k.continuity) return;
  EditScope scope(*this);
  if (m_sequence->move_knot(*m_selected, k.x, k.y, c)) repaint();
}

void SeqView::idle() {
  if (!isAttached() || !m_source) return;
  const Positions now = m_source();
  // Stays empty if the source returns neither a number nor a list, which removes the lines last
  // drawn.
  std::vector<float> next;
  if (const float* one = std::get_if<float>(&now)) next = {*one};
  else if (const auto* many = std::get_if<std::vector<float>>(&now)) next = *many;
  // Without this test the view would repaint at each idle call, even with playback at rest.
  if (next == m_positions) return;
  m_positions = std::move(next);
  repaint();
}

} // namespace KVPlug::Uix
