// The sampler on a running plug-in: one of its sample listeners, it runs the triggers, plays the
// test sequence and feeds the capture on the audio thread, under the plug-in mutex, allocating
// nothing. Every setter takes the same mutex, so no setting changes inside a block.
#pragma once

#include <om/presets/samplerpreset.h>
#include <om/sampler/capture.h>
#include <om/sampler/result.h>
#include <om/sampler/segments.h>
#include <om/sampler/segmentwave.h>
#include <om/sampler/sequence.h>
#include <om/sampler/triggers.h>

#include <kvlib/async/spscring.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/midi/event.h>

#include <kvlib/core/notifications.h>
#include <kvlib/fs/filename.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace KVPlug {
class InstrumentChannels;
}

namespace OM {

namespace Sampling {
struct TakeRecord;
}

// What the take task takes from the global settings when a take is turned into waves.
struct TakeTaskOptions {
  Sampling::SegmentFormat format;  // "sampleFormat"; the rate is the take's own
  bool keysAsNumbers = false;      // "midiKeysAsNumbers"
  std::int8_t octaveOffset = 0;
  std::uint8_t fixedKeyRange = 0;  // "fixedKeyRange"
};

class Sampler {
public:
  using Phase = KVPlug::AudioPlugin::SampleListenerPhase;

  // `recordings` is the folder of the take journals; nothing is made there before a switch turns on.
  Sampler(KVPlug::AudioPlugin& plugin, KVLib::FS::Filename recordings);
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  // The switches. A setter throws std::runtime_error "Invalid host sample rate: <rate>" when the
  // host has not given a rate; the switch then keeps its value.
  bool listen() const { return get(&Sampling::Switches::listen); }
  bool triggerThreshold() const { return get(&Sampling::Switches::triggerThreshold); }
  bool triggerTransport() const { return get(&Sampling::Switches::triggerTransport); }
  bool recording() const { return get(&Sampling::Switches::recording); }
  bool triggerCC() const { return get(&Sampling::Switches::triggerCC); }
  bool triggerKey() const { return get(&Sampling::Switches::triggerKey); }
  bool test() const { return get(&Sampling::Switches::test); }
  void setListen(bool on);
  void setTriggerThreshold(bool on);
  void setTriggerTransport(bool on);
  void setRecording(bool on);
  void setTriggerCC(bool on);
  void setTriggerKey(bool on);
  void setTest(bool on);

  // The live settings: a copy, a read of a part, and edits made under the plug-in mutex.
  SamplerPreset settings() const;
  template <typename F>
  auto readSettings(F&& read) const {
    std::lock_guard lock(m_plugin.mutex);
    return read(std::as_const(m_settings));
  }
  // Each edit also makes the copy the next take starts with, so the audio thread only moves a
  // pointer when a take begins.
  template <typename F>
  void editSettings(F&& edit) {
    auto spare = std::make_unique<SamplerPreset>();
    std::string pattern;
    {
      std::lock_guard lock(m_plugin.mutex);
      edit(m_settings);
      *spare = m_settings;
      pattern = m_settings.nameTemplate;
      m_spare.swap(spare);
    }
    m_pattern->set(std::move(pattern));
  }
  void setNumChannels(std::uint8_t n) { editSettings([&](SamplerPreset& s) { s.numChannels = n; }); }
  void setThreshold(float t) { editSettings([&](SamplerPreset& s) { s.threshold = t; }); }
  void setBus(std::int32_t b) { editSettings([&](SamplerPreset& s) { s.bus = b; }); }
  void setVelocity(std::int32_t v) { editSettings([&](SamplerPreset& s) { s.velocity = v; }); }
  void setMode(SamplerPreset::Mode m) { editSettings([&](SamplerPreset& s) { s.mode = m; }); }
  void setSequence(const std::array<SamplerPreset::MidiAxis, 3>& axes) {
    editSettings([&](SamplerPreset& s) { s.axes = axes; });
  }

