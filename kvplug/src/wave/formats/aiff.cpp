// The AIFF and AIFF-C reader.
#include <kvplug/wave/formats/aiff.h>

#include <kvplug/sample/converter.h>
#include <kvplug/wave/formats/dwvw.h>

#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVPlug::Wave {

using KVLib::fourcc;
using KVLib::IO::BE;
using KVLib::IO::Reader;

// The 15-bit exponent has a bias of 16383 and the 64-bit mantissa keeps its integer bit, so the
// low word weighs 2^(e-16446) and the high word 2^32 times that. For 44100 the bytes start 40 0E
// AC 44: e is 16398, h is 44100 * 65536, and scaling by 2^-16 gives 44100 back. The top exponent
// gives infinity whatever the mantissa, which parse() turns into "no sample rate".
double fromExtended80(const std::uint8_t x[10]) noexcept {
  const int e = (x[0] & 0x7F) * 256 + x[1];
  const auto word = [&](int at) {
    return (std::uint32_t(x[at]) << 24) | (std::uint32_t(x[at + 1]) << 16) | (std::uint32_t(x[at + 2]) << 8) |
           std::uint32_t(x[at + 3]);
  };
  const std::uint32_t h = word(2), l = word(6);
  double v;
  if (e == 0 && h == 0 && l == 0)
    v = 0;
  else if (e == 0x7FFF)
    v = HUGE_VAL;
  else
    v = std::ldexp(double(h), e - 16414) + std::ldexp(double(l), e - 16446);
  return (x[0] & 0x80) ? -v : v;
}

