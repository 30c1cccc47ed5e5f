// The sound engine as a plug-in object: the base of the product's plug-in class. It owns the
// voice pool, the disk streamer, the multi-core renderer and the send processors, turns MIDI
// into started, released and stopped voices, renders each host block slice by slice between
// events, and runs the six send effects after the voices. The product supplies the sound data
// through the hooks below.
//
// Threads: the host's audio thread calls the block and every note operation with the plug-in
// mutex held; the operations that other threads may call take it themselves. Worker threads
// take no lock: they render disjoint voice ranges into private buses that the audio thread adds
// into the real ones after the slice.
#pragma once

#include <omengine/channelstrip.h>
#include <omengine/fxwrapper.h>
#include <omengine/layer.h>
#include <omengine/modulation.h>
#include <omengine/soundparams.h>
#include <omengine/voice.h>
#include <omengine/voicedisplay.h>

#include <kvlib/async/future.h>
#include <kvlib/log/logger.h>
#include <kvplug/audio/meters.h>
#include <kvplug/core/instrument.h>
#include <kvplug/core/voices.h>
#include <kvplug/fx/effect.h>
#include <kvplug/midi/event.h>
#include <kvplug/synth/streamer.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace OMEngine {

// An X-controller assignment: a centre of 0 makes it unipolar.
struct XControl {
  std::uint8_t controller = 0;
  std::uint8_t centre = 0;
};

// A send's mixer settings; output -1 is not routed.
struct SendSettings {
  std::uint8_t bypass = 0;
  std::uint8_t mute = 0;
  std::int32_t output = -1;
};

// What the product answers for a send: both empty without a performance.
struct SendEffect {
  const SendSettings* settings = nullptr;
  const FXWrapper* effect = nullptr;
};

struct SendRoute {
  std::int32_t bus = 0;     // the send's FX bus
  std::int32_t target = -1;
  const FXWrapper* effect = nullptr;
  const SendSettings* settings = nullptr;
};

// A note an arpeggiator produced, waiting for its place in the block.
struct QueuedNote {
  KVPlug::MidiEvent event;
  ChannelStrip* strip = nullptr;
  std::uint32_t order = 0;  // place in the queue as made: strip by strip
};

// Each bus as the audio thread's voices find it through one slice (Plugin::queuedBus).
struct SliceBus {
  float* const* buffers = nullptr;
  std::uint8_t channels = 0;
  std::uint8_t active = 0;  // what mixing into it sets in its byte of the active outputs
  std::uint8_t* activeAt = nullptr;
};

namespace detail {
class InsertPool;
// Made before the plug-in core, whose scheduler polls it.
struct StreamerHolder {
  std::unique_ptr<KVPlug::Wave::Streamer> streamer;
};
} // namespace detail

class Plugin : private detail::StreamerHolder, public KVPlug::Async::Instrument {
public:
  using MidiEvent = KVPlug::MidiEvent;
  using ChannelState = KVPlug::InstrumentChannels::Channel;
  // A bus as a voice writes it: the buffers of the real bus, or of the worker's private copy.
  struct Bus {
    std::uint8_t channels = 0;
    float* const* buffers = nullptr;
  };
  // Selects voices to stop; the product adds its own items after these.
  using Selector = std::variant<Midi::Channel, const OscillatorSource*, const SourceMapping*, const Layer*,
                                const SoundParameters*, const ChannelStrip*>;
  class MultiProc;
  struct RenderContext;

  static constexpr std::uint32_t sends = 6;
  static constexpr std::size_t maxQueuedNotes = 4096;

  // All but the voice count, the stream buffer frames and the processing threads go to the
  // plug-in core; the core's work channels are the extra ones + 2 (the send effects' output).
  // The bus layout's internal buses are the six FX buses. std::invalid_argument for fewer than
  // one voice.
  Plugin(std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler, std::uint32_t voiceCount,
         std::uint32_t streamBufferFrames, const BusLayout& busLayout, std::int32_t programCount,
         const KVPlug::PluginInfo* info, Options options, int extraChannelBuffers, int doubleChannelBuffers,
         int processingThreads);
  ~Plugin() override;

  // --- the plug-in core's operations ---
  void prepare() override;
  void open() override;
  void close() override;
  using KVPlug::Async::Instrument::process;
  void process(int frames) override;
  int numVoices() override { return int(m_voices.size()); }
  void process(int start, int frames) override;
  void allSoundOff(std::uint8_t channel) override;
  void noteOn(const MidiEvent& event) override;
  void noteoff(const MidiEvent& event) override;
  void allNotesOff(std::uint8_t channel) override;
  void controlChange(const MidiEvent& event) override;
  void polyPressure(const MidiEvent& event) override;
  void channelPressure(const MidiEvent& event) override;
  void pitchBend(const MidiEvent& event) override;
  void sostenuto(std::uint8_t channel, bool on) override;
  KVLib::Async::Future<> parallel_process(int start, int frames) override;

