// The voice's render of a slice: the coroutine around it, the unison voices' oscillators with
// the part of a block they carry over, the unison mix, and the stages that follow in turn.
#include <omengine/voice.h>

#include <omengine/plugin.h>

#include "voiceconstants.h"
#include "voiceplan.h"

#include <omengine/voicestart.h>

#include <kvplug/synth/ramosc.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;
using namespace VoiceParts;

namespace {

// Out of the slice's line: a stream fails rarely.
[[gnu::noinline]] void dropError(Oscillator::AsyncRender& r) noexcept { (void)r.takeError(); }

// What an oscillator's finished render gave: no frames from a failed stream (its note ends),
// the error taken so that it goes no further.
[[gnu::always_inline]] inline KVPlug::Synth::RenderResult renderedFrames(Oscillator::AsyncRender& r) noexcept {
  if (!r.available() || r.failed()) {
    dropError(r);
    return {};
  }
  const auto [got, oscCh] = r.get();
  return {oscCh, got};
}

// A carried rest is shorter than a block, and the play renders at least a block after it: a
// block moved whole (loaded before it is stored, as the two may overlap), or its first half
// for a rest no longer than that, costs less than a copy of the rest's own length, and the
// frames it writes past the rest the play writes again. The block read stays inside the
// scratch (channel 3's reaches into channel 4) or the voice's own copy of the rest.
[[gnu::always_inline]] inline void moveBlock(const float* from, float* to, const std::int32_t rest) noexcept {
  // A typedef: clang lowers the alignment of a vector type only there, not in an alias.
  typedef float Four __attribute__((vector_size(16), aligned(4), may_alias));
  static_assert(controlBlock == 32);
  // Eight named values, not an array: an array may be kept on the stack.
  const Four* const f = reinterpret_cast<const Four*>(from);
  Four* const t = reinterpret_cast<Four*>(to);
  const Four a = f[0], b = f[1], c = f[2], d = f[3];
  if (rest <= std::int32_t(controlBlock / 2)) {
    t[0] = a, t[1] = b, t[2] = c, t[3] = d;
    return;
  }
  const Four e = f[4], g = f[5], h = f[6], k = f[7];
  t[0] = a, t[1] = b, t[2] = c, t[3] = d, t[4] = e, t[5] = g, t[6] = h, t[7] = k;
}

// Four blocks of a lone voice's settled slice from `at`, in vector lanes: whether the blocks
// `lanes` keeps (four bits a block, one a byte) hold the settled target; the four gains are
// stored either way. Their flags are not: a slice whose every block stands says so in its
// head, which the flags' readers take for every flag set.
typedef std::uint32_t FourBits __attribute__((vector_size(16), aligned(4), may_alias));
typedef float FourGains __attribute__((vector_size(16), aligned(4), may_alias));
[[gnu::always_inline]] inline bool standFour(const std::uint32_t* const target, const FourBits settled,
                                             const unsigned lanes, const FourGains gain,
                                             float* const inputGain) noexcept {
  const FourBits now = *reinterpret_cast<const FourBits*>(target);
  *reinterpret_cast<FourGains*>(inputGain) = gain;
#if defined(__SSE2__)
  // A byte mask of the equal lanes: one compare and one move, where the lanes' OR took four.
  const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi32(__m128i(now), __m128i(settled))));
#else
  unsigned same = 0;
  for (int i = 0; i < 4; ++i)
    if (now[i] == settled[i]) same |= 0xFu << (4 * i);
#endif
  return (same & lanes) == lanes;
}

// A lone voice's play as renderInline makes it, its kernel kept for the slices after it.
[[gnu::noinline]] KVPlug::Synth::RenderResult
playKeepingKernel(const KVPlug::Synth::RamSampleOscillator& osc, const KVPlug::DSPContext& context, float* const* out,
                  const int frames, Oscillator::PlayState& slot, KVPlug::Synth::detail::RamKernel& kernel,
                  const KVPlug::Synth::detail::RamKernel*& kernels) noexcept {
  namespace S = KVPlug::Synth;
  const S::detail::RamKernel* const set = S::detail::ramKernelsInUse.load(std::memory_order_relaxed);
  if (set && slot.isActive() && S::holdsRamPlay(slot) && slot.as<S::PlayInfo>().ramLevel != S::PlayInfo::NotRam) {
    // The lone callers' copy: the slices call it from offset 0, on two channels, in control
    // blocks, with no key scale.
    static_assert(std::int32_t(controlBlock) == S::detail::loneRamBlock);
    kernel = set[S::detail::loneRamKernels + slot.as<S::PlayInfo>().ramLevel];
    kernels = set;
  }
  return osc.renderInline(context, out, 0, frames, std::int32_t(controlBlock), 2, slot, 0);
}

// A slice's future handed to renderActive's caller: only a slice that waits or fails, or one
// out of the common line, makes one. Answers the outcome's first value, Slid::handed.
template <class Outcome>
[[gnu::always_inline]] inline Outcome handOver(KVLib::Async::Future<>&& f, KVLib::Async::Future<>& later) noexcept {
  later = std::move(f);
  return Outcome{};
}

} // namespace

const Voice::LoneKernel Voice::noLoneKernels[1] = {nullptr};

// Beside the slice that asks for them at every slice, where they inline.
const SoundParameters& Voice::sound(const Plugin& plugin) const noexcept {
  const void* now;
  std::memcpy(&now, m_soundWord, sizeof now);
  if (now == m_soundSeen) [[likely]] return *m_soundHeld;
  return soundAsked(plugin);
}

// The word read before the call: a change between the two is taken at the next ask.
const SoundParameters& Voice::soundAsked(const Plugin& plugin) const noexcept {
  if (m_soundWord != &noSoundWord) std::memcpy(&m_soundSeen, m_soundWord, sizeof m_soundSeen);
  const SoundParameters* sp = m_current.layer ? m_current.layer->soundParameters() : nullptr;
  m_soundHeld = sp ? sp : &plugin.defaultSound();
  return *m_soundHeld;
}

[[gnu::always_inline]] inline bool Voice::followTuning() noexcept {
  const Layer* layer = m_current.layer;
  const OscillatorSource* src = m_current.source;
  if (!layer || !src) [[unlikely]] return false;
  m_tuning = float((int(src->shift[0]) + int(layer->coarse)) * 100 + int(m_current.strip->detune) +
                   int(src->tune[0]) + int(layer->fine));
  keepLight();
  m_scaleFactor = float(layer->scale) / 100.0f;
  return true;
}

[[gnu::always_inline]] inline void Voice::followLevel() noexcept {
  const SourceMapping* const region = m_current.region;
  // The count before the gain: an edit between the two is taken at the next slice.
  const std::uint32_t changes = region->gainChanges();
  // The key and velocity stand while the note plays (taking one up clears the region): of the
  // played note only the strip's transpose moves.
  const std::int8_t transpose = m_current.strip->transpose;
  const auto level = std::bit_cast<std::uint32_t>(m_current.source->level[0]);
  if (region != m_gainRegion || changes != m_gainChanges || transpose != m_gainTranspose || level != m_gainLevel)
      [[unlikely]] {
    m_gainRegion = region;
    m_gainChanges = changes;
    m_gainTranspose = transpose;
    m_gainLevel = level;
    const Midi::Note played{std::int8_t(playedKey(m_current.key, transpose)), std::int8_t(m_current.velocity)};
    m_levelTarget = std::clamp(region->gain(played) * std::bit_cast<float>(level), 0.0f, 64.0f);
    m_levelAim = m_levelTarget / 7.0f;
  }
}

