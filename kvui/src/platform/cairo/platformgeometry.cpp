// Paths replayed into cairo, and their bounds.
#include "graphics/path_impl.h"
#include "platform/cairo/graphics_impl.h"

namespace KVUi {

// Replays a Path's figures into a cairo context, for painting, clipping and measuring alike;
// bounds() replays into one shared scratch context and asks cairo for the extents. The context's
// earlier path is dropped first, so a null Path leaves it empty.
void emitPath(cairo_t* cr, const Path& p) {
  cairo_new_path(cr);
  if (p.isNull()) return;
  for (const PathFigure& f : p.impl().figures) {
    cairo_move_to(cr, f.start.x, f.start.y);
    for (const PathSegment& s : f.segments) {
      switch (s.kind) {
      case PathSegment::Line: cairo_line_to(cr, s.end.x, s.end.y); break;
      case PathSegment::Cubic: cairo_curve_to(cr, s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.end.x, s.end.y); break;
      case PathSegment::Arc:
        // An arc keeps its centre in c1 and its radii in c2. A zero radius would make the scale
        // below singular and put the context in error, so it becomes a line.
        if (s.c2.x == 0 || s.c2.y == 0) {
          cairo_line_to(cr, s.end.x, s.end.y);
          break;
        }
        cairo_save(cr);
        cairo_translate(cr, s.c1.x, s.c1.y);
        cairo_scale(cr, s.c2.x, s.c2.y);
        if (s.sweep >= 0) cairo_arc(cr, 0, 0, 1, s.start, s.start + s.sweep);
        else cairo_arc_negative(cr, 0, 0, 1, s.start, s.start + s.sweep);
        cairo_restore(cr);
        break;
      }
    }
    if (f.closed) cairo_close_path(cr);
  }
}

Rect Path::bounds() const {
  if (isEmpty()) return {};
  // A scratch context: extents need one, not its pixels.
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  static cairo_t* cr = cairo_create(surface);
  emitPath(cr, *this);
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_new_path(cr);
  return {x1, y1, x2, y2};
}

} // namespace KVUi
