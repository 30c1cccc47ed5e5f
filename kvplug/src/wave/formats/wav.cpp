// The RIFF/WAVE reader and writer.
#include <kvplug/wave/formats/wav.h>

#include <kvplug/sample/converter.h>

#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>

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
  // The first two bytes of the sub-format GUID, which carry the real format tag of an extensible
  // file.
  std::uint16_t subFormat = 0;

  // Reads little-endian fields from the n bytes at hand, whatever the byte order of the machine. A
  // field that does not lie wholly within them keeps its value, so a 16-byte chunk leaves
  // everything from extensionSize on untouched.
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
  // The part of the data chunk the file really holds.
  std::uint64_t dataPresent = 0;
  bool hasData = false;
  std::uint32_t factFrames = 0;
  bool hasFact = false;
};

void readFormat(Reader& reader, std::uint64_t size, WavHeader& h) {
  std::uint8_t bytes[40];
  const std::size_t n = std::size_t(std::min<std::uint64_t>(size, sizeof bytes));
  if (reader.stream().read(bytes, n) != n) KVLib::IO::throwEof();
  // Decoded into a copy, so that a chunk which fails the test below leaves the header as it was.
  FormatRecord f = h.format;
  f.decode(bytes, n);
  if (f.tag == TagExtensible && n < 40) throw FatalFormat("Invalid format chunk");
  h.format = f;
  h.hasFormat = true;
}

