/*
 * Reads CAF files holding linear PCM, A-law or mu-law sound in one or two channels. The parser
 * walks the chunks and collects what they say in a State, and only then checks it and derives the
 * frame count, the loops and the sample layout, so the chunks may come in different orders. A
 * converter chosen from format, width and byte order goes into either a source that streams from a
 * local file or one that loads the samples into memory. Layouts and formats it does not handle are
 * declined with null, which leaves them to other parsers, while contradictory sizes are thrown as
 * errors.
 */
#include <kvplug/wave/formats/caf.h>

#include <kvplug/startup/startup.h>

#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

using KVLib::fourcc;
using KVLib::IO::Reader;

constexpr Startup::Row cafRow{Startup::Phase::Codecs, 6, Startup::Kind::Registration,
                              "sample-file reader Caf (\"caf\")"};
// Built at its place among the built-in sample-file readers.
KVP_STARTUP(cafRow) File::Registered<Caf> cafParser;

// Bits of Description::flags. They matter for linear PCM only; the A-law and mu-law paths do not
// look at them.
constexpr std::uint32_t FlagFloat = 1;
constexpr std::uint32_t FlagLittleEndian = 2;

// Caf::parse() insists on one frame per packet, so bytesPerPacket serves as the size of a frame
// over all channels.
struct Description {
  double sampleRate = 0;
  fourcc format;
  std::uint32_t flags = 0;
  std::uint32_t bytesPerPacket = 0;
  std::uint32_t framesPerPacket = 0;
  std::uint32_t channelsPerFrame = 0;
  std::uint32_t bitsPerChannel = 0;
};

// baseNote carries the tuning in its fraction. The two regions are ids looked up in
// State::regions, where they may be absent.
struct Instrument {
  float baseNote = 0;
  std::uint8_t lowNote = 0, highNote = 0, lowVelocity = 0, highVelocity = 0;
  std::uint32_t sustainRegion = 0, releaseRegion = 0;
};

struct Region {
  std::uint32_t flags = 0;
  std::uint32_t markers = 0;
};

// What the chunks said, as far as they could be read.
struct State {
  // Each tells that its chunk was read through: a chunk that breaks off earlier leaves it false,
  // and its half-read values are then not used.
  bool desc = false, chan = false, inst = false;
  Description description;
  std::int64_t dataStart = 0;  // 0: no data chunk
  std::uint64_t dataSize = 0;
  // The channels to deliver: from the layout chunk if there is one, otherwise from the
  // description.
  std::uint32_t channels = 0;
  std::vector<double> markers;  // frame positions, in file order
  std::map<std::uint32_t, Region> regions;
  Instrument instrument;
};

// Decline makes Caf::parse() return null at once, so that another parser may try. Go carries on
// with the next chunk.
enum class Outcome { Go, Decline };

void skip(Reader& r, std::uint64_t bytes) {
  // Checked before seeking, in unsigned 64 bits, so a huge count from the file ends in an
  // exception and not in a wild or negative seek.
  if (bytes > std::uint64_t(std::max<std::int64_t>(0, r.remaining()))) KVLib::IO::throwEof();
  r.seek(std::int64_t(bytes), 1);
}

// One marker: type, frame position, id, time stamp, channel.
double readMarker(Reader& r) {
  r.read<std::uint32_t>();
  const double position = r.read<double>();
  // With the 12 bytes read above this makes 28 a marker, the same size readChunk() uses to step
  // over the markers of a region.
  skip(r, 4 + 8 + 4);
  return position;
}

