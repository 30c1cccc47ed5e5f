// Engine-wide constants: one place for the numbers every layer agrees on.
#pragma once

namespace KVPlug {

// The rate that pitch ratios are relative to: a sample recorded at it plays at ratio 1 when
// the host runs at it too.
inline constexpr double kReferenceRate = 44100.0;

} // namespace KVPlug