[[gnu::always_inline]] inline std::array<std::uint64_t, 3> Voice::noteInputs(
    const SourceMapping& region) const noexcept {
  const OscillatorSource& src = *m_current.source;
  const Layer& layer = *m_current.layer;
  const ChannelStrip& strip = *m_current.strip;
  const auto pair = [](const std::int8_t& a, const std::int8_t& b) { return std::uint32_t(PlanKeys::adjacent(a, b)); };
  return {PlanKeys::adjacent(src.level[0], src.pan[0]),
          pair(src.shift[0], src.tune[0]) | pair(layer.coarse, layer.fine) << 16 |
              std::uint64_t(pair(strip.transpose, strip.detune)) << 32,
          std::uint64_t(std::uint32_t(layer.scale)) | std::uint64_t(region.gainChanges()) << 32};
}

bool Voice::noteInputsMoved(const SourceMapping& region) const noexcept {
  const std::array<std::uint64_t, 3> in = noteInputs(region);
  return ((in[0] ^ m_noteInputs[0]) | (in[1] ^ m_noteInputs[1]) | (in[2] ^ m_noteInputs[2])) != 0;
}

void Voice::followInputs() noexcept {
  // The level's and pan's aims may move: the smoothers are not known settled.
  m_settledCells = 0;
  // Read before the values they stand for: an edit between the two is taken at the next slice.
  if (m_current.layer) m_noteInputs = noteInputs(*m_current.region);
  followLevel();
  m_panTarget = m_current.source->pan[0];
  // The pitch a play starts from is read only when the plays connect their inputs, at the
  // note's start: a slice leaves it.
  followTuning();
}

void Voice::updateTuning() noexcept {
  if (followTuning()) m_initialPitch = m_glideCurrent + m_tuning;
}

Voice::UnisonSpread Voice::unisonSpread(const Plugin& plugin, const SoundParameters& sp, std::size_t nBlocks) const noexcept {
  UnisonSpread s;
  s.cyclic = sp.unisonCyclicSpread && m_unisonCount > 1 && nBlocks > 0;
  s.sampleRate = plugin.context.sampleRate;
  return s;
}

void Voice::refreshMatrix(const Plugin& plugin, const KVPlug::InstrumentChannels::Channel& ch) noexcept {
  const std::uint64_t key = (std::uint64_t(ch.changeCount) + std::uint64_t(ch.controllerChanges)) << 1 |
                            std::uint64_t(plugin.fineControllers);
  // The note's key needs no test of its own: it changes only with a note's start, whose bind
  // leaves no record read.
  if (m_readRecord != &ch || m_readKey != key) [[unlikely]]
    rereadMatrix(plugin, &ch, key);
}

void Voice::detuneUnisonVoice(const SoundParameters& sp, const UnisonSpread& spread, std::size_t u,
                              std::size_t nBlocks) noexcept {
  if (m_unisonCount != 1) return detuneSpread(sp, spread, u, nBlocks);
  // A lone voice is not detuned: its play reads the pitch's own row, which holds what a copy
  // (x + 0) would. Each cell is the glide's pitch plus the rest, and the glide never stands at
  // -0 (its target is a sum ending in whole cents), so no cell is the one x that x + 0 changes.
}

KVLib::Async::Future<> Voice::render(Plugin& plugin, std::int32_t offset, std::int32_t frames) {
  // The queued pass leaves the voice as active as it was.
  if (!isActive()) [[unlikely]] {
    if (m_tailQueued) flushTails();
    return KVLib::Async::makeReadyFuture<>();
  }
  KVLib::Async::Future<> later;
  std::uint32_t sounding = 0;
  if (renderRun(plugin, this, this + 1, offset, frames, sounding, later) == this + 1)
    return KVLib::Async::makeReadyFuture<>();
  return later;
}

Voice* Voice::renderRun(Plugin& plugin, Voice* v, Voice* const stop, const std::int32_t offset,
                        const std::int32_t frames, std::uint32_t& sounding, KVLib::Async::Future<>& later) noexcept {
  // Kept here and added once: through the reference the count would be stored at every voice.
  std::uint32_t count = 0, unsure = 0;
  // A run of no frames plays nothing: each voice takes its queued pass alone. Tested once
  // here, not at every voice.
  if (frames <= 0) [[unlikely]] {
    for (; v < stop; ++v) {
      if (!v->isActive()) continue;
      if (v->m_tailQueued) v->flushTails();
      if (v->m_waiting) [[unlikely]]
        unsure = Plugin::sliceCountUnsure;
      else if (v->isActive()) ++count;
    }
    sounding = (sounding + count) | unsure;
    return v;
  }
  // The thread's batch of tails, asked once: the loop runs on this thread to its end (a voice
  // that waits ends it), and in a shared object each ask is a call.
  TailQueue& queue = tailQueue();
  for (; v < stop; ++v) {
    // Most used voices of a busy pool have ended.
    if (!v->isActive()) continue;
    const Slid slid = v->renderActive(plugin, offset, frames, later, queue);
    // The common slice's end found it sounding: asked again, its fields would be read again.
    if (slid == Slid::sounding) [[likely]] {
      ++count;
      continue;
    }
    if (slid == Slid::handed) [[unlikely]]
      break;
    if (v->m_waiting) [[unlikely]]
      unsure = Plugin::sliceCountUnsure;
    else if (v->isActive()) [[likely]] ++count;
  }
  sounding = (sounding + count) | unsure;
  return v;
}

