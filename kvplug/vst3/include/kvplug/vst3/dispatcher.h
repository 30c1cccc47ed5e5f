// The one VST3 object a host gets for a class: component, audio processor, edit controller,
// unit information, MIDI mapping and view at once, and the plug-in core's dispatcher towards
// the host. Every host-facing method is noexcept and answers a failure with a result code.
//
// IPluginBase is answered with the component's own (a second direct base could not be named).
//
// Threads: the host's UI thread makes, initialises and edits the object and runs the view and
// the run-loop timer; the audio thread runs process, which allocates nothing (event lists and
// note table are sized at construction). Calls towards the component and unit handlers made on
// another thread wait for the next timer tick on the UI thread.
#pragma once

#include <kvplug/vst3/object.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/instrument.h>
#include <kvplug/param/parameter.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace KVPlug::VST3 {

class VST3Dispatcher final
    : public AudioPlugin::Dispatcher,
      public VST3Object<VST3Dispatcher, IComponent, IAudioProcessor, IEditController, IEditController2,
                        IEditControllerHostEditing, IMidiMapping, IUnitInfo, IPlugView,
                        IPlugViewContentScaleSupport, IProcessContextRequirements> {
public:
  // Events one block takes in and gives out, at most; more are dropped, never allocated for.
  static constexpr std::size_t maxEvents = 4096;
  static constexpr std::size_t maxSoundingNotes = 512;
  static constexpr std::size_t maxPendingCalls = 1024;
  static constexpr TimerInterval timerInterval = 33;

  // The hidden parameters and the MIDI controller parameters behind the identifiers past the
  // plug-in's own.
  class PresetParam;
  class ChannelProgramParam;
  class MidiParam;

  VST3Dispatcher(KVLib::Ref<AudioPlugin> plugin, FUnknown* hostContext);

  // Identifier layout: P plug-in parameters, M MIDI parameters, the program, U channel programs.
  int32 pluginParameters() const noexcept { return m_p; }
  int32 midiParameters() const noexcept { return m_m; }
  int32 units() const noexcept { return m_u; }

  // --- IPluginBase
  tresult initialize(FUnknown* context) noexcept override;
  tresult terminate() noexcept override;
  // --- IComponent
  tresult getControllerClassId(TUID classId) noexcept override;
  tresult setIoMode(IoMode mode) noexcept override;
  int32 getBusCount(MediaType type, BusDirection dir) noexcept override;
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept override;
  tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) noexcept override;
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept override;
  tresult setActive(TBool state) noexcept override;
  tresult setState(IBStream* state) noexcept override;
  tresult getState(IBStream* state) noexcept override;
  // --- IAudioProcessor
  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) noexcept override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept override;
  tresult canProcessSampleSize(int32 symbolicSampleSize) noexcept override;
  uint32 getLatencySamples() noexcept override;
  tresult setupProcessing(ProcessSetup& setup) noexcept override;
  tresult setProcessing(TBool state) noexcept override;
  tresult process(ProcessData& data) noexcept override;
  uint32 getTailSamples() noexcept override;
  // --- IEditController
  tresult setComponentState(IBStream* state) noexcept override;
  int32 getParameterCount() noexcept override;
  tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept override;
  tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept override;
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept override;
  ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept override;
  ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept override;
  ParamValue getParamNormalized(ParamID id) noexcept override;
  tresult setParamNormalized(ParamID id, ParamValue value) noexcept override;
  tresult setComponentHandler(IComponentHandler* handler) noexcept override;
  IPlugView* createView(FIDString name) noexcept override;
  // --- IEditController2
  tresult setKnobMode(KnobMode mode) noexcept override;
  tresult openHelp(TBool onlyCheck) noexcept override;
  tresult openAboutBox(TBool onlyCheck) noexcept override;
  // --- IEditControllerHostEditing
  tresult beginEditFromHost(ParamID paramID) noexcept override;
  tresult endEditFromHost(ParamID paramID) noexcept override;
  // --- IMidiMapping
  tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                      ParamID& id) noexcept override;
  // --- IUnitInfo
  int32 getUnitCount() noexcept override;
  tresult getUnitInfo(int32 unitIndex, UnitInfo& info) noexcept override;
  int32 getProgramListCount() noexcept override;
  tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) noexcept override;
  tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) noexcept override;
  tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                         String128 attributeValue) noexcept override;
  tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) noexcept override;
  tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                              String128 name) noexcept override;
  UnitID getSelectedUnit() noexcept override;
  tresult selectUnit(UnitID unitId) noexcept override;
  tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                       UnitID& unitId) noexcept override;
  tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) noexcept override;
  // --- IPlugView
  tresult isPlatformTypeSupported(FIDString type) noexcept override;
  tresult attached(void* parent, FIDString type) noexcept override;
  tresult removed() noexcept override;
  tresult onWheel(float distance) noexcept override;
  tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) noexcept override;
  tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) noexcept override;
  tresult getSize(ViewRect* size) noexcept override;
  tresult onSize(ViewRect* newSize) noexcept override;
  tresult onFocus(TBool state) noexcept override;
  tresult setFrame(IPlugFrame* frame) noexcept override;
  tresult canResize() noexcept override;
  tresult checkSizeConstraint(ViewRect* rect) noexcept override;
  // --- IPlugViewContentScaleSupport
  tresult setContentScaleFactor(float factor) noexcept override;
  // --- IProcessContextRequirements
  uint32 getProcessContextRequirements() noexcept override;

  // --- AudioPlugin::Dispatcher
  void beginEdit(int index) override;
  void endEdit(int index) override;
  void performEdit(int index, double normalized) override;
  void parameterUpdated(int index) override;
  bool resizeEditor(int width, int height) override;
  void programListChanged() override;
  void unitProgramChanged(int unit) override;
  void unitProgramListChanged(int list) override;
  void unitSelected(int unit) override;
  std::string hostName() override;
  void sendMidi(const MidiEvent* events, int count) override;
  bool hostCapability() override { return true; }
  bool supportsProgramLists() override { return bool(m_unitHandler); }
  // The host's setBusArrangements is itself the request: it applies at once.
  void requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                             std::optional<std::string> name) override;

  // One run-loop tick: the calls for the host that waited for the UI thread, then the
  // process-wide idle updater. Public for hosts and tests that drive it by hand.
  void onTimerTick() noexcept;

