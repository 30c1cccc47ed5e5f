// What the FluidSynth witnesses share: a type 0 MIDI file of note events at 120 bpm, and the
// left channel of the WAV file FluidSynth writes (16-bit or float samples).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OMEngine::Testing {

struct MidiFileEvent {
  // Absolute, counted from the start of the track; the writer turns it into deltas.
  int tick;
  std::uint8_t status, key, velocity;
};

// Events in tick order at 500000 us a quarter; the track ends at `endTick`.
inline void writeMidiFile(const std::string& path, const std::vector<MidiFileEvent>& events, int ticksPerQuarter,
                          int endTick) {
  std::vector<std::uint8_t> track;
  // Seven bits to a byte, gathered low group first and pushed in reverse. Only the last byte
  // written lacks the 0x80 bit: 200 becomes 0x81 0x48.
  const auto vlq = [&](std::uint32_t v) {
    std::uint8_t b[5];
    int n = 0;
    b[n++] = v & 0x7F;
    while (v >>= 7) b[n++] = std::uint8_t(0x80 | (v & 0x7F));
    while (n) track.push_back(b[--n]);
  };
  // Delta 0 for the tempo event, whose data 07 A1 20 is the 500000, high byte first.
  vlq(0);
  track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  int at = 0;
  for (const MidiFileEvent& e : events) {
    // Unsigned, so a tick below the one before would wrap to a huge delta. The same holds for
    // endTick against the last event.
    vlq(std::uint32_t(e.tick - at));
    at = e.tick;
    track.insert(track.end(), {e.status, e.key, e.velocity});
  }
  vlq(std::uint32_t(endTick - at));
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::ofstream f(path, std::ios::binary);
  const auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) f.put(char(v >> s));
  };
  f.write("MThd", 4);
  be32(6);
  for (int v : {0, 1, ticksPerQuarter}) f.put(char(v >> 8)).put(char(v));
  f.write("MTrk", 4);
  // The length comes before the data, which is why the track is built in memory first.
  be32(std::uint32_t(track.size()));
  f.write(reinterpret_cast<const char*>(track.data()), std::streamsize(track.size()));
}

// Empty for anything but PCM 16 or IEEE float 32 (format tags 1 and 3).
inline std::vector<float> readWavLeft(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(f)), {});
  std::vector<float> out;
  if (all.size() < 12 || std::memcmp(all.data(), "RIFF", 4) != 0) return out;
  std::uint16_t format = 0, channels = 1, bits = 0;
  for (std::size_t at = 12; at + 8 <= all.size();) {
    std::uint32_t size;
    std::memcpy(&size, all.data() + at + 4, 4);
    const std::size_t body = at + 8;
    // A chunk that claims more than the file holds is cut to what is there, so the reads below
    // stay inside the buffer.
    if (size > all.size() - body) size = std::uint32_t(all.size() - body);
    if (std::memcmp(all.data() + at, "fmt ", 4) == 0 && size >= 16) {
      std::memcpy(&format, all.data() + body, 2);
      std::memcpy(&channels, all.data() + body + 2, 2);
      std::memcpy(&bits, all.data() + body + 14, 2);
    }
    if (std::memcmp(all.data() + at, "data", 4) == 0) {
      const bool pcm16 = format == 1 && bits == 16, float32 = format == 3 && bits == 32;
      // With no fmt chunk ahead of the data, format is still 0 and the result is empty.
      if (channels == 0 || (!pcm16 && !float32)) return out;
      const std::size_t frameBytes = std::size_t(channels) * bits / 8;
      // Whole frames only: a partial one at the end is dropped. The left sample is the first in
      // its frame.
      for (std::size_t i = 0; (i + 1) * frameBytes <= size; ++i) {
        const char* p = all.data() + body + i * frameBytes;
        if (pcm16) {
          std::int16_t v;
          std::memcpy(&v, p, 2);
          out.push_back(float(v) / 32768.0f);
        } else {
          float v;
          std::memcpy(&v, p, 4);
          out.push_back(v);
        }
      }
      break;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6.
    at = body + size + (size & 1);
  }
  return out;
}

} // namespace OMEngine::Testing
