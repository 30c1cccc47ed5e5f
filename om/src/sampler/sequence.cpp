/*
 * Generates the timed note events that step through up to three nested axes of keys, velocities
 * and controller values. The constructor converts the times to frames and sets each axis to its
 * first value; next then hands out NoteOn, NoteOff and EndOfRelease for one combination before it
 * moves to the following one. An event at or past the caller's limit is kept in pending_ and comes
 * out first on a later call.
 */
#include <om/sampler/sequence.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace OM::Sampling {

std::int32_t msToFrames(float ms, double sampleRate) noexcept {
  if (!std::isfinite(ms) || ms <= 0 || !std::isfinite(sampleRate) || sampleRate <= 0) return 0;
  // Part frames round up: 1.5 ms at 44100 Hz is 66.15, so 67 frames. Large results are capped
  // first, as converting an out-of-range double to an integer is undefined.
  const double frames = std::ceil(double(ms) / 1000.0 * sampleRate);
  constexpr double most = std::numeric_limits<std::int32_t>::max();
  return frames >= most ? std::numeric_limits<std::int32_t>::max() : std::int32_t(frames);
}

SequenceProcessor::Axis SequenceProcessor::normalised(const Axis& d) noexcept {
  Axis s = d;
  switch (d.type) {
    case Axis::Type::Key:
      s.step = std::max<std::uint8_t>(1, d.step);
      break;
    case Axis::Type::Vel:
    case Axis::Type::CC: {
      const float range = float(std::max(0, int(d.hi) - int(d.lo)));
      // For Vel and CC the step counts layers and is turned into a width: lo 0, hi 127, step 4
      // gives 32. Vel starts at the top of its first layer and plays 32, 64, 96, 127; CC starts at
      // lo itself.
      const int w = std::max(1, int(std::ceil(range / float(std::max(1, int(d.step))))));
      s.step = std::uint8_t(std::min(w, 255));
      if (d.type == Axis::Type::Vel) s.lo = std::uint8_t(std::min(int(d.hi), int(d.lo) + w));
      break;
    }
    case Axis::Type::None:
    default:
      s = Axis{};
      break;
  }
  return s;
}

SequenceProcessor::SequenceProcessor(double sampleRate, const SamplerPreset& settings) noexcept
    : definitions_(settings.axes),
      hold_(msToFrames(settings.hold, sampleRate)),
      release_(msToFrames(settings.release, sampleRate)),
      gap_(msToFrames(settings.gap, sampleRate)) {
  for (std::size_t i = 0; i < 3; ++i) state_[i] = normalised(definitions_[i]);
}

std::optional<SequenceProcessor::Event> SequenceProcessor::next(std::optional<std::int64_t> limit) noexcept {
  if (pending_) {
    if (limit && pending_->time >= *limit) return std::nullopt;
    return std::exchange(pending_, std::nullopt);
  }
  if (finished_) return std::nullopt;

  Event e;
  std::size_t values = 0;
  bool carry = phase_ == EndOfRelease;
  int active = 0;
  // Axis 2 is the innermost and moves first. The event takes each value before the axis is
  // advanced, so EndOfRelease still carries the note it ends.
  for (int i = 2; i >= 0; --i) {
    Axis& s = state_[std::size_t(i)];
    if (s.type == Axis::Type::None) continue;
    e.axisValues[values++] = {s.type, s.ctrl, s.lo};
    if (s.type == Axis::Type::Key) e.key = s.lo;
    if (s.type == Axis::Type::Vel) e.velocity = s.lo;
    ++active;
    if (!carry) continue;
    if (s.lo == s.hi) {
      s = Axis{};  // wrapped: the next outer axis moves on
    } else {
      s.lo = std::uint8_t(std::min(int(s.hi), int(s.lo) + int(s.step)));
      carry = false;
      // The inner axes have wrapped and start afresh: after key 60 at its last velocity comes key
      // 62 at the first one. When the outermost wraps too, no axis is left and the next call
      // finishes.
      for (std::size_t inner = std::size_t(i) + 1; inner < 3; ++inner) state_[inner] = normalised(definitions_[inner]);
    }
  }
  if (active == 0) {
    finished_ = true;
    return std::nullopt;
  }
  e.kind = phase_;
  e.time = time_;
  switch (phase_) {
    case NoteOn: phase_ = NoteOff, time_ += hold_; break;
    case NoteOff: phase_ = EndOfRelease, time_ += release_; break;
    default: phase_ = NoteOn, time_ += gap_; break;
  }
  // The state has already moved on, so the event must be stored or it would be lost.
  if (limit && e.time >= *limit) {
    pending_ = e;
    return std::nullopt;
  }
  return e;
}

} // namespace OM::Sampling
