/*
 * Turns queued MIDI events into per-channel key and controller state, and splits audio blocks so
 * that each event takes effect at its own frame. midiEvents filters and queues events in frame
 * order; process renders up to an event, dispatches it to a handler that updates the channel
 * record, and continues from there. Notes, controllers, pressure and bend on a channel are also
 * written to its parent, the omni record, which thus shows all channels merged. The asynchronous
 * variant at the end replaces only the rendering of a span and waits for its work to finish.
 */
#include <kvplug/core/instrument.h>

#include <kvplug/midi/note.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace KVPlug {

namespace {

KVLib::Logger& instrumentLog() {
  static KVLib::Logger log(typeid(Instrument));
  return log;
}

} // namespace

// --- channel records ---

InstrumentChannels::Channel::Channel(std::uint8_t channel, Channel* parent) noexcept
    : parent(parent), channel(channel) {
  // 0x80 lies outside the 7-bit MIDI data range and marks a controller that was never set;
  // controllerValue reads it as 0.
  for (auto& c : controllers) c = 0x80;
}

void InstrumentChannels::Channel::setController(std::uint8_t controller, std::uint8_t value) noexcept {
  for (Channel* r = this; r; r = r->parent) {
    r->controllers[controller & 0x7F] = value;
    r->changed |= ControllerChanged;
    ++r->controllerChanges;
  }
}

void InstrumentChannels::Channel::resetControllers() noexcept {
  for (auto& c : controllers) c = 0x80;
  ++changeCount;
  ++controllerChanges;
}

// Acts on this record alone and does not follow the parent. lastKey is kept, so newestStruck can
// still report it once the notes are gone, whereas resetAll forgets it too.
void InstrumentChannels::Channel::clearNotes() noexcept {
  keys.fill(Key{});
  m_held = 0;
  ++changeCount;
  channelPressure = 0;
}

void InstrumentChannels::Channel::resetAll() noexcept {
  keys.fill(Key{});
  m_held = 0;
  for (auto& c : controllers) c = 0x80;
  lastKey = -1;
  releasedKey = -1;
  pitchBend = 0;
  channelPressure = 0;
  changed = 0;
  changeCount += 2;
  ++controllerChanges;
}

// Controllers 0 to 31 pair with 32 to 63 as upper and lower halves. With 64 and 0 stored, the fine
// value is 8192 / 16383, about 0.50003, and the coarse one 64 / 127, about 0.504. If the lower
// half was never set, the fine request falls back to the coarse value.
float InstrumentChannels::Channel::controllerValue(std::uint8_t controller, bool fine) const noexcept {
  const std::uint8_t c = controller & 0x7F;
  const std::uint8_t msb = controllers[c];
  if (fine && c < 32) {
    const std::uint8_t lsb = controllers[c + 32u];
    // An unset upper half (0x80) shifts out of the 14 bits and counts as 0.
    if (!(lsb & 0x80)) return float(((msb * 128) & 0x3FFF) + (lsb & 0x7F)) / 16383.0f;
  }
  return float(msb & 0x7F) / 127.0f;
}

// Keys form a doubly linked list in the order they were struck, with lastKey as the newest and -1
// as the end. After 60, 64, 67, striking 60 again joins 64 to the end, then links 60 behind 67, so
// the walk from lastKey gives 60, 67, 64. The key must be below 128, which noteOn checks.
void InstrumentChannels::Channel::strike(std::uint8_t key, std::uint8_t velocity, std::uint8_t tag) noexcept {
  Key& k = keys[key];
  if (k.velocity == 0) ++m_held;
  k.velocity = velocity;
  k.pressure = 0;
  k.tag = tag;
  // The newest key is already in place; relinking it would make it its own predecessor.
  if (key == lastKey) {
    ++k.repeats;
  } else {
    // Out of its place in the struck order, then in again as the most recent.
    if (k.previous >= 0) keys[std::size_t(k.previous)].next = k.next;
    if (k.next >= 0) keys[std::size_t(k.next)].previous = k.previous;
    k.previous = lastKey;
    k.next = -1;
    if (lastKey >= 0) keys[std::size_t(lastKey)].next = std::int8_t(key);
    k.repeats = 0;
  }
  ++changeCount;
  lastKey = std::int8_t(key);
}

// The key keeps its place in the struck order and only its velocity drops to 0, which is why
// newestHeld skips it and newestStruck still finds it.
void InstrumentChannels::Channel::release(std::uint8_t key) noexcept {
  releasedKey = std::int8_t(key);
  // Counted only if the key was held, so a repeated note-off cannot push m_held below zero.
  if (keys[key].velocity != 0) --m_held;
  keys[key].velocity = 0;
  keys[key].pressure = 0;
  ++changeCount;
  // No walk through the struck order: a block full of note-offs stays cheap.
  if (m_held == 0) channelPressure = 0;
}

