// One sample of the sound model: a sound item with a location, and a readable source whose
// information (root, tuning, play range, loops) is the model's own copy, edited apart from the
// data on disk. Around it, the wave context that decides whether a file streams from disk and
// makes the memory blocks of wave ranges, and those blocks, shared by every mapping that plays
// the same range of the same wave.
//
// Buffers are made while mappings are prepared, on the thread that changes the model, never on
// the audio thread; the audio thread only reads the blocks its mappings hold. Counts and caches
// are plain: the model is changed under the plug-in mutex or by one thread at a time.
#pragma once

#include <kvplug/sounditem.h>
#include <kvplug/wave/data.h>
#include <kvplug/wave/source.h>
#include <kvplug/wave/types.h>

#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KVPlug::Wave {
class ReaPeaks;
}

namespace OM {

class RangedWaveBuffer;

class WaveContext : public KVLib::WeakRefCountedT<int, int> {
public:
  ~WaveContext() override = default;

  // Frames of a play range up to which a wave is held in memory rather than streamed.
  virtual std::uint32_t streamThreshold() const = 0;
  // Takes back a buffer whose last strong reference went; the base frees it.
  virtual void releaseBuffer(RangedWaveBuffer* buffer) noexcept;
  // A file streams when it is longer than twice the threshold.
  virtual bool shouldStream(const KVPlug::Wave::DataInfo& info) const;
  // Reads the range (cut at the end of the data) into a new block. std::out_of_range
  // "Invalid offset" for a range that starts beyond the data.
  virtual KVLib::Ref<RangedWaveBuffer> makeBuffer(const std::shared_ptr<KVPlug::Wave::Source>& source,
                                                  KVPlug::Wave::Range range);
};

// Streams play ranges longer than 65536 frames.
class DefaultContext : public WaveContext {
public:
  std::uint32_t streamThreshold() const override { return 65536; }
};

// What the import parsers use while they read a container: a small threshold, and the decision
// to stream left to the request the parser was given. Releasing is the base's: a buffer that
// outlives the parse must still be freed, not fail.
class DummyWaveContext : public WaveContext {
public:
  using Decide = std::function<bool(const KVPlug::Wave::DataInfo&)>;
  explicit DummyWaveContext(Decide decide) : m_decide(std::move(decide)) {}
  std::uint32_t streamThreshold() const override { return 4096; }
  // The request's answer; the base rule without one.
  bool shouldStream(const KVPlug::Wave::DataInfo& info) const override {
    return m_decide ? m_decide(info) : WaveContext::shouldStream(info);
  }

private:
  Decide m_decide;
};

// The process-wide default context, alive for the life of the module; released buffers end
// here.
WaveContext& defaultWaveContext();

// One block of sample memory for one range of one wave.
class RangedWaveBuffer : public KVLib::WeakRefCountedT<int, int>,
                         public KVPlug::Wave::Data,
                         public KVPlug::Wave::Range {
public:
  RangedWaveBuffer(KVPlug::Wave::Data data, KVPlug::Wave::Range range, WaveContext* context);
  ~RangedWaveBuffer() override;

  // Back to its context while that lives, which may keep it; else freed.
  void dispose() noexcept override;
  // Frees the block; what a context does when it lets a released buffer go.
  void destroy() noexcept { KVLib::WeakRefCountedT<int, int>::dispose(); }

  const KVPlug::Wave::Range& range() const noexcept { return *this; }

private:
  KVLib::WeakRef<WaveContext> m_context;
};

class Wave : public KVPlug::SoundItem, public KVPlug::Wave::Source {
public:
  using DataInfo = KVPlug::Wave::DataInfo;

  // kind 0 none, 1 oscillator (index 0..12), 2 noise (index 0..2).
  struct BuiltinType {
    std::uint8_t kind = 0;
    std::uint8_t index = 0;
    friend bool operator==(const BuiltinType&, const BuiltinType&) = default;
  };

  // Parses the file as a streamed source; the context's shouldStream answers whether it stays on
  // disk. Fails as the sample-file parsers fail.
  Wave(const KVLib::URL& url, WaveContext& context);
  // Around data that already exists; std::invalid_argument "A wave needs a source" without.
  Wave(const KVLib::URL& url, std::shared_ptr<KVPlug::Wave::Source> source, WaveContext* context);
  // A built-in wave or the none wave: no data, no context.
  Wave(BuiltinType type, std::string name);

  // A wave whose file could not be read: it keeps its place and its location, holds no data and
  // plays nothing, until the file is found and its data set.
  static KVLib::Ref<Wave> missingFile(const KVLib::URL& url);
  // Shares the data, the peaks and the cached buffers; counters carried.
  Wave(const Wave& other);
  // The source keeps an empty cache and clean counters.
  Wave(Wave&& other) noexcept;
  Wave& operator=(const Wave& other);
  Wave& operator=(Wave&& other) noexcept;
  ~Wave() override;

  // A wave of the file, or for an empty or "builtin" scheme (and the text "<none>") the
  // built-in lookup.
  static KVLib::Ref<Wave> create(const KVLib::URL& url, WaveContext& context);

