/*
 * Reads FLAC through libFLAC's C++ classes, as a whole wave in memory or as a stream decoded on
 * demand, and writes waves back as FLAC. Flac::parse checks the signature and hands over to
 * FLACReader::decode, which collects the metadata, then returns a stream source if the request
 * selects a file, or else decodes the frames into m_growing. The library pulls input and pushes
 * output through callbacks, which park exceptions in m_error for rethrow() to raise once the
 * library has returned. FlacSink needs begin(), then write() calls, then end().
 */
#include <kvplug/startup/startup.h>
#include <kvplug/wave/formats/flac.h>

#include <kvplug/riff/records.h>
#include <kvplug/sample/converter.h>
#include <kvplug/wave/formats/wav.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/log/logger.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace KVPlug::Wave {

using KVLib::fourcc;

namespace {

// The WAV metadata chunks a FLAC file may carry as APPLICATION blocks, after our own block.
constexpr const char* ReportedBlocks[] = {"KLVR", "acid", "smpl", "inst", "cue ", "list", "clm "};
const fourcc OwnBlock("KLVR");

// Writes the high byte first, so "acid" becomes the bytes a, c, i, d; the overload below reverses
// it.
void applicationId(const fourcc id, FLAC__byte out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = FLAC__byte(id.value >> (24 - 8 * i));
}

// The casts come before the shifts because a byte shifted as a plain int would overflow the sign
// bit when the first byte is 0x80 or more.
fourcc applicationId(const FLAC__byte id[4]) {
  return fourcc((std::uint32_t(id[0]) << 24) | (std::uint32_t(id[1]) << 16) | (std::uint32_t(id[2]) << 8) | id[3]);
}

// Decoded integers of `bits` bits scale to floats by 2^-(bits - 1), a positive factor at
// every depth; the stream's samples are shifted to the top of 32 bits, which is the same.
float sampleScale(std::uint32_t bits) { return std::ldexp(1.0f, -int(bits) + 1); }

using S32 = Sample::ConverterImpl<Sample::TPCMLoader<KVLib::IO::LE, 4>>;
// Made on first use and shared by the streams. It must match what FLACStream delivers: interleaved
// 4-byte samples scaled to the top of the word.
const S32& pcm32() {
  static const S32 converter;
  return converter;
}

KVLib::Logger& flacLog() {
  static KVLib::Logger logger(typeid(FLACReader));
  return logger;
}

} // namespace

// --- reading ---

FLACReader::FLACReader() { start(); }

// The reader may stand in the middle of a larger file. Its position now becomes offset 0 for the
// library, and the seek, tell and length callbacks count from there.
FLACReader::FLACReader(KVLib::IO::Reader& reader) : m_reader(&reader), m_start(reader.position()) { start(); }

FLACReader::~FLACReader() {
  // While this object is whole: the library's last calls must not reach a part-destroyed one.
  finish();
}

// The application ids are registered before init() because libFLAC takes settings only on an
// uninitialised decoder, and by default it reports no metadata block but STREAMINFO.
void FLACReader::start() {
  for (const char* id : ReportedBlocks) {
    FLAC__byte bytes[4];
    applicationId(fourcc(id), bytes);
    set_metadata_respond_application(bytes);
  }
  if (init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) throw std::runtime_error("Could not decode FLAC");
}

// Makes the decoder usable for another stream without building a new one. reset() comes last
// because libFLAC rewinds through seek_callback, which needs the new reader and start. Without
// resetInfo the old m_info stays until a STREAMINFO block replaces it.
bool FLACReader::rebind(KVLib::IO::Reader& reader, bool resetInfo) {
  m_reader = &reader;
  m_start = reader.position();
  m_data = Data();
  m_growing.clear();
  m_decoded = 0;
  m_chunks.reset();
  m_error = nullptr;
  m_damage.reset();
  m_damageFollowed = false;
  if (resetInfo) m_info = DataInfo();
  return reset();
}

// The exchange clears m_error before throwing, so one failure is raised once and does not surface
// again in a later call.
void FLACReader::rethrow() {
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
}

