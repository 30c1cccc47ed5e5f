// The chunk layer of Logic EXS instruments: a file of 84-byte chunk headers (each in the byte
// order its own first byte declares) and payloads, read into fixed records by type: zones,
// groups, samples and the instrument's parameters. What the records mean is the converters'.
#pragma once

#include <om/import/format.h>

#include <kvlib/io/stream.h>

#include <array>
#include <cstdint>
#include <vector>

namespace OM {

class EXSFormat : public Import::Format {
public:
  EXSFormat();
  // The program of the file: its parameters, groups, samples and zones.
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;

  static constexpr std::size_t headerSize = 84, maxPayload = 592, recordSize = headerSize + maxPayload;
  static constexpr std::size_t zoneBytes = 216, groupBytes = 184, sampleBytes = 676, parameterBytes = 388;
  enum Type : std::uint8_t { Header = 0, Zone = 1, Group = 2, Sample = 3, Parameters = 4 };

  // One chunk as read: the header and up to 592 payload bytes, zeros where the payload was
  // shorter.
  struct Chunk {
    std::array<std::uint8_t, recordSize> bytes{};
    bool littleEndian() const noexcept { return bytes[0] == 1; }
    std::uint8_t type() const noexcept { return bytes[3] & 0x0F; }
    std::uint8_t flags() const noexcept { return bytes[3] & 0xF0; }
    // A field of the chunk in its byte order; offsets past the record read zeros.
    std::uint32_t u32(std::size_t offset) const noexcept;
    std::uint16_t u16(std::size_t offset) const noexcept;
    // The payload length the header declares, the flag bits masked out of it.
    std::uint32_t payloadLength() const noexcept;
  };

  struct Contents {
    std::vector<Chunk> zones, groups, samples;
    Chunk parameters;
    bool hasParameters = false;
  };

  // Reads every chunk of the stream. std::ios_base::failure "eof" for a truncated header;
  // std::runtime_error "Invalid file tag" when the first chunk is not a header, "Invalid chunk"
  // for a chunk without its marks.
  static Contents read(KVLib::IO::InStream& in);
  // One chunk at the stream's position, validated.
  static Chunk readChunk(KVLib::IO::InStream& in);
};

} // namespace OM
