// Dashed axis-aligned strokes drawn as one box over a repeating tile of the dash period. Cairo
// strokes a dash pattern piece by piece, each piece a box of its own; where every dash edge along
// the line falls on a whole device pixel, the pieces cover exactly what one box of the line's
// extent covers under a tile that is opaque on the dashes and clear in the gaps, at a fraction of
// the cost. Everything else goes to cairo's stroke.
#include "platform/cairo/graphics_impl.h"

#include <algorithm>
#include <cmath>

namespace KVUi {

namespace {

// The longest dash period (in device pixels) kept as a tile.
constexpr int kMaxPeriod = 1024;

double unit(std::uint8_t c) { return c * 0.003921569; }

bool whole(double v) { return std::isfinite(v) && std::fabs(v - std::nearbyint(v)) < 1e-7; }

// Cairo keeps coordinates in 24.8 fixed point: the box sides go through the same rounding.
double fixed(double v) { return std::nearbyint(v * 256) / 256; }

} // namespace

bool Graphics::Impl::dashPeriod(double along, std::vector<int>& runs, int& phase) const {
  // A clip with a side inside a pixel blends its share differently from cairo's stroke.
  if (stroke.current || antialias != 1 || lineStyle.cap != 0 || !clipOnPixels) return false;
  if (!(lineWidth > 0) || !std::isfinite(lineWidth) || lineStyle.dashes.empty()) return false;
  runs.clear();
  long period = 0;
  for (double d : lineStyle.dashes) {
    const double px = d * lineWidth * along;
    if (!(d >= 0) || !whole(px) || px > kMaxPeriod) return false;
    runs.push_back(int(std::nearbyint(px)));
    period += runs.back();
  }
  // An odd pattern repeats with on and off swapped, as cairo reads it.
  if (runs.size() % 2) {
    const std::size_t n = runs.size();
    for (std::size_t i = 0; i < n; ++i) runs.push_back(runs[i]);
    period *= 2;
  }
  if (period <= 0 || period > kMaxPeriod) return false;
  const double offset = lineStyle.dashOffset * lineWidth * along;
  if (!whole(offset) || std::fabs(offset) > 1e9) return false;
  phase = int(((long long)std::nearbyint(offset) % period + period) % period);
  return true;
}

cairo_pattern_t* Graphics::Impl::dashTile(const std::vector<int>& runs, bool vertical, bool reversed) {
  const Color c = stroke.solid;
  const float alpha = opacity;
  for (std::size_t i = 0; i < dashTiles.size(); ++i) {
    DashTile& t = dashTiles[i];
    if (t.runs == runs && t.vertical == vertical && t.reversed == reversed && t.color == c && t.opacity == alpha) {
      if (i) std::rotate(dashTiles.begin(), dashTiles.begin() + long(i), dashTiles.begin() + long(i) + 1);
      return dashTiles.front().pattern;
    }
  }
  int period = 0;
  for (int r : runs) period += r;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, vertical ? 1 : period, vertical ? period : 1);
  cairo_t* t = cairo_create(s);
  cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
  // The colour as the stroke would set it, so the tile holds the same premultiplied pixel.
  cairo_set_source_rgba(t, unit(c.r), unit(c.g), unit(c.b), unit(c.a) * alpha);
  int at = 0;
  for (std::size_t i = 0; i < runs.size(); at += runs[i], ++i) {
    if (i % 2 || runs[i] == 0) continue;
    const int from = reversed ? period - at - runs[i] : at;
    if (vertical) cairo_rectangle(t, 0, from, 1, runs[i]);
    else cairo_rectangle(t, from, 0, runs[i], 1);
  }
  cairo_fill(t);
  cairo_destroy(t);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    return nullptr;
  }
  constexpr std::size_t kTiles = 8;
  if (dashTiles.size() == kTiles) {
    cairo_pattern_destroy(dashTiles.back().pattern);
    dashTiles.pop_back();
  }
  dashTiles.insert(dashTiles.begin(), DashTile{runs, vertical, reversed, c, alpha, p});
  return p;
}

void Graphics::Impl::fillDashRun(const DashRun& run) {
  cairo_pattern_t* tile = dashTile(run.runs, run.vertical, run.reversed);
  if (!tile) return;
  int period = 0;
  for (int r : run.runs) period += r;
  // Tile pixel of the device pixel p: (p - start + phase) forwards, (p - start - phase) on the
  // reversed tile backwards.
  const double shift = std::fmod(run.reversed ? -run.start - run.phase : -run.start + run.phase, double(period));
  cairo_matrix_t m;
  if (run.vertical) cairo_matrix_init_translate(&m, 0, shift);
  else cairo_matrix_init_translate(&m, shift, 0);
  cairo_pattern_set_matrix(tile, &m);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_scale(cr, 1 / scale.x, 1 / scale.y);
  cairo_set_source(cr, tile);
  const double a1 = run.from, a2 = run.to, c1 = run.across - run.half, c2 = run.across + run.half;
  if (run.vertical) cairo_rectangle(cr, c1, a1, c2 - c1, a2 - a1);
  else cairo_rectangle(cr, a1, c1, a2 - a1, c2 - c1);
  cairo_fill(cr);
  cairo_restore(cr);
  ++dashFills;
}

