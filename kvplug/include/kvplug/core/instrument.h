// The MIDI event record every wrapper hands to the plug-in, the per-channel MIDI state, and the
// instrument base that queues events by sample position and renders each block in spans cut at
// those positions.
#pragma once

#include <kvplug/core/audioplugin.h>

#include <kvlib/async/future.h>
#include <kvlib/async/scheduler.h>
#include <kvlib/core/relaxed.h>

#include <kvplug/midi/event.h>
#include <kvplug/midi/note.h>

#include <array>
#include <cstdint>
#include <vector>

namespace KVPlug {

// The MIDI state of the instrument's channels: one record per channel, each mirrored into the
// omni record.
//
// The audio thread writes the records (under the plug-in mutex, so one writer at a time); the
// editor's idle tick reads them without a lock. Every field is therefore a relaxed atomic
// (KVLib::Relaxed): a reader sees whole values, each as the writer left it, but two fields read
// one after the other may come from different events; a poller compares changeCount first and
// reads again on the next tick.
class InstrumentChannels {
public:
  static constexpr std::uint8_t omniChannel = 16;

  template <typename T>
  using Field = KVLib::Relaxed<T>;

  struct Key {
    Field<std::uint8_t> velocity;  // of the held note; 0 = not held
    Field<std::uint8_t> pressure;
    Field<std::uint8_t> tag;
    Field<std::int8_t> previous{-1};  // in the order the keys were struck
    Field<std::int8_t> next{-1};
    Field<std::uint8_t> repeats;  // repeated strikes of the most recent key
  };

  struct Channel {
    enum Changed : std::uint32_t { ControllerChanged = 2, PitchBendChanged = 4, ChannelPressureChanged = 8, KeyPressureChanged = 16 };

    Channel(std::uint8_t channel, Channel* parent) noexcept;

    void setController(std::uint8_t controller, std::uint8_t value) noexcept;
    void resetControllers() noexcept;
    void clearNotes() noexcept;
    // Keys, controllers, pitch bend, pressure and the change flags as a fresh record has them;
    // this record only, not its parent.
    void resetAll() noexcept;
    void noteOn(std::uint8_t key, std::uint8_t velocity, std::uint8_t tag) noexcept;
    void noteOff(std::uint8_t key) noexcept;
    void setKeyPressure(std::uint8_t key, std::uint8_t value) noexcept;
    void setChannelPressure(std::uint8_t value) noexcept;
    void setPitchBend(std::uint8_t data1, std::uint8_t data2) noexcept;

    // A controller as 0..1: with `fine`, controllers 0..31 whose partner c + 32 was set read as
    // the 14-bit pair (an unset upper half counting 0); otherwise the 7-bit value, 0 when the
    // controller was never set.
    float controllerValue(std::uint8_t controller, bool fine) const noexcept;

    // Key queries over keys lowKey..highKey (lowKey limited to 0..127, highKey above 127 or
    // negative: up to 127); each answers a key number, or noKey.
    static constexpr std::uint8_t noKey = 255;
    bool anyHeld() const noexcept { return m_held != 0; }
    std::uint8_t heldCount() const noexcept { return m_held; }
    // The most recently struck key that is still held, walking the struck order from the newest
    // key, or from the key struck before `after` when it is 0..127.
    std::uint8_t newestHeld(int lowKey = 0, int highKey = 127, int after = -1) const noexcept;
    // The same within a window of keys and velocities (both ends included).
    std::uint8_t newestHeld(const Midi::Bounds& window, int after = -1) const noexcept;
    // The most recently struck key, held or released since.
    std::uint8_t newestStruck(int lowKey = 0, int highKey = 127) const noexcept;
    std::uint8_t lowestHeld(int lowKey = 0, int highKey = 127) const noexcept;
    // Unlike the others, the highest held key's distance from lowKey (its key number only for a
    // lowKey of 0), or noKey.
    std::uint8_t highestHeld(int lowKey = 0, int highKey = 127) const noexcept;
    // The first key from `from` towards `to` (upwards or downwards, both included, limited to
    // 0..127) whose velocity lies in lowVelocity..highVelocity.
    std::uint8_t findKey(int from, int to, std::uint8_t lowVelocity, std::uint8_t highVelocity) const noexcept;

    Field<std::uint32_t> changed;
    std::array<Field<std::uint8_t>, 128> controllers;  // 0x80 = never set
    std::array<Key, 128> keys;
    Field<std::uint64_t> changeCount{2};
    // Counts the controllers' changes apart: a reader of controllers, pitch bend and pressures
    // that compares both counters with those it read at knows whether any of them moved.
    Field<std::uint64_t> controllerChanges;
    Channel* parent;
    std::uint8_t channel;
    Field<std::int8_t> lastKey{-1};
    Field<std::int8_t> releasedKey{-1};  // -1 (255 as a byte) = none
    Field<std::uint8_t> channelPressure;
    Field<std::int16_t> pitchBend;  // -8192 to 8191, 0 = centre

