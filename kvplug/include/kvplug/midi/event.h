// The plug-in's MIDI event record: what hosts' events become, and what the instrument, the
// arpeggiator and the voices read.
#pragma once

#include <cstdint>

namespace KVPlug {

struct MidiEvent {
  std::uint8_t status = 0;  // message type in the high four bits, channel in the low four
  std::uint8_t data1 = 0;   // 7 bits
  std::uint8_t data2 = 0;   // 7 bits
  std::int32_t frame = 0;   // inside the current block; negative counts as 0
  std::int8_t detune = 0;   // cents, as the host gave them; carried unread

  constexpr MidiEvent() noexcept = default;
  // The channel keeps to its four bits: omni (16) must not turn a note-off into a note-on.
  constexpr MidiEvent(int type, int channel, int data1, int data2) noexcept
      : status(std::uint8_t(type | (channel & 0x0F))), data1(std::uint8_t(data1 & 0x7F)),
        data2(std::uint8_t(data2 & 0x7F)) {}

  constexpr std::uint8_t type() const noexcept { return status & 0xF0; }
  constexpr std::uint8_t channel() const noexcept { return status & 0x0F; }
};

} // namespace KVPlug
