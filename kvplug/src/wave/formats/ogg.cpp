#include <kvplug/startup/startup.h>
#include <kvplug/wave/formats/ogg.h>

#include <kvplug/sample/converter.h>
#include <kvplug/wave/stream.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace KVPlug::Wave {

namespace {

using S16 = Sample::ConverterImpl<Sample::TPCMLoader<KVLib::IO::LE, 2>>;

// Vorbisfile decodes to this, whatever the stream's own resolution.
const S16& pcm16() {
  static const S16 converter;
  return converter;
}

constexpr int ReadBuffer = 4096;

// Vorbisfile takes a read that returns 0 with errno set as a failure, and 0 with errno clear
// as the end of the data. Our errors never unwind through it: they are kept here and thrown
// again once the library call has returned.
struct CallbackError {
  std::exception_ptr error;

  void rethrow() {
    if (error) std::rethrow_exception(std::exchange(error, nullptr));
  }
};

// The parse's view of the reader: positions count from the "OggS" signature.
struct ReaderSource : CallbackError {
  KVLib::IO::Reader* reader = nullptr;
  std::int64_t start = 0;
};

size_t readerRead(void* ptr, size_t size, size_t count, void* data) {
  auto& s = *static_cast<ReaderSource*>(data);
  try {
    return s.reader->stream().read(ptr, size * count);
  } catch (...) {
    s.error = std::current_exception();
    errno = EIO;
    return 0;
  }
}

int readerSeek(void* data, ogg_int64_t offset, int whence) {
  auto& s = *static_cast<ReaderSource*>(data);
  try {
    std::int64_t target;
    switch (whence) {
      case SEEK_SET: target = s.start + offset; break;
      case SEEK_CUR: target = s.reader->position() + offset; break;
      case SEEK_END: target = s.reader->position() + s.reader->remaining() + offset; break;
      default: return -1;
    }
    if (target < s.start) return -1;
    return s.reader->seek(target, 0) == target ? 0 : -1;
  } catch (...) {
    s.error = std::current_exception();
    return -1;
  }
}

int noClose(void*) { return 0; }

long readerTell(void* data) {
  auto& s = *static_cast<ReaderSource*>(data);
  return static_cast<long>(s.reader->position() - s.start);
}

const ov_callbacks& readerCallbacks() {
  static const ov_callbacks callbacks{readerRead, readerSeek, noClose, readerTell};
  return callbacks;
}

// Releases a handle that vorbisfile has opened completely.
struct Handle {
  OggVorbis_File file{};
  bool open = false;
  ~Handle() {
    if (open) ov_clear(&file);
  }
};

// std::runtime_error "Could not open file" unless every link of the stream has the first
// link's channel count: the decoder hands out each link's frames in that link's layout.
void checkLinks(OggVorbis_File& file) {
  const long links = ov_streams(&file);
  const vorbis_info* first = ov_info(&file, 0);
  if (!first || first->channels < 1 || first->channels > 255) throw std::runtime_error("Could not open file");
  for (long i = 1; i < links; ++i) {
    const vorbis_info* link = ov_info(&file, int(i));
    if (!link || link->channels != first->channels)
      throw std::runtime_error("Chained Ogg streams with different channel counts are not supported");
  }
}

// The in-memory load: decodes the parse's open handle instead of reading stored bytes.
class OggConvert final : public Sample::Converter {
public:
  OggConvert(OggVorbis_File& file, ReaderSource& source) noexcept : Converter(2), m_file(&file), m_source(&source) {}

  void convert(const void* bytes, std::uint64_t offset, std::uint64_t byteCount, float* const* dst, std::uint32_t index,
               std::uint32_t frames, std::uint32_t step, std::uint32_t channels, bool reverse) const noexcept override {
    pcm16().convert(bytes, offset, byteCount, dst, index, frames, step, channels, reverse);
  }

  std::uint32_t load(KVLib::IO::InStream&, float* const* dst, std::uint32_t index, std::uint32_t frames,
                     std::uint32_t step, std::uint32_t channels) const override {
    char buffer[ReadBuffer];
    const std::uint32_t frameBytes = 2 * step;
    std::uint32_t done = 0;
    while (done < frames) {
      // Never more than asked for: a read may end inside the frames wanted.
      const int want = int(std::min<std::uint64_t>(ReadBuffer / frameBytes, frames - done) * frameBytes);
      int bitstream = 0;
      const long got = ov_read(m_file, buffer, want, 0, 2, 1, &bitstream);
      m_source->rethrow();
      if (got < 0) throw std::runtime_error("Could not read");
      // The data ends before the announced total: the wave ends there.
      if (got == 0) break;
      const auto n = static_cast<std::uint32_t>(got / frameBytes);
      convert(buffer, 0, std::uint64_t(n) * frameBytes, dst, index + done, n, step, channels, false);
      done += n;
    }
    return done;
  }

private:
  OggVorbis_File* m_file;
  ReaderSource* m_source;
};

class OggWaveDataSource;

} // namespace