// Collects what parse needs in one pass. Sample data is not read here, only its position and size
// are noted, so the format chunk may stand before or after it. If a chunk of these kinds repeats,
// the later one replaces the earlier.
void walkChunks(Reader& reader, DataInfo& info, RiffMetadataReader& meta, WavHeader& h) {
  // The walk is not bounded by the RIFF size: some writers get it wrong.
  while (reader.remaining() >= 8) {
    try {
      KVLib::IO::RiffChunk chunk(reader, 2);
      const std::uint64_t size = std::uint64_t(chunk.end() - reader.position());
      if (chunk.id() == fourcc("data")) {
        h.dataPosition = std::uint64_t(reader.position());
        h.dataSize = std::uint32_t(size);
        // The size comes from the chunk, the remainder from the stream. They differ when a file is
        // cut short, and parse uses the smaller one to limit the frame count.
        h.dataPresent = std::min<std::uint64_t>(size, std::uint64_t(std::max<std::int64_t>(0, reader.remaining())));
        h.hasData = true;
      } else if (chunk.id() == fourcc("fact")) {
        h.factFrames = reader.read<std::uint32_t>();
        h.hasFact = true;
      } else if (chunk.id() == fourcc("fmt ")) {
        readFormat(reader, size, h);
      } else {
        // Metadata handlers get a reader of the chunk's payload, not the file's reader.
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

KVLib::Logger& wavLog() {
  static KVLib::Logger logger(typeid(Wav));
  return logger;
}

} // namespace

Wav::Wav() : File::Parser(fourcc("WAVE"), 1, {"wav", "wave"}) {}

std::unique_ptr<Sink> Wav::createSink(KVLib::IO::Writer& writer) const { return std::make_unique<WavSink>(writer); }

// Returns an empty pointer while the data may still be another format, and throws once the RIFF
// and WAVE tags have matched.
std::shared_ptr<Source> Wav::parse(Reader& in, const File::file_source_type& request) const {
  // Both tags and the size field between them take 12 bytes.
  if (in.remaining() < 12) return {};
  Reader reader(in.stream(), KVLib::IO::LittleEndian);
  if (reader.readFourcc() != fourcc("RIFF")) return {};
  reader.read<std::uint32_t>();
  if (reader.readFourcc() != fourcc("WAVE")) return {};

  DataInfo info;
  RiffMetadataReader meta;
  WavHeader h;
  walkChunks(reader, info, meta, h);
  if (!h.hasFormat || !h.hasData) throw std::runtime_error("Invalid wav");

  const FormatRecord& f = h.format;
  // Every frame size below divides by the channel count.
  if (f.channels == 0 || f.channels > 255) throw std::runtime_error("Unsupported channel count");
  // Rounds up to whole bytes: 12 bits take 2, 24 take 3. Zero bits give 1, because -1 / 8 is 0 in
  // int arithmetic, so the frame size is never zero.
  const std::uint32_t bytesPerSample = std::uint32_t((int(f.bits) - 1) / 8 + 1);
  const std::uint64_t frameSize = std::uint64_t(bytesPerSample) * f.channels;
  // The fact chunk counts only for tags other than PCM. Otherwise the data size decides: 176400
  // bytes of 16-bit stereo are 44100 frames.
  std::uint64_t frames = (f.tag != TagPcm && h.hasFact) ? h.factFrames : h.dataSize / frameSize;
  if (frames * frameSize > h.dataSize) throw std::out_of_range("Wave data length mismatch");
  // A file cut short reads as the frames it holds; the header's count is only a claim.
  if (const std::uint64_t present = h.dataPresent / frameSize; present < frames) {
    wavLog().log(KVLib::Logger::WARN, "Wave data cut short: {} of {} frames present", present, frames);
    frames = present;
  }

  info.bits = bytesPerSample * 8;
  info.channels = std::uint8_t(f.channels);
  info.frames = std::uint32_t(frames);
  info.start = 0;
  info.end = std::uint32_t(frames);
  info.sampleRate = f.sampleRate;
  info.format = fourcc("WAVE").value;
  info.encoding = DataInfo::Encoding::Integer;

  // Applied after the basic fields are set, because metadata may alter them, the frame count among
  // them.
  meta.apply(info);

  // A wavetable may have grown past its data: those frames are silence, never the bytes of
  // the chunks that follow, so such a wave is read from a window of exactly the data.
  const bool grown = info.frames > frames;
  // Moves info away, so the encoding and bit depth must be set before the call and each path may
  // call it only once.
  const auto make = [&](auto converter) -> std::shared_ptr<Source> {
    if (!grown) return makeSource(std::move(info), converter, reader, request, DataLocation(h.dataPosition));
    reader.seek(std::int64_t(h.dataPosition), 0);
    KVLib::IO::SubInStream window(reader.stream(), std::int64_t(frames * frameSize));
    Reader data(window);
    return std::make_shared<RamSource>(std::move(info), converter, data, DataLocation(0));
  };
  using namespace KVPlug::Sample;
  std::uint16_t tag = f.tag;
  // The second pass is there for extensible files, where the first one only swaps the tag for the
  // sub-format. Tag 0xFFFE with sub-format 3 and 32 bits comes round again as TagFloat and is read
  // as 4-byte floats.
  for (int pass = 0; pass < 2; ++pass) {
    switch (tag) {
    case TagPcm:
      switch (bytesPerSample) {
      case 1:
        info.encoding = DataInfo::Encoding::Byte;
        return make(ConverterImpl<TPCMLoader<LE, 1>>());
      case 2:
        return make(ConverterImpl<TPCMLoader<LE, 2>>());
      case 3:
        return make(ConverterImpl<TPCMLoader<LE, 3>>());
      case 4:
        return make(ConverterImpl<TPCMLoader<LE, 4>>());
      default:
        throw std::invalid_argument("whut?");
      }
    case TagFloat:
      info.encoding = DataInfo::Encoding::Float;
      if (bytesPerSample == 4) return make(ConverterImpl<TFloatLoader<LE, float>>());
      if (bytesPerSample == 8) return make(ConverterImpl<TFloatLoader<LE, double>>());
      throw std::runtime_error("Unsupported float format");
    case TagALaw:
      info.encoding = DataInfo::Encoding::Byte;
      return make(ConverterImpl<ALaw>());
    case TagULaw:
      info.encoding = DataInfo::Encoding::Byte;
      return make(ConverterImpl<ULaw>());
    case TagExtensible:
      if (pass != 0 || f.extensionSize == 0) throw std::runtime_error("Invalid format chunk");
      if (f.subFormat == TagExtensible) throw std::runtime_error("Invalid extensible format wav");
      // Changes only the reported depth. The converter is still chosen by the container size, so
      // 20 valid bits in 3 bytes are read as 3-byte words.
      if (f.validBits != 0) info.bits = f.validBits;
      tag = f.subFormat;
      // Continues the for loop, not the switch, and so skips the break that ends the loop.
      continue;
    default:
      break;
    }
    break;
  }
  throw std::runtime_error("Unsupported format");
}

// --- writing ---

namespace {

// Rounds half away from zero and limits to lo..hi; NaN becomes 0.
inline std::int64_t quantise(double v, double lo, double hi) noexcept {
  if (std::isnan(v)) return 0;
  // The half is added away from zero and the cast then drops the fraction: 2.5 becomes 3 and -2.5
  // becomes -3. Limiting comes before the cast, which would be undefined for values too large for
  // the integer.
  v = v > 0 ? v + 0.5 : v - 0.5;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<std::int64_t>(v);
}

constexpr std::uint64_t MaxChunkPayload = 0xFFFFFFFFu;

} // namespace

WavSink::WavSink(KVLib::IO::Writer& writer) : m_writer(writer.stream(), KVLib::IO::LittleEndian) {}

// Inner chunks go before the RIFF chunk around them, the same order as in end().
WavSink::~WavSink() noexcept {
  try {
    m_meta.reset();
    m_data.reset();
    m_riff.reset();
  } catch (...) {
    // A destructor cannot report; end() is where failures surface.
  }
}

// Keeps one metadata chunk open at a time by closing the previous one first. The returned writer
// is therefore valid only until the next call.
KVLib::IO::Writer& WavSink::openChunk(fourcc id) {
  if (m_meta) {
    m_meta->close();
    m_meta.reset();
  }
  return m_meta.emplace(m_writer, id);
}

// Writes everything that precedes the samples: the RIFF header, the format chunk and the metadata.
// Further calls do nothing until end() has cleared the description. The stored copy is adjusted to
// what is really written, and write() goes by that copy.
void WavSink::begin(const DataInfo& description) {
  if (m_info) return;
  m_info = description;
  m_riff.emplace(m_writer, fourcc("RIFF"));
  DataInfo& info = *m_info;

  // Rounds up to whole bytes: 12 becomes 16, 20 becomes 24, and 0 stays 0 for the case below.
  std::uint64_t bits = (std::uint64_t(info.bits) + 7) / 8 * 8;
  std::uint16_t tag = TagPcm;
  std::uint32_t fmtSize = 16;
  switch (info.encoding) {
  case DataInfo::Encoding::Float:
    tag = TagFloat;
    bits = 32;
    fmtSize = 18;
    break;
  case DataInfo::Encoding::Unset:
  case DataInfo::Encoding::Byte:
  case DataInfo::Encoding::Integer:
    // A wave that does not say how it was stored is written as 16-bit PCM.
    if (bits == 0) bits = 16;
    if (bits > 32) throw std::runtime_error("Bad format");
    // WAV stores 8-bit samples unsigned, whatever the source's encoding.
    info.encoding = bits == 8 ? DataInfo::Encoding::Byte : DataInfo::Encoding::Integer;
    // Integer depths of 24 and 32 bits use the extensible form; 8 and 16 bits keep the plain
    // 16-byte chunk.
    if (bits != 8 && bits != 16) {
      tag = TagExtensible;
      fmtSize = 40;
    }
    break;
  default:
    throw std::runtime_error("Bad format");
  }
  if (info.channels == 0) throw std::runtime_error("Bad format");
  info.bits = std::uint32_t(bits);

  // Bytes per frame: 6 for 24-bit stereo, which at 48000 Hz makes 288000 bytes per second.
  const std::uint16_t block = std::uint16_t(info.channels * bits / 8);
  const bool rateKnown = info.sampleRate != Info::NoSampleRate;
  const std::uint32_t rate = rateKnown ? info.sampleRate : 0;
  m_writer.write(fourcc("WAVE"));
  {
    KVLib::IO::ChunkWriter fmt(m_writer, fourcc("fmt "));
    fmt.write(tag).write(std::uint16_t(info.channels)).write(rate).write(std::uint32_t(rate * block)).write(block);
    fmt.write(std::uint16_t(bits));
    // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of GUID
    // make 22. The float form has an empty one.
    if (fmtSize >= 18) fmt.write(std::uint16_t(fmtSize == 40 ? 22 : 0));
    if (fmtSize == 40) {
      static const std::uint8_t pcmGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      fmt.write(std::uint16_t(bits)).write(std::uint32_t(0));
      fmt.write(std::uint32_t(1)).write(std::uint16_t(0)).write(std::uint16_t(0x10));
      fmt.write(pcmGuidTail, sizeof pcmGuidTail);
    }
    fmt.close();
  }

  writeRiffMetadata(info, [this](fourcc id) -> KVLib::IO::Writer& { return openChunk(id); }, AllMetadata);
  // openChunk closes a chunk only when the next one opens, so the last one has to be closed here,
  // before the data chunk begins.
  if (m_meta) {
    m_meta->close();
    m_meta.reset();
  }
}

// Appends interleaved frames and may be called repeatedly between begin() and end(). The data
// chunk opens on the first call, even one with zero frames.
void WavSink::write(const DataView& view, std::uint32_t offset, std::uint32_t frames) {
  if (!m_riff || !m_info) throw std::runtime_error("Closed wav sink");
  const DataInfo& info = *m_info;
  if (view.channels() != info.channels) throw std::invalid_argument("Data channel mismatch");
  if (!m_data) m_data.emplace(m_writer, fourcc("data"));
  // Added in 64 bits, since a 32-bit sum could wrap and pass the test.
  if (std::uint64_t(offset) + frames > view.frames()) throw std::out_of_range("Invalid offset/len");

  const bool isFloat = info.encoding == DataInfo::Encoding::Float;
  const unsigned bytes = isFloat ? 4 : info.bits / 8;
  const bool known = isFloat || (info.bits == 8 && info.encoding == DataInfo::Encoding::Byte) ||
                     (info.encoding == DataInfo::Encoding::Integer && info.bits >= 16 && info.bits <= 32);
  if (!known) throw std::invalid_argument("Unhandled bit/encoding combo");

  // The RIFF size field counts everything after it, the data's pad byte included.
  const std::uint64_t adding = std::uint64_t(frames) * info.channels * bytes;
  // Bytes already behind the size field, plus the new samples and one possible pad byte. Tested
  // before any sample of this call is written, so a refused call adds none.
  const std::uint64_t riffPayload = std::uint64_t(m_writer.position()) + adding + 1 - std::uint64_t(m_riff->sizePosition() + 4);
  if (riffPayload > MaxChunkPayload) throw std::length_error("WAV file would exceed 4 GiB");

  const unsigned channels = info.channels;
  // The readers' full scale (the most negative word is -1), so that words read and written
  // again stay the same words.
  const double full = std::ldexp(1.0, int(info.bits) - 1);
  std::uint8_t buffer[8192];
  std::size_t used = 0;
  const std::size_t frameBytes = std::size_t(channels) * bytes;
  for (std::uint32_t f = offset; f < offset + frames; ++f) {
    // Flushes when the next frame would not fit. A frame has at most 255 channels of 4 bytes, 1020
    // in all, so it always fits into an empty buffer; 16-bit stereo flushes every 2048 frames.
    if (used + frameBytes > sizeof buffer) {
      m_writer.write(buffer, used);
      used = 0;
    }
    for (unsigned c = 0; c < channels; ++c) {
      const float x = view.channel(c)[f];
      std::uint8_t* p = buffer + used;
      if (isFloat) {
        std::memcpy(p, &x, 4);
      } else if (bytes == 1) {
        // Shifts the signed value to unsigned with 128 as silence: -1.0 gives 0, 0.0 gives 128 and
        // 1.0 is limited to 255.
        p[0] = std::uint8_t(quantise(double(x) * 128.0, -128.0, 127.0) + 128);
      } else {
        const std::int64_t v = quantise(double(x) * full, -full, full - 1.0);
        // Lowest byte first. At 16 bits, 0.5 becomes 16384 and is stored as 00 40. The cast to
        // unsigned keeps the two's complement bits, so negative values come out right.
        for (unsigned i = 0; i < bytes; ++i) p[i] = std::uint8_t(std::uint64_t(v) >> (8 * i));
      }
      used += bytes;
    }
  }
  if (used) m_writer.write(buffer, used);
}

// Closes the metadata and data chunks before the RIFF chunk that contains them, then flushes.
// Clearing m_info makes a later write() throw and lets begin() start anew.
void WavSink::end() {
  if (m_meta) {
    m_meta->close();
    m_meta.reset();
  }
  if (m_data) {
    m_data->close();
    m_data.reset();
  }
  if (m_riff) {
    m_riff->close();
    m_riff.reset();
  }
  m_info.reset();
  m_writer.flush();
}

} // namespace KVPlug::Wave
