// One playing note: what it plays, its run-time copy of the sound (envelopes, LFOs, sequencers,
// matrix, unison, mix levels), its oscillator play slots, and the engine hooks it calls. The
// engine holds voices by value and renders each active one once per slice.
#pragma once

#include <omengine/channelstrip.h>
#include <omengine/layer.h>
#include <omengine/soundparams.h>
#include <omengine/voicekernels.h>
#include <omengine/voicelfo.h>
#include <omengine/voicelife.h>
#include <omengine/voicematrix.h>

#include <kvplug/audio/dspcontext.h>
#include <kvplug/core/instrument.h>
#include <kvplug/fx/effect.h>
#include <kvplug/fx/unit.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/midi/note.h>
#include <kvplug/synth/oscillator.h>

#include <kvlib/async/future.h>

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace KVPlug::Synth {
class RamSampleOscillator;
class PlayInfo;
}

namespace OMEngine {

class Voice;

// Where voice `voice` of a batch of queued one-pass tails enters its block `block`: at frame
// `at` of their slice. `lanes` is 32 times `voice`, the byte offset of its row of lane masks: the
// lanes address each of the voice's values from one of the two, with no arithmetic between.
struct LaneEntry {
  std::int32_t at;
  std::uint16_t voice;
  std::uint8_t lanes;
  std::uint8_t block;
};

// What a voice plays: the strip, layer and region of the note, the source resolved for it, and
// the note as received.
// The program range, read only at a note's start, comes last: a slice reads the rest.
struct Playing {
  ChannelStrip* strip = nullptr;
  Layer* layer = nullptr;
  SourceMapping* region = nullptr;
  OscillatorSource* source = nullptr;
  Midi::Channel channel{};
  std::uint8_t key = 0;  // before the strip's transpose
  std::uint8_t velocity = 0;
  std::int8_t pitchOffset = 0;  // cents
  std::uint8_t triggerKey = 0;
  const Midi::Bounds* programRange = nullptr;
};

// The engine (omengine/plugin.h): its hooks, controllers, buses and render context.
class Plugin;
struct SliceBus;

// The key a retriggered note glides from (received keys), -1 for none: with glide mode All the
// key struck before it (the key itself when struck again); with Held, by priority, the newest
// held key struck before it, or the lowest or highest held key from the note's own key up.
int glideStartKey(const KVPlug::InstrumentChannels::Channel& ch, GlideMode mode, Layer::NotePrio prio,
                  std::uint8_t key) noexcept;

// What a switcher's conditions read besides the switcher itself.
struct SwitcherInput {
  const KVPlug::InstrumentChannels::Channel* channel = nullptr;
  float random = 0;      // the note's random value, 0..1
  double tempo = 0;      // the host's, in BPM
  std::uint8_t counter = 0;  // the round-robin counter the switcher chose
};
// Every condition but the modulation source's range: the random and tempo ranges, the
// round-robin step, the key switches and the previous key.
bool switcherConditions(const KeySwitch& ks, const SwitcherInput& in) noexcept;
// The counter a switcher's round-robin source names.
std::uint8_t roundRobinCounter(RRSource source, const SourceMapping& region, const Layer& layer,
                               const ChannelStrip& strip, const KVPlug::InstrumentChannels::Channel& ch,
                               std::uint8_t key) noexcept;

// On whole cache lines, so that the lines a slice reads are the same few in every voice.
class alignas(64) Voice final : VoiceMatrix::Host {
public:
  static constexpr std::size_t maxUnison = 6;
  static constexpr std::size_t maxBlocks = 256;
  static constexpr std::int32_t maxSlice = std::int32_t(maxBlocks * controlBlock);

  // -1 for a voice the product keeps no record of.
  explicit Voice(std::int64_t index);
  // For growing the engine's vector before play: a started voice's matrix points into itself.
  Voice(Voice&&) noexcept = default;
  Voice& operator=(Voice&&) noexcept = default;
  ~Voice() = default;

  // Starts the note on the voice; false when it was queued behind a fade-out or nothing could
  // play. A forced start never queues. It sizes the scratch first and makes the insert's
  // processor when none is ready (counted), so it may allocate and throw what those throw: for
  // callers that are not the audio thread.
  bool start(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note,
             std::int8_t pitchOffset, std::uint8_t triggerKey, std::uint64_t serial, bool force = false);
  // The same on the audio thread: it takes only what was made ahead (the scratch allocateScratch
  // sized, an insert processor the engine's insert thread made, stream buffers, pooled blocks).
  // A note that cannot have one of them does not start: false, and nothing allocated or thrown.
  bool startPrepared(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note,
                     std::int8_t pitchOffset, std::uint8_t triggerKey, std::uint64_t serial,
                     bool force = false) noexcept;

  // Whether the layer's switcher lets the note (as received) play the region: true without an
  // enabled switcher. A source's value is read off the thread's scratch voice, started for the
  // note in test mode and stopped again. It never throws: a scratch voice not yet sized for the
  // engine's blocks lets nothing through rather than allocate on the audio thread.
  static bool testSwitcher(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region,
                           Midi::Note note) noexcept;
  // A source's value for the note as a switcher reads it, -1..1.
  float switcherSourceValue(const Plugin& plugin, Modulation::Source s) noexcept;
  // The value of a MIDI-driven source (isMidiDriven) on the note's channel now; 0 for others.
  float controllerValue(const Plugin& plugin, Modulation::Source s) const noexcept;

  void release(Plugin& plugin) noexcept;
  void enterRelease(Plugin& plugin) noexcept;
  void setSustain(Plugin& plugin, bool held) noexcept;
  void setSostenuto(Plugin& plugin, bool held) noexcept;
  void choke(Plugin& plugin) noexcept;
  void startFade(const KVPlug::DSPContext& context, std::optional<std::int32_t> length = std::nullopt) noexcept;
  void stop(Plugin& plugin) noexcept;

  // Adds `frames` frames of the note, from `offset` of the host block, into its output bus. The
  // future completes once the slice is in the bus: at once when the oscillators answer at once,
  // later from a coroutine when one waits for streamed data. A voice whose earlier render still
  // waits sits this slice out.
  KVLib::Async::Future<> render(Plugin& plugin, std::int32_t offset, std::int32_t frames);
  // Plugin::renderVoices for the engine's own voices: each render in the loop's line.
  static Voice* renderRun(Plugin& plugin, Voice* from, Voice* stop, std::int32_t offset, std::int32_t frames,
                          std::uint32_t& sounding, KVLib::Async::Future<>& later) noexcept;

  // While one is open on a thread, the one-pass tails (filter, ramp, gains, bus) of the voices
  // the thread renders are queued and run up to four side by side (eight while all are mono):
  // one voice alone waits on its filter's recursion with most of the vector idle. Every lane
  // does the single pass's operations in its order, and each bus sample takes the voices' adds
  // in their queued order, so the sums are the same bits. Closing it runs what is queued. A
  // thread's render of a slice holds one; a voice rendered outside one runs its tail at once.
  class TailBatch {
  public:
    TailBatch() noexcept;
    ~TailBatch();
    TailBatch(const TailBatch&) = delete;
    TailBatch& operator=(const TailBatch&) = delete;
  };
  // Runs the calling thread's queued tails, in their order: before anything else writes a bus
  // or reads a queued voice.
  static void flushTails() noexcept;

