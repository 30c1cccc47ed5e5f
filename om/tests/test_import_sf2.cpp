// SoundFont 2 into the model: generator units, zone layering, play ranges and loops, shared
// waves and stereo pairs on files built here; the format's URLs and whole-file loads; a seeded
// mutation loop over a converted file; and Debian's TimGM6mb.sf2 against gigtools' sf2dump.
#include "tempfolder.h"

#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/sf2format.h>
#include <om/import/soundfont.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/vfs/item.h>

#include "sf2builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include <unistd.h>

using namespace OM;
using namespace SF2Test;
namespace fs = std::filesystem;

namespace {

class Files {
public:
  KVLib::URL write(const Bytes& bytes) {
    const fs::path p = m_dir / ("f" + std::to_string(m_count++) + ".sf2");
    std::ofstream(p, std::ios::binary) << bytes;
    return KVLib::URL::fromPath(p.string());
  }

private:
  KVTest::TempFolder m_dir{"kv_sf2c"};
  int m_count = 0;
};

class NoCache : public Import::Cache {
public:
  std::string resolve(const std::string& name) const override { return name; }
};

struct Delegate : Import::LoadingDelegate {
  mutable Bank target;
  Settings::Palette palette;
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return *context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

KVLib::Ref<Program> programOf(const Builder& b, const Delegate& d = Delegate()) {
  Files f;
  auto sf = SoundFont::find(f.write(b.file()));
  return sf->loadProgram(sf->presets().at(0), d);
}

std::vector<Region*> regionsOf(const Program& p) {
  std::vector<Region*> out;
  for (const auto& g : p.groups)
    for (const auto& r : g->regions) out.push_back(r.get());
  return out;
}

// What a region's voice gets: its group's shape plus the region's offsets.
float aegTime(const Program& p, std::size_t region, std::size_t i) {
  for (const auto& g : p.groups)
    for (const auto& r : g->regions)
      if (region-- == 0) return g->sound->aeg.time[i] + (r->offsets() ? r->offsets()->aeg.time[i] : 0.0f);
  throw std::out_of_range("no such region");
}
std::int32_t cutoff(const Program& p) {
  const auto& g = p.groups.at(0);
  const auto& r = g->regions.at(0);
  return g->sound->filter1.cutoff + (r->offsets() ? r->offsets()->filter1.cutoff : 0);
}

} // namespace

TEST(SoundFontConversion, GeneratorUnits) {
  const struct {
    std::uint16_t type;
    int amount;
    float expected;
  } values[] = {
      {34, -12000, 0.9f}, {34, 0, 1000.0f},   {34, 8000, 101593.6f}, {8, 13500, 19912.6f},
      {8, 5000, 146.8f},  {22, 0, 8.1f},      {22, 4500, 110.0f},    {37, 60, 6.0f},
      {29, 250, 0.2f},    {48, 200, 20.0f},   {5, -300, -300.0f},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.type);
    SCOPED_TRACE(v.amount);
    EXPECT_NEAR(SoundFont::generatorValue({std::uint16_t(v.amount & 0xFFFF), v.type}), v.expected,
                std::abs(v.expected) * 1e-4 + 1e-4);
  }
  EXPECT_THROW(SoundFont::generatorValue({0, 53}), std::runtime_error);
  EXPECT_EQ(SoundFont::modulationEntryFor(6), 7u);
  EXPECT_THROW(SoundFont::modulationEntryFor(8), std::runtime_error);

