// Decoder of DWVW (delta with variable word width) sample data, as found in AIFF-C files.
#pragma once

#include <kvlib/io/reader.h>

#include <cstdint>

namespace KVPlug::Wave {

// Each sample is stored as the difference to the previous one, in a bit field
// whose width changes from sample to sample. Bits are read most significant
// first; bits left over after a sample stay for the next one.
class DwvwDecoder {
public:
  static constexpr std::uint32_t MinWidth = 1;
  static constexpr std::uint32_t MaxWidth = 24;

  // Reads nothing yet. A word width outside 1 to 24 throws std::invalid_argument.
  DwvwDecoder(KVLib::IO::Reader& reader, std::uint32_t wordWidth);

  // The next sample, -1 (exactly, for the most negative) to just below 1.
  // Running out of bytes throws std::ios_base::failure "eof".
  float next();

  std::uint32_t wordWidth() const noexcept { return m_width; }

private:
  std::uint32_t readBits(std::uint32_t k);

  KVLib::IO::InStream* m_stream;
  std::uint32_t m_bitCount = 0;
  std::uint64_t m_bits = 0;
  std::int32_t m_trigger;
  std::uint32_t m_width;
  std::uint32_t m_maxChange;
  float m_scale;
  std::int32_t m_halfRange;
  std::int32_t m_fullRange;
  std::uint32_t m_deltaWidth = 0;
  std::int32_t m_last = 0;
};

} // namespace KVPlug::Wave
