#include <kvplug/startup/startup.h>
#include <kvplug/wave/formats/mp3.h>

#include "platform/posix/mp3decoder.h"

#include <kvplug/sample/converter.h>
#include <kvplug/wave/stream.h>

#include <kvlib/fs/filename.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace KVPlug::Wave {

namespace {

using Decoder = detail::Mp3Decoder;
using F32 = Sample::ConverterImpl<Sample::TFloatLoader<KVLib::IO::LE, float>>;

const F32& floats() {
  static const F32 converter;
  return converter;
}

// Decoding works in pieces of this many floats.
constexpr std::uint32_t PieceFloats = 4096;

// The parse's reader, positions counting from where the MPEG data begins.
class ReaderInput final : public Decoder::Input {
public:
  ReaderInput(KVLib::IO::Reader& reader, std::int64_t start) noexcept : m_reader(reader), m_start(start) {}

  std::size_t read(void* destination, std::size_t n) override { return m_reader.stream().read(destination, n); }
  std::int64_t seek(std::int64_t offset, int origin) override {
    const std::int64_t base = origin == 0   ? m_start
                              : origin == 1 ? m_reader.position()
                                            : m_reader.position() + m_reader.remaining();
    const std::int64_t target = base + offset;
    if (target < m_start) return -1;
    return m_reader.seek(target, 0) == target ? target - m_start : -1;
  }

private:
  KVLib::IO::Reader& m_reader;
  std::int64_t m_start;
};

// --- recognising MPEG audio without the extension ---

struct FrameHeader {
  unsigned version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  unsigned layer = 0;    // 1, 2 or 3
  unsigned rate = 0;
  unsigned length = 0;   // bytes, header included
  bool mono = false;
};

bool parseHeader(const std::uint8_t* p, FrameHeader& h) {
  static constexpr unsigned bitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr unsigned rates[3] = {44100, 48000, 32000};
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const unsigned version = (p[1] >> 3) & 3;
  const unsigned layerBits = (p[1] >> 1) & 3;
  const unsigned bitrateIndex = p[2] >> 4;
  const unsigned rateIndex = (p[2] >> 2) & 3;
  // Reserved values, and free format, whose frame length no header gives.
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  h.version = version;
  h.layer = 4 - layerBits;
  h.rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const unsigned kbps = bitrates[version == 3 ? 0 : 1][h.layer - 1][bitrateIndex];
  const unsigned padding = (p[2] >> 1) & 1;
  if (h.layer == 1)
    h.length = (12000 * kbps / h.rate + padding) * 4;
  else
    h.length = (h.layer == 3 && version != 3 ? 72000 : 144000) * kbps / h.rate + padding;
  h.mono = (p[3] >> 6) == 3;
  return h.length >= 4;
}

// A Xing, Info or VBRI header inside the first frame.
bool hasInformationFrame(const std::string& bytes, const FrameHeader& h) {
  if (h.layer != 3) return false;
  const std::size_t side = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
  auto at = [&](std::size_t offset, const char* tag) {
    return offset + 4 <= std::min<std::size_t>(bytes.size(), h.length) && bytes.compare(offset, 4, tag) == 0;
  };
  return at(4 + side, "Xing") || at(4 + side, "Info") || at(36, "VBRI");
}

bool hasId3v2(const std::string& b) {
  if (b.size() < 10 || b.compare(0, 3, "ID3") != 0) return false;
  const auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  return u(3) != 0xFF && u(4) != 0xFF && ((u(6) | u(7) | u(8) | u(9)) & 0x80) == 0;
}

// False when the data opens with an information frame that promises more MPEG frames than its
// bytes could hold (none is shorter than 24 bytes): a count to disbelieve.
bool plausibleInformationFrame(KVLib::IO::Reader& reader) {
  const std::int64_t start = reader.position();
  const std::uint64_t total = std::uint64_t(std::max<std::int64_t>(0, reader.remaining()));
  const std::string bytes = reader.readString(16384);
  reader.seek(start, 0);
  const auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t at = 0;
  if (hasId3v2(bytes))
    at = 10 + (std::size_t(u(6)) << 21 | std::size_t(u(7)) << 14 | std::size_t(u(8)) << 7 | u(9)) + ((u(5) & 0x10) ? 10 : 0);
  FrameHeader h;
  if (at + 4 > bytes.size() || !parseHeader(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), h)) return true;
  const std::string frame = bytes.substr(at, h.length);
  if (!hasInformationFrame(frame, h)) return true;
  const auto be32 = [&](std::size_t i) -> std::uint64_t {
    return i + 4 <= frame.size() ? std::uint64_t(std::uint8_t(frame[i])) << 24 | std::uint64_t(std::uint8_t(frame[i + 1])) << 16 |
                                       std::uint64_t(std::uint8_t(frame[i + 2])) << 8 | std::uint8_t(frame[i + 3])
                                 : 0;
  };
  const std::size_t side = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
  std::uint64_t frames = 0;
  if (frame.size() >= 40 && frame.compare(36, 4, "VBRI") == 0) {
    frames = be32(36 + 14);
  } else if (be32(4 + side + 4) & 1) {
    frames = be32(4 + side + 8);
  }
  return frames <= (total - std::min<std::uint64_t>(total, at)) / 24;
}