  // Into the model, one generator at a time over the default shape.
  Files f;
  auto sf = SoundFont::find(f.write(onePreset({{{53, 0}}}).file()));
  Delegate d;
  auto apply = [&](std::uint16_t type, int amount) {
    SoundFont::Generators map{{type, {std::uint16_t(amount & 0xFFFF), type}}};
    struct Result {
      Group group{"g"};
      SoundFont::SFSound shape{"s"};
      Region region;
    } r;
    sf->applyGenerator(type, map, r.group, r.shape, r.region, d);
    return r;
  };
  EXPECT_FLOAT_EQ(apply(34, -12000).shape.aeg.time[0], 0.9f);
  EXPECT_FLOAT_EQ(apply(34, 8000).shape.aeg.time[0], 100000.0f);
  EXPECT_EQ(apply(8, 13500).shape.filter1.cutoff, 19912);
  EXPECT_EQ(apply(8, 5000).shape.filter1.cutoff, 146);
  EXPECT_FLOAT_EQ(apply(9, 960).shape.filter1.resonance, 1.0f);
  EXPECT_NEAR(apply(9, 48).shape.filter1.resonance, 0.503f, 1e-3);
  EXPECT_NEAR(apply(37, 60).shape.aeg.level[3], 0.501f, 1e-3);
  EXPECT_NEAR(apply(37, 1440).shape.aeg.level[3], 6.3e-8f, 1e-9);
  EXPECT_NEAR(apply(29, 250).shape.env[0].level[2], 0.8f, 1e-6);
  EXPECT_FLOAT_EQ(apply(29, 1000).shape.env[0].level[2], 0.0f);
  EXPECT_FLOAT_EQ(apply(48, 0).group.volume, 1.0f);
  EXPECT_NEAR(apply(48, 200).group.volume, 0.1f, 1e-6);
  EXPECT_FLOAT_EQ(apply(17, -500).group.pan, -1.0f);
  EXPECT_FLOAT_EQ(apply(17, 250).group.pan, 0.5f);
  EXPECT_EQ(apply(51, -24).group.coarse, -24);
  // A fine tune beyond the model's +-50 cents moves into the coarse tune, so the sum stays.
  const struct {
    int coarse, fine;
    int expectedCoarse, expectedFine;
  } tunes[] = {
      {0, 50, 0, 50}, {0, 99, 1, -1}, {0, -80, -1, 20}, {0, 80, 1, -20}, {-24, -55, -25, 45}, {120, 99, 121, -1},
  };
  for (const auto& t : tunes) {
    SCOPED_TRACE(testing::Message() << t.coarse << " semitones " << t.fine << " cents");
    SoundFont::Generators map{{51, {std::uint16_t(t.coarse & 0xFFFF), 51}}, {52, {std::uint16_t(t.fine & 0xFFFF), 52}}};
    Group group{"g"};
    SoundFont::SFSound shape{"s"};
    Region region;
    for (std::uint16_t type : {51, 52}) sf->applyGenerator(type, map, group, shape, region, d);
    EXPECT_EQ(group.coarse, t.expectedCoarse);
    EXPECT_EQ(group.fine, t.expectedFine);
  }
  EXPECT_EQ(apply(56, 50).group.scale, 50);
  EXPECT_EQ(apply(56, 0xFFFF).group.scale, 1200);
  EXPECT_FLOAT_EQ(apply(7, 1200).shape.modulation[3].amount, 1200.0f);
  EXPECT_NEAR(apply(13, -60).shape.modulation[6].amount, std::pow(10.0f, -0.3f) - 1, 1e-5);
  const auto keys = apply(43, range(36, 48)).region.bounds();
  EXPECT_EQ(keys.low.key, 36);
  EXPECT_EQ(keys.high.key, 48);

  // The default shape: a low-pass 12 dB filter, pitch bend over two semitones, LFO2 silent until
  // the wheel opens it.
  const SoundFont::SFSound s("x");
  EXPECT_EQ(s.filter1.type, KVPlug::Filters::Biquad::Type::LowPass);
  EXPECT_EQ(s.filter1.slope, KVPlug::Filters::Biquad::Poles::dB12);
  EXPECT_EQ(s.modulation[0].destination, OMEngine::Modulation::Dest::Pitch);
  EXPECT_FLOAT_EQ(s.modulation[0].amount, 200.0f);
  EXPECT_FLOAT_EQ(s.lfo[1].depth, 0.0f);
  EXPECT_EQ(s.modulation[1].destination, OMEngine::Modulation::Dest::Lfo2Amp);
}

TEST(SoundFontConversion, WavesDescribeTheirSamples) {
  Files f;
  Builder b = onePreset({{{53, 0}}});
  b.samples[0].pitch = 200;
  auto sf = SoundFont::find(f.write(b.file()));
  Delegate d;
  auto mono = sf->loadWave(sf->waveForSample(0), d);
  EXPECT_EQ(mono->info().rootKey, KVPlug::Wave::Info::NoRoot);
  EXPECT_EQ(mono->info().fineTune, -50);
  EXPECT_EQ(mono->info().sampleRate, 32000u);
  EXPECT_EQ(mono->info().frames, 1000u);
  EXPECT_EQ(mono->info().format, SoundFont::tag);
  ASSERT_EQ(mono->info().loops.size(), 1u);
  EXPECT_EQ(mono->info().loops[0].start, 200u);
  EXPECT_EQ(mono->info().loops[0].end, 700u);
  EXPECT_EQ(mono->url().text(), ("sf2" + sf->url().text().substr(4)) + "?samples#0");
  const auto data = mono->source()->read(0, 4);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(data.channel(0)[i], float((100 + i) * 4) / 32768.0f);

  // The pair: channel 1 from its own place, the right loop a second segment.
  auto pair = sf->loadWave(sf->waveForSample(2), d);
  EXPECT_EQ(pair->info().channels, 2);
  EXPECT_EQ(pair->name(), "PadS");
  ASSERT_EQ(pair->info().loops.size(), 1u);  // equal loops: one
  const auto stereo = pair->source()->read(0, 2);
  EXPECT_FLOAT_EQ(stereo.channel(0)[1], float(1201 * 4) / 32768.0f);
  EXPECT_FLOAT_EQ(stereo.channel(1)[1], float(1801 * 4) / 32768.0f);

  // Loops that leave the sample are clamped into it; empty ones, and the first one again, are
  // not added.
  KVPlug::Wave::DataInfo info;
  SoundFont::addSampleLoop(info, {"", 100, 200, 150, 150});
  SoundFont::addSampleLoop(info, {"", 100, 200, 300, 400});
  SoundFont::addSampleLoop(info, {"", 100, 200, 180, 120});
  EXPECT_TRUE(info.loops.empty());
  SoundFont::addSampleLoop(info, {"", 100, 200, 90, 150});
  SoundFont::addSampleLoop(info, {"", 100, 200, 100, 150});
  SoundFont::addSampleLoop(info, {"", 100, 200, 110, 250});
  ASSERT_EQ(info.loops.size(), 2u);
  EXPECT_EQ(info.loops[0].start, 0u);
  EXPECT_EQ(info.loops[0].end, 50u);
  EXPECT_EQ(info.loops[1].start, 10u);
  EXPECT_EQ(info.loops[1].end, 100u);
  EXPECT_EQ(info.loops[1].name, "2");
}

