// The voice's life: starting a note on its region and sound, the switcher's test, glides,
// releases, pedals, chokes and the stop.
#include <omengine/voice.h>

#include <kvplug/synth/ramosc.h>

#include <omengine/plugin.h>

#include "voiceconstants.h"

#include <omengine/voicestart.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;
using namespace VoiceParts;

namespace {

// Stops a voice as the scope ends, unless let go: what fails half way leaves no note started.
struct StopOnExit {
  Voice* voice;
  Plugin& plugin;
  ~StopOnExit() {
    if (voice) voice->stop(plugin);
  }
};

// A start offset shared out among n unison voices, in its own unit. Its alternatives are plain
// numbers, so the value always holds one.
KVPlug::StartOffset::Value shareOf(const KVPlug::StartOffset::Value& v, std::size_t n) noexcept {
  using V = KVPlug::StartOffset::Value;
  if (const auto* f = std::get_if<3>(&v)) return V(std::in_place_index<3>, *f / std::uint32_t(n));
  if (const auto* f = std::get_if<2>(&v)) return V(std::in_place_index<2>, *f / float(n));
  if (const auto* f = std::get_if<1>(&v)) return V(std::in_place_index<1>, *f / float(n));
  return V(std::in_place_index<0>, *std::get_if<0>(&v) / float(n));
}

} // namespace

int glideStartKey(const KVPlug::InstrumentChannels::Channel& ch, GlideMode mode, Layer::NotePrio prio,
                  std::uint8_t key) noexcept {
  constexpr std::uint8_t none = KVPlug::InstrumentChannels::Channel::noKey;
  key &= 0x7F;
  std::uint8_t k = none;
  if (mode == GlideMode::All) {
    const auto& entry = ch.keys[key];
    return entry.repeats != 0 ? int(key) : int(entry.previous);
  }
  switch (prio) {
  case Layer::NotePrio::Last: k = ch.newestHeld(0, 127, key); break;
  case Layer::NotePrio::Lowest: k = ch.lowestHeld(key, 127); break;
  case Layer::NotePrio::Highest:
    // Answered as the distance from the key.
    k = ch.highestHeld(key, 127);
    if (k != none) k = std::uint8_t(k + key);
    break;
  }
  return k == none ? -1 : int(k);
}

Voice::Voice(std::int64_t index) : m_index(index) {
  // isActive reads the two; the pool asks it of every used voice, most of them ended.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(Voice, m_blockLeft) / 64 ==
                (offsetof(Voice, m_life) + offsetof(VoiceLife, aeg) + offsetof(VoiceAmpEnvelope, stage)) / 64);
#pragma GCC diagnostic pop
}

std::array<KVLib::Async::FrameNeed, 2> Voice::renderFrames(Plugin& plugin, std::size_t count) {
  // Sizes of the frames a render takes when it waits, measured once: an idle voice and an
  // empty slice complete at once.
  static const std::array<std::size_t, 2> sizes = [&] {
    Voice probe(-1);
    probe.renderAfter(KVLib::Async::makeReadyFuture<>(), plugin, 0, 0, false).get();
    const std::size_t entry = KVLib::Async::detail::lastFrameSize();
    probe.awaitUnison(plugin, SliceRun{}, Oscillator::AsyncRender()).get();
    return std::array<std::size_t, 2>{entry, KVLib::Async::detail::lastFrameSize()};
  }();
  // A render nests up to two more (a fade, then the restarted note); a slice one more render
  // and its slice (a wave that goes on).
  return {{{sizes[0], 4 * count}, {sizes[1], 2 * count}}};
}

namespace {

// The block array a play's pitch input reads: a lone voice's is the pitch's own (slot 0),
// whose cells the detuned row's would only copy; several voices' the detuned row.
std::size_t pitchRowFor(std::size_t unisonCount) noexcept { return unisonCount == 1 ? 0 : unisonPitch; }

std::size_t scratchFramesFor(const Plugin& plugin) noexcept {
  return std::size_t(std::clamp<std::int32_t>(plugin.context.maxBlockSize, 1, Voice::maxSlice));
}

} // namespace

bool Voice::scratchReady(const Plugin& plugin) const noexcept {
  const std::size_t frames = scratchFramesFor(plugin);
  const std::size_t stride = m_osc ? m_blockStride : (frames + controlBlock - 1) / controlBlock + 1;
  return m_blocks.size() >= (slotCount + 1) * stride && frames == m_scratchFrames;
}