// Data that begins with MPEG audio beyond doubt: an ID3v2 tag, an information frame, or four
// consecutive frames of one format (or a shorter run that ends exactly with the data).
bool looksLikeMpegAudio(KVLib::IO::Reader& reader) {
  constexpr std::size_t ProbeBytes = 8192;
  const std::int64_t start = reader.position();
  const std::string bytes = reader.readString(ProbeBytes);
  reader.seek(start, 0);
  const bool whole = bytes.size() < ProbeBytes;
  if (hasId3v2(bytes)) return true;
  FrameHeader first;
  if (bytes.size() < 4 || !parseHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), first)) return false;
  if (hasInformationFrame(bytes, first)) return true;
  std::size_t position = 0;
  int frames = 0;
  while (frames < 4 && position + 4 <= bytes.size()) {
    FrameHeader h;
    if (!parseHeader(reinterpret_cast<const std::uint8_t*>(bytes.data() + position), h) || h.version != first.version ||
        h.layer != first.layer || h.rate != first.rate)
      return false;
    ++frames;
    position += h.length;
  }
  if (frames >= 4) return true;
  const bool atEnd = position == bytes.size() || (position + 128 == bytes.size() && bytes.compare(position, 3, "TAG") == 0);
  return whole && frames >= 2 && atEnd;
}

bool namedMp3(const File::file_source_type& request) {
  const std::optional<std::string> name = request.localPath();
  return name && KVLib::ExtensionPattern::matches(KVLib::FS::extensionView(*name), "mp3");
}

// The in-memory load: decoded floats from the parse's decoder.
class Mp3Convert final : public Sample::Converter {
public:
  explicit Mp3Convert(Decoder& decoder) noexcept : Converter(4), m_decoder(&decoder) {}

  void convert(const void* bytes, std::uint64_t offset, std::uint64_t byteCount, float* const* dst, std::uint32_t index,
               std::uint32_t frames, std::uint32_t step, std::uint32_t channels, bool reverse) const noexcept override {
    floats().convert(bytes, offset, byteCount, dst, index, frames, step, channels, reverse);
  }

  std::uint32_t load(KVLib::IO::InStream&, float* const* dst, std::uint32_t index, std::uint32_t frames,
                     std::uint32_t step, std::uint32_t channels) const override {
    float buffer[PieceFloats];
    const std::uint32_t piece = PieceFloats / step;
    std::uint32_t done = 0;
    while (done < frames) {
      const std::uint32_t got = m_decoder->read(buffer, std::min(piece, frames - done));
      if (got == 0) break;
      convert(buffer, 0, std::uint64_t(got) * step * 4, dst, index + done, got, step, channels, false);
      done += got;
    }
    return done;
  }

private:
  Decoder* m_decoder;
};

} // namespace