// The tag stays with the channel's own record; parents get 0. Keys above 127 are ignored, and
// velocity 0 is treated as a release.
void InstrumentChannels::Channel::noteOn(std::uint8_t key, std::uint8_t velocity, std::uint8_t tag) noexcept {
  if (key & 0x80) return;
  if (velocity == 0) {
    noteOff(key);
    return;
  }
  strike(key, velocity, tag);
  for (Channel* r = parent; r; r = r->parent) r->strike(key, velocity, 0);
}

void InstrumentChannels::Channel::noteOff(std::uint8_t key) noexcept {
  if (key & 0x80) return;
  for (Channel* r = this; r; r = r->parent) r->release(key);
}

void InstrumentChannels::Channel::setKeyPressure(std::uint8_t key, std::uint8_t value) noexcept {
  for (Channel* r = this; r; r = r->parent) {
    r->keys[key & 0x7F].pressure = value;
    r->changed |= KeyPressureChanged;
    ++r->changeCount;
  }
}

void InstrumentChannels::Channel::setChannelPressure(std::uint8_t value) noexcept {
  for (Channel* r = this; r; r = r->parent) {
    r->channelPressure = value;
    r->changed |= ChannelPressureChanged;
    ++r->changeCount;
  }
}

// Joins two 7-bit halves into a signed value around the centre: (0, 64) gives 0, (0, 0) gives
// -8192 and (127, 127) gives 63 * 128 + 127 = 8191.
void InstrumentChannels::Channel::setPitchBend(std::uint8_t data1, std::uint8_t data2) noexcept {
  const auto value = std::int16_t((int(data2) - 64) * 128 + int(data1));
  for (Channel* r = this; r; r = r->parent) {
    r->pitchBend = value;
    r->changed |= PitchBendChanged;
    ++r->changeCount;
  }
}

namespace {

struct KeyRange {
  int low, high;
};

// Both ends are inclusive. A negative high means no upper limit, so (-1, -1) covers 0 to 127; a
// high below low gives an empty range.
KeyRange keyRange(int low, int high) noexcept {
  return {std::clamp(low, 0, 127), high < 0 || high > 127 ? 127 : high};
}

} // namespace

// Passing the previous result as after continues the search with older keys: with 60, 64 and 67
// held in that order, the first call gives 67, after = 67 gives 64, and so on until noKey. Any
// after outside 0 to 127 starts at the newest key.
std::uint8_t InstrumentChannels::Channel::newestHeld(int lowKey, int highKey, int after) const noexcept {
  const KeyRange r = keyRange(lowKey, highKey);
  int k = after >= 0 && after <= 127 ? keys[std::size_t(after)].previous : lastKey;
  // The struck order has at most 128 entries; the bound keeps a damaged list from looping.
  for (int steps = 0; k >= 0 && steps < 128; ++steps, k = keys[std::size_t(k)].previous) {
    if (k >= r.low && k <= r.high && keys[std::size_t(k)].velocity != 0) return std::uint8_t(k);
  }
  return noKey;
}

std::uint8_t InstrumentChannels::Channel::newestHeld(const Midi::Bounds& window, int after) const noexcept {
  const KeyRange r = keyRange(window.low.key, window.high.key);
  int k = after >= 0 && after <= 127 ? keys[std::size_t(after)].previous : lastKey;
  for (int steps = 0; k >= 0 && steps < 128; ++steps, k = keys[std::size_t(k)].previous) {
    const int v = keys[std::size_t(k)].velocity;
    // The test for a non-zero velocity keeps released keys out even when the window's lower
    // velocity is 0.
    if (k >= r.low && k <= r.high && v != 0 && v >= window.low.velocity && v <= window.high.velocity)
      return std::uint8_t(k);
  }
  return noKey;
}

// Released keys count as well, since the velocity is not looked at.
std::uint8_t InstrumentChannels::Channel::newestStruck(int lowKey, int highKey) const noexcept {
  const KeyRange r = keyRange(lowKey, highKey);
  int k = lastKey;
  for (int steps = 0; k >= 0 && steps < 128; ++steps, k = keys[std::size_t(k)].previous) {
    if (k >= r.low && k <= r.high) return std::uint8_t(k);
  }
  return noKey;
}

std::uint8_t InstrumentChannels::Channel::lowestHeld(int lowKey, int highKey) const noexcept {
  const KeyRange r = keyRange(lowKey, highKey);
  for (int k = r.low; k <= r.high; ++k)
    if (keys[std::size_t(k)].velocity != 0) return std::uint8_t(k);
  return noKey;
}

