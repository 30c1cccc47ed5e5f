// Ogg Vorbis files: the registered reader, decoding the whole wave into memory or on demand
// through a stream. Vorbis carries no loops or root key, so only the format is described.
#pragma once

#include <kvplug/wave/file.h>

#include <memory>

namespace KVPlug::Wave {

// Type tag "OGG" and a zero byte, extension "ogg", probed in the first pass.
class OggParser : public File::Parser {
public:
  // The decoding stream of a streamed Ogg source.
  class OggStream;

  OggParser();

  // None when the data is not an Ogg stream or holds no Vorbis. Throws std::runtime_error
  // "Could not open file" when the Vorbis headers cannot be completed, and refuses chained
  // streams whose links differ in channel count; in-memory loads throw "Could not read" on
  // a decoding error.
  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
};

} // namespace KVPlug::Wave
