/*
 * Checks that a multi-sample container of tagged chunks survives writing and loading, and that
 * hand-built or damaged containers load or fail as expected. The byte helpers build containers
 * chunk by chunk, so a test can choose an order, a size or an identifier freely. Sample values
 * come from one formula, so a zone can be checked after decoding without keeping the data that
 * went in. FLAC streams come either from the container writer, with its own metadata, or from the
 * flac tool, without it; several tests depend on that difference. The tests with the temporary
 * directory fixture need the flac tool, or real files that zones can stream from.
 */
#include <kvplug/wave/formats/multisample.h>

#include <kvlib/io/bytestream.h>
#include <filesystem>
#include <kvlib/io/filestream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ios>
#include <stdexcept>

using namespace KVPlug::Wave;
using File::file_source_type;
using Mode = SegmentBase::Mode;
using Midi::Note;

namespace {

// Little-endian whatever the host is, since the bytes are taken out by shifts.
std::string le32(std::uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// An identifier, the payload's size and the payload. An odd payload gets a zero byte that the size
// leaves out: three bytes of payload give size 3 and a chunk of 12 bytes. An enclosing chunk does
// count that byte, as part of its own payload. Only the identifier is turned round by the flag,
// not the size or the fields.
std::string chunk(std::string id, const std::string& payload, bool reversed = false) {
  if (reversed) id = std::string(id.rbegin(), id.rend());
  std::string c = id + le32(std::uint32_t(payload.size())) + payload;
  if (payload.size() & 1) c.push_back('\0');
  return c;
}
// The 28 bytes of an INFO payload: root key and fine tune, one byte each, two zero bytes, rate,
// start and end, eight zero bytes, then the tempo.
std::string info(std::uint8_t root, std::int8_t fine, std::uint32_t rate, std::uint32_t start, std::uint32_t end,
                 float tempo = 0) {
  std::uint32_t t;
  // The tempo is stored as the bits of the float, so it is copied, not converted to an integer.
  std::memcpy(&t, &tempo, 4);
  return std::string{char(root), char(fine), 0, 0} + le32(rate) + le32(start) + le32(end) + std::string(8, '\0') +
         le32(t);
}
// The 12 bytes of a LOOP payload. The mode is the raw number, so a test can also write one that no
// mode has.
std::string loop(std::uint32_t start, std::uint32_t end, std::uint32_t mode) {
  return le32(start) + le32(end) + le32(mode);
}
// UTF-16 code units, low byte first, with no byte order mark and no terminator; a test that needs
// closing zeros adds them itself.
std::string utf16(const std::u16string& s) {
  std::string b;
  for (char16_t c : s) b += std::string{char(c & 0xFF), char(c >> 8)};
  return b;
}

// Samples that 16 bits hold exactly: frame f of channel c.
float sampleAt(std::uint32_t f, std::uint32_t c) {
  // The values run from -10000 to 9999. The subtraction is unsigned and wraps, and the narrowing
  // to 16 bits brings the sign back: frame 0 of channel 0 gives -10000, of channel 1 -9000.
  // Dividing by a power of two is exact, so comparisons with == hold after a lossless round trip.
  return float(std::int16_t(((f * 37 + c * 1000) % 20000) - 10000)) / 32768.0f;
}

// The play range covers the whole wave. Root key, loops and bounds are left for the tests to set.
DataInfo description(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate = 44100) {
  DataInfo d;
  d.frames = frames;
  d.end = frames;
  d.channels = channels;
  d.sampleRate = rate;
  d.bits = 16;
  d.encoding = DataInfo::Encoding::Signed;
  return d;
}

std::shared_ptr<Source> wave(DataInfo d) {
  // The data is sized and filled before the description is moved from in the return.
  Data data(d.frames, d.channels);
  for (std::uint8_t c = 0; c < d.channels; ++c)
    for (std::uint32_t f = 0; f < d.frames; ++f) data[c][f] = sampleAt(f, c);
  return std::make_shared<RamSource>(std::move(d), std::move(data));
}

std::string bytesOf(const MultiSample& m) {
  KVLib::IO::ByteStream out;
  m.write(out);
  const auto& d = out.data();
  return std::string(d.begin(), d.end());
}

// The base name, "Strings", is what a container without a usable name of its own is called after
// loading.
const KVLib::URL someUrl(std::string("file:///nowhere/Strings.lms"));

// The input stream ends with this call, and some callers pass temporary bytes, so the loaded zones
// must not need either of them when they are read later.
MultiSample loadBytes(const std::string& bytes, const file_source_type& request = {}, const KVLib::URL& url = someUrl) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return MultiSample(url, in, request);
}

// Turns the outcome of a load into text, so good and bad inputs fit in one table. The failure
// class is caught first because it derives from std::exception and its message differs between
// standard libraries.
std::string errorOf(const std::string& bytes) {
  try {
    loadBytes(bytes);
    return "loaded";
  } catch (const std::ios_base::failure&) {
    return "eof";
  } catch (const std::exception& e) {
    return e.what();
  }
}

void expectSamples(const Source& s, const char* what) {
  const Data d = s.read(0, s.info().frames);
  // Mismatches are counted, so a wrong wave gives one failure and not one for each sample.
  std::size_t bad = 0;
  for (std::uint8_t c = 0; c < s.info().channels; ++c)
    for (std::uint32_t f = 0; f < s.info().frames; ++f)
      if (d[c][f] != sampleAt(f, c)) ++bad;
  EXPECT_EQ(bad, 0u) << what;
}

// One FLAC stream of our writer, from a container of one zone.
std::string flacOf(std::shared_ptr<Source> source) {
  MultiSample one;
  one.addZone(std::move(source), "x");
  const std::string bytes = bytesOf(one);
  // The stream's marker directly follows the header of its DATA chunk, so the four bytes before it
  // are the chunk's size. Only the low three are put together, which is enough for streams under
  // 16 MiB.
  const std::size_t at = bytes.find("fLaC");
  const std::size_t size = std::size_t(std::uint8_t(bytes[at - 4])) | std::size_t(std::uint8_t(bytes[at - 3])) << 8 |
                           std::size_t(std::uint8_t(bytes[at - 2])) << 16;
  return bytes.substr(at, size);
}

} // namespace