[[gnu::always_inline]] inline Voice::Slid Voice::renderActive(Plugin& plugin, std::int32_t offset, std::int32_t frames,
                                                              KVLib::Async::Future<>& later, TailQueue& queue) {
  // Its state as its queued pass leaves it. The two marks side by side are one test: most
  // slices have neither.
  if (PlanKeys::adjacent(m_tailQueued, m_waiting) != 0) [[unlikely]] {
    if (m_tailQueued) flushTails();
    if (m_waiting) return Slid::ask;
  }
  // A voice without its scratch (none to start with) has a longest slice of 0: the split
  // below, out of line, plays nothing for it. The run has frames (renderRun's test).
  // The note's channel record, for the pedal here and the matrix's rows in the slice: a mono
  // layer's return to a held key below stays on the strip, so on its channel.
  const KVPlug::InstrumentChannels::Channel& ch = plugin.channelState(*m_channelRecord);
  // The sustain pedal as the channel holds it now (0x80: never set); read before the sound
  // is, since a mono layer's return to a held key may start the voice on another region.
  if (const std::uint8_t pedal = ch.controllers[64]; !(pedal & 0x80) && pedal >= 64) {
    m_life.flags |= VoiceLife::Sustain;
  } else {
    // Written only when set: most notes never see the pedal.
    if (m_life.flags & VoiceLife::Sustain) [[unlikely]]
      m_life.flags &= std::uint8_t(~VoiceLife::Sustain);
    // A note already in its release stays there. Only the release can end the note here.
    if (!isReleased() && m_life.has(VoiceLife::NoteOff) && m_life.fadeOut == 0) [[unlikely]] {
      release(plugin);
      if (!isActive()) return Slid::ask;
    }
  }
  // A start delay and a pending fade, one test of the flags: most slices have neither.
  if ((m_life.flags & (VoiceLife::Delayed | VoiceLife::FadePending)) != 0) [[unlikely]] {
    if (m_life.startDelay > 0) {
      const std::int32_t d = std::min(frames, m_life.startDelay);
      m_life.startDelay -= d;
      return handOver<Slid>(render(plugin, offset + d, frames - d), later);
    }
    m_life.flags &= std::uint8_t(~VoiceLife::Delayed);
    if (m_life.has(VoiceLife::FadePending) && m_life.fadeOut >= 1)
      return handOver<Slid>(renderFade(plugin, offset, frames), later);
  }
  // The rest of a control block begun in the last slice and the blocks after it play as one
  // slice while every play goes on past that rest. Once a wave has ended the rest plays on its
  // own, as before: its end may start the next wave or stop the note, and the slice after it
  // runs the stages over the channels that slice's oscillators give. A slice longer than the
  // scratch renders in parts.
  // The plays are asked only of a slice that goes past such a rest.
  // Most slices play one unison voice from memory: their own line, without the unison loop and
  // the run's record that a voice which waits keeps. Such a voice has an oscillator, and its
  // one play answers for the rest. That play has the key or velocity of its start (a start
  // whose play has neither stops the note) until a reset, which ends it too: of its activity
  // only the end is asked.
  // Its two splits tested apart, with no shorter length made: a rest its play does not cover
  // ends the first part whatever the longest slice, as below.
  if (m_loneOsc) [[likely]] {
    if (m_blockLeft > 0 && frames > m_blockLeft &&
        !(m_slots[0].done == 0 && m_carryFrames[0] - m_carryUsed >= m_blockLeft)) [[unlikely]]
      return handOver<Slid>(renderParts(plugin, offset, m_blockLeft, frames), later);
    if (frames > m_longestSlice) [[unlikely]]
      return handOver<Slid>(renderParts(plugin, offset, m_longestSlice, frames), later);
    return renderLone(plugin, offset, frames, ch, later, queue);
  }
  std::int32_t first = std::min(frames, m_longestSlice);
  const auto covers = [&](std::size_t u) {
    return m_slots[u].isActive() && m_carryFrames[u] - m_carryUsed >= m_blockLeft;
  };
  if (m_blockLeft > 0 && frames > m_blockLeft) {
    // Voice 0 first, then the others (a voice always has one).
    bool restCovered = !m_osc || covers(0);
    for (std::size_t u = 1; m_osc && restCovered && u < m_unisonCount; ++u) restCovered = covers(u);
    if (!restCovered) first = m_blockLeft;
  }
  if (first < frames) [[unlikely]]
    return handOver<Slid>(renderParts(plugin, offset, first, frames), later);
  return handOver<Slid>(renderSlice(plugin, offset, frames, ch), later);
}

KVLib::Async::Future<> Voice::renderFade(Plugin& plugin, std::int32_t offset, std::int32_t frames) {
  m_life.flags &= std::uint8_t(~VoiceLife::FadePending);
  KVLib::Async::Future<> fade = render(plugin, offset, std::min(frames, m_life.fadeOut));
  if (!fade.available()) return renderAfter(std::move(fade), plugin, offset, frames, true);
  if (fade.failed()) return fade;
  return fadeEnded(plugin, offset, frames);
}

KVLib::Async::Future<> Voice::renderParts(Plugin& plugin, std::int32_t offset, std::int32_t first,
                                          std::int32_t frames) {
  // Only a voice without its scratch has no first frames to render (its longest slice is 0):
  // it plays nothing.
  if (first <= 0) [[unlikely]] return KVLib::Async::makeReadyFuture<>();
  KVLib::Async::Future<> part = render(plugin, offset, first);
  if (!part.available()) return renderAfter(std::move(part), plugin, offset + first, frames - first, false);
  if (part.failed()) return part;
  return render(plugin, offset + first, frames - first);
}

KVLib::Async::Future<> Voice::renderAfter(KVLib::Async::Future<> first, Plugin& plugin, std::int32_t offset,
                                          std::int32_t frames, bool fadeEnd) {
  co_await first;
  if (fadeEnd) {
    co_await fadeEnded(plugin, offset, frames);
  } else {
    co_await render(plugin, offset, frames);
  }
}

KVLib::Async::Future<> Voice::fadeEnded(Plugin& plugin, std::int32_t offset, std::int32_t frames) {
  if (m_life.fadeOut > 0 && isActive()) {
    m_life.flags |= VoiceLife::FadePending;
    return KVLib::Async::makeReadyFuture<>();
  }
  if (!m_pending) {
    stop(plugin);
    return KVLib::Async::makeReadyFuture<>();
  }
  const Playing p = m_next;
  const bool otherRegion = p.strip == m_current.strip && p.layer == m_current.layer && p.region != m_current.region;
  m_pending = false;
  const bool started = startPrepared(plugin, *p.strip, *p.layer, *p.region,
                                     {std::int8_t(p.key), std::int8_t(p.velocity)}, p.pitchOffset, p.triggerKey,
                                     m_nextSerial, true);
  if (!started) {
    stop(plugin);
    return KVLib::Async::makeReadyFuture<>();
  }
  if (otherRegion) {
    m_life.fadeIn = defaultFadeLength(plugin.context.sampleRate);
    m_life.fadeRecip = 1.0f / float(m_life.fadeIn);
  }
  return render(plugin, offset, frames);
}

[[gnu::always_inline]] inline void Voice::prefetchSlice() const noexcept {
  // The oscillator is called once the control blocks have run: its object (shared by the
  // voices that play its wave) may have gone cold meanwhile.
  __builtin_prefetch(m_osc);
  if (m_carryInScratch && m_blockLeft > 0) {
    // The rest carried in the scratch went cold since the last slice rendered it, and its copy
    // to the channels' front waits for it: asked for now, it comes while the control blocks run.
    // A block from each end: the rest is shorter, and the move to the front takes it whole.
    constexpr std::int32_t last = std::int32_t(controlBlock) - 1;
    const float* const uni = m_scratch.data() + 2 * m_scratchStride;
    const float* const rest = uni + m_carryAt + m_carryUsed;
    for (std::size_t c = 0; c < (m_carryChannels[0] > 1 ? 2u : 1u); ++c) {
      __builtin_prefetch(rest + c * m_scratchStride);
      __builtin_prefetch(rest + c * m_scratchStride + last);
      __builtin_prefetch(uni + c * m_scratchStride, 1);
      __builtin_prefetch(uni + c * m_scratchStride + last, 1);
    }
  }
}

[[gnu::always_inline]] inline const SoundParameters& Voice::followNote(Plugin& plugin,
                                                                      const KVPlug::InstrumentChannels::Channel& ch) noexcept {
  // Every test first, with no call between them. The region the level holds is the one the
  // sound was applied for too (only followInputs holds it, after the sound's test, and only a
  // start, which clears it, moves the region). What else the note follows (the sound's and
  // the offsets' counters, the region's gain, the fields of the source, layer and strip) moves
  // only with an edit of the model, which moves the plug-in's count of them, or with a
  // parameter's change: while neither moved since the last slice that compared it all, it all
  // stands. A slice where any moved goes out of this line.
  const SoundParameters& base = sound(plugin);
  if (!noteStands(plugin)) [[unlikely]] return followEdits(plugin, ch);
  refreshMatrix(plugin, ch);
  return m_useRegionSound ? m_regionSound : base;
}

