// The MIDI test sequence as timed note events: every combination of up to three axes (keys,
// velocity divisions, controller values) becomes one note that is held, released and followed
// by a gap. Axis 0 changes slowest. The audio thread plays it block by block, so next() neither
// allocates nor throws.
#pragma once

#include <om/presets/samplerpreset.h>

#include <array>
#include <cstdint>
#include <optional>

namespace OM::Sampling {

// Milliseconds as whole frames, rounded up. Negative or non-finite times count as 0 and the
// result is clamped to what a signed 32-bit frame count holds.
std::int32_t msToFrames(float ms, double sampleRate) noexcept;

class SequenceProcessor {
public:
  using Axis = SamplerPreset::MidiAxis;
  enum Kind : std::uint8_t { NoteOn = 1, NoteOff = 2, EndOfRelease = 3 };

  struct AxisValue {
    Axis::Type type = Axis::Type::None;
    std::uint8_t ctrl = 128;
    std::uint8_t value = 0;
    friend bool operator==(const AxisValue&, const AxisValue&) = default;
  };
  struct Event {
    std::uint8_t kind = NoteOn;
    std::int64_t time = 0;  // frames from the start of the sequence
    std::uint8_t key = 0;
    std::uint8_t velocity = 84;
    // One entry per axis that is not None, innermost (highest index) first.
    std::array<AxisValue, 3> axisValues{};
  };

  SequenceProcessor(double sampleRate, const SamplerPreset& settings) noexcept;

  // The next event before `limit` (every event without one); an event not yet due waits for a
  // later call.
  std::optional<Event> next(std::optional<std::int64_t> limit = std::nullopt) noexcept;
  bool finished() const noexcept { return finished_; }
  bool hasPending() const noexcept { return pending_.has_value(); }

  std::int32_t holdFrames() const noexcept { return hold_; }
  std::int32_t releaseFrames() const noexcept { return release_; }
  std::int32_t gapFrames() const noexcept { return gap_; }

  // The axis's state at its start: Vel and Cc move by the division width, Vel starting at the top
  // of the first division; a Key step of 0 counts as 1, so the axis always reaches Hi.
  static Axis normalised(const Axis& definition) noexcept;

private:
  std::array<Axis, 3> definitions_;
  std::array<Axis, 3> state_;
  std::int32_t hold_, release_, gap_;
  std::uint8_t phase_ = NoteOn;
  std::int64_t time_ = 0;
  std::optional<Event> pending_;
  bool finished_ = false;
};

} // namespace OM::Sampling
