// A number model that shows another number model on a scale of its own (a meter's decibels over a
// linear gain, a dial's curve over a plain range). The remap decides the view's range, default and
// stepping and converts both ways; reads and writes go to the target, whose changes are re-fired
// with the remapped model as source.
#pragma once

#include <kvui/models/valuemodel.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>

namespace KVUi::detail {

// view(n, target) turns the target's number into the view, number(v, target) a view back into a
// target number (the target's setNumber clamps it).
template <class R>
concept NumberRemap = requires(const R r, std::int64_t n, const NumberModel& target) {
  { r.view(n, target) } -> std::convertible_to<std::int64_t>;
  { r.number(n, target) } -> std::convertible_to<std::int64_t>;
  { r.minimum() } -> std::convertible_to<std::int64_t>;
  { r.maximum() } -> std::convertible_to<std::int64_t>;
  { r.defaultNumber() } -> std::convertible_to<std::int64_t>;
  { r.stepping() } -> std::convertible_to<Stepping>;
};

template <NumberRemap R> class RemappedNumberModel : public NumberModel {
public:
  explicit RemappedNumberModel(std::shared_ptr<NumberModel> target, R remap = R())
      : m_target(std::move(target)), m_remap(std::move(remap)) {
    // The target's own announcements reach this model's listeners (and a polling wrapper's
    // valueChanged, which refreshes its cache).
    m_registration = m_target->addChangeListener([this](const ValueModelEvent&) {
      if (!m_writing) valueChanged(Value(), value());
    });
  }
  RemappedNumberModel(const RemappedNumberModel&) = delete;
  RemappedNumberModel& operator=(const RemappedNumberModel&) = delete;
  ~RemappedNumberModel() override { m_registration.reset(); }

  std::int64_t minimum() const override { return m_remap.minimum(); }
  std::int64_t maximum() const override { return m_remap.maximum(); }
  std::int64_t defaultNumber() const override { return m_remap.defaultNumber(); }
  // Limited to the view's range: a target beyond its own range still shows at an end.
  std::int64_t number() const override {
    std::int64_t v = m_remap.view(m_target->number(), *m_target);
    std::int64_t lo = minimum(), hi = maximum();
    return v < lo ? lo : v > hi ? hi : v;
  }
  Value valueOf(std::int64_t n) const override { return Value(n); }
  // Written through the target's setNumber, which clamps; the target's announcement of this
  // write is not re-fired (setNumber and setValue announce it once, as for every number model).
  void storeNumber(std::int64_t n) override {
    const bool was = std::exchange(m_writing, true);
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{m_writing, was};
    m_target->setNumber(m_remap.number(n, *m_target));
  }
  Stepping stepping() const override { return m_remap.stepping(); }

  const std::shared_ptr<NumberModel>& target() const noexcept { return m_target; }
  const R& remap() const noexcept { return m_remap; }

private:
  std::shared_ptr<NumberModel> m_target;
  R m_remap;
  bool m_writing = false;
  Event::Registration m_registration;  // reset before the target goes
};

template <NumberRemap R>
std::shared_ptr<RemappedNumberModel<R>> make_remapped_number_model(std::shared_ptr<NumberModel> target, R remap = R()) {
  return std::make_shared<RemappedNumberModel<R>>(std::move(target), std::move(remap));
}

} // namespace KVUi::detail
