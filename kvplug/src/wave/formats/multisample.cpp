/*
 * Reads and writes containers that hold several FLAC-coded zones, and accepts any other sound file
 * as a container of one zone. Loading peeks at the first tag: a container goes to the chunk
 * loader, anything else to the general file parser. The loader gathers a zone's metadata chunks
 * first and hands them to the decoder when the zone's data chunk arrives, so chunk order matters.
 * Finished zones go into a map keyed by the low end of their range, which the next zone's derived
 * range consults in turn.
 */
#include <kvplug/wave/formats/multisample.h>

#include <kvplug/riff/records.h>
#include <kvplug/wave/formats/flac.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>
#include <kvlib/text/utf.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace KVPlug::Wave {

namespace {

using KVLib::fourcc;
using KVLib::IO::Reader;
using KVLib::IO::RiffChunk;

constexpr fourcc Mult{"MULT"};
// The same tag with its bytes reversed. It is accepted on reading, while write() only produces
// MULT.
constexpr fourcc Tlum{"TLUM"};

// Turning NoRoot into -1 puts a rootless zone below every real key, so derivedBounds() clamps its
// low end to 0.
int rootOf(std::uint8_t key) noexcept { return key == Info::NoRoot ? -1 : int(key); }

// The key range of a zone with a root key but no bounds of its own: from half-way above the
// previous zone's root, up to the top.
Bounds derivedBounds(const MultiSample::Zones& zones, std::uint8_t rootKey) {
  // With no zone stored yet the range starts at 0 and covers the whole keyboard.
  int low = 0;
  if (!zones.empty()) {
    // This is the last zone in the map's key order, which need not be the one read last.
    const int p = rootOf(zones.rbegin()->second.source->info().rootKey);
    const int r = rootOf(rootKey);
    // Roots 60 and then 72 give (60 + 72) / 2 + 1 = 67, so the new zone covers 67 to 127. The
    // inner min keeps the zone's own root inside its range: with 72 and then 60, 67 is cut to 60.
    low = std::max(0, std::min((p + r) / 2 + 1, r));
  }
  return Bounds{{std::int8_t(low), 0}, {127, 127}};
}

// Decodes the zones' FLAC streams. A zone's own INFO and LOOP chunks take the place of what
// the stream's first block says; the stream's later blocks still apply on top.
class ZoneReader final : public FLACReader {
public:
  explicit ZoneReader(const MultiSample::Zones& zones) : m_zones(zones) {}

  // Set by the Loader before decode() and used up by the first STREAMINFO block. While it is
  // empty, all blocks go to FLACReader unchanged.
  std::optional<Info> pending;

  // A failure of the zone's own metadata, kept while the decoder ran.
  void rethrow() {
    // The exchange empties m_error before throwing, so one failure is reported once.
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

  // Every streamed zone of the container reads through one open file.
  std::shared_ptr<FileReader> openStreamReader(const File::file_source_type& request, const DataInfo& info) override {
    const std::optional<std::string> path = request.select(info);
    if (!path) return nullptr;
    // The file is reopened only when the selected path differs from the last one.
    if (!m_file || m_path != *path) {
      m_file = std::make_shared<FileReader>(*path);
      m_path = *path;
    }
    return m_file;
  }

protected:
  // Runs inside the decoder: nothing may unwind through it.
  void metadata_callback(const ::FLAC__StreamMetadata* metadata) override {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || !pending) {
      FLACReader::metadata_callback(metadata);
      return;
    }
    try {
      applyPending(metadata);
    } catch (...) {
      m_error = std::current_exception();
    }
  }

private:
  std::shared_ptr<FileReader> m_file;
  std::string m_path;
  // Replaces one STREAMINFO callback by two calls to the base class: the block itself with the
  // zone's sample rate, then a made-up application block with the rest.
  void applyPending(const ::FLAC__StreamMetadata* metadata) {
    ::FLAC__StreamMetadata streamInfo = *metadata;
    streamInfo.data.stream_info.sample_rate = pending->sampleRate;
    FLACReader::metadata_callback(&streamInfo);

    // The rest of the pending Info, with the derived range, as our own record block: the same
    // path a stream's "KLVR" block takes, so the blocks after it override it as usual.
    KVLib::IO::ByteStream bytes;
    KVLib::IO::Writer writer(bytes, KVLib::IO::LittleEndian);
    IO::RiffStore store;
    store.writeRecord(fourcc("INFO"), writer, *pending);
    store.writeRecord(fourcc("BNDS"), writer, derivedBounds(m_zones, pending->rootKey));
    std::vector<std::uint8_t> record = bytes.release();
    ::FLAC__StreamMetadata block{};
    block.type = FLAC__METADATA_TYPE_APPLICATION;
    // A FLAC application block's length includes its 4-byte id, so a 60-byte record is announced
    // as 64.
    block.length = 4 + static_cast<std::uint32_t>(record.size());
    std::memcpy(block.data.application.id, "KLVR", 4);
    // The block only borrows these bytes, so record has to stay alive until the callback below
    // returns.
    block.data.application.data = record.data();
    pending.reset();
    FLACReader::metadata_callback(&block);
  }

