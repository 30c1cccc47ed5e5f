// The RIFF/WAVE reader and writer.
#include <kvplug/wave/formats/wav.h>

#include <kvplug/sample/converter.h>

#include <kvlib/io/riff.h>

#include <cmath>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>

namespace KVPlug::Wave {

using KVLib::fourcc;
using KVLib::IO::Reader;
using KVLib::IO::LE;

namespace {

constexpr std::uint16_t TagPcm = 1;
constexpr std::uint16_t TagFloat = 3;
constexpr std::uint16_t TagALaw = 6;
constexpr std::uint16_t TagULaw = 7;
constexpr std::uint16_t TagExtensible = 0xFFFE;

// The first 40 bytes of a format chunk.
struct FormatRecord {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t bytesPerSecond = 0;
  std::uint16_t blockSize = 0;
  std::uint16_t bits = 0;
  std::uint16_t extensionSize = 0;
  std::uint16_t validBits = 0;
  std::uint32_t channelMask = 0;
  std::uint16_t subFormat = 0;

  void decode(const std::uint8_t* b, std::size_t n) {
    const auto u16 = [&](std::size_t at, std::uint16_t& v) {
      if (at + 2 <= n) v = std::uint16_t(b[at] | (b[at + 1] << 8));
    };
    const auto u32 = [&](std::size_t at, std::uint32_t& v) {
      if (at + 4 <= n) v = std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
                           (std::uint32_t(b[at + 3]) << 24);
    };
    u16(0, tag);
    u16(2, channels);
    u32(4, sampleRate);
    u32(8, bytesPerSecond);
    u16(12, blockSize);
    u16(14, bits);
    u16(16, extensionSize);
    u16(18, validBits);
    u32(20, channelMask);
    u16(24, subFormat);
  }
};

// Thrown out of the chunk walk, which otherwise ends silently on errors.
struct FatalFormat : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the header walk found.
struct WavHeader {
  FormatRecord format;
  bool hasFormat = false;
  std::uint64_t dataPosition = 0;
  std::uint32_t dataSize = 0;
  bool hasData = false;
  std::uint32_t factFrames = 0;
  bool hasFact = false;
};

void readFormat(Reader& reader, std::uint64_t size, WavHeader& h) {
  std::uint8_t bytes[40];
  const std::size_t n = std::size_t(std::min<std::uint64_t>(size, sizeof bytes));
  if (reader.stream().read(bytes, n) != n) KVLib::IO::throwEof();
  FormatRecord f = h.format;
  f.decode(bytes, n);
  if (f.tag == TagExtensible && n < 40) throw FatalFormat("Invalid format chunk");
  h.format = f;
  h.hasFormat = true;
}

void walkChunks(Reader& reader, DataInfo& info, RiffMetadataReader& meta, WavHeader& h) {
  // The walk is not bounded by the RIFF size: some writers get it wrong.
  while (reader.remaining() >= 8) {
    try {
      KVLib::IO::RiffChunk chunk(reader, 2);
      const std::uint64_t size = std::uint64_t(chunk.end() - reader.position());
      if (chunk.id() == fourcc("data")) {
        h.dataPosition = std::uint64_t(reader.position());
        h.dataSize = std::uint32_t(size);
        h.hasData = true;
      } else if (chunk.id() == fourcc("fact")) {
        h.factFrames = reader.read<std::uint32_t>();
        h.hasFact = true;
      } else if (chunk.id() == fourcc("fmt ")) {
        readFormat(reader, size, h);
      } else {
        KVLib::IO::SubReader payload(chunk);
        meta.handleChunk(chunk.id(), info, payload);
      }
    } catch (const FatalFormat&) {
      throw;
    } catch (const std::exception&) {
      // A damaged chunk ends the walk; what was found before it stands.
      break;
    }
  }
}

} // namespace

} // namespace KVPlug::Wave
