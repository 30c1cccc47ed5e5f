// What a KVUi::Graphics holds on the cairo side: the image surface and its context, the three brush
// slots, the brush cache and the open mask layers. Tests look inside through this header.
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>
#include <kvui/types/hash.h>

#include <cairo.h>

#include <optional>
#include <unordered_map>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef union pixman_image pixman_image_t;

namespace KVUi {

namespace detail {
inline cairo_pattern_t* native(NativePattern* p) noexcept { return reinterpret_cast<cairo_pattern_t*>(p); }
inline NativePattern* opaque(cairo_pattern_t* p) noexcept { return reinterpret_cast<NativePattern*>(p); }

struct BrushSlot {
  KVLib::Ref<Brush> brush;        // empty while the slot shows a plain colour
  Color solid{0, 0, 0, 255};       // the plain colour (also a SolidColor's)
  cairo_pattern_t* current = nullptr;  // from the cache; null: draw with `solid`
  std::optional<Rect> fitted;
  std::uint8_t boundState = 0;
};
} // namespace detail

// Emits the path's figures as cairo's current path (replacing it).
void emitPath(cairo_t* cr, const Path& p);
inline cairo_matrix_t toCairo(const Matrix& m) { return {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}; }
inline Matrix fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }
void throwIfFailed(cairo_status_t s, const char* file, int line, const std::string& context = {});

class Graphics::Impl {
public:
  Impl(cairo_surface_t* surface, Point scale, int format);
  ~Impl();

  void setBrush(detail::BrushSlot& slot, KVLib::Ref<Brush>&& b);
  void setColor(detail::BrushSlot& slot, Color c);
  // Fits the slot's pattern to the shape (grown by the line width for strokes).
  void realise(detail::BrushSlot& slot, const Rect& shape, bool stroke);
  // Fill or stroke cairo's current path with a slot, at the context's opacity.
  void fillWith(detail::BrushSlot& slot);
  void strokeWith(detail::BrushSlot& slot);
  void setSource(detail::BrushSlot& slot);
  void applyStrokeStyle();
  // The cached pattern of a brush, made by `make` when missing.
  template <typename Make> cairo_pattern_t* cached(const Brush* b, Make&& make) {
    auto& entry = cache[b];
    if (!entry) entry = make();
    return entry;
  }
  void forget(const Brush* b) noexcept;
  // True when nothing of r (user units, grown by `grow`) can land inside the clip: the call may
  // return before it builds a path or a layout.
  bool missesClip(const Rect& r, double grow = 0) const;
  // A new context on the same pixels after an error.
  void remake();

  // A dashed stroke of one horizontal or vertical line (user units), drawn as one box over a
  // tile of the dash period when that covers the pixels cairo's stroke would; false when the
  // pen, transform or positions rule that out and nothing was drawn.
  bool fillDashedLine(const Point& a, const Point& b);
  int dashFills = 0;  // boxes the dashed strokes above have filled

  // One side: tile positions count from `start` (device pixels) at `phase`, along +x/+y or,
  // reversed, along -x/-y; the box spans [from, to] along and across +- half around `across`.
  struct DashRun {
    std::vector<int> runs;  // on, off, on, ... in device pixels, an even count
    int phase = 0;
    bool vertical = false, reversed = false;
    double start = 0, from = 0, to = 0, across = 0, half = 0;
  };
  struct DashTile {
    std::vector<int> runs;
    bool vertical, reversed;
    Color color;
    float opacity;
    cairo_pattern_t* pattern;  // one reference held
  };
  bool dashPeriod(double along, std::vector<int>& runs, int& phase) const;
  cairo_pattern_t* dashTile(const std::vector<int>& runs, bool vertical, bool reversed);
  void fillDashRun(const DashRun& run);
  bool fillOffGridRun(const DashRun& run, const Point& a, const Point& b);
  bool scaleOnly(double& sx, double& sy, cairo_matrix_t& m) const;
  std::vector<DashTile> dashTiles;  // the most recent first

  Rect bounds, clipBounds;
  Rect deviceClip;  // the clip's device-space extents
  bool clipOnPixels = true;  // every clip pushed so far has whole-pixel sides
  KVLib::Ref<Font> font;
  Point current;
  LineStyle lineStyle;
  double lineWidth = 0;
  float opacity = 1.0f;
  std::uint8_t state = 0;

  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  Point scale{1, 1};
  int format = 0;
  bool broken = false;  // the context was in error when drawing ended

  detail::BrushSlot fill, stroke, text;
  bool strokeStyleBuilt = false;
  int strokeStyleBuilds = 0;
  int antialias = 1;
  std::unordered_map<const Brush*, cairo_pattern_t*, AddressHash> cache;
  // Which slot a shared pattern was fitted for last, so that another slot's fit is redone.
  std::unordered_map<cairo_pattern_t*, const detail::BrushSlot*> fittedBy;

  struct Layer {
    std::optional<Rect> content;
    std::optional<Path> mask;
    cairo_pattern_t* opacity = nullptr;  // one reference held
    double alpha = 1.0;
    cairo_matrix_t matrix;
  };
  std::vector<Layer> layers;

  PangoContext* pango = nullptr;  // made on first text use

  // pixman's view of the surface's pixels, for composites that skip cairo's path and clip
  // machinery; null where the surface is not ARGB32.
  pixman_image_t* pixels();
  pixman_image_t* pixmanPixels = nullptr;
  bool pixmanTried = false;
};

} // namespace KVUi