class OggParser::OggStream final : public CompressedStream, private CallbackError {
public:
  OggStream(std::shared_ptr<FileReader> file, const DataInfo& info, std::uint64_t start, std::uint64_t length)
      : CompressedStream(pcm16(), std::move(file), info, start, length) {}
  ~OggStream() override {
    if (m_open) ov_clear(&m_file);
  }

protected:
  void openDecoder(std::uint32_t) override {
    static const ov_callbacks callbacks{streamRead, streamSeek, noClose, streamTell};
    const int result = ov_open_callbacks(this, &m_file, nullptr, 0, callbacks);
    rethrow();
    if (result != 0) throw std::runtime_error("Could not initialize stream");
    m_open = true;
  }

  void decodeFrom(std::uint32_t start, std::uint32_t& wanted) override {
    if (start >= info().frames) return;
    if (!m_open) throw std::runtime_error("Could not initialize stream");
    const int sought = ov_pcm_seek(&m_file, start);
    rethrow();
    if (sought != 0) throw std::runtime_error("Could not seek");
    const int frameBytes = 2 * int(channels());
    char buffer[ReadBuffer];
    while (wanted > 0) {
      int bitstream = 0;
      const long got = ov_read(&m_file, buffer, ReadBuffer - ReadBuffer % frameBytes, 0, 2, 1, &bitstream);
      rethrow();
      if (got < 0) throw std::runtime_error("Could not read");
      if (got == 0) return;  // the data ends early
      deliver(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::uint32_t>(got / frameBytes));
    }
  }

private:
  static size_t streamRead(void* ptr, size_t size, size_t count, void* data) {
    auto& s = *static_cast<OggStream*>(data);
    try {
      return s.read(ptr, size * count);
    } catch (...) {
      s.error = std::current_exception();
      errno = EIO;
      return 0;
    }
  }
  static int streamSeek(void* data, ogg_int64_t offset, int whence) {
    auto& s = *static_cast<OggStream*>(data);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    s.seek(offset, whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2);
    return 0;
  }
  static long streamTell(void* data) { return static_cast<long>(static_cast<OggStream*>(data)->tell()); }

  OggVorbis_File m_file{};
  bool m_open = false;
};

namespace {

class OggWaveDataSource final : public StreamSourceBase {
public:
  OggWaveDataSource(DataInfo info, std::shared_ptr<FileReader> file, std::uint64_t start, std::uint64_t length)
      : StreamSourceBase(std::move(info)),
        m_maker(DeferredStream::makerOf<OggParser::OggStream>(std::move(file), this->info(), start, length)) {}

  // The decoder is made where the stream is first read.
  std::shared_ptr<Stream> stream() const override { return DeferredStream::create(m_maker, info().channels, pcm16()); }

private:
  std::shared_ptr<const DeferredStream::Maker> m_maker;
};

} // namespace

OggParser::OggParser() : Parser(KVLib::fourcc("OGG"), 1, 1, {"ogg"}) {}

std::shared_ptr<Source> OggParser::parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const {
  const std::int64_t start = reader.position();
  // Too short for the signature: not this format, so the registry's own error names the file.
  if (reader.remaining() < 4) return nullptr;
  if (reader.read<std::uint32_t, KVLib::IO::BE>() != KVLib::fourcc("OggS").value) {
    reader.seek(start, 0);
    return nullptr;
  }
  reader.seek(start, 0);
  const std::int64_t length = reader.remaining();

  ReaderSource source;
  source.reader = &reader;
  source.start = start;
  Handle handle;
  if (ov_test_callbacks(&source, &handle.file, nullptr, 0, readerCallbacks()) != 0) {
    // Another codec in an Ogg container is for another parser; a failing input is not.
    source.rethrow();
    return nullptr;
  }
  const int opened = ov_test_open(&handle.file);
  source.rethrow();
  if (opened != 0) throw std::runtime_error("Could not open file");
  handle.open = true;

  checkLinks(handle.file);
  const ogg_int64_t total = ov_pcm_total(&handle.file, -1);
  source.rethrow();
  if (total < 0) throw std::runtime_error("Could not open file");
  if (total > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error("Ogg stream too long");
  const vorbis_info* vi = ov_info(&handle.file, -1);
  if (!vi) throw std::runtime_error("Could not open file");

  DataInfo info;
  info.end = static_cast<std::uint32_t>(total);
  info.sampleRate = static_cast<std::uint32_t>(vi->rate);
  info.frames = static_cast<std::uint32_t>(total);
  info.bits = 16;
  info.format = id;
  info.channels = static_cast<std::uint8_t>(vi->channels);
  info.encoding = DataInfo::Encoding::Signed;

  if (const std::optional<std::string> path = request.select(info))
    return std::make_shared<OggWaveDataSource>(std::move(info), std::make_shared<FileReader>(*path),
                                               static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(length));
  // Opening a chained stream leaves the decoder at its last link: go back to the first frame.
  if (ov_pcm_tell(&handle.file) != 0) {
    const int sought = ov_pcm_seek(&handle.file, 0);
    source.rethrow();
    if (sought != 0) throw std::runtime_error("Could not seek");
  }
  const OggConvert convert(handle.file, source);
  return RamSource::decode(std::move(info), convert, reader);
}

namespace {
constexpr Startup::Row oggRow{Startup::Phase::Codecs, 2, Startup::Kind::Registration,
                              "sample-file reader OggParser (\"ogg\")"};
// Built at its place among the built-in sample-file readers.
KVP_STARTUP(oggRow) const File::Registered<OggParser> oggParser;
} // namespace

} // namespace KVPlug::Wave