void Voice::allocateScratch(Plugin& plugin) {
  // The plug-in's rate may have moved, which the fused filter's key does not compare.
  letFilterKeyGo();
  const std::size_t frames = scratchFramesFor(plugin);
  // The rows take the stride the longest slice needs, no more: the ones a slice writes then share
  // their pages and lines with the next voice's instead of each voice's sitting apart in a
  // block sized for the longest slice of all.
  const std::size_t stride = m_osc ? m_blockStride : (frames + controlBlock - 1) / controlBlock + 1;
  if (m_blocks.size() < (slotCount + 1) * stride) {
    m_blocks.assign((slotCount + 1) * stride, 0.0f);
    m_settledCells = 0;
  }
  if (frames != m_scratchFrames) {
    // A rest left in the scratch moves to the voice's own copy before the scratch is made again.
    if (m_carryInScratch) {
      for (std::size_t c = 0; c < 2; ++c)
        std::copy_n(m_scratch.data() + (2 + c) * m_scratchStride + m_carryAt, controlBlock,
                    m_oscCarry.data() + c * controlBlock);
      m_carryInScratch = false;
    }
    const auto needs = renderFrames(plugin, 1);
    KVLib::Async::reserveFrames(needs);
    // Room for whole control blocks: the oscillators render to the end of the last block, one
    // block further when the slice begins with the rest of a block.
    m_scratchStride = (frames + controlBlock - 1) / controlBlock * controlBlock + controlBlock;
    m_scratch.assign(m_scratchStride * 6, 0.0f);
    m_scratchFrames = frames;
    // Each slot's block array: the block a slice begins inside at 0, the slice's own blocks from
    // 1, where the oscillators read them. A bound oscillator holds pointers into the rows, so
    // the layout changes only between notes; until then slices stay within the rows' length.
    if (!m_osc) m_blockStride = std::size_t(frames + controlBlock - 1) / controlBlock + 1;
    keepLight();
    m_longestSlice = std::min(std::int32_t(m_scratchFrames), std::int32_t((m_blockStride - 1) * controlBlock));
  }
  // Made on every way out, after the rows and their stride: the lone slice reads the level's
  // row through them, the lanes the amplitude's and the input's.
  m_levelRow = m_blocks.data() + levelSlot * m_blockStride;
  m_ampRow = m_blocks.data() + ampSlot * m_blockStride;
  m_inputRow = m_scratch.data() + 2 * m_scratchStride;
  m_cutoffRow = m_blocks.data() + 11 * m_blockStride;
}

double Voice::playPosition(std::size_t slot) const noexcept {
  if (!m_osc || slot >= maxUnison || !m_slots[slot].isActive()) return -1;
  return m_osc->position(m_slots[slot]);
}

const float* Voice::liveSource(Modulation::Source s) noexcept {
  using S = Modulation::Source;
  switch (s) {
  case S::AEG: return &m_life.aeg.output;
  case S::Env1: return &m_life.env[0].output;
  case S::Env2: return &m_life.env[1].output;
  case S::Lfo1: return &m_lfo[0].output;
  case S::Lfo2: return &m_lfo[1].output;
  case S::Seq1: return &m_seq[0].output;
  case S::Seq2: return &m_seq[1].output;
  case S::Seq3: return &m_seq[2].output;
  case S::BPMRatio: return &m_bpmRatio;
  default: break;
  }
  if (Modulation::isParamSource(s) && m_plugin) return m_plugin->paramSourceLive(Modulation::paramSourceIndex(s));
  return nullptr;
}

float Voice::sourceValue(Modulation::Source s) noexcept {
  using S = Modulation::Source;
  switch (s) {
  case S::Key: return m_keySource;
  case S::KeyLayer: return m_keyLayer;
  case S::KeyStrip: return m_keyStrip;
  case S::Velocity: return m_velocitySource;
  case S::VelocityLayer: return m_velocityLayer;
  case S::VelocityStrip: return m_velocityStrip;
  case S::Random: return nextRandom(randomSourceSeed());  // the seed exists once an engine does
  default: return isMidiDriven(s) && m_plugin ? controllerValue(*m_plugin, s) : 0.0f;
  }
}

float Voice::controllerValue(const Plugin& plugin, Modulation::Source s) const noexcept {
  const KVPlug::InstrumentChannels::Channel& ch = plugin.channelState(std::uint8_t(m_current.channel));
  const auto cc = [&](std::uint8_t c) {
    const std::uint8_t msb = ch.controllers[c] & 0x80 ? 0 : ch.controllers[c];
    const std::int32_t lsb = c < 32 && !(ch.controllers[c + 32u] & 0x80) ? ch.controllers[c + 32u] : -1;
    return controllerSourceValue(msb, lsb, plugin.fineControllers);
  };
  const std::uint8_t pressure = ch.keys[m_current.key & 0x7F].pressure;
  using S = Modulation::Source;
  switch (s) {
  case S::PitchBend: return float(ch.pitchBend) * (1.0f / 8192.0f);
  case S::ModWheel: return cc(1);
  case S::ChannelPressure: return float(pressure != 0 ? pressure : ch.channelPressure) / 127.0f;
  case S::Aftertouch: return float(pressure) / 127.0f;
  default: break;
  }
  if (Modulation::isXControl(s)) return plugin.xControlValue(ch, Modulation::xControlIndex(s));
  if (Modulation::isMidiCtrl(s)) return cc(std::uint8_t(Modulation::midiCtrlIndex(s)));
  return 0.0f;
}

float* Voice::destination(Dest d) noexcept {
  switch (d) {
  case Dest::AEGAttack: return &m_life.aeg.attackMod;
  case Dest::AEGTime: return &m_life.aeg.timeMod;
  case Dest::AEGAmp: return &m_life.aeg.ampMod;
  case Dest::Env1Time: return &m_life.env[0].timeMod;
  case Dest::Env1Amp: return &m_life.env[0].ampMod;
  case Dest::Env2Time: return &m_life.env[1].timeMod;
  case Dest::Env2Amp: return &m_life.env[1].ampMod;
  case Dest::Lfo1Rate: return &m_lfo[0].rateMod;
  case Dest::Lfo1Amp: return &m_lfo[0].ampMod;
  case Dest::Lfo2Rate: return &m_lfo[1].rateMod;
  case Dest::Lfo2Amp: return &m_lfo[1].ampMod;
  case Dest::Seq1Rate: return &m_seq[0].rateMod;
  case Dest::Seq1Amp: return &m_seq[0].ampMod;
  case Dest::Seq2Rate: return &m_seq[1].rateMod;
  case Dest::Seq2Amp: return &m_seq[1].ampMod;
  case Dest::Seq3Rate: return &m_seq[2].rateMod;
  case Dest::Seq3Amp: return &m_seq[2].ampMod;
  case Dest::Start: return &m_noteOn[0];
  case Dest::Delay: return &m_noteOn[1];
  case Dest::Glide: return &m_noteOn[2];
  case Dest::Unison: return &m_noteOn[3];
  case Dest::UnisonStart: return &m_noteOn[4];
  default: return &m_accum[blockSlot(d)];
  }
}