// The whole low note is the key, its second number included: zone b is filed under {36, 10}. Zone
// c has no bounds and goes to {0, 0}.
TEST(MultiSample, AddZoneFilesByTheLowNoteOfTheBounds) {
  MultiSample m;
  DataInfo a = description(10, 1), b = description(20, 1), c = description(30, 1);
  a.bounds = Bounds{{60, 0}, {71, 127}};
  b.bounds = Bounds{{36, 10}, {59, 127}};
  const MultiSample::Zone& za = m.addZone(wave(a), "a");
  EXPECT_EQ(za.name, "a");
  m.addZone(wave(b), "b");
  m.addZone(wave(c), "c");
  // A taken key keeps its zone.
  a.frames = 99;
  // The new wave differs in its frames but has the same low note, so the call hands back the zone
  // already there.
  const MultiSample::Zone& again = m.addZone(wave(a), "a2");
  EXPECT_EQ(again.name, "a");
  std::vector<std::string> names;
  for (const auto& [key, zone] : m.zones()) names.push_back(zone.name);
  // The map is in key order, so c at 0 comes before b at 36 and a at 60, the reverse of the order
  // they were added in.
  EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(MultiSample::keyOf(*m.zones().begin()->second.source), (Note{0, 0}));

  // Copies share the sources.
  const MultiSample copy(m);
  EXPECT_EQ(copy.zones().at(Note{36, 10}).source, m.zones().at(Note{36, 10}).source);
}