  private:
    void strike(std::uint8_t key, std::uint8_t velocity, std::uint8_t tag) noexcept;
    void release(std::uint8_t key) noexcept;

    // Keys held now; every held key is in the struck order, so none held means none there.
    Field<std::uint8_t> m_held;
  };

  // count 16 gives one record per channel, 0 only the omni record.
  explicit InstrumentChannels(int count);
  InstrumentChannels(const InstrumentChannels&) = delete;
  InstrumentChannels& operator=(const InstrumentChannels&) = delete;

  // The omni record for 16, for any number without a record of its own, and when there are no
  // per-channel records.
  Channel& channel(std::uint8_t number) noexcept { return has(number) ? channels[number] : omni; }
  const Channel& channel(std::uint8_t number) const noexcept { return has(number) ? channels[number] : omni; }

  Channel omni;
  std::vector<Channel> channels;

private:
  // Measured in bytes: the records' count would divide by their size, at every voice's slice.
  bool has(std::uint8_t number) const noexcept {
    const auto* const begin = reinterpret_cast<const char*>(channels.data());
    const auto* const end = reinterpret_cast<const char*>(channels.data() + channels.size());
    return std::size_t(number) * sizeof(Channel) < std::size_t(end - begin);
  }
};

// An instrument: MIDI in, one call of process (offset, frames) per span between events.
class Instrument : public AudioPlugin, public InstrumentChannels {
public:
  // Events queued at once, at most; a host that stamps events far ahead cannot grow the queue.
  static constexpr std::size_t maxPendingEvents = 4096;
  // Inside an instrument a channel is a MIDI channel record; audio channels are
  // AudioPlugin::Channel.
  using Channel = InstrumentChannels::Channel;

  Instrument(std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler, const BusLayout& busLayout,
             std::int32_t programCount, const PluginInfo* info, std::int32_t latency, Options options,
             int workChannels, int doubleWorkChannels, int midiChannels);

  // Queues a block of events in order of position; equal positions keep their arrival order.
  void midiEvents(const MidiEvent* events, int count) override;
  // Renders the block in spans, dispatching each event at its position; events at or after the
  // block's end wait for the next block.
  void process(int frames) override;

  virtual void process(int offset, int frames) = 0;
  virtual void allSoundOff(std::uint8_t channel) = 0;
  virtual void noteOn(const MidiEvent& event);
  virtual void noteoff(const MidiEvent& event);
  virtual void programChange(const MidiEvent& event) { (void)event; }
  virtual void allNotesOff(std::uint8_t channel);
  virtual void controlChange(const MidiEvent& event);
  virtual void polyPressure(const MidiEvent& event);
  virtual void channelPressure(const MidiEvent& event);
  virtual void pitchBend(const MidiEvent& event);
  virtual void sostenuto(std::uint8_t channel, bool on) { (void)channel, (void)on; }
  // True takes the event away before it is queued.
  virtual bool filterEvent(const MidiEvent& event) { (void)event; return false; }

  void setEventsBlocked(bool blocked);
  bool eventsBlocked() const noexcept { return m_eventsBlocked; }
  const std::vector<MidiEvent>& pending() const noexcept { return m_pending; }

private:
  void dispatch(const MidiEvent& event);
  void enqueue(const MidiEvent& event) noexcept;

  std::vector<MidiEvent> m_pending;
  bool m_eventsBlocked = false;
};

namespace Async {

// An instrument whose spans render as asynchronous work that the audio thread drives to the end
// on a scheduler of its own.
class Instrument : public KVPlug::Instrument {
public:
  // The poll queue is the deriving class's and must outlive the instrument.
  Instrument(KVLib::Async::PollQueue& pollQueue, std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler,
             const BusLayout& busLayout, std::int32_t programCount, const PluginInfo* info, std::int32_t latency,
             Options options, int workChannels, int doubleWorkChannels, int midiChannels);

  using KVPlug::Instrument::process;
  // Starts the span's work and runs the scheduler until it is done; its failure is rethrown.
  void process(int offset, int frames) override;
  virtual KVLib::Async::Future<> parallel_process(int offset, int frames) = 0;

  KVLib::Async::Scheduler& scheduler() noexcept { return m_scheduler; }

private:
  KVLib::Async::Scheduler m_scheduler;
};

} // namespace Async

} // namespace KVPlug