const SoundParameterOffsets VoiceParts::noOffsets;

const SoundParameters& Voice::applySound(Plugin& plugin) noexcept {
  const SoundParameters& base = sound(plugin);
  // The count before the offsets: a replacement between the two is taken at the next slice.
  m_offsetsRegion = m_current.region;
  m_offsetsReplaced = m_current.region ? m_current.region->offsetsChanges() : 0;
  const SoundParameterOffsets* o = m_current.region ? m_current.region->soundOffsets() : nullptr;
  m_soundChanges = base.modCount();
  m_offsets = o ? o : &noOffsets;
  m_offsetChanges = m_offsets->modCount();
  m_useRegionSound = false;
  if (o) {
    m_regionSound.assignValues(base);
    // An offset without a value: the sound as it is.
    m_useRegionSound = m_regionSound.addOffsets(*o);
  }
  const SoundParameters& sp = m_useRegionSound ? m_regionSound : base;
  // No send: every destination -1, all bits set, which their AND keeps only then.
  std::int32_t noSends = -1;
  for (const auto& send : sp.sends) noSends &= send.dest;
  const bool fusable = sp.filter1.type != KVPlug::Filters::Biquad::Type::Off &&
                       sp.filter2.type == KVPlug::Filters::SvfLTP::Type::Off &&
                       sp.filterRouting == SoundParameters::FilterRoute::Serial && noSends == -1;
  m_fusable = std::uint8_t((m_fusable & hasInsertBit) | (fusable ? soundFusable : 0));
  // The mix's key holds no word of the sound's pan and fader: it is let go with them.
  m_fusedMemo.mixKey[0] = 0;
  m_soundPan = sp.pan;
  // Seeds of the sums: loadSound's touch of the modulators lets the light slices' flag go.
  m_soundPwm = sp.pwm;
  m_soundBalance = clamp2(sp.filterBalance);
  m_soundDepth = sp.unisonDepth;
  m_soundVolume = sp.volume;
  loadSound(plugin, sp, base);
  return sp;
}

bool Voice::soundChanged(const Plugin& plugin) const noexcept {
  const SoundParameterOffsets* o = m_current.region ? m_current.region->soundOffsets() : nullptr;
  const SoundParameterOffsets* held = m_offsets == &noOffsets ? nullptr : m_offsets;
  return sound(plugin).modCount() != m_soundChanges || o != held || (o && o->modCount() != m_offsetChanges);
}

void Voice::loadSound(Plugin& plugin, const SoundParameters& sp, const SoundParameters& base) noexcept {
  const double sr = plugin.context.sampleRate;
  const float sourceTempo = m_current.source ? m_current.source->tempo() : 0.0f;
  m_bpmRatio = sourceTempo > 0 && plugin.context.tempo > 0 ? float(std::log2(plugin.context.tempo / sourceTempo)) : 0.0f;
  m_life.aeg.load(sp.aeg, sr);
  // A running stage is set up again from where it stands: the blocks it is owed first.
  payEnvelopes();
  for (std::size_t i = 0; i < 2; ++i) m_life.env[i].load(sp.env[i], sr);
  m_life.heldEnvs = 0;
  const KVPlug::Modulation::LFO::Timing t{sr, plugin.context.tempo > 0 ? plugin.context.tempo : 120, 0, 0, false};
  touchModulators();
  for (std::size_t i = 0; i < 2; ++i) m_lfo[i].load(sp.lfo[i], t);
  for (std::size_t i = 0; i < 3; ++i) m_seq[i].load(sp.seq[i], base.seq[i].steps, t);
  KVPlug::Filters::Biquad::Params f1;
  f1.cutoff = sp.filter1.cutoff;
  f1.resonance = sp.filter1.resonance;
  f1.drive = sp.filter1.drive;
  f1.type = sp.filter1.type;
  f1.poles = sp.filter1.slope;
  m_filter1.set(f1);
  m_plan.poles = f1.poles;
  // The fused filter's key does not compare the fields set here: it is let go with them.
  letFilterKeyGo();
  KVPlug::Filters::SvfLTP::Params f2;
  f2.cutoff = sp.filter2.cutoff;
  f2.resonance = sp.filter2.resonance;
  f2.drive = sp.filter2.drive;
  f2.type = sp.filter2.type;
  f2.slope = sp.filter2.slope;
  m_filter2.set(f2);
}

bool Voice::start(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note,
                  std::int8_t pitchOffset, std::uint8_t triggerKey, std::uint64_t serial, bool force) {
  allocateScratch(plugin);
  const Started s = startNote(plugin, strip, layer, region, note, pitchOffset, triggerKey, serial, force, false);
  if (s == Started::WithoutInsert) makeInsert(plugin, sound(plugin));
  return s != Started::No;
}

bool Voice::startPrepared(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note,
                          std::int8_t pitchOffset, std::uint8_t triggerKey, std::uint64_t serial, bool force) noexcept {
  const Started s = startNote(plugin, strip, layer, region, note, pitchOffset, triggerKey, serial, force, false);
  if (s != Started::WithoutInsert) return s == Started::Yes;
  stop(plugin);  // a note without its insert would sound wrong
  return false;
}

