// The CLAP plug-in object: one per instance, at once the clap_plugin the host calls and the
// plug-in core's dispatcher towards the host. Every callback runs through one guard, so no
// exception reaches the host; the audio path takes no lock but the plug-in mutex and allocates
// nothing.
#pragma once

#include <kvplug/clap/abi.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/core/instrument.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace KVPlug::CLAP {

class CLAPDispatcher final : public AudioPlugin::Dispatcher {
public:
  // Room for the host's events of one block as MIDI (a wildcard note-off makes sixteen), and
  // for what the plug-in sends while rendering. Past that, events are dropped and counted.
  static constexpr std::size_t maxInputEvents = 4096;
  static constexpr std::size_t maxOutputMidi = 4096;
  // Main-thread edits waiting for the next process or flush.
  static constexpr std::size_t editQueueSize = 1024;
  static constexpr std::uint32_t timerPeriodMs = 33;

  // The factory of the module: one descriptor per class the plug-in core lists without a
  // format tag, built once and read-only afterwards.
  static const clap_plugin_factory_t* factory();

  CLAPDispatcher(KVLib::Ref<AudioPlugin> plugin, const clap_plugin_descriptor_t* descriptor, const clap_host_t* host);
  ~CLAPDispatcher() override;

  const clap_plugin_t* clapPlugin() const noexcept { return &m_clap; }
  static CLAPDispatcher* from(const clap_plugin_t* plugin);

  // The audio path; process also binds buffers and renders.
  clap_process_status process(const clap_process_t& process);
  void convertEvents(const clap_input_events_t& in);
  void flushOutEvents(const clap_output_events_t& out, std::uint32_t typeMask);

  bool saveState(const clap_ostream_t& stream);
  bool loadState(const clap_istream_t& stream);
  void updateNoteNames();

  // Counters of what did not fit, for tests and the log.
  std::uint64_t droppedInputEvents() const noexcept { return m_droppedInput.load(std::memory_order_relaxed); }
  std::uint64_t droppedEdits() const noexcept { return m_droppedEdits.load(std::memory_order_relaxed); }
  std::uint64_t droppedMidi() const noexcept { return m_droppedMidi.load(std::memory_order_relaxed); }

  // AudioPlugin::Dispatcher
  void beginEdit(int index) override;
  void endEdit(int index) override;
  void performEdit(int index, double normalized) override;
  void parameterUpdated(int index) override;
  bool resizeEditor(int width, int height) override;
  void programListChanged() override;
  void unitProgramChanged(int unit) override;
  void unitProgramListChanged(int list) override;
  std::string hostName() override;
  bool hostLog(int level, const std::string& text) override;
  void sendMidi(const MidiEvent* events, int count) override;
  bool hostCapability() override { return true; }
  bool supportsProgramLists() override { return true; }
  void requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                             std::optional<std::string> name) override;

  struct NoteName {
    std::uint8_t channel;
    std::int32_t list;
    std::int32_t program;
    std::uint8_t key;
  };

  // One outgoing CLAP event of any of the kinds we send.
  union OutEvent {
    clap_event_header_t header;
    clap_event_param_gesture_t gesture;
    clap_event_param_value_t value;
    clap_event_midi_t midi;
  };
  static_assert(sizeof(OutEvent) == 56);

  // Members the extension functions reach.
  const clap_host_t* host() const noexcept { return m_host; }
  const clap_host_params_t* hostParams() const noexcept { return m_hostParams; }
  const clap_host_gui_t* hostGui() const noexcept { return m_hostGui; }
  const clap_host_timer_support_t* hostTimers() const noexcept { return m_hostTimers; }
  const clap_host_posix_fd_support_t* hostFds() const noexcept { return m_hostFds; }
  const std::vector<NoteName>& noteNames() const noexcept { return m_noteNames; }
  unsigned long parentWindow = 0;
  int registeredFd = -1;
  clap_id timerId = CLAP_INVALID_ID;

  // The lifecycle behind the clap_plugin callbacks.
  bool init();
  void destroy() noexcept;
  bool activate(double sampleRate, std::uint32_t maxFrames);
  void deactivate();
  const void* extension(const char* id) const noexcept;
  // Stops watching the editor's descriptor, where the host watches it.
  void unregisterEditorFd() noexcept;

private:
  void queueEdit(const OutEvent& e) noexcept;
  void requestFlush() noexcept;
  void pushInput(const MidiEvent& e) noexcept;

  clap_plugin_t m_clap;
  const clap_host_t* m_host;
  const clap_host_params_t* m_hostParams = nullptr;
  const clap_host_gui_t* m_hostGui = nullptr;
  const clap_host_timer_support_t* m_hostTimers = nullptr;
  const clap_host_posix_fd_support_t* m_hostFds = nullptr;
  const clap_host_log_t* m_hostLog = nullptr;

  std::vector<MidiEvent> m_inputMidi;   // capacity maxInputEvents, kept between blocks
  std::vector<MidiEvent> m_outputMidi;  // capacity maxOutputMidi, filled while rendering

  // Single producer (the main thread's edits), single consumer (process or flush, which the
  // host never runs at once).
  std::array<OutEvent, editQueueSize> m_edits;
  std::atomic<std::size_t> m_editHead{0};  // next to read
  std::atomic<std::size_t> m_editTail{0};  // next to write

  std::vector<NoteName> m_noteNames;
  std::uint32_t m_noteNamesDirty = 0xFFFFFFFFu;

  std::atomic<std::uint64_t> m_droppedInput{0};
  std::atomic<std::uint64_t> m_droppedEdits{0};
  std::atomic<std::uint64_t> m_droppedMidi{0};
};

} // namespace KVPlug::CLAP
