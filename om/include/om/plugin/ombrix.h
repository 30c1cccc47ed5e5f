// The product's plug-in object: the sound engine specialised with the sound model. It owns the
// installed bank whose current performance plays, the global settings, the preset stores and
// the library handle of the data folder, and the automation handler, and it answers the engine's
// questions (strips, sends, quality, controllers, oscillators) from the bank. One record per
// engine voice says what the voice plays, so that the editor can stop exactly the voices that
// use an item it is about to change.
#pragma once

#include <om/automation/automation.h>
#include <om/files/statechunk.h>
#include <om/library/library.h>
#include <om/model/bank.h>
#include <om/plugin/editorroot.h>
#include <om/plugin/voiceselector.h>
#include <om/presets/presetstores.h>
#include <om/settings/settings.h>

#include <omengine/plugin.h>

#include <kvlib/core/notifications.h>
#include <kvlib/fs/filename.h>
#include <kvplug/synth/noise.h>
#include <kvplug/synth/phasevocoder.h>
#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/sola.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/synth/synthosc.h>
#include <kvplug/synth/wavetable.h>
#include <kvplug/uix/automated.h>
#include <kvui/loop/idletask.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace KVPlug::Wave {
class Rex2Handler;
}
namespace KVLib::IO {
class InStream;
class OutStream;
} // namespace KVLib::IO

namespace OM {

class Ombrix : public OMEngine::Plugin, public AutomationOwner, public KVPlug::IdlePollSource {
public:
  class Previewer;

  static constexpr std::uint32_t automationSlots = 128;
  static constexpr std::uint32_t engineVoices = 128;
  static constexpr std::uint32_t streamBufferFrames = 16384;
  static constexpr std::uint32_t formatAU = 0x41550000;

  // What a voice plays; the oscillator lives in place, so a start allocates nothing.
  struct VoiceRecord {
    std::variant<std::monostate, KVPlug::Synth::SingleWaveRamSampleOscillator,
                 KVPlug::Synth::SingleWaveStreamOscillator, KVPlug::Synth::WaveTableOscillator,
                 KVPlug::Synth::SynthOscillator, KVPlug::Synth::NoiseOscillator>
        source;
    // Wraps a sample oscillator of a group that shifts pitch or stretches time.
    std::variant<std::monostate, KVPlug::Synth::PhaseVocoderOscillator, KVPlug::Synth::SolaOscillator> transposer;
    const Wave* wave = nullptr;
    const WaveMatrix* waveMatrix = nullptr;
    const RangedWaveBuffer* buffer = nullptr;
  };

  using VoiceSelector = OM::VoiceSelector;

  // The product's buses: "In 1"; "Out 1" .. "Out 12" (1 to 4 stereo only, the rest stereo or
  // mono); "FX 1" .. "FX 6".
  static const KVPlug::BusLayout& busLayout();

  // Settings, presets and the library come from the data folder, which holds "settings.ini".
  // The editor's root comes from the factory a deliverable gives (null: the window-less root).
  Ombrix(const KVLib::FS::Filename& settingsFolder, std::uint32_t formatTag, const KVPlug::PluginInfo* info = nullptr,
         EditorRoot::Factory editorFactory = nullptr);
  ~Ombrix() override;

  Settings& settings() noexcept { return *m_settings; }
  // The engine plays at the settings' "quality", and at "renderQuality" (unless Default) while
  // the host renders offline. Taken at construction; call again after changing either (UI
  // thread): the next block uses them, under the plug-in mutex.
  void applyQualitySettings();
  PresetStores& presets() noexcept { return *m_presets; }
  // None while "library.db" is unavailable (damaged beyond setting aside, another program's, or
  // locked by another program, in which case it is tried again in the background).
  std::shared_ptr<Library> library() const { return m_library->library(); }
  const KVLib::FS::Filename& settingsFolder() const noexcept { return m_settingsFolder; }
  const KVLib::FS::Filename& installFolder() const noexcept { return m_installFolder; }
  // The process-wide REX handler, shared by every live instance; empty when the REX library
  // could not be loaded.
  const std::shared_ptr<KVPlug::Wave::Rex2Handler>& rexHandler() const noexcept { return m_rexHandler; }
  const std::string& instanceId() const noexcept { return m_instanceId; }
  const Bank& bank() const noexcept { return m_bank; }
  std::uint32_t formatTag() const noexcept { return m_formatTag; }
  bool isAudioUnit() const noexcept { return m_formatTag == formatAU; }
  Automation& automation() noexcept { return *m_automation; }
  void setUseMidiCcLsb(bool on);
  // Each output bus in order takes the listed mode where it supports it; an empty list
  // changes nothing.
  void applyOutputModes(const std::vector<KVPlug::BusMode>& modes);