TEST(SoundFontConversion, ZonesLayerAsTheFormatSays) {
  // Preset attack +1200 on instrument -1200 gives 0 timecents; without an instrument value the
  // instrument default -12000 takes it.
  {
    auto p = programOf(onePreset({{{34, -1200}, {53, 0}}}, {{34, 1200}}));
    ASSERT_EQ(p->groups.size(), 1u);
    EXPECT_FLOAT_EQ(aegTime(*p, 0, 0), 1000.0f);
    auto q = programOf(onePreset({{{53, 0}}}, {{34, 1200}}));
    EXPECT_NEAR(aegTime(*q, 0, 0), 1000.0f * std::exp2(-10800.0f / 1200), 0.1);
  }
  // The sum is clamped in the wide domain: 13500 + 21000 stays 13500.
  EXPECT_EQ(cutoff(*programOf(onePreset({{{8, 13500}, {53, 0}}}, {{8, 21000}}))), 19912);
  // Preset-level sampleModes and overridingRootKey do nothing.
  {
    auto p = programOf(onePreset({{{53, 0}}}, {{54, 1}, {58, 40}}));
    auto r = regionsOf(*p);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->loop(), Mapping::noSegment);
    EXPECT_FALSE(r[0]->overridesRoot());
  }
  // A global instrument zone applies to the later zones; a global preset zone likewise.
  {
    Builder b = onePreset({{{36, 0}}, {{43, range(0, 59)}, {53, 0}}, {{43, range(60, 127)}, {53, 0}}});
    b.presets[0].zones.insert(b.presets[0].zones.begin(), Zone{{38, 1200}});
    auto p = programOf(b);
    auto r = regionsOf(*p);
    ASSERT_EQ(r.size(), 2u);
    // Zones with equal sound in one group.
    ASSERT_EQ(p->groups.size(), 1u);
    for (std::size_t r = 0; r < 2; ++r) {
      EXPECT_FLOAT_EQ(aegTime(*p, r, 2), 1000.0f);
      EXPECT_NEAR(aegTime(*p, r, 3), 1000.0f * std::exp2((-12000.0f + 1200) / 1200), 0.1);
    }
  }
  // Key ranges: the preset's 60..72 cuts an instrument 0..127; an instrument 80..90 gives nothing.
  {
    auto p = programOf(onePreset({{{53, 0}}, {{43, range(80, 90)}, {53, 0}}}, {{43, range(60, 72)}}));
    auto r = regionsOf(*p);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->bounds().low.key, 60);
    EXPECT_EQ(r[0]->bounds().high.key, 72);
  }
  // The attenuation is heard: the zone's group carries it.
  {
    auto p = programOf(onePreset({{{48, 200}, {53, 0}}, {{53, 0}, {43, range(0, 10)}}}));
    ASSERT_EQ(p->groups.size(), 2u);
    EXPECT_NEAR(p->groups[0]->volume, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(p->groups[1]->volume, 1.0f);
  }
  // A stereo pair listed with both halves gives one region on the stereo wave, centred.
  {
    auto p = programOf(onePreset({{{17, 300}, {53, 1}}, {{17, -300}, {53, 2}}}));
    auto r = regionsOf(*p);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->wave()->info().channels, 2);
    EXPECT_FLOAT_EQ(p->groups[0]->pan, 0.0f);
  }
  // A sample without a wave still gives a region, on the none wave.
  {
    auto p = programOf(onePreset({{{53, 9}}}));
    auto r = regionsOf(*p);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0]->hasSource());
  }
}