  // The MIDI triggers: the channel (16: the omni state), controller (128: none) and key (-1: none).
  void setTriggerChannel(std::uint8_t channel);
  void setTriggerController(std::uint8_t controller);
  void setTriggerKeyNumber(std::int8_t key);
  std::uint8_t triggerChannel() const;
  std::uint8_t triggerController() const;
  std::int8_t triggerKeyNumber() const;

  // The sample listener; audio thread, plug-in mutex held.
  void onSamples(KVPlug::AudioPlugin& plugin, int frames, Phase phase) noexcept;
  // Ends the running take or test. From the editor thread, an all-notes-off that the host route
  // refuses there is dropped and logged.
  void stop() noexcept;
  // Editor thread: tops the capture's pool up, starts the take task of each finished take (once
  // setTakeTask was called) and removes the listener once every switch is off.
  void idle();

  // Editor thread, before recording: finished takes then become waves of `context` (which must
  // outlive the sampler) on a worker thread. Without it, takes wait in capture().
  void setTakeTask(WaveContext& context, const TakeTaskOptions& options);
  // The future of the latest take task, whose result holds every uncollected take's waves, oldest
  // first; an empty future when there is none. The sampler keeps no part of it.
  std::future<Sampling::Result> takeResult();

  // Linear 0..2, the editor's meters.
  float meter(int channel) const noexcept { return m_meters[std::size_t(channel & 1)].load(std::memory_order_relaxed); }
  std::uint64_t changes() const noexcept { return m_changes.load(std::memory_order_relaxed); }
  bool registered() const noexcept { return m_registration.attached(); }
  std::int32_t latency() const;
  std::int64_t position() const;
  // The finished takes; null before the first switch turns on.
  Sampling::Capture* capture() noexcept { return m_capture.get(); }

private:
  struct TakeStart {
    std::unique_ptr<SamplerPreset> settings;  // null: the take began before idle() made a copy
    std::uint64_t serial = 0;
    std::int32_t latency = 0;
    int maxBlockSize = 0;
    std::uint32_t sampleRate = 0;
  };
  void startTakeTask(Sampling::Capture::Take take);
  // Starts the tasks of the takes begun since, each following its take as it is recorded.
  void followStarts();
  void fillRecord(Sampling::TakeRecord& record, const std::optional<TakeStart>& start);  // with the mutex held
  void setSwitch(bool Sampling::Switches::*which, bool on);
  bool get(bool Sampling::Switches::*which) const;
  void send(const KVPlug::MidiEvent* events, std::size_t count) noexcept;
  bool onRenderThread() const noexcept;

  KVPlug::AudioPlugin& m_plugin;
  KVPlug::InstrumentChannels* m_channels;  // the plug-in's MIDI state, if it keeps one
  KVLib::FS::Filename m_recordings;
  SamplerPreset m_settings;
  Sampling::Switches m_switches;
  Sampling::Triggers m_triggers;
  std::uint8_t m_triggerChannel = 0;
  std::uint8_t m_triggerController = 0;
  std::int8_t m_triggerKey = 0;

  std::unique_ptr<Sampling::Capture> m_capture;
  std::optional<Sampling::SequenceProcessor> m_sequence;
  std::array<KVPlug::MidiEvent, 64> m_midi{};
  std::array<std::atomic<float>, 2> m_meters{};
  std::atomic<std::uint64_t> m_changes{0};
  std::int32_t m_latency = 0;
  std::int64_t m_position = 0;
  std::int64_t m_endFrame = 0;
  KVLib::NotificationBinder::Handle m_registration;

  // The take task's side: copies made on the editor thread, moved by the audio thread.
  std::unique_ptr<SamplerPreset> m_spare;
  KVLib::Async::SpscRing<TakeStart> m_starts{64};
  std::optional<TakeStart> m_nextStart;  // popped, for a later take
  std::uint64_t m_followed = 0;           // the last take whose task follows it (editor thread)
  std::shared_ptr<Sampling::NamePattern> m_pattern;
  WaveContext* m_context = nullptr;
  TakeTaskOptions m_taskOptions;
  std::future<Sampling::Result> m_pending;  // under the plug-in mutex
};

} // namespace OM
