// Values that describe a wave without its samples: frame ranges, loops and slices, musical
// metadata and the stored format. Positions are unsigned 32-bit frame counts from frame 0.
#pragma once

#include <kvplug/midi/note.h>
#include <kvplug/names/enumnames.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KVPlug::Wave {

// The key and velocity range a file suggests for a wave.
using Bounds = Midi::Bounds;

// A half-open frame range. Nothing is enforced on construction; users clamp.
struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  constexpr Range() noexcept = default;
  constexpr Range(std::uint32_t s, std::uint32_t e) noexcept : start(s), end(e) {}

  // This range moved inside `outer`.
  constexpr Range clampTo(const Range& outer) const noexcept {
    const std::uint32_t s = outer.end < start ? outer.end : (start < outer.start ? outer.start : start);
    const std::uint32_t e = outer.end < end ? outer.end : (end >= s ? end : s);
    return {s, e};
  }
  // The value limited to start..end.
  constexpr std::uint32_t clamp(std::uint32_t value) const noexcept {
    return end < value ? end : (value < start ? start : value);
  }

  friend constexpr bool operator==(const Range& a, const Range& b) noexcept {
    return a.start == b.start && a.end == b.end;
  }
  friend constexpr bool operator<(const Range& a, const Range& b) noexcept {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  }
};

// The numbers of a loop or slice.
struct SegmentBase : Range {
  enum class Mode : std::uint32_t { None = 0, Forward = 1, Backward = 2, Bidirectional = 3, Slice = 4, PinnedSlice = 5 };

  Mode mode = Mode::None;
  std::uint32_t xfade = 0;   // crossfade in frames, 0 = none
  std::int32_t repeats = 0;  // loop passes before leaving the loop, 0 = endless

  SegmentBase() noexcept = default;
  SegmentBase(std::uint32_t start, std::uint32_t end, Mode mode);
  SegmentBase(const Range& range, Mode mode);
  // `other` fitted into a wave of `limit` frames; crossfade and repeats are dropped.
  SegmentBase(std::uint32_t limit, const SegmentBase& other);
  // The same with the end of `limit` as the frame count.
  SegmentBase(const Range& limit, const SegmentBase& other) : SegmentBase(limit.end, other) {}

  // Throws std::out_of_range for a value outside None..PinnedSlice.
  static Mode checkMode(Mode mode);
  static std::string_view modeName(Mode mode);

  bool isSlice() const noexcept { return mode == Mode::Slice || mode == Mode::PinnedSlice; }
  Range range() const noexcept { return {start, end}; }

  friend bool operator==(const SegmentBase& a, const SegmentBase& b) noexcept {
    return a.start == b.start && a.end == b.end && a.mode == b.mode && a.xfade == b.xfade && a.repeats == b.repeats;
  }
};

// A loop or slice with its name. A wave's loops and slices share one list.
struct Segment : SegmentBase {
  std::string name;

  Segment() = default;
  Segment(std::uint32_t start, std::uint32_t end, Mode mode) : SegmentBase(start, end, mode) {}
  Segment(std::string name, std::uint32_t start, std::uint32_t end, Mode mode)
      : SegmentBase(start, end, mode), name(std::move(name)) {}
  explicit Segment(const SegmentBase& base) : SegmentBase(base) {}
  Segment(std::uint32_t limit, const Segment& other) : SegmentBase(limit, other), name(other.name) {}
  Segment(const Range& limit, const Segment& other) : Segment(limit.end, other) {}

  // Mode Slice, or PinnedSlice when pinned.
  void setSlice(bool pinned) noexcept { mode = pinned ? Mode::PinnedSlice : Mode::Slice; }
  void setPinned(bool pinned) noexcept { setSlice(pinned); }

  // Moved by `offset` frames (positions wrap as unsigned 32-bit); crossfade and repeats dropped.
  Segment shifted(std::int64_t offset) const;

  friend bool operator==(const Segment& a, const Segment& b) noexcept {
    return static_cast<const SegmentBase&>(a) == static_cast<const SegmentBase&>(b) && a.name == b.name;
  }
};

// The musical metadata of a wave.
struct Info {
  static constexpr std::uint8_t NoRoot = 255;
  static constexpr std::uint32_t NoSampleRate = 0xFFFFFFFFu;

  std::uint8_t rootKey = NoRoot;  // MIDI key 0..127
  std::int8_t fineTune = 0;       // cents, -50..50
  std::uint32_t start = 0;        // play range
  std::uint32_t end = 0;
  std::uint32_t sampleRate = NoSampleRate;
  float tempo = 0;                // beats per minute, 0 = none
  std::vector<Segment> loops;

  Info() = default;
  // A root key that is 128..254 as a byte becomes NoRoot; the fine tune is clamped to
  // -50..50 and the tempo to 0..300.
  Info(int rootKey, int fineTune, std::uint32_t sampleRate, std::uint32_t start, std::uint32_t end);
  Info(int rootKey, int fineTune, std::uint32_t sampleRate, std::uint32_t start, std::uint32_t end, float tempo);

