/*
 * Turns the sequence events due in one audio block into MIDI messages with frame offsets and
 * returns how many were written. End-of-release events produce no message.
 */
#include <om/sampler/player.h>

#include <om/sampler/triggers.h>

#include <algorithm>
#include <array>

namespace OM::Sampling {

std::size_t playBlock(SequenceProcessor& sequence, std::int64_t position, int frames, std::int32_t velocityPercent,
                      int channel, std::span<KVPlug::MidiEvent> out) noexcept {
  std::size_t n = 0;
  std::array<int, 128> sent{};  // the velocity last sent per key in this block; 0 for none
  // One event can become several messages, so it is fetched only while four places are free; the
  // others stay in the sequence for a later call.
  while (out.size() - n >= 4) {
    const auto e = sequence.next(position + frames);
    if (!e) break;
    // At position 1000 with 256 frames, an event at 1100 gets offset 100. One left over from an
    // earlier block gets 0.
    const auto offset = std::int32_t(std::clamp<std::int64_t>(e->time - position, 0, frames > 0 ? frames - 1 : 0));
    const int key = e->key & 0x7F;
    if (e->kind == SequenceProcessor::NoteOn) {
      // Controllers go out before the note-on at the same frame, so they are in effect when the
      // note starts.
      for (const auto& v : e->axisValues) {
        if (v.type != SequenceProcessor::Axis::Type::CC || v.ctrl > 127) continue;
        out[n] = KVPlug::MidiEvent(0xB0, channel, v.ctrl, v.value);
        out[n++].frame = offset;
      }
      const std::uint8_t velocity = noteVelocity(e->velocity, sent[std::size_t(key)], velocityPercent);
      sent[std::size_t(key)] = velocity;
      out[n] = KVPlug::MidiEvent(0x90, channel, key, velocity);
      out[n++].frame = offset;
    } else if (e->kind == SequenceProcessor::NoteOff) {
      out[n] = KVPlug::MidiEvent(0x80, channel, key, 0);
      out[n++].frame = offset;
    }
  }
  return n;
}

} // namespace OM::Sampling