  // The editor's root, made at construction without opening a window (refresh requests, state
  // events, edit scopes); there is one from construction to destruction.
  EditorRoot* editorUi() const noexcept { return m_ui.get(); }

  // Published after every bank installation with (new bank, previous bank).
  KVLib::Notifications<const Bank&, const Bank&> bankChanged;

  // Installs the bank and hands back the one installed before. The current performance's
  // effects are prepared outside the plug-in mutex; the swap of bank and processors is one step
  // under it, repeated when the audio configuration changed meanwhile. Voices that play what
  // the new bank no longer holds stop; the host is told that the program lists changed.
  Bank bank(Bank newBank);
  // Merges the loaded bank into the installed one (or replaces it), adds a default program and
  // performance when asked, installs it, and publishes bankChanged.
  void loadBank(Bank loaded, bool replace, bool addDefaults);
  // How many times bank() prepared effects: once per installation, once more for each change of
  // the audio configuration that came in between.
  std::uint64_t bankPreparations() const noexcept { return m_bankPreparations.load(std::memory_order_relaxed); }
  // The templates of new items; built once.
  static const Program& defaultProgram();
  static const Performance& defaultPerformance();

  // --- AutomationOwner ---
  Performance* currentPerformance() override { return m_bank.currentPerformance.get(); }
  const float* automationOffsets() override { return m_bank.automationOffsets.data(); }
  AutomationEditor* automationEditor() override { return m_ui.get(); }
  std::span<float> automationSources() override { return paramSourceStorage(); }

  // --- the host's state ---
  // The plug-in core's state operations: the program state (no instance id, no bank document,
  // merged into the bank on load) and the whole state (replacing it).
  bool saveProgramState(std::ostream& out, const std::string& hostDirectory) override;
  bool loadProgramState(std::istream& in, const std::string& hostDirectory) override;
  bool saveState(std::ostream& out, const std::string& hostDirectory) override;
  bool loadState(std::istream& in, const std::string& hostDirectory) override;
  // The stream of the current bank; false on failure, which is reported.
  bool saveState(KVLib::IO::OutStream& out, const std::string& hostDirectory, bool whole);
  // True when a bank was installed: everything read, or what was read before a failure (which
  // is reported) when that is not nothing. A stream's instance id is taken when it is a UUID
  // text that no other live instance of the process carries.
  bool loadState(KVLib::IO::InStream& in, const std::string& hostDirectory, bool whole);
  // The waves of the installed bank whose files a load could not find (Wave::isMissing), for the
  // editor's search for missing files: each plays nothing until it gets its data.
  std::vector<KVLib::Ref<Wave>> missingWaves();
  // A wave takes the source of the file the saver wrote for it, under the plug-in mutex, and
  // the voices that play it stop (they would play on from the old source). The saver's hook.
  void replaceWaveSource(Wave& wave, std::shared_ptr<KVPlug::Wave::Source> source);
  // The product's name, the folder beside the host's project that holds the instances' waves.
  std::string productName() const;
  // The editor's view state, opaque here: what the last load read and the next save writes.
  std::vector<std::uint8_t> viewState;

  // The UI thread's tick: the models registered here are polled after the engine's change
  // counter moved (a stale read only delays the poll to the next tick).
  void idle() override;

  // --- the plug-in core ---
  void prepare() override;
  void parameterChanged(int index) override;
  void open() override;
  // Releases the effect processors and the editor's kept frame.
  void close() override;

