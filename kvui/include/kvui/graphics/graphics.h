// The drawing context through which every component and background paints. Here a Graphics draws
// on an offscreen image surface whose device scale is the display scale, so one unit is `scale`
// pixels. Painting code sets state (fill, stroke and text brushes, font, pen, opacity), opens
// scopes (state, clip, transform, mask, blend layer; strictly nested, undone in reverse order)
// and calls paint operations; brushes become back-end patterns kept in this context's brush
// cache. Drawing errors surface when a DrawScope ends: they are logged, and the next DrawScope
// rebuilds the target on the same pixels. UI thread only.
#pragma once

#include <kvui/graphics/shapes.h>
#include <kvui/types/color.h>
#include <kvui/types/geometry.h>

#include <kvlib/core/refcount.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KVUi {

class Brush;
class Bitmap;
class Font;
class Path;
class CaretFormat;
class Component;
class Frame;
struct Pen;

class Graphics {
public:
  class Impl;

  enum PaintMode : int { Stroke = 0, Fill = 1, FillAndStroke = 2 };
  enum BlendMode : int {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    softLight,
    hardLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
  };

  // An offscreen target of size units. Pixel formats: 0 and 1 premultiplied ARGB, 2 RGB without
  // alpha, 3 alpha only; another value throws std::out_of_range "invalid unordered_map<K, T> key".
  // The scale (default: the system DPI scale) is rounded up per axis. A size of (0, 0), or one
  // the surface refuses (negative, over 32767 pixels), throws std::invalid_argument "Invalid size".
  Graphics(Size size, int pixelFormat, std::optional<Point> scale = std::nullopt);
  Graphics(double w, double h, int pixelFormat, std::optional<Point> scale = std::nullopt)
      : Graphics(Size(w, h), pixelFormat, scale) {}
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  ~Graphics();

  // State. Brush references must not be empty.
  void setFillColor(Color c);
  void setFill(KVLib::Ref<Brush> b);
  void setStrokeColor(Color c);
  void setStroke(KVLib::Ref<Brush> b);
  void setTextColor(Color c);
  void setTextBrush(KVLib::Ref<Brush> b);
  // Null leaves the context without a font: text then draws nothing.
  void setFont(Font* f);
  Font* font() const noexcept;
  void setPen(const Pen& p);
  void setLineStyle(const LineStyle& s);
  void setLineWidth(double w);
  double lineWidth() const noexcept;
  void setOpacity(float o);
  float opacity() const noexcept;
  // 0 aliased, 1 antialiased; other values are ignored.
  void setAntialias(int mode);
  void moveTo(const Point& p);
  void moveToXY(double x, double y) { moveTo({x, y}); }
  const Point& currentPoint() const noexcept;
  const Rect& clipBounds() const noexcept;
  std::uint8_t state() const noexcept;
  Size size() const noexcept;
  Point scale() const noexcept;

  // Painting.
  void clear(Color c);
  void fillClear(const Rect& r, Color c);
  void paintRect(const Rect& r, PaintMode mode);
  void paintRoundedRect(const Rect& r, Point radii, PaintMode mode);
  void paintRoundedRect(const RoundedRect& r, PaintMode mode) { paintRoundedRect(r.rect, r.radii, mode); }
  void paintEllipse(const Rect& r, PaintMode mode);
  void paintEllipse(const Ellipse& e, PaintMode mode) { paintEllipse(e.rect, mode); }
  void paintArc(const Rect& r, float startDeg, float endDeg, PaintMode mode);
  void paintPath(const Path& p, PaintMode mode, std::optional<Rect> brushBounds = std::nullopt);
  void paintPath(const Path& p, PaintMode mode, const Matrix* m, std::optional<Rect> brushBounds = std::nullopt);
  void paintPolyline(const Point* points, std::size_t count, PaintMode mode);
  void paintPolyline(const Point* begin, const Point* end, PaintMode mode) {
    paintPolyline(begin, std::size_t(end - begin), mode);
  }
  // count segments from 2 * count points.
  void drawLines(const Point* pairs, std::size_t count);
  void drawLines(const Point* begin, const Point* end) { drawLines(begin, std::size_t(end - begin) / 2); }
  void lineTo(const Point& p);
  void lineToXY(double x, double y) { lineTo({x, y}); }
  void plot(const Point& p);
  void drawBitmap(const Bitmap& b, const Rect& dst, const Rect& src);
  void drawBitmap(const Bitmap& b, const Rect& dst, Point srcOrigin);

