// The format-independent plug-in object: what every format wrapper drives (lifecycle, programs,
// units, state), its seam towards the host (the Dispatcher), its buses and channel buffers, and
// the render entry that every wrapper calls once per block.
#pragma once

#include <kvplug/audio/buses.h>
#include <kvplug/audio/dspcontext.h>
#include <kvplug/core/editor.h>
#include <kvplug/core/executor.h>
#include <kvplug/param/parameterhost.h>

#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace KVPlug {

struct MidiEvent;
struct PluginInfo;

// A mutex-free, allocation-free block of zeroed channels of one sample type.
template <typename T>
class ChannelBuffer {
public:
  // Zeroed; with 0 frames every channel pointer is null.
  void reset(int channels, int frames) {
    std::vector<T> data(std::size_t(channels) * std::size_t(frames), T(0));
    std::vector<T*> table(std::size_t(channels), nullptr);
    if (frames > 0)
      for (int c = 0; c < channels; ++c) table[std::size_t(c)] = data.data() + std::size_t(c) * std::size_t(frames);
    m_data = std::move(data);
    m_table = std::move(table);
    m_frames = frames;
  }
  int channels() const noexcept { return int(m_table.size()); }
  int frames() const noexcept { return m_frames; }
  T* channel(int c) const noexcept { return m_table[std::size_t(c)]; }
  T* const* table() const noexcept { return m_table.data(); }

private:
  std::vector<T> m_data;
  std::vector<T*> m_table;
  int m_frames = 0;
};

class AudioPlugin : public KVLib::RefCounted, public ParameterHost {
public:
  class Dispatcher;
  // The parameter system's classes live with the parameter headers, the bus layout with the
  // bus modes.
  using Parameter = KVPlug::Parameter;
  using ParameterGroup = KVPlug::ParameterGroup;
  using ParameterHandler = KVPlug::ParameterHandler;
  using ParameterRef = KVPlug::ParameterRef;
  using BusInfo = KVPlug::BusInfo;
  using BusLayout = KVPlug::BusLayout;
  using BusType = KVPlug::BusType;
  class Bus;
  struct Channel;
  class CpuMeter;
  template <typename... Args> class Listeners;

  enum class Option : std::uint8_t { MidiInput = 0, MidiChannels = 1, ProgramChunks = 2, KeepOutputs = 3, MidiOutput = 4 };
  class Options {
  public:
    constexpr Options() noexcept = default;
    constexpr Options(std::initializer_list<Option> list) noexcept {
      for (Option o : list) m_bits |= bit(o);
    }
    constexpr bool has(Option o) const noexcept { return (m_bits & bit(o)) != 0; }
    constexpr Options& add(Option o) noexcept { m_bits |= bit(o); return *this; }
    constexpr std::uint8_t bits() const noexcept { return m_bits; }
    friend constexpr bool operator==(Options, Options) noexcept = default;

  private:
    static constexpr std::uint8_t bit(Option o) noexcept { return std::uint8_t(1u << unsigned(o)); }
    std::uint8_t m_bits = 0;
  };

  enum Direction : std::int32_t { Input = 0, Output = 1, Internal = 2 };
  enum class SampleListenerPhase : std::int32_t { Before = 0, After = 1 };

  // The host's process and transport state, copied by the wrappers before each block; the
  // rate, its ratios, the longest block and the tempo are the render context the DSP sees.
  struct ProcessInfo : DSPContext {
    double samplePosition = 0;      // at the end of the last rendered block
    double beatPosition = 0;        // quarter notes, likewise
    double hostSamplePosition = 0;  // the host's position of the block start
    double hostBeatPosition = 0;
    double barStartBeat = 0;
    double cycleStartBeat = 0, cycleEndBeat = 0;
    std::int32_t timeSignatureNumerator = 4, timeSignatureDenominator = 4;
    bool playing = false, cycleActive = false, recording = false, offline = false;
    Dispatcher* host = nullptr;
    // workChannels plus the internal buses' channels (those last) x maxBlockSize.
    ChannelBuffer<float> workBuffer;
    ChannelBuffer<double> doubleWorkBuffer;
  };

