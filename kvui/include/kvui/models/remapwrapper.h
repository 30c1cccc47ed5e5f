// A power-law curve over a number model's own range, for controls over long ranges (a cutoff
// from 20 Hz to 20 kHz, times up to 100 s): the view keeps the target's minimum and maximum,
// only the positions between move, so that half of a dial's travel covers the low end. A range
// symmetric about 0 is mirrored about its centre. Curve is a KVLib::Math::RemapExpFixed<N>.
#pragma once

#include <kvui/models/remappednumbermodel.h>

#include <kvlib/math/remap.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace KVUi {

template <class Curve>
class RemapWrapper {
public:
  // The range and stepping of the target, which are fixed.
  explicit RemapWrapper(const NumberModel& target)
      : m_lo(target.minimum()), m_hi(target.maximum()), m_stepping(target.stepping()) {
    m_default = view(target.defaultNumber(), target);
  }

  // The position of a target number: lo + (hi - lo) × t^(1/N).
  std::int64_t view(std::int64_t n, const NumberModel&) const { return Curve::inverse(clamp(n), m_lo, m_hi); }
  // The target number of a position: lo + (hi - lo) × t^N.
  std::int64_t number(std::int64_t v, const NumberModel&) const { return Curve::forward(clamp(v), m_lo, m_hi); }
  std::int64_t minimum() const noexcept { return m_lo; }
  std::int64_t maximum() const noexcept { return m_hi; }
  std::int64_t defaultNumber() const noexcept { return m_default; }
  Stepping stepping() const noexcept { return m_stepping; }

  // The target number of position n over the model's range, without a wrapper.
  static std::int64_t toValue(const NumberModel& model, std::int64_t n) {
    const std::int64_t lo = model.minimum(), hi = model.maximum();
    return Curve::forward(n < lo ? lo : n > hi ? hi : n, lo, hi);
  }

private:
  std::int64_t clamp(std::int64_t n) const noexcept { return n < m_lo ? m_lo : n > m_hi ? m_hi : n; }

  std::int64_t m_lo, m_hi, m_default = 0;
  Stepping m_stepping;
};

// A remapped model that still shows, reads and writes the target's values: its text is the
// target's (a cutoff reads "2.5kHz", not the dial position), typed text goes to the target.
template <class R>
class RemappedValueModel : public detail::RemappedNumberModel<R> {
  using Base = detail::RemappedNumberModel<R>;

public:
  using Base::Base;

  Value value() const override { return this->target()->value(); }
  Value defaultValue() const override { return this->target()->defaultValue(); }
  Value valueOf(std::int64_t n) const override { return this->target()->valueOf(this->remap().number(n, *this->target())); }
  // Positions as numbers of the view, anything else as the target reads it (and announces it:
  // its change reaches this model's listeners once).
  void setValue(const Value& v) override {
    if (v.get<std::int64_t>()) Base::setValue(v);
    else this->target()->setValue(v);
  }
  void store(const Value& v) override {
    if (const auto* n = v.get<std::int64_t>()) this->storeNumber(*n);
    else this->target()->store(v);
  }
};

// The target under the curve Curve, shown in the target's values.
template <class Curve>
std::shared_ptr<NumberModel> remapped(std::shared_ptr<NumberModel> target) {
  RemapWrapper<Curve> remap(*target);
  return std::make_shared<RemappedValueModel<RemapWrapper<Curve>>>(std::move(target), std::move(remap));
}

} // namespace KVUi