// Envelope stages: a zone that sets none has the format's -12000 timecents (0.9 ms) in every
// stage and a sustain of 0 cB; a zone that sets each converts each as before; a preset offset
// on an unset stage adds to the format's default.
TEST(SoundFontConversion, EnvelopeStagesUnsetOrSet) {
  using Aeg = OMEngine::SoundParameters::Aeg;
  struct Stages {
    std::array<float, 4> aeg;   // attack, hold, decay, release (ms)
    float sustain;              // linear
    std::array<float, 3> env;   // modulation attack, decay, release (ms)
    float envSustain;
  };
  const struct Case {
    const char* name;
    Zone instrument, preset;
    Stages expected;
  } cases[] = {
      {"none", {}, {}, {{0.9f, 0.9f, 0.9f, 0.9f}, 1.0f, {0.9f, 0.9f, 0.9f}, 1.0f}},
      {"each",
       {{26, -1200}, {28, 0}, {29, 250}, {30, 1200}, {34, 0}, {35, -1200}, {36, 1200}, {37, 200}, {38, -2400}},
       {},
       {{1000.0f, 500.0f, 2000.0f, 250.0f}, 0.1f, {500.0f, 1000.0f, 2000.0f}, 0.8f}},
      {"preset offsets", {}, {{35, 10800}, {28, 10800}}, {{0.9f, 500.0f, 0.9f, 0.9f}, 1.0f, {0.9f, 500.0f, 0.9f}, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone zone = c.instrument;
    zone.push_back({53, 0});
    auto p = programOf(onePreset({zone}, c.preset));
    ASSERT_EQ(p->groups.size(), 1u);
    const Group& g = *p->groups[0];
    const Region& r = *g.regions.at(0);
    const SoundParams& s = *g.sound;
    const OMEngine::SoundParameterOffsets none;
    const OMEngine::SoundParameterOffsets& o = r.offsets() ? *r.offsets() : none;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(s.aeg.time[i] + o.aeg.time[i], c.expected.aeg[i], 0.05f) << i;
    EXPECT_NEAR(s.aeg.level[Aeg::Sustain] + o.aeg.level[Aeg::Sustain], c.expected.sustain, 1e-4f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(s.env[0].time[i] + o.env[0].time[i], c.expected.env[i], 0.05f) << i;
    EXPECT_NEAR(s.env[0].level[2] + o.env[0].level[2], c.expected.envSustain, 1e-4f);
  }
}

// Tunings beyond the model's fine range: the wave states the sample's pitch with a moved root,
// and a region plays every key at the pitch the file gives (key scaling times the distance to
// the root, plus the sample's correction, the coarse and the fine tune).
TEST(SoundFontConversion, TuningsBeyondTheFineRangeKeepTheirPitch) {
  const struct Case {
    int pitch, correction;
    Zone generators;
  } cases[] = {
      {60, 80, {}},
      {60, -80, {}},
      {60, 45, {{52, 80}}},
      {60, 0, {{51, 2}, {52, -80}}},
      {60, 80, {{56, 0}}},
      {60, 80, {{56, 50}}},
      {60, -80, {{58, 64}}},
      {0, 80, {}},
      {127, -80, {}},
      {200, -70, {}},
      {60, 127, {{51, -120}, {52, 99}, {56, 1200}}},
      {30, -128, {{52, -99}, {56, 0}, {58, 31}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " correction " << c.correction << ", "
                                    << c.generators.size() << " generators");
    Builder b = onePreset({c.generators});
    b.instruments[0].zones[0].push_back({53, 0});
    b.samples[0].pitch = std::uint8_t(c.pitch);
    b.samples[0].correction = std::int8_t(c.correction);
    auto p = programOf(b);
    ASSERT_EQ(p->groups.size(), 1u);
    const Group& g = *p->groups[0];
    ASSERT_EQ(g.regions.size(), 1u);
    const Region& r = *g.regions[0];
    const auto& info = r.wave()->info();
    EXPECT_LE(std::abs(info.fineTune), 50);
    EXPECT_LE(std::abs(g.fine), 50);
    EXPECT_LE(std::abs(r.tune[0]), 50);
    // Keys 0 and 127 have no neighbour on one side: the root stays there.
    if (c.pitch >= 1 && c.pitch <= 126) {
      EXPECT_EQ(int(info.rootKey) * 100 - info.fineTune, c.pitch * 100 - c.correction) << "the wave's own pitch";
    }
    auto generator = [&](std::uint16_t type, int otherwise) {
      for (const Gen& gen : c.generators)
        if (gen.type == type) return gen.amount;
      return otherwise;
    };
    const int scale = generator(56, 100), fileRoot = generator(58, c.pitch <= 127 ? c.pitch : -1);
    for (int key : {20, 60, 100}) {
      SCOPED_TRACE(key);
      const int meant = (fileRoot < 0 ? 0 : scale * (key - fileRoot)) + c.correction + 100 * generator(51, 0) +
                        generator(52, 0);
      const int root = r.rootKey() > 127 ? -1 : r.rootKey();
      const int played = (root < 0 ? 0 : g.scale * (key - root)) + r.fine() + 100 * (r.shift[0] + g.coarse) +
                         r.tune[0] + g.fine;
      EXPECT_EQ(played, meant);
    }
  }
}

TEST(SoundFontConversion, PlayRangesAndLoops) {
  struct Case {
    const char* what;
    Zone zone;
    std::uint32_t start, end;  // of the play range, or 0, 0 for none
    bool loop, release;
    std::uint32_t loopStart = 0, loopEnd = 0;
  };
  const Case cases[] = {
      {"no modes: no loop", {{53, 0}}, 0, 0, false, false},
      {"mode 1: loop and release", {{54, 1}, {53, 0}}, 0, 0, true, true, 200, 700},
      {"mode 3: loop only", {{54, 3}, {53, 0}}, 0, 0, true, false, 200, 700},
      {"mode 0 clears", {{54, 0}, {53, 0}}, 0, 0, false, false},
      {"loop offsets", {{54, 1}, {2, 10}, {3, -20}, {53, 0}}, 0, 0, true, true, 210, 680},
      {"loop end past the sample", {{54, 1}, {50, 1}, {53, 0}}, 0, 0, true, true, 200, 1000},
      {"end offset", {{1, -100}, {53, 0}}, 0, 900, false, false},
      // A negative start offset is clamped to the sample's start, not wrapped past its end.
      {"negative start offset", {{0, -10}, {53, 0}}, 0, 0, false, false},
      {"start offset", {{0, 50}, {53, 0}}, 50, 1000, false, false},
      {"coarse start past the end", {{4, 1}, {53, 0}}, 1000, 1000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = programOf(onePreset({c.zone}));
    auto r = regionsOf(*p);
    ASSERT_EQ(r.size(), 1u);
    const Region& region = *r[0];
    const auto& info = region.wave()->info();
    if (c.end == 0) {
      EXPECT_EQ(region.range(), Mapping::noSegment);
    } else {
      ASSERT_LT(region.range(), info.loops.size());
      if (c.start != c.end) {
        EXPECT_EQ(info.loops[region.range()].start, c.start);
        EXPECT_EQ(info.loops[region.range()].end, c.end);
      }
    }
    EXPECT_EQ(region.loop() != Mapping::noSegment, c.loop);
    EXPECT_EQ(region.release() != Mapping::noSegment, c.release);
    if (c.loop) {
      ASSERT_LT(region.loop(), info.loops.size());
      EXPECT_EQ(info.loops[region.loop()].start, c.loopStart);
      EXPECT_EQ(info.loops[region.loop()].end, c.loopEnd);
      EXPECT_EQ(info.loops[region.loop()].mode, KVPlug::Wave::SegmentBase::Mode::Forward);
    }
  }
}

TEST(SoundFontConversion, WavesAreSharedUnderTheLoadsCache) {
  Builder b = onePreset({{{53, 0}}, {{53, 2}}});
  b.presets.push_back({"Second", 1, 0, {{{41, 0}}}});
  Files f;
  const KVLib::URL file = f.write(b.file());
  Delegate d;
  {
    NoCache cache;
    auto sf = SoundFont::find(file);
    auto a = sf->loadProgram(sf->presets()[0], d);
    auto c = sf->loadProgram(sf->presets()[1], d);
    EXPECT_EQ(regionsOf(*a)[0]->wave(), regionsOf(*c)[0]->wave());
    // The right half alone is the stereo wave of the left half.
    EXPECT_EQ(sf->loadWave(sf->waveForSample(1), d).get(), sf->loadWave(sf->waveForSample(2), d).get());
  }
  auto sf = SoundFont::find(file);
  EXPECT_NE(sf->loadWave(sf->waveForSample(0), d).get(), sf->loadWave(sf->waveForSample(0), d).get());
}

TEST(SoundFontConversion, DamagedZoneListsFailCleanly) {
  // An instrument index past the list.
  EXPECT_THROW(programOf(onePreset({{{53, 0}}}, {{41, 5}})), std::out_of_range);
  // Bag ranges and generator lists cut at every place: a result or a clear error.
  const Bytes good = onePreset({{{34, 100}, {53, 0}}, {{54, 1}, {53, 2}}}, {{8, 100}}).file();
  std::mt19937 rng(29);
  Files f;
  int converted = 0;
  for (int n = 0; n < 300; ++n) {
    Bytes b = good;
    // Mutate only the preset data, so the structure mostly survives.
    const std::size_t from = good.find("pdta");
    for (int k = 0; k < 4; ++k) b[from + rng() % (b.size() - from)] = char(rng());
    try {
      auto sf = std::make_shared<SoundFont>(f.write(b));
      Delegate d;
      for (const auto& p : sf->presets()) sf->loadProgram(p, d);
      sf->loadBank(d);
      ++converted;
    } catch (const std::exception&) {
    }
  }
  EXPECT_GT(converted, 0);
}

TEST(SoundFontFormat, ClassifyLoadAndItemUrls) {
  const Import::Format* sf2 = nullptr;
  for (const Import::Format* f : Import::Format::formats())
    if (dynamic_cast<const SFVFSItem::Provider*>(f)) sf2 = f;
  ASSERT_NE(sf2, nullptr);
  EXPECT_EQ(sf2->classify(KVLib::URL("file:///a/b.sf2")), Bank::Item::Performance);
  EXPECT_EQ(sf2->classify(KVLib::URL("sf2:///a/b.sf2")), std::nullopt);
  EXPECT_EQ(sf2->classify(KVLib::URL("sf2:///a/b.sf2?presets#0")), Bank::Item::Program);
  EXPECT_EQ(sf2->classify(KVLib::URL("sf2:///a/b.sf2?samples#0")), Bank::Item::Wave);
  EXPECT_EQ(sf2->classify(KVLib::URL("file:///a/b.sfz")), std::nullopt);

  Builder b = onePreset({{{53, 0}}});
  b.presets.push_back({"Bass", 5, 0, {{{41, 0}}}});
  b.presets.push_back({"Zero", 0, 0, {{{41, 0}}}});
  b.presets[0].number = 7;
  Files f;
  const KVLib::URL file = f.write(b.file());
  const std::string sf2url = "sf2" + file.text().substr(4);
  Delegate d;
  auto load = [&](const std::string& url) { return sf2->load(KVLib::URL(url), d); };
  // Fragment 0 is the lowest bank and number, not the first header.
  const LoadResult first = load(sf2url + "?presets#0");
  ASSERT_EQ(first.index(), 3u);
  EXPECT_EQ(std::get<3>(first)->name(), "Zero");
  EXPECT_EQ(std::get<3>(load(sf2url + ";name=Lead?presets"))->name(), "Lead");
  EXPECT_EQ(std::get<5>(load(sf2url + "?samples#2"))->info().channels, 2);
  EXPECT_EQ(std::get<5>(load(sf2url + ";name=Mono?samples"))->name(), "Mono");
  auto message = [&](const std::string& url) {
    try {
      load(url);
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(message(sf2url + "?samples"), "Could not resolve item: " + sf2url + "?samples");
  EXPECT_EQ(message(sf2url + "?presets#x"), "invalid stoul argument");
  EXPECT_EQ(message(sf2url + "?presets#99999999999999999999"), "stoul argument out of range");
  // A fragment beyond 16 bits names no other item.
  EXPECT_EQ(message(sf2url + "?presets#65536"), "stoul argument out of range");
  EXPECT_EQ(message(sf2url + "?presets#9"), "Index out of range");

  // The whole file: every wave and preset, one performance named after the file, playing the
  // first program on channel 1; merged into the caller's bank.
  const LoadResult whole = sf2->load(file, d);
  ASSERT_EQ(whole.index(), 2u);
  const auto& performance = std::get<2>(whole);
  EXPECT_EQ(performance->name(), KVPlug::SoundItem::nameFromUrl(file));
  EXPECT_EQ(d.target.programs.size(), 3u);
  EXPECT_EQ(d.target.waves.size(), 2u);
  ASSERT_EQ(performance->slots.size(), 1u);
  EXPECT_EQ(performance->slots[0]->program.get(), d.target.programs[0].get());
  EXPECT_EQ(d.target.programs[0]->name(), "Zero");

  // A file without presets has no performance to give.
  Builder empty = b;
  empty.presets.clear();
  EXPECT_THROW(sf2->load(f.write(empty.file()), d), std::runtime_error);
}

TEST(SoundFontFormat, TimGM6mbAgreesWithSf2dump) {
  const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!fs::exists(path)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  if (std::system("command -v sf2dump >/dev/null") != 0) GTEST_SKIP() << "gigtools is not installed";
  FILE* p = ::popen((std::string("sf2dump ") + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string dump;
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) dump.append(buf, n);
  ::pclose(p);
  struct Expected {
    unsigned rate, pitch;
    int correction;
    std::uint32_t frames, loopStart, loopEnd;
  };
  std::map<std::string, Expected> samples;
  const std::regex sample(
      R"(\n\t([^\t\n]*) \(Depth: 16, SampleRate: (\d+), Pitch: (\d+), Pitch Correction: (\d+)\n\t\tStart: (\d+), End: (\d+), Start Loop: (\d+), End Loop: (\d+)\n\t\tSample Type: Mono)");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), sample); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const std::uint32_t start = std::stoul(m[5]);
    samples[m[1]] = {unsigned(std::stoul(m[2])), unsigned(std::stoul(m[3])), int(std::int8_t(std::stoul(m[4]))),
                     std::uint32_t(std::stoul(m[6])) - start, std::uint32_t(std::stoul(m[7])) - start,
                     std::uint32_t(std::stoul(m[8])) - start};
  }
  ASSERT_GT(samples.size(), 400u);

  NoCache cache;
  Delegate d;
  auto sf = SoundFont::find(KVLib::URL::fromPath(path));
  const Bank bank = sf->loadBank(d);
  EXPECT_EQ(bank.programs.size(), sf->presets().size());
  EXPECT_EQ(bank.waves.size(), sf->waves().size());
  std::size_t checked = 0;
  for (const auto& wave : bank.waves) {
    auto it = samples.find(wave->name());
    if (it == samples.end()) continue;
    SCOPED_TRACE(wave->name());
    const Expected& e = it->second;
    const auto& info = wave->info();
    EXPECT_EQ(info.sampleRate, e.rate);
    // A correction beyond +-50 cents moves the root; the pitch the wave states is the file's.
    if (e.pitch <= 127) {
      EXPECT_EQ(int(info.rootKey) * 100 - info.fineTune, int(e.pitch) * 100 - e.correction);
      EXPECT_LE(std::abs(info.fineTune), 50);
    } else {
      EXPECT_EQ(info.rootKey, 255);
      EXPECT_EQ(info.fineTune, std::clamp(e.correction, -50, 50));
    }
    EXPECT_EQ(info.frames, e.frames);
    if (e.loopStart < e.loopEnd && e.loopEnd <= e.frames) {
      ASSERT_FALSE(info.loops.empty());
      EXPECT_EQ(info.loops[0].start, e.loopStart);
      EXPECT_EQ(info.loops[0].end, e.loopEnd);
    }
    ++checked;
  }
  EXPECT_GT(checked, 400u);
  // Every program has regions, and every region of a sampled zone plays a wave of the bank.
  std::size_t regions = 0;
  for (const auto& program : bank.programs) {
    EXPECT_FALSE(program->groups.empty()) << program->name();
    for (Region* r : regionsOf(*program)) {
      ++regions;
      EXPECT_TRUE(r->hasSource());
      EXPECT_LE(r->bounds().low.key, r->bounds().high.key);
    }
  }
  EXPECT_GT(regions, bank.programs.size());
}

TEST(SoundFontFormat, BrowsingAndTheSampleParser) {
  Builder b = onePreset({{{53, 0}}});
  b.presets.push_back({"Alpha", 0, 0, {{{41, 0}}}});
  b.presets[0].number = 5;
  Files f;
  const KVLib::URL file = f.write(b.file());
  const std::string sf2url = "sf2" + file.text().substr(4);
  // Through the virtual file system: the file as a folder of the samples folder and presets.
  auto root = KVLib::VFS::Item::forURL(KVLib::URL(sf2url));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->type(), KVLib::VFS::Type::folder);
  EXPECT_EQ(root->name(), KVLib::FS::nameView(file.localPath()));
  const auto children = root->children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0]->name(), "<samples>");
  EXPECT_EQ(children[1]->name(), "Alpha");
  EXPECT_EQ(children[2]->name(), "Lead");
  EXPECT_EQ(children[1]->url().text(), sf2url + "?presets#0");
  EXPECT_TRUE(children[1]->equals(*KVLib::VFS::Item::forURL(KVLib::URL(sf2url + "?presets#0"))));
  const auto samples = children[0]->children();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1]->name(), "PadS");
  EXPECT_EQ(samples[1]->url().text(), sf2url + "?samples#1");
  EXPECT_EQ(samples[1]->size(), 500u * 4);
  EXPECT_EQ(samples[0]->parent()->url().text(), sf2url + "?samples");
  auto stub = samples[0]->openInStream();
  std::uint8_t bytes[16];
  EXPECT_EQ(stub->read(bytes, 16), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "SF2W!");
  EXPECT_THROW(children[1]->openInStream(), std::exception);

  // File information: the item's name, the container's time and size.
  const auto info = KVPlug::SoundItem::resolveFileInfo(KVLib::URL(sf2url + ";name=Lead?presets#1"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Lead");
  EXPECT_EQ(info->stat.size, std::int64_t(fs::file_size(file.localPath())));
  const auto gone = KVPlug::SoundItem::resolveFileInfo(KVLib::URL("sf2:///nowhere/x.sf2?presets#1"));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->name, "");
  EXPECT_EQ(gone->stat.size, 0);

  // A sample item opens as a wave wherever a sample file does.
  auto context = KVLib::makeRef<DefaultContext>();
  auto wave = Wave::create(KVLib::URL(sf2url + "?samples#1"), *context);
  EXPECT_EQ(wave->info().channels, 2);
  EXPECT_EQ(wave->info().frames, 500u);
  const auto data = wave->source()->read(0, 1);
  EXPECT_FLOAT_EQ(data.channel(1)[0], float(1800 * 4) / 32768.0f);

  // The parser declines other tags, short streams and requests without a file.
  const Import::Format* sf2 = nullptr;
  for (const Import::Format* fmt : Import::Format::formats())
    if (dynamic_cast<const SFVFSItem::Provider*>(fmt)) sf2 = fmt;
  ASSERT_NE(sf2, nullptr);
  const KVPlug::Wave::File::Parser* parser = nullptr;
  for (const auto* p : KVPlug::Wave::File::Parser::registry())
    if (p->id == SoundFont::tag) parser = p;
  ASSERT_NE(parser, nullptr);
  auto parse = [&](const std::string& bytes, const KVPlug::Wave::File::file_source_type& request) {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader r(in);
    return parser->parse(r, request);
  };
  const auto request = KVPlug::Wave::File::file_source_type::stream(KVLib::URL(sf2url + "?samples#0"));
  EXPECT_EQ(parse("AKAI!", request), nullptr);
  EXPECT_EQ(parse("SF2", request), nullptr);
  EXPECT_EQ(parse(std::string("SF2W!\0\0\0", 8), KVPlug::Wave::File::file_source_type()), nullptr);
  const auto source = parse(std::string("SF2W!\0\0\0", 8), request);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->info().frames, 1000u);
}

