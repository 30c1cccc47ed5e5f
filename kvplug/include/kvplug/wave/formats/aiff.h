// AIFF and AIFF-C files: the reader, and the 80-bit extended numbers of their sample rates.
#pragma once

#include <kvplug/wave/file.h>

#include <cstdint>
#include <memory>

namespace KVPlug::Wave {

// The parser of AIFF and AIFF-C files (integer PCM of 1 to 32 bits, 32- and 64-bit float,
// A-law, mu-law, DWVW), registered at start-up. It makes no writer.
class Aiff : public File::Parser {
public:
  Aiff();
  // None when the data is not an AIFF or AIFF-C form. Damaged or unsupported files throw:
  // "Invalid AIFC format version ", "No sound data", "Unsupported compression ",
  // "Unsupported channel count", "Wave data length mismatch", "whut?" (sample sizes that are
  // not 1 to 32 bits), and "eof" for a form or DWVW data cut short.
  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
};

// An IEEE 754 80-bit extended number, most significant byte first.
double fromExtended80(const std::uint8_t bytes[10]) noexcept;

} // namespace KVPlug::Wave