// Seeks by decoding afresh from a frame early enough that the state at the target is what a
// read from the first frame has there: the frames whose bit reservoir and overlap the target
// needs. The decoder's filter bank rounds differently with its phase, which advances with
// every frame it synthesises; a first frame whose reservoir is missing is not synthesised
// (it comes out silent), so the start is chosen such that the frames synthesised before the
// target are as many, modulo 16, as in a read from the first frame.
class Mp3Parser::Mp3Stream final : public CompressedStream {
public:
  Mp3Stream(std::shared_ptr<FileReader> file, const DataInfo& info, std::uint64_t start, std::uint64_t length,
            std::shared_ptr<const SeekTable> table)
      : CompressedStream(floats(), std::move(file), info, start, length), m_input(*this), m_table(std::move(table)) {}

protected:
  void openDecoder(std::uint32_t) override {
    m_decoder = std::make_unique<Decoder>(m_input, Decoder::Mode::Raw);
  }

  void decodeFrom(std::uint32_t start, std::uint32_t& wanted) override {
    if (start >= info().frames) return;
    if (!m_decoder) throw std::runtime_error("Could not initialize stream");
    if (!m_positioned || m_position != start) position(start);
    // Raw decoding runs on into the encoder's padding: the wave ends before it.
    std::uint32_t left = std::min(wanted, info().frames - start);
    float buffer[PieceFloats];
    const std::uint32_t piece = PieceFloats / channels();
    while (left > 0) {
      const std::uint32_t got = m_decoder->read(buffer, std::min(piece, left));
      if (got == 0) return;
      m_position += got;
      left -= got;
      deliver(reinterpret_cast<const std::uint8_t*>(buffer), got);
    }
  }

private:
  void position(std::uint32_t target) {
    m_positioned = false;
    const SeekTable& t = *m_table;
    const std::uint64_t raw = t.skip + target;
    const std::uint64_t frame = raw / t.samplesPerFrame;
    if (frame >= t.offsets.size()) throw std::runtime_error("Could not seek");
    // Two whole frames ahead for the overlap and the filter bank, and before them enough main
    // data for the reservoir of the first of them.
    const std::uint64_t needed = frame >= 2 ? frame - 2 : 0;
    std::uint64_t first = needed;
    while (first > 0 && std::uint64_t(t.offsets[needed] - t.offsets[first]) <
                            t.reservoir + std::uint64_t(t.overhead) * (needed - first))
      --first;
    first -= first % 16;
    // A start on a multiple of 16 suits a first frame that is synthesised, the frame before
    // it one that is not; failing both, the next multiple of 16 down, and at last the start.
    const std::uint64_t candidates[] = {first, first - 1, first - 16, first - 17, 0};
    for (const std::uint64_t start : candidates) {
      if (start > first) continue;  // wrapped below 0
      if (startAt(start, frame, start == 0)) break;
    }
    std::uint64_t discard = raw - frame * t.samplesPerFrame;
    float buffer[PieceFloats];
    const std::uint32_t piece = PieceFloats / channels();
    while (discard > 0) {
      const std::uint32_t got = m_decoder->read(buffer, std::uint32_t(std::min<std::uint64_t>(piece, discard)));
      if (got == 0) throw std::runtime_error("Could not seek");
      discard -= got;
    }
    m_position = target;
    m_positioned = true;
  }

  // Decodes frames start .. frame - 1 afresh; false, stopping early, when the phase at the
  // frame would differ from that of a read from the first frame.
  bool startAt(std::uint64_t start, std::uint64_t frame, bool last) {
    const SeekTable& t = *m_table;
    m_input.setBase(t.offsets[start]);
    if (!m_decoder->open() || m_decoder->channels() != channels()) throw std::runtime_error("Could not seek");
    float buffer[PieceFloats];
    const std::uint32_t spf = t.samplesPerFrame;
    const std::size_t values = std::size_t(spf) * channels();
    std::uint64_t silent = 0;
    bool sounding = false;
    for (std::uint64_t f = start; f < frame; ++f) {
      if (m_decoder->read(buffer, spf) != spf) throw std::runtime_error("Could not seek");
      if (!sounding) {
        sounding = std::any_of(buffer, buffer + values, [](float v) { return v != 0; });
        if (!sounding) {
          ++silent;
        } else if ((start + silent) % 16 != 0 && !last) {
          return false;
        }
      }
    }
    return true;
  }

