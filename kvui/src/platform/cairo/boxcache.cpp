// The box pictures over cairo: transparent ARGB images of the target's device scale, composited
// at whole device pixels with OVER; the drawing state a box leaves is replayed on the target.
#include "graphics/boxcache.h"

#include "graphics/axisline.h"
#include "platform/cairo/graphics_impl.h"

#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>

#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <unordered_map>

namespace KVUi::BoxCache {

namespace {

// A box draws at most this far outside its rectangle (half a frame line, a tick's pen).
constexpr double kBleed = 3;
// Larger boxes are drawn directly: one picture stays a few hundred kilobytes at most.
constexpr double kMaxPixels = 65536;
// Pixel bytes kept at most: the pictures of boxes, and of texts.
constexpr std::size_t kBoxBudget = 16u << 20, kTextBudget = 8u << 20;

// A text's key holds its font and brush (kept alive by the entry), its insets, flags and
// alignment in `frame`, `state` and `insets`, and the text itself.
struct Key {
  const void* box;
  std::uint32_t frame;
  std::uint8_t state, paintState;
  double w, h, phaseX, phaseY, scaleX, scaleY;
  const void* brush = nullptr;
  double insetW = 0, insetH = 0;
  std::string text;
  bool operator==(const Key&) const noexcept = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    std::size_t h = std::hash<const void*>()(k.box);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(k.frame);
    mix(std::size_t(k.state) << 8 | k.paintState);
    for (double d : {k.w, k.h, k.phaseX, k.phaseY, k.scaleX, k.scaleY}) mix(std::hash<double>()(d));
    if (!k.text.empty()) mix(std::hash<std::string>()(k.text));
    return h;
  }
};

// What a box's drawing left set, to be set the same on the target.
struct Left {
  struct Slot {
    bool set = false;
    KVLib::Ref<Brush> brush;
    Color solid;
  };
  Slot fill, stroke, text;
  std::optional<LineStyle> style;
  std::optional<double> width;
  std::optional<Point> current; // user units: the picture's placement is cairo's, not the box's
};

struct Entry {
  Key key;
  cairo_surface_t* image = nullptr;   // one reference
  cairo_pattern_t* pattern = nullptr; // on the image, moved to each place it is shown
  double x = 0, y = 0;                // the shown part's top-left, device pixels from the box's whole-pixel origin
  int width = 0, height = 0;          // the shown part (every pixel outside it is clear)
  std::size_t bytes = 0;
  Left left;
  KVLib::Ref<Font> font; // a text's, so that no other font takes its address
  KVLib::Ref<Brush> brush;
  std::uint64_t generation = 0;
  pixman_image_t* pixels = nullptr; // pixman's view of the image, made on the first straight composite
  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (pixels) pixman_image_unref(pixels);
    if (pattern) cairo_pattern_destroy(pattern);
    if (image) cairo_surface_destroy(image);
  }
};

struct Cache {
  Cache(std::size_t n, std::size_t b) : capacity(n), budget(b) {}
  const std::size_t capacity, budget; // entries, and bytes of pixels
  std::size_t bytes = 0;
  std::array<std::size_t, 4096> seen{}; // hashes of keys drawn directly once
  std::list<Entry> order;               // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
  std::uint64_t generation = 1, drawn = 0;
  bool enabled = true;
  bool straight = true;
  std::uint64_t straightComposites = 0;

  void erase(std::list<Entry>::iterator it) {
    bytes -= it->bytes;
    index.erase(it->key);
    order.erase(it);
  }
};

// Kept for the whole process and never destroyed: pictures may hold brushes until exit.
Cache& cache() {
  static Cache* c = new Cache(capacity, kBoxBudget);
  return *c;
}
// A table's row lines: one length, a few places.
Cache& lines() {
  static Cache* c = new Cache(capacity, kBoxBudget);
  return *c;
}
// A table shows a few hundred texts at once; fewer places would have every repaint draw them all.
Cache& texts() {
  static Cache* c = new Cache(textCapacity, kTextBudget);
  return *c;
}

// Marks a brush slot of the picture's context as not set by the box.
const KVLib::Ref<Brush>& unset() {
  static const KVLib::Ref<Brush> b(new SolidColor(Color(1, 2, 3, 4)));
  return b;
}

LineStyle unsetStyle() {
  LineStyle s;
  s.dashes = {7.25, 0.125, 3.5};
  s.dashOffset = -0.375;
  s.cap = 7;
  s.join = 9;
  return s;
}

