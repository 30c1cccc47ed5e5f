// EnvView: a multi-segment envelope drawn from points whose level, segment time and segment bend
// are number models, edited by dragging the points: across changes the time of the segment
// ending at the point, up and down its level. A drag is one gesture ('EDITBEGI', 'EDITCHNG' per
// step, 'EDITEND ') on the view's widget events; gesturePoint() names the dragged point while
// they are delivered, so an owner can wrap the model changes in one undoable edit.
//
// A gap of a tenth of the width follows the sustain point (none for an index past the points).
// A level range crossing zero makes the view bipolar: the baseline lies in the middle.
#pragma once

#include <kvui/components/widget.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/path.h>
#include <kvui/models/valuemodel.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KVPlug::Uix {

class EnvView : public KVUi::Widget<> {
public:
  // Any model may be null: no level draws the point on the bottom, no time a zero-length segment.
  struct Point {
    std::shared_ptr<KVUi::NumberModel> level, time, curve;
    // Same model objects, or models present on both sides with equal numbers.
    friend bool operator==(const Point& a, const Point& b);
  };

  // A nominal height of 0 means 30.
  EnvView(std::vector<Point> points, std::int32_t sustainIndex, double nominalHeight = 0);
  ~EnvView() override;

  const std::vector<Point>& points() const noexcept { return m_points; }
  // Where the last paint put the points, in bounds space.
  const std::vector<KVUi::Point>& positions() const noexcept { return m_positions; }
  std::int32_t pressedPoint() const noexcept { return m_pressed; }
  std::int32_t hoveredPoint() const noexcept { return m_hovered; }
  // The point of the gesture being reported, -1 outside one.
  std::int32_t gesturePoint() const noexcept { return m_gesturePoint; }
  bool isBipolar() const noexcept { return m_bipolar; }
  double baseline() const noexcept { return m_baseline; }
  double sustainGap() const noexcept { return m_sustainGap; }
  double segmentWidth() const noexcept { return m_segmentWidth; }
  const KVUi::Point& margins() const noexcept { return m_margins; }
  double pointRadius() const noexcept { return m_pointRadius; }
  bool hasCachedCurve() const noexcept { return m_curve.has_value(); }

  // The first point whose 10 by 10 box holds p; -1 when none.
  std::int32_t hitTest(const KVUi::Point& p) const noexcept;

  void applyStyle(const KVUi::Style& style) override;
  KVUi::Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 3; }
  void resized() override;
  void paintComponent(KVUi::Graphics& g) override;
  void mousePressed(KVUi::MouseEvent& e) override;
  void mouseReleased(KVUi::MouseEvent& e) override;
  void mouseMoved(KVUi::MouseEvent& e) override;
  void mouseDragged(KVUi::MouseEvent& e) override;
  void mouseEntered(KVUi::MouseEvent& e) override { mouseMoved(e); }
  void mouseExited(KVUi::MouseEvent& e) override { mouseMoved(e); }

  // Builds the curve when none is cached, stores the positions and strokes it with the pen of
  // state (0 normal, 1 a point hovered, 2 one pressed). Subclasses paint their own envelopes.
  virtual void paintEnvelope(KVUi::Graphics& g, std::uint8_t state);

protected:
  // The range lo..hi that a model's value maps to; lo for a null model.
  static double map(const KVUi::NumberModel* m, double lo, double hi) noexcept;
  // Sets m from a coordinate c over lo..hi, rounded.
  static void setFrom(KVUi::NumberModel* m, double c, double lo, double hi);
  void dropCurve();

private:
  void deliverFor(std::int32_t point, std::uint64_t tag);
  KVUi::Rect pointBox(std::int32_t i) const noexcept;
  void repaintPoint(std::int32_t i);
  bool editable(std::size_t i) const noexcept;

  std::vector<Point> m_points;
  std::vector<KVUi::Point> m_positions;
  std::array<KVLib::Ref<KVUi::Brush>, 3> m_pointFills;
  std::array<KVUi::Pen, 3> m_linePens;
  std::array<double, 3> m_pointSizes{-1, -1, -1};
  bool m_anchored = true;
  std::optional<KVUi::Path> m_curve;
  KVUi::Point m_margins{2, 2};
  double m_baseline = 0, m_sustainGap = 0, m_segmentWidth = 0;
  bool m_bipolar = false;
  std::int32_t m_pressed = -1, m_hovered = -1, m_gesturePoint = -1;
  std::int32_t m_sustain;
  double m_nominalHeight;
  double m_pointRadius = 0;
  std::vector<KVUi::Event::Registration> m_listening;
};

} // namespace KVPlug::Uix
