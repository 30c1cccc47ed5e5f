// Backgrounds: immutable, shared paint objects that fill a rectangle or any shape for a style
// state; brushes (solid colours, gradients, state-mapped brushes) are backgrounds that the drawing
// context can also fill and stroke with. A brush becomes a back-end pattern once per drawing
// context (its brush cache); the process-wide DeviceContext drops those patterns from every live
// context when the brush dies. UI thread only.
#pragma once

#include <kvui/graphics/baseobject.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/types/color.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace KVUi {

class Style;
class Brush;

// One of four shapes, referring to the caller's object.
using Shape = std::variant<const Rect*, const RoundedRect*, const Ellipse*, const Path*>;

// The names of the set pseudo-classes joined by ":" (over:active); empty for 0.
std::string stateText(std::uint8_t state);

class Background : public BaseObject {
public:
  virtual void paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const;
  virtual void paintPath(Graphics& g, const Path& p, std::uint32_t value, std::uint8_t state) const;
  virtual void paintEllipse(Graphics& g, const Ellipse& e, std::uint32_t value, std::uint8_t state) const;
  virtual void paintRoundedRect(Graphics& g, const RoundedRect& r, std::uint32_t value, std::uint8_t state) const;
  // src: the part of an image to draw; other kinds ignore it.
  virtual void paint(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state, const Rect& src) const;
  virtual void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const = 0;
  virtual Size size() const { return preferredSize(); }
  virtual std::string describe() const = 0;
  virtual std::map<std::string, std::string> styleProperties() const { return {}; }
  virtual std::uint32_t frameCount() const { return 1; }
  // The frame that shows value within [minimum, maximum]: its place in the range spread over the
  // frames, rounded; a count above 2^31 (negative as a signed count) addresses frames by raw value.
  std::uint32_t frameIndex(std::int64_t value, std::int64_t minimum, std::int64_t maximum) const;
  virtual Size preferredSize() const { return {}; }
  // 0x1 horizontally, 0x2 vertically.
  virtual std::uint8_t stretch() const = 0;
  virtual Color color() const { return Color(255, 255, 255, 255); }
  virtual bool handlesState(std::uint8_t state) const { return state == 0; }
  virtual KVLib::Ref<Background> restyle(const Style&) const { return {}; }

  void paintRect(Graphics& g, const Rect& r) const { paintRect(g, r, 0, 0); }
  void paintPath(Graphics& g, const Path& p) const { paintPath(g, p, 0, 0); }
  void paintEllipse(Graphics& g, const Ellipse& e) const { paintEllipse(g, e, 0, 0); }
  void paintRoundedRect(Graphics& g, const RoundedRect& r) const { paintRoundedRect(g, r, 0, 0); }
  void paintRoundedRect(Graphics& g, const Rect& r, const Point& radii) const { paintRoundedRect(g, RoundedRect{r, radii}, 0, 0); }
};

std::ostream& operator<<(std::ostream& os, const Background& b);

} // namespace KVUi

// Paints nothing; one shared instance that counting never frees.
class NoBackground final : public KVUi::Background {
public:
  using KVUi::Background::paintRect;
  static NoBackground& instance();
  void paintShape(KVUi::Graphics&, const KVUi::Shape&, std::uint32_t, std::uint8_t) const override {}
  void paintRect(KVUi::Graphics&, const KVUi::Rect&, std::uint32_t, std::uint8_t) const override {}
  std::string describe() const override { return "none"; }
  std::uint8_t stretch() const override { return 0; }

private:
  NoBackground() = default;
};

namespace KVUi {

namespace detail {
struct BrushSlot;
struct NativePattern;  // the back end's pattern, opaque here
} // namespace detail

// The live drawing contexts, so that a dying brush can leave every brush cache.
class DeviceContext : public KVLib::RefCounted {
public:
  static const KVLib::Ref<DeviceContext>& instance();
  void enter(Graphics::Impl* g) { m_graphics.insert(g); }
  void leave(Graphics::Impl* g) noexcept { m_graphics.erase(g); }
  void forget(const Brush* b) noexcept;
  std::size_t size() const noexcept { return m_graphics.size(); }

private:
  DeviceContext() { m_graphics.max_load_factor(1.0f); m_graphics.rehash(8); }
  std::unordered_set<Graphics::Impl*> m_graphics;
};

// What bind fills in: a pattern from the context's cache, or a plain colour.
struct BindContext {
  Graphics::Impl* graphics = nullptr;
  std::uint8_t state = 0;
  detail::NativePattern* pattern = nullptr;
  std::optional<Color> solid;
};

struct FitContext {
  Graphics::Impl* graphics = nullptr;
  std::uint8_t state = 0;
  detail::NativePattern* pattern = nullptr;
  Rect bounds;
};

class Brush : public Background {
public:
  Brush() : m_context(DeviceContext::instance()) {}
  ~Brush() override;
  using Background::paintRect;

