/*
 * Starts and renders sample playback from memory, at one of seven quality levels. init places a
 * RamPlayInfo inside the caller's PlayState, and render later finds it there and passes the work
 * to the matching entry of the kernel table. The loop and range setters edit that same play
 * information between render calls. Whatever needs it first checks holdsRamPlay, so a state
 * holding something else is left alone or gets a fallback.
 */
#include <kvplug/synth/ramosc.h>

#include "kernelsets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace KVPlug::Synth {

namespace {

// Frames per period of a wave's root pitch, in single precision.
float periodFrames(const Wave::DataInfo& info) noexcept {
  // Read as signed, so a stored 255 counts as key -1. Key 69 with no fine tune at 44100 Hz gives
  // about 100.2 frames, and key 57 gives twice that.
  const int key = std::int8_t(info.rootKey);
  const float cents = float((key - 69) * 100 + int(info.fineTune));
  return std::pow(2.0f, -cents / 1200.0f) * float(info.sampleRate) / 440.0f;
}

bool loops(Wave::SegmentBase::Mode m) noexcept {
  using M = Wave::SegmentBase::Mode;
  return m == M::Forward || m == M::Backward || m == M::Bidirectional;
}

} // namespace

// A RAM call reads no more of its state than the 80 bytes of the state's own fields and the
// play information, three lines wherever the state starts; a call in a kept window reads the
// window's loop, the 16 bytes after them.
static_assert(sizeof(RamPlayInfo<0>) <= Oscillator::PlayState::RenderBytes - 80 + 16);

const detail::RamPlayDeleter detail::ramDeleter;

const Oscillator::PlayState::_Deleter& ramPlayDeleter() noexcept { return detail::ramDeleter; }

template <int Q>
RenderResult RamPlayInfo<Q>::render(const DSPContext& context, float* const* outputs, int offset, int frames,
                                    int blockLength, std::uint8_t channels, Oscillator::PlayState& st,
                                    short keyScale) noexcept {
  return detail::kernels().ram[Q](*this, context, outputs, offset, frames, blockLength, channels, st, keyScale);
}

// The body of render lives here, so each level that emplaceRamPlay can pick is instantiated here
// for other sources to link against.
template class RamPlayInfo<0>;
template class RamPlayInfo<1>;
template class RamPlayInfo<2>;
template class RamPlayInfo<3>;
template class RamPlayInfo<4>;
template class RamPlayInfo<5>;
template class RamPlayInfo<6>;

PlayInfo& emplaceRamPlay(Oscillator::PlayState& state, std::uint8_t quality, const PlayFields& fields) noexcept {
  // The template argument must be a compile-time constant, hence one case per level; a quality of
  // 9 ends up as 6.
  switch (std::min<std::uint8_t>(quality, 6)) {
  case 0: return state.emplace<RamPlayInfo<0>>(detail::ramDeleter, fields);
  case 1: return state.emplace<RamPlayInfo<1>>(detail::ramDeleter, fields);
  case 2: return state.emplace<RamPlayInfo<2>>(detail::ramDeleter, fields);
  case 3: return state.emplace<RamPlayInfo<3>>(detail::ramDeleter, fields);
  case 4: return state.emplace<RamPlayInfo<4>>(detail::ramDeleter, fields);
  case 5: return state.emplace<RamPlayInfo<5>>(detail::ramDeleter, fields);
  default: return state.emplace<RamPlayInfo<6>>(detail::ramDeleter, fields);
  }
}