  // Sized from the engine's longest block; reallocates only on a change. Also fills the calling
  // thread's frame pool for one render.
  void allocateScratch(Plugin& plugin);
  // Whether allocateScratch would leave everything as it is.
  bool scratchReady(const Plugin& plugin) const noexcept;
  // The frame pool's needs of `count` renders waiting at once: a render that waits takes a
  // frame for its nested renders (fades, restarts, over-long slices) and one for its slice.
  static std::array<KVLib::Async::FrameNeed, 2> renderFrames(Plugin& plugin, std::size_t count);

  // A note whose envelope ended inside a control block plays that block out.
  bool isActive() const noexcept { return m_life.running() || m_blockLeft > 0; }
  bool isReleased() const noexcept { return m_life.ended(); }
  // A render of an earlier slice is suspended on the oscillator: it may still change the voice.
  bool waiting() const noexcept { return m_waiting; }
  bool hasInsert() const noexcept { return m_insert != nullptr; }
  const Playing& source() const noexcept { return m_current; }
  const Playing& effectiveSource() const noexcept { return m_pending ? m_next : m_current; }
  // The play position of unison voice `slot`, -1 when idle.
  double playPosition(std::size_t slot) const noexcept;
  Midi::Note note() const noexcept { return {std::int8_t(m_current.key), std::int8_t(m_current.velocity)}; }
  std::int64_t index() const noexcept { return m_index; }
  std::uint64_t serial() const noexcept { return m_serial; }
  std::size_t unisonVoices() const noexcept { return m_unisonCount; }
  // The target pitch in cents from the source's root.
  float targetPitch() const noexcept { return m_glideTarget; }
  // Where the pitch stands now on its glide to the target, in cents from the source's root.
  float currentPitch() const noexcept { return m_glideCurrent; }
  // The tuning client's share of the target pitch, in cents.
  float microTuning() const noexcept { return m_microTuning; }
  // The envelopes' blocks still owed to them taken first.
  const VoiceLife& life() noexcept {
    payEnvelopes();
    return m_life;
  }
  // What the engine publishes for the editor at the end of each block (voicedisplay.h), with
  // the steady blocks still owed to them taken first.
  const VoiceLfo& lfo(std::size_t i) noexcept {
    payModulators();
    return m_lfo[i];
  }
  const VoiceSequencer& sequencer(std::size_t i) noexcept {
    payModulators();
    return m_seq[i];
  }

private:
  const float* liveSource(Modulation::Source s) noexcept override;
  float sourceValue(Modulation::Source s) noexcept override;
  float* destination(Modulation::Dest d) noexcept override;
  bool holdsSum(const float* dest) noexcept override;

  // How far a start came: WithoutInsert is a note that plays but for its insert, which had no
  // processor ready.
  enum class Started : std::uint8_t { No, Yes, WithoutInsert };
  // Allocates and throws nothing; No while the scratch is not sized yet. Test mode stops after
  // the modulators and the matrix are set up for the note.
  Started startNote(Plugin& plugin, ChannelStrip& strip, Layer& layer, SourceMapping& region, Midi::Note note,
                    std::int8_t pitchOffset, std::uint8_t triggerKey, std::uint64_t serial, bool force,
                    bool test) noexcept;
  // The stages of a note's start, in order.
  void queueBehindFade(const KVPlug::DSPContext& ctx, const Playing& p, std::uint64_t serial) noexcept;
  void takeUp(Plugin& plugin, const Playing& p, std::uint64_t serial) noexcept;
  // Key and velocity as sources.
  void setKeySources(std::uint8_t key, std::uint8_t velocity, const VelocityCurve* curve,
                     const Midi::Bounds& layerRange, const Midi::Bounds& stripRange) noexcept;
  // The matrix bound to the rows (none: an empty one); a retriggered note's modulators start.
  void bindModulation(const KVPlug::DSPContext& ctx, const SoundParameters& sp, const Modulation::Entry* rows,
                      bool retrigger) noexcept;
  void resetFilters(const SoundParameters& sp) noexcept;
  // The LFOs' and sequencers' outputs brought up to date, read or not.
  void settleModulators() noexcept;
  // Every modulator takes the steady blocks owed to it; they are known steady no longer.
  void touchModulators() noexcept {
    payModulators();
    m_steadyKnown = false;
    m_lightKept = false;
  }
  void payModulators() noexcept;
  // The unread envelopes take the blocks owed to them, as the slices would have stepped them.
  void payEnvelopes() noexcept {
    if (m_envOwed != 0) stepOwedEnvelopes();
  }
  [[gnu::noinline]] void stepOwedEnvelopes() noexcept;
  void oweEnvelopes(std::size_t blocks) noexcept { m_envOwed += std::uint32_t(blocks); }
  // Owed blocks are paid once they reach this many, at a slice's start, so that the walk a read
  // or a release pays at once stays short however long the note has played.
  static constexpr std::uint32_t envOwedBound = 256;
  // m_lightKept made afresh, by a writer of a field it stands for.
  void keepLight() noexcept;
  // A slice whose read envelopes stand (see StagedEnvelope::stands) and whose sums repeat on
  // them: its blocks leave the envelopes and the sums as they are.
  bool readEnvelopesStand() const noexcept;
  // `scale`: cents per key, 0 for a source without a root.
  void setPitch(const Plugin& plugin, std::uint8_t key, const OscillatorSource::Tuning& tuning, float scale) noexcept;
  void setLevels(const KVPlug::DSPContext& ctx, float regionLevel, float regionPan, const SoundParameters& sp,
                 const VelocityCurve* curve, bool continued, bool retrigger) noexcept;
  void setGlide(const Plugin& plugin, const SoundParameters& sp, const OscillatorSource::Tuning& tuning, float scale,
                const OscillatorSource* oldSource, const OscillatorSource::Tuning& oldTuning, bool retrigger) noexcept;
  // The faders, pans and sends start where the sound and strip put them.
  void resetMix(const SoundParameters& sp, bool muted) noexcept;
  // The unison voices' plays; none when the product has no oscillator or the oscillator could
  // not start (slot 0 then stays idle).
  void startOscillators(Plugin& plugin, const SoundParameters& sp, std::uint8_t key, Quality quality,
                        const OscillatorSource* oldSource) noexcept;
  void setHoldMode(Layer::PlayMode mode) noexcept;
  // A note that goes on with the plays of the last one, with another count of unison voices:
  // their pitch inputs move to the row that count reads.
  void followPitchRow() noexcept;
  // Lets the last insert go and takes the sound's from those made ahead; false when the sound
  // has one and none was ready.
  bool takeReadyInsert(Plugin& plugin, const SoundParameters& base) noexcept;
  // Makes the sound's insert processor here; stops the note when it cannot, and rethrows.
  void makeInsert(Plugin& plugin, const SoundParameters& base);
  // Loads the layer's sound, through a copy with the region's offsets when it has some, and
  // records their change counters. An offset start without a value leaves the layer's sound.
  const SoundParameters& applySound(Plugin& plugin) noexcept;
  bool soundChanged(const Plugin& plugin) const noexcept;
  // Sequencer steps come from the base: the voice's copy has none.
  void loadSound(Plugin& plugin, const SoundParameters& sp, const SoundParameters& base) noexcept;
  const SoundParameters& sound(const Plugin& plugin) const noexcept;
  const SoundParameters& soundAsked(const Plugin& plugin) const noexcept;
  // The thread's batch of fused passes (voicefused.cpp).
  struct TailQueue;
  // What renderActive's slice left: in the bus with nothing to await (`later` left as it was),
  // the voice still sounding and not waiting, or its state to be asked; else `later` holds the
  // future.
  enum class Slid : std::uint8_t { handed, ask, sounding };
  // render for a voice found active. Only renderRun calls it, with the queue of its thread.
  Slid renderActive(Plugin& plugin, std::int32_t offset, std::int32_t frames, KVLib::Async::Future<>& later,
                    TailQueue& queue);
  // `ch`: the note's channel record. The general slice, out of render's line, and the common
  // one (a lone unison voice that renders at once) in it.
  [[gnu::noinline]] KVLib::Async::Future<> renderSlice(Plugin& plugin, std::int32_t offset, std::int32_t frames,
                                                       const KVPlug::InstrumentChannels::Channel& ch);
  Slid renderLone(Plugin& plugin, std::int32_t offset, std::int32_t frames,
                  const KVPlug::InstrumentChannels::Channel& ch, KVLib::Async::Future<>& later, TailQueue& queue);
  // What a slice asks for ahead of its control blocks.
  void prefetchSlice() const noexcept;
  // The note's sound, level, pan, tuning and matrix as edited now; answers the sound.
  const SoundParameters& followNote(Plugin& plugin, const KVPlug::InstrumentChannels::Channel& ch) noexcept;
  // Whether nothing it follows moved since the last slice that compared it all.
  bool noteStands(const Plugin& plugin) const noexcept;
  // The same out of the slice's line, for a slice where something it follows moved.
  [[gnu::noinline]] const SoundParameters& followEdits(Plugin& plugin,
                                                       const KVPlug::InstrumentChannels::Channel& ch) noexcept;
  // A voice renders on the caller's stack while its oscillators answer at once; only a wait
  // takes a coroutine frame. Render `frames` from `offset` (the fade's end first with
  // `fadeEnd`) once `first` has completed.
  KVLib::Async::Future<> renderAfter(KVLib::Async::Future<> first, Plugin& plugin, std::int32_t offset,
                                     std::int32_t frames, bool fadeEnd);
  // What follows a fade's render: the note stops, goes on fading or restarts.
  KVLib::Async::Future<> fadeEnded(Plugin& plugin, std::int32_t offset, std::int32_t frames);
  // A fade's render, then what follows it; a slice in parts, `first` frames of it first. Out
  // of line, so that the slice's own path keeps no future of its own and calls on in its place.
  [[gnu::noinline]] KVLib::Async::Future<> renderFade(Plugin& plugin, std::int32_t offset, std::int32_t frames);
  [[gnu::noinline]] KVLib::Async::Future<> renderParts(Plugin& plugin, std::int32_t offset, std::int32_t first,
                                                       std::int32_t frames);