  // Listener lists delivered on the audio thread under the plug-in mutex: a removal takes that
  // mutex, so one made from another thread waits for the block to end.
  template <typename... Args>
  class Listeners : public KVLib::Notifications<Args...> {
  public:
    explicit Listeners(AudioPlugin& plugin) noexcept : m_plugin(plugin) {}
    void remove(std::uint64_t id) override {
      std::lock_guard lock(m_plugin.mutex);
      KVLib::Notifications<Args...>::remove(id);
    }

  private:
    AudioPlugin& m_plugin;
  };

  // Share of wall-clock time spent between start and stop, over windows of at least 0.3 s.
  class CpuMeter {
  public:
    using Clock = std::chrono::steady_clock;
    struct State {
      Clock::time_point blockStart{};
      Clock::time_point lastStop{};  // the clock's zero at first, so the first window reads near 0
      std::int64_t busy = 0;         // nanoseconds
      std::int64_t elapsed = 0;
      double ratio = 0;
    };
    void start() noexcept { start(Clock::now()); }
    void stop() noexcept { stop(Clock::now()); }
    void start(Clock::time_point now) noexcept { state.blockStart = now; }
    void stop(Clock::time_point now) noexcept;
    float value() const noexcept { return load.load(std::memory_order_relaxed); }

    std::atomic<float> load{0.0f};  // percent, 0 to 100; read by any thread
    State state;                    // the audio thread's alone
  };

  AudioPlugin(std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler, const BusLayout& busLayout,
              std::int32_t programCount, const PluginInfo* info, std::int32_t latency, Options options,
              int workChannels, int doubleWorkChannels);
  // Builds a default parameter handler with parameterCount indices.
  AudioPlugin(std::int32_t kind, int parameterCount, const BusLayout& busLayout, std::int32_t programCount,
              const PluginInfo* info, std::int32_t latency, Options options, int workChannels, int doubleWorkChannels);
  ~AudioPlugin() override;
  AudioPlugin(const AudioPlugin&) = delete;
  AudioPlugin& operator=(const AudioPlugin&) = delete;

  // Called after every change of sample rate, block size, bypass or work channels, and when the
  // host turns processing on.
  virtual void prepare() {}
  virtual void stopProcessing() {}
  virtual void startProcessing() {}
  virtual void parameterChanged(int index);
  virtual void open() {}
  virtual void close() {}
  virtual void resume() {}
  virtual void suspend() {}
  virtual void editorOpened() {}
  virtual void editorClosed() {}
  virtual void editorResized(int width, int height) { (void)width, (void)height; }
  virtual void reservedHook1() {}
  virtual void reservedHook2() {}
  virtual void reservedHook3() {}
  // Call inside a catch block: reports the exception being handled.
  virtual void reportException();
  virtual void parameterSetByHost(int index, double normalized);
  // Renders one block into the channel buffers.
  virtual void process(int frames) { (void)frames; }
  virtual void midiEvents(const MidiEvent* events, int count) { (void)events, (void)count; }
  virtual bool saveProgramState(std::ostream& out, const std::string& hostDirectory);
  virtual bool loadProgramState(std::istream& in, const std::string& hostDirectory);
  virtual bool saveState(std::ostream& out, const std::string& hostDirectory);
  virtual bool loadState(std::istream& in, const std::string& hostDirectory);
  virtual int numVoices() { return 0; }
  // A name for the key in the list's program: written into name, with a key number answered.
  virtual std::optional<std::uint8_t> pitchName(int list, int program, int key, std::string* name);
  virtual int numPrograms() { return m_programCount; }
  virtual void setProgram(int index) { (void)index; }
  virtual int program() { return 0; }
  virtual void setCurrentProgramName(const std::string& name) { setProgramName(program(), name); }
  virtual std::string currentProgramName() { return programName(program()); }
  virtual void setProgramName(int index, const std::string& name) { (void)index, (void)name; }
  virtual std::string programName(int index);
  virtual int numUnits() { return 0; }
  virtual int unitParent(int unit) { (void)unit; return -1; }
  virtual int numProgramLists() { return 0; }
  virtual int unitProgramList(int unit) { (void)unit; return -1; }
  virtual bool selectUnit(int unit) { (void)unit; return false; }
  virtual int selectedUnit() { return -1; }
  virtual int unitOutputBus(int unit) { (void)unit; return -1; }
  virtual int unitInputBus(int unit) { (void)unit; return -1; }
  virtual void setListProgramName(int list, int index, const std::string& name) { (void)list, (void)index, (void)name; }
  virtual std::string listProgramName(int list, int index);
  virtual std::string unitName(int unit);
  virtual void setUnitProgram(int unit, int program) { (void)unit, (void)program; }
  virtual int unitProgram(int unit) { (void)unit; return -1; }
  virtual int numListPrograms(int list) { (void)list; return 0; }
  virtual std::uint8_t unitMidiChannel(int unit) { (void)unit; return 16; }