bool switcherConditions(const KeySwitch& ks, const SwitcherInput& in) noexcept {
  if (ks.randHi > ks.randLo && !(in.random >= ks.randLo && in.random < ks.randHi)) return false;
  if (ks.seqLength != 0 && ks.seqPos != 0) {
    // Counter 0 comes after 255: it is the step before step 1.
    const std::uint32_t c = in.counter;
    if ((c - 1u) % ks.seqLength + 1u != ks.seqPos) return false;
  }
  if (ks.bpmHi > ks.bpmLo && !(in.tempo >= double(ks.bpmLo) && in.tempo < double(ks.bpmHi))) return false;
  const KVPlug::InstrumentChannels::Channel& ch = *in.channel;
  if (ks.keyLo >= 0 && ks.keyHi >= 0) {
    const auto inside = [&](int k) { return k >= ks.keyLo && k <= ks.keyHi; };
    if (ks.keyDown >= 0 && inside(ks.keyDown) && ch.keys[std::size_t(ks.keyDown)].velocity == 0) return false;
    if (ks.keyUp >= 0 && inside(ks.keyUp) && ch.keys[std::size_t(ks.keyUp)].velocity != 0) return false;
    if (ks.keyLoLast >= 0 && ks.keyHiLast >= 0 && inside(ks.keyLoLast) && inside(ks.keyHiLast)) {
      int last = ch.newestStruck(ks.keyLo, ks.keyHi);
      if (last == KVPlug::InstrumentChannels::Channel::noKey) last = ks.keyDefault >= 0 && inside(ks.keyDefault) ? ks.keyDefault : -1;
      if (last < ks.keyLoLast || last > ks.keyHiLast) return false;
    }
  }
  if (ks.keyPrev >= 0) {
    const int previous = ch.lastKey >= 0 ? ch.keys[std::size_t(ch.lastKey)].previous : -1;
    if (previous != ks.keyPrev) return false;
  }
  return true;
}

std::uint8_t roundRobinCounter(RRSource source, const SourceMapping& region, const Layer& layer,
                               const ChannelStrip& strip, const KVPlug::InstrumentChannels::Channel& ch,
                               std::uint8_t key) noexcept {
  switch (source) {
  case RRSource::Group: return layer.triggerCounter;
  case RRSource::Program: return strip.noteCounter;
  case RRSource::MIDI: return ch.keys[key & 0x7F].repeats;
  case RRSource::Default:
  case RRSource::Region: break;
  }
  return region.triggerCounter;
}

bool Voice::testSwitcher(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region,
                         Midi::Note note) noexcept {
  const KeySwitch* ks = layer.switcher();
  if (!ks || !ks->enabled) return true;
  const KVPlug::InstrumentChannels::Channel& ch = plugin.channelState(std::uint8_t(strip.channel));
  const auto key = std::uint8_t(note.key < 0 ? 0 : note.key);
  SwitcherInput in;
  in.channel = &ch;
  in.random = plugin.noteRandom;
  in.tempo = plugin.context.tempo;
  in.counter = roundRobinCounter(ks->roundRobinSource, region, layer, strip, ch, key);
  if (!switcherConditions(*ks, in)) return false;
  if (ks->source == Modulation::Source{}) return true;
  Voice& v = plugin.switcherVoice();
  v.stop(plugin);
  const StopOnExit stopped{&v, plugin};
  if (v.startNote(plugin, strip, layer, region, note, 0, key, 0, true, true) != Started::Yes) return false;
  // The switcher's curve is the linear one: -1..1 onto 0..127.
  const float x = std::round((v.switcherSourceValue(plugin, ks->source) + 1.0f) * 0.5f * 127.0f);
  return x >= float(ks->rangeLo) && x <= float(ks->rangeHi);
}