  Range range() const noexcept { return {start, end}; }

  // Loop i, or a constant segment "<none>" of 0..0 when there is no loop i.
  Segment& loop(std::size_t i) { return i < loops.size() ? loops[i] : noLoop(); }
  const Segment& loop(std::size_t i) const { return i < loops.size() ? loops[i] : constNoLoop(); }
  // Index of the first loop equal to `segment`, or -1.
  int indexOf(const Segment& segment) const;
  int findLoop(const Segment& segment) const { return indexOf(segment); }
  bool hasSlices() const noexcept;
  // Whether `segment` is a forward loop of a power-of-two length (0 passes) inside `range`,
  // and `range` fits the play-range length: what a wavetable play needs.
  bool isPowerOfTwoLoop(const Range& range, const SegmentBase& segment) const noexcept;
  bool isCycleLoop(const Range& range, const SegmentBase& segment) const noexcept { return isPowerOfTwoLoop(range, segment); }

  // Play range and every loop moved by `offset` frames.
  Info shifted(std::int64_t offset) const;

  // The six scalar fields alone; tempos compare equal unless ordered apart (NaN matches).
  bool sameScalars(const Info& other) const noexcept;
  friend bool operator==(const Info& a, const Info& b) noexcept { return a.sameScalars(b) && a.loops == b.loops; }

private:
  // The "<none>" segments that loop answers past the list: inline, a play's every render asks.
  static Segment& noLoop();
  static const Segment& constNoLoop();
};

// An Info with the stored format of the wave.
struct DataInfo : Info {
  enum class Encoding : std::uint8_t {
    Unknown = 0,
    Unsigned = 1,  // one-byte samples: 8-bit PCM, A-law, mu-law
    Signed = 2,    // integer PCM of 16 bits and more
    Float = 3,     // IEEE float, 32 or 64 bits
    Unset = Unknown,
    Byte = Unsigned,
    Integer = Signed,
  };
  // Bit 0 of `flags`: a wavetable; a parse request that declines streaming keeps it in memory.
  static constexpr std::uint32_t WavetableFlag = 1;

  // Old loop index to new loop index, filled for the loops that survive an edit.
  using IndexMap = std::unordered_map<std::uint64_t, std::uint64_t>;

  std::uint32_t frames = 0;
  std::uint32_t bits = 0;
  std::uint32_t format = 0;  // four-character code of the container, first character most significant
  std::uint8_t channels = 0;
  Encoding encoding = Encoding::Unknown;
  std::optional<Bounds> bounds;
  std::optional<Bounds> fade;
  std::uint32_t flags = 0;

  DataInfo() = default;

  // The description of frames range.start..range.end (clamped to the wave).
  DataInfo slice(const Range& range, IndexMap* map = nullptr) const;
  DataInfo slice(std::uint32_t start, std::uint32_t length, IndexMap* map = nullptr) const;
  IndexMap sliceMap(const Range& range) const;
  // The description after removing range.start..range.end (clamped to the wave).
  DataInfo cut(const Range& range, IndexMap* map = nullptr) const;
  DataInfo cut(std::uint32_t start, std::uint32_t length, IndexMap* map = nullptr) const;

  // `range` with its end limited to the wave; std::out_of_range "Invalid offset" when the
  // start lies beyond the last frame.
  Range clipRange(const Range& range) const;
  std::uint32_t clipLength(std::uint32_t start, std::uint32_t length) const;
  Range checkRange(const Range& range) const { return clipRange(range); }
  std::uint32_t checkLength(std::uint32_t start, std::uint32_t length) const { return clipLength(start, length); }

  DataInfo shifted(std::int64_t offset) const;

  // Flags are not compared.
  friend bool operator==(const DataInfo& a, const DataInfo& b) noexcept {
    return static_cast<const Info&>(a) == static_cast<const Info&>(b) && a.frames == b.frames && a.bits == b.bits &&
           a.format == b.format && a.channels == b.channels && a.encoding == b.encoding && a.bounds == b.bounds &&
           a.fade == b.fade;
  }
};

// A tuning split into a semitone byte and a cents byte within -50..50.
struct SplitTune {
  std::int8_t fine = 0;    // cents
  std::int8_t coarse = 0;  // semitones, never -128
  friend bool operator==(const SplitTune&, const SplitTune&) = default;
};
SplitTune splitTune(std::int32_t totalCents) noexcept;
SplitTune splitTune(std::int32_t semitones, std::int32_t cents) noexcept;

} // namespace KVPlug::Wave

// "None", "Forward", "Backward", "Bidirectional", "Slice", "PinnedSlice".
template <>
struct KVPlug::enum_names<KVPlug::Wave::SegmentBase::Mode> {
  static std::string_view name(std::size_t value) {
    if (value > 5) throw std::out_of_range("invalid array<T, N> subscript");
    return Wave::SegmentBase::modeName(Wave::SegmentBase::Mode(value));
  }
};
