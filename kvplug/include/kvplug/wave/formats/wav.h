// WAV files: the RIFF/WAVE reader and writer, and the RIFF metadata chunks (loops, cues, labels,
// instrument, tempo, wavetable marker) that WAV and FLAC files share.
#pragma once

#include <kvplug/wave/types.h>

#include <kvlib/io/fourcc.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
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

// Returns the writer for a new chunk's payload (closing the chunk opened before).
using RiffChunkOpener = std::function<KVLib::IO::Writer&(KVLib::fourcc id)>;

// Which chunks writeRiffMetadata writes.
enum RiffMetadataLevel : int { NoMetadata = 0, WavetableMarkerOnly = 1, AllMetadata = 2 };

// Writes the metadata chunks of a wave in the order "smpl", "inst", "list", "cue ",
// "acid", "clm ", each only as far as it applies; what RiffMetadataReader reads back.
void writeRiffMetadata(const DataInfo& info, const RiffChunkOpener& open, int level);

} // namespace KVPlug::Wave
