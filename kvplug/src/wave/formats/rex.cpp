// REX2 loop files through the REX library's entry points.
#include <kvplug/wave/formats/rex.h>

#include <kvlib/async/mappedfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVPlug::Wave {

using KVLib::fourcc;

namespace {

const KVLib::fourcc RexTag("REX");  // "REX" and a zero byte
const std::vector<std::string> RexExtensions{"rex", "rx2"};

// Frames of a PPQ position at the file's own tempo (256 x 1000 ticks a beat per 1000 bpm).
double ppqToFrames(const Rex::Info& info, std::int32_t ppq) {
  // Tempo is in thousandths of a beat per minute, which makes 15360 units one beat: at 44100 Hz
  // and a tempo of 120000 they come to 22050 frames. The product is formed in doubles because it
  // would overflow 32 bits. The tempo must not be zero; decode checks that before calling.
  return std::trunc(double(info.sampleRate) * 1000.0 * double(ppq) / (double(info.nativeTempo) * 256.0));
}

std::uint32_t toFrames(double frames, const char* what) {
  // Written as a negated test so that NaN is refused along with negative values.
  if (!(frames >= 0) || frames > double(std::numeric_limits<std::uint32_t>::max()))
    throw std::runtime_error(std::string("Invalid REX ") + what);
  return std::uint32_t(frames);
}

} // namespace

// Turns a result code of the library into an exception; only 1 counts as success. Codes from 202
// to 210 listed here become invalid_argument, the others runtime_error, and unlisted codes get a
// general message.
void Rex::check(std::int32_t result) {
  switch (result) {
  case 1:
    return;
  case 2:
    throw std::runtime_error("Operator aborted by user");
  case 3:
    throw std::runtime_error("No creator available");
  case 105:
    throw std::runtime_error("Out of memory");
  case 106:
    throw std::runtime_error("File corrupt");
  case 107:
    throw std::runtime_error("Unsupported REX version");
  case 108:
    throw std::runtime_error("Zero loop length");
  case 202:
    throw std::invalid_argument("Invalid handle");
  case 203:
    throw std::invalid_argument("Invalid size");
  case 204:
    throw std::invalid_argument("Invalid argument");
  case 205:
    throw std::invalid_argument("Invalid slice");
  case 206:
    throw std::invalid_argument("Invalid samplerate");
  case 207:
    throw std::invalid_argument("Buffer too small");
  case 210:
    throw std::invalid_argument("Invalid tempo");
  default:
    throw std::runtime_error("REX error");
  }
}

Rex2Handler::Impl::Impl(const Rex::Library& library, KVLib::LibraryHandle module)
    : File::Parser(RexTag, 0, 1, RexExtensions), m_library(library), m_module(std::move(module)) {
  if (m_library.initialise) m_library.initialise();
}

// The body runs before the members are destroyed, so the module is still held when its own
// function is called.
Rex2Handler::Impl::~Impl() {
  if (m_library.uninitialise) m_library.uninitialise();
}

// An empty result means the data is not REX2. Once the signature matches, every failure is an
// exception.
std::shared_ptr<Source> Rex2Handler::Impl::parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const {
  const std::int64_t p = reader.position();
  char head[12];
  const std::size_t got = reader.stream().read(head, sizeof head);
  // Puts the reader back where it was, both for the read below and for a caller that goes on after
  // an empty result.
  if (p >= 0) reader.seek(p, 0);
  if (got != sizeof head || std::string_view(head, 4) != "CAT " || std::string_view(head + 8, 4) != "REX2") return {};

  // A file of its own is mapped whole; embedded data is read from the reader.
  if (const auto path = request.localPath(); path && p == 0) {
    // The mapping ends with this block. That is enough, because decode returns a source with its
    // own rendered samples and keeps no pointer into the bytes.
    const KVLib::MappedFile mapped(*path);
    return decode(mapped.data(), mapped.size());
  }
  const std::int64_t left = reader.remaining();
  // A negative remainder counts as empty; cast directly it would ask for a huge buffer.
  std::vector<char> bytes(std::size_t(std::max<std::int64_t>(left, 0)));
  if (reader.stream().read(bytes.data(), bytes.size()) != bytes.size()) KVLib::IO::throwEof();
  return decode(bytes.data(), bytes.size());
}

