// Arpeggiator patterns as Standard MIDI Files: the exported bytes, export then import, what
// mido reads from an export, files mido wrote (straight, triplet, dotted, SMPTE), the import
// rules over hand-made tracks, and the export folders.
#include "miditest.h"

#include <kvplug/uix/arpmidi.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/url/url.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace KVPlug::Uix;
using KVPlug::BeatTraits;
using Step = KVPlug::FX::Arpeggiator::Step;

namespace {

BeatTraits::Length rate(const char* name) {
  for (std::size_t i = 0; i < BeatTraits::lengthCount; ++i)
    if (BeatTraits::names[i] == name) return BeatTraits::Length(i);
  throw std::invalid_argument(name);
}

// A pattern of `size` steps at the rate, every step off but the given ones.
ArpPattern pattern(std::uint8_t size, const char* r, std::vector<std::pair<std::size_t, Step>> on) {
  ArpPattern p;
  p.size = size;
  p.rate = rate(r);
  // A fresh pattern has its steps on, so they are cleared before the given ones go in. Those are
  // copied whole, and their on flag comes from note().
  for (Step& s : p.steps) s.on = 0;
  for (const auto& [i, s] : on) p.steps[i] = s;
  return p;
}

Midi::File readBytes(const std::string& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return Midi::File::read(in);
}

std::vector<ArpPattern> imported(const Midi::File& f) {
  std::vector<ArpPattern> set;
  // Called once for each track that sets a pattern. If the import throws, the patterns gathered so
  // far are lost, so tests that count calls up to a throw use importArpPattern directly.
  importArpPattern(f, [&](const ArpPattern& p) { set.push_back(p); });
  return set;
}

// The steps that matter after an import: size, rate, and every step's fields up to the size.
void expectSameSteps(const ArpPattern& got, const ArpPattern& want, const std::string& what) {
  EXPECT_EQ(got.size, want.size) << what;
  EXPECT_EQ(int(got.rate), int(want.rate)) << what;
  for (std::size_t i = 0; i < want.size; ++i) {
    const Step& g = got.steps[i];
    const Step& w = want.steps[i];
    EXPECT_EQ(g.on, w.on) << what << " step " << i;
    // An off step writes no note, so a file cannot bring back its octave, length or velocity.
    if (!w.on) continue;
    EXPECT_EQ(g.octave, w.octave) << what << " step " << i;
    EXPECT_EQ(g.semi, w.semi) << what << " step " << i;
    EXPECT_EQ(g.length, w.length) << what << " step " << i;
    EXPECT_EQ(g.velocity, w.velocity) << what << " step " << i;
  }
}

// A step that is on. Length counts quarter steps, so 4 lasts exactly one step and 8 covers the
// next one too.
Step note(int octave, int semi, int length, int velocity) {
  return Step{1, std::int8_t(octave), std::int8_t(semi), std::uint8_t(length), std::uint8_t(velocity)};
}

} // namespace