// A line starting inside a pixel: its dash edges fall inside pixels too, where cairo's coverage
// is its own to reckon. Away from both ends the coverage repeats with the dash period, so cairo
// strokes a few periods into an alpha tile at the same place within the pixel grid, the tile
// masks the line's inner pixels, and the first and last pixel along are cairo's own stroke of a
// short piece of the line, clipped to that pixel.
bool Graphics::Impl::fillOffGridRun(const DashRun& run, const Point& a, const Point& b) {
  int period = 0;
  for (int r : run.runs) period += r;
  const double first = std::floor(run.from), last = std::ceil(run.to) - 1;  // the end pixels along
  const double across1 = std::floor(run.across - run.half), across2 = std::ceil(run.across + run.half);
  if (last - first - 1 < 2 * period || across2 - across1 > 64) return false;
  const int along = period, rows = int(across2 - across1);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, run.vertical ? rows : along, run.vertical ? along : rows);
  cairo_t* t = cairo_create(mask);
  // Tile pixel 0 is the first inner pixel; the line starts two periods early so the tile sees
  // only the repeating part.
  const double from = run.from - (first + 1) - 2 * period, to = run.from - (first + 1) + 3 * period;
  const double at = run.across - across1;
  if (run.vertical) {
    cairo_move_to(t, at, from);
    cairo_line_to(t, at, to);
  } else {
    cairo_move_to(t, from, at);
    cairo_line_to(t, to, at);
  }
  std::vector<double> dashes(run.runs.begin(), run.runs.end());
  cairo_set_dash(t, dashes.data(), int(dashes.size()), run.phase);
  cairo_set_line_width(t, 2 * run.half);
  cairo_set_line_cap(t, CAIRO_LINE_CAP_BUTT);
  cairo_set_source_rgba(t, 1, 1, 1, 1);
  cairo_stroke(t);
  cairo_destroy(t);
  cairo_pattern_t* tile = cairo_pattern_create_for_surface(mask);
  cairo_surface_destroy(mask);
  cairo_pattern_set_extend(tile, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(tile, CAIRO_FILTER_NEAREST);
  cairo_matrix_t shift;
  if (run.vertical) cairo_matrix_init_translate(&shift, -across1, -(first + 1));
  else cairo_matrix_init_translate(&shift, -(first + 1), -across1);
  cairo_pattern_set_matrix(tile, &shift);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_scale(cr, 1 / scale.x, 1 / scale.y);
  if (run.vertical) cairo_rectangle(cr, across1, first + 1, across2 - across1, last - first - 1);
  else cairo_rectangle(cr, first + 1, across1, last - first - 1, across2 - across1);
  cairo_clip(cr);
  setSource(stroke);
  cairo_mask(cr, tile);
  cairo_restore(cr);
  cairo_pattern_destroy(tile);
  // The end pixels: the first from the line's start, the last from a start whole periods on.
  applyStrokeStyle();
  const double length = run.to - run.from;
  const double onward = std::floor((last - 1 - run.from) / period) * period;
  const auto point = [&](double t) { return Point(a.x + (b.x - a.x) * (t / length), a.y + (b.y - a.y) * (t / length)); };
  const double pieces[2][3] = {{first, 0, std::min(length, 2.0 * period)}, {last, onward, length}};
  for (const auto& [pixel, t1, t2] : pieces) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_scale(cr, 1 / scale.x, 1 / scale.y);
    if (run.vertical) cairo_rectangle(cr, across1, pixel, across2 - across1, 1);
    else cairo_rectangle(cr, pixel, across1, 1, across2 - across1);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_clip(cr);
    const Point p1 = point(t1), p2 = point(t2);
    cairo_move_to(cr, p1.x, p1.y);
    cairo_line_to(cr, p2.x, p2.y);
    setSource(stroke);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  ++dashFills;
  return true;
}

bool Graphics::Impl::scaleOnly(double& sx, double& sy, cairo_matrix_t& m) const {
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
  sx = m.xx * scale.x, sy = m.yy * scale.y;
  return std::isfinite(sx) && std::isfinite(sy);
}

bool Graphics::Impl::fillDashedLine(const Point& a, const Point& b) {
  const bool vertical = a.x == b.x;
  if (vertical == (a.y == b.y)) return false;
  double sx, sy;
  cairo_matrix_t m;
  if (!scaleOnly(sx, sy, m)) return false;
  DashRun run;
  run.vertical = vertical;
  if (!dashPeriod(vertical ? sy : sx, run.runs, run.phase)) return false;
  const double s = vertical ? (m.yy * a.y + m.y0) * scale.y : (m.xx * a.x + m.x0) * scale.x;
  const double e = vertical ? (m.yy * b.y + m.y0) * scale.y : (m.xx * b.x + m.x0) * scale.x;
  const double c = vertical ? (m.xx * a.x + m.x0) * scale.x : (m.yy * a.y + m.y0) * scale.y;
  if (!std::isfinite(s) || !std::isfinite(e) || !std::isfinite(c) || std::fabs(s) > 1e6 || std::fabs(e) > 1e6) return false;
  if (!whole(s)) {
    run.start = fixed(s), run.from = run.start, run.to = fixed(e), run.across = fixed(c);
    run.half = fixed(lineWidth / 2 * (vertical ? sx : sy));
    return run.to > run.from && run.half > 0 && fillOffGridRun(run, a, b);
  }
  run.start = std::nearbyint(s);
  run.reversed = e < s;
  run.from = std::min(run.start, fixed(e));
  run.to = std::max(run.start, fixed(e));
  run.across = fixed(c);
  run.half = fixed(lineWidth / 2 * (vertical ? sx : sy));
  if (run.half <= 0) return false;
  fillDashRun(run);
  return true;
}

} // namespace KVUi