Outcome readChannelLayout(Reader& r, State& s) {
  const std::uint32_t tag = r.read<std::uint32_t>();
  const std::uint32_t bitmap = r.read<std::uint32_t>();
  const std::uint32_t descriptions = r.read<std::uint32_t>();
  // The descriptions take 20 bytes each and only their number matters. Should they run past the
  // chunk, this throws before chan is set.
  skip(r, std::uint64_t(descriptions) * 20);
  s.chan = true;
  switch (tag) {
  case 6553601: s.channels = 1; return Outcome::Go;        // mono
  case 6619138:                                            // stereo
  case 6684674:                                            // stereo headphones
  case 6750210: s.channels = 2; return Outcome::Go;        // matrix stereo
  case 65536:                                              // by channel bitmap
    // Only the lowest bit alone, or the lowest two together, are taken, as one and two channels;
    // other sets are declined.
    if (bitmap == 1 || bitmap == 3) {
      s.channels = bitmap == 1 ? 1 : 2;
      return Outcome::Go;
    }
    return Outcome::Decline;
  case 0:                                                  // by channel descriptions
    if (descriptions < 3) {
      // Can be 0, which Caf::parse() refuses later on.
      s.channels = descriptions;
      return Outcome::Go;
    }
    return Outcome::Decline;
  default: return Outcome::Decline;
  }
}

// Reads one payload into the state. Ids it does not know are left unread and count as Go.
// payloadStart is the payload's place in the whole stream, needed because the position of the
// sound data must hold beyond this chunk.
Outcome readChunk(Reader& r, fourcc id, std::int64_t payloadStart, std::uint64_t size, State& s) {
  if (id == fourcc("desc")) {
    Description& d = s.description;
    d.sampleRate = r.read<double>();
    d.format = r.readFourcc();
    d.flags = r.read<std::uint32_t>();
    d.bytesPerPacket = r.read<std::uint32_t>();
    d.framesPerPacket = r.read<std::uint32_t>();
    d.channelsPerFrame = r.read<std::uint32_t>();
    d.bitsPerChannel = r.read<std::uint32_t>();
    s.desc = true;
    // Other codings are declined here, before the rest of the file is walked.
    if (d.format != fourcc("lpcm") && d.format != fourcc("alaw") && d.format != fourcc("ulaw")) return Outcome::Decline;
  } else if (id == fourcc("data")) {
    // Besides stepping over the field, this read throws on a payload below 4 bytes, so the
    // subtraction of 4 below cannot wrap. A payload of 4004 bytes leaves 4000 of sound.
    r.read<std::uint32_t>();  // edit count
    s.dataStart = payloadStart + 4;
    s.dataSize = size - 4;
  } else if (id == fourcc("chan")) {
    return readChannelLayout(r, s);
  } else if (id == fourcc("mark")) {
    r.read<std::uint32_t>();  // time type
    const std::uint32_t n = r.read<std::uint32_t>();
    // Nothing is reserved from n: a count that is too high ends at the first read past the
    // payload, and the markers before it are kept.
    for (std::uint32_t i = 0; i < n; ++i) s.markers.push_back(readMarker(r));
  } else if (id == fourcc("regn")) {
    r.read<std::uint32_t>();
    const std::uint32_t n = r.read<std::uint32_t>();
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t regionId = r.read<std::uint32_t>();
      Region region;
      region.flags = r.read<std::uint32_t>();
      region.markers = r.read<std::uint32_t>();
      // The region's own markers are stepped over to reach the next region; only their number is
      // kept.
      skip(r, std::uint64_t(region.markers) * 28);
      // emplace keeps the first region if an id comes twice.
      s.regions.emplace(regionId, region);
    }
  } else if (id == fourcc("inst")) {
    Instrument& in = s.instrument;
    in.baseNote = r.read<float>();
    in.lowNote = r.read<std::uint8_t>();
    in.highNote = r.read<std::uint8_t>();
    in.lowVelocity = r.read<std::uint8_t>();
    in.highVelocity = r.read<std::uint8_t>();
    r.read<float>();  // gain
    r.read<std::uint32_t>();  // start region
    in.sustainRegion = r.read<std::uint32_t>();
    in.releaseRegion = r.read<std::uint32_t>();
    r.read<std::uint32_t>();  // instrument id
    s.inst = true;
  }
  return Outcome::Go;
}