void unmark(Graphics& pic) {
  pic.setFill(unset());
  pic.setStroke(unset());
  pic.setTextBrush(unset());
  pic.setLineStyle(unsetStyle());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  pic.setLineWidth(nan);
  pic.moveTo({nan, nan});
}

Left::Slot read(const detail::BrushSlot& s) {
  Left::Slot out;
  out.set = s.brush.get() != unset().get();
  if (out.set) {
    out.brush = s.brush;
    out.solid = s.solid;
  }
  return out;
}

Left readLeft(Graphics::Impl& d) {
  Left l;
  l.fill = read(d.fill);
  l.stroke = read(d.stroke);
  l.text = read(d.text);
  if (!(d.lineStyle == unsetStyle())) l.style = d.lineStyle;
  if (!std::isnan(d.lineWidth)) l.width = d.lineWidth;
  if (!std::isnan(d.current.x) || !std::isnan(d.current.y)) l.current = d.current;
  return l;
}

void replay(Graphics& g, const Left& l) {
  if (l.fill.set) l.fill.brush ? g.setFill(l.fill.brush) : g.setFillColor(l.fill.solid);
  if (l.stroke.set) l.stroke.brush ? g.setStroke(l.stroke.brush) : g.setStrokeColor(l.stroke.solid);
  if (l.text.set) l.text.brush ? g.setTextBrush(l.text.brush) : g.setTextColor(l.text.solid);
  if (l.style) g.setLineStyle(*l.style);
  if (l.width) g.setLineWidth(*l.width);
  if (l.current) g.moveTo(*l.current);
}

// Draws the picture of a box whose rectangle starts `phase` device pixels into its first pixel.
void drawPicture(Entry& e, const Key& k, const Rect& r, std::uint8_t paintState, const void* context, DrawFn draw) {
  const double mx = std::ceil(kBleed * k.scaleX), my = std::ceil(kBleed * k.scaleY);
  e.width = int(std::ceil(k.phaseX + k.w) + 2 * mx);
  e.height = int(std::ceil(k.phaseY + k.h) + 2 * my);
  e.x = -mx;
  e.y = -my;
  // Half a pixel more than the size, so that the truncation to whole pixels keeps every one.
  Graphics pic(Size((e.width + 0.5) / k.scaleX, (e.height + 0.5) / k.scaleY), 0, Point(k.scaleX, k.scaleY));
  pic.clear(Color(0, 0, 0, 0));
  Graphics::StateScope state(pic, paintState);
  // r's corner lands at (mx + phase) device pixels.
  const Point shift((mx + k.phaseX) / k.scaleX - r.x1, (my + k.phaseY) / k.scaleY - r.y1);
  {
    Graphics::TransformScope place(pic, Matrix::translation(shift.x, shift.y));
    unmark(pic);
    draw(context, pic);
    e.left = readLeft(pic.impl());
  }
  cairo_surface_t* surface = pic.impl().surface;
  cairo_surface_flush(surface);
  // Only the pixels that show are composited: OVER leaves the target as it is under a clear one.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  int x1 = e.width, y1 = e.height, x2 = 0, y2 = 0;
  for (int y = 0; y < e.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < e.width; ++x)
      if (row[x] != 0) {
        x1 = std::min(x1, x), x2 = std::max(x2, x + 1);
        y1 = std::min(y1, y), y2 = std::max(y2, y + 1);
      }
  }
  if (x2 <= x1) x1 = y1 = x2 = y2 = 0;
  e.x += x1;
  e.y += y1;
  e.width = x2 - x1;
  e.height = y2 - y1;
  // Only the shown part is kept: a text's ink is a small part of its box.
  e.image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(e.width, 1), std::max(e.height, 1));
  throwIfFailed(cairo_surface_status(e.image), "kvui/src/platform/cairo/boxcache.cpp", __LINE__);
  const int keptStride = cairo_image_surface_get_stride(e.image);
  cairo_surface_flush(e.image);
  unsigned char* out = cairo_image_surface_get_data(e.image);
  std::memset(out, 0, std::size_t(keptStride) * std::size_t(std::max(e.height, 1)));
  for (int y = 0; y < e.height; ++y)
    std::memcpy(out + std::ptrdiff_t(y) * keptStride, data + std::ptrdiff_t(y + y1) * stride + 4 * x1,
                4 * std::size_t(e.width));
  cairo_surface_mark_dirty(e.image);
  cairo_surface_set_device_scale(e.image, k.scaleX, k.scaleY);
  e.bytes = std::size_t(keptStride) * std::size_t(std::max(e.height, 1));
  e.pattern = cairo_pattern_create_for_surface(e.image);
}