  // A reference, not a copy: zones added since construction are seen when the next range is
  // derived.
  const MultiSample::Zones& m_zones;
  std::exception_ptr m_error;
};

class Loader {
public:
  Loader(MultiSample& container, Reader& reader, const File::file_source_type& request)
      : m_container(container), m_reader(reader), m_request(request), m_flac(container.zones()) {}

  void run(fourcc first) {
    // Only chunk ids are swapped for this variant; the values inside the chunks are still read in
    // the reader's byte order.
    m_reversed = first == Tlum;
    RiffChunk mult(m_reader, 2);
    while (m_reader.remaining() > 0) {
      RiffChunk chunk(m_reader, 2);
      const fourcc id = idOf(chunk);
      if (id == fourcc("VERS")) {
        // The version decides how readName() decodes text, so it affects only the names that come
        // after it.
        m_version = m_reader.read<std::uint32_t>();
        if (m_version > MultiSample::Version) throw std::invalid_argument("Unhandled file version");
      } else if (id == fourcc("NAME")) {
        std::string name = readName(chunk, true);
        if (!name.empty()) m_container.setName(std::move(name));
      } else if (id == fourcc("ZONE")) {
        readZone(chunk);
      } else {
        // Unknown chunks are an error at this level, whereas readZone() passes over them.
        throw std::invalid_argument("Invalid chunk");
      }
      chunk.close();
    }
    mult.close();
  }

private:
  fourcc idOf(const RiffChunk& chunk) const noexcept {
    return m_reversed ? fourcc(__builtin_bswap32(chunk.id().value)) : chunk.id();
  }

  // Current files hold names as plain bytes that fill the chunk; older ones hold UTF-16, converted
  // here to UTF-8.
  std::string readName(RiffChunk& chunk, bool topLevel) {
    // The window takes over the reader's buffer: sizes come from it, not from the chunk.
    KVLib::IO::SubReader in(chunk);
    std::string name;
    if (m_version >= MultiSample::Version) {
      name = in.readString(std::size_t(in.remaining()));
      while (!name.empty() && name.back() == '\0') name.pop_back();
      return name;
    }
    std::u16string units;
    if (topLevel) {
      // The count is fixed before the loop starts, and an odd last byte is left unread: 7 bytes
      // give 3 units.
      for (std::int64_t n = in.remaining() / 2; n > 0; --n) units.push_back(in.read<char16_t>());
      while (!units.empty() && units.back() == 0) units.pop_back();
    } else {
      units = in.readWString(KVLib::IO::LittleEndian);
    }
    KVLib::appendUtf8(name, std::u16string_view(units));
    return name;
  }

  static Info readInfo(Reader& in) {
    const std::uint8_t root = in.read<std::uint8_t>();
    const std::int8_t fine = in.read<std::int8_t>();
    // Read and dropped, like the 8 bytes further down, so that the fields behind them are taken
    // from the right place.
    in.read<std::uint16_t>();
    const std::uint32_t rate = in.read<std::uint32_t>();
    const std::uint32_t start = in.read<std::uint32_t>();
    const std::uint32_t end = in.read<std::uint32_t>();
    in.read<std::uint64_t>();
    const float tempo = in.read<float>();
    // Roots of 128 and up lie outside the key range and count as none. The tempo comparison fails
    // only for NaN, which becomes 0.
    return Info(root >= 128 ? Info::NoRoot : root, fine, rate, start, end, tempo == tempo ? tempo : 0.0f);
  }

