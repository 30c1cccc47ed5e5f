// The Standard MIDI File reader: files mido writes read as mido reads them, then one table of
// hand-made and damaged inputs with their outcomes, and every cut of a real file.
#include "miditest.h"

#include <kvplug/midi/midifile.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// MIDI files store numbers with the high byte first. The casts keep the low eight bits of each
// part, so 480, or 0x01E0, becomes the bytes 01 and E0.
Bytes be16(unsigned v) { return {char(v >> 8), char(v)}; }
Bytes be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
Bytes header(unsigned format = 1, unsigned tracks = 1, unsigned division = 480, const Bytes& extra = "") {
  // The length field covers the six fixed bytes and whatever extra follows them, so "abc" gives a
  // consistent header of nine bytes.
  return "MThd" + be32(std::uint32_t(6 + extra.size())) + be16(format) + be16(tracks) + be16(division) + extra;
}
// The length is taken from the events given, so a chunk always matches its contents. Cases that
// need a wrong length build the chunk by hand.
Bytes track(const Bytes& events) { return "MTrk" + be32(std::uint32_t(events.size())) + events; }
// The length has to be spelled out because the data starts with a zero byte, at which a plain C
// string would end. The same goes for the literals in the table.
const Bytes endOfTrack("\x00\xFF\x2F\x00", 4);
// Note-ons each the largest delta after the one before.
Bytes longDeltas(int count) {
  // The four bytes encode 0x0FFFFFFF, and the first event alone has a status byte, the later ones
  // relying on running status. Sixteen such deltas add up to 4294967280 and just fit 32 bits,
  // while a seventeenth goes beyond them.
  Bytes b = Bytes("\xFF\xFF\xFF\x7F\x90\x3C\x40", 7);
  for (int i = 1; i < count; ++i) b += Bytes("\xFF\xFF\xFF\x7F\x3C\x40", 6);
  return b;
}

Midi::File read(const Bytes& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return Midi::File::read(in);
}

// "" when the read succeeds, else the kind of failure and its message ("eof" for the stream's).
std::string failure(const Bytes& bytes) {
  // The order of the handlers matters: ios_base::failure derives from runtime_error, so it has to
  // be caught first or an early end of the stream would be reported as "runtime".
  try {
    read(bytes);
    return "";
  } catch (const std::ios_base::failure& e) {
    // Just the stream's general error code is shortened to "eof". Other input errors keep their
    // message, so they cannot pass for a file that ended early.
    return e.code() == std::io_errc::stream ? "eof" : std::string("ios: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime: ") + e.what();
  }
}

using Event = Midi::File::Event;

} // namespace

class MidiFileWitness : public KVTest::TempDir {};

TEST_F(MidiFileWitness, ReadsWhatMidoReads) {
  // Format 0 with every kind of event (running status, system exclusive, a marker, tempo, time
  // signature, a name); format 1 with a tempo track of its own.
  for (const char* kind : {"format0", "format1"}) {
    // Both files stay in the fixture's directory after the loop, and the second is read again
    // below for the checks on its contents.
    const std::string file = path(std::string(kind) + ".mid");
    MidiTest::write(kind, file);
    EXPECT_EQ(MidiTest::describe(Midi::File::read(file)), MidiTest::dump(file)) << kind;
  }
  const Midi::File f1 = Midi::File::read(path("format1.mid"));
  // An ASSERT, as the lines below index both tracks.
  ASSERT_EQ(f1.tracks.size(), 2u);
  EXPECT_TRUE(f1.tracks[0].events.empty()) << "the tempo track holds no channel events";
  EXPECT_EQ(f1.tempo, 150.0) << "the last tempo met, in the second track";
  EXPECT_EQ(f1.numerator, 6);
  EXPECT_EQ(f1.denominator, 8);
}