  // The stream's byte range from a frame's offset on, positions counting from there.
  class Input final : public Decoder::Input {
  public:
    explicit Input(Mp3Stream& stream) noexcept : m_stream(stream) {}
    void setBase(std::int64_t base) noexcept { m_base = base; }
    std::size_t read(void* destination, std::size_t n) override { return m_stream.read(destination, n); }
    std::int64_t seek(std::int64_t offset, int origin) override {
      const auto end = std::int64_t(m_stream.length());
      const std::int64_t base = origin == 0 ? m_base : origin == 1 ? m_stream.tell() : end;
      const std::int64_t target = base + offset;
      if (target < m_base || target > end) return -1;
      return m_stream.CompressedStream::seek(target, 0) - m_base;
    }

  private:
    Mp3Stream& m_stream;
    std::int64_t m_base = 0;
  };

  Input m_input;
  std::shared_ptr<const SeekTable> m_table;
  std::unique_ptr<Decoder> m_decoder;
  std::uint32_t m_position = 0;
  bool m_positioned = false;
};

namespace {

class Mp3WaveDataSource final : public StreamSourceBase {
public:
  Mp3WaveDataSource(DataInfo info, std::shared_ptr<FileReader> file, std::uint64_t start, std::uint64_t length,
                    std::shared_ptr<const Mp3Parser::SeekTable> table)
      : StreamSourceBase(std::move(info)),
        m_maker(DeferredStream::makerOf<Mp3Parser::Mp3Stream>(std::move(file), this->info(), start, length,
                                                              std::move(table))) {}

  // The decoder is made where the stream is first read.
  std::shared_ptr<Stream> stream() const override { return DeferredStream::create(m_maker, info().channels, floats()); }

private:
  std::shared_ptr<const DeferredStream::Maker> m_maker;
};

} // namespace

Mp3Parser::Mp3Parser() : Parser(KVLib::fourcc("MP3"), 1, 0, {"mp3"}) {}

std::shared_ptr<Source> Mp3Parser::parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const {
  const std::int64_t start = reader.position();
  const std::int64_t length = reader.remaining();
  if (!namedMp3(request) && !looksLikeMpegAudio(reader)) return nullptr;

  const bool believed = plausibleInformationFrame(reader);
  ReaderInput input(reader, start);
  Decoder::Layout layout;
  std::uint8_t channels = 0;
  long rate = 0;
  {
    Decoder counter(input, Decoder::Mode::Gapless, believed);
    if (!counter.open()) return nullptr;
    layout = counter.count();
    channels = static_cast<std::uint8_t>(counter.channels());
    rate = counter.sampleRate();
  }
  if (layout.length > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error("MP3 stream too long");

  DataInfo info;
  info.end = static_cast<std::uint32_t>(layout.length);
  info.sampleRate = static_cast<std::uint32_t>(rate);
  info.frames = static_cast<std::uint32_t>(layout.length);
  info.bits = 16;
  info.format = id;
  info.channels = channels;
  info.encoding = DataInfo::Encoding::Signed;

  // Streams need every frame's place; data whose frames could not all be placed is kept in
  // memory.
  // A stream would meet the unbelievable information frame again.
  if (const std::optional<std::string> path = layout.complete && believed ? request.select(info) : std::nullopt) {
    auto table = std::make_shared<SeekTable>(
        SeekTable{std::move(layout.offsets), layout.samplesPerFrame, layout.skip, layout.reservoir, layout.overhead});
    return std::make_shared<Mp3WaveDataSource>(std::move(info), std::make_shared<FileReader>(*path),
                                               static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(length),
                                               std::move(table));
  }
  // A decoder of its own, fresh from the first frame: the counting pass leaves state behind.
  Decoder decoder(input, Decoder::Mode::Gapless, believed);
  if (!decoder.open() || decoder.channels() != channels) throw std::runtime_error("Could not decode MP3");
  const Mp3Convert convert(decoder);
  return RamSource::decode(std::move(info), convert, reader);
}

namespace {
constexpr Startup::Row mp3Row{Startup::Phase::Codecs, 5, Startup::Kind::Registration,
                              "sample-file reader Mp3Parser (\"mp3\")"};
// Built at its place among the built-in sample-file readers.
KVP_STARTUP(mp3Row) const File::Registered<Mp3Parser> mp3Parser;
} // namespace

} // namespace KVPlug::Wave