float Voice::switcherSourceValue(const Plugin& plugin, Modulation::Source s) noexcept {
  settleModulators();
  payEnvelopes();
  const float* live = liveSource(s);
  float v = live ? *live : sourceValue(s);
  if (!plugin.isSourceBipolar(s)) v = 2.0f * v - 1.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

Voice::Started Voice::startNote(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region,
                                Midi::Note note, std::int8_t pitchOffset, std::uint8_t triggerKey,
                                std::uint64_t serial, bool force, bool test) noexcept {
  if (!scratchReady(plugin)) return Started::No;
  // A note ended but for the rest of its last control block is over.
  if (!m_life.running() || m_life.startDelay > 0) stop(plugin);
  const KVPlug::DSPContext& ctx = plugin.context;

  Playing p;
  p.strip = &strip;
  p.programRange = strip.programBounds();
  p.layer = &layer;
  p.region = &region;
  p.channel = strip.channel;
  p.key = std::uint8_t(note.key < 0 ? 0 : note.key);
  p.velocity = std::uint8_t(note.velocity < 0 ? 0 : note.velocity);
  p.pitchOffset = pitchOffset;
  p.triggerKey = triggerKey;
  const std::uint8_t key = playedKey(note.key, strip.transpose);
  const Midi::Note played{std::int8_t(key), note.velocity};
  // A wave matrix picks its cell only once the note's modulators run (below).
  p.source = &region.source();

  const bool running = m_life.aeg.stage >= 1 && m_life.aeg.stage <= 3;
  const bool retrigger = !(running && layer.polyMode != Layer::PolyMode::Poly && layer.chokeGroup == 0 &&
                           layer.playMode == Layer::PlayMode::Normal);
  const bool continued = running && layer.polyMode != Layer::PolyMode::Poly && m_current.strip == &strip &&
                         m_current.layer == &layer && plugin.canContinue(*this, p);
  if (running && !continued && !force) {
    queueBehindFade(ctx, p, serial);
    return Started::No;
  }

  const OscillatorSource* oldSource = m_current.source;
  const OscillatorSource::Tuning oldTuning = m_tuningNow;
  takeUp(plugin, p, serial);

  const SoundParameters& base = sound(plugin);
  const VelocityCurve* curve = base.velocityCurve ? base.velocityCurve.get()
                               : strip.velocityCurve ? strip.velocityCurve.get()
                                                     : plugin.defaultVelocityCurve.get();
  const SoundParameters* sp = &applySound(plugin);
  setKeySources(key, p.velocity, curve, layer.bounds(), strip.bounds());
  bindModulation(ctx, *sp, layer.modulation(), retrigger);
  // A continued note keeps its filters' state.
  if (!continued) resetFilters(*sp);
  if (test) return Started::Yes;

  // The source that plays: a wave-matrix region picks its cell from this note's modulation
  // values and round-robin counters.
  m_life.flags &= std::uint8_t(~VoiceLife::Continued);
  {
    const auto value = [this, &plugin](Modulation::Source s) { return switcherSourceValue(plugin, s); };
    const auto count = [this, &plugin](RRSource rr, std::uint8_t own) -> std::uint8_t {
      if (rr == RRSource::Default) return own;
      return roundRobinCounter(rr, *m_current.region, *m_current.layer, *m_current.strip,
                               plugin.channelState(std::uint8_t(m_current.strip->channel)), m_current.key);
    };
    SourceChoice choice;
    choice.modulation = value;
    choice.count = count;
    p.source = m_current.source = &region.sourceFor(choice, played);
  }

  const OscillatorSource::Tuning tuning = p.source->tuning(played, 0);
  const float scale = tuning.root < 0 ? 0.0f : float(layer.scale);
  setPitch(plugin, key, tuning, scale);
  setLevels(ctx, region.gain(played) * p.source->level[0], p.source->pan[0], *sp, curve, continued, retrigger);
  setGlide(plugin, *sp, tuning, scale, oldSource, oldTuning, retrigger);
  // What the control blocks' velocity and glide steps add: both stand until the next note.
  m_velocityAim = (1 - m_velocityCoef) * m_velocityTarget;
  m_glideAim = (1 - m_glideCoef) * m_glideTarget;
  m_settledCells = 0;
  updateTuning();
  if (retrigger) resetMix(*sp, strip.isMuted());

  const Quality quality = plugin.forcedQuality != Quality::Default
                              ? plugin.forcedQuality
                              : effectiveQuality({layer.quality, strip.effectiveQuality(), plugin.defaultQuality()});
  m_unisonCount = unisonCount(float(sp->unison) + m_noteOn[3]);
  keepLone();
  m_unisonPanSmooth.fill(0.0f);
  if (retrigger) startOscillators(plugin, *sp, key, quality, oldSource);
  else followPitchRow();
  if (!m_slots[0].isActive()) {
    stop(plugin);
    return Started::No;
  }

  m_life.startDelay = std::int32_t(std::min<std::int64_t>(startDelaySamples(sp->delay + m_noteOn[1], ctx.sampleRate),
                                                           std::int64_t(INT32_MAX)));
  if (m_life.startDelay > 0) m_life.flags |= VoiceLife::Delayed;
  m_life.flags &= std::uint8_t(~(VoiceLife::Sustain | VoiceLife::Sostenuto | VoiceLife::NoteOff));
  setHoldMode(layer.playMode);
  // The layer's own insert, never a region copy's clone.
  if (!continued && !takeReadyInsert(plugin, base)) return Started::WithoutInsert;
  return Started::Yes;
}

void Voice::queueBehindFade(const KVPlug::DSPContext& ctx, const Playing& p, std::uint64_t serial) noexcept {
  m_next = p;
  m_pending = true;
  m_nextSerial = serial;
  startFade(ctx);
}

void Voice::takeUp(Plugin& plugin, const Playing& p, std::uint64_t serial) noexcept {
  m_current = p;
  m_muteField = p.strip ? p.strip->muteField() : nullptr;
  // The fused plan's reads of the strip and layer were of the last note's.
  letStripGo();
  m_channelRecord = &static_cast<const KVPlug::InstrumentChannels&>(plugin).channel(std::uint8_t(p.channel));
  const void* const word = p.layer ? p.layer->soundWord() : nullptr;
  m_soundWord = word ? word : &noSoundWord;
  (void)soundAsked(plugin);
  // The slice's region gain is for the note it was made for.
  m_gainRegion = nullptr;
  m_noteEdits = noEdits;
  m_plugin = &plugin;
  m_serial = serial;
  m_life.fadeOut = m_life.fadeIn = 0;
  m_life.flags &= std::uint8_t(~VoiceLife::FadePending);
  m_pending = false;
}

void Voice::setKeySources(std::uint8_t key, std::uint8_t velocity, const VelocityCurve* curve,
                          const Midi::Bounds& layerRange, const Midi::Bounds& stripRange) noexcept {
  // A range of one key or velocity maps it to 0.
  const auto over = [](int v, int low, int high) {
    return high > low ? std::clamp(float(v - low) / float(high - low), 0.0f, 1.0f) : 0.0f;
  };
  const auto curved = [curve](float x) { return curve ? lookup(*curve, x) : x; };
  const Midi::Bounds& lb = layerRange;
  const Midi::Bounds& sb = stripRange;
  m_keySource = float(key) / 127.0f;
  m_keyLayer = over(key, lb.low.key, lb.high.key);
  m_keyStrip = over(key, sb.low.key, sb.high.key);
  m_velocitySource = curved(float(velocity) / 127.0f);
  m_velocityLayer = curved(over(velocity, lb.low.velocity, lb.high.velocity));
  m_velocityStrip = curved(over(velocity, sb.low.velocity, sb.high.velocity));
}

void Voice::bindModulation(const KVPlug::DSPContext& ctx, const SoundParameters& sp, const Modulation::Entry* rows,
                           bool retrigger) noexcept {
  payEnvelopes();
  m_noteOn.fill(0.0f);
  m_accum.fill(0.0f);
  m_accum[1] = sp.pwm;
  // Rows latch and read the modulators' outputs from here; only those read make them.
  settleModulators();
  if (rows) {
    m_matrix.bind(rows, *this);
    m_matrix.bindNoteStart(rows, *this);
  } else {
    m_matrix = VoiceMatrix{};
  }
  for (auto& l : m_lfo) l.unread = true;
  for (auto& q : m_seq) q.unread = true;
  for (std::size_t i = 0; i < m_matrix.controllerEnd(); ++i) {
    const VoiceModEntry& e = m_matrix.entry(i);
    for (const float* read : {e.source, e.via}) {
      for (auto& l : m_lfo) l.unread = l.unread && read != &l.output;
      for (auto& q : m_seq) q.unread = q.unread && read != &q.output;
    }
  }
  m_panModulated = false;
  for (std::size_t i = 0; i < m_matrix.staticEnd(); ++i) m_panModulated |= m_matrix.entry(i).dest == &m_accum[19];
  bindControlBlocks();
  if (!retrigger) return;
  // A new grid of control blocks from the note's start.
  m_blockLeft = 0;
  m_matrix.first();
  m_life.aeg.trigger(true);
  for (auto& e : m_life.env) e.trigger(true);
  const KVPlug::Modulation::LFO::Timing t{ctx.sampleRate, ctx.tempo > 0 ? ctx.tempo : 120, 0, 0, false};
  for (std::size_t i = 0; i < 2; ++i) m_lfo[i].trigger(sp.lfo[i], t, nullptr);
  for (std::size_t i = 0; i < 3; ++i) m_seq[i].trigger(sp.seq[i], t, nullptr);
}

void Voice::settleModulators() noexcept {
  touchModulators();
  for (auto& l : m_lfo) l.settle();
  for (auto& q : m_seq) q.settle();
}

void Voice::resetFilters(const SoundParameters& sp) noexcept {
  m_filter1.reset(0, 0, 0);
  m_filter2.reset(0, 0, 0);
  m_balance = sp.filterBalance;
}

void Voice::setPitch(const Plugin& plugin, std::uint8_t key, const OscillatorSource::Tuning& tuning,
                     float scale) noexcept {
  // In cents from the source's root. The tuning client retunes the key as received, before
  // the strip's transpose.
  m_tuningNow = {tuning.root, tuning.fine};
  const auto retune = float(plugin.tuningRetune(m_current.key, m_current.strip->channel));
  m_glideTarget =
      OMEngine::targetPitch(key, tuning.root, scale, retune, float(tuning.fine), float(m_current.pitchOffset));
  m_microTuning = scale * retune;
}

void Voice::setLevels(const KVPlug::DSPContext& ctx, float regionLevel, float regionPan, const SoundParameters& sp,
                      const VelocityCurve* curve, bool continued, bool retrigger) noexcept {
  m_levelTarget = std::clamp(regionLevel, 0.0f, 64.0f);
  m_levelAim = m_levelTarget / 7.0f;
  // The slice makes its own again: a start's key is not clamped as the slice's is.
  m_gainRegion = nullptr;
  m_noteEdits = noEdits;
  m_panTarget = regionPan;
  m_velocityTarget = velocityGain(m_current.velocity, sp.velocityOffset, sp.velocity, curve);
  if (continued) {
    m_velocityCoef = float(std::exp(-2010.6192683369056 / ctx.sampleRate));
  } else {
    m_velocityCoef = 0;
    m_velocityGain = m_velocityTarget;
  }
  if (retrigger) {
    m_level = m_levelTarget;
    m_pan = m_panTarget;
  }
}

void Voice::setGlide(const Plugin& plugin, const SoundParameters& sp, const OscillatorSource::Tuning& tuning,
                     float scale, const OscillatorSource* oldSource, const OscillatorSource::Tuning& oldTuning,
                     bool retrigger) noexcept {
  // At once without a time; a legato note glides from where the pitch stands, re-based to the
  // new source's root.
  const ChannelStrip& strip = *m_current.strip;
  const float n = scale;
  const float glideMs = std::clamp(sp.glide + m_noteOn[2], 0.0f, 100000.0f);
  const std::int64_t us = std::int64_t(glideMs * 1000.0f);
  const int from = us <= 0 || !retrigger ? -1
                   : glideStartKey(plugin.channelState(std::uint8_t(strip.channel)), sp.glideMode,
                                   m_current.layer->notePrio, m_current.key);
  if (us <= 0 || (retrigger && from < 0) || (!retrigger && !oldSource)) {
    m_glideCurrent = m_glideTarget;
    m_glideCoef = 0.99f;
    return;
  }
  if (!retrigger) {
    m_glideCurrent = m_glideCurrent - (float(oldTuning.fine) - n * float(oldTuning.root)) +
                     (float(tuning.fine) - n * float(tuning.root));
  } else {
    // From the start key as it would play now, retuned by whole semitones only.
    const std::uint8_t s = playedKey(from, strip.transpose);
    const auto r = std::trunc(plugin.tuningRetune(s, strip.channel));
    m_glideCurrent =
        OMEngine::targetPitch(s, tuning.root, n, float(r), float(tuning.fine), float(m_current.pitchOffset));
  }
  m_glideCoef = float(std::exp(-201.06192982974676 / (double(us) * 1e-6 * plugin.context.sampleRate)));
}

void Voice::resetMix(const SoundParameters& sp, bool muted) noexcept {
  const Layer& layer = *m_current.layer;
  const ChannelStrip& strip = *m_current.strip;
  m_groupVolume.current = m_groupVolume.target = muted ? 0.0f : sp.volume * layer.volume;
  m_constPan = 0;
  m_panSmoother.current = m_panSmoother.target = std::clamp(sp.pan + layer.pan + m_panTarget, -1.0f, 1.0f);
  m_stripVolume = muted ? 0.0f : strip.volume;
  m_stripPan = strip.pan;
  for (std::size_t k = 0; k < 3; ++k) {
    m_groupSend[k] = sp.sends[k].level;
    m_stripSend[k] = strip.sends[k].level;
  }
}

void Voice::startOscillators(Plugin& plugin, const SoundParameters& sp, std::uint8_t key, Quality quality,
                             const OscillatorSource* oldSource) noexcept {
  m_sampleCounter = 0;
  for (auto& s : m_slots) s.reset();
  letGoLoneKernel();
  const Playing& p = m_current;
  Oscillator::Trigger t;
  t.key = key;
  t.velocity = p.velocity;
  t.quality = std::uint8_t(quality);
  t.reverse = p.source->reverse() ? 1 : 0;
  t.startOffset = modulateStart(sp.start, m_noteOn[0]);
  if (!m_osc || !oldSource || !oldSource->sameSource(*p.source)) m_osc = plugin.createOscillator(*this, p, t);
  keepLight();
  m_ramOsc = KVPlug::Synth::RamSampleOscillator::rendersAtOnce(m_osc);
  keepLone();
  // The unison voice's detuned pitch (a lone voice's is the pitch itself), and the pulse width
  // and loop inputs from their block arrays.
  m_pitchRow = pitchRowFor(m_unisonCount);
  const Oscillator::InputBinding inputs[] = {
      {"pitch", &m_initialPitch, m_blocks.data() + m_pitchRow * m_blockStride + 1},
      {"pwm", &m_accum[1], m_blocks.data() + 1 * m_blockStride + 1},
      {"loop_start", &m_accum[2], m_blocks.data() + 2 * m_blockStride + 1},
      {"loop_end", &m_accum[3], m_blocks.data() + 3 * m_blockStride + 1},
      {"loop_dir", &m_accum[4], m_blocks.data() + 4 * m_blockStride + 1},
  };
  // Unison voice u starts u + 1 shares of the unison start after the start.
  const KVPlug::StartOffset::Value share = shareOf(modulateStart(sp.unisonStart, m_noteOn[4]), m_unisonCount);
  for (std::size_t u = 0; u < m_unisonCount; ++u) {
    if (!m_osc) break;
    t.startOffset = m_osc->startOffset(t, t.startOffset, share);
    m_osc->init(plugin.context, m_slots[u], t);
    m_osc->connectInputs(m_slots[u], inputs, std::size(inputs));
  }
}

void Voice::followPitchRow() noexcept {
  const std::size_t row = pitchRowFor(m_unisonCount);
  if (row == m_pitchRow) return;
  // The plays go on: only where their pitch input reads from moves, not its value.
  const float* const from = m_blocks.data() + m_pitchRow * m_blockStride + 1;
  const float* const to = m_blocks.data() + row * m_blockStride + 1;
  for (auto& slot : m_slots)
    for (const float*& buffer : slot.inputBuffers)
      if (buffer == from) buffer = to;
  m_pitchRow = row;
}

void Voice::setHoldMode(Layer::PlayMode mode) noexcept {
  const auto hold = mode == Layer::PlayMode::Oneshot   ? VoiceAmpEnvelope::Oneshot
                    : mode == Layer::PlayMode::Trigger ? VoiceAmpEnvelope::Trigger
                                                       : VoiceAmpEnvelope::Normal;
  m_life.aeg.setHoldMode(hold);
  payEnvelopes();
  for (auto& e : m_life.env) e.passSustain = hold != VoiceAmpEnvelope::Normal;
}

bool Voice::takeReadyInsert(Plugin& plugin, const SoundParameters& base) noexcept {
  plugin.releaseInsert({std::move(m_insert), std::move(m_insertUnit)});
  m_fusable &= std::uint8_t(~hasInsertBit);
  if (base.insert.isEmpty()) return true;
  Plugin::SendProcessor ready = plugin.readyInsertProcessor(base.insert.unit());
  if (!ready.processor) return false;
  m_insert = std::move(ready.processor);
  m_insertUnit = std::move(ready.unit);
  if (m_insert) m_fusable |= hasInsertBit;
  return true;
}

void Voice::makeInsert(Plugin& plugin, const SoundParameters& base) {
  if (base.insert.isEmpty()) return;
  StopOnExit stopped{this, plugin};
  Plugin::SendProcessor made = plugin.insertProcessor(base.insert.unit());
  m_insert = std::move(made.processor);
  m_insertUnit = std::move(made.unit);
  m_fusable = std::uint8_t((m_fusable & ~hasInsertBit) | (m_insert ? hasInsertBit : 0));
  stopped.voice = nullptr;
}

void Voice::release(Plugin& plugin) noexcept {
  if (isReleased()) return;
  m_life.flags |= VoiceLife::NoteOff;
  if (m_current.layer && m_current.layer->polyMode != Layer::PolyMode::Poly && returnToHeldKey(plugin)) {
    m_life.flags &= std::uint8_t(~VoiceLife::NoteOff);
    return;
  }
  // Their release starts where they stand.
  payEnvelopes();
  m_life.noteOff(plugin.controller(m_current.channel, 64));
  if (m_life.aeg.stage == 4) reportRelease(plugin);
}

bool Voice::returnToHeldKey(Plugin& plugin) noexcept {
  if (!m_current.strip || !m_current.region) return false;
  ChannelStrip& strip = *m_current.strip;
  Layer& layer = *m_current.layer;
  const KVPlug::InstrumentChannels::Channel& ch = plugin.channelState(std::uint8_t(strip.channel));
  const Midi::Note own{std::int8_t(playedKey(m_current.key, strip.transpose)), std::int8_t(m_current.velocity)};
  // The held key plays the region in the same place among its matches as this voice's region.
  const std::size_t position = layer.regionPosition(*m_current.region, own);
  const auto tryKey = [&](std::uint8_t k) noexcept {
    if (k == m_current.key) return false;
    const auto velocity = std::int8_t(ch.keys[k].velocity);
    const Midi::Note note{std::int8_t(playedKey(k, strip.transpose)), velocity};
    if (!strip.accepts(note)) return false;
    std::size_t cursor = 0;
    for (std::size_t skip = position > 1 ? position - 1 : 0; skip > 0; --skip)
      if (!layer.findRegion(note, cursor)) return false;
    const KeySwitch* ks = layer.switcher();
    const bool switcher = ks && ks->enabled;
    while (SourceMapping* region = layer.findRegion(note, cursor)) {
      if (switcher && !testSwitcher(plugin, strip, layer, *region, {std::int8_t(k), velocity})) continue;
      // What could not start has ended the note.
      startPrepared(plugin, strip, layer, *region, {std::int8_t(k), velocity}, std::int8_t(ch.keys[k].tag), k,
                    m_serial);
      return true;
    }
    return false;
  };
  constexpr std::uint8_t none = KVPlug::InstrumentChannels::Channel::noKey;
  switch (layer.notePrio) {
  case Layer::NotePrio::Last:
    for (std::uint8_t k = ch.newestHeld(); k != none; k = ch.newestHeld(0, 127, k))
      if (tryKey(k)) return true;
    break;
  case Layer::NotePrio::Lowest:
    for (std::uint8_t k = ch.lowestHeld(); k != none; k = k == 127 ? none : ch.lowestHeld(k + 1))
      if (tryKey(k)) return true;
    break;
  case Layer::NotePrio::Highest:
    for (std::uint8_t k = ch.highestHeld(); k != none; k = k == 0 ? none : ch.highestHeld(0, k - 1))
      if (tryKey(k)) return true;
    break;
  }
  return false;
}

void Voice::enterRelease(Plugin& plugin) noexcept {
  if (isReleased()) return;
  payEnvelopes();
  m_life.enterRelease();
  reportRelease(plugin);
}

void Voice::reportRelease(Plugin& plugin) noexcept {
  if (!m_current.source) return;
  for (std::size_t u = 0; u < m_unisonCount; ++u) plugin.oscillatorStarted(*this, m_slots[u], *m_current.source, false);
  // The hook may start the play again.
  letGoLoneKernel();
}

// A pedal coming up runs the note-off again, so a mono layer may return to a held key.
void Voice::setSustain(Plugin& plugin, bool held) noexcept {
  if (held) m_life.flags |= VoiceLife::Sustain;
  else m_life.flags &= std::uint8_t(~VoiceLife::Sustain);
  if (!held && m_life.has(VoiceLife::NoteOff) && m_life.fadeOut == 0) release(plugin);
}

void Voice::setSostenuto(Plugin& plugin, bool held) noexcept {
  if (held) m_life.flags |= VoiceLife::Sostenuto;
  else m_life.flags &= std::uint8_t(~VoiceLife::Sostenuto);
  if (!held && m_life.has(VoiceLife::NoteOff) && m_life.fadeOut == 0) release(plugin);
}

void Voice::choke(Plugin& plugin) noexcept {
  const std::int32_t ms = m_current.layer ? m_current.layer->chokeFadeout : 0;
  if (!m_life.running() || ms == 0) return stop(plugin);
  payEnvelopes();
  m_life.choke(ms, plugin.context.sampleRate);
}

void Voice::startFade(const KVPlug::DSPContext& context, std::optional<std::int32_t> length) noexcept {
  m_life.startFade(context.sampleRate, length);
}

void Voice::stop(Plugin& plugin) noexcept {
  if (m_tailQueued) flushTails();
  // Reset, the envelopes are owed nothing.
  m_envOwed = 0;
  m_life.stop();
  m_blockLeft = 0;
  if (m_index != -1 && m_current.layer) plugin.voiceStopped(*this);
  for (auto& s : m_slots) s.reset();
  letGoLoneKernel();
  m_osc = nullptr;
  m_lightKept = false;
  m_ramOsc = nullptr;
  keepLone();
  // Freed off the audio thread.
  plugin.releaseInsert({std::move(m_insert), std::move(m_insertUnit)});
  m_fusable &= std::uint8_t(~hasInsertBit);
  m_pending = false;
  m_life.flags &= std::uint8_t(~VoiceLife::FadePending);
}

} // namespace OMEngine
