// One block: the host's transport copied in, buffers bound, events turned into the plug-in's
// MIDI events and parameter values, the block rendered and the queued events handed back. Runs
// on the audio thread and allocates nothing.
#include <kvplug/clap/dispatcher.h>

#include "guard.h"

#include <kvplug/param/parameter.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace KVPlug::CLAP {

namespace {

// Beat times are fixed point with 31 fraction bits, so 1 << 32 becomes 2.0 beats and 3 << 31
// becomes 3.0.
double beats(clap_beattime t) noexcept { return double(t) / CLAP_BEATTIME_FACTOR; }

// value x scale, truncated and held to 0 .. top.
int saturate(double value, double scale, int top) noexcept {
  const double v = value * scale;
  // Written as a negation so that NaN, which fails every comparison, also ends as 0.
  if (!(v > 0)) return 0;
  // The bound is tested before the conversion, because converting a double too large for int is
  // undefined. At scale 127, a value of 0.5 gives 63.5 and so 63, while 1.2 gives 127.
  return v >= top ? top : int(v);
}

bool isChannel(int c) noexcept { return c >= 0 && c <= 15; }
bool isKey(int k) noexcept { return k >= 0 && k <= 127; }

// The record behind a header, when the host's event is large enough to be one.
template <typename T>
const T* as(const clap_event_header_t& h) noexcept {
  // The size is what the host wrote in the header. It is checked before the cast so that no field
  // beyond a shorter record is read; the caller must already have matched the type.
  return h.size >= sizeof(T) ? reinterpret_cast<const T*>(&h) : nullptr;
}

// Holds the CPU meter for the block, whatever way it ends.
struct MeterScope {
  AudioPlugin::CpuMeter& meter;
  explicit MeterScope(AudioPlugin::CpuMeter& m) noexcept : meter(m) { meter.start(); }
  ~MeterScope() { meter.stop(); }
};

} // namespace