  // --- the engine's own operations, which the product may override ---
  // The hooks a voice calls while it renders (oscillatorStarted, voiceStopped, createOscillator
  // for a restart after a fade) run on the thread that renders it, a worker's too: they may
  // touch only that voice's own records.
  virtual void killAllVoices();
  virtual bool noteon(const MidiEvent& event, ChannelStrip* strip, bool release);
  virtual void noteon(const MidiEvent& event, bool release);
  virtual void oscillatorStarted(Voice&, KVPlug::Synth::Oscillator::PlayState&, OscillatorSource&,
                                 bool released) noexcept {
    (void)released;
  }
  virtual bool isParamSourceBipolar(std::size_t index) const noexcept { (void)index; return false; }
  virtual ChannelStrip* forEachChannelStrip(const std::function<bool(ChannelStrip&)>& f) = 0;
  // Whether no strip's arpeggiator is on or was on at its last slice, so that a slice runs
  // none. Asked at every slice: a product that holds its strips can answer without the walk.
  virtual bool arpeggiatorsIdle() noexcept;
  // The oscillator that plays the request for the source; null when nothing can play. It must
  // outlive the voice's play. Called at note start on the audio thread: it throws nothing and
  // builds in storage made ahead.
  virtual const KVPlug::Synth::Oscillator* createOscillator(const Playing& p,
                                                            const KVPlug::Synth::Oscillator::Trigger& t) noexcept = 0;
  // The same for a known voice, so that a product may build the oscillator in the voice's own
  // record; the voice's index names it.
  virtual const KVPlug::Synth::Oscillator* createOscillator(Voice& voice, const Playing& p,
                                                            const KVPlug::Synth::Oscillator::Trigger& t) noexcept {
    (void)voice;
    return createOscillator(p, t);
  }
  virtual void voiceStopped(Voice&) noexcept = 0;
  // Whether the running oscillator may go on with the new note's source.
  virtual bool canContinue(const Voice&, const Playing&) const { return false; }
  virtual bool acceptsNotes() const { return true; }
  // std::out_of_range for an index above 5.
  virtual SendEffect sendEffect(std::uint32_t index) = 0;
  virtual std::uint32_t numSends() const { return sends; }
  virtual Quality defaultQuality() const { return defaultQualitySetting; }
  // -1 to 1 about the control's centre; 0 for a control the product does not have.
  virtual float xControlValue(const ChannelState& state, std::size_t index) const noexcept;
  // Empty for an index the product has no control for.
  virtual std::optional<XControl> xControl(std::size_t index) const noexcept = 0;
  virtual void runInstrument(int frames) { KVPlug::Instrument::process(frames); }
  virtual void processSends(int frames);
  virtual void sendRouting(std::array<SendRoute, sends>& routes);
  // Set in a slice's count of sounding voices that does not hold.
  static constexpr std::uint32_t sliceCountUnsure = 0x8000'0000u;
  // The render of a slice of the voices from `from` up to `stop` in index order, passing over
  // those not active, while each completes at once with nothing to await: answers the first
  // that did not, its future in `later` (pending for a render that waits for data, or failed),
  // or `stop` (`later` left as it was). Adds to `sounding` the voices still sounding after
  // renders that completed at once, and sets sliceCountUnsure there for one that waits on an
  // earlier slice's render.
  virtual Voice* renderVoices(Voice* from, Voice* stop, int start, int frames, std::uint32_t& sounding,
                              KVLib::Async::Future<>& later) noexcept;

  // --- voices ---
  Voice& allocateVoice(ChannelStrip& strip, const Layer& layer);
  void killVoices(const std::function<bool(const Playing&)>& f);
  void killVoices(const std::function<bool(const Voice&, const Playing&)>& f);
  static bool matchesSelector(const Selector& selector, const Playing& p);
  void setNumVoices(std::uint32_t n);
  void setProcessingThreads(int n);
  int numProcessingThreads() const noexcept;
  KVPlug::Async::Voices<Voice>& voices() noexcept { return m_voices; }
  const KVPlug::Async::Voices<Voice>& voices() const noexcept { return m_voices; }
  // The sounding voices as the last block left them, for the editor's displays: read on the
  // editor's thread without the mutex, never the voices themselves (voicedisplay.h).
  const VoiceDisplay::Frame& voiceDisplay() const noexcept { return m_display.latest(); }
  // What the product adds to a voice's view (VoiceView::product), at the end of each block on
  // the audio thread.
  virtual void describeVoice(const Voice& voice, VoiceView& view) const noexcept {
    (void)voice;
    (void)view;
  }