TEST(MidiFile, InputsAndTheirOutcomes) {
  const struct {
    const char* what;
    Bytes bytes;
    std::string failure;
    std::function<void(const Midi::File&)> check;
  } cases[] = {
      {"running status", header() + track(Bytes("\x00\x90\x3C\x40\x00\x3E\x40", 7) + endOfTrack), "",
       [](const Midi::File& f) {
         // The second event has no status byte and takes over 0x90 from the first.
         EXPECT_EQ(f.tracks[0].events, (std::vector<Event>{{0x90, 60, 64, 0, 0}, {0x90, 62, 64, 0, 0}}));
       }},
      {"note-on of velocity 0 stays a note-on", header() + track(Bytes("\x10\x91\x3C\x00", 4)), "",
       [](const Midi::File& f) {
         // The delta 0x10 is 16 ticks. The event keeps status 0x91 with velocity 0 and is not
         // turned into a note-off.
         EXPECT_EQ(f.tracks[0].events, (std::vector<Event>{{0x91, 60, 0, 16, 0}}));
         EXPECT_EQ(f.tracks[0].endTime, 0u) << "no end-of-track event";
       }},
      {"a marker's delta counts",
       header() + track(Bytes("\x00\x90\x3C\x40\x83\x60\xFF\x06\x01m\x00\x90\x3E\x40", 14)), "",
       [](const Midi::File& f) { EXPECT_EQ(f.tracks[0].events.at(1).time, 480u); }},
      {"system exclusive skipped, times kept",
       header() + track(Bytes("\x0A\xF0\x03\x01\x02\xF7\x0A\xF7\x01\x05\x0A\x80\x3C\x00", 14) + endOfTrack), "",
       [](const Midi::File& f) {
         // The two system exclusive messages yield no events, but their deltas of 10 count, so the
         // note-off lands at 10 + 10 + 10 = 30.
         EXPECT_EQ(f.tracks[0].events, (std::vector<Event>{{0x80, 60, 0, 30, 0}}));
         EXPECT_EQ(f.tracks[0].endTime, 30u);
       }},
      {"one-byte messages and a masked second byte",
       header() + track(Bytes("\x00\xC3\x05\x00\xD3\x7F\x00\xB3\x07\xFF", 10)), "",
       [](const Midi::File& f) {
         // Program change and channel pressure have one data byte, so the second is 0. In the last
         // message 0xFF is cut to seven bits, which gives 127.
         EXPECT_EQ(f.tracks[0].events,
                   (std::vector<Event>{{0xC3, 5, 0, 0, 0}, {0xD3, 127, 0, 0, 0}, {0xB3, 7, 127, 0, 0}}));
       }},
      {"song position and select skip their bytes, clocks none",
       header() + track(Bytes("\x00\xF2\x01\x02\x00\xF3\x01\x00\xF8\x00\x90\x3C\x40", 13)), "",
       [](const Midi::File& f) { EXPECT_EQ(f.tracks[0].events.size(), 1u); }},
      {"a data byte after a meta event takes it as running status",
       header() + track(Bytes("\x00\xFF\x01\x01x\x00\x01\x01y", 9)), "",
       [](const Midi::File& f) { EXPECT_TRUE(f.tracks[0].events.empty()); }},
      {"a longer header, the track count ignored", header(0, 9, 96, "abc") + track(endOfTrack), "",
       [](const Midi::File& f) {
         EXPECT_EQ(f.format, 0);
         // The division is still read correctly and the track is found, so the three extra header
         // bytes were skipped by the length field. The header promises nine tracks, but the chunks
         // present decide.
         EXPECT_EQ(f.division, 96u);
         EXPECT_EQ(f.tracks.size(), 1u);
       }},
      {"nothing after the header", header(), "", [](const Midi::File& f) { EXPECT_TRUE(f.tracks.empty()); }},
      {"an empty track chunk", header() + track(""), "", [](const Midi::File& f) { EXPECT_EQ(f.tracks.size(), 1u); }},
      {"a short tempo or time signature is passed over",
       header() + track(Bytes("\x00\xFF\x51\x02\x07\xA1\x00\xFF\x58\x01\x03", 11)), "",
       [](const Midi::File& f) {
         // Both events are too short for their kind, so the starting values of 120 and 4 remain.
         EXPECT_EQ(f.tempo, 120.0);
         EXPECT_EQ(f.numerator, 4);
       }},
      {"a tempo of zero microseconds is not taken", header() + track(Bytes("\x00\xFF\x51\x03\x00\x00\x00", 7)), "",
       [](const Midi::File& f) { EXPECT_EQ(f.tempo, 120.0); }},
      {"a tempo and a huge denominator exponent",
       header() + track(Bytes("\x00\xFF\x51\x03\x07\xA1\x20\x00\xFF\x58\x04\x05\x09\x18\x08", 15)), "",
       [](const Midi::File& f) {
         // 07 A1 20 is 500000 microseconds per quarter note, and 60000000 / 500000 = 120.
         EXPECT_EQ(f.tempo, 120.0);
         EXPECT_EQ(f.numerator, 5);
         // 2^9 is 512, whose low byte is 0, so code that divides by the denominator has to expect
         // a zero.
         EXPECT_EQ(f.denominator, 0) << "2^9 in a byte";
       }},
      {"the largest delta, four bytes", header() + track(Bytes("\xFF\xFF\xFF\x7F\x90\x3C\x40", 7)), "",
       [](const Midi::File& f) { EXPECT_EQ(f.tracks[0].events.at(0).time, 0x0FFFFFFFu); }},

      {"empty", "", "eof", nullptr},
      {"not a MIDI file", "RIFF" + be32(4) + "RMID", "invalid: Not a valid MIDI file", nullptr},
      {"RIFF-wrapped", "RIFF" + be32(30) + "RMIDdata" + be32(22) + header() + track(""),
       "invalid: Not a valid MIDI file", nullptr},
      {"SMPTE", header(1, 1, 0xE728), "invalid: Sorry, don't deal with SMPTE yet", nullptr},
      {"a header of five bytes", "MThd" + be32(5) + Bytes(6, '\0'), "eof", nullptr},
      {"a header longer than the file", "MThd" + be32(100) + be16(1) + be16(1) + be16(480), "eof", nullptr},
      {"a later chunk that is no track", header() + track(endOfTrack) + "XFIR" + be32(0),
       "invalid: Not a valid MIDI file", nullptr},
      {"one byte after the last track", header() + track(endOfTrack) + "M", "eof", nullptr},
      {"seven bytes after the last track", header() + track(endOfTrack) + "MTrk\0\0\0", "eof", nullptr},
      {"a track longer than the file", header() + "MTrk" + be32(0x7FFFFFFF) + endOfTrack, "eof", nullptr},
      {"a data byte without status", header() + track(Bytes("\x00\x3C\x40", 3)), "runtime: Invalid midi stream",
       nullptr},
      {"system exclusive past its chunk", header() + track(Bytes("\x00\xF0\x7F\x01", 4)) + track(Bytes(200, '\0')),
       "invalid: Not a valid MIDI file", nullptr},
      {"a meta event past its chunk", header() + track(Bytes("\x00\xFF\x03\x7F", 4)) + track(Bytes(200, '\0')), "eof",
       nullptr},
      {"a meta length past the file", header() + track(Bytes("\x00\xFF\x03\x8F\xFF\xFF\x7F", 7)), "eof", nullptr},
      {"a number of five bytes", header() + track(Bytes("\x81\x81\x81\x81\x01\x90\x3C\x40", 8)),
       "invalid: Not a valid MIDI file", nullptr},
      {"times beyond 32 bits", header() + track(longDeltas(17)), "invalid: Not a valid MIDI file", nullptr},
      {"times up to 32 bits", header() + track(longDeltas(16)), "", nullptr},
      {"an event cut inside the chunk", header() + track(Bytes("\x00\x90\x3C", 3)), "eof", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.bytes), c.failure) << c.what;
    // Rows that expect a failure have no check. The others are read a second time, because
    // failure() keeps the message and not the file.
    if (c.check && c.failure.empty()) {
      SCOPED_TRACE(c.what);
      c.check(read(c.bytes));
    }
  }
}