clap_process_status CLAPDispatcher::process(const clap_process_t& data) {
  AudioPlugin& p = *plugin();
  AudioPlugin::ProcessInfo& info = p.processInfo;
  info.hostSamplePosition = double(data.steady_time);
  // Without a transport these fields keep what the previous block left in them.
  if (const clap_event_transport_t* t = data.transport) {
    info.cycleActive = (t->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    info.tempo = (t->flags & CLAP_TRANSPORT_HAS_TEMPO) ? t->tempo : 0;
    info.cycleStartBeat = info.cycleActive ? beats(t->loop_start_beats) : 0;
    info.cycleEndBeat = info.cycleActive ? beats(t->loop_end_beats) : 0;
    info.timeSignatureNumerator = t->tsig_num;
    info.timeSignatureDenominator = t->tsig_denom;
    info.barStartBeat = beats(t->bar_start);
    info.recording = (t->flags & CLAP_TRANSPORT_IS_RECORDING) != 0;
    info.hostBeatPosition = beats(t->song_pos_beats);
  }

  // Declared before the lock, so time spent waiting for the mutex is metered too, and the meter
  // still stops when bind throws.
  MeterScope meter(p.cpuMeter);
  std::lock_guard lock(p.mutex);
  const auto bind = [&](int direction, const clap_audio_buffer_t* buffers, std::uint32_t count) {
    if (count == 0) return;
    const auto buses = p.buses(direction);
    // More buses than the plug-in has are refused before any of this direction is bound; with
    // fewer, only those given are bound.
    if (count > buses.size()) throw std::out_of_range("invalid index");
    for (std::uint32_t i = 0; i < count; ++i) {
      const AudioPlugin::Bus& bus = buses[i];
      // A bus without 32-bit buffers is bound with zero host channels, so a null pointer never
      // comes with a channel count.
      p.bindBusBuffers(direction, buffers[i].data32, buffers[i].data32 ? int(buffers[i].channel_count) : 0,
                       bus.firstChannel, bus.channelCount());
    }
  };
  bind(AudioPlugin::Input, data.audio_inputs, data.audio_inputs ? data.audio_inputs_count : 0);
  bind(AudioPlugin::Output, data.audio_outputs, data.audio_outputs ? data.audio_outputs_count : 0);
  if (data.in_events) convertEvents(*data.in_events);
  // Must come before render: what the plug-in sends while rendering is collected here and flushed
  // below with the same block.
  m_outputMidi.clear();
  p.render(int(data.frames_count), false);
  if (data.out_events) flushOutEvents(*data.out_events, 0xFFFFFFFFu);
  return CLAP_PROCESS_CONTINUE;
}

void CLAPDispatcher::pushInput(const MidiEvent& e) noexcept {
  // The limit bounds the vector, since growing past its capacity would allocate on the audio
  // thread. The counter orders no other data, so relaxed is enough.
  if (m_inputMidi.size() == maxInputEvents) {
    m_droppedInput.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  m_inputMidi.push_back(e);
}

void CLAPDispatcher::convertEvents(const clap_input_events_t& in) {
  m_inputMidi.clear();
  AudioPlugin& p = *plugin();
  const std::uint32_t n = in.size ? in.size(&in) : 0;
  const auto midi = [&](int type, int channel, int d1, int d2, std::uint32_t time) {
    MidiEvent e(type, channel, d1, d2);
    // Capped so that a time of 0x80000000 or more does not turn into a negative frame.
    e.frame = std::int32_t(std::min<std::uint32_t>(time, 0x7FFFFFFF));
    pushInput(e);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const clap_event_header_t* h = in.get ? in.get(&in, i) : nullptr;
    // Events of other spaces have types of their own.
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    switch (h->type) {
    case CLAP_EVENT_NOTE_ON:
      if (const auto* e = as<clap_event_note_t>(*h); e && isChannel(e->channel) && isKey(e->key))
        midi(0x90, e->channel, e->key, saturate(e->velocity, 127, 127), h->time);
      break;
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
      // A wildcard (-1) releases whatever it matches: every channel, or every key by
      // controller 123.
      if (const auto* e = as<clap_event_note_t>(*h)) {
        // Channel and key alone decide the match. Channel -1 with key 60 sends 16 note-offs, -1
        // with -1 sends controller 123 on 16 channels, and channel 3 with key -1 sends one
        // message.
        if (!(e->channel == -1 || isChannel(e->channel)) || !(e->key == -1 || isKey(e->key))) break;
        const int first = e->channel == -1 ? 0 : e->channel, last = e->channel == -1 ? 15 : e->channel;
        for (int c = first; c <= last; ++c) {
          if (e->key == -1) midi(0xB0, c, 123, 0, h->time);
          else midi(0x80, c, e->key, saturate(e->velocity, 127, 127), h->time);
        }
      }
      break;
    case CLAP_EVENT_NOTE_EXPRESSION:
      if (const auto* e = as<clap_event_note_expression_t>(*h); e && isChannel(e->channel)) {
        const double v = e->value;
        switch (e->expression_id) {
        case CLAP_NOTE_EXPRESSION_VOLUME: midi(0xB0, e->channel, 7, saturate(v, 127, 127), h->time); break;
        case CLAP_NOTE_EXPRESSION_PAN: midi(0xB0, e->channel, 10, saturate(v, 127, 127), h->time); break;
        case CLAP_NOTE_EXPRESSION_TUNING: {
          // Semitones; the bend's range is taken as +-2 around its centre.
          const int bend = std::clamp(int(std::lround(8192.0 + v * 4096.0)), 0, 16383);
          // The 14-bit bend goes out low seven bits first. One semitone up is 8192 + 4096 = 12288,
          // sent as 0 and 96; two semitones reach 16384 and are clamped to 16383.
          midi(0xE0, e->channel, bend & 0x7F, bend >> 7, h->time);
          break;
        }
        case CLAP_NOTE_EXPRESSION_VIBRATO: midi(0xB0, e->channel, 1, saturate(v, 127, 127), h->time); break;
        case CLAP_NOTE_EXPRESSION_BRIGHTNESS: midi(0xB0, e->channel, 74, saturate(v, 127, 127), h->time); break;
        case CLAP_NOTE_EXPRESSION_PRESSURE:
          if (isKey(e->key)) midi(0xA0, e->channel, e->key, saturate(v, 127, 127), h->time);
          break;
        default: break;
        }
      }
      break;
    case CLAP_EVENT_PARAM_VALUE:
      // The parameter id is used directly as the index, hence the range check. Non-finite values
      // are skipped because clamp would let NaN through.
      if (const auto* e = as<clap_event_param_value_t>(*h);
          e && p.parameterHandler && e->param_id < std::uint32_t(p.parameterHandler->count) && std::isfinite(e->value))
        p.setParameterNormalized(int(e->param_id), std::clamp(e->value, 0.0, 1.0));
      break;
    case CLAP_EVENT_MIDI:
      if (const auto* e = as<clap_event_midi_t>(*h)) {
        MidiEvent m;
        m.status = e->data[0];
        m.data1 = e->data[1] & 0x7F;
        m.data2 = e->data[2] & 0x7F;
        m.frame = std::int32_t(std::min<std::uint32_t>(h->time, 0x7FFFFFFF));
        pushInput(m);
      }
      break;
    default:  // modulation (no parameter is modulatable), gestures, transport, SysEx, MIDI 2.0
      break;
    }
  }
  // Handed over once, in the host's order, after the loop has already applied the block's
  // parameter values.
  if (!m_inputMidi.empty()) p.handleMidi(m_inputMidi.data(), int(m_inputMidi.size()));
}

void CLAPDispatcher::flushOutEvents(const clap_output_events_t& out, std::uint32_t typeMask) {
  const auto push = [&](const clap_event_header_t& h) {
    // Types of 32 and up are tested first, as shifting a 32-bit one that far is undefined.
    if (h.type < 32 && (typeMask & (1u << h.type)) && out.try_push) out.try_push(&out, &h);
  };
  // Edits in the order they were made; all have time 0.
  const std::size_t tail = m_editTail.load(std::memory_order_acquire);
  // The tail is read once, so edits queued during the loop wait for the next flush. Indices only
  // grow and the remainder picks the slot; the relaxed load relies on one thread flushing at a
  // time.
  for (std::size_t head = m_editHead.load(std::memory_order_relaxed); head != tail; ++head) {
    push(m_edits[head % editQueueSize].header);
    // Released only after the push, because from then on the writer may reuse the slot.
    m_editHead.store(head + 1, std::memory_order_release);
  }
  for (const MidiEvent& m : m_outputMidi) {
    clap_event_midi_t e{};
    e.header = {sizeof(clap_event_midi_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = m.status;
    e.data[1] = m.data1;
    e.data[2] = m.data2;
    push(e.header);
  }
  m_outputMidi.clear();
}

} // namespace KVPlug::CLAP
