// Host parameters made ready for the automation key mapping: a typed field reached through a
// target, referenced directly, or in the arpeggiator's current pattern; a VParam found or owned
// elsewhere. Times and frequencies get their host curve by their type. Each builder hands back
// the only counted reference.
#pragma once

#include <kvlib/math/remap.h>
#include <kvplug/param/parameter.h>
#include <kvplug/param/typed/accessors.h>
#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/remapped.h>
#include <kvplug/param/typed/values.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <cstdint>
#include <string>
#include <utility>

namespace KVPlug {

// The exponent of the host's curve over a typed value: 5 for times, 3 for frequencies, 0 (none)
// for the rest.
template <typename P>
struct host_remap {
  static constexpr int exponent = 0;
};
template <typename B>
struct host_remap<Time<B>> {
  static constexpr int exponent = 5;
};
template <typename T, typename B>
struct host_remap<Param<T, freq_type, B>> {
  static constexpr int exponent = 3;
};

namespace detail {

template <typename Base, typename P, typename... A>
ParameterPtr makeHostParameter(A&&... args) {
  constexpr int n = host_remap<P>::exponent;
  if constexpr (n == 0) return ParameterPtr(new Base(std::forward<A>(args)...));
  else return ParameterPtr(new RemappedParameter<Base, KVLib::Math::RemapExpFixed<n>>(std::forward<A>(args)...));
}

} // namespace detail

// P's field that F finds in the target at every call; the target is neither asked nor kept
// alive here.
template <typename P, typename F>
ParameterPtr bindParameter(typename call_wrapper_p<P, F>::target_type* target, std::string name) {
  using V = _VParamImpl<P, call_wrapper_p<P, F>>;
  return detail::makeHostParameter<ParameterImpl<V>, P>(V(target, std::move(name)));
}

// A VParam implementation built by the caller (an arpeggiator pattern field).
template <typename V>
ParameterPtr bindArpParameter(V&& impl) {
  return ParameterPtr(new ParameterImpl<V>(std::move(impl)));
}

// Whatever VParam F finds in the target at every call (an insert's parameter); its name is that
// VParam's, and the identifier is made from the name it has now.
template <typename F>
ParameterPtr bindForwardingParameter(typename call_wrapper<VParam, F>::target_type* target) {
  return ParameterPtr(new ParameterImpl<call_wrapper<VParam, F>>(call_wrapper<VParam, F>(target)));
}

// A typed field of a fixed model object.
template <typename P>
ParameterPtr wrapValue(P& value, const std::string& name) {
  return detail::makeHostParameter<WrapParamAsParameter<P>, P>(value, name);
}

// A VParam that lives elsewhere and must outlive the parameter.
inline ParameterPtr wrapVParam(VParam& target) { return ParameterPtr(new WrapVParamAsParameter(target)); }

// P's field number `field` of the pattern the block plays now.
template <typename P, typename Block>
ParameterPtr wrapArp(Block* block, std::string name, std::int32_t field) {
  using A = arp_indirect<P, arp_wrapper<Block>>;
  return bindArpParameter(_VParamImpl<P, A>(A(arp_wrapper<Block>(block), field), std::move(name)));
}

} // namespace KVPlug
