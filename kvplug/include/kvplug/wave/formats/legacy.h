// Sample files of a legacy hardware sampler: a 32-byte header and mono 12-bit samples packed
// two into three bytes, with one optional forward loop. Always read whole into memory.
#pragma once

#include <kvplug/wave/file.h>

namespace KVPlug::Wave {

class QZ71 : public File::Parser {
public:
  QZ71() : Parser(KVLib::fourcc("QZ71"), 0, 1, {"w0?", "w1?", "w2?"}) {}

  // The request is not consulted: these files are never streamed.
  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
};

} // namespace KVPlug::Wave
