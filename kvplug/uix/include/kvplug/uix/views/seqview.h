// SeqView: a sequence of step values drawn as bars and edited with the mouse: in step mode a drag
// paints values (Control in quarters, Shift a straight line from the press, a fast drag fills
// the steps it skipped); in spline mode (the sequence has knots) a drag moves the knot under the
// pointer or inserts one, a right click removes an inner knot, the wheel bends the selected
// one (Control resets it). Playback positions, polled on the idle tick, are drawn as lines.
// A press-to-release gesture and each wheel step on a knot send 'EDITBEGI' ... 'EDITEND ';
// changes go straight into the sequence, whose owner makes them undoable.
//
// SeqSequence adapts a step sequencer's steps and knots (Modulation::Curve::Sequence) to the
// Sequence interface.
#pragma once

#include <kvplug/modulation/curve.h>
#include <kvplug/uix/curvesequence.h>

#include <kvui/components/widget.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/bitmap.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace KVPlug::Uix {

// The spline side of a step sequencer's sequence: signed steps over a signed domain.
class SplineSeqSequence : public detail::SplineSequenceT<Sequence> {
public:
  bool signed_domain() const override { return true; }
  bool signed_values() const override { return true; }
};

class SeqSequence : public SplineSeqSequence {
public:
  virtual Modulation::Curve::Sequence& parameters() const = 0;

  std::uint64_t size() const override { return parameters().steps.values.size(); }
  // Indices wrap at the step count (a power of two); std::out_of_range without steps.
  double value(std::size_t i) const override;
  std::size_t resolution() const override { return 256; }
  // trunc(v × 127), limited to -127..127.
  void set_value(std::size_t i, double v) override;
  const Modulation::Curve::Spline& knots() const override { return parameters().spline; }
  Modulation::Curve::Spline& knots() override { return parameters().spline; }
  void recompute() override { parameters().renderFromSpline(); }
};

// A sequence over the parameters `find` answers each time.
std::shared_ptr<SeqSequence> make_sequence(std::function<Modulation::Curve::Sequence&()> find);

class SeqView : public KVUi::Widget<> {
public:
  using Positions = std::variant<std::monostate, float, std::vector<float>>;
  using PositionSource = std::function<Positions()>;

  // fixedCount only sizes the minimal width; a value height of 0 means 127.
  SeqView(std::shared_ptr<Sequence> sequence, std::optional<std::size_t> fixedCount = std::nullopt,
          PositionSource positions = {}, double valueHeight = 0);
  SeqView(Modulation::Curve::Sequence& params, std::optional<std::size_t> fixedCount = std::nullopt,
          PositionSource positions = {}, double valueHeight = 0);
  ~SeqView() override;

  const std::shared_ptr<Sequence>& sequence() const noexcept { return m_sequence; }
  // The component id its owner finds it by.
  void assignId(int id) noexcept { setComponentId(id); }
  const std::vector<float>& positions() const noexcept { return m_positions; }
  std::optional<std::size_t> selectedKnot() const noexcept { return m_selected; }
  KVUi::Rect contentRect() const noexcept;
  // Where a knot lies on screen, in bounds space.
  KVUi::Point knotPoint(std::size_t i) const;

  void applyStyle(const KVUi::Style& style) override;
  KVUi::Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 3; }
  void paintComponent(KVUi::Graphics& g) override;
  void mousePressed(KVUi::MouseEvent& e) override;
  void mouseReleased(KVUi::MouseEvent& e) override;
  void mouseDragged(KVUi::MouseEvent& e) override;
  void mouseWheelMoved(KVUi::MouseWheelEvent& e) override;
  void idle() override;

private:
  void drag(const KVUi::Point& p, KVUi::ButtonState state);
  void dragSteps(double dx, double dy, KVUi::ButtonState state);
  void dragKnots(double dx, double dy);
  double half() const;

  std::shared_ptr<Sequence> m_sequence;
  std::optional<std::size_t> m_fixedCount;
  PositionSource m_source;
  double m_valueHeight;
  std::vector<float> m_positions;
  std::optional<std::pair<std::size_t, double>> m_previous;  // index and value of the last drag point
  std::optional<std::size_t> m_selected;
  std::uint8_t m_button = 0;
  KVUi::Point m_padding{2, 2};
  double m_spacing = 1;
  KVUi::Pen m_grid, m_step, m_spline, m_knot, m_playback;
  struct GridKey {
    double w = 0, h = 0, sx = 0, sy = 0;
    bool operator==(const GridKey&) const = default;
  };
  GridKey m_gridKey;
  KVLib::Ref<KVUi::Bitmap> m_gridPicture;
};

} // namespace KVPlug::Uix