  // Editor keyboard: played in the next block.
  void queueNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
  void queueNoteOff(std::uint8_t channel, std::uint8_t key);
  // One code per output bus in bus order; std::out_of_range for a code outside the core's list.
  void setOutputArrangements(const std::vector<std::int32_t>& codes);

  // --- sends ---
  void prepareSendProcessors();
  // Installs a processor (with the unit it was made from) and hands the previous pair back, to
  // be destroyed outside the lock.
  struct SendProcessor {
    KVPlug::FX::ProcessorPtr processor;
    std::shared_ptr<KVPlug::FX::Unit> unit;
  };
  SendProcessor setSendProcessor(SendProcessor processor, std::size_t index);
  bool hasSendProcessor(std::size_t index) const noexcept { return m_sendProcessors.at(index).processor != nullptr; }

  // --- voice inserts ---
  // A processor of the unit at the engine's rate, with the unit kept beside it: one made ahead
  // by the engine's insert thread when ready, else made here and counted.
  SendProcessor insertProcessor(const std::shared_ptr<KVPlug::FX::Unit>& unit);
  // The audio thread's form: one made ahead, else none (the insert thread is asked for more).
  SendProcessor readyInsertProcessor(const std::shared_ptr<KVPlug::FX::Unit>& unit) noexcept;
  // The pair goes to the insert thread, which destroys it there.
  void releaseInsert(SendProcessor&& pair) noexcept;
  // Off the audio thread: keep processors of the unit ready (prepare does it for every sound).
  void prepareInsert(const std::shared_ptr<KVPlug::FX::Unit>& unit);
  // The same for the inserts of every sound the strips play now.
  void prepareInserts();
  // Waits until the insert thread has done what it was asked so far.
  void settleInserts();
  std::uint64_t insertsMadeAtNoteStart() const noexcept;

  // --- MTS-ESP ---
  // Binds the tuning library at an absolute path in place of its published one.
  void bindTuningLibrary(const std::string& path);
  bool tuningHasMaster() const noexcept;
  // Semitones a key is retuned by on a strip's channel (16: none); 0 while MTS-ESP is off.
  double tuningRetune(std::uint8_t key, Midi::Channel channel) const noexcept;

  // --- automation parameters as modulation sources ("Param 000" to "Param 127") ---
  // Each host automation slot's value relative to its rest value, as the product's automation
  // works it out. Plain values, changed only under the plug-in mutex, which a block holds while
  // it renders: the voices (the workers' too) read them as they stand for the whole block.
  static constexpr std::size_t paramSources = Modulation::paramSourceCount;
  // std::out_of_range for an index above 127.
  float paramSourceValue(std::size_t index) const { return m_paramSources.at(index); }
  void setParamSourceValue(std::size_t index, float value);
  // The values themselves, for a product's automation to write under the mutex.
  std::span<float, paramSources> paramSourceStorage() noexcept { return m_paramSources; }
  // What a voice's matrix row points at; null for an index above 127.
  const float* paramSourceLive(std::size_t index) const noexcept {
    return index < paramSources ? &m_paramSources[index] : nullptr;
  }

