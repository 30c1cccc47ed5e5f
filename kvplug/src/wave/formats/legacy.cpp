/*
 * Reads a mono 12-bit sample format into memory: two samples packed in three bytes behind a
 * 32-byte header. QZ71::parse checks the signature, sizes the wave from the bytes that follow,
 * unpacks them through first() and second(), and adds a forward loop when the header marks one.
 * The result is a RamSource that owns the samples.
 */
#include <kvplug/wave/formats/legacy.h>

#include <kvplug/startup/startup.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr Startup::Row qz71Row{Startup::Phase::Codecs, 3, Startup::Kind::Registration,
                               "sample-file reader QZ71 (\"w0?\", \"w1?\", \"w2?\")"};
// Built at its place among the built-in sample-file readers.
KVP_STARTUP(qz71Row) File::Registered<QZ71> qz71Parser;

constexpr std::size_t HeaderSize = 32;

// A code of 1 to 3 is used as it stands; otherwise the hint without its lowest bit picks one, so
// 0x11 gives code 2 and 50000.
std::uint32_t sampleRate(std::uint8_t code, std::uint8_t hint) {
  if (code < 1 || code > 3) {
    switch (hint & 0xFE) {  // bit 0 belongs to the loop start
    case 0x10: code = 2; break;
    case 0xF6: code = 3; break;
    default: code = 1; break;
    }
  }
  return code == 2 ? 50000 : code == 3 ? 16667 : 33333;
}

// The 12 bits go to the top of a 16-bit word, so the sign comes out right and the scale is 2^-15:
// 0x80 0x00 gives -1.0.
float first(std::uint8_t b0, std::uint8_t b1) noexcept {
  return float(std::int16_t(std::uint16_t((b0 << 8) | (b1 & 0xF0)))) * 0x1p-15f;
}
float second(std::uint8_t b1, std::uint8_t b2) noexcept {
  return float(std::int16_t(std::uint16_t((b2 << 8) | ((b1 & 0x0F) << 4)))) * 0x1p-15f;
}

} // namespace

std::shared_ptr<Source> QZ71::parse(KVLib::IO::Reader& reader, const File::file_source_type&) const {
  std::uint8_t h[HeaderSize];
  if (reader.stream().read(h, HeaderSize) != HeaderSize || std::memcmp(h, "QZ7140", 6) != 0) return nullptr;

  const std::uint64_t bytes = std::uint64_t(std::max<std::int64_t>(0, reader.remaining()));
  // Three bytes give two frames, and an odd count is rounded up: 5 bytes give 3, then 4, and the
  // frame left unwritten is zeroed below.
  std::uint64_t frames = 2 * bytes / 3;
  if (frames & 1) ++frames;
  if (frames > 0xFFFFFFFFu) throw std::length_error("Sample file too long");

  DataInfo info;
  info.rootKey = Info::NoRoot;
  info.fineTune = 0;
  info.start = 0;
  info.end = std::uint32_t(frames);
  info.sampleRate = sampleRate(h[23], h[26]);
  info.tempo = 0;
  info.frames = std::uint32_t(frames);
  info.bits = 16;
  info.format = KVLib::fourcc("QZ71").value;
  info.channels = 1;
  info.encoding = DataInfo::Encoding::Signed;

  Data data(info.frames, 1);
  float* out = data[0];
  std::uint32_t written = 0;
  std::uint64_t left = bytes;
  // Straight into the block, a few thousand groups per read.
  std::uint8_t chunk[3 * 4096];
  while (left >= 3) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(left / 3, 4096)) * 3;
    if (reader.stream().read(chunk, want) != want) KVLib::IO::throwEof();
    for (std::size_t i = 0; i < want; i += 3) {
      out[written++] = first(chunk[i], chunk[i + 1]);
      out[written++] = second(chunk[i + 1], chunk[i + 2]);
    }
    left -= want;
  }
  if (left == 2) {
    if (reader.stream().read(chunk, 2) != 2) KVLib::IO::throwEof();
    out[written++] = first(chunk[0], chunk[1]);
  }
  std::fill(out + written, out + info.frames, 0.0f);

  if (h[22] == 0x49) {
    const std::uint32_t start = h[24] | (h[25] << 8) | ((h[26] & 1u) << 16);
    // This frame still belongs to the loop, hence the + 1 for the half-open range.
    const std::uint32_t last = h[27] | (h[28] << 8) | ((h[29] & 1u) << 16);
    // Points past the end or in the wrong order are brought inside the wave; a loop left
    // with nothing in it is no loop.
    const Range loop = Range(start, last + 1).clampTo({0, info.frames});
    if (loop.start < loop.end) info.loops.emplace_back("1", loop.start, loop.end, SegmentBase::Mode::Forward);
  }
  return std::make_shared<RamSource>(std::move(info), std::move(data));
}

} // namespace KVPlug::Wave
