/*
 * Holds the arithmetic for positions in a wave: play range, loops, and how both move when the wave
 * is sliced, cut or shifted. Ranges are half open, with the end one past the last frame. slice()
 * and cut() first clip the request to the wave, then carry the play range and each surviving loop
 * over, and can report through an IndexMap where each loop went. The overloads taking a length
 * compute the end in 64 bits and call the Range versions.
 */
#include <kvplug/wave/types.h>

#include <algorithm>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr std::uint32_t shiftPosition(std::uint32_t p, std::int64_t offset) noexcept {
  // The sum is formed in 64 bits and narrowed without a clamp, so the caller must keep the result
  // within 32 bits and not below zero.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(p) + offset);
}

// Moves a segment or play range of a wave into the slice s..e of it.
constexpr Range sliceRange(std::uint32_t start, std::uint32_t end, std::uint32_t s, std::uint32_t e) noexcept {
  // The range must overlap s..e, or the subtractions wrap. For example 100..500 in the slice
  // 200..400 becomes 0..200.
  const std::uint32_t ns = start >= s ? start - s : 0;
  return {ns, std::min(e - s, end - s)};
}

} // namespace

SegmentBase::Mode SegmentBase::checkMode(Mode mode) {
  // PinnedSlice has to stay the highest mode for this check to hold.
  if (static_cast<std::uint32_t>(mode) > static_cast<std::uint32_t>(Mode::PinnedSlice))
    throw std::out_of_range("Invalid segment mode");
  return mode;
}

std::string_view SegmentBase::modeName(Mode mode) {
  // Indexed by the mode's value, so the order must follow the enum; checkMode() keeps the index
  // inside the table.
  static constexpr std::string_view names[] = {"None", "Forward", "Backward", "Bidirectional", "Slice", "PinnedSlice"};
  return names[static_cast<std::uint32_t>(checkMode(mode))];
}

SegmentBase::SegmentBase(std::uint32_t s, std::uint32_t e, Mode m) : Range(s, e), mode(checkMode(m)) {}

SegmentBase::SegmentBase(const Range& range, Mode m) : Range(range), mode(checkMode(m)) {}

SegmentBase::SegmentBase(std::uint32_t limit, const SegmentBase& other)
    : Range(std::min(other.start, limit), std::min(std::max(other.end, other.start), limit)),
      mode(checkMode(other.mode)) {}

Segment Segment::shifted(std::int64_t offset) const {
  return Segment(name, shiftPosition(start, offset), shiftPosition(end, offset), mode);
}

Info::Info(int root, int fine, std::uint32_t rate, std::uint32_t s, std::uint32_t e) : Info(root, fine, rate, s, e, 0.0f) {}

// Only the low eight bits of root count, read as signed: 60 stays 60, 200 reads as -56 and becomes
// NoRoot, and -1 is stored as 255. A tempo that is zero, negative or not a number becomes 0, and
// one above 300 becomes 300.
Info::Info(int root, int fine, std::uint32_t rate, std::uint32_t s, std::uint32_t e, float t)
    : rootKey(static_cast<std::int8_t>(root) < -1 ? NoRoot : static_cast<std::uint8_t>(root)),
      fineTune(static_cast<std::int8_t>(std::clamp(fine, -50, 50))),
      start(s),
      end(e),
      sampleRate(rate),
      tempo(t > 0 ? std::min(t, 300.0f) : 0.0f) {}

Segment& Info::noLoop() {
  static Segment none("<none>", 0, 0, Segment::Mode::None);
  return none;
}

// This object is separate from the one in noLoop(), so the two cannot be matched by address.
const Segment& Info::constNoLoop() {
  static const Segment none("<none>", 0, 0, Segment::Mode::None);
  return none;
}

int Info::indexOf(const Segment& segment) const {
  // Compares by value, so of several equal loops the first index is returned.
  const auto it = std::find(loops.begin(), loops.end(), segment);
  return it == loops.end() ? -1 : static_cast<int>(it - loops.begin());
}

bool Info::hasSlices() const noexcept {
  return std::any_of(loops.begin(), loops.end(), [](const Segment& s) { return s.isSlice(); });
}

bool Info::isPowerOfTwoLoop(const Range& range, const SegmentBase& segment) const noexcept {
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
  // 992. Length 0 passes this test as well.
  const std::uint32_t length = segment.end - segment.start;
  return segment.mode == SegmentBase::Mode::Forward && (length & (length - 1)) == 0 && range.end <= end - start &&
         range.start <= segment.start && segment.end <= range.end;
}

Info Info::shifted(std::int64_t offset) const {
  Info out(*this);
  out.start = shiftPosition(start, offset);
  out.end = shiftPosition(end, offset);
  for (Segment& s : out.loops) s = s.shifted(offset);
  return out;
}

bool Info::sameScalars(const Info& o) const noexcept {
  // Loops are not compared. The two tempo tests together mean equal.
  return rootKey == o.rootKey && fineTune == o.fineTune && start == o.start && end == o.end &&
         sampleRate == o.sampleRate && !(tempo < o.tempo) && !(tempo > o.tempo);
}