// A marker position as a frame of the wave: truncated, inside 0..frames.
std::uint32_t frameAt(double position, std::uint32_t frames) {
  // Written as a negation so that NaN ends up here too. With the next test it keeps the cast
  // within range, outside of which it would be undefined.
  if (!(position > 0)) return 0;
  if (position >= double(frames)) return frames;
  return static_cast<std::uint32_t>(position);
}

void applyInstrument(const State& s, std::uint32_t frames, DataInfo& info) {
  const Instrument& in = s.instrument;
  // Infinity, NaN and very large notes would make the conversion to an integer undefined; they
  // leave root key and tuning at their defaults.
  if (std::isfinite(in.baseNote) && std::fabs(in.baseNote) < 1e9f) {
    const auto whole = static_cast<std::int32_t>(in.baseNote);
    const auto key = static_cast<std::uint8_t>(whole);
    info.rootKey = key >= 128 ? Info::NoRoot : key;
    // The fraction in cents, limited to half a semitone: 60.25 gives key 60 and 25 cents, 60.75
    // gives key 60 and 50 cents. A note of -1 becomes 255 as a byte and so counts as no root.
    const auto cents = static_cast<std::int32_t>((in.baseNote - float(whole)) * 100.0f);
    info.fineTune = static_cast<std::int8_t>(std::clamp(cents, -50, 50));
  }

  const auto midi = [](std::uint8_t v) { return v >= 128 ? std::uint8_t(0) : v; };
  std::uint8_t lowKey = midi(in.lowNote), highKey = midi(in.highNote);
  std::uint8_t lowVel = midi(in.lowVelocity), highVel = midi(in.highVelocity);
  if (lowKey > highKey) std::swap(lowKey, highKey);
  if (lowVel > highVel) std::swap(lowVel, highVel);
  // All four at zero count as "not set" and leave the bounds alone. Values from 128 up were turned
  // into 0 before.
  if (lowKey | highKey | lowVel | highVel) {
    info.bounds = Bounds{{std::int8_t(lowKey), std::int8_t(lowVel)}, {std::int8_t(highKey), std::int8_t(highVel)}};
  }

  if (s.markers.empty()) return;
  // Sustain comes first. Loops are named by their place in the list, so if the sustain region
  // gives none, the release loop is named 1.
  for (const std::uint32_t regionId : {in.sustainRegion, in.releaseRegion}) {
    const auto it = s.regions.find(regionId);
    if (it == s.regions.end() || it->second.markers == 0) continue;
    SegmentBase::Mode mode;
    switch (it->second.flags) {
    case 3: mode = SegmentBase::Mode::Forward; break;
    case 5: mode = SegmentBase::Mode::Backward; break;
    case 7: mode = SegmentBase::Mode::Bidirectional; break;
    // Continues the loop over the regions, not the switch: other flags add no loop at all.
    default: continue;
    }
    // Markers out of order still give the loop they span.
    std::uint32_t a = frameAt(s.markers.front(), frames), b = frameAt(s.markers.back(), frames);
    if (a > b) std::swap(a, b);
    // The end is exclusive: with 1000 frames, a last marker at 99 gives 100, and one at 1000 stays
    // at 1000.
    const std::uint32_t end = b < frames ? b + 1 : frames;
    info.loops.emplace_back(std::to_string(info.loops.size() + 1), a, end, mode);
  }
}

template <class Loader>
std::shared_ptr<Source> build(DataInfo info, const Loader& loader, Reader& input,
                              const File::file_source_type& request, std::int64_t dataStart) {
  using C = Sample::ConverterImpl<Loader>;
  const C converter(loader);
  // info must be complete by now, as the request may judge by it whether to stream. A streamed
  // file is opened anew by path, so the request's offset is added to the data position; the
  // input's own positions are used as they are.
  if (const std::optional<std::string> path = request.select(info))
    return std::make_shared<StreamSource<C>>(std::move(info), std::make_shared<FileReader>(*path),
                                             DataLocation(request.offset + std::uint64_t(dataStart)), converter);
  return std::make_shared<RamSource>(std::move(info), converter, input, DataLocation(std::uint64_t(dataStart)));
}