namespace {

constexpr std::uint32_t AifcVersion1 = 0xA2805140u;

struct Marker {
  std::int16_t id;
  std::uint32_t position;
};

// begin and end are marker ids, not frame positions; markerPosition() resolves them once all
// chunks have been read.
struct LoopRecord {
  std::int16_t playMode, begin, end;
};

// Filled by scanChunks() in whatever order the chunks come and judged afterwards by parse(). The
// has... flags tell a chunk that was read from one that was absent or broke off.
struct AiffHeader {
  bool aifc = false;
  // Common chunk.
  bool hasCommon = false;
  std::int16_t channels = 0;
  std::uint32_t frames = 0;
  std::int16_t bits = 0;
  std::uint8_t rate[10] = {};
  std::uint32_t compression = fourcc("NONE").value;
  // Format version.
  bool hasVersion = false;
  std::uint32_t timestamp = 0;
  // Instrument.
  bool hasInstrument = false;
  std::uint8_t baseNote = 0;
  std::int8_t detune = 0;
  std::uint8_t lowNote = 0, highNote = 0, lowVelocity = 0, highVelocity = 0;
  LoopRecord sustain{}, release{};
  // Markers of every marker chunk.
  std::vector<Marker> markers;
  // Sound data.
  bool hasSound = false;
  std::uint32_t dataOffset = 0;
  std::uint64_t soundStart = 0;   // after the offset and block size fields
  std::uint64_t soundLength = 0;  // bytes of the chunk from there
  std::uint64_t soundPresent = 0; // of those, the bytes the file really holds
};

// Goes by the position in the stream, not by the distance from the start of a chunk.
void skipToEven(Reader& r) {
  if (r.position() & 1) r.seek(1, 1);
}

void readCommon(Reader& r, std::uint64_t size, AiffHeader& h) {
  // 18 is the sum of the fixed fields, 2 + 4 + 2 + 10. AIFC adds 4 bytes of compression code and
  // at least 2 for the name, its length byte and one more.
  if (size < (h.aifc ? 24u : 18u)) throw std::runtime_error("Short common chunk");
  // Filled as a copy and assigned at the end, so a chunk that breaks off leaves the header as it
  // was.
  AiffHeader c = h;
  c.channels = r.read<std::int16_t>();
  c.frames = r.read<std::uint32_t>();
  c.bits = r.read<std::int16_t>();
  if (r.stream().read(c.rate, 10) != 10) KVLib::IO::throwEof();
  if (h.aifc) {
    c.compression = r.read<std::uint32_t>();
    const std::uint8_t length = r.read<std::uint8_t>();
    r.read<std::uint8_t>();
    // The length byte and one more are already read. A name of 14 characters leaves 13 to pass, 15
    // bytes in all, and skipToEven() then takes the pad byte.
    if (length > 1) r.seek(length - 1, 1);
    skipToEven(r);
  }
  c.hasCommon = true;
  h = c;
}

void readInstrument(Reader& r, AiffHeader& h) {
  h.baseNote = r.read<std::uint8_t>();
  h.detune = r.read<std::int8_t>();
  h.lowNote = r.read<std::uint8_t>();
  h.highNote = r.read<std::uint8_t>();
  h.lowVelocity = r.read<std::uint8_t>();
  h.highVelocity = r.read<std::uint8_t>();
  r.read<std::int16_t>();  // gain
  for (LoopRecord* l : {&h.sustain, &h.release}) {
    l->playMode = r.read<std::int16_t>();
    l->begin = r.read<std::int16_t>();
    l->end = r.read<std::int16_t>();
  }
  // Set last: if a read above throws, the half-filled fields stay unused.
  h.hasInstrument = true;
}

void readMarkers(Reader& r, AiffHeader& h) {
  const std::uint16_t count = r.read<std::uint16_t>();
  for (std::uint16_t i = 0; i < count; ++i) {
    Marker m;
    m.id = r.read<std::int16_t>();
    m.position = r.read<std::uint32_t>();
    const std::uint8_t length = r.read<std::uint8_t>();
    r.read<std::uint8_t>();  // the first character, or the pad byte of an empty name
    if (length > 1) r.seek(length - 1, 1);
    skipToEven(r);
    // Appended one by one, so markers read before a damaged entry are kept.
    h.markers.push_back(m);
  }
}

void scanChunks(Reader& r, AiffHeader& h) {
  // Eight bytes are the least a chunk header takes; a shorter tail is ignored.
  while (r.remaining() >= 8) {
    try {
      KVLib::IO::RiffChunk chunk(r, 2);
      const std::uint64_t size = std::uint64_t(chunk.end() - r.position());
      if (chunk.id() == fourcc("COMM")) {
        readCommon(r, size, h);
      } else if (chunk.id() == fourcc("FVER")) {
        h.timestamp = r.read<std::uint32_t>();
        h.hasVersion = true;
      } else if (chunk.id() == fourcc("INST")) {
        readInstrument(r, h);
      } else if (chunk.id() == fourcc("MARK")) {
        readMarkers(r, h);
      } else if (chunk.id() == fourcc("SSND")) {
        h.dataOffset = r.read<std::uint32_t>();
        r.read<std::uint32_t>();  // block size
        h.soundStart = std::uint64_t(r.position());
        // Counted after the two fields above: a chunk of 108 bytes has a soundLength of 100. If
        // the file ends after 60 of those, soundPresent is 60, and parse() shortens the wave
        // accordingly.
        h.soundLength = chunk.remaining();
        h.soundPresent = std::min<std::uint64_t>(h.soundLength, std::uint64_t(std::max<std::int64_t>(0, r.remaining())));
        h.hasSound = true;
      }
    } catch (const std::exception&) {
      // A damaged chunk ends the scan; what was found before it stands.
      break;
    }
  }
}

bool isOneOf(std::uint32_t code, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return fourcc(n).value == code; });
}

// If an id occurs twice, the first marker read wins. An unknown id gives position 0 with found
// false.
std::uint32_t markerPosition(const AiffHeader& h, std::int16_t id, bool& found) {
  for (const Marker& m : h.markers)
    if (m.id == id) {
      found = true;
      return m.position;
    }
  found = false;
  return 0;
}

KVLib::Logger& aiffLog() {
  static KVLib::Logger logger(typeid(Aiff));
  return logger;
}

} // namespace

Aiff::Aiff() : File::Parser(fourcc("AIFF"), 1, {"aif", "aiff", "aifc", "c0?", "c1?", "c2?"}) {}

