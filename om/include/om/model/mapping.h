// What one zone of an instrument plays and how: a wave or a wave matrix, the segments that serve
// as play range, loop and release, an optional root and fine tune that replace the wave's own,
// how the sample data is held for playback, and reversal. It is also the engine's oscillator
// source. Whenever the source or the storage settings change, the mapping settles its storage
// mode and takes the matching range buffer from the wave, so that starting a voice never loads
// data; that preparation runs on the thread that changes the model, never on the audio thread.
#pragma once

#include <om/model/wave.h>

#include <omengine/channelstrip.h>

#include <kvlib/core/refcount.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/wave/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace OM {

class WaveMatrix;

class Mapping : public KVLib::ModCounted, public OMEngine::OscillatorSource {
public:
  // Auto is settled to one of the others when the mapping is prepared. DFD (direct from disk)
  // streams the rest of the range after a start held in memory; WT holds the whole wave for
  // the wavetable oscillator.
  enum class Mode : std::uint8_t { Auto = 0, RAM = 1, DFD = 2, WT = 3 };

  struct Tuning {
    std::uint8_t root = 255;  // MIDI key; 255 not set
    std::int8_t fine = 0;     // cents
    friend bool operator==(const Tuning&, const Tuning&) = default;
  };

  using Source = std::variant<KVLib::Ref<Wave>, KVLib::Ref<WaveMatrix>>;
  using DataInfo = KVPlug::Wave::DataInfo;
  static constexpr std::size_t noSegment = std::size_t(-1);

  // Without a loop, the first forward, backward or bidirectional segment of `info` (the
  // source's when none is given) loops; without a release, the loop's index. Prepares the
  // storage. std::invalid_argument when the source is a matrix that plays the matrix this
  // mapping is a cell of.
  Mapping(Source source, const DataInfo* info, Mode mode, std::optional<Tuning> tuning,
          std::optional<std::size_t> range = std::nullopt, std::optional<std::size_t> loop = std::nullopt,
          std::optional<std::size_t> release = std::nullopt);
  Mapping(Source source, Mode mode = Mode::Auto, std::optional<Tuning> tuning = std::nullopt,
          std::optional<std::size_t> range = std::nullopt, std::optional<std::size_t> loop = std::nullopt,
          std::optional<std::size_t> release = std::nullopt);
  // The none wave.
  Mapping();
  // Shares the source and the buffer; counters carried. A copy belongs to no matrix.
  Mapping(const Mapping& other);
  Mapping(Mapping&& other) noexcept;
  // The target stays the cell it was (if it was one), so a source that would play its own
  // matrix is refused with std::invalid_argument.
  Mapping& operator=(const Mapping& other);
  Mapping& operator=(Mapping&& other);
  ~Mapping() override;

  const Source& source() const noexcept { return m_source; }
  KVPlug::SoundItem* sourceItem() const;
  const KVLib::Ref<RangedWaveBuffer>& buffer() const noexcept { return m_buffer; }
  // The none wave for a matrix.
  Wave* wave() const;
  // WaveMatrix::none for a wave.
  WaveMatrix* matrix() const;
  // The wave's information, or the matrix's (its first cell's).
  const DataInfo& info() const;
  Mode mode() const noexcept { return m_mode; }
  std::size_t range() const noexcept { return m_range; }
  std::size_t loop() const noexcept { return m_loop; }
  std::size_t release() const noexcept { return m_release; }
  const std::optional<Tuning>& tuningOverride() const noexcept { return m_tuning; }

  bool isMatrix() const noexcept { return m_source.index() == 1; }
  bool isReversed() const;
  // A wave that is not built-in, played direct from disk.
  bool isStreamed() const;
  bool isSlice() const;
  // 69 for a built-in wave; 128..254 read as 255.
  std::uint8_t rootKey() const;
  // 0 for a built-in wave; limited to -50..50.
  std::int8_t fine() const;
  Tuning tuning() const;
  bool overridesRoot() const;
  bool hasValidRoot() const;
  // The source's name, then " # " and the range segment's name when there is one.
  std::string name() const;

  // Counters take no part; the buffer must be the same object.
  bool operator==(const Mapping& other) const;

  // Direct from disk falls back to RAM when the new wave cannot stream. std::invalid_argument
  // for a matrix that plays, directly or through others, the matrix this mapping is a cell of.
  void setSource(Source source);
  void setWave(KVLib::Ref<Wave> wave);
  void setMatrix(KVLib::Ref<WaveMatrix> matrix);
  void setMode(Mode mode);
  void setRange(std::size_t range);
  void setReverse(bool reverse);
  void setLoop(std::size_t loop) noexcept { m_loop = loop; }
  void setRelease(std::size_t release) noexcept { m_release = release; }
  // No override when it equals the wave's own root and fine (a matrix always keeps it).
  void setTuning(Tuning tuning);
  void setRootKey(std::uint8_t root);
  void setFine(std::int8_t fine);
  void resetTuning() noexcept { m_tuning.reset(); }
  // Writes the override into the wave's information (or every cell of a matrix) and drops it.
  // No counter is touched.
  void bakeRoot();
  // Brings the indices into the segment list after a document was read; an absent version
  // counts as 30600.
  void validate(std::optional<int> version);

  // Settles the storage mode and fetches the range buffer (for a matrix: prepares every cell).
  // The reading may throw; the previous buffer then stays.
  void sourceChanged();
  // The storage for a wave and an explicit frame range (its play range without one).
  static std::pair<Mode, KVLib::Ref<RangedWaveBuffer>> prepareBuffer(Wave& wave, Mode mode,
                                                                     std::optional<KVPlug::Wave::Range> range,
                                                                     bool reverse);

  bool isModified() const override;
  void markSaved() override;

  std::uint8_t channels() const;
  float waveTempo() const;
  bool playsSlice() const;

  // The engine's view.
  bool reverse() const override { return isReversed(); }
  std::uint8_t oscillatorFlags() const override { return channels(); }
  OMEngine::OscillatorSource::Tuning tuning(Midi::Note note, std::size_t index) const override;
  float tempo() const override { return waveTempo(); }
  bool continues() const override { return playsSlice(); }

  // The matrix whose cell this is; set by the matrix for its cells.
  void setOwner(const WaveMatrix* owner) noexcept { m_owner = owner; }
  const WaveMatrix* owner() const noexcept { return m_owner; }

private:
  void checkSource(const Source& source) const;
  const KVPlug::Wave::Segment& segment(std::size_t index) const { return info().loop(index); }
  bool builtinWave() const;

  Source m_source;
  KVLib::Ref<RangedWaveBuffer> m_buffer;
  std::size_t m_range = noSegment;
  std::size_t m_loop = noSegment;
  std::size_t m_release = noSegment;
  std::optional<Tuning> m_tuning;
  Mode m_mode = Mode::Auto;
  bool m_reverse = false;
  const WaveMatrix* m_owner = nullptr;
};

} // namespace OM

// The storage-mode names that documents store and the editor shows.
template <>
struct KVPlug::enum_names<OM::Mapping::Mode> {
  static constexpr std::array<std::string_view, 4> names = {"--", "RAM", "DFD", "WT"};
};