  // Only finite rates above 0; std::invalid_argument with the rate as text otherwise.
  void setSampleRate(double rate);
  void setMaxBlockSize(int frames);
  void setWorkChannels(int channels);
  void setBypass(bool bypass);
  bool bypassed() const noexcept { return m_bypassed; }
  void setEditor(KVLib::Ref<PluginEditor> editor);
  PluginEditor* editor() const noexcept { return m_editor.get(); }

  void reportProgramsChanged();
  void reportUnitProgramChanged(int unit);
  void reportUnitProgramListChanged(int list);
  bool programsChangedFlag(bool clear);
  bool unitProgramChangePending(int unit, bool take);
  bool unitProgramListChangePending(int list, bool take);
  int unitForMidiChannel(std::uint8_t channel);

  // The plug-in whose block is being rendered on the calling thread, null outside rendering.
  static AudioPlugin* current() noexcept;

  // Buses and channels; table sizes never change after construction, so nothing here locks.
  std::span<Bus> buses(int direction);
  std::span<Bus> busRange(int direction, int first, int count = -1);
  int busCount(int direction) const;
  int channelCount(int direction) const;
  int numInputChannels() const noexcept { return channelCount(Input); }
  int numOutputChannels() const noexcept { return channelCount(Output); }
  int numInternalChannels() const noexcept { return channelCount(Internal); }
  // Counts the changes of any bus's mode or connected channels (each through
  // Bus::setActiveChannels): what was made from the buses holds while it stays the same.
  std::uint32_t busChanges() const noexcept { return m_busChanges.load(std::memory_order_relaxed); }
  std::span<Channel> channelRange(int direction, int first, int count = -1);
  // One buffer per channel, inputs, outputs and internal buses in that order.
  std::span<float* const> channelBuffers() const noexcept { return m_channelBuffers; }
  std::span<float*> channelBuffers() noexcept { return m_channelBuffers; }
  // The direction's buffers from its first channel.
  float* const* directionBuffers(int direction) const noexcept;
  const float* silence() const noexcept { return m_silence.data(); }
  float* scratch() noexcept { return m_scratch.data(); }

  // Binds the direction's channels from first (within the direction; count -1: all that
  // follow). The host pointers list the connected channels in order; no more than hostCount
  // of them are read. Channels without a host buffer get the shared silence (inputs) or scratch
  // (outputs) buffer.
  void bindBusBuffers(int direction, float* const* hostBuffers, int hostCount, int first = 0, int count = -1) noexcept;
  // Renders a block, with the plug-in mutex held by the caller. Blocks longer than maxBlockSize
  // are rendered in pieces; before the block size is set nothing is rendered and the host's
  // outputs are cleared.
  void render(int frames, bool keepOutputs);
  // The same, cut at positions inside the block as well (ascending; each held to 0..frames - 1):
  // before the piece that starts at cuts[i], at(context, i) runs, with the events before that
  // position dispatched and those after it still waiting. Nothing allocates.
  using CutCallback = void (*)(void* context, std::size_t cut) noexcept;
  void render(int frames, bool keepOutputs, std::span<const int> cuts, CutCallback at, void* context);
  void handleMidi(const MidiEvent* events, int count);
  // MIDI output; only from inside this plug-in's own block and with the MidiOutput option,
  // else std::runtime_error "Cannot send MIDI".
  void sendMidi(const MidiEvent* events, int count);