TEST(MultiSample, WritesAndLoadsBack) {
  MultiSample m;
  m.setName("Strings");
  // Start and end differ from the wave's limits, so a loader that reset them to the full 5000
  // frames would be noticed.
  DataInfo low = description(5000, 2);
  low.rootKey = 48;
  low.fineTune = -12;
  low.start = 100;
  low.end = 4900;
  low.loops = {Segment("1", 1000, 4000, Mode::Forward), Segment("2", 10, 20, Mode::Bidirectional)};
  low.bounds = Bounds{{0, 0}, {54, 127}};
  DataInfo high = description(3001, 1, 22050);
  high.rootKey = 60;
  high.bounds = Bounds{{55, 0}, {127, 127}};
  m.addZone(wave(high), "High é");
  // Added after the higher zone, yet expected first below. "Low" and "Strings" have odd lengths,
  // so the padding byte is exercised too.
  m.addZone(wave(low), "Low");
  const std::string bytes = bytesOf(m);
  EXPECT_EQ(bytes.substr(0, 4), "MULT");

  const MultiSample back = loadBytes(bytes);
  EXPECT_EQ(back.name(), "Strings");
  ASSERT_EQ(back.zones().size(), 2u);
  auto it = back.zones().begin();
  EXPECT_EQ(it->first, (Note{0, 0}));
  EXPECT_EQ(it->second.name, "Low");
  const DataInfo& l = it->second.source->info();
  EXPECT_EQ(l.rootKey, 48);
  EXPECT_EQ(l.fineTune, -12);
  EXPECT_EQ(l.start, 100u);
  EXPECT_EQ(l.end, 4900u);
  EXPECT_EQ(l.loops, low.loops);
  EXPECT_EQ(l.bounds, low.bounds);
  EXPECT_EQ(l.frames, 5000u);
  EXPECT_EQ(l.channels, 2);
  EXPECT_EQ(l.sampleRate, 44100u);
  expectSamples(*it->second.source, "low");
  ++it;
  EXPECT_EQ(it->first, (Note{55, 0}));
  EXPECT_EQ(it->second.name, "High é");
  EXPECT_EQ(it->second.source->info().rootKey, 60);
  EXPECT_EQ(it->second.source->info().sampleRate, 22050u);
  expectSamples(*it->second.source, "high");
}

// Gives each test its own directory for the files that the command line tools read and write.
class MultiSampleFiles : public KVTest::TempDir {
protected:
  // A FLAC stream made by the flac tool (no metadata of ours) of the test samples.
  std::string toolFlac(std::uint32_t frames, std::uint8_t channels) {
    std::string raw;
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint8_t c = 0; c < channels; ++c) {
        // The scaling undoes the division in sampleAt exactly. The unsigned type holds the two's
        // complement bits, so the shift below brings in no sign.
        const auto v = static_cast<std::uint16_t>(std::lround(sampleAt(f, c) * 32768.0f));
        raw += std::string{char(v & 0xFF), char(v >> 8)};
      }
    writeFile("in.raw", raw);
    // Raw input has no header, so the options must state the very layout written above:
    // interleaved, signed, little-endian 16 bits. The rate is fixed at 44100; tests that expect
    // another one get it from INFO.
    WaveTest::run("flac -s -f --force-raw-format --endian=little --sign=signed --bps=16 --sample-rate=44100 "
                  "--channels=" + std::to_string(channels) + " -o " + path("tool.flac") + " " + path("in.raw"));
    return readFile("tool.flac");
  }
};

TEST_F(MultiSampleFiles, StreamedZonesReadTheirOwnStream) {
  MultiSample m;
  DataInfo a = description(20000, 1), b = description(7000, 2);
  a.bounds = Bounds{{0, 0}, {59, 127}};
  b.bounds = Bounds{{60, 0}, {127, 127}};
  m.addZone(wave(a), "a");
  m.addZone(wave(b), "b");
  const std::string file = path("two.lms");
  {
    // The block closes the file before it is loaded and before descriptors are counted.
    KVLib::IO::FileOutStream out(file);
    m.write(out);
    out.close();
  }
  const KVLib::URL url = KVLib::URL::fromPath(file);
  // Listing the directory opens a descriptor of its own, which is in both counts and so cancels
  // out in the difference.
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const auto before = openFiles();
  const MultiSample back(url, file_source_type::stream(url));
  // Both zones stream through one open file.
  EXPECT_EQ(openFiles() - before, 1);
  // The container was never given a name, so the file's base name stands in.
  EXPECT_EQ(back.name(), "two");
  ASSERT_EQ(back.zones().size(), 2u);
  // The zones share one file and so must each find their own part of it: the second is read after
  // the first has moved about in the file.
  for (const auto& [key, zone] : back.zones()) {
    EXPECT_TRUE(zone.source->isStreamable()) << zone.name;
    expectSamples(*zone.source, zone.name.c_str());
    // Reading on past the zone's last frame finds nothing of the next zone.
    const Data tail = zone.source->read(zone.source->info().frames - 10, 10);
    EXPECT_EQ(tail.frames(), 10u);
  }
}

