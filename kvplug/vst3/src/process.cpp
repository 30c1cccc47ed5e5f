// One block: transport, the host's events and parameter changes turned into the plug-in's MIDI
// events and parameter values, the buffers bound, the block rendered, and the plug-in's MIDI
// output handed back. Runs on the audio thread and allocates nothing.
#include <kvplug/vst3/dispatcher.h>

#include "params.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>

namespace KVPlug::VST3 {

namespace {

// Truncates instead of rounding, so 0.5 gives 63 and only 1.0 gives 127; the clamp comes first,
// which holds values outside 0..1 at 0 or 127.
int seven(double v) noexcept { return int(std::clamp(v, 0.0, 1.0) * 127.0); }

MidiEvent at(MidiEvent e, int32 frame) noexcept {
  e.frame = frame;
  return e;
}

} // namespace

// Linear probing from the key's home slot, wrapping with a mask, so slots has to be a power of
// two. An unused entry ends the search and slots is the answer for "not found". The loop has no
// other exit, so the table must keep at least one unused entry: maxSoundingNotes has to stay below
// slots.
std::size_t VST3Dispatcher::NoteMap::find(int32 key) const noexcept {
  for (std::size_t i = home(key);; i = (i + 1) & (slots - 1)) {
    const Entry& e = m_entries[i];
    if (!e.used) return slots;
    if (e.key == key) return i;
  }
}

// At the cap a new note is dropped, and channelOf then answers 0 for it. A key already present
// keeps its first channel and is not counted twice, so one erase removes it.
void VST3Dispatcher::NoteMap::insert(int32 key, std::uint8_t channel) noexcept {
  if (m_used >= maxSoundingNotes) return;
  std::size_t i = home(key);
  for (; m_entries[i].used; i = (i + 1) & (slots - 1))
    if (m_entries[i].key == key) return;
  m_entries[i] = {key, channel, true};
  ++m_used;
}

// Emptying a slot in the middle of a probe run would make find stop there and miss the entries
// behind it. The run is therefore closed up, and only the last hole is marked unused.
void VST3Dispatcher::NoteMap::erase(int32 key) noexcept {
  std::size_t hole = find(key);
  if (hole == slots) return;
  // Entries after the hole that would no longer be found move back into it.
  for (std::size_t j = (hole + 1) & (slots - 1); m_entries[j].used; j = (j + 1) & (slots - 1)) {
    const std::size_t k = home(m_entries[j].key);
    // An entry stays when its home slot lies after the hole and up to j, on the ring. With hole 3
    // and j 5, home 4 stays but home 3 or 2 moves. After a wrap, with hole 6 and j 1, homes 7, 0
    // and 1 stay and home 5 moves.
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (stays) continue;
    m_entries[hole] = m_entries[j];
    hole = j;
  }
  m_entries[hole].used = false;
  --m_used;
}

// A key that is not in the table reads as channel 0.
std::uint8_t VST3Dispatcher::NoteMap::channelOf(int32 key) const noexcept {
  const std::size_t i = find(key);
  return i == slots ? 0 : m_entries[i].channel;
}

// Appends what still fits under maxEvents and drops the rest; a negative count adds nothing. The
// subtraction for room cannot wrap as long as m_outEvents is never filled past maxEvents
// elsewhere.
void VST3Dispatcher::sendMidi(const MidiEvent* events, int count) {
  const std::size_t room = maxEvents - m_outEvents.size();
  m_outEvents.insert(m_outEvents.end(), events, events + std::min<std::size_t>(std::size_t(std::max(count, 0)), room));
}

// Turns the host's events into MIDI in list order and keeps m_notes in step, because a note
// expression names a note and not a channel. An event the host fails to deliver is skipped. Once
// m_inEvents is full the loop ends, so later notes are not tracked either.
void VST3Dispatcher::convertInputEvents(IEventList& list) noexcept {
  const int32 n = list.getEventCount();
  for (int32 i = 0; i < n && m_inEvents.size() < maxEvents; ++i) {
    Event e{};
    if (list.getEvent(i, e) != kResultOk) continue;
    switch (e.type) {
    case Event::kNoteOnEvent: {
      const NoteOnEvent& on = e.noteOn;
      MidiEvent m(0x90, on.channel, on.pitch, int(on.velocity * 127.0f));
      m.frame = e.sampleOffset;
      // Drops the fraction and keeps the low byte as a signed value: a tuning of -50.7 becomes
      // -50, passes through the mask as 0xCE and comes back as -50.
      m.detune = std::int8_t(int(on.tuning) & 0xFF);
      m_inEvents.push_back(m);
      // A note without an id carries -1, so its pitch becomes the key: max(-1, 60) is 60. The
      // note-off has to build its key by the same expression, or the entry would never be erased.
      m_notes.insert(std::max(on.noteId, int32(on.pitch)), std::uint8_t(on.channel & 0x0F));
      break;
    }
    case Event::kNoteOffEvent: {
      const NoteOffEvent& off = e.noteOff;
      m_inEvents.push_back(at(MidiEvent(0x80, off.channel, off.pitch, 0), e.sampleOffset));
      m_notes.erase(std::max(off.noteId, int32(off.pitch)));
      break;
    }
    case Event::kPolyPressureEvent: {
      const PolyPressureEvent& pp = e.polyPressure;
      m_inEvents.push_back(at(MidiEvent(0xA0, pp.channel, pp.pitch, int(pp.pressure * 127.0f)), e.sampleOffset));
      break;
    }
    case Event::kNoteExpressionValueEvent: {
      const NoteExpressionValueEvent& x = e.noteExpressionValue;
      const int channel = m_notes.channelOf(x.noteId);
      const double v = x.value;
      switch (x.typeId) {
      case kVolumeTypeID:
        m_inEvents.push_back(at(MidiEvent(0xB0, channel, 7, seven(v)), e.sampleOffset));
        // This controller went out without passing through m_midiSent. Were the old entry kept, a
        // later parameter change back to that value would look like no change and be dropped,
        // leaving the instrument at the expression's value.
        forgetSent(channel, 7);
        break;
      case kPanTypeID:
        m_inEvents.push_back(at(MidiEvent(0xB0, channel, 10, seven(v)), e.sampleOffset));
        forgetSent(channel, 10);
        break;
      case kTuningTypeID: {
        const int w = MidiParam::bend(v);
        // The 14-bit bend goes out low seven bits first: 8192 gives the data bytes 0 and 64.
        m_inEvents.push_back(at(MidiEvent(0xE0, channel, w & 0x7F, w >> 7), e.sampleOffset));
        forgetSent(channel, kPitchBend);
        break;
      }
      case kVibratoTypeID:
        m_inEvents.push_back(at(MidiEvent(0xB0, channel, 1, seven(v)), e.sampleOffset));
        forgetSent(channel, 1);
        break;
      case kBrightnessTypeID:
        m_inEvents.push_back(at(MidiEvent(0xB0, channel, 74, seven(v)), e.sampleOffset));
        forgetSent(channel, 74);
        break;
      default:
        break;
      }
      break;
    }
    default:
      break;
    }
  }
}

// Sorts the queues by id: below m_p are the plug-in's own parameters, the next m_m are MIDI
// controllers, and those from there up to getParameterCount() are program parameters. Program
// queues are read point by point, the other two only at their last point. Controller events are
// appended behind those from the event list, whatever their frames.
void VST3Dispatcher::convertParameterChanges(IParameterChanges& changes) noexcept {
  const int32 n = changes.getParameterCount();
  for (int32 i = 0; i < n; ++i) {
    IParamValueQueue* q = changes.getParameterData(i);
    if (!q) continue;
    const ParamID id = q->getParameterId();
    int32 offset = 0;
    ParamValue value = 0;
    // Compared in 64 bits so that a large unsigned id does not turn negative: 0xFFFFFFFF stays
    // 4294967295 and falls outside the range.
    if (std::int64_t(id) >= std::int64_t(m_p) + m_m && std::int64_t(id) < getParameterCount()) {
      // A program change switches at its own sample, every point of the queue in turn, as the
      // controller's program parameter would have.
      const int32 points = q->getPointCount();
      for (int32 k = 0; k < points && m_programCount < maxProgramPoints; ++k) {
        // Non-finite values must be dropped here, because the clamp in applyProgramPoint lets a
        // NaN through.
        if (q->getPoint(k, offset, value) != kResultOk || !std::isfinite(value)) continue;
        ProgramPoint point{std::max<int32>(offset, 0), std::size_t(std::int64_t(id) - m_p - m_m), value};
        // In order of offset; equal offsets keep the host's order.
        std::size_t at = m_programCount++;
        // One step of an insertion sort. With offsets 0 and 64 held, 32 moves 64 up and lands
        // between them. The strict comparison is what keeps equal offsets in their order.
        for (; at > 0 && m_programPoints[at - 1].offset > point.offset; --at) m_programPoints[at] = m_programPoints[at - 1];
        m_programPoints[at] = point;
      }
      continue;
    }
    // A plug-in parameter takes this value before the block is rendered, so it holds from the
    // first sample; a controller event keeps the point's offset as its frame.
    if (q->getPoint(q->getPointCount() - 1, offset, value) != kResultOk) continue;
    if (id < ParamID(m_p)) {
      try {
        plugin()->setParameterNormalizedQuietly(int(id), value);
      } catch (...) {
        // An index the handler refuses changes nothing.
      }
    } else if (id < ParamID(m_p + m_m) && hasMidiInput() && m_inEvents.size() < maxEvents) {
      // Each channel has a row of kCountCtrlNumber entries. With 130 to a row, k = 267 is channel
      // 2, controller 7.
      const int k = int(id) - m_p;
      const int channel = k / kCountCtrlNumber, controller = k % kCountCtrlNumber;
      const int now = controller == kPitchBend ? MidiParam::bend(value) : seven(value);
      // A value the instrument already has is no change: a host restoring a session sends every
      // parameter back, and a repeated "reset all controllers" or "all sound off" would act again.
      std::uint16_t& sent = m_midiSent[std::size_t(k)];
      if (sent == now) continue;
      // The instrument gets the truncated value and the store the rounded one: 0.5 is sent as 63
      // and stored as 64.
      sent = std::uint16_t(now);
      // The store rounds as a value set on the controller does, so the host reads back what it set.
      m_midiValues[std::size_t(k)] =
          controller == kPitchBend ? std::uint16_t(now) : std::uint16_t(std::clamp(value, 0.0, 1.0) * 127 + 0.5);
      MidiEvent m;
      if (controller == kAfterTouch) {
        m = MidiEvent(0xD0, channel, now, 0);
      } else if (controller == kPitchBend) {
        m = MidiEvent(0xE0, channel, now & 0x7F, now >> 7);
      } else {
        m = MidiEvent(0xB0, channel, controller, now);
        // The instrument forgets its controllers on a reset; their next values count again.
        if (controller == 121)
          for (int c = 0; c < 128; ++c) forgetSent(channel, c);
      }
      m_inEvents.push_back(at(m, offset));
    }
  }
}

// Called back from render with the index of the cut it has reached, which is also the index into
// m_programPoints. The exception has to stop here, as leaving a noexcept function would end the
// process.
void VST3Dispatcher::applyProgramPoint(std::size_t k) noexcept {
  const ProgramPoint& point = m_programPoints[k];
  try {
    m_hidden[point.hidden]->setNormalized(std::clamp(point.value, 0.0, 1.0));
  } catch (...) {
    // A program the plug-in refuses changes nothing.
  }
}

void VST3Dispatcher::forgetSent(int channel, int controller) noexcept {
  // Without sixteen channels there is a single row that all channels share, so the channel is left
  // out: controller 7 on channel 2 is entry 267 with 130 to a row, otherwise entry 7.
  const std::size_t k = std::size_t((sixteenChannels() ? channel * kCountCtrlNumber : 0) + controller);
  // unknownValue has to lie outside what seven and MidiParam::bend can give, or the next value
  // could match it and be dropped.
  if (k < m_midiSent.size()) m_midiSent[k] = unknownValue;
}

void VST3Dispatcher::sendOutputEvents(IEventList& list) noexcept {
  for (const MidiEvent& m : m_outEvents) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = m.frame;
    e.ppqPosition = 0.0;
    e.flags = 0;
    const int16 channel = int16(m.status & 0x0F);
    switch (m.status & 0xF0) {
    case 0x80:
      e.type = Event::kNoteOffEvent;
      // The -1 is the note id, meaning none: MIDI output identifies a note by channel and pitch
      // alone.
      e.noteOff = {channel, int16(m.data1), 0.0f, -1, 0.0f};
      break;
    case 0x90:
      e.type = Event::kNoteOnEvent;
      e.noteOn = {channel, int16(m.data1), float(m.detune), float(m.data2) * (1.0f / 127.0f), 0, -1};
      break;
    case 0xB0:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {m.data1, int8(channel), int8(m.data2), int8(m.data2)};
      break;
    case 0xA0:
      e.type = Event::kLegacyMIDICCOutEvent;
      // Control numbers from 128 up lie beyond the MIDI controllers 0 to 127 and carry the other
      // channel messages. Here the first value is the key and the second its pressure.
      e.midiCCOut = {131, int8(channel), int8(m.data1), int8(m.data2)};
      break;
    case 0xC0:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {130, int8(channel), int8(m.data1), int8(m.data2)};
      break;
    case 0xD0:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {128, int8(channel), int8(m.data1), int8(m.data2)};
      break;
    case 0xE0:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = {129, int8(channel), int8(m.data1), int8(m.data2)};
      break;
    default:
      // This continues the loop over the events, so addEvent is not reached with an event whose
      // type was never set.
      continue;  // system messages have no VST3 event
    }
    list.addEvent(e);
  }
}