// Works in two passes over the slices: the first collects their bounds and finds the total length,
// the second renders them into a buffer of that length.
std::shared_ptr<Source> Rex2Handler::Impl::decode(const void* bytes, std::size_t size) const {
  // The library takes the size as a signed 32-bit number.
  if (size > std::size_t(std::numeric_limits<std::int32_t>::max())) throw std::invalid_argument("Invalid size");
  const Rex::Library& lib = m_library;
  Rex::Handle handle = nullptr;
  Rex::check(lib.create(&handle, static_cast<const char*>(bytes), std::int32_t(size), nullptr, nullptr));
  // Destroys the handle on every way out, exceptions included. It is set up after create has
  // succeeded, so a failed create throws before it exists.
  struct Release {
    const Rex::Library& lib;
    Rex::Handle& handle;
    ~Release() { lib.destroy(&handle); }
  } release{lib, handle};

  Rex::Info info{};
  Rex::check(lib.getInfo(handle, sizeof info, &info));
  // What the file says is checked before it sizes buffers or divides.
  if (info.channels < 1 || info.channels > 2) throw std::runtime_error("Unsupported REX channel count");
  if (info.sampleRate <= 0) throw std::invalid_argument("Invalid samplerate");
  if (info.nativeTempo <= 0) throw std::invalid_argument("Invalid tempo");
  if (info.sliceCount < 0) throw std::invalid_argument("Invalid slice");
  // Rendering must run at the file's own rate, since ppqToFrames computes the slice positions with
  // that rate.
  Rex::check(lib.setOutputSampleRate(handle, info.sampleRate));

  std::uint32_t length = toFrames(ppqToFrames(info, info.loopLength), "loop length");
  DataInfo d;
  d.rootKey = Info::NoRoot;
  d.fineTune = 0;
  d.sampleRate = std::uint32_t(info.sampleRate);
  d.start = 0;
  d.end = length;
  const float tempo = float(double(info.tempo) * 0.001);
  // A tempo of 120000 is stored as 120. Values above 300 are capped, and zero or less is stored as
  // 0.
  d.tempo = tempo > 0 ? std::min(tempo, 300.0f) : 0.0f;
  d.bits = std::uint32_t(std::max(info.bitDepth, 0));
  d.format = fourcc("REX2").value;
  d.channels = std::uint8_t(info.channels);
  d.encoding = info.bitDepth == 8 ? DataInfo::Encoding::Byte : DataInfo::Encoding::Integer;

  for (std::int32_t j = 0; j < info.sliceCount; ++j) {
    Rex::SliceInfo slice{};
    Rex::check(lib.getSliceInfo(handle, j, sizeof slice, &slice));
    if (slice.length < 0) throw std::runtime_error("Invalid REX slice length");
    const std::uint32_t start = toFrames(ppqToFrames(info, slice.position), "slice position");
    // Added as doubles so that the sum cannot wrap before toFrames checks its range.
    const std::uint32_t end = toFrames(double(start) + double(slice.length), "slice length");
    d.loops.emplace_back(std::to_string(j), start, end, SegmentBase::Mode::Slice);
    // A slice may ring past the loop's end. The buffer then grows with it, or the rendering below
    // would write beyond it.
    length = std::max(length, end);
  }

  Data data(length, d.channels);
  // The library writes only the slices; what lies between them is silence.
  for (unsigned c = 0; c < d.channels; ++c) std::fill(data[c], data[c] + length, 0.0f);
  d.end = length;
  d.frames = length;
  for (std::int32_t j = 0; j < info.sliceCount; ++j) {
    // The loops were added in slice order to a fresh description, so entry j belongs to slice j.
    // Its frame count also tells the library how much room there is.
    const Segment& s = d.loops[std::size_t(j)];
    float* out[2] = {data[0] + s.start, d.channels == 2 ? data[1] + s.start : nullptr};
    Rex::check(lib.renderSlice(handle, j, std::int32_t(s.end - s.start), out));
  }
  return std::make_shared<RamSource>(std::move(d), std::move(data));
}

// The Impl held here owns the entry points and the module and does the parsing; this class only
// forwards to it. Destroying the handler thereby shuts the library down.
Rex2Handler::Rex2Handler(const Rex::Library& library, KVLib::LibraryHandle module)
    : File::Parser(RexTag, 0, 1, RexExtensions),
      m_impl(std::make_unique<File::Registered<Impl>>(library, std::move(module))) {}

Rex2Handler::~Rex2Handler() = default;

std::shared_ptr<Source> Rex2Handler::parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const {
  return m_impl->parse(reader, request);
}

} // namespace KVPlug::Wave
