/*
 * Reads an EXS stream chunk by chunk and sorts the chunks into zones, groups, samples and
 * parameters for the converter. The first chunk must be a header; the rest are read until the
 * stream is used up, and chunks of other types are dropped. The u16 and u32 getters follow the
 * chunk's byte order and give 0 for a field past the stored bytes.
 */
#include <om/import/exs.h>

#include <algorithm>
#include <cstdio>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace OM {

std::uint32_t EXSFormat::Chunk::u32(std::size_t offset) const noexcept {
  if (offset + 4 > bytes.size()) return 0;
  const std::uint8_t* p = bytes.data() + offset;
  return littleEndian() ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                        : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
}

std::uint16_t EXSFormat::Chunk::u16(std::size_t offset) const noexcept {
  if (offset + 2 > bytes.size()) return 0;
  const std::uint8_t* p = bytes.data() + offset;
  return littleEndian() ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[1] | p[0] << 8);
}

// The bits of flags() are cleared from bits 8 to 15 of the length word: 0x8064 with flags 0x80
// gives 0x64, a payload of 100 bytes.
std::uint32_t EXSFormat::Chunk::payloadLength() const noexcept { return u32(4) & ~(std::uint32_t(flags()) << 8); }

namespace {

// The header and the kept payload; a long payload is skipped up to its declared end.
EXSFormat::Chunk readRaw(KVLib::IO::InStream& in) {
  EXSFormat::Chunk c;
  if (in.read(c.bytes.data(), EXSFormat::headerSize) != EXSFormat::headerSize)
    throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream));
  const std::uint32_t length = c.payloadLength();
  const std::size_t kept = std::min<std::size_t>(length, EXSFormat::maxPayload);
  const std::size_t got = in.read(c.bytes.data() + EXSFormat::headerSize, kept);
  // A payload cut short by the end of the stream does not throw and is not followed by a seek.
  if (got == kept && length > kept) in.seek(std::int64_t(length - kept), SEEK_CUR);
  return c;
}

void validate(const EXSFormat::Chunk& c) {
  const std::uint32_t magic = c.flags() == 0x80 ? 0x534F424Au : 0x534F4254u;
  if (c.bytes[1] != 1 || c.u32(16) != magic) throw std::runtime_error("Invalid chunk");
}

} // namespace

EXSFormat::Chunk EXSFormat::readChunk(KVLib::IO::InStream& in) {
  Chunk c = readRaw(in);
  validate(c);
  return c;
}

EXSFormat::Contents EXSFormat::read(KVLib::IO::InStream& in) {
  Contents out;
  const Chunk first = readRaw(in);
  // The type is tested before the magic, so a stream opening with another kind of chunk reports a
  // bad file tag.
  if (first.type() != Header) throw std::runtime_error("Invalid file tag");
  validate(first);
  while (in.remaining() > 0) {
    Chunk c = readChunk(in);
    switch (c.type()) {
    case Zone: out.zones.push_back(c); break;
    case Group: out.groups.push_back(c); break;
    case Sample: out.samples.push_back(c); break;
    case Parameters:
      // A later parameter chunk replaces an earlier one.
      out.parameters = c;
      out.hasParameters = true;
      break;
    default: break;
    }
  }
  // Only each type's record reaches the converters.
  auto trim = [](std::vector<Chunk>& list, std::size_t keep) {
    for (Chunk& c : list) std::fill(c.bytes.begin() + std::ptrdiff_t(keep), c.bytes.end(), 0);
  };
  trim(out.zones, zoneBytes);
  trim(out.groups, groupBytes);
  if (out.hasParameters) std::fill(out.parameters.bytes.begin() + parameterBytes, out.parameters.bytes.end(), 0);
  return out;
}

} // namespace OM