TEST_F(MultiSampleFiles, ReversedIdentifiersLoadTheSame) {
  const std::string flac = toolFlac(300, 1);
  // The flag reaches the nested chunks as well, so the two files differ in their identifiers
  // alone.
  const auto file = [&](bool r) {
    return chunk("MULT",
                 chunk("VERS", le32(0x20000), r) + chunk("NAME", "Pad", r) +
                     chunk("ZONE", chunk("NAME", "z1", r) + chunk("INFO", info(60, 5, 32000, 10, 290), r) +
                                       chunk("LOOP", loop(20, 200, 2), r) + chunk("DATA", flac, r),
                           r),
                 r);
  };
  const std::string forward = file(false), reversed = file(true);
  EXPECT_EQ(reversed.substr(0, 4), "TLUM");
  for (const std::string* bytes : {&forward, &reversed}) {
    const MultiSample m = loadBytes(*bytes);
    EXPECT_EQ(m.name(), "Pad");
    ASSERT_EQ(m.zones().size(), 1u);
    const MultiSample::Zone& z = m.zones().begin()->second;
    EXPECT_EQ(z.name, "z1");
    const DataInfo& d = z.source->info();
    EXPECT_EQ(d.rootKey, 60);
    EXPECT_EQ(d.fineTune, 5);
    // INFO's rate replaces the 44100 that the tool put into the stream.
    EXPECT_EQ(d.sampleRate, 32000u);
    EXPECT_EQ(d.start, 10u);
    EXPECT_EQ(d.end, 290u);
    EXPECT_EQ(d.loops, (std::vector<Segment>{Segment(20, 200, Mode::Backward)}));
    // A lone zone without bounds of its own covers the full range, whatever its root key.
    EXPECT_EQ(d.bounds, (Bounds{{0, 0}, {127, 127}}));
    expectSamples(*z.source, "zone");
  }
}

TEST_F(MultiSampleFiles, BoundsFromRootKeys) {
  const std::string flac = toolFlac(50, 1);
  const auto zone = [&](std::uint8_t root) { return chunk("ZONE", chunk("INFO", info(root, 0, 44100, 0, 50)) + chunk("DATA", flac)); };
  // Root keys in file order, and the keys the zones are then filed under. A zone starts just above
  // the midpoint between its root and the previous one: 60 and 72 give 132 / 2 + 1 = 67. For 127
  // and 127 that would be 128, which is held to 127.
  struct Case {
    std::vector<std::uint8_t> roots;
    std::vector<Note> keys;
  } cases[] = {
      {{60, 72}, {{0, 0}, {67, 0}}},
      {{60, 255}, {{0, 0}}},  // an unset root key starts at 0, where the first zone already is
      {{255, 40}, {{0, 0}, {20, 0}}},  // (-1 + 40) / 2 + 1
      {{127, 127}, {{0, 0}, {127, 0}}},
      {{60, 61, 200}, {{0, 0}, {61, 0}}},  // 200 reads as unset
  };
  for (const Case& c : cases) {
    std::string zones;
    for (std::uint8_t r : c.roots) zones += zone(r);
    const MultiSample m = loadBytes(chunk("MULT", chunk("VERS", le32(0x20000)) + zones));
    // A zone whose computed key is taken is dropped, so there can be fewer keys than roots.
    std::vector<Note> keys;
    for (const auto& [key, z] : m.zones()) {
      keys.push_back(key);
      // Only the low ends are derived: a zone's range is not cut off where the next one starts.
      EXPECT_EQ(z.source->info().bounds->high, (Note{127, 127}));
    }
    EXPECT_EQ(keys, c.keys) << int(c.roots[1]);
  }
}

TEST(MultiSample, NamesAndVersions) {
  const std::string flac = flacOf(wave(description(50, 1)));
  const std::string data = chunk("DATA", flac);
  // The strings with zeros inside are built with explicit lengths, since a plain literal would end
  // at its first zero. A zone without a NAME takes the container's name; one with a NAME uses it
  // as it is. Without a VERS chunk names are read as UTF-8, and in the UTF-16 case what follows
  // the first zero unit is ignored.
  struct Case {
    const char* what;
    std::string body;
    std::string name;
    std::string zoneName;
  } cases[] = {
      {"utf-8 with trailing zeros", chunk("NAME", std::string("Ch\xc3\xb6ir\0\0", 7)) + chunk("ZONE", data),
       "Ch\xc3\xb6ir", "Ch\xc3\xb6ir"},
      {"zeros only keep the file's name", chunk("NAME", std::string(4, '\0')) + chunk("ZONE", data), "Strings",
       "Strings"},
      {"zone name replaces, even when empty", chunk("NAME", "Top") + chunk("ZONE", chunk("NAME", "") + data), "Top",
       ""},
      {"utf-16 before version 2",
       chunk("VERS", le32(0x10000)) + chunk("NAME", utf16(u"Ch\u00f6ir") + std::string(4, '\0')) +
           chunk("ZONE", chunk("NAME", utf16(u"Z\u00e9") + std::string(2, '\0') + utf16(u"junk")) + data),
       "Ch\xc3\xb6ir", "Z\xc3\xa9"},
  };
  for (const Case& c : cases) {
    const MultiSample m = loadBytes(chunk("MULT", c.body));
    EXPECT_EQ(m.name(), c.name) << c.what;
    ASSERT_EQ(m.zones().size(), 1u) << c.what;
    EXPECT_EQ(m.zones().begin()->second.name, c.zoneName) << c.what;
  }
}