  // The stages of a slice, in signal order. The working pair's pointers are held by value: a
  // loop over them need not read them from memory again after every sample it writes.
  struct Work {
    float* p[2];
    float* operator[](std::size_t c) const noexcept { return p[c]; }
    operator float* const*() const noexcept { return p; }
  };
  // How the unison voices' detune is drawn over the slice's blocks.
  struct UnisonSpread {
    bool cyclic = false;
    double sampleRate = 0;
  };
  // The sound as edited now, the region's offsets applied.
  const SoundParameters& followSound(Plugin& plugin) noexcept;
  // Whether `base` (the layer's sound now) and the offsets stand as applied; asked only while
  // the note's region, passed in, is the one they were applied for.
  bool soundStands(const Plugin& plugin, const SoundParameters& base, const SourceMapping& region) const noexcept;
  // Fills the block arrays; answers the frames the note plays in the slice. Control blocks
  // keep their grid from the note's start whatever the slices: a block a slice ends inside is
  // worked out whole, and the next slice plays its rest on the same values. The sound is the
  // one applySound applied: what the blocks read of it is kept in the voice.
  std::int32_t runControlBlocks(std::int32_t frames, std::size_t& nBlocks) noexcept;
  // Its slice once envOwedBound blocks are owed: those paid first.
  [[gnu::noinline]] std::int32_t payThenRunControlBlocks(std::int32_t frames, std::size_t& nBlocks) noexcept;
  // runControlBlocks for a slice whose sums stand and whose other rows hold the settled
  // smoothers' values in every cell it reaches: only the amplitude envelope steps. Most slices
  // at small blocks take it, on a lighter frame than the whole function's.
  // `left` (m_blockLeft) and `k` (the slice's blocks after a carried rest) as that test made
  // them: in registers there, not loaded and worked out again; `k` in the 32 bits it was made
  // in, passed on without a widening. A slice with a carried rest comes only while running.
  [[gnu::noinline]] std::int32_t runAmpBlocks(std::int32_t frames, std::size_t& nBlocks, std::int32_t left,
                                              std::uint32_t k) noexcept;
  // Its slices of one or two blocks inside the running stage (of 64 frames at most); the
  // others take the whole.
  [[gnu::noinline]] std::int32_t runAmpBlocksFull(std::int32_t frames, std::size_t& nBlocks) noexcept;
  // The same for a held sustain whose blocks leave every row as it is.
  // `k` as runAmpBlocks takes it.
  [[gnu::noinline]] std::int32_t runHeldBlocks(std::int32_t frames, std::size_t& nBlocks, std::size_t k) noexcept;
  inline bool settledRowsHold(const float* blocks, std::size_t stride, float level, float amp) const noexcept;
  // The same for a slice whose blocks sum only the live rows, all of them dynamic, every
  // modulator steady and no live row adding into a seeded slot or a modulator's input.
  // `Long` for a slice of over two blocks' frames, whose amplitudes may be made ahead.
  template <bool Long>
  [[gnu::noinline]] std::int32_t runLiveBlocks(std::int32_t frames, std::size_t& nBlocks) noexcept;
  // Its test, for the slices the others' tests leave (runControlBlocks tested what every light
  // path asks): runLiveBlocks or runAllBlocks.
  [[gnu::noinline]] std::int32_t runLiveOrAllBlocks(std::int32_t frames, std::size_t& nBlocks) noexcept;
  // Their shared test: m_envRead's two flags as one word.
  std::uint16_t envsRead() const noexcept;
  // The rest: every other slice.
  [[gnu::noinline]] std::int32_t runAllBlocks(std::int32_t frames, std::size_t& nBlocks) noexcept;
  // Their shared steps: the carried block's rows restored to cell 0 (with the light paths'
  // first block and end), a block's end, the unread envelopes' steps after the blocks.
  // `light`: for the light paths, whose rows all stand but the movers'. `marked`: whether it
  // marks cell 0 as holding the settled values (a caller that sets the count afresh does not).
  inline void restoreCarried(float* blocks, std::size_t stride, bool light, bool marked = true) noexcept;
  inline std::int32_t openSlice(float* blocks, std::size_t stride, bool marked = true) noexcept;
  inline void closeSlice(std::size_t stepped, std::size_t& nBlocks) noexcept;
  // closeSlice after one block or two, answering `done`.
  inline std::int32_t closeShortSlice(std::size_t stepped, std::size_t& nBlocks, std::int32_t done) noexcept;
  inline void endControlBlock(const float* blocks, std::size_t at, std::int32_t start, std::int32_t len, float level,
                              float amp, bool light) noexcept;
  // A slice that ends inside a block leaves the block's rest for the next, from `first`, its
  // first cell's value, and the level and amplitude `ends` answers as it ended. `light`: for
  // the light paths, whose voice is bound to an oscillator (m_lightKept).
  template <class Ends>
  inline void carryRest(const float* first, std::size_t at, std::int32_t start, std::int32_t len, Ends ends,
                        bool light) noexcept;
  // What the bound rows leave to every slice: the slots a block may change, the envelopes
  // a row reads.
  void bindControlBlocks() noexcept;
  // The block arrays of the slots not in `moving` set to their sums, where those changed;
  // `kept`: the slots not in `moving` hold the sums of the last call, so only rows that never
  // stood need it.
  void fillStandingRows(std::uint32_t moving, bool kept) noexcept;
  UnisonSpread unisonSpread(const Plugin& plugin, const SoundParameters& sp, std::size_t nBlocks) const noexcept;
  // The pitch input of unison voice u. Inlined into the slice, as refreshMatrix's test: the
  // common case of each is a few instructions, called at every slice.
  [[gnu::always_inline]] inline void detuneUnisonVoice(const SoundParameters& sp, const UnisonSpread& spread, std::size_t u,
                         std::size_t nBlocks) noexcept;
  // Out of line, so that the common case before them pays no set-up for them: the detune of
  // a voice of several, and refreshMatrix's reading.
  [[gnu::noinline]] void detuneSpread(const SoundParameters& sp, const UnisonSpread& spread, std::size_t u,
                                      std::size_t nBlocks) noexcept;
  [[gnu::noinline]] void rereadMatrix(const Plugin& plugin, const void* record, std::uint64_t key) noexcept;
  // What unison voice u rendered past the slice is kept for the next; answers what the slice
  // has of it. `uni` points at its `frames` fresh frames; what is past them begins `at` frames
  // into the channels.
  // Inlined into the slice, as are takeCarried and unisonRendered: called once per voice and slice.
  [[gnu::always_inline]] inline KVPlug::Synth::RenderResult keepCarried(std::size_t u, KVPlug::Synth::RenderResult r,
                                                                        std::int32_t frames, std::int32_t ahead,
                                                                        float* const* uni, std::int32_t at) noexcept;
  // The next frames of what unison voice u rendered ahead, into its buffers.
  [[gnu::always_inline]] inline KVPlug::Synth::RenderResult takeCarried(std::size_t u, std::int32_t frames,
                                                                        float* const* uni) const noexcept;
  // Adds what unison voice u rendered into the working pair; answers where the level ramp ends.
  // With `heldGain` (a single voice), a block whose gain stands throughout is not written: its
  // gain goes to m_inputGain and m_fromInput marks it.
  float mixUnisonVoice(const SoundParameters& sp, std::size_t u, KVPlug::Synth::RenderResult r, float rampStart,
                       Work work, bool heldGain = false) noexcept;
  // The same for a lone voice. Its common slice (settled throughout, its gains held for the
  // pass) is inlined into the slice, where its few steps cost less than a call; the rest is
  // out of the slice's line, so that the common slice pays no set-up for it. `blocks`: those
  // of the slice, which a held gain's frames (all of the slice's) fill.
  // Its frames go to the working pair. The ramp it answers is m_levelRamp's from then on: the
  // blocks' steps store it, and a settled slice leaves the ramp it began at.
  [[gnu::always_inline]] inline float mixLoneVoice(KVPlug::Synth::RenderResult r, float rampStart, bool heldGain,
                                                   std::size_t blocks) noexcept;
  // Its blocks from block b on (frame i0), past the settled run it begins with, of `end` frames.
  [[gnu::noinline]] float mixLoneBlocks(std::int32_t end, bool stereo, float rampStart, bool heldGain,
                                        std::int32_t i0, std::int32_t b) noexcept;
  // The end of the slice's block b, at most `frames`: block 0 holds m_firstLength frames (the
  // rest of a block begun in the last slice), the blocks after it are whole.
  std::int32_t blockEnd(std::size_t b, std::int32_t frames) const noexcept {
    const std::int32_t end = m_firstLength + std::int32_t(b * controlBlock);
    return end < frames ? end : frames;
  }
  std::size_t blockOf(std::int32_t frame) const noexcept {
    return std::size_t(frame + std::int32_t(controlBlock) - m_firstLength) / controlBlock;
  }
  // A stage that reads one value per block from the start of its span runs f(from, count, k)
  // over the begun block's rest (k = 0) and over the whole blocks after it (k = 1) apart.
  template <typename F>
  void byGrid(std::int32_t frames, F&& f) const noexcept {
    if (m_firstLength < std::int32_t(controlBlock) && frames > m_firstLength) {
      f(0, m_firstLength, 0);
      f(m_firstLength, frames - m_firstLength, 1);
    } else {
      f(0, frames, 0);
    }
  }
  // Each answers the channels the pair holds after it.
  std::uint8_t filterStage(const Plugin& plugin, const SoundParameters& sp, std::int32_t frames, std::uint8_t channels,
                           std::uint8_t oscChannels, Work work) noexcept;
  std::uint8_t insertStage(const Plugin& plugin, std::int32_t frames, std::uint8_t channels, Work work) noexcept;
  void amplitudeStage(std::int32_t frames, std::size_t nBlocks, std::uint8_t channels, Work work) noexcept;
  // Sends, faders and pans, into the buses.
  void mixOut(Plugin& plugin, const SoundParameters& sp, std::int32_t offset, std::int32_t frames,
              std::uint8_t channels, Work work) noexcept;
  // Where the voice mixes to and at what base levels: the strip's mute (0 or 1), the pan, the
  // bus's index, and the group fader's unmodulated value.
  struct MixTarget {
    float m, pan;
    std::int32_t bus;
    float groupBase;
  };
  MixTarget mixTarget() const noexcept;
  MixTarget mixTarget(bool muted) const noexcept;
  // Its bus alone.
  std::int32_t mixBus() const noexcept {
    const std::int32_t layerBus = m_current.layer->output, stripBus = m_current.strip->output;
    // The strip's -1 as 0 by a sum: one choice, no branch.
    const std::int32_t strip = stripBus + std::int32_t(stripBus == -1);
    return layerBus != -1 ? layerBus : strip;
  }
  // The settled mix's gains, in the order its pass multiplies them.
  struct MixGains {
    float gl, gr, v, sl, sr;
  };
  // What the one pass of fusedTail needs. With `headFused`, the unison stage left the blocks
  // that m_fromInput marks unwritten, and the pass scales the oscillator's frames by their
  // m_inputGain itself; at `everyBlockMarked` it marked every block of the slice.
  // With `glide`, the filter glides (it is not settled): its smoothers add m_filterAims[b] in
  // block b, and its coefficients are made with the drive glideDrive. With `groupGlide`, the
  // group fader steps per sample, adding m_groupAims[b] in block b; with `panGlide`, the pan
  // steps per sample, adding panAim (mg's pan gains unused). Settled, panAim holds the pan.
  struct FusedPlan {
    static constexpr std::uint8_t everyBlockMarked = 2;
    float* bus[2];
    float drive[2];
    float groupTarget;  // the group fader's base plus its last block's modulation
    MixGains mg;
    std::uint8_t headFused;
    bool glide;
    bool groupGlide, panGlide;
    bool shapes;  // a drive other than ±0: the filter shapes, and its pass runs alone
    // Filter 1's, set with it: read with `shapes` as one word, the batch's key.
    KVPlug::Filters::Biquad::Poles poles;
    float glideDrive;
    float panAim;  // 0.01 × the pan's target
    double sampleRate;
  };
  // Whether the filter, amplitude and mix stages can run as one pass over the slice: a lone
  // filter 1 settled (or gliding, shaping nothing, over at most fusedBlocks blocks), the serial
  // route wet, no insert, nothing fading, no send, and the group fader, pans and strip fader
  // settled. Then fusedTail renders them.
  // The sound's own part of it (its filters, route and sends) is the one applySound found.
  // Its common path, where the memo's keys hold, is inlined into the slice (voiceplan.h); what
  // a key that moved asks for is out of its line: the mix made again (false where it does not
  // settle), and the filter's part, from the rows' values where they hold one (`one`).
  // nBlocks is the slice's count of control blocks, as runControlBlocks gave it.
  [[gnu::always_inline]] inline bool planFused(Plugin& plugin, std::int32_t frames, std::size_t nBlocks,
                                               FusedPlan& plan) noexcept;
  [[gnu::noinline]] bool planMix(std::uint8_t busChannels, std::int32_t frames, std::size_t nBlocks) noexcept;
  // The filter's part over two or three control blocks whose rows hold no one value, most of
  // small blocks' calls: the rest of them in planFilterWhole.
  [[gnu::noinline]] bool planFilter(double sampleRate, std::int32_t frames, std::size_t nBlocks) noexcept;
  [[gnu::noinline]] bool planFilterWhole(double sampleRate, std::int32_t frames, std::size_t nBlocks, bool standing,
                                         bool one, float cutoff, float resonance) noexcept;
  // f(kept, now) over the words of the mix's key and their place in the memo.
  template <class F>
  void mixKeyWords(bool groupStands, float group, F&& f, bool modelWords = true) noexcept;
  // Queues the pass of m_plan on the thread's batch `queue` (tailQueue()), or runs it when no
  // batch is open or it shapes. Six arguments, all in registers: the pass reads no work pair,
  // and the slice's channels, 1 or 2, need nothing of the oscillator's count.
  void fusedTail(std::int32_t offset, std::int32_t frames, std::size_t nBlocks, std::uint8_t channels,
                 TailQueue& queue) noexcept;
  // A slice's progress through its unison voices, kept while one of them waits. What
  // beginSlice sets is left uninitialised here: made for every voice and slice, the whole
  // run's zeroing shows.
  struct SliceRun {
    const SoundParameters* sp;
    std::int32_t offset = 0, frames = 0;
    std::size_t nBlocks;
    Work work, uni;
    std::uint8_t channels, oscChannels = 0;
    std::int32_t written[2] = {0, 0};
    std::int32_t produced = 0;
    int fusable = -1;  // planned: 0 or 1
    float rampStart, rampEnd;
    UnisonSpread spread;
    bool carried;
    std::int32_t lead, fresh, ahead;
    std::size_t u = 0;  // the next unison voice
    KVPlug::Synth::RenderResult r{};  // what unison voice u has so far
  };
  // From the sound to the unison stage's cleared pair.
  void beginSlice(Plugin& plugin, SliceRun& s, const KVPlug::InstrumentChannels::Channel& ch) noexcept;
  // Renders and mixes the unison voices from s.u on; false with s.u's render in `wait` when it
  // must wait for its frames.
  bool unisonVoices(Plugin& plugin, SliceRun& s, KVPlug::Synth::Oscillator::AsyncRender& wait) noexcept;
  // The slice's unison voices and stages after beginSlice, for an oscillator that may wait.
  [[gnu::noinline]] KVLib::Async::Future<> renderWaiting(Plugin& plugin, SliceRun& s);
  // Unison voice s.u's pitch and the rest it carried; false without an oscillator.
  [[gnu::always_inline]] inline bool startUnisonVoice(SliceRun& s) noexcept;
  // Its fresh frames, past its rest.
  [[gnu::always_inline]] inline KVPlug::Synth::Oscillator::AsyncRender renderUnisonVoice(Plugin& plugin,
                                                                                        const SliceRun& s) noexcept;
  // Its fresh frames from an oscillator that renders at once (m_ramOsc).
  [[gnu::always_inline]] inline KVPlug::Synth::RenderResult renderUnisonNow(Plugin& plugin, const SliceRun& s) noexcept;
  // Mixes unison voice s.u, whose fresh render answered `f`.
  [[gnu::always_inline]] inline void unisonRendered(Plugin& plugin, SliceRun& s, KVPlug::Synth::RenderResult f) noexcept;
  // The slice's copy for a wait, made out of the slice's line: few slices wait.
  [[gnu::noinline]] KVLib::Async::Future<> waitUnison(Plugin& plugin, const SliceRun& s,
                                                      KVPlug::Synth::Oscillator::AsyncRender& wait);
  // Goes on from a unison voice's wait; a slice of 0 frames completes at once.
  KVLib::Async::Future<> awaitUnison(Plugin& plugin, SliceRun s, KVPlug::Synth::Oscillator::AsyncRender wait);
  // The stages after the unison voices, and what the wave's end asks for.
  KVLib::Async::Future<> endSlice(Plugin& plugin, const SliceRun& s);
  // The plan out of the slice's line, 0 or 1 as SliceRun::fusable: the general slice's, and
  // that of a slice whose unison stage made none (several voices, or no frames).
  [[gnu::noinline]] int planAfresh(Plugin& plugin, std::int32_t frames, std::size_t nBlocks) noexcept;
  // Out of the slice's line, which most slices pass by: the stages one at a time, and what
  // follows a slice whose play ended or whose note did (`produced` of its `frames` played).
  [[gnu::noinline]] void stagedTail(Plugin& plugin, const SoundParameters& sp, std::int32_t offset,
                                    std::int32_t frames, std::size_t nBlocks, std::uint8_t channels,
                                    std::uint8_t oscChannels, Work work) noexcept;
  [[gnu::noinline]] KVLib::Async::Future<> sliceEnded(Plugin& plugin, std::int32_t offset, std::int32_t frames,
                                                      std::int32_t produced);
  // What a queued pass reads besides its voice, whose state, m_plan with it, stands until the
  // pass has run (a voice renders again only after its queued pass).
  struct FusedJob {
    Voice* voice;
    std::int32_t offset, frames;
    std::size_t nBlocks;
    std::uint8_t channels;
  };
  static TailQueue& tailQueue() noexcept;
  static void runTails(const FusedJob* jobs, std::size_t count) noexcept;
  // The single pass of one voice, and S-section filters of `count` voices in the lanes of one
  // vector, W lanes a voice (1: up to eight voices, all mono).
  void fusedPass(const FusedJob& job) noexcept;
  // Its form for a gliding group fader or pan, out of the common pass's line.
  [[gnu::noinline]] void glidingPass(const FusedJob& job) noexcept;
  template <int S, int W>
  static void fusedLanes(const FusedJob* jobs, std::size_t count) noexcept;
  // The serial route's balance held at 0 over the slice: no input is kept beside the filters.
  bool balanceHeldWet(std::int32_t frames) const noexcept;
  // The pan and the strip's fader and pan settled; the caller finds that no send follows them.
  // With `panGlide`, a constant pan may still glide: *panGlide tells whether it does.
  bool settledMix(const ChannelStrip& strip, std::uint8_t busChannels, float m, float panValue,
                  MixGains& g, bool* panGlide = nullptr) const noexcept;
  // The group fader (`base` its unmodulated value) settled through the slice's blocks.
  bool groupSettled(float base, std::int32_t frames) const noexcept;
  // mixOut's settled case in one pass; false where it does not apply.
  bool fusedMixOut(const SoundParameters& sp, const ChannelStrip& strip, float* const* bus, std::uint8_t busChannels,
                   std::int32_t offset, std::int32_t frames, std::uint8_t channels, Work work, float m,
                   float panValue, const float* group) noexcept;
  // The tuning of the layer, strip and source as they stand; updateTuning also the pitch the
  // plays start from. False (nothing written) without a layer or source.
  void updateTuning() noexcept;
  [[gnu::always_inline]] inline bool followTuning() noexcept;
  // The level's target for `played`, made again only when one of its inputs moved.
  [[gnu::always_inline]] inline void followLevel() noexcept;
  // The level's and pan's targets and the tuning made again, and what they were made of kept;
  // out of the slice's line, which finds them standing.
  [[gnu::noinline]] void followInputs() noexcept;
  // What those are made of besides the region (the note's, passed in), its bits packed (each
  // pair of bytes one load); the note has a layer.
  [[gnu::always_inline]] inline std::array<std::uint64_t, 3> noteInputs(const SourceMapping& region) const noexcept;
  // Whether any of them moved since followInputs kept them.
  [[gnu::always_inline]] inline bool noteInputsMoved(const SourceMapping& region) const noexcept;
  // The matrix's controller rows read again, unless nothing they read has changed since.
  [[gnu::always_inline]] inline void refreshMatrix(const Plugin& plugin,
                                                   const KVPlug::InstrumentChannels::Channel& ch) noexcept;
  // A mono layer's note-off: the voice goes on with a key still held, by the layer's priority.
  bool returnToHeldKey(Plugin& plugin) noexcept;
  void reportRelease(Plugin& plugin) noexcept;

