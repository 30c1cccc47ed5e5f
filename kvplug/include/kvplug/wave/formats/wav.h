// WAV files: the RIFF/WAVE reader and writer, and the RIFF metadata chunks (loops, cues, labels,
// instrument, tempo, wavetable marker) that WAV and FLAC files share.
#pragma once

#include <kvplug/wave/file.h>
#include <kvplug/wave/sink.h>
#include <kvplug/wave/types.h>

#include <kvlib/io/fourcc.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVPlug::Wave {

// Collects what the metadata chunks of one file say, then applies it to the wave's
// description once its frames, play range and sample rate are known. One per parse.
class RiffMetadataReader {
public:
  // Reads one chunk's payload; ids it does not know are ignored. A record cut short
  // throws "eof"; what was read before stays collected. "inst" and "smpl" set the root,
  // fine tune and bounds at once.
  void handleChunk(KVLib::fourcc id, DataInfo& info, KVLib::IO::Reader& payload);
  // Loops, slices, regions, play range, tempo, root and the wavetable flag.
  void apply(DataInfo& info);
  // Adds the segment of one cue or loop identifier, shaped by its notes and labels;
  // false when nothing was added.
  bool addSegment(DataInfo& info, std::uint32_t id, Range range, SegmentBase::Mode mode);

  struct SampleLoop {
    std::uint32_t id, type, start, end, fraction, playCount;
  };
  struct CuePoint {
    std::uint32_t id, position, chunk, chunkStart, blockStart, sampleOffset;
  };
  struct Note {
    std::uint32_t id, sampleLength, purpose;
    std::uint16_t country, language, dialect, codePage;
  };
  struct Acid {
    std::uint32_t flags;
    std::uint16_t rootNote, unused16;
    std::uint32_t unused32, beats;
    std::uint16_t meterDenominator, meterNumerator;
    float tempo;
  };

private:
  void readList(KVLib::IO::Reader& payload);
  void readSampler(DataInfo& info, KVLib::IO::Reader& payload);
  void readCycleMarker(KVLib::IO::Reader& payload);

  Acid m_acid{};
  bool m_hasAcid = false;
  std::map<std::uint32_t, std::string> m_labels;
  std::vector<SampleLoop> m_loops;
  std::vector<CuePoint> m_cues;
  std::unordered_map<std::uint32_t, std::vector<Note>> m_notes;
  std::uint32_t m_cycle = 0;
  bool m_hasCycle = false;
  bool m_hasSampler = false;
  bool m_hasInstrument = false;
  bool m_ownSampler = false;
};

// The parser of RIFF/WAVE files (integer PCM of 8 to 32 bits, 32- and 64-bit float, A-law,
// mu-law, extensible), registered at start-up; it also makes the WAV writer.
class Wav : public File::Parser {
public:
  Wav();
  // None when the data is not RIFF/WAVE. Damaged or unsupported files throw: "Invalid wav",
  // "Invalid format chunk", "Invalid extensible format wav", "Unsupported format", "whut?"
  // (integer samples above 32 bits), "Wave data length mismatch", and for files without
  // channels or with floats of neither 4 nor 8 bytes, "Unsupported channel count" and
  // "Unsupported float format".
  std::shared_ptr<Source> parse(KVLib::IO::Reader& reader, const File::file_source_type& request) const override;
  std::unique_ptr<Sink> createSink(KVLib::IO::Writer& writer) const override;
};

// Returns the writer for a new chunk's payload (closing the chunk opened before).
using RiffChunkOpener = std::function<KVLib::IO::Writer&(KVLib::fourcc id)>;

// Which chunks writeRiffMetadata writes.
enum RiffMetadataLevel : int { NoMetadata = 0, WavetableMarkerOnly = 1, AllMetadata = 2 };

// Writes the metadata chunks of a wave in the order "smpl", "inst", "list", "cue ",
// "acid", "clm ", each only as far as it applies; what RiffMetadataReader reads back.
void writeRiffMetadata(const DataInfo& info, const RiffChunkOpener& open, int level);

// Writes a wave as a RIFF/WAVE file: 8- or 16-bit PCM, wider PCM as extensible, or 32-bit
// float, with the metadata chunks ahead of the samples. The sink does not own the stream;
// end() completes the file, after which the sink can begin another.
class WavSink : public Sink {
public:
  explicit WavSink(KVLib::IO::Writer& writer);
  // Explicitly non-throwing: the chunk writers' destructors may throw, and an unfinished file
  // is closed here without a way to report.
  ~WavSink() noexcept override;

  // Writes the header and the metadata; does nothing when already begun. Encodings above
  // Float throw std::runtime_error "Bad format"; so do integer samples wider than 32 bits.
  void begin(const DataInfo& info) override;
  // Appends frames offset .. offset + frames of the view. A file would pass 4 GiB: throws
  // std::length_error before writing anything.
  void write(const DataView& view, std::uint32_t offset, std::uint32_t frames) override;
  void end() override;

private:
  KVLib::IO::Writer& openChunk(KVLib::fourcc id);

  KVLib::IO::Writer m_writer;
  std::optional<DataInfo> m_info;
  std::optional<KVLib::IO::ChunkWriter> m_riff;
  std::optional<KVLib::IO::ChunkWriter> m_meta;
  std::optional<KVLib::IO::ChunkWriter> m_data;
};

} // namespace KVPlug::Wave