// OVER of e's picture with its top-left at device pixel (x, y), straight through pixman where
// cairo's fill of the pattern would come to the same one composite: the target is the surface
// itself (no layer open), OVER, and the clip is one rectangle on whole pixels. Building, clipping
// and filling a path costs more than the composite of a small text.
bool compositeStraight(Graphics::Impl& d, Entry& e, double x, double y) {
  if (!cache().straight || !d.clipOnPixels || cairo_get_operator(d.cr) != CAIRO_OPERATOR_OVER ||
      cairo_get_group_target(d.cr) != d.surface)
    return false;
  pixman_image_t* target = d.pixels();
  if (!target) return false;
  const Rect& clip = d.deviceClip;
  const double x1 = std::max(x, clip.x1), y1 = std::max(y, clip.y1);
  const double x2 = std::min(x + e.width, clip.x2), y2 = std::min(y + e.height, clip.y2);
  ++cache().straightComposites;
  if (!(x2 > x1 && y2 > y1)) return true;
  if (!e.pixels)
    e.pixels = pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(e.image),
                                        cairo_image_surface_get_height(e.image),
                                        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(e.image)),
                                        cairo_image_surface_get_stride(e.image));
  if (!e.pixels) return false;
  const int tx = int(x1), ty = int(y1), w = int(x2) - tx, h = int(y2) - ty;
  cairo_surface_flush(d.surface);
  pixman_image_composite32(PIXMAN_OP_OVER, e.pixels, nullptr, target, tx - int(x), ty - int(y), 0, 0, tx, ty, w, h);
  cairo_surface_mark_dirty_rectangle(d.surface, tx, ty, w, h);
  return true;
}

// The kept picture of key k (its size, phase and scale still to fill in) composited for r, drawn
// first where missing; false where a picture would not match drawing directly.
Entry* kept(Cache& c, Graphics& g, Key k, const Rect& r, const void* context, DrawFn draw, bool secondSight = false) {
  Graphics::Impl& d = g.impl();
  cairo_matrix_t m;
  cairo_get_matrix(d.cr, &m);
  const double sx = d.scale.x, sy = d.scale.y;
  const double w = r.width() * sx, h = r.height() * sy;
  const bool usable = cache().enabled && m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && d.opacity >= 1.0f &&
                      d.antialias == 1 && d.format != 3 && w > 0 && h > 0 && w * h <= kMaxPixels &&
                      std::isfinite(r.x1) && std::isfinite(r.y1) && std::isfinite(m.x0) && std::isfinite(m.y0);
  if (!usable || d.missesClip(r, kBleed)) return nullptr;
  const double dx = (r.x1 + m.x0) * sx, dy = (r.y1 + m.y0) * sy;
  const double fx = std::floor(dx), fy = std::floor(dy);
  k.paintState = d.state;
  k.w = w, k.h = h, k.phaseX = dx - fx, k.phaseY = dy - fy, k.scaleX = sx, k.scaleY = sy;
  Entry* e = nullptr;
  if (auto it = c.index.find(k); it != c.index.end()) {
    c.order.splice(c.order.begin(), c.order, it->second);
    e = &*it->second;
  } else {
    if (secondSight) {
      // A picture only for what shows again: a scrolled table's texts are mostly new, and
      // drawing a picture costs more than drawing the text once.
      const std::size_t h = KeyHash()(k);
      std::size_t& seen = c.seen[h % c.seen.size()];
      if (seen != h) {
        seen = h;
        return nullptr;
      }
    }
    c.order.emplace_front();
    auto fresh = c.order.begin();
    try {
      drawPicture(*fresh, k, r, d.state, context, draw);
    } catch (...) {
      c.order.erase(fresh);
      throw;
    }
    ++cache().drawn;
    fresh->key = k;
    fresh->generation = cache().generation;
    c.index.emplace(std::move(k), fresh);
    c.bytes += fresh->bytes;
    while (c.order.size() > c.capacity || (c.bytes > c.budget && c.order.size() > 1)) c.erase(std::prev(c.order.end()));
    e = &*fresh;
  }
  // Every paint of the context sets its own source, so only the transform is put back.
  if (e->width == 0) return e;
  if (compositeStraight(d, *e, fx + e->x, fy + e->y)) return e;
  cairo_t* cr = d.cr;
  cairo_identity_matrix(cr);
  const double ox = (fx + e->x) / sx, oy = (fy + e->y) / sy;
  cairo_matrix_t at;
  cairo_matrix_init_translate(&at, -ox, -oy);
  cairo_pattern_set_matrix(e->pattern, &at);
  cairo_set_source(cr, e->pattern);
  cairo_new_path(cr);
  cairo_rectangle(cr, ox, oy, e->width / sx, e->height / sy);
  cairo_fill(cr);
  cairo_set_matrix(cr, &m);
  return e;
}

} // namespace