  // Parameter services: every host or editor access to a parameter goes through them, under
  // the plug-in mutex; they are defined with the parameter handlers.
  KVLib::Ref<Parameter> parameter(int index) override;
  double parameterNormalized(int index) override;
  void setParameterNormalized(int index, double normalized) override;
  void setParameterNormalizedQuietly(int index, double normalized) override;
  KVLib::Ref<Parameter> setParameter(int index, KVLib::Ref<Parameter> parameter) override;
  void parameterEdited(int index);
  ParameterHandler& hostParameterHandler() noexcept override { return *parameterHandler; }

  const std::int32_t kind;
  // The plug-in mutex (held by the wrappers for every block, taken by every parameter,
  // lifecycle, bus and model change) is ParameterHost::mutex; all three are recursive.
  using ParameterHost::mutex;
  std::recursive_mutex mutex2;
  // Taken before mutex by what reallocates buffers or changes the sample rate.
  std::recursive_mutex setupMutex;
  const Options options;
  const std::int32_t latency;
  // Set by a parameter change from whatever thread the host calls it on, read while a block
  // renders and cleared after it.
  std::atomic<bool> parametersChanged{false};
  ProcessInfo processInfo;
  // Never null: the null dispatcher until a wrapper's is built, and again after it is gone.
  Dispatcher* dispatcher;
  std::shared_ptr<ParameterHandler> parameterHandler;
  const PluginInfo* const info;
  Listeners<AudioPlugin&, int, SampleListenerPhase> sampleListeners;
  Listeners<AudioPlugin&, const MidiEvent*, int> midiListeners;
  Listeners<AudioPlugin&, int, double> parameterListeners;
  CpuMeter cpuMeter;
  double blockStartSamplePosition = 0;
  double blockStartBeatPosition = 0;

private:
  friend class Dispatcher;
  friend class Bus;
  struct Range {
    int first = 0, end = 0;
    int size() const noexcept { return end - first; }
  };

  static const Range& checkedRange(const Range (&ranges)[3], int direction);
  void bindInternalChannels() noexcept;
  void renderBlock(int frames, bool keepOutputs);
  double beatsOf(int frames) const noexcept;
  void clearHostOutputs(int frames) noexcept;

  std::int32_t m_programCount;
  bool m_bypassed = false;
  Range m_busRanges[3];
  Range m_channelRanges[3];
  std::vector<float> m_silence;
  std::vector<float> m_scratch;
  std::vector<Bus> m_buses;
  std::vector<Channel> m_channels;
  std::vector<float*> m_channelBuffers;
  std::atomic<std::uint32_t> m_busChanges{0};
  std::vector<float*> m_boundBuffers;  // the buffers as bound, while a long block is cut up
  bool m_programsChanged = false;
  std::unordered_set<int> m_changedUnitPrograms;
  std::unordered_set<int> m_changedUnitProgramLists;
  KVLib::Ref<PluginEditor> m_editor;
};

struct AudioPlugin::Channel {
  Bus* bus = nullptr;
  std::int32_t index = 0;  // in the channel table and the channel buffer table
  bool inMode = false;     // within the bus's current mode
  bool connected = false;  // the host supplies a buffer
};

class AudioPlugin::Bus {
public:
  Bus(std::string name, BusType type, BusMode mode, BusModeSet supportedModes, AudioPlugin* plugin,
      std::int32_t firstChannel, Direction direction) noexcept;