  // INFO and LOOP must precede DATA to have an effect, since decoding happens as soon as DATA is
  // met. If DATA occurs twice, the later source replaces the earlier one.
  void readZone(RiffChunk& zone) {
    // A zone without a NAME chunk takes the container's name as known at this point.
    std::string name = m_container.name();
    std::shared_ptr<Source> source;
    bool infoSeen = false;
    // Drops metadata that an earlier zone left unused, for example an INFO placed after its DATA.
    m_flac.pending.reset();
    while (zone.remaining() > 0) {
      RiffChunk chunk(m_reader, 2);
      const fourcc id = idOf(chunk);
      if (id == fourcc("INFO")) {
        KVLib::IO::SubReader in(chunk);
        m_flac.pending = readInfo(in);
        infoSeen = true;
      } else if (id == fourcc("LOOP")) {
        KVLib::IO::SubReader in(chunk);
        const std::uint32_t start = in.read<std::uint32_t>();
        const std::uint32_t end = in.read<std::uint32_t>();
        const auto mode = static_cast<SegmentBase::Mode>(in.read<std::uint32_t>());
        Segment loop(start, end, mode);
        // Loops ahead of their zone's INFO have nothing to belong to.
        if (m_flac.pending) m_flac.pending->loops.push_back(std::move(loop));
      } else if (id == fourcc("NAME")) {
        name = readName(chunk, false);
      } else if (id == fourcc("DATA")) {
        // The stream is the payload alone: a streamed zone reads nothing of its neighbours.
        const std::uint64_t at = std::uint64_t(m_reader.position());
        KVLib::IO::SubReader payload(chunk);
        m_flac.rebind(payload, !infoSeen);
        // The request's offset is moved to the payload: a container at 1000 with its payload at
        // 240 gives 1240.
        source = m_flac.decode(m_request.withOffset(m_request.offset + at));
        m_flac.rethrow();
      }
      chunk.close();
    }
    // A zone needs a wave.
    if (!source) throw std::invalid_argument("Zone without data");
    m_container.addZone(std::move(source), std::move(name));
  }

  MultiSample& m_container;
  Reader& m_reader;
  const File::file_source_type& m_request;
  ZoneReader m_flac;
  // A container without a VERS chunk is read as the current version.
  std::uint32_t m_version = MultiSample::Version;
  bool m_reversed = false;
};

} // namespace

MultiSample::MultiSample(const KVLib::URL& url, const File::file_source_type& request) : SoundItem(url) {
  const std::unique_ptr<KVLib::IO::InStream> in = url.openInStream();
  load(*in, request);
}

MultiSample::MultiSample(const KVLib::URL& url, KVLib::IO::InStream& in, const File::file_source_type& request)
    : SoundItem(url) {
  load(in, request);
}

MultiSample::~MultiSample() = default;

Midi::Note MultiSample::keyOf(const Source& source) noexcept {
  const DataInfo& info = source.info();
  // Sources without bounds all share the key {0, 0}.
  return info.bounds ? info.bounds->low : Midi::Note{0, 0};
}

const MultiSample::Zone& MultiSample::addZone(std::shared_ptr<Source>&& source, std::string&& name) {
  const Midi::Note key = keyOf(*source);
  // An existing key wins: a second zone with the same low bound is dropped and the stored one is
  // returned. The arguments are consumed either way.
  return m_zones.try_emplace(key, Zone{std::move(source), std::move(name)}).first->second;
}

void MultiSample::load(KVLib::IO::InStream& in, const File::file_source_type& request) {
  Reader reader(in, KVLib::IO::LittleEndian);
  const std::int64_t start = reader.position();
  fourcc first;
  // With fewer than 8 bytes the tag stays unset, and the input goes to the general parser.
  if (reader.remaining() >= 8) first = reader.readFourcc();
  reader.seek(start, 0);
  if (first == Mult || first == Tlum) {
    Loader(*this, reader, request).run(first);
  } else {
    std::shared_ptr<Source> source;
    try {
      source = File::parse(reader, request);
    } catch (...) {
      // The parser's own exception stays attached as the nested cause.
      std::throw_with_nested(std::invalid_argument("Invalid tag"));
    }
    addZone(std::move(source), std::string());
  }
  reader.seek(start, 0);
}

// Zones are written in key order without INFO or LOOP chunks, so on reading back their streams'
// own metadata applies.
void MultiSample::write(KVLib::IO::OutStream& out) const {
  KVLib::IO::Writer writer(out, KVLib::IO::LittleEndian);
  {
    KVLib::IO::ChunkWriter mult(writer, Mult);
    {
      // VERS goes ahead of the names because the loader needs it to decode them.
      KVLib::IO::ChunkWriter vers(writer, fourcc("VERS"));
      vers.write(Version);
      vers.close();
    }
    {
      KVLib::IO::ChunkWriter name(writer, fourcc("NAME"));
      name.write(this->name().data(), this->name().size());
      name.close();
    }
    for (const auto& [key, zone] : m_zones) {
      KVLib::IO::ChunkWriter chunk(writer, fourcc("ZONE"));
      {
        KVLib::IO::ChunkWriter name(writer, fourcc("NAME"));
        name.write(zone.name.data(), zone.name.size());
        name.close();
      }
      {
        KVLib::IO::ChunkWriter data(writer, fourcc("DATA"));
        FlacSink sink(writer, 1);
        sink.put(*zone.source);
        sink.end();
        data.close();
      }
      chunk.close();
    }
    mult.close();
  }
  writer.flush();
}

} // namespace KVPlug::Wave
