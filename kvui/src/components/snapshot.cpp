// A component painted offscreen into a bitmap (drag images, inspection).
#include <kvui/components/component.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/graphics.h>

namespace KVUi {
namespace {
Graphics::FrameScale g_frameScale = nullptr;
} // namespace

void Graphics::setFrameScale(FrameScale f) noexcept { g_frameScale = f; }

KVLib::Ref<Bitmap> Graphics::snapshot(Component& c, const Rect& area) {
  std::optional<Point> scale;
  if (c.frame() && g_frameScale) scale = g_frameScale(c.frame());
  Graphics g(Size(area.width(), area.height()), 0, scale);
  {
    DrawScope draw(g);
    TransformScope move(g, Matrix::translation(-area.x1, -area.y1));
    ClipScope clip(g, area);
    c.paintAll(g);
  }
  // The bitmap shares the pixels and keeps them when g goes.
  return g.toBitmap();
}

KVLib::Ref<Bitmap> Graphics::snapshot(Component& c) { return snapshot(c, c.bounds()); }

} // namespace KVUi