  // What a slice reads and writes, first and side by side: a slice of a few control blocks
  // touches every one of these, and with them spread over the whole voice each was a line of
  // its own, cold again by the voice's next slice. Big members and those only a note's start
  // reads follow.
  Playing m_current;
  // Where the oscillators write the slice's fresh frames: a render that waits may still write
  // through it once the call that made it has returned.
  float* m_oscOut[2] = {nullptr, nullptr};
  const KVPlug::Synth::Oscillator* m_osc = nullptr;
  // m_osc when it renders at once (RamSampleOscillator::rendersAtOnce), else null.
  const KVPlug::Synth::RamSampleOscillator* m_ramOsc = nullptr;
  // Slots 0..25, m_blockStride values each: a slice's blocks plus the one carried at index 0.
  // Sized for the longest slice, laid out for the scratch's: the rows a slice writes then sit
  // side by side in a few cache lines instead of one line per slot.
  std::vector<float> m_blocks;
  std::size_t m_blockStride = maxBlocks + 1;
  std::vector<float> m_scratch;
  std::size_t m_scratchFrames = 0;  // the longest slice
  std::size_t m_scratchStride = 0;  // of each of its six channels: whole control blocks
  std::size_t m_unisonCount = 1;
  // The longest slice rendered at once: the scratch's, within the block arrays' rows.
  std::int32_t m_longestSlice = 0;
  // The control block the last slice ended inside: its place in the block arrays and the
  // sample counter at its start (its frames still to play are m_blockLeft, below); and where
  // block 0 of this slice starts.
  std::uint32_t m_blockIndex = 0;
  std::int64_t m_blockStart = 0;
  std::int64_t m_firstBlockStart = 0;
  std::int64_t m_sampleCounter = 0;  // frames rendered since the note's start, for cyclic spread
  // Where the slice's block 0 sits in the block arrays (0 when it is such a rest, else 1) and
  // its frames when it is; the blocks after it are whole.
  std::size_t m_base = 1;
  std::int32_t m_firstLength = std::int32_t(controlBlock);
  bool m_continuing = false;  // this slice plays the rest of such a block
  bool m_tailQueued = false;  // its fused pass waits in the thread's batch
  bool m_waiting = false;  // a render is suspended on its oscillator
  bool m_pending = false;
  // With m_carryInScratch, unison voice 0's rest is still in the scratch, from frame m_carryAt
  // of channels 2 and 3, instead of in m_oscCarry. m_carryAt is read only while a rest is
  // carried (m_blockLeft above 0): a lone slice that moves the rest to the front leaves it to
  // the play, which sets it where a block is left over, or else to the rest's own slice.
  // (allocateScratch's copy of a rest no one reads again may read it stale.)
  bool m_carryInScratch = false;
  bool m_useRegionSound = false;
  bool m_steadyKnown = false;
  std::uint8_t m_moverCount = 0;
  std::int32_t m_carryAt = 0;
  std::int32_t m_carryUsed = 0;
  // What the oscillator rendered of that block past the slice, per unison voice: its frames
  // that hold sound and its channels (the frames themselves are in m_oscCarry, below); the
  // next slices play it from m_carryUsed. A lone slice's play that ended short of the slice
  // leaves its count below 0: each reader takes the frames left as 0 at least (a count of
  // them clamped, or compared with a rest, which is above 0).
  std::array<std::int32_t, maxUnison> m_carryFrames{};
  std::array<std::uint8_t, maxUnison> m_carryChannels{};
  std::array<bool, 2> m_envRead{};
  // A bit for each envelope m_envRead leaves out: those a slice steps after its blocks.
  std::uint8_t m_unreadEnvs = 3;
  // Every dynamic row reads the modulation envelopes alone: while they stand, so do its rows.
  bool m_dynamicReadsEnvs = false;
  // The modulators with an input some row adds into (bits as m_liveModulators'): sums of every
  // row move only these. Bit 7: a dynamic or controller row adds into a rate.
  std::uint8_t m_movedModulators = 0;
  // What of the one-pass tail's tests the sound and the insert answer (see planFused), as one
  // byte: soundFusable where the sound is applied (a lone filter 1 on the serial route, and no
  // send), hasInsert wherever the insert is set. The pass wants soundFusable alone.
  static constexpr std::uint8_t soundFusable = 1, hasInsertBit = 2;
  std::uint8_t m_fusable = 0;
  // The region's offsets (an empty record for none) and the change counters of the sound and
  // of them, as last applied (the region they came from and its count of offsets replaced
  // then are below).
  const SoundParameterOffsets* m_offsets = nullptr;
  std::int32_t m_soundChanges = 0, m_offsetChanges = 0;
  // What the matrix's controller rows last read: the channel's record, and its two change
  // counters and the controllers' mode as one key (the counters' sum above the mode's bit:
  // both counters only grow, so the sum stands exactly while each does). While all are as they
  // were, every row would read the same bits again; rows of X-controllers read the plug-in's
  // own values and are read each slice.
  const void* m_readRecord = nullptr;
  std::uint64_t m_readKey = 0;
  bool m_readsChannelOnly = false;
  bool m_panModulated = false;
  // Every live row is dynamic and none adds into a seeded slot or a modulator's input (as
  // bound): the live slices' one test of the three.
  bool m_liveRowsOnly = false;
  // Slots that stand through the slice hold one value in every cell of their block arrays:
  // which do (a bit each), their values' bits (m_standingBits, below) and the layout they were
  // filled in.
  std::uint32_t m_standingRows = 0;
  std::uint32_t m_standingStride = 0;
  // The seeds the matrix's last sums were made on (tuning, pulse width, filter balance): a
  // slice whose seeds and rows are as they were keeps those sums from its first block.
  std::array<std::uint32_t, 3> m_seedBits{};
  std::uint32_t m_movingSlots = 1u << 0 | 1u << 23 | 1u << 24;  // pitch, level, amplitude
  // Of the matrix's live destinations (VoiceMatrix::restRepeats): the seeded slots among them,
  // a bit each, and the modulators with an input among them (bits 0 and 1 the LFOs, 2 to 4
  // the sequencers).
  std::uint32_t m_liveSeeds = 0;
  std::uint32_t m_liveModulators = 0;
  // The modulators steady at the last slice's start (bits as above) and their run counts then:
  // known until a bind or a block whose sums may move their inputs. Those whose inputs a
  // slice's sums moved while it stayed known leave the set at its end (bit 5 then set) until
  // the sums stand again.
  std::uint32_t m_steadyMask = 0;
  std::uint32_t m_steadyRuns = 0;
  // The blocks the modulators m_steadyMask holds were not yet stepped by: a slice then touches
  // none of their lines. Whatever reads or moves them takes these first.
  std::uint32_t m_steadyOwed = 0;
  // The moving slots rows add into, in order: the slots every block writes from the sums.
  std::array<std::uint8_t, blockSlots> m_movers{};
  // Slices whose smoothers had settled left cells 1 to this of the pitch's, level's and movers'
  // rows holding one value each (0: none); bit 14: cell 0 too; bit 15: the amplitude's too.
  std::uint16_t m_settledCells = 0;
  float m_velocityGain = 1, m_velocityCoef = 0;
  float m_level = 1, m_levelTarget = 1, m_pan = 0, m_panTarget = 0;
  float m_glideCurrent = 0, m_glideCoef = 0.99f;
  float m_velocityAim = 1, m_glideAim = 0;  // (1 - coef) × target of the two above
  float m_tuning = 0, m_scaleFactor = 1;
  float m_initialPitch = 0;
  float m_levelRamp = 0;
  float m_outRamp = 0;
  float m_outStep = 0;  // the output ramp's step in the current block
  float m_constPan = 0;
  float m_stripVolume = 0, m_stripPan = 0;
  float m_balance = 0;
  // The sound's pan and fader, as applied: the mix's target reads them here, beside the rest.
  float m_soundPan = 0, m_soundVolume = 1;
  // Its pulse width and filter balance (clamped), as applied: seeds of the matrix's sums read
  // at every slice, here rather than on two cold lines of the sound.
  float m_soundPwm = 0, m_soundBalance = 0;
  // A lone voice's level ramp where it last stood still: the ramp's value, the target and
  // depth it stood under (bits) and its gain there. Made of those alone, it holds whatever
  // note or slice meets them again.
  struct LoneSettled {
    std::uint32_t ramp, target, depth;
    float gain;
  };
  LoneSettled m_loneSettled{0, 0, 0, 0.0f};  // true from the start: at 0 under 0 it stands
  Smoother m_groupVolume;
  std::array<float, maxUnison> m_unisonPanSmooth{};
  KVPlug::FX::ProcessorPtr m_insert;
  // The frames still to play of the block the last slice ended inside: on the line of the
  // amplitude envelope's stage, as the two tell an ended voice, which the pool passes over
  // reading that one line (checked in the constructor).
  std::int32_t m_blockLeft = 0;
  // The sound's unison depth, as applied: a lone voice's level ramp reads it at every slice,
  // here on a line the slice reads anyway rather than on a cold one of the sound.
  float m_soundDepth = 1;
  VoiceLife m_life;
  float m_levelAim = 1 / 7.0f;  // m_levelTarget / 7, the level smoother's step: made where that is set
  // The blocks the envelopes m_unreadEnvs holds but the held ones were not yet stepped by, as
  // m_steadyOwed: whatever reads or moves an envelope, or binds rows, takes these first.
  std::uint32_t m_envOwed = 0;
  // Read with the slice's own by the editor's display, which runs over the voices as the
  // render does.
  std::int64_t m_index;
  std::uint64_t m_serial = 0;
  // What the level's target was last made of: the region, its count of changes, the strip's
  // transpose (the note's key and velocity stand while it plays) and the source's level (its
  // bits). While all stand, so does the target, made of nothing else.
  const SourceMapping* m_gainRegion = nullptr;
  std::uint32_t m_gainChanges = 0;
  std::int8_t m_gainTranspose = 0;
  // Whether what the light slices ask of the rows and modulators, and no slice moves, holds: the
  // standing rows laid out on the blocks' stride and each filled, all five modulators known
  // steady, the seeds those the sums were made on, an oscillator bound. Made again by every
  // writer of those fields (keepLight).
  bool m_lightKept = false;
  std::uint32_t m_gainLevel = 0;
  // The plug-in's count of model edits when the fields below were last compared; no count
  // (bit 32 set) once a start cleared the region's gain, whose next slice compares them all.
  static constexpr std::uint64_t noEdits = std::uint64_t(1) << 32;
  std::uint64_t m_noteEdits = noEdits;
  // What the level's and pan's targets and the tuning were made of besides the region, as
  // noteInputs packs them: the source's level and pan; its shift and tune, the layer's coarse
  // and fine tuning, the strip's transpose and detune; the layer's scale and the region's count.
  std::array<std::uint64_t, 3> m_noteInputs{};
  // The strip's mute field and the layer's sound word, asked for when the note is taken up
  // (null: the virtual call), with the sound found for the word's bytes as last read. A layer
  // without a word reads the one below, null, which is never the one seen: its sound is asked
  // at every slice without a test of its own.
  static constexpr const void* noSoundWord = nullptr;
  const KVPlug::Soloable::Muted* m_muteField = nullptr;
  // The bus the plan mixes into, read with the strip (see FusedMemo).
  std::int32_t m_planBus = 0;
  // The note's channel record, found when it is taken up (its channel changes only there).
  const KVPlug::InstrumentChannels::Channel* m_channelRecord = nullptr;
  const void* m_soundWord = &noSoundWord;
  mutable const void* m_soundSeen = &noSoundWord;
  mutable const SoundParameters* m_soundHeld = nullptr;
  // The region the offsets were last applied from, and its count of offsets replaced then.
  const SourceMapping* m_offsetsRegion = nullptr;
  std::uint32_t m_offsetsReplaced = 0;
  // The slice's per-slot arrays: the sums and the standing rows' bits.
  std::array<float, blockSlots> m_accum{};
  std::array<std::uint32_t, blockSlots> m_standingBits{};
  // The unison stage's standing gains for the fused pass, per block of a slice of at most
  // fusedBlocks blocks (host blocks up to 1024 frames); a short slice's flags and gains share
  // a line. A head of everyBlockMarked writes the gains alone: every reader of the flags takes
  // that head for every flag set, and the flags of its slice as stale.
  static constexpr std::size_t fusedBlocks = 33;
  std::array<bool, fusedBlocks> m_fromInput{};
  std::array<float, fusedBlocks> m_inputGain{};
  // Whether the passes take block b of the plan's slice from the oscillator's frames at its
  // standing gain, by the rule above.
  bool blockFromInput(const FusedPlan& plan, const std::size_t b) const noexcept {
    return plan.headFused == FusedPlan::everyBlockMarked || (plan.headFused && m_fromInput[b]);
  }
  KVPlug::Filters::Biquad::Modulator m_filter1;
  // The level's row of the block arrays, made again wherever they or their stride change: the
  // lone slice's settled blocks read it at every slice.
  const float* m_levelRow = nullptr;
  // The amplitude's row and the scratch's channel 2 (the input's frames), made with the level's
  // row: the lanes' set-up reads them for every voice of every slice, the amplitude's slices
  // (runAmpBlocks) write through the first.
  float* m_ampRow = nullptr;
  const float* m_inputRow = nullptr;
  // The filter's cutoff row, its resonance's a stride on, made with them: the plan reads both
  // at every slice whose rows move.
  const float* m_cutoffRow = nullptr;
  // A lone voice's kernel for slot 0's play and the kernel set it was taken from: kept while
  // that set is in use. Whatever starts or ends the play, or hands it to the product's hooks,
  // lets the set go, to one never in use (a null set may be, before one is picked).
  using LoneKernel = KVPlug::Synth::RenderResult (*)(KVPlug::Synth::PlayInfo&, const KVPlug::DSPContext&, float* const*,
                                                     int, int, int, int, KVPlug::Synth::Oscillator::PlayState&,
                                                     int) noexcept;
  static const LoneKernel noLoneKernels[1];
  void letGoLoneKernel() noexcept { m_loneKernels = noLoneKernels; }
  LoneKernel m_loneKernel = nullptr;
  const LoneKernel* m_loneKernels = noLoneKernels;
  // m_ramOsc while the voice has one unison voice, else null: the slice's one test of the two,
  // made again by each writer of either.
  const KVPlug::Synth::RamSampleOscillator* m_loneOsc = nullptr;
  void keepLone() noexcept { m_loneOsc = m_unisonCount == 1 ? m_ramOsc : nullptr; }
  std::array<KVPlug::Synth::Oscillator::PlayState, maxUnison> m_slots;
  std::array<VoiceLfo, 2> m_lfo{};
  std::array<VoiceSequencer, 3> m_seq{};
  // Of the matrix's moving destinations (VoiceMatrix::latchedRepeat): the seeded slots among
  // them, as m_liveSeeds.
  std::uint32_t m_movingSeeds = 0;
  VoiceMatrix m_matrix;

