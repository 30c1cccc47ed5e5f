// Core Audio Format files of linear PCM, A-law or mu-law, with the root key, key and velocity
// range and loops of their instrument, marker and region chunks.
#pragma once

#include <kvplug/wave/file.h>

namespace KVPlug::Wave {

// Declines compressed encodings and channel layouts beyond stereo, so that other parsers may
// try. A file that is CAF but damaged throws.
class Caf : public File::Parser {
public:
  Caf() : Parser(KVLib::fourcc("CAF"), 1, 1, {"caf"}) {}

  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
};

} // namespace KVPlug::Wave