  // --- the host's programs and units: performances are programs, the current performance's
  // slots are units, the bank's programs the one program list ---
  // A region's source name for the key, with the region's high key; only with "useMIDINoteNames".
  std::optional<std::uint8_t> pitchName(int list, int program, int key, std::string* name) override;
  void setProgram(int index) override;
  int program() override;
  void setProgramName(int index, const std::string& name) override;
  std::string programName(int index) override;
  int numUnits() override { return 64; }
  int numProgramLists() override { return 1; }
  int unitProgramList(int) override { return 0; }
  void setListProgramName(int list, int index, const std::string& name) override;
  std::string listProgramName(int list, int index) override;
  std::string unitName(int unit) override;
  void setUnitProgram(int unit, int program) override;
  int unitProgram(int unit) override;
  int numListPrograms(int list) override;
  std::uint8_t unitMidiChannel(int unit) override;
  // By the bank's mode: a performance, a program (with bank select, 128 per bank) for the
  // slots on the channel, or nothing.
  void programChange(const KVPlug::MidiEvent& event) override;

  // --- the wave previewer (UI thread) ---
  // Plays the wave (a range of it, or one of its loops) once on "Out 1" at the preview volume
  // times gain, balanced by pan (-1 .. +1); onFinished is called when it ends or is replaced.
  void preview(KVLib::Ref<Wave> wave, std::function<void()> onFinished,
               std::optional<KVPlug::Wave::Range> range = std::nullopt, std::optional<std::size_t> loop = std::nullopt,
               std::optional<float> gain = std::nullopt, std::optional<float> pan = std::nullopt);
  void stopPreview();
  // Frames played; -1 once the play ended (until the next idle tick), 0 without a preview.
  std::int64_t previewPosition() const noexcept;
  // None once the play ended.
  KVLib::Ref<Wave> previewedWave() const;
  float& previewVolume() noexcept;
  Previewer& previewer() noexcept { return *m_previewer; }
  // The engine's voices and the preview, for one slice.
  KVLib::Async::Future<> parallel_process(int offset, int frames) override;

  // --- the engine's hooks ---
  void killAllVoices() override;
  OMEngine::ChannelStrip* forEachChannelStrip(const std::function<bool(OMEngine::ChannelStrip&)>& f) override;
  bool arpeggiatorsIdle() noexcept override;
  const KVPlug::Synth::Oscillator* createOscillator(const OMEngine::Playing& p,
                                                    const KVPlug::Synth::Oscillator::Trigger& t) noexcept override;
  const KVPlug::Synth::Oscillator* createOscillator(OMEngine::Voice& voice, const OMEngine::Playing& p,
                                                    const KVPlug::Synth::Oscillator::Trigger& t) noexcept override;
  void voiceStopped(OMEngine::Voice& voice) noexcept override;
  // Called for each play of a voice entering its release: a sample oscillator of a group that
  // plays normally or toggles moves to the mapping's release loop.
  void oscillatorStarted(OMEngine::Voice& voice, KVPlug::Synth::Oscillator::PlayState& play,
                         OMEngine::OscillatorSource& source, bool released) noexcept override;
  bool canContinue(const OMEngine::Voice& voice, const OMEngine::Playing& p) const override;
  // A voice's view names the wave it plays and the matrix it plays through (shownWave,
  // shownMatrix).
  void describeVoice(const OMEngine::Voice& voice, OMEngine::VoiceView& view) const noexcept override;
  static const Wave* shownWave(const OMEngine::VoiceView& view) noexcept {
    return static_cast<const Wave*>(view.product[0]);
  }
  static const WaveMatrix* shownMatrix(const OMEngine::VoiceView& view) noexcept {
    return static_cast<const WaveMatrix*>(view.product[1]);
  }
  bool acceptsNotes() const override { return hasPerformance(); }
  OMEngine::SendEffect sendEffect(std::uint32_t index) override;
  OMEngine::Quality defaultQuality() const override;
  std::optional<OMEngine::XControl> xControl(std::size_t index) const noexcept override;

  bool hasPerformance() const noexcept;