  // --- what voices read (inline: every voice asks at every slice) ---
  ChannelState& channelState(std::uint8_t ch) noexcept { return m_override ? *m_override : channel(ch); }
  const ChannelState& channelState(std::uint8_t ch) const noexcept { return m_override ? *m_override : channel(ch); }
  // The same for a voice that holds its channel's record: the records never move.
  const ChannelState& channelState(const ChannelState& own) const noexcept { return m_override ? *m_override : own; }
  // A controller's value on a MIDI channel (0..127; never set reads 0).
  std::uint8_t controller(Midi::Channel ch, std::uint8_t number) const noexcept {
    const std::uint8_t v = channelState(std::uint8_t(ch)).controllers[number & 0x7F];
    return v & 0x80 ? 0 : v;
  }
  // A source the engine cannot place (a control the product does not have) is unipolar.
  bool isSourceBipolar(Modulation::Source source) const noexcept;
  // An output bus, then the FX buses; no channels for a number outside the table.
  // Runs the thread's queued voice tails first, since the caller may write into it.
  Bus bus(std::int32_t index) noexcept;
  // The same without running them: for a tail about to be queued behind them. Without workers
  // no other thread renders this plug-in's voices, and the slice's table answers at once.
  Bus queuedBus(std::int32_t index) noexcept {
    if (std::size_t(index) < m_queuedBuses) return tableBus(index);
    return threadBus(index);
  }
  // The number of the slice's bus table while queuedBus answers from it, else noBusTable: a
  // voice keeps the number of the table it found its bus in, and while the two are equal that
  // bus's entry is as it found it. A table made afresh takes a new number.
  static constexpr std::uint32_t noBusTable = ~0u;
  std::uint32_t queuedTable() const noexcept { return m_queuedTable; }
  bool inQueuedTable(std::int32_t index) const noexcept { return std::size_t(index) < m_queuedBuses; }
  // queuedBus for an index of the table queuedTable() numbers.
  Bus tableBus(std::int32_t index) noexcept { return entryBus(*tableEntry(index)); }
  // That table's entry for the index: it stays where it is, and as it is while queuedTable()
  // keeps its number, so a voice may keep it rather than find it again at every slice.
  const SliceBus* tableEntry(std::int32_t index) const noexcept { return &m_sliceBuses[std::size_t(index)]; }
  static Bus entryBus(const SliceBus& s) noexcept {
    *s.activeAt = s.active;
    return {s.channels, s.buffers};
  }
  const SoundParameters& defaultSound() const noexcept { return m_defaultSound; }
  // The calling thread's scratch voice for switcher tests: a worker's own while it renders, else
  // the audio thread's. Each is made with its thread, never on first use.
  Voice& switcherVoice() noexcept;
  const KVPlug::DSPContext& context;

  // --- engine state ---
  std::int32_t outputBusCount() const noexcept { return std::int32_t(busCount(Output)); }
  std::int32_t fxBusCount() const noexcept { return std::int32_t(busCount(Internal)); }
  bool activeOutput(std::int32_t bus) const noexcept {
    return bus >= 0 && std::size_t(bus) < m_activeOutputs.size() && m_activeOutputs[std::size_t(bus)];
  }
  const std::vector<KVPlug::PeakMeter>& meters() const noexcept { return m_meters; }
  KVPlug::Wave::Streamer& streamer() noexcept { return *detail::StreamerHolder::streamer; }

  std::atomic<std::int32_t> changeCounter{0};
  // Moves when what a playing note follows of the model (its sound's and offsets' counters,
  // its region's gain, the levels, pans and tunings of its source, layer and strip) may have
  // changed: at a block's start after another hold of the plug-in mutex ended (every change
  // of the model is made under it), and by modelEdited, which a change made without the mutex
  // calls once it is made. A playing note compares all that only once the count moved.
  void modelEdited() noexcept { ++modelEdits; }
  std::uint32_t modelEdits = 0;
  bool mtsEspEnabled = true;
  // The curve of a voice whose sound and strip have none; the product installs its own.
  KVLib::Ref<VelocityCurve> defaultVelocityCurve;
  Quality defaultQualitySetting = Quality::Default;
  Quality forcedQuality = Quality::Default;
  Quality renderQuality = Quality::Default;
  // Written by the render, read by the editor's voice meter.
  std::atomic<std::int32_t> activeVoices{0};
  float noteRandom = 0;
  // Controllers below 32 read with their LSB (controller + 32) as 14-bit values once one came.
  bool fineControllers = false;
  std::int32_t blockCounter = 0;
  std::uint64_t voiceSerial = 0;
  // Counted, never waited for: queued notes beyond the capacity, and renders cut short by the
  // block's deadline.
  std::atomic<std::uint64_t> droppedNotes{0};
  std::atomic<std::uint64_t> underruns{0};

protected:
  KVLib::Logger& logger() noexcept { return m_log; }

private:
  friend class MultiProc;
  struct MtsClient;

