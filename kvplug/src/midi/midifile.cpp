// Standard MIDI File reading.
#include <kvplug/midi/midifile.h>

#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace Midi {

namespace {

using KVLib::IO::throwEof;

[[noreturn]] void notMidi() { throw std::invalid_argument("Not a valid MIDI file"); }

// Exactly n bytes, or "eof".
void readExactly(KVLib::IO::InStream& in, void* dst, std::size_t n) {
  if (in.read(dst, n) != n) throwEof();
}

std::uint32_t bigEndian32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Passes over n bytes of the stream without holding them.
void skipBytes(KVLib::IO::InStream& in, std::uint64_t n) {
  std::array<std::uint8_t, 4096> scratch;
  while (n > 0) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(n, scratch.size()));
    readExactly(in, scratch.data(), want);
    n -= want;
  }
}

// The bytes of a chunk, up to `length`; fewer when the stream ends first. Grown as they arrive.
void readChunk(KVLib::IO::InStream& in, std::uint32_t length, std::vector<std::uint8_t>& out) {
  constexpr std::size_t step = 64 * 1024;
  out.clear();
  while (out.size() < length) {
    const std::size_t have = out.size();
    const std::size_t want = std::min<std::size_t>(step, length - have);
    out.resize(have + want);
    const std::size_t got = in.read(out.data() + have, want);
    out.resize(have + got);
    if (got < want) return;
  }
}

// A track chunk's events: `declared` bytes long, of which the stream held `bytes.size()`.
class TrackReader {
public:
  TrackReader(const std::vector<std::uint8_t>& bytes, std::uint32_t declared) noexcept
      : m_data(bytes.data()), m_have(bytes.size()), m_declared(declared) {}

  bool more() const noexcept { return m_pos < m_declared; }
  std::size_t leftInChunk() const noexcept { return m_declared - m_pos; }

  std::uint8_t peek() const {
    if (m_pos >= m_have) throwEof();
    return m_data[m_pos];
  }
  std::uint8_t next() {
    const std::uint8_t b = peek();
    ++m_pos;
    return b;
  }
  // The next n bytes of the chunk.
  std::string_view take(std::size_t n) {
    if (n > m_have - m_pos) throwEof();
    const std::string_view s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }
  // Seven bits a byte, most significant first; the format allows four bytes (28 bits).
  std::uint32_t number() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = next();
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    notMidi();
  }

private:
  const std::uint8_t* m_data;
  std::size_t m_have;
  std::size_t m_declared;
  std::size_t m_pos = 0;
};

void readTrack(File& file, File::Track& track, TrackReader& in) {
  std::uint8_t running = 0;
  std::uint64_t time = 0;
  while (in.more()) {
    time += in.number();
    if (time > std::numeric_limits<std::uint32_t>::max()) notMidi();
    const auto at = std::uint32_t(time);
    if (in.peek() & 0x80) running = in.next();
    else if (running == 0) throw std::runtime_error("Invalid midi stream");
    const std::uint8_t status = running;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: {
      const std::uint8_t d1 = in.next() & 0x7F;
      const std::uint8_t d2 = in.next() & 0x7F;
      track.events.push_back({status, d1, d2, at, 0});
      break;
    }
    case 0xC0:
    case 0xD0: track.events.push_back({status, std::uint8_t(in.next() & 0x7F), 0, at, 0}); break;
    default:
      switch (status) {
      case 0xF0:
      case 0xF7: {
        const std::uint32_t length = in.number();
        if (length > in.leftInChunk()) notMidi();
        in.take(length);
        break;
      }
      case 0xF2: in.take(2); break;
      case 0xF3: in.take(1); break;
      case 0xFF: {
        const std::uint8_t type = in.next();
        const std::string_view data = in.take(in.number());
        const auto byte = [&](std::size_t i) { return std::uint8_t(data[i]); };
        if (type == 0x03) {
          track.name = std::string(data);
        } else if (type == 0x2F) {
          track.endTime = at;
        } else if (type == 0x51 && data.size() >= 3) {
          const std::uint32_t perQuarter = std::uint32_t(byte(0)) << 16 | std::uint32_t(byte(1)) << 8 | byte(2);
          // A tempo of 0 microseconds would be an infinite one: it is not taken.
          if (perQuarter != 0) file.tempo = 60000000.0 / perQuarter;
        } else if (type == 0x58 && data.size() >= 2) {
          file.numerator = byte(0);
          // A byte-wide power of two: exponents from 8 on give 0.
          file.denominator = byte(1) < 8 ? std::uint8_t(1u << byte(1)) : 0;
        }
        break;
      }
      default: break;  // the other system messages carry no data
      }
    }
  }
}

} // namespace

File File::read(KVLib::IO::InStream& in) {
  File file;
  std::array<std::uint8_t, 8> head;
  readExactly(in, head.data(), head.size());
  if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "MThd") notMidi();
  const std::uint32_t headerLength = bigEndian32(head.data() + 4);
  if (headerLength < 6) throwEof();
  std::array<std::uint8_t, 6> fields;
  readExactly(in, fields.data(), fields.size());
  file.format = std::uint16_t(fields[0] << 8 | fields[1]);
  // fields 2 and 3, the track count: the tracks are the chunks that follow.
  const auto division = std::uint16_t(fields[4] << 8 | fields[5]);
  if (division & 0x8000) throw std::invalid_argument("Sorry, don't deal with SMPTE yet");
  file.division = division;
  skipBytes(in, headerLength - 6u);

  std::vector<std::uint8_t> bytes;
  for (;;) {
    if (in.read(head.data(), 1) == 0) break;
    readExactly(in, head.data() + 1, head.size() - 1);
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "MTrk") notMidi();
    const std::uint32_t length = bigEndian32(head.data() + 4);
    readChunk(in, length, bytes);
    TrackReader track(bytes, length);
    file.tracks.emplace_back();
    // An event takes at least three bytes (a delta, two data bytes under running status): room
    // for all of them at once, bounded by the bytes really there.
    file.tracks.back().events.reserve(bytes.size() / 3);
    readTrack(file, file.tracks.back(), track);
  }
  return file;
}

File File::read(std::string_view path) {
  KVLib::IO::FileInStream in(path);
  return read(in);
}

} // namespace Midi
