// Modulation amounts for importers: a normalised amount (0..1, the middle for none) as a value
// of the destination's amount type, and appending an entry to a shape's free rows.
#pragma once

#include <om/model/groupparams.h>
#include <om/model/soundshape.h>

#include <omengine/modulation.h>

#include <cstddef>

namespace OM::Import {

// x clamped to 0..1 through the destination's amount type (0 for a destination without one).
float typedAmount(OMEngine::Modulation::Dest destination, double x);

// Writes the entry at `used` and advances it; false (nothing written) when the rows are full.
bool addModEntry(SoundParams& shape, std::size_t& used, const OMEngine::Modulation::Entry& entry);

// Validated setters of what importers, readers and editors take from numbers:
// std::out_of_range for a play mode outside 0..4 or an LFO trigger outside 0..3; the key scale
// is clamped to -1200..1200 cents per key.
void setPlayMode(GroupParams& group, int value);
void setLfoTrigger(OMEngine::detail::LfoParams& lfo, int value);
void setKeyScale(GroupParams& group, int value);

} // namespace OM::Import