  void renderSlice(int start, int frames);
  // queuedBus for a worker, or outside a slice.
  Bus threadBus(std::int32_t index) noexcept;
  void shrinkUsed() noexcept;
  // The rest of a slice whose voices wait: the count and the used end once they complete.
  KVLib::Async::Future<> awaitVoices(KVLib::Async::Future<std::size_t> voices, std::uint32_t sounding) noexcept;
  void perLayer(Layer& layer, bool release, ChannelStrip& strip, const MidiEvent& event, Midi::Note received,
                bool& started);
  void releaseMatching(std::uint8_t channel, bool stop);
  void updateMeters(int frames, bool& changed) noexcept;
  // The sounding voices into the display when it is due; answers how many sound.
  std::int32_t publishVoices(int frames) noexcept;
  void mixSend(const float* const* source, std::uint8_t channels, std::int32_t target, bool add, int frames);
  // Runs the calling thread's scheduler until the slice's renders complete, or until `deadline`
  // (0: none): past it the thread's stream waits complete with silence (an underrun is
  // counted), and renders still waiting then (on something other than the disk) are given up.
  // Answers a render's failure (null: none); throws nothing.
  std::exception_ptr awaitSlice(KVLib::Async::Future<>& slice, KVLib::Async::Deadline deadline) noexcept;
  // Fills the calling thread's pools for rendering `voices` voices in `ranges` ranges; once per
  // thread and voice count. The frames' sizes are those measureRenderFrames found.
  void prepareThread(std::size_t voices, std::size_t ranges) noexcept;
  // Off the audio thread (prepare): the sizes of the frames a render takes when it waits.
  void measureRenderFrames();

  KVLib::Logger m_log;
  // Of the pool's iteration, and of one voice's renders (renderFrames for one voice); none
  // measured yet: 0.
  KVPlug::Async::Voices<Voice>::FrameSizes m_poolFrames;
  std::array<KVLib::Async::FrameNeed, 2> m_voiceFrames{};
  std::vector<KVPlug::PeakMeter> m_meters;
  // Each bus's meters in m_meters, in bus order: a bus's modes are fixed when it is made.
  std::vector<std::uint8_t> m_meterChannels;
  std::vector<std::uint16_t> m_meterFirst;  // each bus's first meter in m_meters
  // Per bus, whether all its meters are at rest since it last carried anything: only
  // updateMeters writes them, so they stay so until the bus is active again.
  std::vector<std::uint8_t> m_metersAtRest;
  std::unique_ptr<MultiProc> m_multi;
  KVPlug::Async::Voices<Voice> m_voices;
  VoiceDisplay m_display;
  std::vector<QueuedNote> m_queued;
  std::vector<Midi::Note> m_noteList;
  std::int64_t m_firstPrivate = 0;
  std::array<SendProcessor, sends> m_sendProcessors;
  ChannelState* m_override = nullptr;
  KVPlug::InstrumentChannels m_engineChannels;
  std::unique_ptr<MtsClient> m_mts;
  std::vector<std::uint8_t> m_activeOutputs;
  // Each bus as the audio thread's voices find it through one slice, set when the slice
  // begins: a voice asks for its bus at every slice, and a bus's mode and connections change
  // only between slices. Made again only after such a change (busChanges); the bus table's
  // place never moves.
  std::vector<SliceBus> m_sliceBuses;
  bool m_sliceBusesSet = false;
  // The buses queuedBus finds in that table: all of them while it is set and no workers
  // render, else none. One compare of a voice's bus then answers all three tests.
  std::size_t m_queuedBuses = 0;
  std::uint32_t m_queuedTable = noBusTable;
  std::uint32_t m_sliceTable = 0;  // the number of the table made last; 0 until one is made
  std::uint32_t m_sliceBusChanges = 0;  // busChanges() when they were made
  // The mutex's count of ended holds at the last block's start, and whether that block's
  // render held it (its own hold then ends once before the next).
  std::uint32_t m_blockReleases = 0;
  bool m_blockHeld = false;
  // The voices sounding after the last slice's renders, as the audio thread's walk counted
  // them (workers count none); its top bit set when they must be counted again.
  std::uint32_t m_sliceSounding = 0;
  void setSliceBuses() noexcept;
  KVLib::Async::Deadline m_deadline = KVLib::Async::noDeadline;
  SoundParameters m_defaultSound;
  std::array<float, paramSources> m_paramSources{};
  std::unique_ptr<Voice> m_switcher;
  std::unique_ptr<detail::InsertPool> m_inserts;
  // Per MIDI channel, whether the sostenuto pedal is down: only its going down catches notes.
  std::array<bool, 16> m_sostenuto{};
  // Set once construction is done: before it, the product's hooks cannot be called.
  bool m_built = false;
};

// The thread's render context while it renders voices for a worker: its private buses.
struct Plugin::RenderContext {
  const Plugin* plugin = nullptr;
  std::int64_t firstPrivate = 0;
  std::uint8_t* written = nullptr;  // one flag per bus number
  Voice* switcher = nullptr;        // the thread's scratch voice for switcher tests
  KVLib::Async::Deadline deadline = KVLib::Async::noDeadline;  // the slice's
};

} // namespace OMEngine
