// The test sequence's MIDI for one audio block: a control change per controller axis before each
// note on, the note on at the sampler's velocity share, the note off. Written into the caller's
// fixed buffer; events that do not fit wait in the sequence for the next block, none is lost.
#pragma once

#include <om/sampler/sequence.h>

#include <kvplug/midi/event.h>

#include <cstdint>
#include <span>

namespace OM::Sampling {

// The events due before position + frames, at their offsets in the block, on `channel`. The
// buffer needs room for four events (three controllers and a note) for any note to be placed.
std::size_t playBlock(SequenceProcessor& sequence, std::int64_t position, int frames, std::int32_t velocityPercent,
                      int channel, std::span<KVPlug::MidiEvent> out) noexcept;

} // namespace OM::Sampling