// Order is the byte order of the samples, which the file chooses by a flag; the chunk fields are
// big-endian either way. bytes is what a sample takes in the file, bitsPerChannel how much of that
// is used.
template <class Order>
std::shared_ptr<Source> buildPCM(DataInfo info, const Description& d, std::uint32_t bytes, Reader& input,
                                 const File::file_source_type& request, std::int64_t dataStart) {
  const std::uint32_t bits = d.bitsPerChannel;
  if (bytes * 8 != bits) {
    // Fewer bits than the container holds, aligned low.
    if (bits == 0 || bits > bytes * 8 || bytes > 4) throw std::invalid_argument("whut?");
    // No shift here, unlike the AIFF reader, whose samples sit at the top of their bytes. 12 bits
    // in 2 bytes are scaled by 1/2048, so 1024 reads as 0.5.
    return build(std::move(info), Sample::PCMLoader<Order>{bytes, 0, std::ldexp(1.0f, 1 - int(bits))}, input, request,
                 dataStart);
  }
  if (d.flags & FlagFloat) {
    // Has to be set before build() moves info on.
    info.encoding = DataInfo::Encoding::Float;
    if (bytes == 4) return build(std::move(info), Sample::TFloatLoader<Order, float>{}, input, request, dataStart);
    if (bytes == 8) return build(std::move(info), Sample::TFloatLoader<Order, double>{}, input, request, dataStart);
    throw std::invalid_argument("whut?");
  }
  switch (bytes) {
  // CAF's 8-bit PCM is signed, unlike WAV's.
  case 1: return build(std::move(info), Sample::PCMLoader<Order>{1, 0, 0x1p-7f}, input, request, dataStart);
  case 2: return build(std::move(info), Sample::TPCMLoader<Order, 2>{}, input, request, dataStart);
  case 3: return build(std::move(info), Sample::TPCMLoader<Order, 3>{}, input, request, dataStart);
  case 4: return build(std::move(info), Sample::TPCMLoader<Order, 4>{}, input, request, dataStart);
  default: throw std::invalid_argument("whut?");
  }
}

} // namespace

namespace {
KVLib::Logger& cafLog() {
  static KVLib::Logger logger(typeid(Caf));
  return logger;
}
} // namespace

