// Power curves over typed parameters. RemappedParameter bends only the host's normalised scale
// (x^N in, the N-th root out) and leaves values and texts alone; RemappedParam bends the values
// themselves, so that a control moving linearly over them follows the curve while its texts
// stay in the unit's own terms.
#pragma once

#include <kvlib/math/remap.h>
#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/convert.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <istream>
#include <ostream>

namespace KVPlug {

// Base: a ParameterImpl over a _VParamImpl, or a WrapParamAsParameter; Remap:
// KVLib::Math::RemapExpFixed<N>.
template <typename Base, typename Remap>
class RemappedParameter : public Base {
public:
  using Base::Base;

  Value fromNormalized(double x) const override {
    return Base::fromNormalized(KVLib::Math::mapPow<double>(Remap::exponent, x, 0.0, 1.0, 0.0, 1.0));
  }
  double toNormalized(const Value& v) const override {
    return KVLib::Math::mapPow<double>(Remap::inverseExponent, Base::toNormalized(v), 0.0, 1.0, 0.0, 1.0);
  }

  [[no_unique_address]] Remap remap;
};

// V: a _VParamImpl over a reference.
template <typename V, typename Remap>
class RemappedParam : public V {
public:
  using V::V;

  // The curve's value stored with the typed value's conversion and limits.
  void set(const Value& v) override { V::set(forward(v)); }
  Value get() const override { return inverse(V::get()); }
  Value defaultValue() const override { return inverse(V::defaultValue()); }
  std::istream& read(std::istream& in, Value& v) const override {
    Value x = v;
    V::read(in, x);
    v = inverse(x);
    return in;
  }
  std::ostream& write(std::ostream& out, const Value& v) const override { return V::write(out, forward(v)); }

  [[no_unique_address]] Remap remap;

private:
  Value forward(const Value& v) const { return detail::remapValue(v, V::range(), Remap::exponent); }
  Value inverse(const Value& v) const { return detail::remapValue(v, V::range(), Remap::inverseExponent); }
};

} // namespace KVPlug
