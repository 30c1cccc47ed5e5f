// Modulation sources as far as the stored record of one source (the modulation-source
// clipboard payload) needs them.
#pragma once

#include <kvplug/riff/store.h>

#include <cstdint>

namespace OMEngine::Modulation {

// The sources a modulation entry reads, numbered from 0 as documents and state chunks store
// them; the engine names each one (modulation.h). The ranges run first to last, both included.
enum class Source : std::uint16_t {
  None = 0,
  AEG, Env1, Env2, Lfo1, Lfo2, Seq1, Seq2, Seq3,  // the voice's modulators, live
  Key, KeyLayer, KeyStrip, Velocity, VelocityLayer, VelocityStrip,  // fixed at note start
  PitchBend, ModWheel, ChannelPressure, Aftertouch,  // the note's channel
  Random, BPMRatio,
  FirstXControl = 21, LastXControl = 36,    // the engine's external controllers 1-16
  FirstMidiCtrl = 37, LastMidiCtrl = 164,   // MIDI controllers 0-127
  FirstParam = 165, LastParam = 292,        // host automation parameters 0-127
};

} // namespace OMEngine::Modulation

namespace KVPlug::IO {

// Two bare bytes, the value as it is; no chunk.
template <>
struct RiffRecord<OMEngine::Modulation::Source> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, OMEngine::Modulation::Source source);
  static void load(RiffStore& store, OMEngine::Modulation::Source& source, KVLib::IO::Reader& reader);
};

} // namespace KVPlug::IO