std::shared_ptr<Source> Caf::parse(KVLib::IO::Reader& input, const File::file_source_type& request) const {
  // A second reader on the caller's stream, so reading here moves the caller's position as well;
  // the driver seeks back when null is returned.
  Reader r(input.stream(), KVLib::IO::BigEndian);
  // Too short to be anything of ours: other parsers may still want it.
  if (r.remaining() < 8) return nullptr;
  const fourcc type = r.readFourcc();
  const std::uint16_t version = r.read<std::uint16_t>();
  r.read<std::uint16_t>();  // flags
  if (type != fourcc("caff") || version != 1) return nullptr;

  State s;
  // A damaged chunk ends the walk; what came before it still counts.
  try {
    while (r.remaining() >= 8) {
      const fourcc id = r.readFourcc();
      std::int64_t size = r.read<std::int64_t>();
      const std::int64_t left = r.remaining();
      // A size of -1 stands for "up to the end of the stream".
      if (size == -1) size = left;
      // A file cut inside its sound data reads as the frames it holds.
      if (id == fourcc("data") && size > left) {
        cafLog().log(KVLib::Logger::WARN, "Sound data cut short: {} of {} bytes present", left, size);
        size = left;
      }
      // Other chunks that do not fit are not shortened. The throw is caught right below and ends
      // the walk, and it comes before size is cast to unsigned.
      if (size < 0 || size > left) throw std::runtime_error("buffer underflow");
      KVLib::IO::RiffChunk chunk(r, r.position(), id, std::uint64_t(size), 0);
      Outcome outcome;
      {
        // Handlers see the payload alone, so a short chunk cannot lend them its neighbour's bytes.
        KVLib::IO::SubReader payload(chunk);
        outcome = readChunk(payload, id, chunk.end() - size, std::uint64_t(size), s);
      }
      if (outcome == Outcome::Decline) return nullptr;
      chunk.close();
    }
  } catch (const std::runtime_error&) {
  }

  const Description& d = s.description;
  // Thrown outside the try block, so this one does reach the caller.
  if (!s.desc || s.dataStart == 0) throw std::runtime_error("No sound data");
  if (!s.chan) {
    // Mono and stereo files need no layout chunk.
    if (d.channelsPerFrame > 2) return nullptr;
    s.channels = d.channelsPerFrame;
  }
  // The first two are divisors below, and fewer bytes than channels would give samples of 0 bytes.
  if (d.bytesPerPacket == 0 || d.channelsPerFrame == 0 || s.channels == 0 || d.bytesPerPacket < d.channelsPerFrame)
    throw std::invalid_argument("Invalid packet description");

  // An incomplete frame at the end is dropped: 4003 bytes at 4 a packet make 1000 frames, with 2
  // bytes a sample in stereo.
  const std::uint64_t frames = s.dataSize / d.bytesPerPacket;
  const std::uint32_t bytesPerSample = d.bytesPerPacket / d.channelsPerFrame;
  // Has to come before the casts to 32 bits below.
  if (frames > 0xFFFFFFFFu) throw std::out_of_range("Wave data length mismatch");

  DataInfo info;
  if (s.inst) applyInstrument(s, std::uint32_t(frames), info);
  if (d.framesPerPacket != 1) return nullptr;
  // Catches a layout chunk that names more channels than the description. With 2000 bytes, 2 a
  // packet and one channel described, a stereo layout would need 2 * 1000 * 2 = 4000.
  if (std::uint64_t(bytesPerSample) * frames * s.channels > s.dataSize)
    throw std::out_of_range("Wave data length mismatch");

  // At most 2 here, whether it came from the layout or the description, so the cast loses nothing.
  info.channels = static_cast<std::uint8_t>(s.channels);
  info.frames = static_cast<std::uint32_t>(frames);
  info.start = 0;
  info.end = info.frames;
  // NaN fails the comparison and gives 0 like a negative rate; the cap keeps the cast within
  // range.
  info.sampleRate = d.sampleRate > 0 ? static_cast<std::uint32_t>(std::min(d.sampleRate, 4294967295.0)) : 0;
  info.format = fourcc("caff").value;
  info.encoding = d.bitsPerChannel <= 8 ? DataInfo::Encoding::Unsigned : DataInfo::Encoding::Signed;
  // Rounded up to whole bytes, so 12 bits are reported as 16.
  info.bits = (d.bitsPerChannel + 7) / 8 * 8;

  if (d.format == fourcc("alaw") || d.format == fourcc("ulaw")) {
    // Companded samples are one byte each; a wider packet would put the loader out of step with
    // the frames.
    if (bytesPerSample != 1) throw std::invalid_argument("whut?");
    if (d.format == fourcc("alaw")) return build(std::move(info), Sample::ALaw{}, input, request, s.dataStart);
    return build(std::move(info), Sample::ULaw{}, input, request, s.dataStart);
  }
  if (d.format != fourcc("lpcm")) throw std::invalid_argument("Unknown data encoding");
  if (d.flags & FlagLittleEndian)
    return buildPCM<KVLib::IO::LE>(std::move(info), d, bytesPerSample, input, request, s.dataStart);
  return buildPCM<KVLib::IO::BE>(std::move(info), d, bytesPerSample, input, request, s.dataStart);
}

} // namespace KVPlug::Wave
