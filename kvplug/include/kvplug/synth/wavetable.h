// Playing a wave as a wavetable: equally long single-cycle frames stored one after another,
// the first marked by a forward loop whose power-of-two length is the frame length. The play
// cycles through one frame at the played pitch; the "wtpos" input (also "pwm") chooses where in
// the table the cycle is read, blending the two neighbouring frames.
#pragma once

#include <kvplug/synth/ramosc.h>

#include <cstdint>

namespace KVPlug::Synth {

// A wavetable play: the fields of a RAM play with rangeStart the table origin, plus the
// segment the phase cycles in (0 .. frame length, forward) and the frames after the first
// table frame that the table position can reach.
class WtPlayInfoBase : public PlayInfo {
public:
  WtPlayInfoBase(const PlayFields& fields, const Wave::SegmentBase& frame, std::uint32_t tableSpan) noexcept
      : PlayInfo(fields), frame(frame), tableSpan(tableSpan) {}

  std::uint32_t span() const noexcept override { return tableSpan; }

  Wave::SegmentBase frame;
  std::uint32_t tableSpan;
};

template <int Q>
class WtPlayInfo final : public WtPlayInfoBase {
public:
  static_assert(Q >= 0 && Q <= 6);
  using WtPlayInfoBase::WtPlayInfoBase;

  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, Oscillator::PlayState& state, short keyScale) noexcept override;
  std::uint8_t quality() const noexcept override { return Q; }
};

class WaveTableOscillator : public SingleWaveRamSampleOscillator {
public:
  using SingleWaveRamSampleOscillator::SingleWaveRamSampleOscillator;

  // Whether `loop` can serve as the table loop of a play of `range` in `info`: a forward loop
  // of a non-zero power-of-two length inside the range, the range no longer than the wave's.
  static bool validTableLoop(const Wave::DataInfo& info, const Wave::Range& range, const Wave::SegmentBase& loop) noexcept;

  // Starts a wavetable play; false, with the state reset, when the wave is missing, the data
  // are too short or of other channels, or the loop is no valid table loop. The start offset,
  // given for the whole table, becomes a phase within one frame.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // The wave frame under the play in whichever of the two blended frames weighs more; 0 for an
  // idle state, std::runtime_error "State not initialized" for a state holding another play.
  double position(const PlayState& state) const override;
  // "pitch" -> 0, "pwm" -> 1, "wtpos" -> 1.
  const Inputs& inputs() const override;
  // The table loop of a running play stays.
  void selectLoop(PlayState&, std::size_t) const override {}
};

} // namespace KVPlug::Synth