tresult VST3Dispatcher::process(ProcessData& data) noexcept {
  AudioPlugin& p = *plugin();
  p.processInfo.offline = data.processMode == kOffline;
  p.cpuMeter.start();
  tresult result = kResultOk;
  {
    // Held from reading the context to clearing the event lists. The meter is already running, so
    // time spent waiting for the lock counts as load.
    std::lock_guard lock(p.mutex);
    try {
      // A block without a context leaves the transport values of the previous one in place.
      if (const ProcessContext* c = data.processContext) {
        // The rate comes from setupProcessing alone; changing it here would allocate and
        // prepare on the audio thread. A mismatch is logged once, from the UI thread.
        if (c->sampleRate > 0 && c->sampleRate != p.processInfo.sampleRate) m_mismatchedRate.store(c->sampleRate);
        p.processInfo.hostSamplePosition = double(c->projectTimeSamples);
        p.processInfo.tempo = c->tempo;
        p.processInfo.timeSignatureNumerator = c->timeSigNumerator;
        p.processInfo.timeSignatureDenominator = c->timeSigDenominator;
        p.processInfo.hostBeatPosition = c->projectTimeMusic;
        p.processInfo.barStartBeat = c->barPositionMusic;
      }
      m_inEvents.clear();
      m_programCount = 0;
      // Events come before parameters so that the entries forgotten for note expressions are
      // already unknown when this block's controller values are compared.
      if (hasMidiInput() && data.inputEvents) convertInputEvents(*data.inputEvents);
      if (data.inputParameterChanges) convertParameterChanges(*data.inputParameterChanges);

      for (int d = AudioPlugin::Input; d <= AudioPlugin::Output; ++d) {
        const int32 hostCount = d == AudioPlugin::Input ? data.numInputs : data.numOutputs;
        const AudioBusBuffers* host = d == AudioPlugin::Input ? data.inputs : data.outputs;
        auto buses = p.buses(d);
        for (std::size_t i = 0; i < buses.size(); ++i) {
          const AudioPlugin::Bus& bus = buses[i];
          // A bus the host gives no buffers for is still bound, to null with no channels, so that
          // it does not keep the pointers of an earlier block.
          if (host && int32(i) < hostCount && host[i].channelBuffers32)
            p.bindBusBuffers(d, host[i].channelBuffers32, host[i].numChannels, bus.firstChannel,
                             bus.reservedChannels());
          else
            p.bindBusBuffers(d, nullptr, 0, bus.firstChannel, bus.reservedChannels());
        }
      }
      if (!m_inEvents.empty()) p.handleMidi(m_inEvents.data(), int(m_inEvents.size()));
      if (m_programCount == 0) {
        // A host may send a block of zero samples just to deliver parameters; by this point they
        // and the events have been taken in.
        p.render(std::max(data.numSamples, 0), false);
      } else {
        // The cuts are ascending because the points were inserted in order, and both arrays share
        // the index k that render hands back.
        for (std::size_t k = 0; k < m_programCount; ++k) m_programCuts[k] = m_programPoints[k].offset;
        p.render(std::max(data.numSamples, 0), false, std::span<const int>(m_programCuts.data(), m_programCount),
                 [](void* self, std::size_t k) noexcept { static_cast<VST3Dispatcher*>(self)->applyProgramPoint(k); }, this);
      }
      if (data.outputEvents) sendOutputEvents(*data.outputEvents);
    } catch (...) {
      result = kResultFalse;
    }
    // Also reached after an exception, so a failed block leaves no events to the next. m_outEvents
    // is cleared here and not at the start, so whatever sendMidi added before the block still goes
    // out with it.
    m_inEvents.clear();
    m_outEvents.clear();
  }
  p.cpuMeter.stop();
  return result;
}

} // namespace KVPlug::VST3
