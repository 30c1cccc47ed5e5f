#include <omengine/voice.h>

#include <omengine/plugin.h>

#include <omengine/voicestart.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OM_TAIL_LANES 1
#endif

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;

namespace {

constexpr std::size_t slotCount = 25;   // accumulator slots with block arrays
constexpr std::size_t unisonPitch = 25;  // the detuned pitch one unison voice plays
constexpr std::size_t levelSlot = 23, ampSlot = 24;

// Slots 0 to slotCount - 1 to 0 in four-float stores: as a fill, GCC makes a rep stos of it,
// whose start-up costs more than the stores.
void clearSlots(std::array<float, blockSlots>& a) noexcept {
  using Four = float __attribute__((vector_size(16), aligned(4)));
  constexpr Four zero{};
  static_assert(slotCount % 4 == 1 && slotCount <= blockSlots);
  for (std::size_t s = 0; s + 4 <= slotCount; s += 4) std::memcpy(a.data() + s, &zero, sizeof zero);
  a[slotCount - 1] = 0;
}

// Position gains of unison voice u of n.
constexpr float unisonGain[7][6] = {
    {},
    {1.0f},
    {0.8f, 0.8f},
    {0.1f, 0.9f, 0.1f},
    {0.1f, 0.5f, 0.9f, 0.5f},
    {0.1f, 0.5f, 0.9f, 0.5f, 0.1f},
    {0.1f, 0.36666667f, 0.6333333f, 0.9f, 0.6333333f, 0.36666667f},
};

inline float clamp01(float x) noexcept { return x < 0 ? 0 : x > 1 ? 1 : x; }

// f(std::integral_constant<int, n>) for n from 0 to 5.
template <typename F>
void withCount(int n, F&& f) noexcept {
  switch (n) {
  case 0: f(std::integral_constant<int, 0>{}); break;
  case 1: f(std::integral_constant<int, 1>{}); break;
  case 2: f(std::integral_constant<int, 2>{}); break;
  case 3: f(std::integral_constant<int, 3>{}); break;
  case 4: f(std::integral_constant<int, 4>{}); break;
  default: f(std::integral_constant<int, 5>{}); break;
  }
}

// Adds the voice into a bus at `offset`, sample i weighed by gain(i): mono into every channel,
// stereo into mono as the mean, stereo into stereo side by side.
template <typename Gain>
void addInto(const Plugin::Bus& bus, float* const* work, std::uint8_t channels, std::int32_t offset,
             std::int32_t frames, Gain&& gain) noexcept {
  if (bus.channels == 0 || !bus.buffers) return;
  // Each case a plain loop.
  float* l = bus.buffers[0] + offset;
  float* r = bus.channels > 1 ? bus.buffers[1] + offset : nullptr;
  const float* w0 = work[0];
  const float* w1 = work[1];
  if (channels == 1 && r) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const float g = gain(i);
      l[i] += g * w0[i];
      r[i] += g * w0[i];
    }
  } else if (channels == 1) {
    for (std::int32_t i = 0; i < frames; ++i) l[i] += gain(i) * w0[i];
  } else if (!r) {
    for (std::int32_t i = 0; i < frames; ++i) l[i] += gain(i) * (w0[i] + w1[i]) * 0.5f;
  } else {
    for (std::int32_t i = 0; i < frames; ++i) {
      const float g = gain(i);
      l[i] += g * w0[i];
      r[i] += g * w1[i];
    }
  }
}