std::uint8_t InstrumentChannels::Channel::highestHeld(int lowKey, int highKey) const noexcept {
  const KeyRange r = keyRange(lowKey, highKey);
  for (int k = r.high; k >= r.low; --k)
    if (keys[std::size_t(k)].velocity != 0) return std::uint8_t(k - r.low);
  return noKey;
}

// Walks from one end to the other, both included, and downwards when from is above to, so the
// order of the arguments decides which match wins. A negative to is clamped to 0 here and does not
// mean 127. A lowVelocity of 0 also matches keys that are not held.
std::uint8_t InstrumentChannels::Channel::findKey(int from, int to, std::uint8_t lowVelocity,
                                                  std::uint8_t highVelocity) const noexcept {
  const int a = std::clamp(from, 0, 127), b = std::clamp(to, 0, 127);
  const int step = a <= b ? 1 : -1;
  for (int k = a;; k += step) {
    const std::uint8_t v = keys[std::size_t(k)].velocity;
    if (v >= lowVelocity && v <= highVelocity) return std::uint8_t(k);
    if (k == b) return noKey;
  }
}

InstrumentChannels::InstrumentChannels(int count) : omni(omniChannel, nullptr) {
  // Checked before the cast below, where a negative count would turn into a huge size.
  if (count < 0 || count > 16) throw std::invalid_argument("MIDI channel count: " + std::to_string(count));
  channels.reserve(std::size_t(count));
  // The records store the address of this object's omni, so they are valid only as long as this
  // object stays where it is.
  for (int c = 0; c < count; ++c) channels.emplace_back(std::uint8_t(c), &omni);
}

// --- the instrument ---

Instrument::Instrument(std::int32_t kind, std::shared_ptr<ParameterHandler> parameterHandler,
                       const BusLayout& busLayout, std::int32_t programCount, const PluginInfo* info,
                       std::int32_t latency, Options options, int workChannels, int doubleWorkChannels,
                       int midiChannels)
    : AudioPlugin(kind, std::move(parameterHandler), busLayout, programCount, info, latency, options, workChannels,
                  doubleWorkChannels),
      InstrumentChannels(midiChannels) {
  // Queueing runs on the audio thread: the room is taken here, once.
  m_pending.reserve(maxPendingEvents);
  // Builds the logger now, so that the first note does not have to do it.
  instrumentLog();
}

// Keeps m_pending sorted by frame, which process relies on when it stops at the first event beyond
// the block. The size never passes the capacity reserved in the constructor, so nothing is
// allocated here.
void Instrument::enqueue(const MidiEvent& event) noexcept {
  if (m_pending.size() >= maxPendingEvents) {
    // Full: the event furthest ahead gives way to an earlier one; a later one is dropped.
    if (event.frame >= m_pending.back().frame) return;
    m_pending.pop_back();
  }
  if (m_pending.empty() || event.frame >= m_pending.back().frame) {
    m_pending.push_back(event);
    return;
  }
  // After every event of the same position, so equal positions keep their arrival order.
  auto at = std::upper_bound(m_pending.begin(), m_pending.end(), event.frame,
                             [](std::int32_t f, const MidiEvent& e) { return f < e.frame; });
  m_pending.insert(at, event);
}

// An event for which filterEvent returns true is not queued.
void Instrument::midiEvents(const MidiEvent* events, int count) {
  if (count <= 0 || !events) return;
  for (int i = 0; i < count; ++i)
    if (!filterEvent(events[i])) enqueue(events[i]);
}

// Alternates between rendering and dispatching. With 64 frames and events at 0, 16 and 80, it
// renders an empty span, dispatches, renders 0 to 15, dispatches, then renders 16 to 63. The event
// at 80 stays queued and becomes frame 16 of the next block.
void Instrument::process(int frames) {
  if (frames < 1) return;
  if (m_eventsBlocked) m_pending.clear();
  int start = 0;
  {
    // Whatever a span or an event throws, the dispatched events leave the queue and the others
    // move on by the block's length.
    struct Consume {
      std::vector<MidiEvent>& pending;
      int frames;
      std::size_t done = 0;
      ~Consume() {
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(done));
        for (MidiEvent& e : pending) e.frame -= frames;
      }
    } consume{m_pending, frames};
    while (consume.done < m_pending.size()) {
      const MidiEvent event = m_pending[consume.done];
      // Events with a negative position take effect at the start of the block.
      const int at = std::max(0, int(event.frame));
      if (at >= frames) break;
      // The length is 0 when events share a position or one sits at frame 0, so implementations
      // have to accept empty spans.
      process(start, at - start);
      // Counted before dispatch, so an event whose handler throws is still removed. If the
      // rendering above throws, its event has not been counted and stays queued.
      ++consume.done;
      dispatch(event);
      start = at;
    }
  }
  if (start < frames) process(start, frames - start);
}