TEST(ArpMidi, ExportedBytes) {
  // The file header and the track's chunk name: format 1, one track, 0x03C0 = 960 ticks a quarter
  // note. The length is passed because the text holds zero bytes, at which a plain literal would
  // end.
  const std::string head("MThd\0\0\0\x06\0\x01\0\x01\x03\xC0MTrk", 18);
  // The default pattern: 16 notes of key 60 back to back, 240 ticks each, 9 bytes a note.
  ArpPattern all;
  std::string notes;
  // Each note is delta 0, note-on, key 0x3C, velocity 0x64, then the delta 81 70 = 1 × 128 + 112 =
  // 240 ticks and its note-off.
  for (int i = 0; i < 16; ++i) notes += std::string("\x00\x90\x3C\x64\x81\x70\x80\x3C\x00", 9);
  // 0x94 is 148: 16 notes of 9 bytes and the 4 bytes of the end event.
  EXPECT_EQ(arpPatternMidi(all), head + std::string("\0\0\0\x94", 4) + notes + std::string("\0\xFF\x2F\0", 4));

  const struct {
    const char* what;
    ArpPattern p;
    // What follows the track's length field. Times are deltas in 7-bit groups, high group first:
    // 87 40 is 7 × 128 + 64 = 960 ticks, a quarter. Keys are 60 + 12 × octave + semitone, so they
    // run from 25 (0x19) to 95 (0x5F). Velocity 0 is written as 1, since a MIDI note-on with
    // velocity 0 means note-off. The end event's delta fills up to the pattern's end, as in 9E 00
    // = 30 × 128 = 3840 ticks for 16 silent steps.
    std::string track;
  } cases[] = {
      {"every step off: the end alone, at the pattern's end", pattern(16, "1/16", {}), std::string("\x9E\x00\xFF\x2F\x00", 5)},
      {"lowest and highest keys", pattern(2, "1/4", {{0, note(-2, -11, 4, 1)}, {1, note(2, 11, 4, 127)}}),
       std::string("\x00\x90\x19\x01\x87\x40\x80\x19\x00" "\x00\x90\x5F\x7F\x87\x40\x80\x5F\x00" "\x00\xFF\x2F\x00", 22)},
      {"velocity 0 still starts a note", pattern(1, "1/4", {{0, note(0, 0, 4, 0)}}),
       std::string("\x00\x90\x3C\x01\x87\x40\x80\x3C\x00" "\x00\xFF\x2F\x00", 13)},
      // Quarter steps of a triplet: 160 × 3 / 4; a dotted sixteenth is 360 ticks.
      {"triplet length", pattern(1, "1/16T", {{0, note(0, 0, 3, 9)}}),
       std::string("\x00\x90\x3C\x09\x78\x80\x3C\x00" "\x28\xFF\x2F\x00", 12)},
      {"dotted steps", pattern(2, "1/16.", {{1, note(0, 0, 4, 9)}}),
       std::string("\x82\x68\x90\x3C\x09\x82\x68\x80\x3C\x00" "\x00\xFF\x2F\x00", 14)},
      // A note two steps long covers the next step, whose own note the arpeggiator never plays.
      {"a long note covers the next step", pattern(3, "1/8", {{0, note(0, 0, 8, 9)}, {1, note(1, 0, 4, 9)}}),
       std::string("\x00\x90\x3C\x09\x87\x40\x80\x3C\x00" "\x83\x60\xFF\x2F\x00", 14)},
      {"a note ends with the pattern", pattern(2, "1/8", {{1, note(0, 0, 128, 9)}}),
       std::string("\x83\x60\x90\x3C\x09\x83\x60\x80\x3C\x00" "\x00\xFF\x2F\x00", 14)},
      {"a rate that is no length plays at 1/16", [] {
         ArpPattern p = pattern(1, "1/4", {{0, note(0, 0, 4, 9)}});
         // Set afterwards, because rate() throws for a name that is not in the table.
         p.rate = BeatTraits::Length(45);
         return p;
       }(),
       std::string("\x00\x90\x3C\x09\x81\x70\x80\x3C\x00" "\x00\xFF\x2F\x00", 13)},
  };
  for (const auto& c : cases) {
    const std::string bytes = arpPatternMidi(c.p);
    const auto n = std::uint32_t(c.track.size());
    // A chunk length is four bytes, high byte first; 22 becomes 0 0 0 22.
    const std::string length{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    EXPECT_EQ(bytes, head + length + c.track) << c.what;
    EXPECT_NO_THROW(readBytes(bytes)) << c.what;
  }

  // Fifteen steps: a track of odd length, and no pad byte after it.
  ArpPattern odd;
  odd.size = 15;
  const std::string bytes = arpPatternMidi(odd);
  // 14 bytes of file header, 8 of track header, then 15 × 9 + 4 = 139 of events.
  EXPECT_EQ(bytes.size(), 14u + 8u + 139u);
  EXPECT_EQ(readBytes(bytes).tracks.at(0).events.size(), 30u);
}

TEST(ArpMidi, ExportThenImportKeepsThePattern) {
  // An import has just the notes to go by, so these patterns are ones a file can carry in full.
  // Step 0 sounds at key 60, which the import takes as its base, and step 1 sounds too, which puts
  // the length of a step into the file. Octave and semitone never differ in sign: 17 keys below
  // the base come back as octave -1, semitone -5. The sizes fill whole notes, such as 16
  // sixteenths or 3 thirds, or reach the limit of 32, as the 128ths do.
  const struct {
    const char* what;
    ArpPattern p;
  } cases[] = {
      {"the default pattern", ArpPattern{}},
      {"sixteenths with rests, octaves and semitones",
       pattern(16, "1/16", {{0, note(0, 0, 4, 100)}, {1, note(1, 3, 2, 17)}, {2, note(-1, -11, 1, 127)},
                            {5, note(2, 0, 12, 64)}, {9, note(-1, -5, 4, 1)}, {10, note(0, 7, 3, 90)}})},
      {"32 eighths, the last half silent", pattern(32, "1/8", {{0, note(0, 0, 4, 50)}, {1, note(0, 2, 4, 60)}, {14, note(1, 0, 8, 70)}})},
      {"a whole note a step", pattern(2, "1/1", {{0, note(0, 0, 2, 80)}, {1, note(0, -5, 4, 81)}})},
      {"thirds of a whole note", pattern(3, "1/3", {{0, note(0, 0, 4, 80)}, {1, note(0, 1, 4, 81)}, {2, note(0, 2, 4, 82)}})},
      {"128ths", pattern(32, "1/128", {{0, note(0, 0, 4, 1)}, {1, note(0, 0, 4, 2)}, {31, note(0, 0, 4, 3)}})},
  };
  for (const auto& c : cases) {
    const std::vector<ArpPattern> back = imported(readBytes(arpPatternMidi(c.p)));
    ASSERT_EQ(back.size(), 1u) << c.what;
    expectSameSteps(back[0], c.p, c.what);
  }
}

class ArpMidiFiles : public KVTest::TempDir {};

// mido reads an export as the pattern's notes: starts, ends, keys and velocities, on channel 1.
TEST_F(ArpMidiFiles, MidoReadsTheExportAsThePatternsNotes) {
  // The length 6 of step 3 is 720 ticks, from 1440 to 2160, past the start of step 4 at 1920, so
  // the note of step 4 is absent from the dump. Step 6 with length 9 would run to 2880 + 1080 =
  // 3960 and is cut at 8 × 480 = 3840.
  const ArpPattern p = pattern(8, "1/8", {{0, note(0, 0, 4, 100)}, {1, note(1, 2, 2, 90)}, {3, note(-1, -4, 6, 80)},
                                          {4, note(0, 0, 4, 70)}, {6, note(2, 11, 9, 60)}});
  const std::string file = exportArpPattern(p);
  EXPECT_EQ(std::filesystem::path(file).filename(), "arp.mid");
  // 480 ticks a step; the note on step 3 covers step 4; the last one ends with the pattern.
  EXPECT_EQ(MidiTest::dump(file), "header 1 960 1\n"
                                  "tempo 120.000000\n"
                                  "timesig 4 4\n"
                                  "track 3840 \n"
                                  "event 0 144 60 100\nevent 480 128 60 0\n"
                                  "event 480 144 74 90\nevent 720 128 74 0\n"
                                  "event 1440 144 44 80\nevent 2160 128 44 0\n"
                                  "event 2880 144 95 60\nevent 3840 128 95 0\n");
}

TEST_F(ArpMidiFiles, FilesMidoWrote) {
  const auto read = [&](const char* kind) {
    MidiTest::write(kind, path(std::string(kind) + ".mid"));
    return Midi::File::read(path(std::string(kind) + ".mid"));
  };
  {
    // Eighth notes of half a step, keys around the first (62), a 480-tick file.
    const std::vector<ArpPattern> got = imported(read("steps8"));
    ASSERT_EQ(got.size(), 1u);
    expectSameSteps(got[0],
                    pattern(8, "1/8", {{0, note(0, 0, 2, 100)}, {1, note(1, 0, 2, 90)}, {2, note(-1, 0, 2, 80)},
                                       {4, note(0, 3, 2, 127)}, {5, note(0, -1, 2, 1)}, {7, note(2, 0, 2, 64)}}),
                    "steps8");
  }
  {
    const std::vector<ArpPattern> got = imported(read("steps16"));
    ASSERT_EQ(got.size(), 1u);
    expectSameSteps(got[0],
                    pattern(16, "1/16", {{0, note(0, 0, 4, 10)}, {1, note(1, 0, 8, 20)}, {3, note(0, -1, 4, 30)},
                                         {4, note(-1, 0, 8, 40)}, {6, note(2, 0, 16, 50)}, {10, note(0, 1, 4, 60)},
                                         {14, note(0, 11, 4, 70)}}),
                    "steps16");
  }
  // Triplets and dotted notes are no straight beat: refused, nothing set.
  for (const char* kind : {"triplets", "dotted"}) {
    const Midi::File f = read(kind);
    // Counted to show that the refusal comes before a pattern is passed on.
    std::size_t calls = 0;
    try {
      importArpPattern(f, [&](const ArpPattern&) { ++calls; });
      ADD_FAILURE() << kind << " imported";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid beat modifiers") << kind;
    }
    EXPECT_EQ(calls, 0u) << kind;
  }
  // SMPTE time fails in the reader, through the URL as a drop hands it over.
  MidiTest::write("smpte", path("smpte.mid"));
  std::size_t calls = 0;
  try {
    importArpPattern(KVLib::URL::fromPath(path("smpte.mid")), [&](const ArpPattern&) { ++calls; });
    ADD_FAILURE() << "SMPTE imported";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Sorry, don't deal with SMPTE yet");
  }
  EXPECT_EQ(calls, 0u);
}

TEST(ArpMidi, ImportRules) {
  using E = Midi::File::Event;
  // t is counted from the start of the track, not from the event before.
  const auto on = [](std::uint32_t t, int key, int vel, int ch = 0) {
    return E{std::uint8_t(0x90 | ch), std::uint8_t(key), std::uint8_t(vel), t, 0};
  };
  const auto off = [](std::uint32_t t, int key) { return E{0x80, std::uint8_t(key), 0, t, 0}; };
  // The end is given apart from the events, so a case can end its track before its notes do.
  const auto track = [](std::vector<E> events, std::uint32_t end) {
    Midi::File::Track t;
    t.events = std::move(events);
    t.endTime = end;
    return t;
  };
  const struct {
    const char* what;
    std::vector<Midi::File::Track> tracks;
    std::uint32_t division;
    // One for each track that sets something. In the chord case the kept key 64 is semitone 4,
    // counted from 60, the track's first key, though that note is dropped. Starts 240 ticks apart
    // make the step an eighth, and the two steps used grow to 8 to fill a whole note. In the next
    // case key 72 sounds from 120 to 600, which is 480 ticks or 4 steps of 120, hence length 16.
    // Key 100 lies 40 above its base and is limited to 24, octave 2.
    std::vector<ArpPattern> patterns;
  } cases[] = {
      {"a chord keeps its last note, at the length of its note-off",
       {track({on(0, 60, 10), on(0, 64, 20), off(100, 60), off(240, 64), on(240, 62, 30), off(480, 62)}, 480)}, 480,
       {pattern(8, "1/8", {{0, note(0, 4, 4, 20)}, {1, note(0, 2, 4, 30)}})}},
      {"a note ends where the next one starts; other keys' note-offs count for nothing",
       {track({on(0, 60, 10), on(120, 72, 20), off(130, 99), off(500, 60), off(600, 72)}, 960)}, 480,
       {pattern(16, "1/16", {{0, note(0, 0, 4, 10)}, {1, note(1, 0, 16, 20)}})}},
      {"a note-on of velocity 0 ends the pending note; the last one keeps one step",
       {track({on(0, 60, 10), on(60, 60, 0), on(120, 61, 5)}, 240)}, 480,
       {pattern(16, "1/16", {{0, note(0, 0, 2, 10)}, {1, note(0, 1, 4, 5)}})}},
      {"the first start counts from 0; steps up to a multiple of a whole note",
       {track({on(480, 60, 10), off(960, 60)}, 960)}, 480, {pattern(4, "1/4", {{1, note(0, 0, 4, 10)}})}},
      {"notes from the step count on are ignored, keys beyond two octaves limited",
       {track({on(0, 60, 10), on(960, 100, 20), on(960 * 4, 0, 30)}, 960 * 4)}, 960,
       {pattern(4, "1/4", {{0, note(0, 0, 4, 10)}, {1, note(2, 0, 4, 20)}})}},
      {"a note-off late in the last step still ends its note",
       {track({on(0, 60, 1), on(480, 60, 2), on(960, 60, 3), on(1440, 60, 4), off(1800, 60)}, 1920)}, 480,
       {pattern(4, "1/4", {{0, note(0, 0, 4, 1)}, {1, note(0, 0, 4, 2)}, {2, note(0, 0, 4, 3)}, {3, note(0, 0, 3, 4)}})}},
      {"at most 32 steps", {track({on(0, 60, 1), on(120, 48, 2), on(120 * 40, 60, 3)}, 120 * 64)}, 480,
       {pattern(32, "1/16", {{0, note(0, 0, 4, 1)}, {1, note(-1, 0, 4, 2)}})}},
      {"tracks without notes set nothing, each other one sets its pattern",
       {track({}, 100), track({on(0, 60, 1), on(480, 55, 2)}, 960), track({on(10, 70, 0)}, 960),
        track({on(0, 70, 3), on(240, 70, 4)}, 0)},
       480,
       {pattern(4, "1/4", {{0, note(0, 0, 4, 1)}, {1, note(0, -5, 4, 2)}}),
        pattern(8, "1/8", {{0, note(0, 0, 4, 3)}, {1, note(0, 0, 4, 4)}})}},
      {"notes at one time only", {track({on(0, 60, 1), on(0, 62, 1)}, 480)}, 480, {}},
  };
  for (const auto& c : cases) {
    Midi::File f;
    f.division = c.division;
    f.tracks = c.tracks;
    const std::vector<ArpPattern> got = imported(f);
    ASSERT_EQ(got.size(), c.patterns.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) expectSameSteps(got[i], c.patterns[i], c.what);
  }

  // A spacing that makes no straight beat stops the import: the tracks before it were set.
  Midi::File f;
  f.division = 480;
  // The second track is the bad one: 100 ticks is no straight beat at 480 a quarter. The third
  // would import on its own, so a count of 1 shows that the import stopped there and did not skip
  // ahead.
  f.tracks = {track({on(0, 60, 1), on(240, 60, 1)}, 480), track({on(0, 60, 1), on(100, 60, 1)}, 480),
              track({on(0, 60, 1), on(240, 60, 1)}, 480)};
  std::size_t calls = 0;
  EXPECT_THROW(importArpPattern(f, [&](const ArpPattern&) { ++calls; }), std::invalid_argument);
  EXPECT_EQ(calls, 1u);
  f.division = 0;
  // The track that is left imported well at division 480, so the division of 0 is what makes the
  // import throw.
  f.tracks.resize(1);
  EXPECT_THROW(importArpPattern(f, [&](const ArpPattern&) { ++calls; }), std::invalid_argument);
}

TEST(ArpMidi, PatternFileNames) {
  const struct {
    const char* path;
    // The ending must be .mid or .MID in just that case and follow a name, so a.Mid and a bare
    // .mid are refused. The files need not exist.
    bool takes;
  } cases[] = {{"/tmp/a.mid", true}, {"a.MID", true}, {"x.mid", true}, {".mid", false}, {"a.midi", false},
               {"a.Mid", false},     {"a.mid.wav", false}, {"mid", false}, {"", false}, {"/a b/c d.mid", true}};
  for (const auto& c : cases) EXPECT_EQ(isArpPatternFile(c.path), c.takes) << c.path;
}

// Each export has a folder of its own: a second one leaves the first file as it was.
TEST(ArpMidi, ExportsKeepTheirOwnFiles) {
  // One note each, a step after the start: its spacing from the start is the step.
  const ArpPattern a = pattern(4, "1/4", {{1, note(0, 0, 4, 10)}});
  const ArpPattern b = pattern(8, "1/8", {{1, note(0, 0, 2, 20)}});
  const std::string first = exportArpPattern(a);
  const std::string second = exportArpPattern(b);
  EXPECT_NE(std::filesystem::path(first).parent_path(), std::filesystem::path(second).parent_path());
  EXPECT_EQ(std::filesystem::path(second).filename(), "arp.mid");
  // Both are read after the second export, so a first file that had been overwritten would show
  // here.
  for (const auto& [file, p] : {std::pair{first, a}, std::pair{second, b}}) {
    const std::vector<ArpPattern> back = imported(Midi::File::read(file));
    ASSERT_EQ(back.size(), 1u) << file;
    expectSameSteps(back[0], p, file);
  }
}

// The folders go when the module unloads: a process that exported and ended leaves none.
TEST(ArpMidi, ExportFoldersGoWhenTheModuleUnloads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The folders are removed at the end of the process, so the exports run in a child that can end
  // while the test goes on and looks.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const std::string lines = exportArpPattern(ArpPattern{}) + "\n" + exportArpPattern(ArpPattern{}) + "\n";
    const bool sent = ::write(fds[1], lines.data(), lines.size()) == ssize_t(lines.size());
    ::close(fds[1]);
    // std::exit runs the static destructors and exit handlers, on which the clean-up depends;
    // _exit would skip them. The status tells the parent whether the names were sent.
    std::exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // Reads to the end of the pipe, which comes once the write ends in both processes are closed;
  // hence the parent closes its own first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  // The wait has to come before the checks: the child sends the names first and cleans up later,
  // as it exits.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(text);
  std::size_t count = 0;
  for (std::string file; std::getline(lines, file); ++count) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).parent_path())) << file;
  }
  // Without this, a child that sent no names would leave the loop above with nothing to check, and
  // the test would pass.
  EXPECT_EQ(count, 2u);
}
