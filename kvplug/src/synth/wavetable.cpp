/*
 * Starts plays that repeat one frame of a wavetable and blend it with the next one. init() accepts
 * a wave whose loop marks a power-of-two frame, then places a play record for the chosen quality
 * level in the voice state. That record's render() passes the work to the kernel for its level,
 * which moves the phase held in the state. position() turns the same state back into a frame
 * number of the wave.
 */
#include <kvplug/synth/wavetable.h>

#include <kvplug/audio/constants.h>

#include "kernelsets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace KVPlug::Synth {

namespace {
using Mode = Wave::SegmentBase::Mode;
} // namespace

template <int Q>
RenderResult WtPlayInfo<Q>::render(const DSPContext& context, float* const* outputs, int offset, int frames,
                                   int blockLength, std::uint8_t channels, Oscillator::PlayState& st,
                                   short keyScale) noexcept {
  // Q is the index into the kernel table, so the table's order must follow the quality levels.
  return detail::kernels().table[Q](*this, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

template class WtPlayInfo<0>;
template class WtPlayInfo<1>;
template class WtPlayInfo<2>;
template class WtPlayInfo<3>;
template class WtPlayInfo<4>;
template class WtPlayInfo<5>;
template class WtPlayInfo<6>;

// ---- WaveTableOscillator --------------------------------------------------------------------

bool WaveTableOscillator::validTableLoop(const Wave::DataInfo& info, const Wave::Range& range,
                                         const Wave::SegmentBase& loop) noexcept {
  // Wraps if end lies before start, which the end > start test rejects. The length must be a power
  // of two because the kernels wrap the phase with length - 1 as a mask.
  const std::uint32_t fl = loop.end - loop.start;
  // A loop of no length would leave no frame to cycle in (and no frame count to divide by).
  return loop.mode == Mode::Forward && loop.end > loop.start && std::has_single_bit(fl) && loop.start >= range.start &&
         loop.end <= range.end && range.end <= std::uint32_t(info.end - info.start);
}

bool WaveTableOscillator::init(const DSPContext&, PlayState& s, Trigger t) const noexcept {
  const std::uint8_t q = std::min<std::uint8_t>(t.quality, 6);
  // Must be read before reset() clears the state. A successful restart of a sounding voice
  // therefore returns false, as a failure does.
  const bool wasActive = s.isActive();
  const PlayDescription d = describe(s, t);
  if (!d.info || !d.data || d.data->frames() < std::uint32_t(d.end - d.start) || d.data->channels() != d.info->channels ||
      !validTableLoop(*d.info, {d.start, d.end}, d.info->loop(d.loop))) {
    s.reset();
    return false;
  }
  const std::uint32_t o = t.startOffsetFrames(*d.info);
  const Wave::Segment& L = d.info->loop(d.loop);
  s.reset();
  startCommon(s, t);

  const std::uint32_t fl = L.end - L.start;
  const std::uint32_t frameCount = (d.end - L.start) / fl;
  // The offset counts through the whole table and is scaled down to a phase: with 4 frames of
  // 2048, offset 4096 becomes phase 1024, half a cycle.
  const std::uint32_t h = o / frameCount;

  PlayFields fields;
  fields.info = d.info;
  fields.data = d.data;
  fields.rangeStart = L.start;
  fields.rangeEnd = d.end;
  fields.loop = fields.previousLoop = d.loop;
  const Wave::SegmentBase frame(0, fl, Mode::Forward);
  // The furthest the table position may travel from the first frame. With 4 frames of 2048 it is
  // 6144, the start of the last frame.
  const std::uint32_t span = d.end - L.end;
  switch (q) {
  case 0: s.emplace<WtPlayInfo<0>>(ramPlayDeleter(), fields, frame, span); break;
  case 1: s.emplace<WtPlayInfo<1>>(ramPlayDeleter(), fields, frame, span); break;
  case 2: s.emplace<WtPlayInfo<2>>(ramPlayDeleter(), fields, frame, span); break;
  case 3: s.emplace<WtPlayInfo<3>>(ramPlayDeleter(), fields, frame, span); break;
  case 4: s.emplace<WtPlayInfo<4>>(ramPlayDeleter(), fields, frame, span); break;
  case 5: s.emplace<WtPlayInfo<5>>(ramPlayDeleter(), fields, frame, span); break;
  default: s.emplace<WtPlayInfo<6>>(ramPlayDeleter(), fields, frame, span); break;
  }
  // If h exceeds fl the subtraction wraps to a huge value, and the min below brings it back to fl.
  const std::uint32_t start = t.reverse ? std::uint32_t(fl - h) : h;
  s.position = std::min<std::uint32_t>(start, fl);
  return !wasActive;
}

double WaveTableOscillator::position(const PlayState& state) const {
  if (!state.isActive()) return 0.0;
  if (!holdsRamPlay(state)) throw std::runtime_error("State not initialized");
  const PlayInfo& p = state.as<PlayInfo>();
  const std::uint32_t span = p.span();
  const auto* wt = dynamic_cast<const WtPlayInfoBase*>(&p);
  const std::uint32_t fl = wt ? wt->frame.end - wt->frame.start : 0;
  if (fl == 0) return state.position;  // a RAM play
  const std::uint32_t mask = fl - 1;
  const float u = std::clamp((state.inputValues[1] + 1.0f) / 2.0f, 0.0f, 1.0f);
  const std::uint32_t a = std::uint32_t(u * float(span));
  const std::uint32_t base = p.rangeStart + (a & ~mask);
  // Rounds to the nearer of the two blended frames: a remainder of 952 in 2048 gives 0, one of
  // 1500 gives 1.
  const float g = std::round(float(a & mask) / float(fl));
  return double(g * float(fl) + float(base) + float(std::uint32_t(std::int64_t(state.position)) & mask));
}

namespace {
// Built as the library loads, not at a first note on the audio thread.
const Oscillator::Inputs wavetableInputs{{"pitch", 0}, {"pwm", 1}, {"wtpos", 1}};
} // namespace

// "pwm" and "wtpos" share number 1, the input read as the table position.
const Oscillator::Inputs& WaveTableOscillator::inputs() const { return wavetableInputs; }

} // namespace KVPlug::Synth