private:
  friend class VST3Object;
  ~VST3Dispatcher() override;

  // The host's run loop calls these; they live as long as the object and count nothing.
  struct TimerHandler final : Linux::ITimerHandler {
    explicit TimerHandler(VST3Dispatcher& owner) noexcept : owner(owner) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    void onTimer() override { owner.onTimerTick(); }
    VST3Dispatcher& owner;
  };
  struct EventHandler final : Linux::IEventHandler {
    explicit EventHandler(VST3Dispatcher& owner) noexcept : owner(owner) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    void onFDIsSet(FileDescriptor fd) override;
    VST3Dispatcher& owner;
  };

  // A call towards the host's handlers, kept while it waits for the UI thread.
  struct HostCall {
    enum Kind : std::uint8_t { BeginEdit, PerformEdit, EndEdit, Restart, ProgramListChange, UnitSelection };
    Kind kind;
    int32 a = 0, b = 0;
    double value = 0;
  };

  // Keys of sounding notes and the channel each started on: a fixed open-addressing table,
  // at most half full, emptied by shifting back (no tombstones to pile up).
  class NoteMap {
  public:
    // Keeps an entry already there; with maxSoundingNotes keys held the note is dropped.
    void insert(int32 key, std::uint8_t channel) noexcept;
    void erase(int32 key) noexcept;
    // 0 when the key is not there.
    std::uint8_t channelOf(int32 key) const noexcept;

  private:
    static constexpr std::size_t slots = 2 * maxSoundingNotes;  // a power of two
    static std::size_t home(int32 key) noexcept { return (std::uint32_t(key) * 2654435761u) & (slots - 1); }
    std::size_t find(int32 key) const noexcept;  // slots when absent
    struct Entry {
      int32 key = 0;
      std::uint8_t channel = 0;
      bool used = false;
    };
    std::array<Entry, slots> m_entries{};
    std::size_t m_used = 0;
  };

  // A program or channel program the host changes in the processor's parameter changes, at its
  // sample offset; hidden indexes m_hidden.
  struct ProgramPoint {
    int32 offset = 0;
    std::size_t hidden = 0;
    double value = 0;
  };
  static constexpr std::size_t maxProgramPoints = 64;

  enum class Kind { Plugin, Midi, Hidden };
  // The handle of an identifier; std::out_of_range "parameter id" past the last hidden one.
  AudioPlugin::ParameterRef parameterRef(ParamID id, Kind& kind);
  bool hasMidiInput() const noexcept;
  bool hasMidiOutput() const noexcept;
  bool sixteenChannels() const noexcept;
  bool onUiThread() const noexcept;
  void toHost(const HostCall& call);
  void callHost(const HostCall& call) noexcept;
  void findRunLoop(FUnknown* from) noexcept;
  void registerTimer() noexcept;
  void unregisterEvents() noexcept;
  void convertInputEvents(IEventList& events) noexcept;
  void convertParameterChanges(IParameterChanges& changes) noexcept;
  void applyProgramPoint(std::size_t k) noexcept;
  // The next MIDI parameter change of the controller on the channel is sent whatever its value.
  void forgetSent(int channel, int controller) noexcept;
  void sendOutputEvents(IEventList& events) noexcept;
  tresult keyEvent(bool down, char16 key, int16 keyCode, int16 modifiers) noexcept;

  HostRef<FUnknown> m_context;
  HostRef<IComponentHandler> m_handler;
  HostRef<IUnitHandler> m_unitHandler;
  HostRef<IHostApplication> m_hostApp;
  HostRef<IPlugFrame> m_frame;
  HostRef<Linux::IRunLoop> m_runLoop;
  int32 m_m = 0;
  int32 m_p = 0;
  int32 m_u = 0;
  // One per MIDI parameter: a controller value 0..127, or a pitch bend 0..16383 (8192 centre).
  std::vector<std::uint16_t> m_midiValues;
  // The audio thread's copy, in the same units: the value last sent to the instrument as an event,
  // or unknownValue. Apart from the store, as a host may set the controller before processing.
  static constexpr std::uint16_t unknownValue = 0xFFFF;
  std::vector<std::uint16_t> m_midiSent;
  std::vector<MidiEvent> m_inEvents;
  std::vector<MidiEvent> m_outEvents;
  NoteMap m_notes;
  std::mutex m_infoMutex;
  std::unordered_map<ParamID, ParameterInfo> m_infoCache;
  std::vector<ParameterPtr> m_hidden;
  // This block's program changes in the order of their offsets, and those offsets.
  std::array<ProgramPoint, maxProgramPoints> m_programPoints{};
  std::array<int, maxProgramPoints> m_programCuts{};
  std::size_t m_programCount = 0;

  TimerHandler m_timer{*this};
  EventHandler m_events{*this};
  bool m_timerRegistered = false;
  int m_eventFd = -1;
  std::thread::id m_uiThread;
  std::mutex m_pendingMutex;
  std::vector<HostCall> m_pending;
  std::atomic<double> m_mismatchedRate{0};
  bool m_mismatchLogged = false;
};

} // namespace KVPlug::VST3