[[gnu::always_inline]] inline bool Voice::noteStands(const Plugin& plugin) const noexcept {
  // A start that cleared the region's gain (only a start moves the region) left no count.
  return std::uint64_t(plugin.modelEdits) == m_noteEdits && !plugin.parametersChanged;
}

const SoundParameters& Voice::followEdits(Plugin& plugin, const KVPlug::InstrumentChannels::Channel& ch) noexcept {
  // Read before the fields: an edit between the two is taken at the next slice.
  const std::uint32_t edits = plugin.modelEdits;
  const SoundParameters& sp = followSound(plugin);
  // The level's target, the pan's and the tuning are made of the region, its count of gain
  // changes and a few fields of the source, layer and strip alone: while all stand, so do the
  // three. A note's start clears the region. A playing note has its layer (a start takes one).
  if (m_current.region != m_gainRegion || noteInputsMoved(*m_current.region)) followInputs();
  m_noteEdits = edits;
  // An edit or a parameter's change may have moved what the plan read of the strip and layer.
  letStripGo();
  refreshMatrix(plugin, ch);
  return sp;
}

[[gnu::always_inline]] inline Voice::Slid Voice::renderLone(Plugin& plugin, const std::int32_t offset,
                                                            std::int32_t frames,
                                                            const KVPlug::InstrumentChannels::Channel& ch,
                                                            KVLib::Async::Future<>& later, TailQueue& queue) {
  // The steps of renderSlice for one voice of m_ramOsc, in their order, on locals. The plan goes
  // through memory, to planFused and the pass; so do the ramp and the play's outputs, read where
  // they are used rather than kept across the calls between. The play's kernel reads the
  // play's state alone, not the oscillator's object: nothing of it is asked for ahead.
  // A rest carried from the last slice that this slice goes past is moved whole to the
  // channels' front now, before the control blocks (the slice begins with it), rather than
  // asked for while they run and moved after them: nothing reads or writes the scratch in
  // between (the voice's queued pass has run). The carried state then tells where it lies, but
  // for its start, which a slice going past the rest never reads again: its play stores where
  // its own rest starts. A slice of the rest alone moves it too, and stores the start (below).
  if (m_blockLeft > 0 && frames >= m_blockLeft) [[likely]] {
    // Every address first: the moves' stores may alias the voice.
    const std::int32_t used = m_carryUsed;
    const bool stereo = m_carryChannels[0] > 1;
    float* const to0 = m_scratch.data() + 2 * m_scratchStride;
    float* const to1 = to0 + m_scratchStride;
    const bool inScratch = m_carryInScratch;
    // In the scratch, the rest's frame as one offset: one widening and one address a channel.
    const std::int32_t at = m_carryAt + used;
    const float* const from0 = inScratch ? to0 + at : m_oscCarry.data() + used;
    const float* const from1 = inScratch ? to1 + at : m_oscCarry.data() + controlBlock + used;
    const std::int32_t rest = m_blockLeft;
    // Written only when it was not: most rests are in the scratch already.
    if (!inScratch) m_carryInScratch = true;
    moveBlock(from0, to0, rest);
    if (stereo) moveBlock(from1, to1, rest);
  }
  // followNote without its sound: the staged tail alone reads it, which few slices take, and
  // every reader asks for it again.
  if (!noteStands(plugin)) [[unlikely]]
    (void)followEdits(plugin, ch);
  else
    refreshMatrix(plugin, ch);
  std::size_t nBlocks;
  frames = runControlBlocks(frames, nBlocks);
  // The plan reads the rows and the mix's and filter's inputs, none of which the play moves:
  // made before it, where the slice keeps fewer values across its calls. A slice whose play
  // gives nothing asks for it all the same.
  FusedPlan& plan = m_plan;
  const int fusable = frames > 0 && planFused(plugin, frames, nBlocks, plan) ? 1 : 0;
  // The play past the lead, made in each branch below, where the lead's length is known: one
  // chosen before the call would be one more value the slice keeps across it. The play writes
  // past the rest, the scratch's channels one stride apart: the second made from the first, as
  // two sums on the scratch they were made in vector lanes, at more steps.
  // The rest's channels are read after the play, before its own rest replaces them: the voice
  // keeps them across the call, not the slice's registers.
  std::uint8_t restChannels = 0;
  // `moved`: the rest was moved above, which put it in the scratch.
  const auto play = [&](const std::int32_t lead, auto moved) __attribute__((always_inline)) {
    const std::int32_t fresh = frames - lead;
    float* const out = m_scratch.data() + 2 * m_scratchStride + lead;
    m_oscOut[0] = out;
    m_oscOut[1] = out + m_scratchStride;
    KVPlug::Synth::RenderResult f{};
    if (fresh > 0) [[likely]] {
      // renderInline's steps, the kernel kept: its set still in use, the play as it was. A kept
      // kernel's play was active when kept, and what clears its key and velocity (a reset, a
      // start) lets the kernel go: of its activity only the end the play may reach is asked.
      // A moved rest was covered: its play had not ended when the slice began, and no play
      // was called since (a reset, the one other writer of its end, lets the kernel go).
      static_assert(std::is_same_v<LoneKernel, KVPlug::Synth::detail::RamKernel>);
      Oscillator::PlayState& slot = m_slots[0];
      if ((decltype(moved)::value || slot.done == 0) &&
          m_loneKernels == KVPlug::Synth::detail::ramKernelsInUse.load(std::memory_order_relaxed)) [[likely]]
        f = m_loneKernel(slot.as<KVPlug::Synth::PlayInfo>(), plugin.context, m_oscOut, 0, fresh + m_blockLeft,
                         std::int32_t(controlBlock), 2, slot, 0);
      else
        f = playKeepingKernel(*m_loneOsc, plugin.context, m_oscOut, fresh + m_blockLeft, slot, m_loneKernel,
                              m_loneKernels);
      restChannels = m_carryChannels[0];
      // keepCarried's steps for a lone voice, whose rest stays in the scratch: the play went
      // past the slice exactly when a block was left over.
      if (m_blockLeft > 0) {
        if constexpr (!decltype(moved)::value) m_carryInScratch = true;
        m_carryAt = frames;
        m_carryFrames[0] = f.frames - fresh;
        m_carryChannels[0] = f.channels;
      }
      f.frames = std::min(f.frames, fresh);
    }
    return f;
  };
  KVPlug::Synth::RenderResult r{};
  bool played = true;
  if (!m_continuing) {
    r = play(0, std::false_type{});
    played = frames > 0;
  } else if (const std::int32_t lead = m_firstLength; frames > lead) [[likely]] {
    // The whole rest, moved above (the slice would be split otherwise): the play covered it.
    const KVPlug::Synth::RenderResult f = play(lead, std::true_type{});
    r = {restChannels, lead};
    if (f.frames > 0) {
      if (r.channels != f.channels) [[unlikely]] {
        // The lead read again: kept across the play for this branch alone, its address form was
        // one more value the slice saved.
        const std::int32_t rest = m_firstLength;
        float* const freshUni[2] = {m_oscOut[0], m_oscOut[1]};
        if (r.channels == 1 && f.channels > 1) std::copy_n(freshUni[0] - rest, rest, freshUni[1] - rest);
        if (r.channels > 1 && f.channels == 1) std::copy_n(freshUni[0], f.frames, freshUni[1]);
        r.channels = std::max(r.channels, f.channels);
      }
      r = {r.channels, lead + f.frames};
    }
  } else {
    float* const at[2] = {m_scratch.data() + 2 * m_scratchStride, m_scratch.data() + 3 * m_scratchStride};
    // The rest alone: the play gives nothing. A rest the control blocks took whole was moved to
    // the front above (a slice shorter than the rest moves nothing and leaves some).
    if (m_blockLeft == 0) m_carryAt = -m_carryUsed;
    r = takeCarried(0, lead, at);
    (void)play(lead, std::false_type{});
    played = false;
  }
  const std::int32_t produced = std::max(r.frames, 0);
  const std::uint8_t oscChannels = r.channels;
  std::int32_t written[2] = {0, 0};
  if (r.channels != 0 && r.frames > 0) [[likely]] {
    const bool held = fusable == 1 && r.frames == frames && nBlocks <= fusedBlocks;
    // The ramp read where it steps: nothing before moves it, and across the calls above it
    // would be one more value the slice keeps. It sets the plan's head, and the blocks' steps
    // store the ramp they leave: a settled slice leaves it as it was.
    (void)mixLoneVoice(r, m_levelRamp, held, nBlocks);
    written[0] = r.frames;
    written[1] = r.channels > 1 ? r.frames : 0;
  } else {
    plan.headFused = false;
  }
  m_carryUsed = played ? 0 : m_carryUsed + frames;
  m_sampleCounter += frames;
  const std::uint8_t channels = oscChannels > 1 ? 2 : 1;
  // The working pair, one stride apart: made where a rare step asks for it, not kept across
  // the common slice's calls.
  const auto work = [&] { return Work{{m_scratch.data(), m_scratch.data() + m_scratchStride}}; };
  if (written[0] < frames) [[unlikely]] std::fill(work()[0] + written[0], work()[0] + frames, 0.0f);
  // The fused pass of a mono tail reads channel 0 alone; the common slice tests nothing more.
  if (fusable == 1) [[likely]] {
    if (channels > 1 && written[1] < frames) std::fill(work()[1] + written[1], work()[1] + frames, 0.0f);
    fusedTail(offset, frames, nBlocks, channels, queue);
  } else {
    // The voice's plug-in, the one it was taken up by: the slice's own is not kept across the
    // play for the few that come here.
    Plugin& own = *m_plugin;
    if (written[1] < frames) std::fill(work()[1] + written[1], work()[1] + frames, 0.0f);
    stagedTail(own, m_useRegionSound ? m_regionSound : sound(own), offset, frames, nBlocks, channels, oscChannels,
               work());
  }
  if (produced >= frames && isActive()) [[likely]]
    return Slid::sounding;
  return handOver<Slid>(sliceEnded(*m_plugin, offset, frames, produced), later);
}