void FLACReader::applyChunks() {
  if (!m_chunks) return;
  // Taking the chunks out of the member makes a second call do nothing, so they are not applied
  // twice.
  std::unique_ptr<RiffMetadataReader> chunks = std::move(m_chunks);
  const std::size_t before = m_info.loops.size();
  chunks->apply(m_info);
  // Our own files carry each loop twice, in the "KLVR" record and in the WAV chunks: the
  // chunks' copy (with its repeat count) takes the record's place instead of doubling it.
  auto& loops = m_info.loops;
  // With one loop A from the record and A and B from the chunks, before is 1: index 1 matches A,
  // updates it and is erased, B moves into index 1, finds no match and stays. That is why i does
  // not advance after an erase.
  for (std::size_t i = before; i < loops.size();) {
    const auto same = std::find_if(loops.begin(), loops.begin() + std::ptrdiff_t(before), [&](const Segment& s) {
      return s.start == loops[i].start && s.end == loops[i].end && s.mode == loops[i].mode;
    });
    if (same == loops.begin() + std::ptrdiff_t(before)) {
      ++i;
      continue;
    }
    same->repeats = loops[i].repeats;
    // The record's own crossfade and name win; the chunk's values only fill what the record left
    // empty.
    if (same->xfade == 0) same->xfade = loops[i].xfade;
    if (same->name.empty()) same->name = loops[i].name;
    loops.erase(loops.begin() + std::ptrdiff_t(i));
  }
}

bool FLACReader::process_until_end_of_metadata() {
  const bool ok = FLAC::Decoder::Stream::process_until_end_of_metadata();
  // Comes before the test of ok because metadata_callback returns nothing and cannot stop the
  // library, which may report success although a callback failed.
  rethrow();
  if (!ok) return false;
  applyChunks();
  return true;
}

bool FLACReader::process_until_end_of_stream() {
  // Harmless when decode() has already read the metadata: the library returns at once past that
  // point, and applyChunks() finds nothing left to merge.
  if (!process_until_end_of_metadata()) return false;
  const bool ok = FLAC::Decoder::Stream::process_until_end_of_stream();
  rethrow();
  return ok;
}

