// How sound data copies a reference to a curve: a preset-shaped curve is shared, a user-drawn
// one is copied so that two objects never share an editable curve; and how an owner changes a
// curve that may be shared.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/modulation/curve.h>

#include <cstddef>

namespace OMEngine {

using VelocityCurve = KVPlug::Modulation::Curve::Mapping<char, 128, 0, 1>;
using ModCurve = KVPlug::Modulation::Curve::Mapping<char, 256, -1, 1>;

template <typename M>
KVLib::Ref<M> shareOrClone(const KVLib::Ref<M>& curve) {
  if (curve && curve->shape == KVPlug::Modulation::Curve::Shape::User) return KVLib::makeRef<M>(*curve);
  return curve;
}

// The curve to change in place: one that another owner may hold too (every built-in curve) is
// first replaced by a copy of this owner's own, so the change reaches no one else.
template <typename M>
M& editableCurve(KVLib::Ref<M>& curve) {
  if (curve->refCount() > 1) curve = KVLib::makeRef<M>(*curve);
  return *curve;
}

// Leaves the target alone when both refer to the same curve.
template <typename M>
void assignCurve(KVLib::Ref<M>& to, const KVLib::Ref<M>& from) {
  if (to.get() != from.get()) to = shareOrClone(from);
}

// Both empty, or both present with the same shape and steps.
template <typename M>
bool sameCurve(const KVLib::Ref<M>& a, const KVLib::Ref<M>& b) {
  if (!a || !b) return !a && !b;
  if (a.get() == b.get()) return true;
  using Base = typename M::Base;
  return a->shape == b->shape && static_cast<const Base&>(*a) == static_cast<const Base&>(*b);
}

} // namespace OMEngine