TEST(MultiSample, RefusesDamagedContainers) {
  const std::string flac = flacOf(wave(description(50, 1)));
  const std::string good = chunk("ZONE", chunk("DATA", flac));
  const std::string vers = chunk("VERS", le32(0x20000));
  // A zone whose DATA runs 2 bytes past the zone's end.
  std::string overlong = chunk("ZONE", chunk("NAME", "ab") + chunk("DATA", flac));
  // Byte 4 is the low byte of the zone's size. Taking 2 off cuts into the stream itself, where 1
  // might remove only the padding byte. No borrow is made, so the low byte must be at least 2.
  overlong[4] = char(std::uint8_t(overlong[4]) - 2);
  // The first entry is the control: the same parts load when undamaged. The cut inside a header
  // keeps the container's 8 bytes, the whole VERS chunk and 3 bytes of the next identifier. In the
  // loop entry INFO stands first, because a loop ahead of it would be skipped.
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"good", chunk("MULT", vers + good), "loaded"},
      {"newer version", chunk("MULT", chunk("VERS", le32(0x20001)) + good), "Unhandled file version"},
      {"unknown chunk", chunk("MULT", good + chunk("JUNK", "x")), "Invalid chunk"},
      // A zone without a wave would put an empty source into the program.
      {"zone without data", chunk("MULT", chunk("ZONE", chunk("NAME", "x"))), "Zone without data"},
      {"bad loop mode",
       chunk("MULT", chunk("ZONE", chunk("INFO", info(60, 0, 1, 0, 50)) + chunk("LOOP", loop(0, 9, 6)) +
                                       chunk("DATA", flac))),
       "Invalid segment mode"},
      {"inside a chunk header", chunk("MULT", vers + good).substr(0, 8 + vers.size() + 3), "eof"},
      {"inside a field", chunk("MULT", chunk("VERS", "ab")), "eof"},
      {"not flac", chunk("MULT", chunk("ZONE", chunk("DATA", "RIFF1234"))), "Could not decode FLAC"},
      {"chunk past its zone", chunk("MULT", overlong), "Stream read past end of chunk"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.bytes), c.error) << c.what;

  // A chunk that runs past the container's end.
  std::string overrun = chunk("MULT", good);
  // Here the container's size shrinks while the zone inside keeps its own, so the zone ends 4
  // bytes beyond its parent.
  overrun[4] = char(std::uint8_t(overrun[4]) - 4);
  EXPECT_EQ(errorOf(overrun), "Stream read past end of chunk");
}

