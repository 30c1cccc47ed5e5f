// Akai program files built from the record tables, over sox-made waves: header errors, tuning,
// LFOs and modulation sources, key groups, envelopes, filters and zones; short chunks and a
// seeded mutation loop.
#include <om/import/akp.h>
#include <om/import/delegate.h>

#include "modeltest.h"
#include "rendertest.h"

#include <gtest/gtest.h>

#include <random>

using namespace OM;
using Bytes = std::string;
using Dest = OMEngine::Modulation::Dest;
using Mod = OMEngine::Modulation::Source;

namespace {

// Lowest byte first, as RIFF sizes are stored. The braces build a string of exactly four
// characters, so zero bytes stay in it: 4 becomes 04 00 00 00.
Bytes le32(std::uint32_t v) { return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The id must supply four characters, which is why short ones are padded with a space, as in "out
// ". The size field counts the payload alone. An odd payload gets one zero after it that the size
// leaves out: "abc" gives size 3 and twelve bytes in all.
Bytes chunk(const char* id, const Bytes& payload) {
  Bytes b = Bytes(id, 4) + le32(std::uint32_t(payload.size())) + payload;
  if (payload.size() % 2) b += '\0';
  return b;
}
// A record of n bytes with the given bytes set.
Bytes rec(std::size_t n, std::initializer_list<std::pair<std::size_t, int>> bytes) {
  // Offsets count from the start of the payload, not of the chunk. at() throws for an offset
  // outside the record, so a mistyped offset fails the test instead of writing past the end.
  // Negative values are stored as two's complement: -100 becomes 0x9C.
  Bytes b(n, '\0');
  for (const auto& [at, v] : bytes) b.at(at) = char(v);
  return b;
}
// Builds a 46-byte zone record: the name's length at byte 1, its characters from byte 2, at most
// 20 of them. These and byte 35 are written after the caller's bytes and win over them. An empty
// name leaves length 0, which the loader treats as an unused zone.
Bytes zone(const std::string& name, std::initializer_list<std::pair<std::size_t, int>> bytes = {}) {
  Bytes z = rec(46, bytes);
  z[1] = char(name.size());
  // As many bytes are replaced as are put in, so the record keeps its length and the later offsets
  // hold. A 20-character name fills bytes 2 to 21 with no zero behind it.
  z.replace(2, std::min<std::size_t>(name.size(), 20), name.substr(0, 20));
  z[35] = char(127);
  return chunk("zone", z);
}
// The RIFF size covers the four bytes of "APRG" as well as the chunks, hence the + 4. The header
// takes 12 bytes, so the first chunk starts at offset 12.
Bytes file(const Bytes& chunks) { return "RIFF" + le32(std::uint32_t(chunks.size() + 4)) + "APRG" + chunks; }

// Serves waves from one folder and logs each name the loader asks for, so a test can tell a wave
// that was not found from one that was never requested. The members changed during a load are
// mutable because the interface's methods are const.
struct Delegate : Import::LoadingDelegate {
  std::string folder;
  mutable std::vector<std::string> asked;
  mutable Bank target;
  Settings::Palette palette;
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  // The name is logged before the file is looked up, so missing waves appear in the log too. A
  // missing file gives an empty result, not an exception. std::get throws if the source holds
  // something other than a name.
  LoadResult loadItem(Bank::Item, const Source& source) const override {
    const std::string name = std::get<std::string>(source);
    asked.push_back(name);
    const std::string f = folder + "/" + name;
    if (!std::filesystem::exists(f)) return {};
    return Wave::create(KVLib::URL::fromPath(f), *context);
  }
  WaveContext& waveContext() const override { return *context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

// GoogleTest makes a new fixture for each test, so the log of names starts empty in each one.
// Within a test it grows over all loads until the test clears it.
class AKP : public ModelTest::Waves {
protected:
  void SetUp() override {
    ModelTest::Waves::SetUp();
    soxWave("Piano C3", 1000);
    soxWave("ABCDEFGHIJKLMNOPQRST", 1000);
    delegate.folder = dir.string();
  }
  // Each call overwrites the same Grand.akp, so a program's name says nothing about which call
  // made it. Errors are not caught here and fail the test.
  KVLib::Ref<Program> load(const Bytes& chunks) {
    writeFile("Grand.akp", file(chunks));
    return std::get<3>(format.load(KVLib::URL::fromPath(path("Grand.akp")), delegate));
  }
  // Takes the whole file, header included, so that the header itself can be wrong. An empty result
  // means that the file loaded.
  std::string errorOf(const Bytes& bytes) {
    writeFile("bad.akp", bytes);
    try {
      format.load(KVLib::URL::fromPath(path("bad.akp")), delegate);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Lists the regions in group order. The pointers are borrowed: the caller has to keep the
  // program's Ref while using them.
  static std::vector<Region*> regions(const Program& p) {
    std::vector<Region*> out;
    for (const auto& g : p.groups)
      for (const auto& r : g->regions) out.push_back(r.get());
    return out;
  }
  // Returns the first match, so a second entry with the same source and destination would go
  // unnoticed. The pointer leads into the sound's own table and is valid only while the program
  // lives.
  static const OMEngine::Modulation::Entry* entry(const SoundParams& s, Mod source, Dest dest) {
    for (const auto& e : s.modulation)
      if (e.source == source && e.destination == dest) return &e;
    return nullptr;
  }
  const AKPFormat format;
  Delegate delegate;
};

} // namespace

TEST_F(AKP, HeaderAndChunkErrors) {
  // A bare 12-byte header is a valid, empty program. With no chunk to name it, its name can only
  // come from the file's.
  auto p = load("");
  EXPECT_TRUE(p->groups.empty());
  EXPECT_EQ(p->name(), "Grand");
  EXPECT_EQ(errorOf("RIFX" + le32(4) + "APRG"), "Not a valid RIFF file");
  EXPECT_EQ(errorOf("RIFF" + le32(4) + "WAVE"), "Not a valid Akai program file");
  // Three bytes end inside the RIFF id. Only the start of the message is compared.
  EXPECT_EQ(errorOf("RIF").substr(0, 3), "eof");
  // A known chunk shorter than its record is refused before it is read.
  EXPECT_EQ(errorOf(file(chunk("tune", Bytes(10, '\0')))), "Invalid Akai program chunk 'tune' (too short)");
  // The inner chunk's size field is correct at 20 bytes, so it is the 46-byte minimum of a zone
  // that refuses it, and the check has to reach chunks nested in a key group.
  EXPECT_EQ(errorOf(file(chunk("kgrp", chunk("zone", Bytes(20, '\0'))))),
            "Invalid Akai program chunk 'zone' (too short)");
  // Unknown chunks are skipped.
  EXPECT_TRUE(load(chunk("xxxx", "abc"))->groups.empty());
}

TEST_F(AKP, ProgramSettingsAndModulation) {
  // Tuning; LFO 1 a falling saw with wheel depth; LFO 2; a third LFO ignored; sources for
  // LFO 1 rate (mod wheel) and pan 1 (velocity); a key group with pitch modulation 1.
  Bytes mods = rec(38, {{5 + 2 * 5, 1}, {5 + 2 * 2, 5}, {5 + 2 * 11, 7}, {5 + 2 * 14, 4}});
  // In "mods", byte 5 + 2k holds the source of slot k, so the record above sets bytes 15, 9, 27
  // and 33. Source 1 comes out as Mod(16) and source 5 as Mod(12) in the checks below.
  const Bytes chunks = chunk("out ", rec(8, {{4, -100}})) + chunk("tune", rec(22, {{1, -128}, {2, 70}, {15, 2}, {16, 1}})) +
                       chunk("lfo ", rec(12, {{1, 7}, {2, 50}, {4, 80}, {5, 1}, {7, 50}, {9, 20}})) +
                       chunk("lfo ", rec(12, {{1, 3}, {2, 10}})) + chunk("lfo ", rec(12, {{1, 1}, {2, 99}})) +
                       chunk("mods", mods) +
                       chunk("kgrp", chunk("kloc", rec(16, {{4, 40}, {5, 80}, {6, 3}, {10, 25}, {14, 200}})) +
                                         chunk("env ", rec(18, {{1, 0}, {2, 50}, {3, 100}, {4, 100}, {6, 100}, {7, 50}})) +
                                         chunk("env ", rec(18, {{1, 100}, {5, 50}, {9, 40}})) +
                                         chunk("filt", rec(10, {{1, 1}, {2, 50}, {3, 30}, {4, 10}, {5, 20}})) +
                                         zone("Piano C3", {{39, -50}, {42, 0}, {37, 2}}));
  auto p = load(chunks);
  ASSERT_EQ(p->groups.size(), 1u);
  const Group& g = *p->groups[0];
  ASSERT_EQ(g.regions.size(), 1u);
  const Region& r = *g.regions[0];
  // The zone's own transpose of 2 (byte 37) is not part of the group's sum: with it the result
  // would be -121.
  EXPECT_EQ(g.coarse, -123);  // -127 + 3 semitones, and 70 cents as +1 and -30
  EXPECT_EQ(g.fine, -30);
  EXPECT_EQ(g.chokeGroup, 127);
  // A zone level of 0 is a factor of 1; the zones test has 100 as 2 and -100 as 0. Pan is the
  // stored value over 50, so -50 is hard left at -1.
  EXPECT_FLOAT_EQ(g.volume, 1.0f);
  EXPECT_FLOAT_EQ(g.pan, -1.0f);
  EXPECT_EQ(r.bounds().low.key, 40);
  EXPECT_EQ(r.bounds().high.key, 80);
  const SoundParams& s = *g.sound;
  const auto* bend = entry(s, Mod(15), Dest::PitchRaw);
  ASSERT_NE(bend, nullptr);
  EXPECT_FLOAT_EQ(bend->amount, 200.0f);
  EXPECT_EQ(s.lfo[0].type, KVPlug::Modulation::LFO::Type::Sawtooth);
  // A falling saw is a sawtooth with its depth negated: 80 becomes -0.8.
  EXPECT_FLOAT_EQ(s.lfo[0].depth, -0.8f);
  EXPECT_FLOAT_EQ(s.lfo[0].pos, 0.5f);
  EXPECT_FLOAT_EQ(s.lfo[0].rate, 0.5f);
  EXPECT_EQ(s.lfo[0].sync, OMEngine::Sync(3));
  EXPECT_EQ(s.lfo[1].type, KVPlug::Modulation::LFO::Type::Square);
  // 10 out of 100. Had the third LFO replaced this one, the rate would come from its 99.
  EXPECT_FLOAT_EQ(s.lfo[1].rate, 0.1f);
  const auto* wheel = entry(s, Mod(16), Dest::Lfo1Amp);
  ASSERT_NE(wheel, nullptr);
  EXPECT_FLOAT_EQ(wheel->amount, 1.0f);  // 50 of ±2 gives 1
  ASSERT_NE(entry(s, Mod(16), Dest::Lfo1Rate), nullptr);
  // A typed amount of -100 is the type's minimum.
  const auto* pan = entry(s, Mod(12), Dest::Pan);
  ASSERT_NE(pan, nullptr);
  EXPECT_FLOAT_EQ(pan->amount, -2.0f);
  const auto* pitch = entry(s, Mod(4), Dest::Pitch);
  ASSERT_NE(pitch, nullptr);
  EXPECT_FLOAT_EQ(pitch->amount, 25.0f);
  // Envelopes: 0 gives 0.01 ms, 100 gives 5000 ms, 50 about 7.07 ms.
  EXPECT_NEAR(s.aeg.time[0] + (r.offsets() ? r.offsets()->aeg.time[0] : 0), 0.01f, 1e-4);
  // The scale is geometric: 0.01 * 500000^(50/100) is about 7.07. A time may be split between the
  // group's shared sound and the region's offsets, so the two are added before comparing.
  EXPECT_NEAR(s.aeg.time[1] + (r.offsets() ? r.offsets()->aeg.time[1] : 0), 7.07f, 0.01);
  EXPECT_NEAR(s.aeg.time[3] + (r.offsets() ? r.offsets()->aeg.time[3] : 0), 5000.0f, 0.5);
  EXPECT_EQ(s.filter1.type, KVPlug::Filters::Biquad::Type::LowPass);
  EXPECT_EQ(s.filter1.slope, KVPlug::Filters::Biquad::Poles::dB24);
  ASSERT_NE(entry(s, Mod(9), Dest::Filter1Freq), nullptr);
  ASSERT_NE(entry(s, Mod(2), Dest::Filter1Freq), nullptr);
  ASSERT_NE(entry(s, Mod(21), Dest::Filter1Freq), nullptr);
  // The record holds the bare name; the loader adds ".wav" before asking.
  EXPECT_EQ(delegate.asked.back(), "Piano C3.wav");
}

TEST_F(AKP, Zones) {
  // Without "mods" the key-group modulation inputs add nothing; the tuning entries still come.
  {
    // The key group has a pitch amount of 25 at byte 10 but no source to drive it, so no entry
    // with source 0 may appear.
    auto p = load(chunk("tune", rec(22, {{15, 2}})) +
                  chunk("kgrp", chunk("kloc", rec(16, {{5, 127}, {10, 25}})) + zone("Piano C3")));
    const SoundParams& s = *p->groups.at(0)->sound;
    EXPECT_EQ(entry(s, Mod(0), Dest::Pitch), nullptr);
    EXPECT_NE(entry(s, Mod(15), Dest::PitchRaw), nullptr);
  }
  // Unused zone; a 20-character name without a zero; a name that is a path plays nothing.
  EXPECT_TRUE(load(chunk("kgrp", zone("")))->groups.empty());
  {
    auto p = load(chunk("kgrp", zone("ABCDEFGHIJKLMNOPQRST")));
    EXPECT_EQ(delegate.asked.back(), "ABCDEFGHIJKLMNOPQRST.wav");
    EXPECT_TRUE(regions(*p).at(0)->hasSource());
  }
  for (const char* name : {"../Piano C3", "a/Piano C3", "a\\b"}) {
    SCOPED_TRACE(name);
    // Earlier loads in this test have already logged names, so without this the check for an empty
    // log would fail.
    delegate.asked.clear();
    auto p = load(chunk("kgrp", zone(name)));
    EXPECT_TRUE(delegate.asked.empty());
    // The region is still made, only without a wave, and the delegate is never asked for a name
    // with either kind of slash.
    ASSERT_EQ(regions(*p).size(), 1u);
    EXPECT_FALSE(regions(*p)[0]->hasSource());
  }
  // Two zones differing only in output: two groups. Playback modes; level and pan.
  {
    // The output is a property of the group, so zones that differ in it cannot share one. Stored
    // outputs 1 and 2 become 0 and 1.
    auto p = load(chunk("kgrp", zone("Piano C3", {{41, 1}}) + zone("Piano C3", {{41, 2}})));
    ASSERT_EQ(p->groups.size(), 2u);
    EXPECT_EQ(p->groups[0]->output, 0);
    EXPECT_EQ(p->groups[1]->output, 1);
  }
  {
    auto p = load(chunk("kgrp", zone("Piano C3", {{40, 1}, {42, 100}, {39, 25}}) + zone("Piano C3", {{40, 3}, {42, -100}})));
    ASSERT_EQ(p->groups.size(), 2u);
    EXPECT_EQ(p->groups[0]->playMode, OMEngine::Layer::PlayMode::Oneshot);
    EXPECT_FLOAT_EQ(p->groups[0]->volume, 2.0f);
    EXPECT_FLOAT_EQ(p->groups[0]->pan, 0.5f);
    EXPECT_FLOAT_EQ(p->groups[1]->volume, 0.0f);
    // Playback mode 3 plays without a loop: no loop count and no release segment.
    EXPECT_EQ(p->groups[1]->regions.at(0)->loop(), 0u);
    EXPECT_EQ(p->groups[1]->regions.at(0)->release(), Mapping::noSegment);
  }
  // Twenty entries for one shape: the first sixteen are kept, the envelope's four dropped.
  {
    // Gives slots 0 to 13 a source, the last at byte 31, so that the amounts in the other chunks
    // turn into entries.
    Bytes mods(38, '\0');
    for (int k = 0; k <= 13; ++k) mods[std::size_t(5 + 2 * k)] = 1;
    const Bytes lfo = rec(12, {{7, 10}, {8, 10}, {9, 10}, {11, 10}});
    auto p = load(chunk("out ", rec(8, {{2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}})) +
                  chunk("tune", rec(22, {{15, 2}, {18, 1}})) + chunk("lfo ", lfo) + chunk("lfo ", lfo) +
                  chunk("mods", mods) +
                  chunk("kgrp", chunk("kloc", rec(16, {{5, 127}, {10, 5}, {11, 5}, {12, 5}})) +
                                    chunk("env ", rec(18, {{10, 10}, {12, 10}, {14, 10}, {15, 10}})) + zone("Piano C3")));
    const auto& rows = p->groups.at(0)->sound->modulation;
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& e) { return e.source != Mod(0); }));
    // Index 15 is the last row kept. The envelope's entries are added after the others, so its
    // attack entry, checked next, is among those lost.
    EXPECT_EQ(rows[15].destination, Dest::Volume);
    EXPECT_EQ(entry(*p->groups[0]->sound, Mod(12), Dest::AEGAttack), nullptr);
  }
}

TEST_F(AKP, MutatedFilesFailCleanly) {
  const Bytes good = file(chunk("out ", rec(8, {{2, 10}})) + chunk("tune", rec(22, {{15, 2}})) +
                          chunk("lfo ", rec(12, {{1, 2}, {2, 10}})) + chunk("mods", rec(38, {{5, 1}, {27, 5}})) +
                          chunk("kgrp", chunk("kloc", rec(16, {{5, 127}})) + chunk("env ", rec(18, {{1, 10}})) +
                                            chunk("filt", rec(10, {{1, 23}, {2, 50}})) + zone("Piano C3", {{40, 4}})));
  // A fixed seed makes the same 500 files in each run, so a failure can be repeated.
  std::mt19937 rng(130);
  int loaded = 0;
  for (int n = 0; n < 500; ++n) {
    Bytes m = good;
    // Damage starts at offset 12 to leave the RIFF header whole; otherwise many files would be
    // refused before a chunk is read. The cut below keeps those 12 bytes too, but not a matching
    // RIFF size.
    for (int e = 0; e < 4; ++e) m[12 + rng() % (m.size() - 12)] = char(rng());
    if (rng() % 5 == 0) m.resize(12 + rng() % (m.size() - 12));
    writeFile("m.akp", m);
    try {
      format.load(KVLib::URL::fromPath(path("m.akp")), delegate);
      ++loaded;
    } catch (const std::exception&) {
    }
  }
  // Refusals are expected and not counted. This check keeps the loop from passing when nothing
  // loads at all.
  EXPECT_GT(loaded, 0);
}

// The file cut after every byte: a program or a clear error.
TEST_F(AKP, CutAtEveryByte) {
  const Bytes good = file(chunk("tune", rec(22, {{15, 2}})) + chunk("lfo ", rec(12, {{1, 2}})) +
                          chunk("mods", rec(38, {{5, 1}})) +
                          chunk("kgrp", chunk("kloc", rec(16, {{5, 127}})) + chunk("env ", rec(18, {{1, 10}})) +
                                            chunk("filt", rec(10, {{1, 1}})) + zone("Piano C3")));
  int loaded = 0, refused = 0;
  // Runs from an empty file to one byte short of the whole, so the loads counted here are all of
  // incomplete files.
  for (std::size_t n = 0; n < good.size(); ++n) {
    writeFile("cut.akp", good.substr(0, n));
    try {
      format.load(KVLib::URL::fromPath(path("cut.akp")), delegate);
      ++loaded;
    } catch (const std::exception&) {
      ++refused;
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// The pitch a zone plays: the program's, key group's and zone's transposes and fine tunes each
// once, upwards, over the wave's root key (69) and key tracking.
TEST_F(AKP, TransposesAndFineTunesPlayOnceAndUpwards) {
  // The fine tunes are chosen to pass half a semitone when added: 40 + 40 is 80 cents, to be held
  // as one semitone up and 20 cents down.
  const struct {
    int programCoarse, programFine, groupCoarse, groupFine, zoneFine, zoneCoarse;
    bool tracking;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, true},   {2, 0, 0, 0, 0, 0, true},     {0, 0, -3, 0, 0, 0, true},
      {0, 0, 0, 0, 0, 5, true},   {0, 0, 0, 30, 0, 0, true},    {0, 40, 0, 40, 0, 0, true},
      {0, 0, 0, 30, 40, 0, true}, {0, 0, 0, -50, -50, 0, true}, {0, 0, 0, 20, 10, 0, true},
      {0, 0, 1, 0, 20, 1, false}, {-1, -45, 12, -30, 45, -7, true},
      {-128, 70, 3, 0, 0, 2, true},  // a program transpose of -128 is -127
  };
  writeFile("Sine.wav", RenderTest::sineWav(69));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.programCoarse << " " << c.programFine << " " << c.groupCoarse << " "
                                    << c.groupFine << " " << c.zoneFine << " " << c.zoneCoarse << " " << c.tracking);
    auto p = load(chunk("tune", rec(22, {{1, c.programCoarse}, {2, c.programFine}})) +
                  chunk("kgrp", chunk("kloc", rec(16, {{5, 127}, {6, c.groupCoarse}, {7, c.groupFine}})) +
                                    zone("Sine", {{36, c.zoneFine}, {37, c.zoneCoarse}, {43, c.tracking}})));
    // A failed ASSERT leaves the whole test, so the remaining cases do not run.
    ASSERT_EQ(p->groups.size(), 1u);
    const Group& g = *p->groups[0];
    EXPECT_LE(std::abs(g.fine), 50);
    // For the row -1, -45, 12, -30, 45, -7 this is 100 * 4 - 30 = 370 cents.
    const int meant = 100 * (std::max(c.programCoarse, -127) + c.groupCoarse + c.zoneCoarse) + c.programFine +
                      c.groupFine + c.zoneFine;
    // Key 72 is three semitones above the root 69, which adds 300 cents only when the zone tracks
    // the keyboard. The untracked row expects 100 * (1 + 1) + 20 = 220 at this key.
    EXPECT_EQ(RenderTest::playedCents(g, *g.regions.at(0), 72), meant + (c.tracking ? 300 : 0));
  }
}

// The render, measured: every tune of the file together, at key 72 over the root 69.
TEST_F(AKP, TunedZoneRendersAtItsPitch) {
  writeFile("Sine.wav", RenderTest::sineWav(69));
  auto p = load(chunk("tune", rec(22, {{1, -1}, {2, -45}})) +
                chunk("kgrp", chunk("kloc", rec(16, {{5, 127}, {6, 12}, {7, -30}})) +
                                  zone("Sine", {{36, 45}, {37, -7}, {43, 1}, {40, 4}})));
  RenderTest::Player player(dir.string());
  // Measures from 0.1 to 0.45 of the 0.5 played, leaving out the start and the end of the note.
  const double hz = RenderTest::frequencyOf(player.play(p, 72, 0.5), 0.1, 0.45);
  // 300 for the three keys above the root, and 370 from 100 * (-1 + 12 - 7) and -45 - 30 + 45. A
  // tune left out or applied twice would miss by far more than the one cent allowed.
  EXPECT_NEAR(RenderTest::centsAboveSine(hz), 300 + 370, 1.0) << hz << " Hz";
}