bool RamSampleOscillator::init(const DSPContext&, PlayState& s, Trigger t) const noexcept {
  const std::uint8_t q = std::min<std::uint8_t>(t.quality, 6);
  // Taken before any reset, because the return value tells a fresh start from a retrigger. False
  // therefore means either a failed start or a state that was already active.
  const bool wasActive = s.isActive();
  const PlayDescription d = describe(s, t);
  if (!d.info || !d.data || d.data->frames() < std::uint32_t(d.end - d.start) || d.data->channels() != d.info->channels) {
    s.reset();
    return false;
  }
  // Only a fresh start uses this offset; a retrigger keeps its own place.
  const std::uint32_t o = t.startOffsetFrames(*d.info);
  const Wave::Segment& L = d.info->loop(d.loop);

  double f;
  if (holdsRamPlay(s)) {
    // A retrigger: the play goes on where it is, in periods of the new wave's pitch.
    const PlayInfo& held = s.as<PlayInfo>();
    if (held.info == d.info) {
      f = s.position;
    } else {
      const float pOld = periodFrames(*held.info), pNew = periodFrames(*d.info);
      // Keeps the count of periods played: frame 1000 at 100 frames per period becomes frame 2000
      // at 200.
      f = double(float(s.position) / pOld * pNew);
      const double end = d.info->end;
      // Steps back by whole periods to keep the phase. With end 1000, period 100 and f 1050, one
      // step gives 950. The guard keeps out periods that could not move f back properly.
      if (pNew > 0 && std::isfinite(pNew) && f > end) {
        f -= std::ceil((f - end) / pNew) * pNew;
        while (f > end) f -= pNew;
      }
      if (loops(L.mode)) {
        if (t.reverse) {
          if (f < L.start) f = L.end;
        } else if (f > L.end) {
          f = L.start;
        }
      }
      // Written as a negation so that NaN also becomes 0.
      if (!(f >= 0)) f = 0;
    }
  } else {
    f = t.reverse ? double(std::uint32_t(d.end - o)) : double(std::uint32_t(d.start + o));
  }
  // Must come after the old position and play information have been read, since held refers into
  // this state.
  s.reset();

  // A start already past the loop in the play direction runs without it. Playing forward with a
  // loop from 100 to 200, frame 199 keeps the loop and frame 200 drops it.
  const bool beyond = t.reverse ? f < double(L.start) : f >= double(L.end);
  const std::size_t loop = beyond ? PlayInfo::NoLoop : d.loop;

  startCommon(s, t);
  // Set after startCommon and limited to the range; std::clamp requires start to be no greater
  // than end.
  s.position = std::clamp(f, double(d.start), double(d.end));

  PlayFields fields;
  fields.info = d.info;
  fields.data = d.data;
  fields.rangeStart = d.start;
  fields.rangeEnd = d.end;
  fields.loop = loop;
  fields.previousLoop = loop;
  fields.loopPasses = 0;
  emplaceRamPlay(s, q, fields);
  return !wasActive;
}

double RamSampleOscillator::sourceRate(const DSPContext& context, const PlayState& state) const {
  return holdsRamPlay(state) ? double(state.as<PlayInfo>().info->sampleRate) : context.sampleRate;
}

RenderResult RamSampleOscillator::render(const DSPContext& context, float* const* outputs, int offset, int frames,
                                         int blockLength, std::uint8_t channels, PlayState& state,
                                         short keyScale) const noexcept {
  if (!state.isActive()) return {};
  if (!holdsRamPlay(state)) return renderUninitialized(outputs, offset, frames, channels);
  PlayInfo& play = state.as<PlayInfo>();
  // Indexes the kernel table directly, sparing the detour through play.render.
  if (play.ramLevel != PlayInfo::NotRam)
    return detail::kernels().ram[play.ramLevel](play, context, outputs, offset, frames, blockLength, channels, state,
                                                keyScale);
  return play.render(context, outputs, offset, frames, blockLength, channels, state, keyScale);
}

Oscillator::AsyncRender RamSampleOscillator::renderAsync(const DSPContext& context, float* const* outputs, int offset,
                                                         int frames, int blockLength, std::uint8_t channels,
                                                         PlayState& state, short keyScale) const noexcept {
  // Called for every voice's every slice: the render itself, not a second call through it.
  const RenderResult r = RamSampleOscillator::render(context, outputs, offset, frames, blockLength, channels, state, keyScale);
  return AsyncRender(int(r.frames), r.channels);
}

const RamSampleOscillator* RamSampleOscillator::rendersAtOnce(const Oscillator* osc) noexcept {
  // By the exact class: one derived further may replace renderAsync.
  if (!osc) return nullptr;
  // Names the object's dynamic class. The null check has to come first, as typeid on a
  // dereferenced null pointer throws, which would end the program in a noexcept function.
  const std::type_info& t = typeid(*osc);
  if (t == typeid(SingleWaveRamSampleOscillator) || t == typeid(WaveTableOscillator))
    return static_cast<const RamSampleOscillator*>(osc);
  return nullptr;
}

void RamSampleOscillator::selectLoop(PlayState& state, std::size_t loop) const {
  if (!holdsRamPlay(state)) return;
  PlayInfo& p = state.as<PlayInfo>();
  // Saved before the overwrite below. The new index is stored as given, with no range check.
  p.previousLoop = p.loop;
  p.loop = loop;
  // Drops the window kept for the former loop, so it is not used with the new one.
  p.windowEnd = 0;
  p.windowWraps = false;
}

void RamSampleOscillator::setPlayRange(PlayState& state, const Wave::Range& range) noexcept {
  if (!holdsRamPlay(state)) return;
  PlayInfo& p = state.as<PlayInfo>();
  p.rangeStart = range.start;
  p.rangeEnd = range.end;
  // The kept window depends on the range too, so it is dropped here as in selectLoop; position and
  // loop stay as they are.
  p.windowEnd = 0;
  p.windowWraps = false;
}

} // namespace KVPlug::Synth
