// A recording dispatcher, recording plug-ins and a headless host that drives a plug-in the way
// every format wrapper does (lifecycle order, bus binding, transport, MIDI, one block at a time),
// for tests that run before, and without, any format wrapper. Free of GoogleTest, so benchmarks
// may use it too.
#pragma once

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/instrument.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace KVTest {

using KVPlug::AudioPlugin;
using KVPlug::BusMode;
using KVPlug::MidiEvent;

// What a test fixture saw, one line per call, in order.
struct CallLog {
  std::vector<std::string> lines;
  bool enabled = true;

  template <typename... A>
  void add(const A&... parts) {
    if (!enabled) return;
    std::ostringstream os;
    ((os << parts), ...);
    lines.push_back(os.str());
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  void clear() { lines.clear(); }
};

// A host that records every request. Bus requests apply at once (as the CLAP and VST 2.4 hosts
// do) unless applyBusRequests is false (as VST3 and AAX).
class RecordingDispatcher : public AudioPlugin::Dispatcher {
public:
  RecordingDispatcher(KVLib::Ref<AudioPlugin> plugin, CallLog& log) : Dispatcher(std::move(plugin)), m_log(log) {}
  ~RecordingDispatcher() override { m_log.add("~dispatcher"); }

  void beginEdit(int index) override { m_log.add("beginEdit ", index); }
  void endEdit(int index) override { m_log.add("endEdit ", index); }
  void performEdit(int index, double value) override { m_log.add("performEdit ", index, " ", value); }
  void parameterUpdated(int index) override { m_log.add("parameterUpdated ", index); }
  bool resizeEditor(int width, int height) override {
    m_log.add("resizeEditor ", width, "x", height);
    return acceptResize;
  }
  bool constrainEditorSize(int& width, int& height) override {
    if (!maxEditorSize) return false;
    width = std::min(width, maxEditorSize->first);
    height = std::min(height, maxEditorSize->second);
    return true;
  }
  void programListChanged() override { m_log.add("programListChanged"); }
  void unitProgramChanged(int unit) override { m_log.add("unitProgramChanged ", unit); }
  void unitProgramListChanged(int list) override { m_log.add("unitProgramListChanged ", list); }
  void unitSelected(int unit) override { m_log.add("unitSelected ", unit); }
  std::string hostName() override { return name; }
  // A host with a log of its own (as CLAP's) takes the messages; without one the plug-in must
  // tell the user itself.
  bool hostLog(int level, const std::string& text) override {
    if (!withHostLog) return false;
    hostLogged.push_back(std::to_string(level) + " " + text);
    return true;
  }
  void sendMidi(const MidiEvent* events, int count) override { midiOut.insert(midiOut.end(), events, events + count); }
  bool hostCapability() override { return true; }
  bool supportsProgramLists() override { return programLists; }
  void requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                             std::optional<std::string> newName) override {
    m_log.add("requestBusArrangement ", bus.name, " ", int(mode));
    if (!applyBusRequests) return;
    std::lock_guard lock(bus.plugin->mutex);
    bus.applyArrangement(mode, active, std::move(newName));
  }

  std::string name = "Test Host";
  bool withHostLog = false;
  std::vector<std::string> hostLogged;  // "<level> <text>"
  bool acceptResize = true;
  bool applyBusRequests = true;
  bool programLists = true;
  std::optional<std::pair<int, int>> maxEditorSize;
  std::vector<MidiEvent> midiOut;

private:
  CallLog& m_log;
};

// Writes what each lifecycle hook and block it gets into the log; onProcess may render.
template <typename Base>
class Recording : public Base {
public:
  template <typename... A>
  explicit Recording(CallLog& log, A&&... args) : Base(std::forward<A>(args)...), log(log) {}
  ~Recording() override { log.add("~plugin"); }

  void prepare() override { log.add("prepare"); }
  void stopProcessing() override { log.add("stopProcessing"); }
  void startProcessing() override { log.add("startProcessing"); }
  void open() override { log.add("open"); }
  void close() override { log.add("close"); }
  void resume() override { log.add("resume"); }
  void suspend() override { log.add("suspend"); }
  void editorOpened() override { log.add("editorOpened"); }
  void editorClosed() override { log.add("editorClosed"); }
  void editorResized(int w, int h) override { log.add("editorResized ", w, "x", h); }
  void parameterChanged(int index) override {
    Base::parameterChanged(index);
    log.add("parameterChanged ", index);
  }

  CallLog& log;
};

// The default layout of the tests: a stereo input, two stereo outputs and one internal bus.
inline AudioPlugin::BusLayout stereoLayout(int outputs = 2, int internal = 1) {
  AudioPlugin::BusLayout layout;
  layout.inputs.emplace_back("In 1", AudioPlugin::BusType::Aux, BusMode::Stereo);
  for (int i = 1; i <= outputs; ++i) layout.outputs.emplace_back("Out " + std::to_string(i), BusMode::Stereo);
  for (int i = 1; i <= internal; ++i) layout.internal.emplace_back("FX " + std::to_string(i), BusMode::Stereo);
  return layout;
}

// A plain plug-in: process calls onProcess when set.
class TestPlugin : public Recording<AudioPlugin> {
public:
  TestPlugin(CallLog& log, const AudioPlugin::BusLayout& layout = stereoLayout(),
             AudioPlugin::Options options = {AudioPlugin::Option::MidiInput, AudioPlugin::Option::MidiOutput},
             int workChannels = 0)
      : Recording<AudioPlugin>(log, 1, nullptr, layout, 0, nullptr, 0, options, workChannels, 0) {}

  void process(int frames) override {
    log.add("process ", frames);
    if (onProcess) onProcess(*this, frames);
  }
  void midiEvents(const MidiEvent* events, int count) override { log.add("midiEvents ", count); (void)events; }

  std::function<void(TestPlugin&, int)> onProcess;
};

// An instrument that logs each span and each event it is handed.
class TestInstrument : public Recording<KVPlug::Instrument> {
public:
  explicit TestInstrument(CallLog& log, int midiChannels = 16,
                          const AudioPlugin::BusLayout& layout = stereoLayout())
      : Recording<KVPlug::Instrument>(log, 1, nullptr, layout, 0, nullptr, 0,
                                      AudioPlugin::Options{AudioPlugin::Option::MidiInput}, 0, 0, midiChannels) {}

  using KVPlug::Instrument::process;
  void process(int offset, int frames) override { log.add("span ", offset, " ", frames); }
  void allSoundOff(std::uint8_t channel) override { log.add("allSoundOff ", int(channel)); }
  void noteOn(const MidiEvent& e) override {
    log.add("noteOn ", int(e.data1), " ", int(e.data2));
    KVPlug::Instrument::noteOn(e);
  }
  void noteoff(const MidiEvent& e) override {
    log.add("noteOff ", int(e.data1));
    KVPlug::Instrument::noteoff(e);
  }
  void programChange(const MidiEvent& e) override { log.add("programChange ", int(e.data1)); }
  void allNotesOff(std::uint8_t channel) override {
    log.add("allNotesOff ", int(channel));
    KVPlug::Instrument::allNotesOff(channel);
  }
  void controlChange(const MidiEvent& e) override {
    log.add("controlChange ", int(e.data1), " ", int(e.data2));
    KVPlug::Instrument::controlChange(e);
  }
  void sostenuto(std::uint8_t channel, bool on) override { log.add("sostenuto ", int(channel), " ", on); }
  bool filterEvent(const MidiEvent& e) override { return filter && filter(e); }

  std::function<bool(const MidiEvent&)> filter;
};

// An editor without a window: logs the protocol, wants preferred, refuses sizes below minimum.
class TestEditor : public KVPlug::PluginEditor {
public:
  TestEditor(AudioPlugin* plugin, CallLog& log) : PluginEditor(plugin), log(log) {}
  ~TestEditor() override { log.add("~editor"); }

  void opened() override { log.add("editor opened"); }
  void closing() override { log.add("editor closing"); }
  void parameterChanged(int index) override { log.add("editor parameterChanged ", index); }
  void detached() override { log.add("editor detached"); }
  void pluginOpened() override { log.add("editor pluginOpened"); }
  void pluginClosed() override { log.add("editor pluginClosed"); }
  void implOpen(const KVPlug::ParentWindow& parent, bool flag) override {
    log.add("implOpen ", parent.id, " ", flag);
    if (failOpen) throw std::runtime_error("no window");
  }
  void implClose() override { log.add("implClose"); }
  bool preferredSize(int& width, int& height) override {
    if (!preferred) return false;
    width = preferred->first;
    height = preferred->second;
    return true;
  }
  bool checkSizeConstraint(int& width, int& height) override {
    const bool ok = width >= minimum.first && height >= minimum.second;
    width = std::max(width, minimum.first);
    height = std::max(height, minimum.second);
    return ok;
  }
  bool onSize(int width, int height) override {
    log.add("onSize ", width, "x", height);
    return width >= minimum.first && height >= minimum.second;
  }
  void afterClose() override { log.add("afterClose"); }
  void* window() override { return nullptr; }

  CallLog& log;
  std::optional<std::pair<int, int>> preferred = std::pair{400, 300};
  std::pair<int, int> minimum{200, 100};
  bool failOpen = false;
};

// The host's transport as a wrapper copies it before each block.
struct Transport {
  double tempo = 120;
  bool playing = false;
  double samplePosition = 0;
  double beatPosition = 0;
};

// Drives one plug-in the way the wrappers do. Host buffers: one per connected channel of each
// direction, filled by the test (inputs) and read back (outputs).
class HeadlessHost {
public:
  explicit HeadlessHost(KVLib::Ref<AudioPlugin> plugin, CallLog& log)
      : m_plugin(plugin.get()), m_dispatcher(new RecordingDispatcher(std::move(plugin), log)) {}
  ~HeadlessHost() { destroy(); }
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  AudioPlugin& plugin() const { return *m_plugin; }
  RecordingDispatcher& dispatcher() const { return *m_dispatcher; }

  // The order of every wrapper: rate and block size, channels, then initialize and activate.
  void start(double sampleRate = 48000, int maxBlockSize = 256) {
    m_plugin->setSampleRate(sampleRate);
    m_plugin->setMaxBlockSize(maxBlockSize);
    connectAll();
    m_dispatcher->initialize();
  }
  // Marks every bus's channels active as the host sees them; active limits each bus.
  void connectAll(std::optional<std::uint8_t> active = std::nullopt) {
    for (int d : {int(AudioPlugin::Input), int(AudioPlugin::Output)})
      for (AudioPlugin::Bus& b : m_plugin->buses(d)) b.setActiveChannels(active);
    allocate(std::max(m_plugin->processInfo.maxBlockSize, 1));
  }
  // Makes room for blocks of up to frames; outside the block, so blocks allocate nothing.
  void allocate(int frames) {
    for (int d = 0; d < 2; ++d) {
      int connected = 0;
      for (AudioPlugin::Bus& b : m_plugin->buses(d)) connected += b.connectedChannels();
      buffers[d].assign(std::size_t(connected), std::vector<float>(std::size_t(frames), 0.0f));
      m_pointers[d].clear();
      for (auto& v : buffers[d]) m_pointers[d].push_back(v.data());
    }
    m_frames = frames;
  }
  void stop() {
    m_dispatcher->deactivate();
    m_dispatcher->terminate();
  }
  void destroy() {
    delete m_dispatcher;
    m_dispatcher = nullptr;
  }

  // One host block: meter, mutex, transport, buffers, MIDI, render.
  void block(int frames, const MidiEvent* events = nullptr, int count = 0, bool keepOutputs = false) {
    if (frames > m_frames) allocate(frames);
    m_plugin->cpuMeter.start();
    {
      std::lock_guard lock(m_plugin->mutex);
      AudioPlugin::ProcessInfo& pi = m_plugin->processInfo;
      pi.tempo = transport.tempo;
      pi.playing = transport.playing;
      pi.hostSamplePosition = transport.samplePosition;
      pi.hostBeatPosition = transport.beatPosition;
      m_plugin->bindBusBuffers(AudioPlugin::Input, m_pointers[0].data(), int(m_pointers[0].size()));
      m_plugin->bindBusBuffers(AudioPlugin::Output, m_pointers[1].data(), int(m_pointers[1].size()));
      if (count > 0) m_plugin->handleMidi(events, count);
      m_plugin->render(frames, keepOutputs);
    }
    m_plugin->cpuMeter.stop();
  }
  void block(int frames, const std::vector<MidiEvent>& events) { block(frames, events.data(), int(events.size())); }

  std::vector<std::vector<float>>& inputs() { return buffers[0]; }
  std::vector<std::vector<float>>& outputs() { return buffers[1]; }

  Transport transport;
  std::vector<std::vector<float>> buffers[2];

private:
  AudioPlugin* m_plugin;
  RecordingDispatcher* m_dispatcher;
  std::vector<float*> m_pointers[2];
  int m_frames = 0;
};

// A note-on or other message at a position.
inline MidiEvent midi(int type, int channel, int data1, int data2, int frame) {
  MidiEvent e(type, channel, data1, data2);
  e.frame = frame;
  return e;
}

} // namespace KVTest