  int channelCount() const noexcept { return busModeChannels(mode); }
  // The channel count of the widest supported mode.
  int reservedChannels() const noexcept;
  bool supports(BusMode m) const;
  // The bus's first entry in the plug-in's channel buffer table; its channels follow it.
  float** buffers() const noexcept;
  Channel& channel(std::uint8_t pin) const;
  int connectedChannels() const noexcept;
  void setActiveChannels(std::optional<std::uint8_t> active);
  // Asks the dispatcher for the change; true when the bus now has the mode.
  bool setArrangement(BusMode mode, std::optional<std::string> name = std::nullopt);
  void requestArrangement(BusMode mode, std::optional<std::uint8_t> active = std::nullopt,
                          std::optional<std::string> name = std::nullopt);
  // The change itself, made by a dispatcher.
  void applyArrangement(BusMode mode, std::optional<std::uint8_t> active = std::nullopt,
                        std::optional<std::string> name = std::nullopt);

  std::string name;
  BusType type;
  BusMode mode;
  BusModeSet supportedModes;
  AudioPlugin* plugin;
  std::int32_t firstChannel;  // within its direction
  Direction direction;

private:
  Channel* firstRecord() const noexcept;
};

// The plug-in-to-host half of the seam; each wrapper derives one per plug-in instance and owns
// the plug-in through it.
class AudioPlugin::Dispatcher : public OfflineExecutorFactory {
public:
  explicit Dispatcher(KVLib::Ref<AudioPlugin> plugin);
  constexpr Dispatcher() noexcept = default;
  // Hands the plug-in back to the null dispatcher before it terminates, so whatever the plug-in
  // calls towards the host during shutdown is harmless; a wrapper that wants its host reached
  // there calls terminate in its own destructor.
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  std::unique_ptr<OfflineExecutor> create(ExecMode mode) override;
  virtual void beginEdit(int index) = 0;
  virtual void endEdit(int index) = 0;
  virtual void performEdit(int index, double normalized) = 0;
  virtual void parameterUpdated(int index) { (void)index; }
  virtual bool resizeEditor(int width, int height) = 0;
  // May lower the values to what the host allows; true when the host imposes limits.
  virtual bool constrainEditorSize(int& width, int& height) { (void)width, (void)height; return false; }
  virtual void programListChanged() = 0;
  virtual void unitProgramChanged(int unit) = 0;
  virtual void unitProgramListChanged(int list) = 0;
  virtual void unitSelected(int unit) { (void)unit; }
  virtual std::string hostName() = 0;
  // Hands a message for the user to the host's own log where the format has one (level as
  // KVLib::Logger's); false where it has none. Not from the audio thread.
  virtual bool hostLog(int level, const std::string& text) { (void)level, (void)text; return false; }
  // Only from inside a block, on the audio thread.
  virtual void sendMidi(const MidiEvent* events, int count) = 0;
  virtual bool hostCapability() { return false; }
  virtual bool supportsProgramLists() { return true; }
  virtual void requestBusArrangement(Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                                     std::optional<std::string> name) {
    (void)bus, (void)mode, (void)active, (void)name;
  }

  // Lifecycle; each holds the plug-in mutex throughout.
  void initialize();
  void activate();
  void deactivate();
  void reset();
  void terminate();

  // Editor calls: nothing happens, or false is answered, when the plug-in has no editor.
  PluginEditor* editor() const noexcept;
  void openEditor(const ParentWindow& parent, bool flag);
  void closeEditor();
  bool editorSize(int& width, int& height);
  bool editorCheckSize(int& width, int& height);
  bool editorOnSize(int width, int height);

  AudioPlugin* plugin() const noexcept { return m_plugin.get(); }
  bool initialized() const noexcept { return m_initialized; }
  bool active() const noexcept { return m_active; }

private:
  KVLib::Ref<AudioPlugin> m_plugin;
  bool m_initialized = false;
  bool m_active = false;
};

// The null dispatcher: answers every request harmlessly and applies bus changes at once.
extern AudioPlugin::Dispatcher& dummy_dispatch;

// Sets flush-to-zero and denormals-are-zero for the calling thread.
void setDenormalsOff() noexcept;

} // namespace KVPlug