// A start offset shared out among n unison voices, in its own unit.
KVPlug::StartOffset::Value shareOf(const KVPlug::StartOffset::Value& v, std::size_t n) {
  using V = KVPlug::StartOffset::Value;
  switch (v.index()) {
  case 0: return V(std::in_place_index<0>, std::get<0>(v) / float(n));
  case 1: return V(std::in_place_index<1>, std::get<1>(v) / float(n));
  case 2: return V(std::in_place_index<2>, std::get<2>(v) / float(n));
  case 3: return V(std::in_place_index<3>, std::get<3>(v) / std::uint32_t(n));
  default: throw std::bad_variant_access();
  }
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

Voice::Voice(std::int64_t index) : m_index(index) {}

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

void Voice::allocateScratch(Plugin& plugin) {
  const std::size_t frames = std::size_t(std::clamp<std::int32_t>(plugin.context.maxBlockSize, 1, maxSlice));
  // The rows take the stride the longest slice needs, no more: the ones a slice writes then share
  // their pages and lines with the next voice's instead of each voice's sitting apart in a
  // block sized for the longest slice of all.
  const std::size_t stride = m_osc ? m_blockStride : (frames + controlBlock - 1) / controlBlock + 1;
  if (m_blocks.size() < (slotCount + 1) * stride) m_blocks.assign((slotCount + 1) * stride, 0.0f);
  if (frames == m_scratchFrames) return;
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
}

const SoundParameters& Voice::sound(const Plugin& plugin) const noexcept {
  const SoundParameters* sp = m_current.layer ? m_current.layer->soundParameters() : nullptr;
  return sp ? *sp : plugin.defaultSound();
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
  if (Modulation::isXControl(s)) {
    try {
      return plugin.xControlValue(ch, Modulation::xControlIndex(s));
    } catch (...) {
      return 0.0f;
    }
  }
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

const SoundParameters& Voice::applySound(Plugin& plugin) {
  const SoundParameters& base = sound(plugin);
  const SoundParameterOffsets* o = m_current.region ? m_current.region->soundOffsets() : nullptr;
  m_soundChanges = base.modCount();
  m_offsets = o;
  m_offsetChanges = o ? o->modCount() : 0;
  m_useRegionSound = false;
  if (o) {
    m_regionSound.assignValues(base);
    m_regionSound.applyOffsets(*o);
    m_useRegionSound = true;
  }
  const SoundParameters& sp = m_useRegionSound ? m_regionSound : base;
  loadSound(plugin, sp, base);
  return sp;
}

bool Voice::soundChanged(const Plugin& plugin) const noexcept {
  const SoundParameterOffsets* o = m_current.region ? m_current.region->soundOffsets() : nullptr;
  return sound(plugin).modCount() != m_soundChanges || o != m_offsets || (o && o->modCount() != m_offsetChanges);
}

void Voice::publishShown() noexcept {
  const Layer* layer = m_current.layer;
  m_shownSound = isActive() && layer ? layer->soundParameters() : nullptr;
}

void Voice::loadSound(Plugin& plugin, const SoundParameters& sp, const SoundParameters& base) noexcept {
  const double sr = plugin.context.sampleRate;
  const float sourceTempo = m_current.source ? m_current.source->tempo() : 0.0f;
  m_bpmRatio = sourceTempo > 0 && plugin.context.tempo > 0 ? float(std::log2(plugin.context.tempo / sourceTempo)) : 0.0f;
  m_life.aeg.load(sp.aeg, sr);
  for (std::size_t i = 0; i < 2; ++i) m_life.env[i].load(sp.env[i], sr);
  const KVPlug::Modulation::LFO::Timing t{sr, plugin.context.tempo > 0 ? plugin.context.tempo : 120, 0, 0, false};
  for (std::size_t i = 0; i < 2; ++i) m_lfo[i].load(sp.lfo[i], t);
  for (std::size_t i = 0; i < 3; ++i) m_seq[i].load(sp.seq[i], base.seq[i].steps, t);
  KVPlug::Filters::Biquad::Params f1;
  f1.cutoff = sp.filter1.cutoff;
  f1.resonance = sp.filter1.resonance;
  f1.drive = sp.filter1.drive;
  f1.type = sp.filter1.type;
  f1.poles = sp.filter1.slope;
  m_filter1.set(f1);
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
  return startNote(plugin, strip, layer, region, note, pitchOffset, triggerKey, serial, force, false);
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

bool Voice::testSwitcher(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note) {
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
  bool admitted = false;
  try {
    v.startNote(plugin, strip, layer, region, note, 0, key, 0, true, true);
    // The switcher's curve is the linear one: -1..1 onto 0..127.
    const float x = std::round((v.switcherSourceValue(plugin, ks->source) + 1.0f) * 0.5f * 127.0f);
    admitted = x >= float(ks->rangeLo) && x <= float(ks->rangeHi);
  } catch (...) {
    v.stop(plugin);
    throw;
  }
  v.stop(plugin);
  return admitted;
}

float Voice::switcherSourceValue(const Plugin& plugin, Modulation::Source s) noexcept {
  settleModulators();
  const float* live = liveSource(s);
  float v = live ? *live : sourceValue(s);
  bool bipolar = false;
  try {
    bipolar = plugin.isSourceBipolar(s);
  } catch (...) {
    // A source the engine cannot place reads as unipolar.
  }
  if (!bipolar) v = 2.0f * v - 1.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

bool Voice::startNote(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note,
                      std::int8_t pitchOffset, std::uint8_t triggerKey, std::uint64_t serial, bool force,
                      bool test) {
  allocateScratch(plugin);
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
    return false;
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
  if (test) return true;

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
  updateTuning();
  if (retrigger) resetMix(*sp, strip.isMuted());

  const Quality quality = plugin.forcedQuality != Quality::Default
                              ? plugin.forcedQuality
                              : effectiveQuality({layer.quality, strip.effectiveQuality(), plugin.defaultQuality()});
  m_unisonCount = unisonCount(float(sp->unison) + m_noteOn[3]);
  m_unisonPanSmooth.fill(0.0f);
  if (retrigger) startOscillators(plugin, *sp, key, quality, oldSource);
  if (!m_slots[0].isActive()) {
    stop(plugin);
    return false;
  }

  m_life.startDelay = std::int32_t(std::min<std::int64_t>(startDelaySamples(sp->delay + m_noteOn[1], ctx.sampleRate),
                                                           std::int64_t(INT32_MAX)));
  m_life.flags &= std::uint8_t(~(VoiceLife::Sustain | VoiceLife::Sostenuto | VoiceLife::NoteOff));
  setHoldMode(layer.playMode);
  // The layer's own insert, never a region copy's clone.
  if (!continued) takeInsert(plugin, base);
  return true;
}

void Voice::queueBehindFade(const KVPlug::DSPContext& ctx, const Playing& p, std::uint64_t serial) noexcept {
  m_next = p;
  m_pending = true;
  m_nextSerial = serial;
  startFade(ctx);
}

void Voice::takeUp(Plugin& plugin, const Playing& p, std::uint64_t serial) noexcept {
  m_current = p;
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
                             const OscillatorSource* oldSource) {
  m_sampleCounter = 0;
  for (auto& s : m_slots) s.reset();
  const Playing& p = m_current;
  Oscillator::Trigger t;
  t.key = key;
  t.velocity = p.velocity;
  t.quality = std::uint8_t(quality);
  t.reverse = p.source->reverse() ? 1 : 0;
  t.startOffset = modulateStart(sp.start, m_noteOn[0]);
  if (!m_osc || !oldSource || !oldSource->sameSource(*p.source)) m_osc = plugin.createOscillator(*this, p, t);
  // The unison voice's detuned pitch, and the pulse width and loop inputs from their block arrays.
  const Oscillator::InputBinding inputs[] = {
      {"pitch", &m_initialPitch, m_blocks.data() + unisonPitch * m_blockStride + 1},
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

void Voice::setHoldMode(Layer::PlayMode mode) noexcept {
  const auto hold = mode == Layer::PlayMode::Oneshot   ? VoiceAmpEnvelope::Oneshot
                    : mode == Layer::PlayMode::Trigger ? VoiceAmpEnvelope::Trigger
                                                       : VoiceAmpEnvelope::Normal;
  m_life.aeg.setHoldMode(hold);
  for (auto& e : m_life.env) e.passSustain = hold != VoiceAmpEnvelope::Normal;
}

void Voice::takeInsert(Plugin& plugin, const SoundParameters& base) {
  plugin.releaseInsert({std::move(m_insert), std::move(m_insertUnit)});
  if (base.insert.isEmpty()) return;
  try {
    Plugin::SendProcessor made = plugin.insertProcessor(base.insert.unit());
    m_insert = std::move(made.processor);
    m_insertUnit = std::move(made.unit);
  } catch (...) {
    stop(plugin);  // never a half-started note
    throw;
  }
}

void Voice::updateTuning() noexcept {
  const Layer* layer = m_current.layer;
  const OscillatorSource* src = m_current.source;
  if (!layer || !src) return;
  m_tuning = float((int(src->shift[0]) + int(layer->coarse)) * 100 + int(m_current.strip->detune) +
                   int(src->tune[0]) + int(layer->fine));
  m_scaleFactor = float(layer->scale) / 100.0f;
  m_initialPitch = m_glideCurrent + m_tuning;
}

void Voice::release(Plugin& plugin) noexcept {
  if (isReleased()) return;
  m_life.flags |= VoiceLife::NoteOff;
  if (m_current.layer && m_current.layer->polyMode != Layer::PolyMode::Poly && returnToHeldKey(plugin)) {
    m_life.flags &= std::uint8_t(~VoiceLife::NoteOff);
    return;
  }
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
      try {
        start(plugin, strip, layer, *region, {std::int8_t(k), velocity}, std::int8_t(ch.keys[k].tag), k, m_serial);
      } catch (...) {
        stop(plugin);  // what could not start ends the note
      }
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
  m_life.enterRelease();
  reportRelease(plugin);
}

void Voice::reportRelease(Plugin& plugin) noexcept {
  if (!m_current.source) return;
  for (std::size_t u = 0; u < m_unisonCount; ++u) plugin.oscillatorStarted(*this, m_slots[u], *m_current.source, false);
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
  m_life.choke(ms, plugin.context.sampleRate);
}

void Voice::startFade(const KVPlug::DSPContext& context, std::optional<std::int32_t> length) noexcept {
  m_life.startFade(context.sampleRate, length);
}

void Voice::stop(Plugin& plugin) noexcept {
  if (m_tailQueued) flushTails();
  m_life.stop();
  m_blockLeft = 0;
  if (m_index != -1 && m_current.layer) plugin.voiceStopped(*this);
  for (auto& s : m_slots) s.reset();
  m_osc = nullptr;
  // Freed off the audio thread.
  plugin.releaseInsert({std::move(m_insert), std::move(m_insertUnit)});
  m_pending = false;
  m_life.flags &= std::uint8_t(~VoiceLife::FadePending);
}

KVLib::Async::Future<> Voice::render(Plugin& plugin, std::int32_t offset, std::int32_t frames) {
  // Its state as its queued pass leaves it.
  if (m_tailQueued) flushTails();
  if (frames <= 0 || !isActive() || m_scratchFrames == 0 || m_waiting) return KVLib::Async::makeReadyFuture<>();
  // The sustain pedal as the channel holds it now; read before the sound is, since a mono
  // layer's return to a held key may start the voice on another region.
  if (plugin.controller(m_current.channel, 64) >= 64) {
    m_life.flags |= VoiceLife::Sustain;
  } else {
    m_life.flags &= std::uint8_t(~VoiceLife::Sustain);
    if (m_life.has(VoiceLife::NoteOff) && m_life.fadeOut == 0) release(plugin);
    if (frames <= 0 || !isActive()) return KVLib::Async::makeReadyFuture<>();
  }
  if (m_life.startDelay > 0) {
    const std::int32_t d = std::min(frames, m_life.startDelay);
    m_life.startDelay -= d;
    return render(plugin, offset + d, frames - d);
  }
  if (m_life.has(VoiceLife::FadePending) && m_life.fadeOut >= 1) {
    m_life.flags &= std::uint8_t(~VoiceLife::FadePending);
    KVLib::Async::Future<> fade = render(plugin, offset, std::min(frames, m_life.fadeOut));
    if (!fade.available()) return renderAfter(std::move(fade), plugin, offset, frames, true);
    if (fade.failed()) return fade;
    return fadeEnded(plugin, offset, frames);
  }
  // The rest of a control block begun in the last slice and the blocks after it play as one
  // slice while every play goes on past that rest. Once a wave has ended the rest plays on its
  // own, as before: its end may start the next wave or stop the note, and the slice after it
  // runs the stages over the channels that slice's oscillators give. A slice longer than the
  // scratch renders in parts.
  const std::int32_t longest =
      std::min(std::int32_t(m_scratchFrames), std::int32_t((m_blockStride - 1) * controlBlock));
  bool restCovered = true;
  for (std::size_t u = 0; m_osc && u < m_unisonCount; ++u)
    restCovered = restCovered && m_slots[u].isActive() && m_carryFrames[u] - m_carryUsed >= m_blockLeft;
  const std::int32_t first =
      m_blockLeft > 0 && frames > m_blockLeft && !restCovered ? m_blockLeft : std::min(frames, longest);
  if (first < frames) {
    KVLib::Async::Future<> part = render(plugin, offset, first);
    if (!part.available()) return renderAfter(std::move(part), plugin, offset + first, frames - first, false);
    if (part.failed()) return part;
    return render(plugin, offset + first, frames - first);
  }
  return renderSlice(plugin, offset, frames);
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
  bool started = false;
  try {
    started = start(plugin, *p.strip, *p.layer, *p.region, {std::int8_t(p.key), std::int8_t(p.velocity)},
                    p.pitchOffset, p.triggerKey, m_nextSerial, true);
  } catch (...) {
    started = false;
  }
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

KVLib::Async::Future<> Voice::renderSlice(Plugin& plugin, std::int32_t offset, std::int32_t frames) {
  if (frames <= 0) return KVLib::Async::makeReadyFuture<>();
  // The oscillator is called once the control blocks have run: its object (shared by the
  // voices that play its wave) may have gone cold meanwhile.
  __builtin_prefetch(m_osc);
  if (m_carryInScratch && m_blockLeft > 0) {
    // The rest carried in the scratch went cold since the last slice rendered it, and its copy
    // to the channels' front waits for it: asked for now, it comes while the control blocks run.
    const std::int32_t last = std::min(frames, m_blockLeft) - 1;
    float* const uni = m_scratch.data() + 2 * m_scratchStride;
    const float* const rest = uni + m_carryAt + m_carryUsed;
    for (std::size_t c = 0; c < (m_carryChannels[0] > 1 ? 2u : 1u); ++c) {
      __builtin_prefetch(rest + c * m_scratchStride);
      __builtin_prefetch(rest + c * m_scratchStride + last);
      __builtin_prefetch(uni + c * m_scratchStride, 1);
      __builtin_prefetch(uni + c * m_scratchStride + last, 1);
    }
  }
  SliceRun s;
  s.offset = offset;
  s.frames = frames;
  beginSlice(plugin, s);
  Oscillator::AsyncRender wait;
  if (!unisonVoices(plugin, s, wait)) return awaitUnison(plugin, s, std::move(wait));
  return endSlice(plugin, s);
}

void Voice::beginSlice(Plugin& plugin, SliceRun& s) noexcept {
  const SoundParameters& sp = followSound(plugin);
  s.sp = &sp;
  const ChannelStrip& strip = *m_current.strip;
  const Midi::Note played{std::int8_t(playedKey(m_current.key, strip.transpose)), std::int8_t(m_current.velocity)};
  m_levelTarget = std::clamp(m_current.region->gain(played) * m_current.source->level[0], 0.0f, 64.0f);
  m_panTarget = m_current.source->pan[0];
  updateTuning();
  m_matrix.refresh(*this);

  s.frames = runControlBlocks(sp, s.frames, s.nBlocks);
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
  s.plan.headFused = false;
  s.spread = unisonSpread(plugin, sp, s.nBlocks);
  // The oscillators play whole control blocks, so that they see the same calls at any host
  // block size: of a block the slice ends inside, the rest waits for the next slice.
  // A slice that begins inside a block plays that block's rest from what was rendered ahead,
  // then renders its own blocks after it.
  s.carried = m_continuing;
  s.lead = s.carried ? m_firstLength : 0;
  s.fresh = frames - s.lead;
  s.ahead = s.fresh > 0 ? s.fresh + m_blockLeft : 0;
}

bool Voice::unisonVoices(Plugin& plugin, SliceRun& s, Oscillator::AsyncRender& wait) noexcept {
  const SoundParameters& sp = *s.sp;
  m_oscOut[0] = s.uni[0] + s.lead;
  m_oscOut[1] = s.uni[1] + s.lead;
  for (; s.u < m_unisonCount; ++s.u) {
    const std::size_t u = s.u;
    detuneUnisonVoice(sp, s.spread, u, s.nBlocks);
    if (!m_osc) continue;
    s.r = {};
    if (s.carried) s.r = takeCarried(u, s.lead, s.uni);
    KVPlug::Synth::RenderResult f{};
    if (s.fresh > 0) {
      // Played from memory the answer is there at once; a stream whose frames have not come
      // yet suspends the render, and the thread renders other voices meanwhile. Past the
      // slice's deadline what has not come plays as silence; a failed stream ends the note.
      Oscillator::AsyncRender rendered =
          m_osc->renderAsync(plugin.context, m_oscOut, 0, s.ahead, std::int32_t(controlBlock), 2, m_slots[u], 0);
      if (!rendered.available()) {
        wait = std::move(rendered);
        return false;
      }
      try {
        const auto [got, oscCh] = rendered.get();
        f = {oscCh, got};
      } catch (...) {
      }
    }
    unisonRendered(plugin, s, f);
  }
  return true;
}

KVLib::Async::Future<> Voice::awaitUnison(Plugin& plugin, SliceRun s, Oscillator::AsyncRender wait) {
  if (s.frames <= 0) co_return;
  do {
    KVPlug::Synth::RenderResult f{};
    m_waiting = true;
    try {
      const auto [got, oscCh] = co_await wait;
      f = {oscCh, got};
    } catch (...) {
    }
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
    f = keepCarried(u, f, s.fresh, s.ahead, freshUni);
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
    s.fusable = planFused(plugin, sp, frames, s.plan) ? 1 : 0;
    held = s.fusable == 1 && r.frames == frames && s.nBlocks <= fusedBlocks;
  }
  s.plan.headFused = held;
  // The per-sample work runs outside the coroutine's frame, where what it steps and tests
  // at every sample can stay in registers.
  s.rampEnd = mixUnisonVoice(sp, u, r, s.rampStart, s.work, held);
  s.written[0] = r.frames;
  s.written[1] = r.channels > 1 ? r.frames : 0;
}

KVLib::Async::Future<> Voice::endSlice(Plugin& plugin, const SliceRun& s) {
  const SoundParameters& sp = *s.sp;
  const std::int32_t offset = s.offset, frames = s.frames, produced = s.produced;
  const std::size_t n = m_unisonCount;
  const Work work = s.work;
  std::uint8_t channels = s.channels;
  m_levelRamp = s.rampEnd;
  m_carryUsed = s.fresh > 0 ? 0 : m_carryUsed + frames;
  m_sampleCounter += frames;
  if (n == 1 && s.oscChannels > 1) channels = 2;

  FusedPlan plan = s.plan;
  const int fusable = s.fusable >= 0 ? s.fusable : planFused(plugin, sp, frames, plan) ? 1 : 0;
  // A single voice's frames it left are cleared; the one pass of a mono tail reads channel 0
  // alone.
  if (n == 1)
    for (std::size_t c = 0; c < (fusable == 1 ? channels : 2u); ++c)
      std::fill(work[c] + s.written[c], work[c] + frames, 0.0f);
  if (fusable == 1) {
    fusedTail(plan, offset, frames, s.nBlocks, channels, s.oscChannels, work);
  } else {
    channels = filterStage(plugin, sp, frames, channels, s.oscChannels, work);
    channels = insertStage(plugin, frames, channels, work);
    amplitudeStage(frames, s.nBlocks, channels, work);
    mixOut(plugin, sp, offset, frames, channels, work);
  }

  bool allEnded = true;
  for (const auto& slot : m_slots) allEnded = allEnded && !slot.isActive();
  if (produced >= frames && isActive()) return KVLib::Async::makeReadyFuture<>();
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
    m_slots[0].done = 0;
    if (m_life.fadeOut == 0) startFade(plugin.context);
    m_life.flags |= VoiceLife::FadePending;
    return render(plugin, offset + produced, frames - produced);
  }
  if (m_life.fadeOut == 0 || allEnded) stop(plugin);
  return KVLib::Async::makeReadyFuture<>();
}

const SoundParameters& Voice::followSound(Plugin& plugin) noexcept {
  // A playing note follows edits of its sound and of the region's offsets. The layer's sound
  // is asked for once: soundChanged's test, with it in hand.
  const SoundParameters& base = sound(plugin);
  const auto offsetsChanged = [&] {
    const SoundParameterOffsets* o = m_current.region ? m_current.region->soundOffsets() : nullptr;
    return o != m_offsets || (o && o->modCount() != m_offsetChanges);
  };
  if (plugin.parametersChanged || base.modCount() != m_soundChanges || offsetsChanged()) {
    try {
      applySound(plugin);
    } catch (...) {
      m_useRegionSound = false;  // an offset without a value: the sound as it is
    }
  }
  return m_useRegionSound ? m_regionSound : base;
}

namespace {

// The slots a block may change: the pitch, the level, the amplitude and every slot a modulator
// or controller row adds into. The others hold one value through a slice (their seeds plus
// latched rows), so their block arrays are written only when that value changes.
std::uint32_t movingSlots(const VoiceMatrix& matrix, const float* accum) noexcept {
  static_assert(slotCount <= 32);
  std::uint32_t moving = 1u | 1u << levelSlot | 1u << ampSlot;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(accum);
  for (std::size_t i = 0; i < matrix.controllerEnd(); ++i) {
    const std::uintptr_t off = reinterpret_cast<std::uintptr_t>(matrix.entry(i).dest) - first;
    if (off < slotCount * sizeof(float)) moving |= 1u << (off / sizeof(float));
  }
  return moving;
}

std::uint32_t bitsOf(float x) noexcept { return std::bit_cast<std::uint32_t>(x); }

// Slots 1 to slotCount - 1: the pitch's cell is written at every block.
constexpr std::uint32_t slotMask = (1u << slotCount) - 2u;

// A bit for each slot whose value differs from `bits`, four lanes at a time.
std::uint32_t differingBits(const std::array<float, blockSlots>& values,
                            const std::array<std::uint32_t, blockSlots>& bits) noexcept {
  using Four = std::uint32_t __attribute__((vector_size(16)));
  static_assert(slotCount == 6 * 4 + 1);
  constexpr Four lane{1, 2, 4, 8};
  Four differ{};
  for (std::size_t s = 0; s < 24; s += 4) {
    Four a, b;
    std::memcpy(&a, values.data() + s, sizeof a);
    std::memcpy(&b, bits.data() + s, sizeof b);
    differ |= Four(a != b) & (lane << std::uint32_t(s));
  }
  return differ[0] | differ[1] | differ[2] | differ[3] | std::uint32_t(bitsOf(values[24]) != bits[24]) << 24;
}
} // namespace

void Voice::bindControlBlocks() noexcept {
  m_movingSlots = movingSlots(m_matrix, m_accum.data());
  m_envRead = {false, false};
  for (std::size_t i = 0; i < m_matrix.dynamicCount(); ++i)
    for (std::size_t k = 0; k < 2; ++k) {
      const float* out = &m_life.env[k].output;
      m_envRead[k] = m_envRead[k] || m_matrix.entry(i).source == out || m_matrix.entry(i).via == out;
    }
}

void Voice::fillStandingRows(std::uint32_t moving, bool kept) noexcept {
  // Every standing row was filled from the sums as they are when none was made since.
  const std::uint32_t changed = kept ? 0u : differingBits(m_accum, m_standingBits);
  std::uint32_t todo = ~moving & (changed | ~m_standingRows) & slotMask;
  const std::size_t stride = m_blockStride;
  // Cell 0 holds the carried block when the slice begins with one.
  const bool keep0 = m_base == 0;
  for (; todo != 0; todo &= todo - 1) {
    const std::size_t s = std::size_t(std::countr_zero(todo));
    const float v = m_accum[s];
    float* row = m_blocks.data() + s * stride;
    std::fill(row + (keep0 ? 1 : 0), row + stride, v);
    m_standingBits[s] = bitsOf(v);
    if (!keep0 || bitsOf(row[0]) == bitsOf(v))
      m_standingRows |= 1u << s;
    else
      m_standingRows &= ~(1u << s);
  }
}

std::int32_t Voice::runControlBlocks(const SoundParameters& sp, const std::int32_t frames, std::size_t& nBlocks) noexcept {
  float* blocks = m_blocks.data();
  const std::size_t stride = m_blockStride;
  // A standing row holds m_standingBits[s] in every cell of its block array.
  if (m_standingStride != stride) {
    m_standingRows = 0;
    m_standingStride = stride;
  }
  const std::uint32_t moving = m_movingSlots;
  m_standingRows &= ~moving;
  // The level's and the amplitude's rows move at every block and take no rows' sums; the
  // movers are the slots rows add into.
  float* const levelRow = blocks + levelSlot * stride;
  float* const ampRow = blocks + ampSlot * stride;
  std::array<std::uint8_t, slotCount> movers;
  std::size_t nMovers = 0;
  for (std::uint32_t m = moving & slotMask & ~(1u << levelSlot | 1u << ampSlot); m != 0; m &= m - 1)
    movers[nMovers++] = std::uint8_t(std::countr_zero(m));
  std::int32_t done = 0;
  nBlocks = 0;
  if (m_blockLeft > 0) {
    // The rest of a block begun in the last slice, on the values it was given there; the
    // slice's own blocks follow it at the grid.
    if (m_blockIndex != 0) {
      // A row standing since the last slice holds the carried value in cell 0 already: it
      // was filled with the value every block of that slice had.
      std::uint32_t todo = ~m_standingRows & (slotMask | 1u);
      for (; todo != 0; todo &= todo - 1) {
        const std::size_t s = std::size_t(std::countr_zero(todo));
        blocks[s * stride] = m_carriedBlock[s];
      }
    }
    m_blockIndex = 0;
    m_firstBlockStart = m_blockStart;
    m_continuing = true;
    m_base = 0;
    nBlocks = 1;
    done = std::min(frames, m_blockLeft);
    m_blockLeft -= done;
    m_firstLength = done;
    if (done == frames || !isActive()) return done;
  } else {
    m_firstBlockStart = m_sampleCounter;
    m_continuing = false;
    m_base = 1;
    m_firstLength = std::int32_t(controlBlock);
  }
  // A modulation envelope no row reads makes its output once, after the slice's last block.
  const bool envRead[2] = {m_envRead[0], m_envRead[1]};
  // Envelopes, modulators and the matrix once per 32 samples; a note whose amplitude envelope
  // ends stops at the end of that block.
  const float balance = clamp2(sp.filterBalance);
  const std::array<std::uint32_t, 3> seeds{bitsOf(m_tuning), bitsOf(sp.pwm), bitsOf(balance)};
  // Unread modulators in a steady run: while the slice's blocks keep the sums, nothing moves
  // their inputs and each block only adds their phase step, so they take those blocks at once.
  std::uint32_t steady = 0;  // bits 0 and 1 the LFOs, 2 to 4 the sequencers
  for (std::size_t k = 0; k < 2; ++k) steady |= std::uint32_t(m_lfo[k].steady(controlBlock)) << k;
  for (std::size_t k = 0; k < 3; ++k) steady |= std::uint32_t(m_seq[k].steady(controlBlock)) << (2 + k);
  std::uint32_t owed = 0;  // their blocks not yet taken
  const auto payOwed = [&] {
    for (std::size_t k = 0; k < 2; ++k)
      if (steady >> k & 1) m_lfo[k].advanceSteady(owed);
    for (std::size_t k = 0; k < 3; ++k)
      if (steady >> (2 + k) & 1) m_seq[k].advanceSteady(owed);
    owed = 0;
  };
  bool first = true;
  while (done < frames) {
    const std::int32_t len = std::min<std::int32_t>(std::int32_t(controlBlock), frames - done);
    const std::size_t at = m_base + nBlocks;  // in the block arrays
    const std::int32_t start = done;
    ++nBlocks;
    // A matrix that would sum to the same bits leaves the sums where they are: its seeds but
    // the level's are the slice's own, so after the slice's first block they hold; and
    // a slice's first block repeats too when its seeds are those the sums were made on.
    const bool repeat = m_matrix.repeats() && (!first || seeds == m_seedBits);
    if (!repeat && steady != 0) {
      // This block's sums may move the modulators' inputs for the next.
      payOwed();
      steady = 0;
    }
    m_velocityGain = m_velocityCoef * m_velocityGain + (1 - m_velocityCoef) * m_velocityTarget;
    m_life.aeg.advance(controlBlock);
    for (std::size_t k = 0; k < 2; ++k) {
      if (envRead[k])
        m_life.env[k].advance(controlBlock);
      else
        m_life.env[k].advanceUnread(controlBlock);
    }
    owed += steady != 0;
    for (std::size_t k = 0; k < 2; ++k)
      if (!(steady >> k & 1)) m_lfo[k].advance(controlBlock);
    for (std::size_t k = 0; k < 3; ++k)
      if (!(steady >> (2 + k) & 1)) m_seq[k].advance(controlBlock);
    if (!repeat) {
      m_matrix.clear();
      clearSlots(m_accum);
    }
    m_level = m_level * (6.0f / 7.0f) + m_levelTarget / 7.0f;
    m_pan = m_pan * (6.0f / 7.0f) + m_panTarget / 7.0f;
    const float level = m_level * m_velocityGain;
    m_accum[levelSlot] = level;
    if (!repeat) {
      m_accum[5] = m_tuning;
      m_accum[1] = sp.pwm;
      m_accum[17] = balance;
      m_seedBits = seeds;
      m_matrix.add();
    }
    const float amp = std::clamp(m_life.aeg.output, -1.0f, 1.0f);
    m_accum[ampSlot] = amp;
    if (first) fillStandingRows(moving, repeat);
    first = false;
    levelRow[at] = level;
    ampRow[at] = amp;
    for (std::size_t k = 0; k < nMovers; ++k) blocks[movers[k] * stride + at] = m_accum[movers[k]];
    m_glideCurrent = m_glideCoef * m_glideCurrent + (1 - m_glideCoef) * m_glideTarget;
    blocks[at] = m_glideCurrent + m_accum[5] + m_accum[0] * m_scaleFactor;
    // The end of the release: from here on the note is silent.
    if (std::uint32_t(m_life.aeg.stage) > 3 && m_life.aeg.output < 0.001f) m_life.aeg.stage = -1;
    done += len;
    if (len < std::int32_t(controlBlock)) {
      m_blockLeft = std::int32_t(controlBlock) - len;
      m_blockIndex = at;
      // Every slot's cell holds its sum but the pitch's, which adds the glide and tuning.
      m_carriedBlock = m_accum;
      m_carriedBlock[0] = blocks[at];
      m_blockStart = m_sampleCounter + std::int64_t(start);
    }
    if (!m_life.aeg.running()) break;
  }
  payOwed();
  for (auto& e : m_life.env) e.settle();
  return done;
}

Voice::UnisonSpread Voice::unisonSpread(const Plugin& plugin, const SoundParameters& sp, std::size_t nBlocks) const noexcept {
  UnisonSpread s;
  s.cyclic = sp.unisonCyclicSpread && m_unisonCount > 1 && nBlocks > 0;
  s.sampleRate = plugin.context.sampleRate;
  return s;
}

void Voice::detuneUnisonVoice(const SoundParameters& sp, const UnisonSpread& spread, std::size_t u,
                              std::size_t nBlocks) noexcept {
  const std::size_t n = m_unisonCount;
  const float* blocks = m_blocks.data() + m_base;
  const float* spreadMod = blocks + 20 * m_blockStride;
  float* pitchU = m_blocks.data() + unisonPitch * m_blockStride + m_base;
  if (spread.cyclic) {
    // Cyclic spread rotates the detune, one turn in 2^(spread / 1200) seconds, each block at
    // the turn it starts at.
    const double at = -0.75 + double(u) / double(n - 1);
    for (std::size_t b = 0; b < nBlocks; ++b) {
      const float cents = float(sp.unisonSpread) + spreadMod[b];
      const double period = std::floor(std::exp2(double(cents) / 1200.0) * spread.sampleRate);
      const double phase = period >= 1 ? double(m_firstBlockStart + std::int64_t(b * controlBlock)) / period : 0.0;
      pitchU[b] = blocks[b] + cents * unisonCycle(phase + at);
    }
  } else if (n == 1) {
    // A lone voice is not detuned: its spread row, whose line nothing else reads, is left alone.
    for (std::size_t b = 0; b < nBlocks; ++b) pitchU[b] = blocks[b] + 0.0f;
  } else {
    for (std::size_t b = 0; b < nBlocks; ++b)
      pitchU[b] = blocks[b] + unisonDetune(u, n, float(sp.unisonSpread) + spreadMod[b]);
  }
}

KVPlug::Synth::RenderResult Voice::keepCarried(std::size_t u, KVPlug::Synth::RenderResult r, std::int32_t frames,
                                               std::int32_t ahead, float* const* uni) noexcept {
  if (ahead > frames) {
    // A lone unison voice's rest stays where it was rendered: the next slice's stages write
    // no frame past their own, and no other unison voice renders over it.
    m_carryInScratch = m_unisonCount == 1;
    if (m_carryInScratch) {
      m_carryAt = std::int32_t(uni[0] + frames - (m_scratch.data() + 2 * m_scratchStride));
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
  const std::int32_t n = std::clamp(m_carryFrames[u] - m_carryUsed, 0, frames);
  const bool inScratch = u == 0 && m_carryInScratch;
  for (std::size_t c = 0; c < (m_carryChannels[u] == 1 ? 1u : 2u); ++c) {
    const float* from = inScratch ? uni[c] + m_carryAt : m_oscCarry.data() + (2 * u + c) * controlBlock;
    // Forward, to the front of the same channel when in the scratch.
    std::copy_n(from + m_carryUsed, n, uni[c]);
  }
  return {m_carryChannels[u], n};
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
  if (n == 1) {
    // A lone voice: its weights are 1 (x * 1 is x) and it has no pan, so a block's steps are
    // the level ramp's alone and its frames are written, not added. Its pan smoother stands
    // (a NaN one keeps the ramp stepping, as below).
    const bool panStill = m_unisonPanSmooth[u] == m_unisonPanSmooth[u];
    const bool stereo = r.channels > 1;
    float* const w0 = work[0];
    float* const w1 = work[1];
    const auto write = [&](std::int32_t from, std::int32_t to, float gw) {
      for (std::int32_t i = from; i < to; ++i) w0[i] = 0.0f + gw * inL[i];
      if (stereo)
        for (std::int32_t i = from; i < to; ++i) w1[i] = 0.0f + gw * inR[i];
    };
    float g = rampStart;
    for (std::int32_t i0 = 0, b = 0; i0 < r.frames; i0 = blockEnd(b, r.frames), ++b) {
      const std::int32_t i1 = blockEnd(b, r.frames);
      const float target = levelBlocks[b];
      const float d = sp.unisonDepth + (depthStands ? depthHeld : depthMod[b]);
      const float w = (1 - d) + d;
      std::int32_t i = i0;
      for (; i < i1; ++i) {
        const float nextG = g + (target - g) / 32.0f;
        if (nextG == g && panStill) break;
        g = nextG;
        write(i, i + 1, g * w * w);
      }
      if (heldGain) {
        m_fromInput[std::size_t(b)] = i == i0;
        m_inputGain[std::size_t(b)] = g * w * w;
        if (i == i0) continue;
      }
      write(i, i1, g * w * w);
    }
    return g;
  }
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

std::uint8_t Voice::filterStage(const Plugin& plugin, const SoundParameters& sp, const std::int32_t frames,
                                std::uint8_t channels, std::uint8_t oscChannels, const Work work) noexcept {
  // In parallel, or filter 1 into filter 2, each mixed with its input by the balance.
  const bool run1 = sp.filter1.type != KVPlug::Filters::Biquad::Type::Off;
  const bool run2 = sp.filter2.type != KVPlug::Filters::SvfLTP::Type::Off;
  if (!run1 && !run2) return channels;
  if (oscChannels == 0) channels = std::max<std::uint8_t>(channels, 1);
  const float* blocks = m_blocks.data() + m_base;
  const double sr = plugin.context.sampleRate;
  float* f1[2] = {m_scratch.data() + 4 * m_scratchStride, m_scratch.data() + 5 * m_scratchStride};
  float* f2[2] = {m_scratch.data() + 2 * m_scratchStride, m_scratch.data() + 3 * m_scratchStride};
  // The balance glides per sample towards each block's value, some 31 samples' time constant.
  constexpr float k = 1.0f - 1.0f / 31.0f;
  const float* targets = blocks + 17 * m_blockStride;
  // settleThen over each control block in turn, its settled rest as one run.
  const auto glide = [&](float from, auto&& each, auto&& rest) {
    float x = from;
    for (std::int32_t i0 = 0, b = 0; i0 < frames; i0 = blockEnd(b, frames), ++b) {
      const std::int32_t i1 = blockEnd(b, frames);
      x = settleThen(
          x, k, (1 - k) * targets[b], i1 - i0, [&](std::int32_t i, float v) { each(i0 + i, v); },
          [&](std::int32_t at, float v) { rest(i0 + at, i1, v); });
    }
    return x;
  };
  // Each filter over the rest of a begun block and the whole blocks after it.
  const auto filter1 = [&](float* const* out) {
    byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
      m_filter1.process(sr, work, out, std::size_t(from), std::size_t(count), controlBlock, channels,
                        blocks + 11 * m_blockStride + k, blocks + 12 * m_blockStride + k);
    });
  };
  const auto filter2 = [&](float* const* out) {
    byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
      m_filter2.process(sr, work, out, std::size_t(from), std::size_t(count), controlBlock, channels,
                        blocks + 14 * m_blockStride + k, blocks + 15 * m_blockStride + k, blocks + 16 * m_blockStride + k);
    });
  };
  float bal = m_balance;
  if (sp.filterRouting == SoundParameters::FilterRoute::Parallel) {
    if (run1) filter1(f1);
    if (run2) filter2(f2);
    const auto mixFrom = [&](std::int32_t from, std::int32_t to, float b) {
      const float w2 = run1 && run2 ? (b + 1) * 0.5f : run2 ? 1.0f : 0.0f;
      for (std::uint8_t c = 0; c < channels; ++c) {
        float* x = work[c];
        const float* y1 = f1[c];
        const float* y2 = f2[c];
        for (std::int32_t i = from; i < to; ++i) x[i] = w2 * (run2 ? y2[i] : 0.0f) + (1 - w2) * (run1 ? y1[i] : 0.0f);
      }
    };
    bal = glide(
        bal, [&](std::int32_t i, float b) { mixFrom(i, i + 1, b); },
        [&](std::int32_t from, std::int32_t to, float b) { mixFrom(from, to, b); });
  } else {
    float bals[2] = {bal, bal};
    // The input kept at weight g, the filter's output at 1 - g.
    const auto blend = [&](std::int32_t from, std::int32_t to, float g, float* const* y) {
      for (std::uint8_t c = 0; c < channels; ++c) {
        float* x = work[c];
        const float* yc = y[c];
        for (std::int32_t i = from; i < to; ++i) x[i] = g * x[i] + (1 - g) * yc[i];
      }
    };
    // A balance held at 0 keeps none of the input: the filters run in place, no blend.
    if (balanceHeldWet(frames)) {
      if (run1) filter1(work);
      if (run2) filter2(work);
      return channels;
    }
    if (run1) {
      filter1(f1);
      bals[0] = glide(
          bal, [&](std::int32_t i, float b1) { blend(i, i + 1, std::clamp(b1, 0.0f, 1.0f), f1); },
          [&](std::int32_t from, std::int32_t to, float b1) { blend(from, to, std::clamp(b1, 0.0f, 1.0f), f1); });
    }
    if (run2) {
      filter2(f2);
      bals[1] = glide(
          bal, [&](std::int32_t i, float b2) { blend(i, i + 1, std::clamp(-b2, 0.0f, 1.0f), f2); },
          [&](std::int32_t from, std::int32_t to, float b2) { blend(from, to, std::clamp(-b2, 0.0f, 1.0f), f2); });
    }
    bal = run1 ? bals[0] : bals[1];
  }
  m_balance = bal;
  return channels;
}

bool Voice::balanceHeldWet(const std::int32_t frames) const noexcept {
  const float* targets = m_blocks.data() + m_base + 17 * m_blockStride;
  bool wet = m_balance == 0;
  for (std::int32_t i0 = 0, b = 0; wet && i0 < frames; i0 = blockEnd(b, frames), ++b) wet = targets[b] == 0;
  return wet;
}

std::uint8_t Voice::insertStage(const Plugin& plugin, const std::int32_t frames, std::uint8_t channels,
                                const Work work) noexcept {
  // The insert, widened to the channels its processor needs.
  if (!m_insert) return channels;
  const float* blocks = m_blocks.data() + m_base;
  const std::uint8_t need = std::min<std::uint8_t>(m_insert->channels(), 2);
  if (channels < need) {
    std::copy_n(work[0], frames, work[1]);
    channels = need;
  }
  // Tempo-following and block-sized processors read these before each block.
  m_insert->setTempo(plugin.context.tempo);
  m_insert->setBlockInfo(std::size_t(std::max(plugin.context.maxBlockSize, 1)), plugin.processInfo.offline);
  byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
    m_insert->process(work, work, std::size_t(from), std::size_t(count), controlBlock, channels,
                      blocks + 6 * m_blockStride + k, blocks + 7 * m_blockStride + k);
  });
  return channels;
}

void Voice::amplitudeStage(const std::int32_t frames, const std::size_t nBlocks, const std::uint8_t channels,
                           const Work work) noexcept {
  // Amplitude envelope, end of release, fades.
  const float* ampBlocks = m_blocks.data() + ampSlot * m_blockStride + m_base;
  float outRamp = m_outRamp;
  for (std::size_t b = 0; b < nBlocks; ++b) {
    const std::int32_t i0 = b == 0 ? 0 : blockEnd(b - 1, frames), i1 = blockEnd(b, frames);
    // Each block's step is taken where the block starts; the rest of a block keeps it.
    const float step = b == 0 && m_continuing ? m_outStep : (ampBlocks[b] - outRamp) / 32.0f;
    m_outStep = step;
    if (step == 0.0f) {
      // A settled envelope: one step gives every sample's gain.
      outRamp += step;
      for (std::uint8_t c = 0; c < channels; ++c)
        for (std::int32_t i = i0; i < i1; ++i) work[c][i] *= outRamp;
      continue;
    }
    // The ramp's values first, then a plain product loop per channel.
    float ramp[controlBlock];
    outRamp = rampSteps(outRamp, step, ramp, i1 - i0);
    for (std::uint8_t c = 0; c < channels; ++c) {
      float* w = work[c] + i0;
      for (std::int32_t i = 0; i < i1 - i0; ++i) w[i] *= ramp[i];
    }
  }
  m_outRamp = outRamp;
  for (std::int32_t i = 0; i < frames && m_life.fadeOut > 0; ++i, --m_life.fadeOut) {
    const float f = float(m_life.fadeOut) * m_life.fadeRecip;
    for (std::uint8_t c = 0; c < channels; ++c) work[c][i] *= f;
  }
  if (!isActive() || m_life.fadeOut < 0) m_life.fadeOut = 0;
  for (std::int32_t i = 0; i < frames && m_life.fadeIn > 0; ++i, --m_life.fadeIn) {
    const float f = 1 - float(m_life.fadeIn) * m_life.fadeRecip;
    for (std::uint8_t c = 0; c < channels; ++c) work[c][i] *= f;
  }
}

bool Voice::settledMix(const SoundParameters& sp, const ChannelStrip& strip, const std::uint8_t busChannels,
                       const float m, const float panValue, MixGains& g) const noexcept {
  // The pan and the strip's fader and pan settled and no send after them.
  if (m_panModulated || m <= 0 || busChannels < 2) return false;
  for (std::size_t k = 0; k < 3; ++k)
    if ((sp.sends[k].dest != -1 && !sp.sends[k].preFader) || (strip.sends[k].dest != -1 && !strip.sends[k].preFader))
      return false;
  const auto settled = [](float x, float target) {
    const float c = 0.01f * target;
    return 0.99f * x + c == x;
  };
  if (!settled(m_constPan, panValue) || !settled(m_stripVolume, m * strip.volume) || !settled(m_stripPan, strip.pan))
    return false;
  const bool panned = panValue != 0 || m_constPan != 0;
  g.gl = panned ? clamp01(1 - m_constPan) : 1.0f;
  g.gr = panned ? clamp01(1 + m_constPan) : 1.0f;
  g.v = m_stripVolume;
  g.sl = clamp01(1 - m_stripPan);
  g.sr = clamp01(1 + m_stripPan);
  return true;
}

bool Voice::groupSettled(const float base, const std::int32_t frames) const noexcept {
  // A smoother that no block's target moves scales every frame by its value.
  const float* groupMod = m_blocks.data() + m_base + 18 * m_blockStride;
  const std::size_t lastBlock = frames > 0 ? blockOf(frames - 1) : 0;
  bool settled = frames > 0;
  for (std::size_t b = 0; settled && b <= lastBlock; ++b) {
    const float c = 0.01f * (base + groupMod[b]);
    settled = 0.99f * m_groupVolume.current + c == m_groupVolume.current;
  }
  return settled;
}

Voice::MixTarget Voice::mixTarget(const SoundParameters& sp) const noexcept {
  const Layer& layer = *m_current.layer;
  const ChannelStrip& strip = *m_current.strip;
  MixTarget t;
  t.m = strip.isMuted() ? 0.0f : 1.0f;
  t.pan = std::clamp(sp.pan + layer.pan + (m_pan * (6.0f / 7.0f) + m_panTarget / 7.0f), -1.0f, 1.0f);
  t.bus = layer.output != -1 ? layer.output : strip.output != -1 ? strip.output : 0;
  t.groupBase = t.m * sp.volume * layer.volume;
  return t;
}

bool Voice::planFused(Plugin& plugin, const SoundParameters& sp, const std::int32_t frames, FusedPlan& plan) noexcept {
  // A standing row's every cell holds its one value, which is at hand: its own lines have gone
  // cold since the slice that filled it.
  const auto heldRow = [&](std::size_t slot, float& v) {
    if (!(m_standingRows >> slot & 1u)) return false;
    v = std::bit_cast<float>(m_standingBits[slot]);
    return true;
  };
  if (sp.filter1.type == KVPlug::Filters::Biquad::Type::Off || sp.filter2.type != KVPlug::Filters::SvfLTP::Type::Off ||
      sp.filterRouting != SoundParameters::FilterRoute::Serial || m_insert || m_life.fadeOut != 0 ||
      m_life.fadeIn != 0 || frames <= 0)
    return false;
  float balance;
  if (heldRow(17, balance) ? !(m_balance == 0 && balance == 0) : !balanceHeldWet(frames)) return false;
  const ChannelStrip& strip = *m_current.strip;
  for (std::size_t k = 0; k < 3; ++k)
    if (sp.sends[k].dest != -1 || strip.sends[k].dest != -1) return false;
  const MixTarget t = mixTarget(sp);
  const Plugin::Bus bus = plugin.queuedBus(t.bus);
  plan.groupBase = t.groupBase;
  float group;
  bool groupHeld;
  if (heldRow(18, group)) {
    const float c = 0.01f * (plan.groupBase + group);
    groupHeld = 0.99f * m_groupVolume.current + c == m_groupVolume.current;
  } else {
    groupHeld = groupSettled(plan.groupBase, frames);
  }
  if (!bus.buffers || !groupHeld || !settledMix(sp, strip, bus.channels, t.m, t.pan, plan.mg)) return false;
  plan.bus[0] = bus.buffers[0];
  plan.bus[1] = bus.buffers[1];
  // The filter settled over each part it would be run over. Standing rows are all one value: a
  // one-step run on that value asks the same, without touching the rows' cold lines.
  const float* blocks = m_blocks.data() + m_base;
  const double sr = plugin.context.sampleRate;
  bool settled = true;
  plan.drive[0] = plan.drive[1] = 0;
  // Both parts of the grid then ask the same of it, once.
  float held[2];
  if (heldRow(11, held[0]) && heldRow(12, held[1])) {
    settled = m_filter1.settledRun(sr, std::size_t(frames), 0, &held[0], &held[1], nullptr, plan.drive[0]);
    plan.drive[1] = plan.drive[0];
    return settled;
  }
  byGrid(frames, [&](std::int32_t, std::int32_t count, std::size_t k) {
    settled = settled && m_filter1.settledRun(sr, std::size_t(count), controlBlock, blocks + 11 * m_blockStride + k,
                                              blocks + 12 * m_blockStride + k, nullptr, plan.drive[k]);
  });
  return settled;
}

struct Voice::TailQueue {
  static constexpr std::size_t capacity = 4;
  FusedJob jobs[capacity];
  std::size_t count;
  int open;
};

namespace {

// Eight lanes: four voices' stereo pairs.
using Lanes = float __attribute__((vector_size(32)));
// Without AVX the lanes would be split in halves that spill: the voices run one by one.
#ifdef OM_TAIL_LANES
// Asked during static initialisation: the CPU model is set up first.
bool detectAvx() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
const bool lanesAvx = detectAvx();
#else
constexpr bool lanesAvx = false;
#endif

} // namespace

void Voice::fusedTail(const FusedPlan& plan, const std::int32_t offset, const std::int32_t frames,
                      const std::size_t nBlocks, std::uint8_t channels, const std::uint8_t oscChannels,
                      const Work) noexcept {
  if (oscChannels == 0) channels = std::max<std::uint8_t>(channels, 1);
  const FusedJob job{this, plan, offset, frames, nBlocks, channels};
  // What the rest of the render reads is set now; the pass itself may wait.
  const float group = m_standingRows >> 18 & 1u ? std::bit_cast<float>(m_standingBits[18])
                                               : m_blocks[m_base + 18 * m_blockStride + blockOf(frames - 1)];
  m_groupVolume.target = plan.groupBase + group;
  m_lastFrames = frames;
  m_lastChannels = 2;
  TailQueue& q = tailQueue();
  // A shaping filter runs alone: its lanes would need the shaper kept out of the others.
  // So does one whose blocks stop short of its frames (the lanes run every frame).
  if (q.open == 0 || plan.drive[0] != 0.0f || plan.drive[1] != 0.0f || nBlocks == 0 ||
      blockEnd(nBlocks - 1, frames) != frames) {
    flushTails();
    fusedPass(job);
    return;
  }
  // Side by side only over the same frames, offset and sections: each bus sample then takes
  // one frame of each voice, in their order.
  if (q.count > 0) {
    const FusedJob& first = q.jobs[0];
    const Voice& v = *first.voice;
    if (first.frames != frames || first.offset != offset || v.m_filter1.poles != m_filter1.poles) flushTails();
  }
  q.jobs[q.count++] = job;
  m_tailQueued = true;
  if (q.count == TailQueue::capacity) flushTails();
}

Voice::TailQueue& Voice::tailQueue() noexcept {
  thread_local TailQueue q{};
  return q;
}

Voice::TailBatch::TailBatch() noexcept { ++tailQueue().open; }

Voice::TailBatch::~TailBatch() {
  flushTails();
  --tailQueue().open;
}

void Voice::flushTails() noexcept {
  TailQueue& q = tailQueue();
  if (q.count == 0) return;
  const std::size_t n = q.count;
  q.count = 0;
  for (std::size_t j = 0; j < n; ++j) q.jobs[j].voice->m_tailQueued = false;
  runTails(q.jobs, n);
}

void Voice::runTails(const FusedJob* jobs, const std::size_t count) noexcept {
  const bool two = jobs[0].voice->m_filter1.poles == KVPlug::Filters::Biquad::Poles::dB24;
  if (!lanesAvx || count == 1) {
    for (std::size_t j = 0; j < count; ++j) jobs[j].voice->fusedPass(jobs[j]);
    return;
  }
#ifdef OM_TAIL_LANES
  two ? fusedLanes<2>(jobs, count) : fusedLanes<1>(jobs, count);
#else
  (void)two;
#endif
}

#ifdef OM_TAIL_LANES
namespace {

// What a voice's lanes need as they enter its blocks.
struct LaneVoice {
  const float* amp;    // the amplitude's blocks
  const float* gain;   // the input's gain per block, or none (1)
  std::int32_t first;  // the frames of block 0
  std::size_t blocks;
  std::size_t held;  // the last of the leading blocks whose entries change nothing
  bool continuing;
  float step;  // the ramp's step in the block entered last (in: the step of the block it continues)
};

struct LaneEntry {
  std::int32_t at;
  int voice;
};
// The blocks of a voice the lanes take; a voice with more runs on its own.
constexpr std::size_t laneBlocks = 33;

// The lanes' start and end: the filters' coefficients and state, the ramps and the gains, voice
// j in lanes 2j and 2j + 1, and the rows the lanes take in and the buses they add into.
template <int S>
struct LaneRun {
  alignas(32) float coef[5][8];
  alignas(32) float state[4 * S][8];
  alignas(32) float gain[4][8];
  alignas(32) float ramp[8];
  const float* rows[8];
  float* l[4];
  float* r[4];
  LaneVoice voice[4];
  // Where the voices enter their blocks within the slice, in the order of the frames; the last
  // entry's frame is past every frame.
  LaneEntry entries[4 * laneBlocks + 1];
  int n;
  std::int32_t frames;
  unsigned used;  // the gains other than 1 in some lane
  bool shared;    // every voice into the same pair of bus channels
};

// The frames the lanes run at a time: a stretch of the slice laid side by side.
constexpr int laneChunk = 64;
alignas(32) constexpr float silence[laneChunk] = {};

[[gnu::target("avx")]] inline void transpose8(__m256 (&r)[8]) noexcept {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// n frames of the eight rows into buf, frame i in buf[i].
[[gnu::target("avx"), gnu::noinline]] void gatherLanes(const float* const (&rows)[8], int n, Lanes* buf) noexcept {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(rows[k] + i);
    transpose8(r);
    for (int k = 0; k < 8; ++k) _mm256_store_ps(reinterpret_cast<float*>(buf + i + k), r[k]);
  }
  for (; i < n; ++i)
    for (int k = 0; k < 8; ++k) buf[i][k] = rows[k][i];
}

// Lanes 2j and 2j + 1 of n frames of buf added into l[j] and r[j], for the first `voices`
// voices in their order. Voices into the same bus (`shared`) add into one sum kept in a
// register, bus + voice 0 + voice 1 ..., the same sums without a store and load between.
[[gnu::target("avx"), gnu::noinline]] void scatterLanes(const Lanes* buf, int n, int voices, bool shared,
                                                       float* const (&l)[4], float* const (&r)[4]) noexcept {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 t[8];
    for (int k = 0; k < 8; ++k) t[k] = _mm256_load_ps(reinterpret_cast<const float*>(buf + i + k));
    transpose8(t);
    if (shared) {
      __m256 sl = _mm256_loadu_ps(l[0] + i), sr = _mm256_loadu_ps(r[0] + i);
      for (int j = 0; j < voices; ++j) {
        sl = _mm256_add_ps(sl, t[2 * j]);
        sr = _mm256_add_ps(sr, t[2 * j + 1]);
      }
      _mm256_storeu_ps(l[0] + i, sl);
      _mm256_storeu_ps(r[0] + i, sr);
      continue;
    }
    for (int j = 0; j < voices; ++j) {
      _mm256_storeu_ps(l[j] + i, _mm256_add_ps(_mm256_loadu_ps(l[j] + i), t[2 * j]));
      _mm256_storeu_ps(r[j] + i, _mm256_add_ps(_mm256_loadu_ps(r[j] + i), t[2 * j + 1]));
    }
  }
  for (; i < n; ++i)
    for (int j = 0; j < voices; ++j) {
      l[j][i] += buf[i][2 * j];
      r[j][i] += buf[i][2 * j + 1];
    }
}

[[gnu::target("avx")]] inline Lanes load(const float* p) noexcept { return Lanes(_mm256_load_ps(p)); }

// Voice j's two lanes.
alignas(32) constexpr std::int32_t voiceLanes[4][8] = {
    {-1, -1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, -1, 0, 0, 0, 0}, {0, 0, 0, 0, -1, -1, 0, 0}, {0, 0, 0, 0, 0, 0, -1, -1}};

// b in the lanes m sets (all ones or all zeros each), a in the rest. As bit operations: GCC
// folds a blendv into a select, and one whose lanes come from a variable voice's row it splits
// into a branch per lane.
[[gnu::target("avx")]] inline __m256 selectLanes(__m256 m, __m256 b, __m256 a) noexcept {
  return _mm256_or_ps(_mm256_and_ps(m, b), _mm256_andnot_ps(m, a));
}

// A voice's leading blocks whose entries would leave its lanes as they are. Block 0's step
// leaves its ramp where it is (+0, or a step under half the ramp's last place: a ramp that has
// stalled short of its aim), and each of them forms that step again from that ramp at the same
// gain. The lanes need not stop for them.
inline void heldBlocks(LaneVoice& v, float ramp) noexcept {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  v.held = 0;
  const float s0 = v.continuing ? v.step : (v.amp[0] - ramp) / 32.0f;
  const float a = s0 == 0.0f ? ramp + s0 : ramp;
  if (bits(a + s0) != bits(a)) return;
  const std::uint32_t g0 = v.gain ? bits(v.gain[0]) : 0;
  std::size_t b = 1;
  for (; b < v.blocks; ++b)
    if (bits((v.amp[b] - a) / 32.0f) != bits(s0) || (v.gain && bits(v.gain[b]) != g0)) break;
  v.held = b - 1;
}

// The recursion, the ramps and the K gains over the slice, the lanes' state in registers
// throughout: where a voice enters a block, only its ramp and input gain change.
template <int S, int K>
[[gnu::target("avx")]] void runLanes(LaneRun<S>& run) noexcept {
  const int n = run.n;
  const std::int32_t frames = run.frames;
  Lanes ramp = load(run.ramp), step{}, ig{};
  std::size_t block[4];
  // Where voice j enters a block: its ramp's step and its input's gain change, in the registers
  // the lanes run in. The step is formed in every lane from that lane's ramp, the same in a
  // voice's two lanes, and kept in voice j's: no lane is taken out of the registers and put
  // back, which would lengthen the ramp's chain at every entry. (× 1/32 is / 32, exactly.)
  // Lambdas keep the target of the code they sit in only when told.
  const auto enter = [&](int j, std::size_t b) __attribute__((target("avx"))) {
    const LaneVoice& v = run.voice[j];
    const __m256 m = _mm256_load_ps(reinterpret_cast<const float*>(voiceLanes[j]));
    const __m256 r = __m256(ramp);
    const __m256 s = b == 0 && v.continuing
                         ? _mm256_set1_ps(v.step)
                         : _mm256_mul_ps(_mm256_sub_ps(_mm256_broadcast_ss(v.amp + b), r), _mm256_set1_ps(1.0f / 32.0f));
    // A settled block takes its one step at its start. Its lanes go on adding that 0, which
    // changes no bit: a + 0 is never -0 there, and x + -0 is x.
    const __m256 settled = _mm256_and_ps(m, _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ));
    ramp = Lanes(selectLanes(settled, _mm256_add_ps(r, s), r));
    step = Lanes(selectLanes(m, s, __m256(step)));
    ig = Lanes(selectLanes(m, v.gain ? _mm256_broadcast_ss(v.gain + b) : _mm256_set1_ps(1.0f), __m256(ig)));
    block[j] = b;
  };
  for (int j = 0; j < n; ++j) {
    enter(j, 0);
    block[j] = run.voice[j].held;
  }
  const LaneEntry* entry = run.entries;
  std::int32_t next = entry->at;

  const Lanes b0 = load(run.coef[0]), b1 = load(run.coef[1]), b2 = load(run.coef[2]), a1 = load(run.coef[3]),
              a2 = load(run.coef[4]), zero{};
  Lanes g[K > 0 ? K : 1]{};
  for (int q = 0, k = 0; q < 4 && k < K; ++q)
    if (run.used & (1u << q)) g[k++] = load(run.gain[q]);
  Lanes x1[S], x2[S], y1[S], y2[S];
  for (int s = 0; s < S; ++s) {
    x1[s] = load(run.state[4 * s]);
    x2[s] = load(run.state[4 * s + 1]);
    y1[s] = load(run.state[4 * s + 2]);
    y2[s] = load(run.state[4 * s + 3]);
  }
  alignas(32) Lanes buf[laneChunk];
  for (std::int32_t c0 = 0; c0 < frames; c0 += laneChunk) {
    const std::int32_t c1 = std::min<std::int32_t>(frames, c0 + laneChunk);
    const float* at[8];
    for (int k = 0; k < 8; ++k) at[k] = run.rows[k] == silence ? silence : run.rows[k] + c0;
    gatherLanes(at, c1 - c0, buf);
    Lanes* p = buf - c0;
    for (std::int32_t from = c0; from < c1;) {
      const std::int32_t to = std::min(c1, next);
      for (std::int32_t i = from; i < to; ++i) {
        Lanes v = zero + ig * p[i];
        for (int s = 0; s < S; ++s) {
          const Lanes acc = b0 * v + b1 * x1[s] + b2 * x2[s] - a2 * y2[s];
          const Lanes y = acc - a1 * y1[s];
          x2[s] = x1[s];
          x1[s] = v;
          y2[s] = y1[s];
          y1[s] = y;
          v = y;
        }
        ramp = ramp + step;
        Lanes t = v * ramp;
        for (int k = 0; k < K; ++k) t = t * g[k];
        p[i] = t;
      }
      from = to;
      if (from == next) {
        for (; entry->at == from; ++entry) enter(entry->voice, block[entry->voice] + 1);
        next = entry->at;
      }
    }
    float* lc[4];
    float* rc[4];
    for (int j = 0; j < n; ++j) {
      lc[j] = run.l[j] + c0;
      rc[j] = run.r[j] + c0;
    }
    scatterLanes(buf, c1 - c0, n, run.shared, lc, rc);
  }
  // The blocks from the slice's last frame on are entered all the same, as the single pass
  // enters every block.
  for (int j = 0; j < n; ++j)
    while (block[j] + 1 < run.voice[j].blocks) enter(j, block[j] + 1);
  _mm256_store_ps(run.ramp, __m256(ramp));
  for (int j = 0; j < n; ++j) run.voice[j].step = step[2 * j];
  for (int s = 0; s < S; ++s) {
    _mm256_store_ps(run.state[4 * s], __m256(x1[s]));
    _mm256_store_ps(run.state[4 * s + 1], __m256(x2[s]));
    _mm256_store_ps(run.state[4 * s + 2], __m256(y1[s]));
    _mm256_store_ps(run.state[4 * s + 3], __m256(y2[s]));
  }
}

} // namespace

template <int S>
void Voice::fusedLanes(const FusedJob* jobs, const std::size_t count) noexcept {
  // Voice j in lanes 2j and 2j + 1; a mono voice fills both, as its single pass widens it; the
  // lanes past n stay 0. Each lane does the single pass's operations in its order: a gain the
  // pass leaves out is 1 here, a product that changes no bit.
  for (std::size_t j = 0; j < count; ++j)
    if (jobs[j].nBlocks > laneBlocks) {
      for (std::size_t k = 0; k < count; ++k) jobs[k].voice->fusedPass(jobs[k]);
      return;
    }
  const int n = int(count);
  const std::int32_t frames = jobs[0].frames, offset = jobs[0].offset;
  // Not value-initialised: the entries are many and are all written below, and so are the
  // lanes of the n voices; only those past them are cleared here.
  LaneRun<S> run;
  for (int lane = 2 * n; lane < 8; ++lane) {
    for (auto& c : run.coef) c[lane] = 0.0f;
    for (auto& x : run.state) x[lane] = 0.0f;
    run.ramp[lane] = 0.0f;
    for (auto& g : run.gain) g[lane] = 1.0f;
  }
  run.n = n;
  run.frames = frames;
  run.used = 0;
  for (int j = 0; j < n; ++j) {
    Voice& v = *jobs[j].voice;
    const FusedPlan& plan = jobs[j].plan;
    const MixGains& mg = plan.mg;
    const auto& f = v.m_filter1;
    const int c1 = jobs[j].channels > 1 ? 1 : 0;
    for (int k = 0; k < 2; ++k) {
      const int lane = 2 * j + k, ch = k == 0 ? 0 : c1;
      for (int c = 0; c < 5; ++c) run.coef[c][lane] = f.c[c];
      for (int s = 0; s < 4 * S; ++s) run.state[s][lane] = f.state[ch][s];
      run.ramp[lane] = v.m_outRamp;
      run.gain[0][lane] = v.m_groupVolume.current;
      run.gain[2][lane] = mg.v;
    }
    run.gain[1][2 * j] = mg.gl;
    run.gain[1][2 * j + 1] = mg.gr;
    run.gain[3][2 * j] = mg.sl;
    run.gain[3][2 * j + 1] = mg.sr;
    // A gain exactly 1 in every lane is left out, as the single pass leaves it out.
    run.used |= v.m_groupVolume.current != 1.0f ? 1u : 0u;
    run.used |= mg.gl != 1.0f || mg.gr != 1.0f ? 2u : 0u;
    run.used |= mg.v != 1.0f ? 4u : 0u;
    run.used |= mg.sl != 1.0f || mg.sr != 1.0f ? 8u : 0u;
    run.l[j] = plan.bus[0] + offset;
    run.r[j] = plan.bus[1] + offset;
    run.voice[j] = {v.m_blocks.data() + ampSlot * v.m_blockStride + v.m_base, nullptr, v.m_firstLength,
                    jobs[j].nBlocks, 0, v.m_continuing, v.m_outStep};
  }
  // Each voice's filter input: the lanes form 0 plus its frames at the block's standing gain, as
  // the single pass does, from the rows its blocks all read (the unison stage's work at a gain
  // of 1, or the oscillator's frames). A voice whose blocks read both has that sum formed here
  // into scratch channels 4 and 5, which the one pass leaves unused, and taken at a gain of 1:
  // 0 + 1 × a sum that is never -0 is that sum.
  for (int k = 2 * n; k < 8; ++k) run.rows[k] = silence;
  for (int j = 0; j < n; ++j) {
    Voice& v = *jobs[j].voice;
    const std::uint8_t channels = jobs[j].channels;
    std::size_t raws = 0;
    for (std::size_t b = 0; b < jobs[j].nBlocks; ++b) raws += jobs[j].plan.headFused && v.m_fromInput[b] ? 1 : 0;
    const float* x[2];
    const bool scaled = raws == jobs[j].nBlocks;
    if (raws == 0 || scaled) {
      x[0] = v.m_scratch.data() + (raws > 0 ? 2 : 0) * v.m_scratchStride;
      x[1] = x[0] + v.m_scratchStride;
    } else {
      float* sum[2] = {v.m_scratch.data() + 4 * v.m_scratchStride, v.m_scratch.data() + 5 * v.m_scratchStride};
      for (std::size_t b = 0; b < jobs[j].nBlocks; ++b) {
        const std::int32_t i0 = b == 0 ? 0 : v.blockEnd(b - 1, frames), i1 = v.blockEnd(b, frames);
        const bool raw = jobs[j].plan.headFused && v.m_fromInput[b];
        const float g = raw ? v.m_inputGain[b] : 1.0f;
        for (std::uint8_t c = 0; c < channels; ++c) {
          const float* in = v.m_scratch.data() + ((raw ? 2 : 0) + c) * v.m_scratchStride;
          float* out = sum[c];
          for (std::int32_t i = i0; i < i1; ++i) out[i] = 0.0f + g * in[i];
        }
      }
      x[0] = sum[0];
      x[1] = sum[1];
    }
    run.voice[j].gain = scaled ? v.m_inputGain.data() : nullptr;
    run.rows[2 * j] = x[0];
    run.rows[2 * j + 1] = channels > 1 ? x[1] : x[0];
    heldBlocks(run.voice[j], v.m_outRamp);
  }
  run.shared = true;
  for (int j = 1; j < n; ++j) run.shared = run.shared && run.l[j] == run.l[0] && run.r[j] == run.r[0];
  // A voice enters block b + 1 where block b ends, frames first + 32 b: within a period of 32
  // frames the voices enter in the order of their first blocks' lengths.
  int order[4] = {0, 1, 2, 3};
  for (int j = 1; j < n; ++j)
    for (int k = j; k > 0 && run.voice[order[k]].first < run.voice[order[k - 1]].first; --k)
      std::swap(order[k], order[k - 1]);
  LaneEntry* e = run.entries;
  for (std::size_t m = 0;; ++m) {
    bool more = false;
    // Written whether kept or not: which voices stop the lanes is data, not a pattern.
    for (int k = 0; k < n; ++k) {
      const LaneVoice& v = run.voice[order[k]];
      const std::int32_t at = v.first + std::int32_t(m * controlBlock);
      const bool live = at < frames && m + 1 < v.blocks;
      *e = {at, order[k]};
      e += live && m + 1 > v.held ? 1 : 0;
      more = more || live;
    }
    if (!more) break;
  }
  *e = {std::numeric_limits<std::int32_t>::max(), 0};
  switch (std::popcount(run.used)) {
  case 0: runLanes<S, 0>(run); break;
  case 1: runLanes<S, 1>(run); break;
  case 2: runLanes<S, 2>(run); break;
  case 3: runLanes<S, 3>(run); break;
  default: runLanes<S, 4>(run); break;
  }
  for (int j = 0; j < n; ++j) {
    Voice& v = *jobs[j].voice;
    auto& f = v.m_filter1;
    v.m_outRamp = run.ramp[2 * j];
    v.m_outStep = run.voice[j].step;
    for (int k = 0; k < (jobs[j].channels > 1 ? 2 : 1); ++k)
      for (int s = 0; s < 4 * S; ++s) f.state[k][s] = run.state[s][2 * j + k];
  }
}

#endif

void Voice::fusedPass(const FusedJob& job) noexcept {
  using KVPlug::Filters::detail::Pair;
  const FusedPlan& plan = job.plan;
  const std::int32_t offset = job.offset, frames = job.frames;
  const std::size_t nBlocks = job.nBlocks;
  const std::uint8_t channels = job.channels;
  const Work work{{m_scratch.data(), m_scratch.data() + m_scratchStride}};
  const MixGains& mg = plan.mg;

  // Per sample, the products the stages would form, in their order: the filter's output, times
  // the amplitude ramp, times the group fader, pan, strip fader and strip pan, into the bus.
  // A gain of exactly 1 is left out (its product changes no bit), so the pass does only the
  // products that count while the filter's recursion waits. A mono output is the pair's two
  // lanes, its pans apart.
  Pair f[5];
  int n = 0;
  const auto factor = [&](float a, float b) {
    if (a != 1.0f || b != 1.0f) f[n++] = Pair{a, b};
  };
  const float g = m_groupVolume.current;
  factor(g, g);
  factor(mg.gl, mg.gr);
  factor(mg.v, mg.v);
  factor(mg.sl, mg.sr);
  float* l = plan.bus[0] + offset;
  float* r = plan.bus[1] + offset;
  const float* in0 = m_scratch.data() + 2 * m_scratchStride;
  const float* in1 = channels > 1 ? m_scratch.data() + 3 * m_scratchStride : in0;
  const bool split = m_firstLength < std::int32_t(controlBlock) && frames > m_firstLength;
  const float* ampBlocks = m_blocks.data() + ampSlot * m_blockStride + m_base;
  float outRamp = m_outRamp;
  for (std::size_t b = 0; b < nBlocks; ++b) {
    const std::int32_t i0 = b == 0 ? 0 : blockEnd(b - 1, frames), i1 = blockEnd(b, frames);
    const float d = plan.drive[split && b > 0 ? 1 : 0];
    // The unison stage's work, or the oscillator's frames at the block's standing gain: 0 plus
    // the product, as that stage forms it (its own output, never -0, passes 0 + 1 × x unchanged).
    const bool raw = plan.headFused && m_fromInput[b];
    const float* w0 = raw ? in0 : work[0];
    const float* w1 = raw ? in1 : work[1];
    const float ig = raw ? m_inputGain[b] : 1.0f;
    // Each block's step is taken where the block starts; the rest of a block keeps it.
    const float step = b == 0 && m_continuing ? m_outStep : (ampBlocks[b] - outRamp) / 32.0f;
    m_outStep = step;
    // The block's pass, with the gains from `first` on; answers where the ramp ends. The gains
    // and the ramp are copied into the pass's own locals, which the bus's stores cannot alias:
    // read through a pointer, they would be loaded again at every sample.
    const auto pass = [&](const Pair* first, int count, float ramp, float rampStep) {
      float end = ramp;
      withCount(count, [&](auto k) {
        constexpr int K = decltype(k)::value;
        Pair gains[K > 0 ? K : 1];
        std::copy_n(first, K, gains);
        float a = ramp;
        const float da = rampStep;
        const auto add = [&](std::size_t i, Pair t) {
          for (int j = 0; j < K; ++j) t = t * gains[j];
          l[i] += t[0];
          r[i] += t[1];
        };
        const auto amp = [&](auto y) {
          if (da == 0.0f) return y;
          return y * (a += da);
        };
        const Pair zero = {0.0f, 0.0f}, igp = {ig, ig};
        if (channels > 1)
          m_filter1.steadyRun<Pair>(
              std::size_t(i0), std::size_t(i1), d, [&](std::size_t i) { return zero + igp * Pair{w0[i], w1[i]}; },
              [&](std::size_t i, Pair y) { add(i, amp(y)); });
        else
          m_filter1.steadyRun<float>(
              std::size_t(i0), std::size_t(i1), d, [&](std::size_t i) { return 0.0f + ig * w0[i]; },
              [&](std::size_t i, float y) {
                const float t = amp(y);
                add(i, Pair{t, t});
              });
        end = a;
      });
      return end;
    };
    if (step == 0.0f) {
      // A settled envelope: one step gives every sample's gain, first among the gains.
      outRamp += step;
      if (outRamp == 1.0f) {
        pass(f, n, outRamp, 0.0f);
      } else {
        Pair all[6] = {Pair{outRamp, outRamp}};
        std::copy_n(f, n, all + 1);
        pass(all, n + 1, outRamp, 0.0f);
      }
    } else {
      // The ramp's serial sum, a step per sample.
      outRamp = pass(f, n, outRamp, step);
    }
  }
  m_outRamp = outRamp;
}

bool Voice::fusedMixOut(const SoundParameters& sp, const ChannelStrip& strip, float* const* bus,
                        const std::uint8_t busChannels, const std::int32_t offset, const std::int32_t frames,
                        const std::uint8_t channels, const Work work, const float m, const float panValue,
                        const float* group) noexcept {
  // With the pan and the strip's fader and pan settled and no send after them, their products
  // run in one pass per channel into the bus, each sample multiplied in the order the stages
  // would multiply it; with `group`, the settled group fader's gain first.
  MixGains mg;
  if (!bus || !settledMix(sp, strip, busChannels, m, panValue, mg)) return false;
  const float gl = mg.gl, gr = mg.gr, v = mg.v, sl = mg.sl, sr = mg.sr;
  const float* w0 = work[0];
  const float* w1 = channels > 1 ? work[1] : work[0];
  float* l = bus[0] + offset;
  float* r = bus[1] + offset;
  if (group) {
    const float g = *group;
    for (std::int32_t i = 0; i < frames; ++i) l[i] += w0[i] * g * gl * v * sl;
    for (std::int32_t i = 0; i < frames; ++i) r[i] += w1[i] * g * gr * v * sr;
  } else {
    for (std::int32_t i = 0; i < frames; ++i) l[i] += w0[i] * gl * v * sl;
    for (std::int32_t i = 0; i < frames; ++i) r[i] += w1[i] * gr * v * sr;
  }
  m_lastFrames = frames;
  m_lastChannels = 2;
  return true;
}

void Voice::mixOut(Plugin& plugin, const SoundParameters& sp, const std::int32_t offset, const std::int32_t frames,
                   std::uint8_t channels, const Work work) noexcept {
  // Sends, group and strip faders and pans, in signal order.
  const ChannelStrip& strip = *m_current.strip;
  const float* blocks = m_blocks.data() + m_base;
  const float m = strip.isMuted() ? 0.0f : 1.0f;
  const auto groupSends = [&](bool pre) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& send = sp.sends[k];
      if (send.dest == -1 || send.preFader != pre) continue;
      const float* mod = blocks + (8 + k) * m_blockStride;
      const float level = m * send.level;
      float s = m_groupSend[k];
      addInto(plugin.bus(send.dest), work, channels, offset, frames, [&](std::int32_t i) {
        return s = 0.99f * s + 0.01f * (level + mod[blockOf(i)]);
      });
      m_groupSend[k] = s;
    }
  };
  const auto stripSends = [&](bool pre) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& send = strip.sends[k];
      if (send.dest == -1 || send.preFader != pre) continue;
      const float level = m * send.level;
      float s = m_stripSend[k];
      addInto(plugin.bus(send.dest), work, channels, offset, frames,
              [&](std::int32_t) { return s = 0.99f * s + 0.01f * level; });
      m_stripSend[k] = s;
    }
  };
  groupSends(true);
  stripSends(true);
  // A settled pan over the rest of the slice, a channel at a time.
  const auto panFrom = [&](std::int32_t from, float p) {
    const float gl = clamp01(1 - p), gr = clamp01(1 + p);
    float* x0 = work[0];
    float* x1 = work[1];
    for (std::int32_t i = from; i < frames; ++i) x0[i] *= gl;
    for (std::int32_t i = from; i < frames; ++i) x1[i] *= gr;
  };
  const MixTarget target = mixTarget(sp);
  const float panValue = target.pan;
  const Plugin::Bus bus = plugin.bus(target.bus);
  // The group fader: a settled one the fused pass can take on.
  const float groupBase = target.groupBase;
  const float* groupMod = blocks + 18 * m_blockStride;
  const std::size_t lastBlock = frames > 0 ? blockOf(frames - 1) : 0;
  const bool groupHeld = groupSettled(groupBase, frames);
  if (groupHeld && fusedMixOut(sp, strip, bus.buffers, bus.channels, offset, frames, channels, work, m, panValue,
                                  &m_groupVolume.current)) {
    m_groupVolume.target = groupBase + groupMod[lastBlock];
    return;
  }
  byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
    const ChannelsAt at{work, std::size_t(from), channels};
    applyGain(m_groupVolume, groupMod + k, groupBase, at, at, std::size_t(count), Mix::Write);
  });
  if (!groupHeld &&
      fusedMixOut(sp, strip, bus.buffers, bus.channels, offset, frames, channels, work, m, panValue, nullptr))
    return;
  if (m_panModulated) {
    byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
      applyPan(m_panSmoother, blocks + 19 * m_blockStride + k, panValue, {work, std::size_t(from), channels},
               {work, std::size_t(from), 2}, std::size_t(count));
    });
    channels = 2;
  } else if (m > 0 && (panValue != 0 || m_constPan != 0)) {
    if (channels == 1) std::copy_n(work[0], frames, work[1]);
    channels = 2;
    m_constPan = settleThen(
        m_constPan, 0.99f, 0.01f * panValue, frames,
        [&](std::int32_t i, float p) {
          work[0][i] *= clamp01(1 - p);
          work[1][i] *= clamp01(1 + p);
        },
        [&](std::int32_t from, float p) { panFrom(from, p); });
  }
  groupSends(false);
  {
    const float target = m * strip.volume;
    m_stripVolume = settleThen(
        m_stripVolume, 0.99f, 0.01f * target, frames,
        [&](std::int32_t i, float v) {
          for (std::uint8_t c = 0; c < channels; ++c) work[c][i] *= v;
        },
        [&](std::int32_t from, float v) {
          for (std::uint8_t c = 0; c < channels; ++c) {
            float* x = work[c];
            for (std::int32_t i = from; i < frames; ++i) x[i] *= v;
          }
        });
  }
  if (bus.channels >= 2 && m > 0) {
    if (channels == 1) std::copy_n(work[0], frames, work[1]);
    channels = 2;
    m_stripPan = settleThen(
        m_stripPan, 0.99f, 0.01f * strip.pan, frames,
        [&](std::int32_t i, float p) {
          work[0][i] *= clamp01(1 - p);
          work[1][i] *= clamp01(1 + p);
        },
        [&](std::int32_t from, float p) { panFrom(from, p); });
  }

  stripSends(false);
  addInto(bus, work, channels, offset, frames, [](std::int32_t) { return 1.0f; });
  m_lastFrames = frames;
  m_lastChannels = channels;
}

} // namespace OMEngine