KVLib::Async::Future<> Voice::renderSlice(Plugin& plugin, std::int32_t offset, std::int32_t frames,
                                          const KVPlug::InstrumentChannels::Channel& ch) {
  if (frames <= 0) return KVLib::Async::makeReadyFuture<>();
  prefetchSlice();
  SliceRun s;
  s.offset = offset;
  s.frames = frames;
  beginSlice(plugin, s, ch);
  // Plays that answer at once need no future: an oscillator that may wait renders its slice
  // out of this line, which stays short.
  if (!m_ramOsc) return renderWaiting(plugin, s);
  for (; s.u < m_unisonCount; ++s.u) {
    if (!startUnisonVoice(s)) continue;
    KVPlug::Synth::RenderResult f{};
    if (s.fresh > 0) f = renderUnisonNow(plugin, s);
    unisonRendered(plugin, s, f);
  }
  return endSlice(plugin, s);
}

KVLib::Async::Future<> Voice::renderWaiting(Plugin& plugin, SliceRun& s) {
  // The unison voices' first pass, as unisonVoices, with the render that waits for its
  // frames in hand where it is made: only a slice that waits keeps one for the coroutine.
  for (; s.u < m_unisonCount; ++s.u) {
    if (!startUnisonVoice(s)) continue;
    KVPlug::Synth::RenderResult f{};
    if (s.fresh > 0) {
      Oscillator::AsyncRender rendered = renderUnisonVoice(plugin, s);
      if (!rendered.available()) return waitUnison(plugin, s, rendered);
      f = renderedFrames(rendered);
    }
    unisonRendered(plugin, s, f);
  }
  return endSlice(plugin, s);
}

[[gnu::always_inline]] inline void Voice::beginSlice(Plugin& plugin, SliceRun& s,
                                                    const KVPlug::InstrumentChannels::Channel& ch) noexcept {
  const SoundParameters& sp = followNote(plugin, ch);
  s.sp = &sp;

  s.frames = runControlBlocks(s.frames, s.nBlocks);
  const std::int32_t frames = s.frames;

  // Unison voices into the working pair.
  s.work = {{m_scratch.data(), m_scratch.data() + m_scratchStride}};
  s.uni = {{m_scratch.data() + 2 * m_scratchStride, m_scratch.data() + 3 * m_scratchStride}};
  const std::size_t n = m_unisonCount;
  s.channels = n > 1 ? 2 : 1;
  // Several unison voices add into a cleared pair; a single one writes its frames (as 0 plus
  // its value, the same bits as the sum) and only the frames it leaves are cleared after it.
  if (n > 1) {
    std::fill_n(s.work[0], frames, 0.0f);
    std::fill_n(s.work[1], frames, 0.0f);
  }
  s.rampStart = m_levelRamp;
  s.rampEnd = s.rampStart;
  m_plan.headFused = false;
  // Read by the several voices' detune alone.
  if (n > 1) s.spread = unisonSpread(plugin, sp, s.nBlocks);
  // The oscillators play whole control blocks, so that they see the same calls at any host
  // block size: of a block the slice ends inside, the rest waits for the next slice.
  // A slice that begins inside a block plays that block's rest from what was rendered ahead,
  // then renders its own blocks after it.
  s.carried = m_continuing;
  s.lead = s.carried ? m_firstLength : 0;
  s.fresh = frames - s.lead;
  s.ahead = s.fresh > 0 ? s.fresh + m_blockLeft : 0;
  m_oscOut[0] = s.uni[0] + s.lead;
  m_oscOut[1] = s.uni[1] + s.lead;
}

[[gnu::always_inline]] inline bool Voice::unisonVoices(Plugin& plugin, SliceRun& s,
                                                       Oscillator::AsyncRender& wait) noexcept {
  for (; s.u < m_unisonCount; ++s.u) {
    if (!startUnisonVoice(s)) continue;
    KVPlug::Synth::RenderResult f{};
    if (s.fresh > 0) {
      Oscillator::AsyncRender rendered = renderUnisonVoice(plugin, s);
      if (!rendered.available()) {
        wait = std::move(rendered);
        return false;
      }
      f = renderedFrames(rendered);
    }
    unisonRendered(plugin, s, f);
  }
  return true;
}

