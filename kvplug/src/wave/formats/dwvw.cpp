/*
 * Decodes a bit-packed stream of sample deltas into floats, one sample per call to next(). A call
 * reads a change of delta width, then the delta itself, and adds it to the last sample. Width,
 * last sample and leftover bits carry over between calls, so samples can only be read in order.
 */
#include <kvplug/wave/formats/dwvw.h>

#include <stdexcept>
#include <string>

namespace KVPlug::Wave {

DwvwDecoder::DwvwDecoder(KVLib::IO::Reader& reader, std::uint32_t wordWidth) : m_stream(&reader.stream()), m_width(wordWidth) {
  // Wider words would not fit the bit buffer's reads, and width 0 has no range.
  if (wordWidth < MinWidth || wordWidth > MaxWidth)
    throw std::invalid_argument("Unsupported DWVW sample width " + std::to_string(wordWidth));
  m_halfRange = std::int32_t(1) << (wordWidth - 1);
  m_fullRange = std::int32_t(1) << wordWidth;
  m_trigger = 1 - m_halfRange;
  m_maxChange = wordWidth / 2;
  m_scale = 1.0f / float(m_halfRange);
}

std::uint32_t DwvwDecoder::readBits(std::uint32_t k) {
  while (m_bitCount < k) {
    std::uint8_t byte;
    if (m_stream->read(&byte, 1) != 1) KVLib::IO::throwEof();
    m_bits = (m_bits << 8) | byte;
    m_bitCount += 8;
  }
  m_bitCount -= k;
  return std::uint32_t(m_bits >> m_bitCount) & ((std::uint32_t(1) << k) - 1);
}

float DwvwDecoder::next() {
  std::uint32_t m = 0;
  while (m < m_maxChange && readBits(1) == 0) ++m;
  if (m != 0) {
    if (readBits(1) == 0)
      m_deltaWidth = (m_deltaWidth + m_width + m) % m_width;
    else
      m_deltaWidth = (m_deltaWidth + m_width - m) % m_width;
  }
  if (m_deltaWidth != 0) {
    const std::uint32_t w = m_deltaWidth;
    std::int32_t delta = std::int32_t(readBits(w - 1) | (std::uint32_t(1) << (w - 1)));
    if (readBits(1) != 0) delta = -delta;
    // With 16-bit words the trigger is -32767, the lowest value a 15-bit delta can reach, so one
    // more bit tells it from -32768.
    if (delta == m_trigger && readBits(1) != 0) delta -= 1;
    m_last += delta;
  }
  if (m_last >= m_halfRange)
    m_last -= m_fullRange;
  else if (m_last < -m_halfRange)
    m_last += m_fullRange;
  return float(m_last) * m_scale;
}

} // namespace KVPlug::Wave