void paint(Graphics& g, const Background& box, const Rect& r, std::uint32_t frame, std::uint8_t state,
           const void* context, DrawFn draw) {
  Key k{&box, frame, state, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, {}};
  if (Entry* e = kept(cache(), g, std::move(k), r, context, draw)) replay(g, e->left);
  else draw(context, g);
}

void paintText(Graphics& g, const TextAttributes& look, const std::string& text, const Rect& r, const void* context,
               DrawFn draw) {
  // A watched text is drawn, not replayed.
  if (text.empty() || !look.font || !look.brush || Graphics::textWatch()) return draw(context, g);
  Key k{look.font.get(),
        std::uint32_t(look.flags) << 16 | std::uint32_t(look.halign) << 8 | look.valign,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        look.brush.get(),
        look.insets.w,
        look.insets.h,
        text};
  Entry* e = kept(texts(), g, std::move(k), r, context, draw, true);
  if (!e) return draw(context, g);
  if (!e->font) {
    e->font = look.font;
    e->brush = look.brush;
  }
  g.setFont(look.font.get());
  replay(g, e->left);
}

bool paintLine(Graphics& g, Point a, Point b) {
  Graphics::Impl& d = g.impl();
  const double w = d.lineWidth;
  if (d.stroke.current || !d.lineStyle.dashes.empty() || !(w > 0) || w > kBleed) return false;
  Rect r;
  if (a.y == b.y && a.x != b.x) r = Rect(std::min(a.x, b.x), a.y - w / 2, std::max(a.x, b.x), a.y + w / 2);
  else if (a.x == b.x && a.y != b.y) r = Rect(a.x - w / 2, std::min(a.y, b.y), a.x + w / 2, std::max(a.y, b.y));
  else return false;
  const Color c = d.stroke.solid;
  const LineStyle style = d.lineStyle;
  // The colour in the frame, the caps and joins in the state; the width and the direction apart.
  Key k{nullptr,
        std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a,
        std::uint8_t(style.cap << 4 | style.join),
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        nullptr,
        w,
        a.y == b.y ? 0.0 : 1.0,
        {}};
  const auto draw = [&](Graphics& p) {
    p.setStrokeColor(c);
    p.setLineWidth(w);
    p.setLineStyle(style);
    const Point pts[2] = {a, b};
    if (!fillAxisLines(p, pts, 1)) p.drawLines(pts, 1);
  };
  Entry* e = kept(lines(), g, std::move(k), r, &draw,
                  [](const void* f, Graphics& p) { (*static_cast<const decltype(draw)*>(f))(p); });
  if (!e) return false;
  g.moveTo(b);
  return true;
}

void drop() noexcept {
  for (Cache* c : {&cache(), &texts(), &lines()}) {
    c->index.clear();
    c->order.clear();
    c->bytes = 0;
    c->seen.fill(0);
  }
  ++cache().generation;
}

void forget(const Background* box) noexcept {
  Cache& c = cache();
  for (auto it = c.order.begin(); it != c.order.end();) {
    auto next = std::next(it);
    if (it->key.box == box) c.erase(it);
    it = next;
  }
}

std::size_t size() noexcept { return cache().order.size(); }
std::size_t textSize() noexcept { return texts().order.size(); }
std::uint64_t generation() noexcept { return cache().generation; }
std::uint64_t drawn() noexcept { return cache().drawn; }

void setEnabled(bool on) noexcept {
  Cache& c = cache();
  if (c.enabled == on) return;
  c.enabled = on;
  if (!on) drop();
}

bool enabled() noexcept { return cache().enabled; }

void setStraight(bool on) noexcept { cache().straight = on; }
std::uint64_t straightComposites() noexcept { return cache().straightComposites; }

} // namespace KVUi::BoxCache