bool Voice::startUnisonVoice(SliceRun& s) noexcept {
  const std::size_t u = s.u;
  detuneUnisonVoice(*s.sp, s.spread, u, s.nBlocks);
  if (!m_osc) return false;
  s.r = {};
  if (s.carried) s.r = takeCarried(u, s.lead, s.uni);
  return true;
}

Oscillator::AsyncRender Voice::renderUnisonVoice(Plugin& plugin, const SliceRun& s) noexcept {
  // Played from memory the answer is there at once; a stream whose frames have not come yet
  // suspends the render, and the thread renders other voices meanwhile. Past the slice's
  // deadline what has not come plays as silence; a failed stream ends the note.
  return m_osc->renderAsync(plugin.context, m_oscOut, 0, s.ahead, std::int32_t(controlBlock), 2, m_slots[s.u], 0);
}

KVPlug::Synth::RenderResult Voice::renderUnisonNow(Plugin& plugin, const SliceRun& s) noexcept {
  // What renderAsync would answer, without the virtual call and the future around it.
  return m_ramOsc->renderInline(plugin.context, m_oscOut, 0, s.ahead, std::int32_t(controlBlock), 2, m_slots[s.u], 0);
}

KVLib::Async::Future<> Voice::waitUnison(Plugin& plugin, const SliceRun& s, Oscillator::AsyncRender& wait) {
  return awaitUnison(plugin, s, std::move(wait));
}

KVLib::Async::Future<> Voice::awaitUnison(Plugin& plugin, SliceRun s, Oscillator::AsyncRender wait) {
  if (s.frames <= 0) co_return;
  do {
    KVPlug::Synth::RenderResult f{};
    m_waiting = true;
    co_await wait.settled();
    f = renderedFrames(wait);
    m_waiting = false;
    unisonRendered(plugin, s, f);
    ++s.u;
  } while (!unisonVoices(plugin, s, wait));
  co_await endSlice(plugin, s);
}

void Voice::unisonRendered(Plugin& plugin, SliceRun& s, KVPlug::Synth::RenderResult f) noexcept {
  const SoundParameters& sp = *s.sp;
  const std::size_t u = s.u, n = m_unisonCount;
  const std::int32_t frames = s.frames, lead = s.lead;
  KVPlug::Synth::RenderResult& r = s.r;
  if (s.fresh > 0) {
    float* const freshUni[2] = {s.uni[0] + lead, s.uni[1] + lead};
    f = keepCarried(u, f, s.fresh, s.ahead, freshUni, frames);
    if (!s.carried) {
      r = f;
    } else if (f.frames > 0) {
      // The rest covered the whole lead (render merges only then). A play keeps its channels;
      // should a mono part meet a stereo one, the mono part is widened.
      if (r.channels == 1 && f.channels > 1) std::copy_n(s.uni[0], lead, s.uni[1]);
      if (r.channels > 1 && f.channels == 1) std::copy_n(freshUni[0], f.frames, freshUni[1]);
      r = {std::max(r.channels, f.channels), lead + f.frames};
    }
  }
  s.produced = std::max(s.produced, r.frames);
  s.oscChannels = std::max(s.oscChannels, r.channels);
  if (r.channels == 0 || r.frames <= 0) return;
  // A single voice into a one-pass tail leaves the blocks at a standing gain to that pass.
  bool held = false;
  if (n == 1) {
    s.fusable = planAfresh(plugin, frames, s.nBlocks);
    held = s.fusable == 1 && r.frames == frames && s.nBlocks <= fusedBlocks;
  }
  m_plan.headFused = held;
  // The per-sample work of several voices runs outside the coroutine's frame, where what it
  // steps and tests at every sample can stay in registers; a lone voice's few blocks cost
  // less inlined than the call, and a slice that waits is rare.
  s.rampEnd = n == 1 ? mixLoneVoice(r, s.rampStart, held, s.nBlocks)
                     : mixUnisonVoice(sp, u, r, s.rampStart, s.work, held);
  s.written[0] = r.frames;
  s.written[1] = r.channels > 1 ? r.frames : 0;
}

[[gnu::always_inline]] inline KVLib::Async::Future<> Voice::endSlice(Plugin& plugin, const SliceRun& s) {
  const SoundParameters& sp = *s.sp;
  const std::int32_t offset = s.offset, frames = s.frames, produced = s.produced;
  const std::size_t n = m_unisonCount;
  const Work work = s.work;
  std::uint8_t channels = s.channels;
  m_levelRamp = s.rampEnd;
  m_carryUsed = s.fresh > 0 ? 0 : m_carryUsed + frames;
  m_sampleCounter += frames;
  if (n == 1 && s.oscChannels > 1) channels = 2;

  // The plan the unison stage made, or one made now.
  int fusable = s.fusable;
  if (fusable < 0) fusable = planAfresh(plugin, frames, s.nBlocks);
  // A single voice's frames it left are cleared; the one pass of a mono tail reads channel 0
  // alone.
  if (n == 1) {
    if (s.written[0] < frames) std::fill(work[0] + s.written[0], work[0] + frames, 0.0f);
    if ((fusable != 1 || channels > 1) && s.written[1] < frames)
      std::fill(work[1] + s.written[1], work[1] + frames, 0.0f);
  }
  if (fusable == 1) {
    fusedTail(offset, frames, s.nBlocks, channels, tailQueue());
  } else {
    stagedTail(plugin, sp, offset, frames, s.nBlocks, channels, s.oscChannels, work);
  }

  if (produced >= frames && isActive()) return KVLib::Async::makeReadyFuture<>();
  return sliceEnded(plugin, offset, frames, produced);
}

int Voice::planAfresh(Plugin& plugin, std::int32_t frames, std::size_t nBlocks) noexcept {
  return frames > 0 && planFused(plugin, frames, nBlocks, m_plan) ? 1 : 0;
}

void Voice::stagedTail(Plugin& plugin, const SoundParameters& sp, std::int32_t offset, std::int32_t frames,
                       std::size_t nBlocks, std::uint8_t channels, std::uint8_t oscChannels, Work work) noexcept {
  channels = filterStage(plugin, sp, frames, channels, oscChannels, work);
  channels = insertStage(plugin, frames, channels, work);
  amplitudeStage(frames, nBlocks, channels, work);
  mixOut(plugin, sp, offset, frames, channels, work);
}

KVLib::Async::Future<> Voice::sliceEnded(Plugin& plugin, std::int32_t offset, std::int32_t frames,
                                         std::int32_t produced) {
  bool allEnded = true;
  for (const auto& slot : m_slots) allEnded = allEnded && !slot.isActive();
  // What follows restarts or stops the note: its queued pass runs first.
  if (m_tailQueued) flushTails();
  if (produced < frames && allEnded && m_osc && !m_life.has(VoiceLife::Continued) && m_current.source->continues() &&
      isActive()) {
    // The wave ended and its source goes on (the next slice of a sliced wave): the product
    // restarts unison voice 0's play under a short fade, and the rest of the slice renders
    // with it, on control blocks from there.
    m_blockLeft = 0;
    m_life.flags |= VoiceLife::Continued;
    m_current.region->continued();
    plugin.oscillatorStarted(*this, m_slots[0], *m_current.source, true);
    letGoLoneKernel();
    m_slots[0].done = 0;
    if (m_life.fadeOut == 0) startFade(plugin.context);
    m_life.flags |= VoiceLife::FadePending;
    return render(plugin, offset + produced, frames - produced);
  }
  if (m_life.fadeOut == 0 || allEnded) stop(plugin);
  return KVLib::Async::makeReadyFuture<>();
}