  void paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const override;
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  // Makes this brush's pattern (or colour) the one the context draws with.
  virtual void bind(BindContext& ctx) const = 0;
  // Maps the bound pattern onto the bounds; nothing for plain colours.
  virtual void fitTo(FitContext& ctx, const Rect& shape, bool stroke) const;

private:
  KVLib::Ref<DeviceContext> m_context;
};

class SolidColor : public Brush {
public:
  explicit SolidColor(const Color& c) : m_color(c) {}
  std::string describe() const override { return m_color.toString(); }
  std::uint8_t stretch() const override { return 3; }
  Color color() const override { return m_color; }
  void bind(BindContext& ctx) const override { ctx.pattern = nullptr; ctx.solid = m_color; }

  static const KVLib::Ref<SolidColor>& black();
  static const KVLib::Ref<SolidColor>& white();
  static const KVLib::Ref<SolidColor>& transparent();
  static const KVLib::Ref<SolidColor>& red();
  static const KVLib::Ref<SolidColor>& green();
  static const KVLib::Ref<SolidColor>& blue();
  static const KVLib::Ref<SolidColor>& cyan();
  static const KVLib::Ref<SolidColor>& magenta();
  static const KVLib::Ref<SolidColor>& yellow();
  static const KVLib::Ref<SolidColor>& gray();

private:
  Color m_color;
};

struct GradientStop {
  // A gradient paints with at most this many stops: a longer list is thinned evenly to it, the
  // first and last kept (the rasteriser searches the stops for every pixel, and more bands than
  // this do not show on a control). Skins may give no more.
  static constexpr std::size_t maxStops = 256;

  double offset = 0;
  Color color;
};

// Points in the unit square of the painted shape's bounds.
class LinearGradient : public Brush {
public:
  LinearGradient(Point start, Point end, std::vector<GradientStop> stops);
  // Both points turned by the angle (degrees, clockwise) about (0.5, 0.5).
  LinearGradient(Point start, Point end, double angle, std::vector<GradientStop> stops);
  // Indices into the direction table, 0 "left" clockwise to 7 "bottom left".
  LinearGradient(int from, int to, double angle, std::vector<GradientStop> stops);

  std::string describe() const override;
  std::uint8_t stretch() const override { return 3; }
  void bind(BindContext& ctx) const override;
  void fitTo(FitContext& ctx, const Rect& shape, bool stroke) const override;

  const Point& start() const noexcept { return m_start; }
  const Point& end() const noexcept { return m_end; }
  const std::vector<GradientStop>& stops() const noexcept { return m_stops; }

  struct Direction {
    const char* name;
    Point point;
  };
  static const Direction directions[8];

private:
  Point m_start, m_end;
  std::vector<GradientStop> m_stops;
};

class RadialGradient : public Brush {
public:
  enum ShapeKind : std::int32_t { EllipseShape = 0, CircleShape = 1 };
  RadialGradient(std::int32_t shape, Point center, Point radius, Point originOffset, std::vector<GradientStop> stops);
  // Centre and radius (0.5, 0.5); the origin offset (0, distance / 2) turned by the angle.
  RadialGradient(std::int32_t shape, double angle, double distance, std::vector<GradientStop> stops);

  std::string describe() const override;
  std::uint8_t stretch() const override { return 3; }
  void bind(BindContext& ctx) const override;
  void fitTo(FitContext& ctx, const Rect& shape, bool stroke) const override;

  std::int32_t shape() const noexcept { return m_shape; }
  const Point& center() const noexcept { return m_center; }
  const Point& radius() const noexcept { return m_radius; }
  const Point& originOffset() const noexcept { return m_origin; }
  const std::vector<GradientStop>& stops() const noexcept { return m_stops; }

private:
  std::int32_t m_shape;
  Point m_center, m_radius, m_origin;
  std::vector<GradientStop> m_stops;
};

// Picks a brush by the context's style state: that state's entry, else state 0's, else transparent.
class BrushMapper : public Brush {
public:
  using Map = std::unordered_map<std::uint8_t, KVLib::Ref<Brush>>;
  explicit BrushMapper(Map map) : m_map(std::move(map)) {}

  std::string describe() const override;
  std::uint8_t stretch() const override { return choose(0).stretch(); }
  Color color() const override { return choose(0).color(); }
  void bind(BindContext& ctx) const override { choose(ctx.state).bind(ctx); }
  void fitTo(FitContext& ctx, const Rect& shape, bool stroke) const override;
  const Brush& choose(std::uint8_t state) const;

private:
  Map m_map;
};

// A stroke: brush, line style and width in units.
struct Pen {
  KVLib::Ref<Brush> brush;
  LineStyle style;
  double width = 1.0;

  Pen();  // the default pen: black, solid, 1
  Pen(KVLib::Ref<Brush> b, LineStyle s, double w) : brush(std::move(b)), style(std::move(s)), width(w) {}
  static const Pen& defaultPen();
  // Same brush object, equal style and width.
  bool operator==(const Pen& o) const noexcept { return brush == o.brush && style == o.style && width == o.width; }
};

// "<brush> <width>", and " dashed" for the shared dashed style.
std::ostream& operator<<(std::ostream& os, const Pen& p);

} // namespace KVUi