  // --- for the editor (UI thread) ---
  // The installed bank as the editor changes it: its lists only under the plug-in mutex, and
  // the listeners told after it is released.
  Bank& editedBank() noexcept { return m_bank; }
  // Makes the performance current; off the audio thread its effects are rebuilt at once, on it
  // at the next idle tick (a processor is never made on the audio thread).
  void selectPerformance(const KVLib::Ref<Performance>& performance);
  // The plug-in's log, whose records the editor's setup page lists.
  using OMEngine::Plugin::logger;
  void killVoices(const std::vector<VoiceSelector>& selectors);
  void killVoices(VoiceSelector selector) { killVoices(std::vector<VoiceSelector>{selector}); }
  // Each reads the voice table under the plug-in mutex (the audio thread writes it under it);
  // std::out_of_range for a voice beyond the table.
  bool isVoicePlaying(std::size_t voice, const Wave* wave) const;
  bool isVoicePlayingThrough(std::size_t voice, const WaveMatrix* matrix) const;
  std::set<const RangedWaveBuffer*> playingBuffers() const;
  // The table itself: read it under the plug-in mutex, or where nothing renders.
  const std::vector<VoiceRecord>& voiceTable() const noexcept { return m_voiceTable; }

private:
  // The slice while a preview plays.
  KVLib::Async::Future<> previewAndVoices(int offset, int frames);
  // The engine takes the settings' velocity curve unless it has an equal one: a preset curve is
  // shared by every instance, a user's curve copied.
  void applyVelocityCurve();
  ProgramSlot* unitSlot(int unit) const noexcept;
  bool isUntouchedDefault(const Bank& b) const;
  bool matches(const VoiceSelector& s, const OMEngine::Voice& voice, const OMEngine::Playing& p) const;

  KVLib::FS::Filename m_settingsFolder;
  KVLib::FS::Filename m_installFolder;
  std::unique_ptr<Settings> m_settings;
  PresetStoresPtr m_presets;
  std::vector<VoiceRecord> m_voiceTable;
  std::string m_instanceId;
  // The waves this instance wrote beside the project, so unchanged ones are not written again.
  ProjectWaves m_projectWaves;
  std::shared_ptr<KVPlug::Wave::Rex2Handler> m_rexHandler;
  std::unique_ptr<Previewer> m_previewer;
  Bank m_bank;
  std::unique_ptr<Library::Access> m_library;
  std::uint32_t m_formatTag = 0;
  KVLib::Ref<EditorRoot> m_ui;
  Automation* m_automation = nullptr;
  std::array<OMEngine::SendSettings, sends> m_sendSettings{};
  std::atomic<bool> m_effectsStale{false};
  std::atomic<std::uint64_t> m_bankPreparations{0};
};

// Plays one wave at a time on the first output bus, mixed into what the engine renders. The
// oscillator lives in place, renders into the engine's two reserved work channels and is
// replaced only under the plug-in mutex, so a slice never sees a half-built one.
class Ombrix::Previewer : public KVUi::IdleTask {
public:
  explicit Previewer(Ombrix& plugin) noexcept : m_plugin(plugin) {}
  // Drops the callback without calling it.
  ~Previewer() override;

  void play(KVLib::Ref<Wave> wave, std::function<void()> onFinished, std::optional<KVPlug::Wave::Range> range,
            std::optional<std::size_t> loop, std::optional<float> gain, std::optional<float> pan);
  void stop();
  // Stops once the play has ended.
  void idle() override;
  // Audio thread: renders the slice and adds it to "Out 1", then publishes where the play
  // stands and whether it ended for the UI thread, which never reads the play itself.
  // Suspends while a streamed wave waits for the disk, as a voice does.
  KVLib::Async::Future<> render(int offset, int frames);
  std::int64_t position() const noexcept { return m_shownPosition.load(std::memory_order_relaxed); }
  KVLib::Ref<Wave> wave() const;
  bool hasOscillator() const noexcept { return m_oscillator.index() != 0; }

  // Adds n frames of c source channels into b bus channels from offset on, at gain g; a pan
  // other than 0 balances the source in place first (a mono source becomes two channels).
  static void mix(float* const* source, int c, float* const* bus, int b, int offset, int n, float g,
                  float pan) noexcept;

  float volume = 1.0f;
  float gain = 1.0f;
  float pan = 0.0f;

private:
  Ombrix& m_plugin;
  std::variant<std::monostate, KVPlug::Synth::SingleWaveRamSampleOscillator,
               KVPlug::Synth::SingleWaveStreamOscillator>
      m_oscillator;
  KVPlug::Synth::Oscillator::PlayState m_play;
  // What render published last (and play and stop, under the mutex).
  std::atomic<std::int64_t> m_shownPosition{0};
  std::atomic<bool> m_shownEnded{false};
  void publish() noexcept;
  KVLib::Ref<Wave> m_wave;
  std::function<void()> m_onFinished;
  KVLib::Ref<RangedWaveBuffer> m_data;
};

} // namespace OM
