// The velocity curves: 128 points mapping a note velocity to a level, 127 standing for full
// level; fourteen shared preset curves and fresh user curves.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/modulation/curve.h>

namespace OM {

using VelocityCurve = KVPlug::Modulation::Curve::Mapping<char, 128, 0, 1>;

// Shapes 0 to 13: the one shared curve of the shape, made once (thread-safe) and never changed;
// edit a copy. Any larger shape: a new user curve of 128 zero points that nobody else holds.
KVLib::Ref<VelocityCurve> builtinVelocityCurve(int shape);

} // namespace OM