TEST_F(MultiSampleFiles, InfoAndLoopsOutsideTheStream) {
  DataInfo d = description(400, 1);
  d.rootKey = 30;
  // These values differ from those in the INFO and LOOP chunks below, so each check shows which
  // side won.
  d.loops = {Segment("in stream", 5, 6, Mode::Forward)};
  d.bounds = Bounds{{10, 0}, {20, 127}};
  const std::string own = flacOf(wave(d));
  const std::string tool = toolFlac(400, 1);
  // LOOP ahead of INFO has nothing to join; later ones join it.
  const auto zone = [](const std::string& flac) {
    // The order of the chunks matters here. Of the three loops the first is lost, and the other
    // two are kept in file order.
    return chunk("MULT", chunk("ZONE", chunk("LOOP", loop(1, 2, 1)) + chunk("INFO", info(64, -3, 8000, 7, 300, 90.0f)) +
                                           chunk("LOOP", loop(50, 150, 1)) + chunk("LOOP", loop(0, 20, 5)) +
                                           chunk("DATA", flac)));
  };

  // Without INFO the stream's own values hold, its bounds included.
  const MultiSample plain = loadBytes(chunk("MULT", chunk("ZONE", chunk("DATA", own))));
  ASSERT_EQ(plain.zones().size(), 1u);
  EXPECT_EQ(plain.zones().begin()->first, (Note{10, 0}));
  EXPECT_EQ(plain.zones().begin()->second.source->info().rootKey, 30);

  // A foreign stream takes everything from INFO and LOOP, and a range from the root key.
  const MultiSample foreign = loadBytes(zone(tool));
  ASSERT_EQ(foreign.zones().size(), 1u);
  const DataInfo& f = foreign.zones().begin()->second.source->info();
  EXPECT_EQ(f.rootKey, 64);
  EXPECT_EQ(f.fineTune, -3);
  EXPECT_EQ(f.sampleRate, 8000u);
  EXPECT_EQ(f.start, 7u);
  EXPECT_EQ(f.end, 300u);
  EXPECT_EQ(f.tempo, 90.0f);
  // The loop at 1 to 2 is absent; raw modes 1 and 5 read as Forward and PinnedSlice.
  EXPECT_EQ(f.loops, (std::vector<Segment>{Segment(50, 150, Mode::Forward), Segment(0, 20, Mode::PinnedSlice)}));
  EXPECT_EQ(f.bounds, (Bounds{{0, 0}, {127, 127}}));
  EXPECT_EQ(f.frames, 400u);
  expectSamples(*foreign.zones().begin()->second.source, "foreign");

  // Our own stream's record comes after the first block and overrides INFO but for the rate.
  const MultiSample ours = loadBytes(zone(own));
  ASSERT_EQ(ours.zones().size(), 1u);
  const DataInfo& o = ours.zones().begin()->second.source->info();
  // The stream says 44100, so 8000 can only come from INFO.
  EXPECT_EQ(o.sampleRate, 8000u);
  EXPECT_EQ(o.rootKey, 30);
  EXPECT_EQ(o.loops, d.loops);
  EXPECT_EQ(o.bounds, d.bounds);
  // The key follows the bounds in the stream's record, not INFO's root key of 64.
  EXPECT_EQ(ours.zones().begin()->first, (Note{10, 0}));
}

TEST_F(MultiSampleFiles, SingleSampleFilesAndOtherData) {
  // A FLAC file made by the flac tool.
  WaveTest::run("sox -R -n -r 44100 -b 16 -c 1 " + path("in.wav") + " synth 0.01 sine 440");
  WaveTest::run("flac -s -f -o " + path("Kick.flac") + " " + path("in.wav"));
  const KVLib::URL url = KVLib::URL::fromPath(path("Kick.flac"));
  const MultiSample m(url, file_source_type::ram(path("Kick.flac")));
  // A plain sample file becomes a container of one zone: the file's name goes to the container and
  // the zone's own stays empty.
  EXPECT_EQ(m.name(), "Kick");
  ASSERT_EQ(m.zones().size(), 1u);
  EXPECT_EQ(m.zones().begin()->first, (Note{0, 0}));
  EXPECT_EQ(m.zones().begin()->second.name, "");
  // 0.01 seconds at 44100 Hz are 441 frames.
  EXPECT_EQ(m.zones().begin()->second.source->info().frames, 441u);

  writeFile("junk.lms", "this is not a sample file");
  const KVLib::URL junk = KVLib::URL::fromPath(path("junk.lms"));
  try {
    MultiSample bad(junk, file_source_type::ram(path("junk.lms")));
    ADD_FAILURE() << "loaded";
  } catch (const std::invalid_argument& e) {
    // The outer error speaks of the container's tag; why the bytes were no single sample file
    // either is nested inside it.
    EXPECT_STREQ(e.what(), "Invalid tag");
    try {
      // Throws the nested exception if there is one, so going on to the next line means that the
      // cause was lost.
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause";
    } catch (const std::invalid_argument& cause) {
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the rest of the message open.
      EXPECT_EQ(std::string(cause.what()).rfind("Could not parse source: ", 0), 0u) << cause.what();
    }
  }
}

TEST(MultiSample, EmptyContainer) {
  MultiSample m;
  const std::string bytes = bytesOf(m);
  // The exact bytes are fixed here: a version and a name are written even when there is nothing to
  // say, 28 bytes in total.
  EXPECT_EQ(bytes, chunk("MULT", chunk("VERS", le32(0x20000)) + chunk("NAME", "")));
  const MultiSample back = loadBytes(bytes);
  EXPECT_TRUE(back.zones().empty());
  // The empty NAME chunk does not count as a name, so the URL supplies it.
  EXPECT_EQ(back.name(), "Strings");
}