DataInfo DataInfo::slice(const Range& range, IndexMap* map) const {
  DataInfo out(*this);
  const std::uint32_t s = std::min(range.start, frames);
  // With 1000 frames, 200..5000 is clipped to 200..1000, and a reversed range becomes empty at s.
  const std::uint32_t e = frames < range.end ? frames : std::max(s, range.end);
  out.frames = e - s;

  if (end > s && e > start) {
    const Range r = sliceRange(start, end, s, e);
    out.start = r.start;
    out.end = r.end;
  } else {
    // The play range lies wholly outside the slice, so the whole slice becomes the new one.
    out.start = 0;
    out.end = e - s;
  }

  out.loops.clear();
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const Segment& loop = loops[i];
    if (loop.end <= s || loop.start >= e) continue;
    Segment moved(loop);
    const Range r = sliceRange(loop.start, loop.end, s, e);
    moved.start = r.start;
    moved.end = r.end;
    // An unlooped segment that covers just the play range adds nothing to start and end, so it is
    // dropped.
    if (moved.mode == SegmentBase::Mode::None && moved.start == out.start && moved.end == out.end) continue;
    // Maps the old index to the new one, taken before the push; a dropped loop gets no entry.
    if (map) (*map)[i] = out.loops.size();
    out.loops.push_back(std::move(moved));
  }
  return out;
}

DataInfo DataInfo::slice(std::uint32_t s, std::uint32_t length, IndexMap* map) const {
  const std::uint64_t e = std::min<std::uint64_t>(std::uint64_t(s) + length, 0xFFFFFFFFu);
  return slice(Range(s, static_cast<std::uint32_t>(e)), map);
}

DataInfo::IndexMap DataInfo::sliceMap(const Range& range) const {
  IndexMap map;
  slice(range, &map);
  return map;
}

DataInfo DataInfo::cut(const Range& range, IndexMap* map) const {
  // A range reaching past the wave removes only what the wave has.
  const std::uint32_t b = std::min(range.start, frames);
  const std::uint32_t e = std::min(std::max(range.end, b), frames);
  const std::uint32_t d = e - b;
  // Positions behind the cut move down by its length and those inside fall on its start. Cutting
  // 200..300 turns 500 into 400, 250 into 200, and leaves 100 alone.
  const auto move = [&](std::uint32_t p) { return p >= e ? p - d : std::min(p, b); };

  DataInfo out(*this);
  out.frames = frames - d;
  out.loops.clear();
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const Segment& loop = loops[i];
    // A loop wholly inside the cut disappears; one that straddles an edge only shrinks, as
    // 250..600 becomes 200..500 when 200..300 is cut.
    if (loop.start >= b && loop.end <= e) continue;
    Segment moved(loop);
    moved.start = move(loop.start);
    moved.end = move(loop.end);
    if (map) (*map)[i] = out.loops.size();
    out.loops.push_back(std::move(moved));
  }
  // When the whole play range was cut away, all that remains becomes the play range.
  if (start >= b && end <= e) {
    out.start = 0;
    out.end = out.frames;
  } else {
    out.start = move(start);
    out.end = move(end);
  }
  return out;
}

DataInfo DataInfo::cut(std::uint32_t s, std::uint32_t length, IndexMap* map) const {
  const std::uint64_t e = std::min<std::uint64_t>(std::uint64_t(s) + length, 0xFFFFFFFFu);
  return cut(Range(s, static_cast<std::uint32_t>(e)), map);
}

Range DataInfo::clipRange(const Range& range) const {
  if (range.start > frames) throw std::out_of_range("Invalid offset");
  // Lengths are compared instead of ends; a start equal to frames is accepted and gives an empty
  // range.
  return {range.start, frames - range.start < range.end - range.start ? frames : range.end};
}

std::uint32_t DataInfo::clipLength(std::uint32_t s, std::uint32_t length) const {
  if (s > frames) throw std::out_of_range("Invalid offset");
  return std::min(frames - s, length);
}

DataInfo DataInfo::shifted(std::int64_t offset) const {
  DataInfo out(*this);
  // Only the Info part is replaced; frames keeps its value.
  static_cast<Info&>(out) = Info::shifted(offset);
  return out;
}

// Splits cents into semitones and a rest of -50 to 50. As r lies in -99..99, q is -1, 0 or 1 and
// rounds to the nearer semitone: 170 gives r 70, q 1, fine -30 and coarse 2, while 50 stays fine
// 50 and coarse 0. Coarse never comes out as -128, so it can be negated in eight bits.
SplitTune splitTune(std::int32_t total) noexcept {
  const std::int32_t r = total % 100;
  const std::int32_t q = r / 51;
  const std::int32_t fine = std::clamp(r - q * 100, -50, 50);
  auto coarse = static_cast<std::int8_t>(q + total / 100);
  if (coarse == -128) coarse = -127;
  return {static_cast<std::int8_t>(fine), coarse};
}

SplitTune splitTune(std::int32_t semitones, std::int32_t cents) noexcept {
  return splitTune(semitones * 100 + cents);
}

} // namespace KVPlug::Wave