::FLAC__StreamDecoderReadStatus FLACReader::read_callback(FLAC__byte buffer[], size_t* bytes) {
  // A default-constructed object has no reader until rebind() supplies one.
  if (!m_reader) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  try {
    *bytes = m_reader->stream().read(buffer, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  } catch (...) {
    // An exception must not unwind through the library's C code, so it is stored and the abort
    // status makes the library return.
    m_error = std::current_exception();
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
}

::FLAC__StreamDecoderSeekStatus FLACReader::seek_callback(FLAC__uint64 offset) {
  if (!m_reader) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  try {
    const std::int64_t target = m_start + std::int64_t(offset);
    // A seek that lands elsewhere, for example because the data is shorter, counts as an error, so
    // the library does not decode from the wrong place.
    return m_reader->seek(target, 0) == target ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  } catch (...) {
    m_error = std::current_exception();
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
}

::FLAC__StreamDecoderTellStatus FLACReader::tell_callback(FLAC__uint64* offset) {
  if (!m_reader) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *offset = FLAC__uint64(m_reader->position() - m_start);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

::FLAC__StreamDecoderLengthStatus FLACReader::length_callback(FLAC__uint64* length) {
  if (!m_reader) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  try {
    // Position plus remaining bytes gives the reader's end wherever it stands now, so nothing has
    // to be moved to find the length.
    const std::int64_t end = m_reader->position() + m_reader->remaining();
    if (end < m_start) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(end - m_start);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  } catch (...) {
    m_error = std::current_exception();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  }
}

::FLAC__StreamDecoderWriteStatus FLACReader::write_callback(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
  // A frame after damage: the damage lies inside the stream, and the decode fails with it.
  if (m_damage) {
    m_damageFollowed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  try {
    const std::uint32_t n = frame->header.blocksize;
    const std::uint32_t channels = m_info.channels;
    // The loop below indexes both buffer and m_growing by the announced channel count, so a frame
    // with another count is refused.
    if (frame->header.channels != channels) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const float scale = sampleScale(m_info.bits);
    // The blocks gather as they decode: an announced length is a claim a damaged or cut
    // stream does not keep, so nothing is allocated from it. More than announced is damage.
    const std::uint64_t total = std::uint64_t(m_decoded) + n;
    // A length of 0 in STREAMINFO means unknown; then the limit is what the 32-bit frame counter
    // can hold. The sum is taken in 64 bits so that it cannot wrap before this comparison.
    const std::uint64_t limit = m_info.frames != 0 ? m_info.frames : std::numeric_limits<std::uint32_t>::max();
    if (total > limit) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    Data::checkSize(total, channels);
    if (m_growing.empty()) m_growing.resize(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
      std::vector<float>& out = m_growing[c];
      const std::size_t at = out.size();
      out.resize(at + n);
      for (std::uint32_t i = 0; i < n; ++i) out[at + i] = float(buffer[c][i]) * scale;
    }
    m_decoded += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  } catch (...) {
    m_error = std::current_exception();
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
}

// STREAMINFO comes first in a FLAC stream and replaces m_info as a whole; the application blocks
// after it then refine that m_info. Failures wait in m_error, since this callback has no status to
// return.
void FLACReader::metadata_callback(const ::FLAC__StreamMetadata* metadata) {
  try {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
      const ::FLAC__StreamMetadata_StreamInfo& s = metadata->data.stream_info;
      DataInfo info;
      // FLAC counts samples in 36 bits and frames is 32 bits wide, so 5000000000 becomes
      // 4294967295 instead of wrapping to a small number.
      const auto total = static_cast<std::uint32_t>(std::min<FLAC__uint64>(s.total_samples, std::numeric_limits<std::uint32_t>::max()));
      info.end = total;
      info.sampleRate = s.sample_rate;
      info.frames = total;
      info.bits = s.bits_per_sample;
      info.format = fourcc("FLAC").value;
      info.channels = static_cast<std::uint8_t>(s.channels);
      info.encoding = DataInfo::Encoding::Signed;
      m_info = std::move(info);
    } else if (metadata->type == FLAC__METADATA_TYPE_APPLICATION) {
      // The block length includes the 4-byte id: a length of 36 means 32 bytes of data.
      readApplication(metadata->data.application, metadata->length >= 4 ? metadata->length - 4 : 0);
    }
  } catch (...) {
    m_error = std::current_exception();
  }
}

void FLACReader::readApplication(const ::FLAC__StreamMetadata_Application& block, std::uint32_t length) {
  const fourcc id = applicationId(block.id);
  const char* data = reinterpret_cast<const char*>(block.data);
  KVLib::IO::ByteInStream in(data, data ? length : 0);
  KVLib::IO::Reader reader(in);
  if (id == OwnBlock) {
    // Damage inside our block keeps what was read before it.
    try {
      IO::RiffStore store;
      store.readChunks(reader, [&](fourcc chunk, IO::RiffStore::Payload& payload) {
        if (chunk == fourcc("INFO")) {
          // Loads into a copy and takes over just the playing data, so a record cannot change the
          // frame count, rate or channels that STREAMINFO gave, and a load that throws leaves
          // m_info as it was.
          Info read = m_info;
          store.load_impl(read, payload.reader());
          m_info.rootKey = read.rootKey;
          m_info.fineTune = read.fineTune;
          m_info.start = read.start;
          m_info.end = read.end;
          m_info.tempo = read.tempo;
          m_info.loops = std::move(read.loops);
        } else if (chunk == fourcc("BNDS")) {
          m_info.bounds = store.load<Bounds>(payload.reader());
        } else if (chunk == fourcc("FADE")) {
          m_info.fade = store.load<Bounds>(payload.reader());
        }
      });
    } catch (const std::exception&) {
    }
    // FlacSink writes the WAV chunks ahead of this block, so they are already gathered here.
    // Merging them after the record lets applyChunks() find the record's loops and drop the
    // doubles.
    applyChunks();
    return;
  }
  // Chunks are collected over several blocks and applied later, at our own block or at the end of
  // the metadata.
  if (!m_chunks) m_chunks = std::make_unique<RiffMetadataReader>();
  // A damaged chunk keeps what it gave before the damage; the samples are unharmed.
  try {
    m_chunks->handleChunk(id, m_info, reader);
  } catch (const std::exception&) {
  }
}

void FLACReader::error_callback(::FLAC__StreamDecoderErrorStatus status) {
  // Never thrown from here: the decode fails once the library has returned.
  if (!m_damage) m_damage = status;
}

namespace {

// The decoder behind one open stream. decodeFrom() drives the library, whose callbacks fetch bytes
// through the inherited read(), seek() and tell(), and write_callback passes decoded blocks on to
// deliver().
class FLACStream final : public CompressedStream, public FLAC::Decoder::Stream {
public:
  // The shift moves samples to the top of a 32-bit word: 16 for 16-bit audio, 8 for 24-bit. The
  // cap at 32 keeps the subtraction from wrapping.
  FLACStream(std::shared_ptr<FileReader> file, const DataInfo& info, std::uint64_t start, std::uint64_t length)
      : CompressedStream(pcm32(), std::move(file), info, start, length), m_shift(32 - std::min(info.bits, 32u)) {}
  ~FLACStream() override { finish(); }

protected:
  void openDecoder(std::uint32_t) override {
    if (init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) throw std::runtime_error("Could not initialize stream");
  }

  void decodeFrom(std::uint32_t start, std::uint32_t& wanted) override {
    if (start >= info().frames) return;
    // A failed seek leaves libFLAC in an error state that it does not leave by itself, so the
    // decoder is reset and the seek tried once more. A stored read error is raised first, as a
    // retry would hide it.
    if (!seek_absolute(start)) {
      rethrow();
      reset();
      if (!seek_absolute(start)) {
        rethrow();
        throw std::runtime_error("Could not seek");
      }
    }
    rethrow();
    // A successful seek has already sent the first block, trimmed to begin at start, through
    // write_callback. This loop does not change wanted itself; it relies on what runs inside
    // process_single() to bring it down.
    while (wanted > 0 && get_state() != FLAC__STREAM_DECODER_END_OF_STREAM) {
      const bool ok = process_single();
      rethrow();
      if (!ok) break;
    }
  }

  ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override {
    try {
      *bytes = read(buffer, *bytes);
      return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    } catch (...) {
      m_error = std::current_exception();
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
  }
  ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 offset) override {
    seek(std::int64_t(offset), 0);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }
  ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* offset) override {
    *offset = FLAC__uint64(tell());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* length) override {
    *length = length_();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  bool eof_callback() override { return std::uint64_t(tell()) >= length_(); }
  ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) override {
    try {
      const std::uint32_t n = frame->header.blocksize;
      const std::uint32_t channels = this->channels();
      if (frame->header.channels != channels) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      // Sized for the current block, as block sizes may differ from frame to frame. The cast to
      // unsigned before the shift keeps negative samples well defined: -1 at 16 bits becomes
      // 0xFFFF0000.
      m_interleaved.resize(std::size_t(n) * channels);
      for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
          m_interleaved[std::size_t(i) * channels + c] = std::uint32_t(buffer[c][i]) << m_shift;
      deliver(reinterpret_cast<const std::uint8_t*>(m_interleaved.data()), n);
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    } catch (...) {
      m_error = std::current_exception();
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  void metadata_callback(const ::FLAC__StreamMetadata*) override {}
  // The decoder finds the next frame by itself.
  void error_callback(::FLAC__StreamDecoderErrorStatus) override {}

private:
  // In length_callback the parameter hides the inherited length(), so the callbacks go through
  // this name.
  std::uint64_t length_() const noexcept { return CompressedStream::length(); }
  void rethrow() {
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

  std::uint32_t m_shift;
  std::vector<std::uint32_t> m_interleaved;
  std::exception_ptr m_error;
};

// Holds no decoder, only a maker that is shared with the streams it hands out.
class FLACWaveDataSource final : public StreamSourceBase {
public:
  // The maker is built from this->info(), the base's copy, because the parameter has been moved
  // from by then.
  FLACWaveDataSource(DataInfo info, std::shared_ptr<FileReader> file, std::uint64_t start, std::uint64_t length)
      : StreamSourceBase(std::move(info)),
        m_maker(DeferredStream::makerOf<FLACStream>(std::move(file), this->info(), start, length)) {}

  // The decoder is made where the stream is first read.
  std::shared_ptr<Wave::Stream> stream() const override {
    return DeferredStream::create(m_maker, info().channels, pcm32());
  }

private:
  std::shared_ptr<const DeferredStream::Maker> m_maker;
};

} // namespace

// A null result means that the request selects no file for this wave, and decode() then loads it
// into memory.
std::shared_ptr<FileReader> FLACReader::openStreamReader(const File::file_source_type& request, const DataInfo& info) {
  if (const std::optional<std::string> path = request.select(info)) return std::make_shared<FileReader>(*path);
  return nullptr;
}

std::unique_ptr<Source> FLACReader::decode(const File::file_source_type& request) {
  if (!process_until_end_of_metadata()) throw std::runtime_error("Could not decode FLAC");
  DataInfo info = m_info;
  // A stream needs its length in advance, so a file that announces 0 frames is decoded in memory,
  // where the count comes out of the decoding.
  if (info.frames != 0 && m_reader) {
    if (std::shared_ptr<FileReader> file = openStreamReader(request, info)) {
      // The stream's bytes: from where this reader was bound to the reader's end.
      const std::int64_t end = m_reader->position() + m_reader->remaining();
      // m_start counts within the parse's reader, so the request's offset is added to get the
      // place in the file: offset 100 and m_start 20 give 120.
      return std::make_unique<FLACWaveDataSource>(std::move(info), std::move(file),
                                                  request.offset + std::uint64_t(m_start), std::uint64_t(end - m_start));
    }
  }
  const bool ok = process_until_end_of_stream();
  // Damage that no frame follows is a stream cut inside its last frame: the frames before
  // it stand.
  const bool cut = m_damage && !m_damageFollowed;
  if (m_damage && !cut) {
    m_data = Data();
    m_growing.clear();
    throw std::runtime_error(std::string("FLAC error ") + FLAC__StreamDecoderErrorStatusString[*m_damage]);
  }
  // A cut stream is exempt from this test, because its last frame may well have made the library
  // fail.
  if (!cut && (!ok || get_state() == FLAC__STREAM_DECODER_ABORTED)) throw std::runtime_error("Could not decode FLAC");
  // The length is what decoded: a stream cut short keeps its frames, and says so.
  if (m_info.frames == 0) {
    m_info.frames = m_info.end = m_decoded;
  } else if (m_decoded < m_info.frames) {
    flacLog().log(KVLib::Logger::WARN, "FLAC stream cut short: {} of {} frames decoded", m_decoded, m_info.frames);
    // Slicing, rather than just lowering the frame count, also fits the rest of the info to the
    // frames that remain.
    m_info = m_info.slice(Range(0, m_decoded));
  }
  m_data = Data(m_decoded, m_info.channels);
  // If no frame was decoded, m_growing is still empty, and the second bound skips the copy.
  for (std::uint32_t c = 0; c < m_info.channels && c < m_growing.size(); ++c)
    std::copy(m_growing[c].begin(), m_growing[c].end(), m_data[c]);
  m_growing.clear();
  return std::make_unique<RamSource>(m_info, std::move(m_data));
}

FLACReader::Flac::Flac() : Parser(fourcc("FLAC"), 1, 1, {"flac"}) {}

std::shared_ptr<Source> FLACReader::Flac::parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const {
  const std::int64_t start = reader.position();
  // Too short for the signature: not this format, so the registry's own error names the file.
  if (reader.remaining() < 4) return nullptr;
  const std::uint32_t magic = reader.read<std::uint32_t, KVLib::IO::BE>();
  // The decoder must see the signature too, and it takes the reader's position as offset 0, so the
  // reader goes back before the decoder is built.
  reader.seek(start, 0);
  if (magic != fourcc("fLaC").value) return nullptr;
  // The decoder and its use of the reader end with this call. The returned source does not depend
  // on them: it owns its samples or has a file reader of its own.
  FLACReader decoder(reader);
  return decoder.decode(request);
}

// --- writing ---

FlacSink::FlacSink(KVLib::IO::Writer& writer, int chunkMode)
    : m_writer(writer), m_startPosition(writer.position()), m_endPosition(m_startPosition), m_chunkMode(chunkMode) {}

FlacSink::~FlacSink() {
  // A sink given up before its end writes nothing more.
  if (m_started) {
    // Set before finish(), which would otherwise encode the pending samples and hand them to the
    // writer; with it the write and seek callbacks refuse.
    m_discard = true;
    finish();
  }
}

void FlacSink::rethrow() {
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
}

// Does not return: an exception parked by a callback is the real cause and goes first, otherwise
// the encoder's state is put into the message.
void FlacSink::failed(const char* what) {
  rethrow();
  throw std::runtime_error(std::string(what) + get_state().as_cstring());
}

// Builds the metadata blocks, configures the encoder and starts it. The settings must come before
// init(), which already writes the signature and the metadata through write_callback.
void FlacSink::begin(const DataInfo& info) {
  m_blocks.clear();
  if (info.frames > 0) {
    auto table = std::make_unique<FLAC::Metadata::SeekTable>();
    // One seek point per 4096 frames, the block size set below: 10000 frames give points at 0,
    // 4096 and 8192. The encoder fills in their offsets as it goes.
    table->template_append_spaced_points_by_samples(4096, info.frames);
    table->template_sort(true);
    m_blocks.push_back(std::move(table));
  }

  KVLib::IO::ByteStream bytes;
  KVLib::IO::Writer payload(bytes);
  std::optional<fourcc> pending;
  // Turns the bytes gathered since the last chunk began into one application block. A chunk's end
  // is known only when the next begins, so the callback below closes the previous one first, and a
  // last call closes the final one. With nothing pending it does nothing.
  const auto closePending = [&] {
    if (!pending) return;
    std::vector<std::uint8_t> data = bytes.release();
    auto block = std::make_unique<FLAC::Metadata::Application>();
    FLAC__byte id[4];
    applicationId(*pending, id);
    block->set_id(id);
    // The true asks for a copy, as data is gone when this lambda returns.
    block->set_data(data.data(), static_cast<uint32_t>(data.size()), true);
    m_blocks.push_back(std::move(block));
    pending.reset();
  };
  if (m_chunkMode != 0) {
    writeRiffMetadata(
        info,
        [&](fourcc id) -> KVLib::IO::Writer& {
          closePending();
          pending = id;
          return payload;
        },
        m_chunkMode);
    closePending();
  }
  {
    IO::RiffStore store;
    store.writeRecord(fourcc("INFO"), payload, static_cast<const Info&>(info));
    if (info.bounds) store.writeRecord(fourcc("BNDS"), payload, *info.bounds);
    // Our own block comes after the WAV chunks; readApplication() relies on that order to merge
    // the two sets of loops.
    pending = OwnBlock;
    closePending();
  }

  std::vector<FLAC::Metadata::Prototype*> list;
  for (const auto& block : m_blocks) list.push_back(block.get());
  // Up to 16 bits as 16, deeper waves (and floats) as 24.
  const std::uint32_t bits = info.bits <= 16 ? 16 : 24;
  set_blocksize(4096);
  // The encoder keeps the pointers and does not copy the blocks, so m_blocks has to hold them
  // until finish(); the list itself may go.
  set_metadata(list.data(), static_cast<uint32_t>(list.size()));
  set_sample_rate(info.sampleRate);
  set_channels(info.channels);
  set_bits_per_sample(bits);
  set_compression_level(5);
  set_streamable_subset(true);
  set_total_samples_estimate(info.frames);
  const ::FLAC__StreamEncoderInitStatus status = init();
  rethrow();
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    throw std::runtime_error(std::string("Could not start FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[status]);
  // Set only after a successful start, so end() and the destructor leave an encoder that never
  // started alone.
  m_started = true;
}

void FlacSink::write(const DataView& view, std::uint32_t offset, std::uint32_t frames) {
  const std::uint32_t bits = get_bits_per_sample();
  if (bits != 16 && bits != 24) throw std::invalid_argument("Bit rate should be 16 or 24 bits. Got: " + std::to_string(bits));
  const std::uint32_t channels = get_channels();
  if (view.channels() < channels) throw std::invalid_argument("Data channel mismatch");
  // Added in 64 bits, so a large offset cannot wrap round and pass.
  if (std::uint64_t(offset) + frames > view.frames()) throw std::out_of_range("Invalid offset/len");
  const double scale = std::ldexp(1.0, int(bits) - 1);
  const double low = -scale;
  const double high = scale - 1;
  // Works in pieces of about 1024 values, 512 frames in stereo. The minimum of 1 keeps the loop
  // moving for high channel counts.
  const std::uint32_t piece = std::max<std::uint32_t>(1024 / channels, 1);
  m_buffer.resize(std::size_t(piece) * channels);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min(piece, frames - done);
    for (std::uint32_t c = 0; c < channels; ++c) {
      const float* in = view.channel(c) + offset + done;
      for (std::uint32_t i = 0; i < n; ++i) {
        double x = std::round(double(in[i]) * scale);  // halves away from zero
        // NaN is the one value unequal to itself. It would pass through clamp unchanged, and
        // converting it to an integer is undefined, so it becomes silence.
        if (!(x == x)) x = 0;
        // At 16 bits the scale is 32768 and the range -32768 to 32767, so 1.0 is clamped to 32767
        // while -1.0 is exact.
        m_buffer[std::size_t(i) * channels + c] = FLAC__int32(std::clamp(x, low, high));
      }
    }
    bool ok;
    if (channels == 1) {
      const FLAC__int32* mono = m_buffer.data();
      ok = process(&mono, n);
    } else {
      ok = process_interleaved(m_buffer.data(), n);
    }
    if (!ok) failed("Could not encode FLAC: ");
    rethrow();
    done += n;
  }
}

void FlacSink::end() {
  if (!m_started) return;
  // Cleared first, so that the destructor does not finish the encoder again if something below
  // throws.
  m_started = false;
  if (!finish()) failed("Could not complete FLAC: ");
  rethrow();
  m_writer.flush();
  // finish() goes back to fill in STREAMINFO and the seek table, which leaves the writer near the
  // start; whatever is written next must follow the FLAC data.
  m_writer.seek(m_endPosition, 0);
}

::FLAC__StreamEncoderWriteStatus FlacSink::write_callback(const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t) {
  if (m_discard) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  try {
    m_writer.write(buffer, bytes);
    // The maximum keeps the furthest point reached, since rewriting the header moves the position
    // back.
    m_endPosition = std::max(m_endPosition, m_writer.position());
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  } catch (...) {
    m_error = std::current_exception();
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
}

::FLAC__StreamEncoderSeekStatus FlacSink::seek_callback(FLAC__uint64 offset) {
  if (m_discard) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  try {
    m_writer.seek(m_startPosition + std::int64_t(offset), 0);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  } catch (...) {
    m_error = std::current_exception();
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
}

::FLAC__StreamEncoderTellStatus FlacSink::tell_callback(FLAC__uint64* offset) {
  *offset = FLAC__uint64(m_writer.position() - m_startPosition);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

namespace {
constexpr Startup::Row flacRow{Startup::Phase::Codecs, 4, Startup::Kind::Registration,
                              "sample-file reader Flac (\"flac\")"};
// Built at its place among the built-in sample-file readers.
KVP_STARTUP(flacRow) const File::Registered<FLACReader::Flac> flacParser;
} // namespace

} // namespace KVPlug::Wave