// Returns null only while the type is still in question. Once the form type has matched, problems
// are thrown, which ends the driver's search instead of passing the file to another parser.
std::shared_ptr<Source> Aiff::parse(Reader& in, const File::file_source_type& request) const {
  Reader r(in.stream(), KVLib::IO::BigEndian);
  // Too short to say: not this format (rather than an error, so other parsers get a turn).
  if (r.remaining() < 4 || r.readFourcc() != fourcc("FORM")) return {};
  // The form's size is not used; scanChunks() goes by what is left in the stream.
  r.read<std::uint32_t>();
  const fourcc type = r.readFourcc();
  if (type != fourcc("AIFF") && type != fourcc("AIFC")) return {};

  AiffHeader h;
  h.aifc = type == fourcc("AIFC");
  scanChunks(r, h);

  // The version is checked only if its chunk was found; an AIFC file without one is accepted.
  if (h.aifc && h.hasVersion && h.timestamp != AifcVersion1)
    throw std::runtime_error("Invalid AIFC format version " + std::to_string(h.timestamp));
  if (!h.hasCommon || !h.hasSound) throw std::runtime_error("No sound data");
  const std::uint32_t compression = h.aifc ? h.compression : fourcc("NONE").value;
  if (!isOneOf(compression, {"NONE", "FL32", "FL64", "ALAW", "ULAW", "DWVW", "fl32", "fl64", "alaw", "ulaw"}))
    throw std::runtime_error("Unsupported compression " + std::to_string(compression));

  const int c = h.channels;
  std::uint32_t n = h.frames;
  const int b = h.bits;
  // Whole bytes per sample, rounded up: 12 bits take 2 bytes, 20 bits take 3.
  const std::uint32_t w = std::uint32_t(b + 7) / 8;
  // info.channels holds 8 bits, so a larger count would be cut off there.
  if (c < 1 || c > 255) throw std::runtime_error("Unsupported channel count");

  DataInfo info;
  if (h.hasInstrument) {
    info.rootKey = h.baseNote >= 128 ? Info::NoRoot : h.baseNote;
    info.fineTune = static_cast<std::int8_t>(std::clamp<int>(h.detune, -50, 50));
    const auto byte = [](std::uint8_t v) { return v >= 128 ? std::int8_t(0) : std::int8_t(v); };
    Bounds bounds{{byte(h.lowNote), byte(h.lowVelocity)}, {byte(h.highNote), byte(h.highVelocity)}};
    // All four at zero count as "not set" and leave the bounds at their default. Values from 128
    // up have become 0 by now, so they count as zero too.
    const bool allZero =
        bounds.low.key == 0 && bounds.low.velocity == 0 && bounds.high.key == 0 && bounds.high.velocity == 0;
    if (bounds.low.key > bounds.high.key) std::swap(bounds.low.key, bounds.high.key);
    if (bounds.low.velocity > bounds.high.velocity) std::swap(bounds.low.velocity, bounds.high.velocity);
    if (!allZero) info.bounds = bounds;
    if (!h.markers.empty()) {
      for (const LoopRecord* l : {&h.sustain, &h.release}) {
        const SegmentBase::Mode mode = l->playMode == 1   ? SegmentBase::Mode::Forward
                                       : l->playMode == 2 ? SegmentBase::Mode::Bidirectional
                                                          : SegmentBase::Mode::None;
        bool found = false;
        const std::uint32_t start = markerPosition(h, l->begin, found);
        // found is overwritten by this second call, so below it speaks for the end marker alone; a
        // missing start marker simply means frame 0.
        const std::uint64_t endMarker = markerPosition(h, l->end, found);
        // The end is exclusive, hence the + 1: an end marker at frame 99 gives 100. In 64 bits the
        // sum cannot wrap at the highest position, and n caps it.
        const std::uint64_t end = std::min<std::uint64_t>(n, found ? endMarker + 1 : 1);
        info.loops.emplace_back(std::to_string(info.loops.size() + 1), start, std::uint32_t(end), mode);
      }
    }
  }

  const bool isDwvw = compression == fourcc("DWVW").value;
  const bool isFloat = isOneOf(compression, {"FL32", "fl32", "FL64", "fl64"});
  const bool isCompanded = isOneOf(compression, {"ALAW", "alaw", "ULAW", "ulaw"});
  // The bytes a stored sample takes, whatever the sample size says (companded data is one
  // byte a sample; floats their own width).
  std::uint64_t stored = w;
  if (isCompanded) stored = 1;
  if (isFloat) stored = isOneOf(compression, {"FL64", "fl64"}) ? 8 : 4;
  // Also keeps w within 1..4 for the PCM loaders at the bottom.
  if (compression == fourcc("NONE").value && (b < 1 || b > 32)) throw std::invalid_argument("whut?");

  // The data needed must be there; in 64 bits, as the product can pass 4 GiB.
  const std::int64_t present = std::int64_t(h.soundLength) - std::int64_t(h.dataOffset);
  const std::uint64_t samples = std::uint64_t(n) * std::uint64_t(c);
  // DWVW takes at least one bit a sample.
  const std::uint64_t needed = isDwvw ? (samples + 7) / 8 : samples * stored;
  if (present < 0 || needed > std::uint64_t(present)) throw std::out_of_range("Wave data length mismatch");
  // A file cut short reads as the frames it holds (DWVW, whose frames are not of one size,
  // needs them all).
  const std::uint64_t held = h.soundPresent > h.dataOffset ? h.soundPresent - h.dataOffset : 0;
  if (needed > held) {
    if (isDwvw) throw std::out_of_range("Wave data length mismatch");
    // Rounds down to whole frames: with 2500 bytes held and 4 bytes a frame, 625 frames remain.
    const std::uint64_t frames = held / (stored * std::uint64_t(c));
    aiffLog().log(KVLib::Logger::WARN, "Sound data cut short: {} of {} frames present", frames, n);
    n = std::uint32_t(frames);
    // The loops were laid out against the full frame count, so each is rebuilt for the shorter n.
    // For the same reason the counts in info are set only after this.
    for (Segment& loop : info.loops) loop = Segment(n, loop);
  }

  info.channels = std::uint8_t(c);
  info.start = 0;
  info.end = n;
  info.frames = n;
  const double rate = fromExtended80(h.rate);
  // Converting a double outside the target's range is undefined, so negative, huge and infinite
  // rates are sorted out before the cast. A fraction is dropped.
  info.sampleRate = rate >= 0 && rate < 4294967295.0 ? std::uint32_t(rate) : Info::NoSampleRate;
  info.format = h.aifc ? fourcc("AIFC").value : fourcc("AIFF").value;
  info.encoding = b <= 8 ? DataInfo::Encoding::Byte : DataInfo::Encoding::Integer;
  // Rounded up to whole bytes: 12 becomes 16.
  info.bits = std::uint32_t(b + 7) & ~7u;

  const std::uint64_t dataStart = h.soundStart + h.dataOffset;
  const DataLocation location(dataStart);
  using namespace KVPlug::Sample;
  // Moves info away, so it can be called once only, and every change to info has to come before
  // it.
  const auto make = [&](auto converter) { return makeSource(std::move(info), converter, r, request, location); };

  if (isDwvw) {
    if (b < int(DwvwDecoder::MinWidth) || b > int(DwvwDecoder::MaxWidth))
      throw std::invalid_argument("Unsupported DWVW sample width " + std::to_string(b));
    Data data(n, std::uint8_t(c));
    // The chunk scan left the reader elsewhere. From here the channels follow one another instead
    // of being interleaved, each with a fresh decoder and starting at an even position.
    r.seek(std::int64_t(dataStart), 0);
    for (int ch = 0; ch < c; ++ch) {
      DwvwDecoder decoder(r, std::uint32_t(b));
      float* out = data[std::size_t(ch)];
      for (std::uint32_t i = 0; i < n; ++i) out[i] = decoder.next();
      skipToEven(r);
    }
    return std::make_shared<RamSource>(std::move(info), std::move(data));
  }
  if (isFloat) {
    // Replaces the encoding chosen from the sample size above, and must do so before make() moves
    // info.
    info.encoding = DataInfo::Encoding::Float;
    if (stored == 8) return make(ConverterImpl<TFloatLoader<BE, double>>());
    return make(ConverterImpl<TFloatLoader<BE, float>>());
  }
  if (compression == fourcc("ALAW").value || compression == fourcc("alaw").value) return make(ConverterImpl<ALaw>());
  if (compression == fourcc("ULAW").value || compression == fourcc("ulaw").value) return make(ConverterImpl<ULaw>());
  // Sizes that fill their bytes need no shift; the range check above leaves 8, 16, 24 and 32.
  if (b % 8 == 0) {
    switch (w) {
    case 1:
      // One signed byte, scaled so that -128 becomes -1 and 64 becomes 0.5.
      return make(ConverterImpl<PCMLoader<BE>>(PCMLoader<BE>{1, 0, 1.0f / 128.0f}));
    case 2:
      return make(ConverterImpl<TPCMLoader<BE, 2>>());
    case 3:
      return make(ConverterImpl<TPCMLoader<BE, 3>>());
    default:
      return make(ConverterImpl<TPCMLoader<BE, 4>>());
    }
  }
  // Left-justified in w bytes with zero low bits.
  return make(ConverterImpl<PCMLoader<BE>>(PCMLoader<BE>{w, 8 * w - std::uint32_t(b), std::ldexp(1.0f, 1 - b)}));
}

} // namespace KVPlug::Wave