// Our 16-bit data against gigtools' sf2extract, read back through sox as raw words.
TEST(SoundFontFormat, TimGM6mbSamplesEqualSf2extract) {
  const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!fs::exists(path)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  if (std::system("command -v sf2extract >/dev/null && command -v sox >/dev/null") != 0)
    GTEST_SKIP() << "gigtools or sox is not installed";
  const KVTest::TempFolder dir("kv_sf2x");
  // sf2extract counts samples from 1.
  const std::vector<int> indices = {1, 11, 100, 250, 300, 400, 520};
  std::string command = std::string("sf2extract ") + path + " " + dir.string();
  for (int i : indices) command += " " + std::to_string(i);
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
  NoCache cache;
  Delegate d;
  auto sf = SoundFont::find(KVLib::URL::fromPath(path));
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const int index = std::stoi(name.substr(0, name.find('_'))) - 1;
    SCOPED_TRACE(name);
    FILE* p = ::popen(("sox '" + entry.path().string() + "' -t s16 -").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::int16_t> words;
    std::int16_t buf[4096];
    while (std::size_t n = std::fread(buf, 2, 4096, p)) words.insert(words.end(), buf, buf + n);
    ::pclose(p);
    const auto& waveEntry = sf->waveForSample(std::size_t(index));
    if (waveEntry.channels != 1) continue;
    auto wave = sf->loadWave(waveEntry, d);
    ASSERT_EQ(wave->info().frames, words.size());
    const auto data = wave->source()->read(0, wave->info().frames);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < words.size(); ++i) differ += data.channel(0)[i] != float(words[i]) / 32768.0f;
    EXPECT_EQ(differ, 0u);
    ++compared;
  }
  EXPECT_GE(compared, 5u);
}

// Every 16-bit field of the preset lists set to 0, 1, odd, the largest and past the end: each
// copy converts or fails with an exception.
TEST(SoundFontConversion, ExtremeFieldsFailCleanly) {
  const Bytes good =
      onePreset({{{43, range(0, 60)}, {54, 1}, {0, 5}, {53, 0}}, {{53, 2}}, {{36, 10}}}, {{8, 100}, {44, range(10, 100)}}).file();
  const std::size_t from = good.find("phdr");
  const std::size_t to = good.find("shdr");
  ASSERT_NE(from, Bytes::npos);
  Files f;
  int converted = 0, refused = 0;
  for (std::size_t at = from + 8; at + 1 < to; at += 2) {
    for (unsigned v : {0u, 1u, 3u, 0x7FFFu, 0xFFFFu, 200u}) {
      Bytes b = good;
      b[at] = char(v & 0xFF);
      b[at + 1] = char(v >> 8);
      try {
        auto sf = std::make_shared<SoundFont>(f.write(b));
        Delegate d;
        sf->loadBank(d);
        ++converted;
      } catch (const std::exception&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
}