[[gnu::always_inline]] inline const SoundParameters& Voice::followSound(Plugin& plugin) noexcept {
  // A playing note follows edits of its sound and of the region's offsets. The layer's sound
  // is asked for once: soundChanged's test, with it in hand. The offsets are the ones applied
  // while the region's count of them replaced stands (a slice always has a region), and those
  // of a region without any the empty record.
  const SoundParameters& base = sound(plugin);
  // The applied offsets are read only while they are the region's.
  const SourceMapping* const region = m_current.region;
  if (region != m_offsetsRegion || !soundStands(plugin, base, *region)) [[unlikely]] applySound(plugin);
  return m_useRegionSound ? m_regionSound : base;
}

[[gnu::always_inline]] inline bool Voice::soundStands(const Plugin& plugin, const SoundParameters& base,
                                                    const SourceMapping& region) const noexcept {
  return !plugin.parametersChanged && base.modCount() == m_soundChanges &&
         region.offsetsChanges() == m_offsetsReplaced && m_offsets->modCount() == m_offsetChanges;
}

KVPlug::Synth::RenderResult Voice::keepCarried(std::size_t u, KVPlug::Synth::RenderResult r, std::int32_t frames,
                                               std::int32_t ahead, float* const* uni, std::int32_t at) noexcept {
  if (ahead > frames) {
    // A lone unison voice's rest stays where it was rendered: the next slice's stages write
    // no frame past their own, and no other unison voice renders over it.
    m_carryInScratch = m_unisonCount == 1;
    if (m_carryInScratch) {
      m_carryAt = at;
    } else {
      // A mono play's second channel is never read.
      const std::int32_t keep = ahead - frames;
      for (std::size_t c = 0; c < (r.channels == 1 ? 1u : 2u); ++c)
        std::copy_n(uni[c] + frames, keep, m_oscCarry.data() + (2 * u + c) * controlBlock);
    }
    m_carryFrames[u] = std::max(r.frames - frames, 0);
    m_carryChannels[u] = r.channels;
  }
  r.frames = std::min(r.frames, frames);
  return r;
}

KVPlug::Synth::RenderResult Voice::takeCarried(std::size_t u, std::int32_t frames, float* const* uni) const noexcept {
  // Locals: the copies' calls would have every channel load them again.
  const std::int32_t used = m_carryUsed, at = m_carryAt;
  const std::uint8_t channels = m_carryChannels[u];
  const std::int32_t n = std::clamp(m_carryFrames[u] - used, 0, frames);
  const bool inScratch = u == 0 && m_carryInScratch;
  for (std::size_t c = 0; c < (channels == 1 ? 1u : 2u); ++c) {
    const float* from = inScratch ? uni[c] + at : m_oscCarry.data() + (2 * u + c) * controlBlock;
    // Forward, to the front of the same channel when in the scratch.
    std::copy_n(from + used, n, uni[c]);
  }
  return {channels, n};
}

float Voice::mixLoneVoice(const KVPlug::Synth::RenderResult r, const float rampStart, const bool heldGain,
                          const std::size_t blocks) noexcept {
  // The common slice begins settled where the last one stood, under a standing depth that is
  // the settled one, and leaves its gains to the pass: its blocks need only their target read
  // and their gain handed on, without the set-up below. Where a target moves, the loop below
  // goes on from that block as it would have come to it.
  std::int32_t i0 = 0, b = 0;
  const std::int32_t end = r.frames;
  if (heldGain && end > 0 && (m_standingRows >> 22 & 1u) &&
      std::bit_cast<std::uint32_t>(rampStart) == m_loneSettled.ramp &&
      std::bit_cast<std::uint32_t>(m_soundDepth + std::bit_cast<float>(m_standingBits[22])) == m_loneSettled.depth) {
    // Four blocks at a time, in vector lanes. A slice of up to four blocks takes one step whose
    // lanes past its blocks are left out of the test (their cells are the row's next, or the
    // next row's, in the same array); a longer one takes its last four blocks last, over blocks
    // already taken. Gains stored past a block whose target moved are the loop's below to write
    // again: the pass reads the slice's blocks alone.
    static constexpr unsigned firstLanes[4] = {0xFu, 0xFFu, 0xFFFu, 0xFFFFu};
    static_assert(fusedBlocks >= 4);
    const std::uint32_t* const target = reinterpret_cast<const std::uint32_t*>(m_levelRow + m_base);
    const FourBits settled = *reinterpret_cast<const FourBits*>(m_loneLanes.targets.data());
    const FourGains gain = *reinterpret_cast<const FourGains*>(m_loneLanes.gains.data());
    float* const inputGain = m_inputGain.data();
    const std::size_t n = blocks;
    // Every block marked: the plan says so, and the pass counts no flags.
    if (n <= 4) [[likely]] {
      if (standFour(target, settled, firstLanes[n - 1], gain, inputGain)) {
        m_plan.headFused = FusedPlan::everyBlockMarked;
        return rampStart;
      }
    } else {
      std::size_t at = 0;
      bool stood;
      do {
        stood = standFour(target + at, settled, firstLanes[3], gain, inputGain + at);
        at += 4;
      } while (stood && at < n - 4);
      if (stood && standFour(target + (n - 4), settled, firstLanes[3], gain, inputGain + (n - 4))) {
        m_plan.headFused = FusedPlan::everyBlockMarked;
        return rampStart;
      }
    }
    // From the first block whose target moved. Block b - 1 ended at firstLength + (b - 1) blocks.
    // The blocks before it stood: their gains are stored, their flags set here.
    while (target[b] == m_loneSettled.target) ++b;
    std::fill_n(m_fromInput.data(), b, true);
    if (b > 0) i0 = m_firstLength + (b - 1) * std::int32_t(controlBlock);
  }
  // The head as the blocks below leave it: one store, after the marks' test above.
  m_plan.headFused = heldGain;
  const float g = mixLoneBlocks(r.frames, r.channels > 1, rampStart, heldGain, i0, b);
  m_levelRamp = g;
  return g;
}