void Instrument::dispatch(const MidiEvent& event) {
  switch (event.status & 0xF0) {
  case 0x80: noteoff(event); break;
  // By MIDI convention a note-on with velocity 0 is a release, so noteOn gets only real strikes
  // from here.
  case 0x90: event.data2 ? noteOn(event) : noteoff(event); break;
  case 0xA0: polyPressure(event); break;
  case 0xB0: controlChange(event); break;
  case 0xC0: programChange(event); break;
  case 0xD0: channelPressure(event); break;
  case 0xE0: pitchBend(event); break;
  default: break;  // system messages are consumed without effect
  }
}

void Instrument::noteOn(const MidiEvent& event) {
  KVLib::Logger& log = instrumentLog();
  if (log.admits(KVLib::Logger::DEBUG)) log.log(KVLib::Logger::DEBUG, "NoteOn: {} @{}", Midi::Key(event.data1), event.frame);
  // The tag keeps the note's detune, for a voice that returns to the key later.
  channel(event.status & 0x0F).noteOn(event.data1, event.data2, std::uint8_t(event.detune));
}

void Instrument::noteoff(const MidiEvent& event) {
  KVLib::Logger& log = instrumentLog();
  if (log.admits(KVLib::Logger::DEBUG)) log.log(KVLib::Logger::DEBUG, "NoteOff: {} @{}", Midi::Key(event.data1), event.frame);
  channel(event.status & 0x0F).noteOff(event.data1);
}

void Instrument::allNotesOff(std::uint8_t ch) {
  if (ch == omniChannel) {
    for (Channel& c : channels) c.clearNotes();
    omni.clearNotes();
  } else {
    channel(ch).clearNotes();
  }
}

void Instrument::controlChange(const MidiEvent& event) {
  const std::uint8_t ch = event.status & 0x0F;
  Channel& r = channel(ch);
  const int n = event.data1 & 0x7F;
  // Numbers from 120 up are channel mode messages, not controllers, so they are not stored as
  // values.
  if (n < 120) r.setController(std::uint8_t(n), event.data2);
  switch (n) {
  case 66:
    // As a signed byte, so a pedal never set (0x80) reads as off.
    sostenuto(ch, std::int8_t(r.controllers[66]) >= 64);
    break;
  case 120:
    // Called while the record still shows which keys are held; clearNotes empties it afterwards.
    allSoundOff(ch);
    r.clearNotes();
    break;
  case 121: r.resetControllers(); break;
  case 123:
    allNotesOff(ch);
    r.clearNotes();
    break;
  default: break;
  }
}

void Instrument::polyPressure(const MidiEvent& event) {
  channel(event.status & 0x0F).setKeyPressure(event.data1, event.data2);
}

void Instrument::channelPressure(const MidiEvent& event) {
  channel(event.status & 0x0F).setChannelPressure(event.data1);
}

void Instrument::pitchBend(const MidiEvent& event) {
  channel(event.status & 0x0F).setPitchBend(event.data1, event.data2);
}

void Instrument::setEventsBlocked(bool blocked) {
  std::lock_guard lock(mutex);
  const bool was = m_eventsBlocked;
  m_eventsBlocked = blocked;
  if (!was) {
    allNotesOff(omniChannel);
    allSoundOff(omniChannel);
  }
}

// --- the asynchronous instrument ---

Async::Instrument::Instrument(KVLib::Async::PollQueue& pollQueue, std::int32_t kind,
                              std::shared_ptr<ParameterHandler> parameterHandler, const BusLayout& busLayout,
                              std::int32_t programCount, const PluginInfo* info, std::int32_t latency,
                              Options options, int workChannels, int doubleWorkChannels, int midiChannels)
    : KVPlug::Instrument(kind, std::move(parameterHandler), busLayout, programCount, info, latency, options,
                         workChannels, doubleWorkChannels, midiChannels),
      m_scheduler(pollQueue) {}

// Finishes the span's work before returning, so the next event is dispatched only after the audio
// before it is done. An exception leaves through the block loop in the base class, which still
// tidies the queue.
void Async::Instrument::process(int offset, int frames) {
  // Catches the empty spans between events at the same position before any scheduling starts.
  if (frames == 0) return;
  KVLib::Async::Scheduler::Scope scope(m_scheduler);
  KVLib::Async::Future<> span = parallel_process(offset, frames);
  // Completions arriving through the poll queue resume the waiting work here.
  m_scheduler.run();
  // Still open: a cooperative thread waits by suspending; work that can never finish is a
  // broken promise. A failure of the span is rethrown either way.
  span.get();
}

} // namespace KVPlug
