// A reader of Standard MIDI Files (formats 0 and 1, metrical time): every track chunk becomes a
// list of its channel events with absolute times in ticks; system-exclusive and meta events are
// consumed, the track's name, its end and the last tempo and time signature kept.
//
// The bytes are hostile: every length, variable-length number and running status is checked
// against the bytes the chunk declares and the bytes the stream holds; nothing is allocated from
// a claimed size, so tracks and events are bounded by the file's size. Failures, all thrown, with
// no partial result:
//   std::invalid_argument "Not a valid MIDI file": a first chunk that is not "MThd", a later one
//     that is not "MTrk", system-exclusive data running past its track chunk, a variable-length
//     number of more than four bytes, a time beyond 32 bits;
//   std::invalid_argument "Sorry, don't deal with SMPTE yet": a SMPTE division;
//   std::runtime_error "Invalid midi stream": a data byte with no running status;
//   std::ios_base::failure "eof": the stream or the chunk ends inside a header, a number or an
//     event (one to seven bytes after the last track too).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KVLib::IO {
class InStream;
}

namespace Midi {

struct File {
  struct Event {
    std::uint8_t status = 0;  // with its channel
    std::uint8_t data1 = 0;   // 7 bits
    std::uint8_t data2 = 0;   // 7 bits; 0 for the one-byte messages
    std::uint32_t time = 0;   // ticks from the track's start
    std::uint8_t flag = 0;
    friend bool operator==(const Event&, const Event&) = default;
  };

  struct Track {
    std::string name;
    std::uint32_t endTime = 0;  // of the end-of-track event; 0 without one
    std::vector<Event> events;
  };

  std::uint16_t format = 1;
  // The last time signature and tempo met in any track.
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  double tempo = 120;  // beats per minute
  std::vector<Track> tracks;
  std::uint32_t division = 960;  // ticks per quarter note

  // Reads the stream to its end.
  static File read(KVLib::IO::InStream& in);
  // The file at the path; its opening fails as KVLib::IO::FileInStream's does.
  static File read(std::string_view path);
};

} // namespace Midi