  // Text in r with the current font. hAlign 0 left, 1 centre, 2 right, 3 justify; vAlign 0 top,
  // 1 centre, 2 bottom; wrap 0 as the font says (no wrap), 1 at any character, 2 never, 3 at words
  // (a word longer than the line where it must), Ellipsis one line per paragraph, cut to end in
  // an ellipsis where it is wider than r.
  static constexpr int Ellipsis = 4;
  void drawText(const std::string& text, const Rect& r, int hAlign, int vAlign) {
    drawText(text, r, 0, hAlign, vAlign);
  }
  void drawText(const std::string& text, const Rect& r, int wrap, int hAlign, int vAlign);
  // Turned 90 degrees clockwise, reading downwards inside r.
  void drawVerticalText(const std::string& text, const Rect& r, int hAlign, int vAlign) {
    drawVerticalText(text, r, 0, hAlign, vAlign);
  }
  void drawVerticalText(const std::string& text, const Rect& r, int wrap, int hAlign, int vAlign);
  void drawTextLayout(CaretFormat& f, const Rect& r);
  void drawVerticalTextLayout(CaretFormat& f, const Rect& r);
  void drawTextLayoutAt(CaretFormat& f, Point origin);

  // A watcher of the text this thread draws into boxes (the tests of the editor's look): each
  // text with its box, how it breaks into lines, the size it needs there (one line, or wrapped as
  // it is drawn) and whether it was cut to end in an ellipsis. While one watches, pictures kept of
  // drawn text are drawn afresh, so that every text passes by it.
  class TextWatch {
  public:
    enum Wrap { OneLine, AtWords, Anywhere };
    virtual ~TextWatch() = default;
    virtual void drawn(const std::string& text, const Rect& box, Size needed, Wrap wrap, bool cut) = 0;
  };
  // Null for none; answers the one watching before.
  static TextWatch* watchText(TextWatch* watch) noexcept;
  static TextWatch* textWatch() noexcept;

  // A Bitmap sharing this offscreen target's pixels: what is drawn later still lands in it.
  KVLib::Ref<Bitmap> toBitmap();

  // The component with its children painted into a new Bitmap: area (in the component's bounds
  // space; its bounds when not given) at the scale of the frame it is attached to, else the
  // system scale.
  static KVLib::Ref<Bitmap> snapshot(Component& c, const Rect& area);
  static KVLib::Ref<Bitmap> snapshot(Component& c);
  // The frame layer tells the scale of a frame. The snapshots paint components, so they and this
  // hook are defined with the components (src/components/snapshot.cpp).
  using FrameScale = std::optional<Point> (*)(const Frame* frame);
  static void setFrameScale(FrameScale f) noexcept;

  // The pixels, flushed: premultiplied native-endian ARGB words (formats 0 to 2) or alpha bytes (3).
  struct Pixels {
    const unsigned char* data = nullptr;
    int width = 0, height = 0, stride = 0, format = 0;
  };
  Pixels pixels();

  Impl& impl() noexcept { return *m_impl; }

  class DrawScope {
  public:
    explicit DrawScope(Graphics& g);
    ~DrawScope();
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

  private:
    Graphics& m_g;
  };

  class StateScope {
  public:
    StateScope(Graphics& g, int state);
    ~StateScope();
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

  private:
    Graphics& m_g;
    std::uint8_t m_saved;
  };

  // Axis-aligned; clipBounds reports r (not intersected) until the end.
  class ClipScope {
  public:
    ClipScope(Graphics& g, const Rect& r);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

  private:
    Graphics& m_g;
    Rect m_saved, m_savedDevice;
    bool m_savedOnPixels = true;
  };

  // The transform becomes m followed by the current one.
  class TransformScope {
  public:
    TransformScope(Graphics& g, const Matrix& m);
    ~TransformScope();
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;

  private:
    Graphics& m_g;
    Matrix m_saved;
  };

  // What is drawn inside is limited to the content bounds and the path, and modulated by the
  // opacity brush's alpha (fitted to the content bounds, else to clipBounds).
  class MaskScope {
  public:
    MaskScope(Graphics& g, std::optional<Rect> contentBounds, const Path* mask, const Brush* opacityBrush);
    ~MaskScope();
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;

  private:
    Graphics& m_g;
  };

  // What is drawn inside is blended onto what lies below with the mode; normal does nothing.
  class LayerScope {
  public:
    LayerScope(Graphics& g, BlendMode mode);
    ~LayerScope();
    LayerScope(const LayerScope&) = delete;
    LayerScope& operator=(const LayerScope&) = delete;

  private:
    Graphics& m_g;
    BlendMode m_mode;
    bool m_active = false;
  };

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVUi
