// Button models: what a press does is the model's business. The button reports armed (the
// pointer or key that started the press is still on it) and pressed; the model turns them into
// boolean value changes: press, standard (a pulse on release), sticky, toggle and repeating.
#pragma once

#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace KVUi {

class ButtonModel : public ValueModel {
public:
  virtual bool isArmed() const = 0;
  // No notification.
  virtual void setArmed(bool armed) = 0;
  virtual bool isPressed() const = 0;
  // The press starts (true) or ends (false): records it and applies the behaviour.
  virtual void pressed(bool down) = 0;
};

class DefaultButtonModel : public ButtonModel {
public:
  Value value() const override { return Value(m_value); }
  Value defaultValue() const override { return Value(false); }
  // The boolean of v's text form; KVLib::bad_lexical_cast when it is none.
  void store(const Value& v) override { m_value = lexicalCast<bool>(v); }
  bool isArmed() const override { return m_armed; }
  void setArmed(bool armed) override { m_armed = armed; }
  bool isPressed() const override { return m_pressed; }
  void pressed(bool down) override { m_pressed = down; }

private:
  bool m_armed = false, m_pressed = false, m_value = false;
};

// The value follows an armed press.
class PressModel : public DefaultButtonModel {
public:
  void pressed(bool down) override;
};

// true then false when an armed press ends.
class StandardModel : public DefaultButtonModel {
public:
  void pressed(bool down) override;
};

// Latches true at the first armed press.
class StickyModel : public DefaultButtonModel {
public:
  void pressed(bool down) override;
};

// Flips at each armed press.
class ToggleModel : public DefaultButtonModel {
public:
  void pressed(bool down) override;
};

// As PressModel, and while held pulses false/true: first after firstDelay, then every period three
// times, every period / 2 three times, then every period / 4. One repeating button per thread
// repeats at a time.
class RepeatingModel : public PressModel {
public:
  explicit RepeatingModel(std::int64_t period, std::optional<std::int64_t> firstDelay = std::nullopt)
      : m_period(period), m_firstDelay(firstDelay.value_or(period)) {}
  ~RepeatingModel() override;

  void pressed(bool down) override;

  std::int64_t period() const noexcept { return m_period; }
  std::int64_t firstDelay() const noexcept { return m_firstDelay; }

private:
  std::int64_t m_period, m_firstDelay;
};

// The model for a button's style flags: Standard, Sticky, Toggle, Repeat (500 ms, first 160 ms),
// in that order of precedence, else a PressModel.
std::shared_ptr<ButtonModel> defaultButtonModel(std::uint32_t flags);

// A button model kept in step with source both ways; the model keeps the binding and the source
// alive. A number model that does not hold a bool is seen through a boolean adapter: with Toggle
// it switches between minimum and maximum, else each activation steps it by one, wrapping to 0.
std::shared_ptr<ButtonModel> make_button_model(std::shared_ptr<ValueModel> source, std::uint32_t flags);

} // namespace KVUi