  // "<none>" for the none wave.
  std::string urlText() const;
  // The text of a mapping's storage mode ("--", "RAM", "DFD", "WT"); std::out_of_range for
  // another value.
  static std::string_view modeName(std::size_t mode);
  bool isWavetable() const noexcept { return (info().flags & DataInfo::WavetableFlag) != 0; }
  // Whether a document may refer to the file at the location instead of holding the data.
  bool canReferenceFile() const;

  // The block of `count` frames from `first`, shared while anyone holds it; empty for the none
  // wave. std::out_of_range "Invalid offset" when first lies beyond the data.
  KVLib::Ref<RangedWaveBuffer> buffer(std::uint32_t first, std::uint32_t count);

  // Only local files can drift from the model; items in containers never count as changed.
  bool compareWithFile() const override;
  // Built-ins never; else a touched counter, replaced data, or information that differs from
  // what the current wave mapper recorded (the source's own information outside a check).
  bool isModified() const override;
  // Item, object and 4 bytes a frame of every live cached buffer.
  std::uint64_t memUsage() const override;

  // The context's threshold, the default context's for a wave without one.
  std::uint32_t streamThreshold() const;
  // The source streams and the play range is longer than the context's threshold.
  bool isStreamable() const override;
  std::shared_ptr<KVPlug::Wave::Stream> stream() const override;
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override;
  KVPlug::Wave::Data load0(std::uint32_t start, std::uint32_t frames) const override;

  // Item parts, the same data object and equal information.
  bool operator==(const Wave& other) const;

  void setPeaks(std::shared_ptr<KVPlug::Wave::ReaPeaks> peaks) { m_peaks = std::move(peaks); }
  // New data held by no file yet (a processing result, a recording). Both refuse an empty
  // source as the constructor does.
  void replaceData(std::shared_ptr<KVPlug::Wave::Source> source);
  // The data as stored (the saver reopens what it wrote).
  void setSource(std::shared_ptr<KVPlug::Wave::Source> source);
  // Index of the first segment with the range (and the mode, when given), else of a new one
  // named after the new count. The counter is the caller's to touch.
  std::size_t findOrAddSegment(const KVPlug::Wave::Range& range,
                               std::optional<KVPlug::Wave::SegmentBase::Mode> mode = std::nullopt);

  const std::shared_ptr<KVPlug::Wave::Source>& source() const noexcept { return m_source; }
  const std::shared_ptr<KVPlug::Wave::ReaPeaks>& peaks() const noexcept { return m_peaks; }
  WaveContext* context() const noexcept { return m_context; }
  BuiltinType builtinType() const noexcept { return m_builtin; }
  bool dataReplaced() const noexcept { return m_dataReplaced; }
  bool fromState() const noexcept { return m_fromState; }
  // Restored from the host's project: always written out again, never referred to by location.
  void setFromState(bool fromState) noexcept { m_fromState = fromState; }
  // Made by missingFile; new data (setSource, replaceData) ends it.
  bool isMissing() const noexcept { return m_missing; }
  // What a host state recorded of a missing wave after its location (its name, bounds, tempo
  // and segments as chunks), written back unchanged while the file stays missing.
  const std::vector<std::uint8_t>& recordedState() const noexcept { return m_recorded; }
  void setRecordedState(std::vector<std::uint8_t> bytes) { m_recorded = std::move(bytes); }

  // The built-in table: the none wave, thirteen oscillators and three noises.
  static Wave* none();
  // std::out_of_range for 17 or more.
  static Wave* builtinAt(std::size_t i);
  static constexpr std::size_t builtinCount() noexcept { return 17; }
  // By "<none>", by name or by position in the fragment of a "builtin" URL.
  // std::invalid_argument "No such built-in wave: " and the text for another scheme; the
  // conversion's and the table's errors for a fragment that is neither.
  static KVLib::Ref<Wave> builtin(const KVLib::URL& url);
  static bool isNotNone(const Wave* wave) noexcept { return wave != none(); }

  bool isBuiltin() const noexcept { return m_builtin.kind != 0; }
  bool isBuiltinOrNone() const noexcept { return isBuiltin() || this == none(); }
  // Oscillator index + 1, noise index + 14, else 0.
  std::size_t builtinPosition() const noexcept;

private:
  void replaceSource(std::shared_ptr<KVPlug::Wave::Source> source);
  static std::uint64_t key(std::uint32_t first, std::uint32_t count) noexcept {
    return (std::uint64_t(count) << 32) | first;
  }

  std::unordered_map<std::uint64_t, KVLib::WeakRef<RangedWaveBuffer>> m_buffers;
  std::shared_ptr<KVPlug::Wave::ReaPeaks> m_peaks;
  WaveContext* m_context = nullptr;
  std::shared_ptr<KVPlug::Wave::Source> m_source;
  BuiltinType m_builtin;
  bool m_dataReplaced = false;
  bool m_fromState = false;
  bool m_missing = false;
  std::vector<std::uint8_t> m_recorded;
};

} // namespace OM
