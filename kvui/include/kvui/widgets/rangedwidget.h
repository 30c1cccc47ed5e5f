// RangedWidget: the base of the widgets over one number model (dials, faders, meters, film strips,
// text sliders). Arrow keys and the vertical wheel step the model inside an edit gesture; focus
// loss ends a gesture. The change marker tells a stepping loop whether the model really moved, so
// a model that cannot move (at a bound, or stepping by less than one unit) ends the loop.
#pragma once

#include <kvui/widgets/valuemodelwidget.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace KVUi {

namespace Keys {
inline constexpr std::uint8_t Left = 11, Up = 12, Right = 13, Down = 14;
} // namespace Keys

template <class Base = Component>
class RangedWidget : public ValueModelWidget<Base, NumberModel> {
  using Super = ValueModelWidget<Base, NumberModel>;

public:
  explicit RangedWidget(std::shared_ptr<NumberModel> model = {}, StyleFlags flags = {})
      : Super(std::move(model)), m_flags(flags) {}
  // Passes further arguments to the base component's constructor.
  template <class A0, class... A>
  RangedWidget(std::shared_ptr<NumberModel> model, StyleFlags flags, A0&& a0, A&&... args)
      : Super(std::move(model), std::forward<A0>(a0), std::forward<A>(args)...), m_flags(flags) {}

  StyleFlags widgetFlags() const noexcept { return m_flags; }
  // Steps run the other way (a vertical fader whose top is its minimum).
  virtual bool isReversed() const { return false; }

  void modelChanged(const ValueModelEvent& e) override {
    m_changed = true;
    m_wheelRemainder = 0;
    Super::modelChanged(e);
  }

  void keyPressed(KeyEvent& e) override {
    int direction = 0;
    switch (e.key.special) {
    case Keys::Left:
    case Keys::Down: direction = -1; break;
    case Keys::Up:
    case Keys::Right: direction = 1; break;
    default: return;
    }
    if (!this->editing()) this->beginEdit();
    stepBy(direction, e.key.modifiers);
    e.handled = true;
  }

  void keyReleased(KeyEvent& e) override {
    switch (e.key.special) {
    case Keys::Left:
    case Keys::Up:
    case Keys::Right:
    case Keys::Down:
      e.handled = true;
      this->endEdit();
      break;
    default: break;
    }
  }

  // Repeats with a growing step while the model announces no change and is not at its bound.
  void stepBy(int direction, ButtonState modifiers) {
    auto& m = this->m_model;
    if (!m) return;
    typename Super::EditScope scope(*this);
    // A bound on the repetitions for models whose step never moves the number.
    for (std::int64_t k = 1; k <= maxRepetitions; ++k) {
      double n = double(k * direction) * (modifiers.isShift() ? 10.0 : 1.0);
      n = std::ceil(n);
      if (isReversed()) n = -n;
      m_changed = false;
      m->step(std::int32_t(n));
      if (m_changed || !m) break;
      const std::int64_t v = m->number();
      if (n > 0 ? v >= m->maximum() : v <= m->minimum()) break;
    }
  }

  void mouseWheelMoved(MouseWheelEvent& e) override {
    if (e.tag != MouseWheelEvent::Vertical) return;
    e.handled = true;
    if (e.delta == 0 || !this->m_model) return;
    typename Super::EditScope scope(*this);
    const double total = e.delta + m_wheelRemainder;
    wheelStep(total, e.modifiers);
    if (m_changed || !this->m_model) return;
    m_wheelRemainder += e.delta;
    const std::int64_t v = this->m_model->number();
    if ((m_wheelRemainder < 0 && v <= this->m_model->minimum()) ||
        (m_wheelRemainder > 0 && v >= this->m_model->maximum()))
      m_wheelRemainder = 0;
  }

  void wheelStep(double notches, ButtonState modifiers) {
    if (!this->m_model) return;
    m_changed = false;
    double n = std::ceil(notches * (modifiers.isShift() ? 10.0 : 1.0));
    if (isReversed()) n = -n;
    this->m_model->step(std::int32_t(n));
  }

  void focusLost() override {
    Super::focusLost();
    this->endEdit();
  }

  std::uint8_t styleFlags() override {
    std::uint8_t f = Super::styleFlags();
    if (this->m_model && this->m_model->minimum() < 0 && this->m_model->maximum() > 0) f |= 0x10;
    return f;
  }

  double wheelRemainder() const noexcept { return m_wheelRemainder; }

protected:
  static constexpr std::int64_t maxRepetitions = 1000;

  bool m_changed = false;
  StyleFlags m_flags;
  double m_wheelRemainder = 0;
};

} // namespace KVUi
