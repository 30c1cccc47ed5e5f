// Standard MIDI Files written and read by python3-mido (data/midi_witness.py), the independent
// witness of the MIDI file tests, and the same description of what our reader made of a file.
#pragma once

#include "wavetest.h"

#include <kvplug/midi/midifile.h>

#include <cstdio>
#include <string>

namespace MidiTest {

inline std::string witness(const std::string& args) {
  return WaveTest::run("/usr/bin/python3 '" KV_MIDI_WITNESS "' " + args + " 2>&1");
}

// mido writes a file of one of the script's kinds.
inline void write(const std::string& kind, const std::string& path) { witness("write " + kind + " '" + path + "'"); }

// What mido reads from the file, in the script's dump lines.
inline std::string dump(const std::string& path) { return witness("dump '" + path + "'"); }

// Our reader's result in the dump's lines.
inline std::string describe(const Midi::File& f) {
  std::string out = "header " + std::to_string(f.format) + " " + std::to_string(f.division) + " " +
                    std::to_string(f.tracks.size()) + "\n";
  char tempo[64];
  std::snprintf(tempo, sizeof tempo, "tempo %.6f\n", f.tempo);
  out += tempo;
  out += "timesig " + std::to_string(f.numerator) + " " + std::to_string(f.denominator) + "\n";
  for (const Midi::File::Track& t : f.tracks) {
    out += "track " + std::to_string(t.endTime) + " " + t.name + "\n";
    for (const Midi::File::Event& e : t.events)
      out += "event " + std::to_string(e.time) + " " + std::to_string(e.status) + " " + std::to_string(e.data1) + " " +
             std::to_string(e.data2) + "\n";
  }
  return out;
}

} // namespace MidiTest
