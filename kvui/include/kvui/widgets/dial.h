// Dial: the rotary control over a number model, painted as one frame of an indexed background (a
// film strip or the built-in dial face). The mouse changes the value by a straight drag (linear:
// up or right raises it, 0.5 percent of the range per unit, 0.05 with Shift) or by pointing on the
// arc (circular: the minimum at lower left, the maximum at lower right, the gap at the bottom).
// Alt at the press switches the mode for one gesture; Control at the press resets the default.
// MovieBitmap only shows a model's value as a film-strip frame. The three decorators draw an arc
// with option labels, a title below the dial and a modulation image starting at the value.
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/widgets/decorators.h>
#include <kvui/widgets/rangedwidget.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace KVUi {

class Dial : public RangedWidget<Component> {
public:
  enum class Mode : std::uint8_t { Circular = 0, Linear = 1 };
  // Alt does not switch the drag mode.
  static constexpr std::uint32_t NoAltSwitch = 0x800000;

  explicit Dial(std::shared_ptr<NumberModel> model, StyleFlags flags = {});
  ~Dial() override;

  // A present mode wins from the next press on; none hands the choice back to the mode model.
  void setMode(std::optional<Mode> mode) noexcept;
  void setModeModel(std::shared_ptr<ValueModel> model);
  // The explicit mode, else the mode model's (std::bad_cast for a value of another type), else
  // Linear.
  Mode mode() const;

  float arcStart() const noexcept { return m_start; }
  float arcSweep() const noexcept { return m_sweep; }
  const Point& inset() const noexcept { return m_inset; }
  // The pointer's place on the arc, 0 to 100, for a point in the dial's own coordinates.
  double pointerPercent(const Point& local) const;

  void applyStyle(const Style& style) override;
  Size computeMinimalSize() override;
  void paintComponent(Graphics& g) override;
  void mousePressed(MouseEvent& e) override;
  void mouseReleased(MouseEvent& e) override;
  void mouseDragged(MouseEvent& e) override;

  // Percent of the range to the model's number and back.
  static std::int64_t valueAt(const NumberModel& m, double percent);
  static double percentOf(const NumberModel& m);

private:
  static double sensitivityFor(ButtonState s) { return s.isShift() ? 100.0 / 2000.0 : 100.0 / 200.0; }

  float m_start;
  float m_sweep;
  Point m_inset;
  std::shared_ptr<ValueModel> m_modeModel;
  Mode m_explicitMode = Mode::Circular;
  bool m_modeSet = false;
  Mode m_gestureMode = Mode::Circular;
  Point m_last{-1, -1};
  Point m_press;
  double m_reference = 0;
  double m_sensitivity = 0;
  ButtonState m_gestureState;
  std::uint8_t m_gestureButton = 0;
};

std::ostream& operator<<(std::ostream& os, Dial::Mode m);

// A film-strip view: shows the model's value as a frame of its background, centred at the
// background's natural size (the whole bounds when it has none).
class MovieBitmap : public RangedWidget<Component> {
public:
  explicit MovieBitmap(std::shared_ptr<NumberModel> model, StyleFlags flags = {});
  ~MovieBitmap() override;
  std::uint8_t stretch() override { return 0; }
  void paintComponent(Graphics& g) override;
};

// Strokes the dial's arc and places one label per option of the model around it, the first at
// the arc's start and the last at its end.
class DialLabelDecorator : public Decorator {
public:
  DialLabelDecorator();
  ~DialLabelDecorator() override;
  void attach(Component* c) override;
  // Any component as a further label; labels added before attach replace the option labels.
  void add(KVLib::Ref<Component> label);
  void applyStyle(const Style& s) override;
  void paintBefore(Component& c, Graphics& g) override;

  struct Entry {
    KVLib::Ref<Component> label;
    Size size;
  };
  const std::vector<Entry>& labels() const noexcept { return m_labels; }
  const Point& inset() const noexcept { return m_inset; }
  // The label's angle in degrees.
  double angleOf(const Dial& d, std::size_t index) const;

private:
  Point m_inset{4, 4};
  Pen m_pen;
  std::vector<Entry> m_labels;
};

// A title component centred under the dial, ending at its bottom edge.
class DialTitleDecorator : public Decorator {
public:
  explicit DialTitleDecorator(KVLib::Ref<Component> title = {});
  ~DialTitleDecorator() override;
  void setTitle(KVLib::Ref<Component> title) { m_title = std::move(title); }
  const KVLib::Ref<Component>& title() const noexcept { return m_title; }
  void applyStyle(const Style& s) override;
  void paintBefore(Component& c, Graphics& g) override;

private:
  KVLib::Ref<Component> m_title;
};

// The modulation amount as an arc image starting at the dial's value: the frame is the distance
// between modulation and value by the frame-index rule; the image is turned (in degrees) to the
// value's angle, and mirrored for a modulation below the value.
class DialModulationDecorator : public RangedModulationDecorator {
public:
  DialModulationDecorator(Component& c, std::shared_ptr<NumberModel> modulation);
  ~DialModulationDecorator() override;
  void applyStyle(const Style& s) override;
  const KVLib::Ref<Background>& background() const noexcept { return m_background; }
  void setBackground(KVLib::Ref<Background> b) { m_background = std::move(b); }

protected:
  void paintModulation(Component& c, Graphics& g, std::int64_t modulation, std::int64_t base, std::int64_t minimum,
                       std::int64_t maximum) override;

private:
  KVLib::Ref<Background> m_background;
};

} // namespace KVUi