  // Read at a note's start or by a few notes only.
  float m_velocityTarget = 1, m_glideTarget = 0;
  // The values of the block a slice ended inside, kept only for a voice without an oscillator,
  // which may take another layout between slices; others read them back from the rows.
  std::array<float, blockSlots> m_carriedBlock{};
  // The modulated pan's smoother, read only by the stages a one-pass tail leaves out.
  Smoother m_panSmoother;
  // The engine the note plays in, for the sources the matrix reads.
  Plugin* m_plugin = nullptr;
  Playing m_next;
  std::array<float, 5> m_noteOn{};  // Start, Delay, Glide, Unison, Unison start
  float m_microTuning = 0;
  float m_groupPan = 0;
  float m_sourceLevel = 1, m_sourcePan = 0;
  std::size_t m_pitchRow = 0;  // the block array the plays' pitch inputs read
  // Key and velocity as sources: over 0..127, the layer's range and the strip's; velocities
  // through the note's velocity curve.
  float m_velocitySource = 0, m_keySource = 0;
  float m_keyLayer = 0, m_keyStrip = 0, m_velocityLayer = 0, m_velocityStrip = 0;
  float m_bpmRatio = 0;  // the BPM/R source: log2 of host tempo over the source's tempo
  OscillatorSource::Tuning m_tuningNow;
  std::uint64_t m_nextSerial = 0;
  std::array<float, 3> m_groupSend{}, m_stripSend{};
  // What the oscillator rendered past the slice, per unison voice both channels.
  std::array<float, maxUnison * 2 * controlBlock> m_oscCarry{};
  // What a gliding filter's aims are made from beside its rows (see FusedMemo), and its aims in
  // the fused pass, per block (see FusedPlan).
  KVPlug::Filters::Biquad::Modulator::AimInputs m_glideInputs{};
  std::array<std::array<float, 2>, fusedBlocks> m_filterAims{};
  KVPlug::Filters::SvfLTP::Modulator m_filter2;
  // A region's own sound: the layer's values with the region's offsets, made once with the
  // voice and written over at every note, so a note allocates nothing for it.
  SoundParameters m_regionSound;
  // The insert's unit is kept beside its processor: the sound may let go of it (a new type, an
  // assignment) while the note plays; a new type sounds from the next note.
  std::shared_ptr<KVPlug::FX::Unit> m_insertUnit;
  // A gliding group fader's per-block terms in the fused pass: 0.01 × block b's target.
  std::array<float, fusedBlocks> m_groupAims{};
  // The bits of the inputs of what planFused last found of a settled mix and of a settled
  // filter on rows of one value, which m_plan still holds while a key does (its mix target and
  // gains; its filter's drives, rate and glide): a slice whose inputs are all as they were
  // takes that part as it stands. The filter's key is its rows' values, its second word 0 while
  // it holds: its own fields and the rate stand as they were unless a writer other than a
  // settled pass moved them, and each such writer (the rate's through allocateScratch) lets the
  // key go. A key never made, or let go, has the mix's first word 0, which no slice's has, or
  // the filter's second word set. A gliding filter's plan keeps no key, but the part of its
  // aims made of the filter's fields and the rate stands while those do: the second word is
  // glideKept while m_glideInputs and the plan's drives, rate and glide drive are as the last
  // gliding slice made them (every writer that lets the key go sets it to 1).
  // One line, read by every fused slice.
  static constexpr std::uint64_t glideKept = 2;
  // `stripRead` is set by the slice that read the strip's mute (`mute`: 1 and the mute in bit 1),
  // its sends and the bus (m_planBus) and compared the mute and the mix key with the layer's and
  // strip's faders and pans (either moved lets the key go: the key holds no word of the mute);
  // cleared by a note's start and by a slice that follows an edit or a parameter's change.
  // `busTable` is the plug-in's number of the slice table that answered for the bus (see
  // Plugin::queuedTable), or 0: set where the bus passed the plan's tests, let go with the bus.
  // It is 0 whenever `stripRead` is clear (letStripGo clears both; no table is numbered 0), so
  // the plan's one compare of the table stands for both.
  struct alignas(64) FusedMemo {
    std::array<std::uint64_t, 4> mixKey{};
    std::array<std::uint64_t, 2> filterKey{0, 1};
    bool stripRead = false;
    std::uint8_t mute = 0;
    std::uint32_t busTable = 0;
    // The table's entry for the bus, kept with busTable: it stands while that number does.
    const SliceBus* busEntry = nullptr;
  };
  static_assert(sizeof(FusedMemo) == 64);
  void letFilterKeyGo() noexcept { m_fusedMemo.filterKey[1] = 1; }
  void letStripGo() noexcept {
    m_fusedMemo.stripRead = false;
    m_fusedMemo.busTable = 0;
  }
  FusedMemo m_fusedMemo{};
  // The plan fusedTail queues, made in place by every slice: planFused writes only what its
  // memo's keys do not hold.
  FusedPlan m_plan{};
  // m_loneSettled's target and gain in four lanes each, made with it: the lone slice's test of
  // four blocks reads them as they stand.
  struct LoneLanes {
    std::array<std::uint32_t, 4> targets{};
    std::array<float, 4> gains{};
  };
  LoneLanes m_loneLanes{};
  // Where the voices of the last batch of short slices this voice led entered their blocks
  // (fusedLanes), and whether some entered blocks past those, kept with what that was found
  // from: each voice's first block's length, its blocks and its held ones, the count of voices
  // and the slice's frames. The same voices' next batch mostly meets the same values, and takes
  // the entries as they stand. n 0: none kept.
  struct LaneLayout {
    alignas(32) std::array<std::int32_t, 3 * 8> key{};
    std::int32_t n = 0, frames = 0;
    bool trailing = false;
    std::array<LaneEntry, 17> entries{};
  };
  LaneLayout m_laneLayout{};
  // fusedTail's parts: whether the queue takes the pass, and, out of its line, what follows a
  // job made in the queue's next slot that it does not queue as it stands.
  bool tailQueues(const TailQueue& q, const FusedPlan& plan, std::int32_t frames, std::size_t nBlocks) const noexcept;
  [[gnu::noinline]] static void flushedTail() noexcept;

  // The modulation envelopes no row reads leave their outputs to be made here.
  void settleSources() noexcept override;
};

} // namespace OMEngine
