// The VParam over one typed value (Param, Time, EnumParam, _Beat, VariantParam): the value held
// in place (S = P), referenced (S = P&) or reached through an accessor at every call. It keeps
// no copy of the value: set converts, limits and makes one plain store, get one plain load;
// neither locks, counts or tells anybody.
#pragma once

#include <kvplug/param/typed/accessors.h>
#include <kvplug/param/typed/values.h>
#include <kvplug/param/typed/variant.h>
#include <kvplug/param/vparam.h>

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace KVPlug {

namespace detail {

template <typename A>
decltype(auto) resolveAccessor(A& a) {
  if constexpr (requires { a.resolve(); }) return a.resolve();
  else return (a);
}

// A field holds a P, or only P's storage (an engine record's plain member).
template <typename P, typename X>
decltype(auto) storageOf(X& x) {
  if constexpr (std::is_same_v<std::remove_cv_t<X>, typename P::storage_type>) return (x);
  else return (x.value);
}

} // namespace detail

template <typename P, typename S>
class _VParamImplBase : public VParam {
public:
  template <typename A>
  _VParamImplBase(A&& accessor, std::string name) : accessor(std::forward<A>(accessor)), m_name(std::move(name)) {}
  _VParamImplBase(_VParamImplBase&&) = default;

  std::string_view name() const override { return m_name; }
  std::istream& read(std::istream& in, Value& v) const override { return P::readValue(in, v); }
  std::ostream& write(std::ostream& out, const Value& v) const override { return P::writeValue(out, v); }

  S accessor;

protected:
  std::string m_name;
};

template <typename P, typename S, typename = void>
class _VParamImpl : public _VParamImplBase<P, S> {
  using Base = _VParamImplBase<P, S>;

public:
  using value_type = P;
  using Base::Base;
  _VParamImpl(_VParamImpl&&) = default;

  void set(const Value& v) override {
    if constexpr (is_variant_param<P>::value) {
      P::assign(stored(), v);
    } else {
      // Converted before the target is asked, so a bad value touches nothing.
      const auto x = P::convert(v);
      stored() = x;
    }
  }

  Value get() const override { return P::toValue(stored()); }

  Value defaultValue() const override {
    if constexpr (is_variant_param<P>::value) return P::defaultValue(stored());
    else return P::defaultValue();
  }

  Range range() const override {
    if constexpr (is_variant_param<P>::value) {
      return P::range(stored());
    } else if constexpr (std::is_same_v<typename P::storage_type, bool>) {
      // From the default this object reports, whoever overrides it.
      Range r = P::range();
      r.defaultValue = P::toValue(detail::toBool(this->defaultValue()));
      return r;
    } else {
      return P::range();
    }
  }

  Value fromNormalized(double x) const override {
    if constexpr (is_variant_param<P>::value) return P::fromNormalized(stored(), x);
    else return P::fromNormalized(x);
  }

  double toNormalized(const Value& v) const override {
    if constexpr (is_variant_param<P>::value) return P::toNormalized(stored(), v);
    else return P::toNormalized(v);
  }

private:
  decltype(auto) stored() { return detail::storageOf<P>(detail::resolveAccessor(this->accessor)); }
  decltype(auto) stored() const { return detail::storageOf<P>(detail::resolveAccessor(this->accessor)); }
};

} // namespace KVPlug