// A file cut at any byte: the read fails with "eof", unless the cut falls between chunks, where
// the tracks before it are the whole file.
TEST_F(MidiFileWitness, EveryCutFailsOrEndsBetweenChunks) {
  MidiTest::write("format1", path("f.mid"));
  const Bytes whole = readFile("f.mid");
  const Midi::File full = read(whole);
  // The header chunk takes 8 + 6 = 14 bytes, so this is the first place where a cut leaves a
  // complete file, one without tracks.
  std::vector<std::size_t> boundaries{14};
  for (std::size_t at = 14; at + 8 <= whole.size();) {
    // Steps over the chunk's eight-byte head and the length found in its bytes 4 to 7. Each byte
    // goes through uint8_t first, since a signed char of 0x80 or more would otherwise widen to a
    // huge number.
    at += 8 + ((std::size_t(std::uint8_t(whole[at + 4])) << 24) | (std::size_t(std::uint8_t(whole[at + 5])) << 16) |
               (std::size_t(std::uint8_t(whole[at + 6])) << 8) | std::size_t(std::uint8_t(whole[at + 7])));
    boundaries.push_back(at);
  }
  // The walk must end exactly at the end of the file, or the boundaries are wrong and the loop
  // below proves nothing.
  ASSERT_EQ(boundaries.back(), whole.size());
  // Starts with the empty file and stops one byte short of the whole, which has been read above.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const Bytes cut = whole.substr(0, n);
    const auto b = std::find(boundaries.begin(), boundaries.end(), n);
    if (b == boundaries.end()) {
      EXPECT_EQ(failure(cut), "eof") << "cut at " << n;
    } else {
      const Midi::File f = read(cut);
      // The position in the list equals the number of complete tracks before the cut: 0 at byte
      // 14, 1 after the first track.
      ASSERT_EQ(f.tracks.size(), std::size_t(b - boundaries.begin())) << "cut at " << n;
      for (std::size_t t = 0; t < f.tracks.size(); ++t) EXPECT_EQ(f.tracks[t].events, full.tracks[t].events);
    }
  }
}
