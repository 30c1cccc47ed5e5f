// Backgrounds built from backgrounds, as style sheets describe them: layers, one per style state,
// an outline, rounded corners, a slide with a control's position, an animation played backwards,
// a fixed size, an icon seen through a mask; and over images: film strips, nine-part tiling and
// shrinking to fit. All immutable once built (BackgroundMapper::set aside) and freely nested.
#pragma once

#include <kvui/graphics/background.h>

#include <array>
#include <unordered_map>
#include <vector>

namespace KVUi {

using BackgroundRef = KVLib::Ref<Background>;

class Backgrounds : public Background {
public:
  std::uint32_t frameCount() const override { return m_frameCount; }
  std::uint8_t stretch() const override { return m_stretch; }
  Size preferredSize() const override { return m_size; }
  // Opens a state scope, so that state-mapped brushes realise for the state.
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;

protected:
  void fold(const Background& b);
  std::uint32_t m_frameCount = 1;
  std::uint8_t m_stretch = 3;
  Size m_size;
};

// The first layer is the top one.
class LayeredBackground : public Backgrounds {
public:
  explicit LayeredBackground(std::vector<BackgroundRef> layers);
  void paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const override;
  bool handlesState(std::uint8_t state) const override;
  Color color() const override;
  std::string describe() const override;

private:
  std::vector<BackgroundRef> m_layers;
};

// That state's background, else state 0's painted in state 0, else nothing.
class BackgroundMapper : public Backgrounds {
public:
  using Map = std::unordered_map<std::uint8_t, BackgroundRef>;
  explicit BackgroundMapper(Map map);
  void set(std::uint8_t state, BackgroundRef b);
  BackgroundRef get(std::uint8_t state) const;
  void paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const override;
  bool handlesState(std::uint8_t state) const override { return m_map.count(state) != 0; }
  Color color() const override;
  std::string describe() const override;

private:
  Map m_map;
};

// Forwards to the wrapped background, which may be empty.
class BackgroundWrapper : public Background {
public:
  explicit BackgroundWrapper(BackgroundRef wrapped) : m_wrapped(std::move(wrapped)) {}
  void paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const override;
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  std::string describe() const override;
  std::uint32_t frameCount() const override { return m_wrapped ? m_wrapped->frameCount() : 1; }
  Size preferredSize() const override { return m_wrapped ? m_wrapped->preferredSize() : Size(); }
  std::uint8_t stretch() const override { return m_wrapped ? m_wrapped->stretch() : 3; }
  Color color() const override { return m_wrapped ? m_wrapped->color() : Color(255, 255, 255, 0); }
  bool handlesState(std::uint8_t s) const override { return m_wrapped && m_wrapped->handlesState(s); }
  const BackgroundRef& wrapped() const noexcept { return m_wrapped; }

protected:
  // The wrapped background's operation for the shape.
  void paintWrapped(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const;
  BackgroundRef m_wrapped;
};

// Laid over twice the area and shifted by the value as a percentage.
class SlidingBackground : public BackgroundWrapper {
public:
  SlidingBackground(BackgroundRef wrapped, bool horizontal) : BackgroundWrapper(std::move(wrapped)), m_horizontal(horizontal) {}
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  std::uint32_t frameCount() const override { return 100; }

private:
  bool m_horizontal;
};

// An outline with the pen on the chosen sides: 0x1 left, 0x2 right, 0x4 top, 0x8 bottom.
class FrameBackground : public BackgroundWrapper {
public:
  FrameBackground(Pen pen, BackgroundRef wrapped, std::uint8_t sides = 15)
      : BackgroundWrapper(std::move(wrapped)), m_pen(std::move(pen)), m_sides(sides) {}
  void paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const override;
  Size preferredSize() const override;
  std::map<std::string, std::string> styleProperties() const override;
  std::string describe() const override;

private:
  Pen m_pen;
  std::uint8_t m_sides;
};

class RoundedBackground : public BackgroundWrapper {
public:
  RoundedBackground(BackgroundRef wrapped, Point radius) : BackgroundWrapper(std::move(wrapped)), m_radius(radius) {}
  ~RoundedBackground() override;
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  std::map<std::string, std::string> styleProperties() const override;

private:
  Point m_radius;
};

// Frames backwards: the value becomes the frame count minus the value.
class InverseAnimationBackground : public BackgroundWrapper {
public:
  explicit InverseAnimationBackground(BackgroundRef wrapped) : BackgroundWrapper(std::move(wrapped)) {}
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
};

class SizedBackground : public BackgroundWrapper {
public:
  SizedBackground(BackgroundRef wrapped, Size size) : BackgroundWrapper(std::move(wrapped)), m_size(size) {}
  Size preferredSize() const override { return m_size; }
  std::string describe() const override;

private:
  Size m_size;
};

// A fill seen through the alpha of a mask brush; always painted in state 0.
class Icon : public Background {
public:
  Icon(BackgroundRef fill, KVLib::Ref<Brush> mask) : m_fill(std::move(fill)), m_mask(std::move(mask)) {}
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  Size size() const override { return m_mask->size(); }
  std::uint8_t stretch() const override { return m_mask->stretch(); }
  std::string describe() const override;

private:
  BackgroundRef m_fill;
  KVLib::Ref<Brush> m_mask;
};

// A film strip of frames stacked vertically; the paint value picks the frame. A strip said to
// hold fewer than one frame holds one.
class MultiFrameMap : public Background {
public:
  MultiFrameMap(BackgroundRef inner, int frames);
  MultiFrameMap(BackgroundRef inner, Size frameSize, int frames);
  void paint(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state, const Rect& src) const override;
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  Size size() const override { return m_frameSize; }
  std::string describe() const override { return m_inner->describe(); }
  std::uint32_t frameCount() const override { return std::uint32_t(m_frames); }
  Size preferredSize() const override { return m_frameSize; }
  std::uint8_t stretch() const override { return m_inner->stretch(); }

private:
  BackgroundRef m_inner;
  Size m_frameSize;
  int m_frames;
};

// Corners at their own size, edges and centre tiled, cut by four insets.
class NinePartTiledMap : public Background {
public:
  NinePartTiledMap(BackgroundRef inner, double left, double top, double right, double bottom, double width = 0,
                   double height = 0);
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  Size size() const override { return {m_left + m_right, m_top + m_bottom}; }
  std::string describe() const override { return m_inner->describe(); }
  std::uint32_t frameCount() const override { return m_inner->frameCount(); }
  std::uint8_t stretch() const override { return 3; }
  // The nine parts of r, top-left to bottom-right.
  std::array<Rect, 9> grid(const Rect& r) const;
  const std::array<Rect, 9>& parts() const noexcept { return m_parts; }

private:
  BackgroundRef m_inner;
  double m_left, m_top, m_right, m_bottom;
  std::array<Rect, 9> m_parts;
};

class BackgroundScaler : public BackgroundWrapper {
public:
  BackgroundScaler(BackgroundRef wrapped, double fx, double fy) : BackgroundWrapper(std::move(wrapped)), m_fx(fx), m_fy(fy) {}
  // The background itself when it fits (or is empty), else a scaler that shrinks it to fit.
  static BackgroundRef shrinkToFit(const BackgroundRef& b, Size target, bool keepAspect);
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  using Background::paintRect;
  Size preferredSize() const override;
  double factorX() const noexcept { return m_fx; }
  double factorY() const noexcept { return m_fy; }

private:
  double m_fx, m_fy;
};

} // namespace KVUi
