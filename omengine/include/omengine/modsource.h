// Modulation sources as far as the stored record of one source (the modulation-source
// clipboard payload) needs them.
#pragma once

#include <kvplug/riff/store.h>

#include <cstdint>

namespace OMEngine::Modulation {

// The sources a modulation entry reads, numbered from 0; the engine names them.
enum class Source : std::uint16_t {};

} // namespace OMEngine::Modulation

namespace KVPlug::IO {

// Two bare bytes, the value as it is; no chunk.
template <>
struct RiffRecord<OMEngine::Modulation::Source> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, OMEngine::Modulation::Source source);
  static void load(RiffStore& store, OMEngine::Modulation::Source& source, KVLib::IO::Reader& reader);
};

} // namespace KVPlug::IO