float Voice::mixLoneBlocks(const std::int32_t end, const bool stereo, const float rampStart, const bool heldGain,
                           std::int32_t i0, std::int32_t b) noexcept {
  const float* blocks = m_blocks.data() + m_base;
  const float* depthMod = blocks + 22 * m_blockStride;
  const float* levelBlocks = blocks + levelSlot * m_blockStride;
  const bool depthStands = m_standingRows >> 22 & 1u;
  const float depthHeld = std::bit_cast<float>(m_standingBits[22]);
  const float* inL = m_scratch.data() + 2 * m_scratchStride;
  const float* inR = stereo ? m_scratch.data() + 3 * m_scratchStride : inL;
  // A lone voice: its weights are 1 (x * 1 is x) and it has no pan, so a block's steps are
  // the level ramp's alone and its frames are written, not added. Its pan smoother stays at
  // the 0 its note's start set (the count of unison voices is set there too, and only several
  // voices step their smoothers), so it never keeps the ramp stepping as a NaN one would.
  // The working pair, one stride apart.
  float* const w0 = m_scratch.data();
  float* const w1 = w0 + m_scratchStride;
  const auto write = [&](std::int32_t from, std::int32_t to, float gw) {
    for (std::int32_t i = from; i < to; ++i) w0[i] = 0.0f + gw * inL[i];
    if (stereo)
      for (std::int32_t i = from; i < to; ++i) w1[i] = 0.0f + gw * inR[i];
  };
  // Locals, so that the stores to the held gains do not make every block load them again.
  const float depthBase = m_soundDepth, depthStanding = depthBase + depthHeld;
  const std::int32_t firstEnd = m_firstLength;
  bool* const fromInput = m_fromInput.data();
  float* const inputGain = m_inputGain.data();
  // A ramp that stopped stepping under a target and depth stands still under the same ones:
  // a block that has them begins settled at the same gain, without trying the ramp again.
  // Where the last slice's ramp stood is known too: a slice that begins at that gain begins
  // settled on that slice's target, depth and gain.
  bool settled = std::bit_cast<std::uint32_t>(rampStart) == m_loneSettled.ramp;
  std::uint32_t settledTarget = m_loneSettled.target, settledDepth = m_loneSettled.depth;
  float settledGain = m_loneSettled.gain;
  float g = rampStart;
  const auto depthBits = [&](std::int32_t b) {
    return std::bit_cast<std::uint32_t>(depthStands ? depthStanding : depthBase + depthMod[b]);
  };
  for (; i0 < end;) {
    if (settled) {
      // A run of blocks on the settled target and depth: the ramp stands through them.
      const bool depthHolds = depthStands && std::bit_cast<std::uint32_t>(depthStanding) == settledDepth;
      std::int32_t i1 = std::min(firstEnd + b * std::int32_t(controlBlock), end);
      while (std::bit_cast<std::uint32_t>(levelBlocks[b]) == settledTarget &&
             (depthHolds || depthBits(b) == settledDepth)) {
        if (heldGain) {
          fromInput[b] = true;
          inputGain[b] = settledGain;
        } else {
          write(i0, i1, settledGain);
        }
        ++b;
        i0 = i1;
        if (i0 >= end) return g;
        i1 = std::min(i1 + std::int32_t(controlBlock), end);
      }
    }
    const std::int32_t i1 = std::min(firstEnd + b * std::int32_t(controlBlock), end);
    const float target = levelBlocks[b];
    const float d = depthStands ? depthStanding : depthBase + depthMod[b];
    const float w = (1 - d) + d;
    std::int32_t i = i0;
    for (; i < i1; ++i) {
      const float nextG = g + (target - g) / 32.0f;
      if (nextG == g) break;
      g = nextG;
      write(i, i + 1, g * w * w);
    }
    const float gain = g * w * w;
    settled = i < i1;
    settledTarget = std::bit_cast<std::uint32_t>(target);
    settledDepth = std::bit_cast<std::uint32_t>(d);
    settledGain = gain;
    if (settled) {
      m_loneSettled = {std::bit_cast<std::uint32_t>(g), settledTarget, settledDepth, gain};
      m_loneLanes = {{settledTarget, settledTarget, settledTarget, settledTarget}, {gain, gain, gain, gain}};
    }
    if (heldGain) {
      fromInput[b] = i == i0;
      inputGain[b] = gain;
    }
    if (!heldGain || i != i0) write(i, i1, gain);
    i0 = i1;
    ++b;
  }
  return g;
}

float Voice::mixUnisonVoice(const SoundParameters& sp, std::size_t u, const KVPlug::Synth::RenderResult r,
                            const float rampStart, const Work work, const bool heldGain) noexcept {
  const std::size_t n = m_unisonCount;
  const float* blocks = m_blocks.data() + m_base;
  const float* panMod = blocks + 21 * m_blockStride;
  const float* depthMod = blocks + 22 * m_blockStride;
  const float* levelBlocks = blocks + levelSlot * m_blockStride;
  // A standing depth row holds its one value in every cell, and the voice has it at hand: the
  // row's own line need not be read.
  const bool depthStands = m_standingRows >> 22 & 1u;
  const float depthHeld = std::bit_cast<float>(m_standingBits[22]);
  const float comp = n > 1 ? std::pow(10.0f, -0.025f * float(n - 1)) : 1.0f;
  const float* inL = m_scratch.data() + 2 * m_scratchStride;
  const float* inR = r.channels > 1 ? m_scratch.data() + 3 * m_scratchStride : inL;
  if (n == 1) return mixLoneVoice(r, rampStart, heldGain, r.frames > 0 ? blockOf(r.frames - 1) + 1 : 0);
  const float a = n > 1 ? (unisonGain[n][u] + 0.2f) * comp : 1.0f;
  const float position = n > 1 ? 2.0f * float(u) / float(n - 1) - 1.0f : 0.0f;
  // Smoothers stay in locals while the loops run: written through the voice they would be
  // stored and loaded again at every sample, as the buffers might alias them.
  float g = rampStart;
  float ps = m_unisonPanSmooth[u];
  // Frames from .. to - 1 at one gain and pan, a channel at a time.
  const auto mix = [&](std::int32_t from, std::int32_t to, float gw, float smoothedPan) {
    float* w0 = work[0];
    float* w1 = work[1];
    if (n > 1) {
      const float x = position * (sp.unisonPan + smoothedPan);
      const float gl = clamp01(1 - x), gr = clamp01(1 + x);
      for (std::int32_t i = from; i < to; ++i) w0[i] += gw * inL[i] * gl;
      for (std::int32_t i = from; i < to; ++i) w1[i] += gw * inR[i] * gr;
    } else if (r.channels > 1) {
      for (std::int32_t i = from; i < to; ++i) w0[i] = 0.0f + gw * inL[i];
      for (std::int32_t i = from; i < to; ++i) w1[i] = 0.0f + gw * inR[i];
    } else {
      for (std::int32_t i = from; i < to; ++i) w0[i] = 0.0f + gw * inL[i];
    }
  };
  for (std::int32_t i0 = 0, b = 0; i0 < r.frames; i0 = blockEnd(b, r.frames), ++b) {
    const std::int32_t i1 = blockEnd(b, r.frames);
    const float target = levelBlocks[b];
    const float d = sp.unisonDepth + (depthStands ? depthHeld : depthMod[b]);
    const float w = (1 - d) * a + d * comp;
    const float panStep = panMod[b] / 7.0f;
    // The level ramp and the pan smoother step until a step moves neither; from there on
    // the block's gain stands.
    std::int32_t i = i0;
    for (; i < i1; ++i) {
      const float nextG = g + (target - g) / 32.0f;
      const float nextPs = n > 1 ? ps * (6.0f / 7.0f) + panStep : ps;
      if (nextG == g && nextPs == ps) break;
      g = nextG;
      ps = nextPs;
      mix(i, i + 1, g * w * w, ps);
    }
    if (heldGain) {
      m_fromInput[std::size_t(b)] = i == i0;
      m_inputGain[std::size_t(b)] = g * w * w;
      if (i == i0) continue;
    }
    mix(i, i1, g * w * w, ps);
  }
  m_unisonPanSmooth[u] = ps;
  return g;
}

} // namespace OMEngine
