// Value models and number models: what widgets are bound to. A model hands its data out as a
// Value and fires 'VALUCHNG' only when the value really changed (Value equality); proxies present
// another model under their own identity and keep it alive.
#pragma once

#include <kvui/models/event.h>
#include <kvui/models/value.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KVUi {

class ValueModel;

// The change record: the new value (valid during delivery) and a copy of the previous one, empty
// when the model does not know it.
struct ValueModelEvent : Event::Object<ValueModel> {
  const Value* value = nullptr;
  Value previous;
};
using ValueChangeEvent = ValueModelEvent;

inline constexpr std::uint64_t ValueChangedTag = Event::tag("VALUCHNG");

class ValueModel : public Event::Source<ValueModelEvent> {
public:
  ValueModel() = default;
  ~ValueModel() override = default;

  // Stores v and fires, unless v equals the current value. The event fires even when store left
  // the data unchanged. Listener exceptions reach the caller after the value was stored.
  virtual void setValue(const Value& v);
  virtual Value value() const = 0;
  virtual Value defaultValue() const = 0;
  // The values a user may choose from; none by default.
  virtual std::vector<Value> options(int step) const;
  // Fires 'VALUCHNG' with current (or, when current is empty, the value now) and previous.
  virtual void valueChanged(const Value& previous, const Value& current);
  // Writes v into the model's data without notification.
  virtual void store(const Value& v) = 0;

  Value getValue() const { return value(); }
  // For data changed behind the model's back: fires the current value, previous empty.
  void fireValueChanged() { valueChanged(Value(), value()); }

  template <class F> [[nodiscard]] Event::Registration addChangeListener(F&& f) {
    return addListener(ValueChangedTag, std::forward<F>(f));
  }
};

// How a number model steps: mode 0 adds amount per step, 1 moves by amount percent of the range,
// 2 steps like 0 and lists every number of the range as options.
struct Stepping {
  std::int32_t mode = 0;
  std::int32_t amount = 1;
};

// A value model over a signed 64-bit number within [minimum, maximum].
class NumberModel : public ValueModel {
public:
  Value value() const override { return Value(number()); }
  Value defaultValue() const override { return Value(defaultNumber()); }
  std::vector<Value> options(int step) const override;
  // A 64-bit integer is stored unclamped; other values through their text, read with the base of
  // its prefix (0x, 0, decimal), trailing text ignored; empty text stores the default number,
  // other text that starts with no number throws KVLib::bad_lexical_cast.
  void store(const Value& v) override;

  virtual std::int64_t minimum() const = 0;
  virtual std::int64_t maximum() const = 0;
  virtual std::int64_t defaultNumber() const = 0;
  // Clamps n into the range and stores it; fires only when the number really moved.
  virtual void setNumber(std::int64_t n);
  virtual std::int64_t number() const = 0;
  // Moves by count steps of stepping; returns the number reached.
  virtual std::int64_t step(std::int32_t count) { return stepBy(stepping(), count); }
  virtual Value valueOf(std::int64_t n) const = 0;
  virtual std::int32_t stepMode() const { return stepping().mode; }
  // Writes n, unclamped, without notification.
  virtual void storeNumber(std::int64_t n) = 0;
  virtual Stepping stepping() const = 0;

  // The number's place in the range, 0 to 1.
  double fraction() const;
  void setFraction(double x);
  std::int64_t stepBy(Stepping s, std::int32_t count);
};

template <class Get, class Set> struct get_set_wrapper {
  Get get;
  Set set;
};

// A number model over a getter and a setter with a fixed range; the default is
// (maximum - minimum) / 2; one per step.
template <class W> class NumberModelImpl : public NumberModel {
public:
  NumberModelImpl(W wrapper, std::int64_t minimum, std::int64_t maximum)
      : m_wrapper(std::move(wrapper)), m_minimum(minimum), m_maximum(maximum), m_default((maximum - minimum) / 2) {}

  std::int64_t minimum() const override { return m_minimum; }
  std::int64_t maximum() const override { return m_maximum; }
  std::int64_t defaultNumber() const override { return m_default; }
  std::int64_t number() const override { return std::int64_t(m_wrapper.get()); }
  Value valueOf(std::int64_t n) const override { return Value(n); }
  void storeNumber(std::int64_t n) override { m_wrapper.set(n); }
  Stepping stepping() const override { return {0, 1}; }

private:
  W m_wrapper;
  std::int64_t m_minimum, m_maximum, m_default;
};

template <class Get, class Set>
std::shared_ptr<NumberModel> make_number_model(Get get, Set set, std::int64_t minimum, std::int64_t maximum) {
  using W = get_set_wrapper<Get, Set>;
  return std::make_shared<NumberModelImpl<W>>(W{std::move(get), std::move(set)}, minimum, maximum);
}

// Another value model under a new identity: its changes are re-fired with the proxy as source and
// previous equal to the new value.
class ProxyModel : public ValueModel {
public:
  explicit ProxyModel(std::shared_ptr<ValueModel> target);
  ProxyModel(ProxyModel&& other);

  void setValue(const Value& v) override { m_target->setValue(v); }
  Value value() const override { return m_target->value(); }
  Value defaultValue() const override { return m_target->defaultValue(); }
  std::vector<Value> options(int) const override { return {}; }
  void store(const Value& v) override { m_target->setValue(v); }

  const std::shared_ptr<ValueModel>& target() const noexcept { return m_target; }

private:
  void listen();

  std::shared_ptr<ValueModel> m_target;
  Event::Registration m_registration;  // removed before the target goes
};

// A number model forwarding to another; editor models derive from it and override single
// operations.
class ProxyNumberModel : public NumberModel {
public:
  explicit ProxyNumberModel(std::shared_ptr<NumberModel> target);
  ProxyNumberModel(ProxyNumberModel&& other);

  void setValue(const Value& v) override { m_target->setValue(v); }
  Value value() const override { return m_target->value(); }
  Value defaultValue() const override { return m_target->defaultValue(); }
  std::vector<Value> options(int step) const override { return m_target->options(step); }
  std::int64_t minimum() const override { return m_target->minimum(); }
  std::int64_t maximum() const override { return m_target->maximum(); }
  std::int64_t defaultNumber() const override { return m_target->defaultNumber(); }
  void setNumber(std::int64_t n) override { storeNumber(n); }
  std::int64_t number() const override { return m_target->number(); }
  Value valueOf(std::int64_t n) const override { return m_target->valueOf(n); }
  void storeNumber(std::int64_t n) override { m_target->setNumber(n); }
  Stepping stepping() const override { return m_target->stepping(); }

  // A new proxy over target; this object plays no part.
  virtual std::shared_ptr<ProxyNumberModel> createProxy(std::shared_ptr<NumberModel> target) const;

  const std::shared_ptr<NumberModel>& target() const noexcept { return m_target; }

private:
  void listen();

  std::shared_ptr<NumberModel> m_target;
  Event::Registration m_registration;
};

} // namespace KVUi
