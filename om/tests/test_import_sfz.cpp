// SFZ instruments into programs: the clamped text readers as a case table, the inheritance of
// global, group and region levels, play ranges and loops on sox-made waves, the opcode table's
// edge cases, and a seeded loop of random opcode lines.
#include <om/import/delegate.h>
#include <om/import/readers.h>
#include <om/import/sfz.h>
#include <om/loader/loader.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/keytext.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include <sys/stat.h>

using namespace OM;

namespace {

// Stands in for the loader so that the format can be tested by itself. A sample name is looked up
// in `folder` alone, and a name with no file there gives an empty LoadResult, which the importer
// turns into its "Could not load sample" error. The palette stays empty, so groups take the
// built-in colours.
struct Delegate : Import::LoadingDelegate {
  std::string folder;
  // Mutable because the interface hands out the bank, and records search paths, through const
  // methods.
  mutable Bank target;
  Settings::Palette palette;
  // Paths are recorded in the order they arrive and loadItem does not consult them. They add up
  // over all loads made with one delegate, so a test that counts them must allow for its earlier
  // loads.
  mutable std::vector<std::string> searchPaths;
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  LoadResult loadItem(Bank::Item, const Source& source) const override {
    // std::get throws std::bad_variant_access if the source holds anything but a string, so this
    // delegate serves named samples and not other kinds of source.
    const std::string file = folder + "/" + std::get<std::string>(source);
    if (!std::filesystem::exists(file)) return {};
    return Wave::create(KVLib::URL::fromPath(file), *context);
  }
  WaveContext& waveContext() const override { return *context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  void addSearchPath(const std::string& f) const override { searchPaths.push_back(f); }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

// Each test gets a fresh fixture object, and with it a fresh delegate. The wave lengths set up
// here are the numbers that the expected ranges and loops rest on.
class SFZ : public ModelTest::Waves {
protected:
  // The base set-up comes first, since the waves and `dir` are used right after it. a.wav has 500
  // frames and long.wav 4000: an offset of 1000 is therefore past the end of the one and inside
  // the other.
  void SetUp() override {
    ModelTest::Waves::SetUp();
    soxWave("a", 500);
    soxWave("long", 4000);
    delegate.folder = dir.string();
  }
  // Writes the text to x.sfz, replacing the one of the call before, and imports it. Exceptions of
  // the importer pass through to the caller, which errorOf relies on. Alternative 3 of the result
  // is the program; any other alternative makes std::get throw and so fails the test.
  KVLib::Ref<Program> load(const std::string& text) {
    writeFile("x.sfz", text);
    const LoadResult r = format.load(KVLib::URL::fromPath(path("x.sfz")), delegate);
    return std::get<3>(r);
  }
  // Flattens the groups in order, so the index of a region here need not be its place in the text
  // once regions are spread over several groups. The pointers are borrowed from the program: keep
  // its Ref while using them, or finish within the same full expression.
  static std::vector<Region*> regions(const Program& p) {
    std::vector<Region*> out;
    for (const auto& g : p.groups)
      for (const auto& r : g->regions) out.push_back(r.get());
    return out;
  }
  // The count is an EXPECT because gtest's ASSERT macros need a function returning void. With no
  // group at all, at(0) then throws and ends the test instead of reading past the vector. The
  // reference lives as long as the program, so `onlyGroup(*one(...)).fine` is fine within one
  // expression, but keeping the reference needs a named Ref.
  static Group& onlyGroup(const Program& p) {
    EXPECT_EQ(p.groups.size(), 1u);
    return *p.groups.at(0);
  }
  // What a region's voice gets of a shape value: the group's shape plus the region's offsets.
  template <typename Shape, typename Offset>
  static float effective(const Program& p, Shape shape, Offset offset) {
    // Looks at the first region of the first group. A region without offsets plays the shared
    // shape unchanged, so a null pointer counts as 0. Tests that use this sum need not know
    // whether the importer put a value into the shape or into the offset.
    const Group& g = *p.groups.at(0);
    const Region& r = *g.regions.at(0);
    return float(shape(*g.sound)) + (r.offsets() ? float(offset(*r.offsets())) : 0.0f);
  }
  const SFZFormat format;
  Delegate delegate;
};

// Returns the message of the exception, or an empty string when nothing is thrown, so that
// comparing with an expected message also fails if the call succeeds. Exceptions not derived from
// std::exception pass through.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

} // namespace

TEST(ImportReaders, ClampInTheWideDomain) {
  // Note names are read under this display setting: with 0, c-1 is key 0 and c#4 is 12 * (4 + 1) +
  // 1 = 61. The scope has to outlive the reads below.
  KVPlug::KeyDisplayScope scope(0);
  using namespace OM::Import;
  // In midi7 and byte127 a -1 means that the reader must throw; in optKey it is the value returned
  // for "no key". seq is not checked in rows where byte127 throws. The readers differ in their
  // number bases: "010" is 10 to readMidi7 but octal 8 to readByte127, and "0x10" stops at the x
  // and gives 0 in the one but 16 in the other.
  const struct {
    const char* text;
    int note, midi7, byte127, seq, optKey;
  } ints[] = {
      {"60", 60, 60, 60, 60, 60},       {"200", 127, 127, 127, 100, 127}, {"300", 127, 127, 127, 100, 127},
      {"-5", 0, 0, 0, 0, 0},            {"0x10", 0, 0, 16, 16, 0},         {"010", 10, 10, 8, 8, 10},
      {"c#4", 61, -1, -1, -1, 61},      {"Db4", 61, -1, -1, -1, 61},      {"c-1", 0, -1, -1, -1, 0},
      {"E#3", 0, -1, -1, -1, -1},       {"no", 0, -1, -1, -1, -1},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    // A name that is no note, such as "E#3" or "no", gives key 0 here, while readOptKey gives -1
    // for the same text.
    EXPECT_EQ(readMidiNote(c.text), c.note);
    if (c.midi7 >= 0) EXPECT_EQ(readMidi7(c.text), c.midi7);
    else EXPECT_THROW(readMidi7(c.text), KVLib::bad_lexical_cast);
    if (c.byte127 >= 0) {
      EXPECT_EQ(readByte127(c.text), c.byte127);
      EXPECT_EQ(readSeqCount(c.text), c.seq);
    } else {
      EXPECT_THROW(readByte127(c.text), KVLib::bad_lexical_cast);
    }
    EXPECT_EQ(readOptKey(c.text), c.optKey);
  }
  EXPECT_THROW(readMidiNote(""), KVLib::bad_lexical_cast);
  EXPECT_EQ(readMidi7(""), 0);
  EXPECT_EQ(readOptKey(""), -1);
  EXPECT_EQ(readCents1200("5000"), 1200);
  // The k multiplies by 1000. The two lines after this one pin the limits of the range, 20 and
  // 20000.
  EXPECT_EQ(readCutoff("2kHz"), 2000);
  EXPECT_EQ(readCutoff("5"), 20);
  EXPECT_EQ(readCutoff("30000"), 20000);
  EXPECT_FLOAT_EQ(readRate("700"), 500.0f);
  EXPECT_FLOAT_EQ(readGain("0"), 1.0f);
  EXPECT_FLOAT_EQ(readGain("-inf"), 0.0f);
  // 40 dB would be a factor of 10^(40/20) = 100; the result stops at 64. 6 dB gives 10^(6/20),
  // about 1.995, and -inf dB is a factor of 0.
  EXPECT_FLOAT_EQ(readGain("40"), 64.0f);
  EXPECT_NEAR(readGain("6"), 1.995f, 1e-3);
  EXPECT_FLOAT_EQ(readUnit01("1.5"), 1.0f);
  EXPECT_FLOAT_EQ(readClamped("+50", 0, 100), 50.0f);
  EXPECT_FLOAT_EQ(readClamped("150", 0, 100), 100.0f);
  EXPECT_THROW(readClamped("abc", 0, 100), std::invalid_argument);
  // Seconds come back as milliseconds, so 0.25 is 250. 200 seconds would be 200000 and are cut to
  // the limit of 100000.
  EXPECT_FLOAT_EQ(readSeconds("200"), 100000.0f);
  EXPECT_FLOAT_EQ(readSeconds("0.25"), 250.0f);
}

TEST_F(SFZ, LevelsInheritAsTheFormatSays) {
  // Without headers every opcode is ignored.
  EXPECT_TRUE(load("sample=a.wav volume=-6\n")->groups.empty());
  // An unknown header ends the region before it; its opcodes go nowhere.
  {
    // Had the -3 dB reached the region's group, its volume would be about 0.708 instead of 1.
    auto p = load("<region> sample=a.wav\n<master> volume=-3\n");
    EXPECT_FLOAT_EQ(onlyGroup(*p).volume, 1.0f);
  }
  // Regions before any group copy "Group 0"; a global level reaches them only through a group.
  {
    auto p = load("<global> cutoff=500\n<region> sample=a.wav\n<region> sample=a.wav lokey=70\n");
    EXPECT_EQ(regions(*p).size(), 2u);
    // 20000 shows that the global cutoff of 500 did not arrive. With a `<group>` header in
    // between, as in the next load, it does.
    EXPECT_EQ(onlyGroup(*p).sound->filter1.cutoff, 20000);
    EXPECT_EQ(onlyGroup(*p).name, "Group 1");
    auto q = load("<global> cutoff=500\n<group>\n<region> sample=a.wav\n");
    EXPECT_EQ(onlyGroup(*q).sound->filter1.cutoff, 500);
  }
  // Two regions under one group: one group, its volume; the second's release as an offset of the
  // one shared shape.
  {
    // The first region sets nothing of its own and so plays the shared shape as it is. For the
    // second, the release of 2 seconds is 2000 ms, and its offset is 2000 less the shape's own
    // release, so that shape and offset add up to what the file asked for.
    auto p = load("<group> volume=-6\n<region> sample=a.wav\n<region> sample=a.wav ampeg_release=2\n");
    Group& g = onlyGroup(*p);
    // Must be fatal, because both regions are indexed below.
    ASSERT_EQ(g.regions.size(), 2u);
    EXPECT_NEAR(g.volume, std::pow(10.0f, -6.0f / 20), 1e-5);
    EXPECT_EQ(p->soundShapes.size(), 1u);
    EXPECT_EQ(g.sound, p->soundShapes[0]);
    EXPECT_EQ(p->soundShapes[0]->name, "Sound 1");
    EXPECT_FALSE(g.regions[0]->offsets());
    ASSERT_TRUE(g.regions[1]->offsets());
    EXPECT_FLOAT_EQ(g.regions[1]->offsets()->aeg.time[3], 2000.0f - g.sound->aeg.time[3]);
  }
  // Group settings that differ make groups of their own; key ranges do not.
  {
    // Pan is a setting of the group, so the first region gets a group to itself. The other two
    // differ in lokey alone, which is kept per region, and share the second group.
    auto p = load("<group>\n<region> sample=a.wav pan=50\n<region> sample=a.wav\n<region> sample=a.wav lokey=3\n");
    ASSERT_EQ(p->groups.size(), 2u);
    // Without a palette they take the built-in colours in turn.
    const auto builtin = builtinColours();
    // The first colour may be anywhere in the list. What is checked is that the second group takes
    // the one after it, going back to the front at the end of the list.
    const auto at = std::find(builtin.begin(), builtin.end(), p->groups[0]->color);
    ASSERT_NE(at, builtin.end());
    EXPECT_EQ(p->groups[1]->color, at + 1 == builtin.end() ? builtin.front() : *(at + 1));
  }
  EXPECT_EQ(onlyGroup(*load("<group> trigger=release\n<region> sample=a.wav\n")).playMode,
            OMEngine::Layer::PlayMode::Release);
  // Program bounds unite the regions'.
  {
    // Keys 60 to 64 and 70 to 72 give bounds of 60 to 72, although no region covers 65 to 69.
    // Velocities 0 to 127 and 10 to 127 give 0 to 127.
    auto p = load("<region> sample=a.wav lokey=60 hikey=64\n<region> sample=a.wav lokey=70 hikey=72 lovel=10\n");
    EXPECT_EQ(p->bounds.low.key, 60);
    EXPECT_EQ(p->bounds.high.key, 72);
    EXPECT_EQ(p->bounds.low.velocity, 0);
    EXPECT_EQ(p->bounds.high.velocity, 127);
  }
  // A sample that loads nothing fails naming it; a region without a sample is dropped.
  EXPECT_EQ(errorOf([&] { load("<region> sample=missing.wav\n"); }), "Could not load sample missing.wav");
  // The group made for the dropped region does not stay behind empty either.
  EXPECT_TRUE(load("<region> lokey=3\n")->groups.empty());
}

TEST_F(SFZ, PlayRangesAndLoops) {
  // rangeEnd 0 means that no range segment may exist. Equal start and end, as 500 and 500 for an
  // offset beyond the wave, mean that only the start is compared. The loop points have defaults so
  // that rows without a loop can leave them out.
  struct Case {
    const char* line;
    std::uint32_t rangeStart, rangeEnd;  // 0, 0: no range segment
    bool loop, release;
    std::uint32_t loopStart = 0, loopEnd = 0;
  };
  const Case cases[] = {
      {"sample=long.wav", 0, 0, false, false},
      {"sample=long.wav loop_mode=loop_sustain loop_start=100 loop_end=2000", 0, 0, true, false, 100, 2000},
      {"sample=long.wav loop_mode=loop_continuous loop_start=100 loop_end=2000", 0, 0, true, true, 100, 2000},
      {"sample=long.wav loopstart=100 loopend=200", 0, 0, true, true, 100, 200},
      // Loop points are kept inside the wave; a loop the clamp empties is none.
      {"sample=long.wav loop_start=100 loop_end=99999", 0, 0, true, true, 100, 4000},
      {"sample=a.wav loop_start=600 loop_end=700", 0, 0, false, false},
      {"sample=long.wav loop_mode=one_shot loop_start=1 loop_end=9", 0, 0, false, false},
      {"sample=a.wav offset=1000", 500, 500, false, false},
      {"sample=a.wav end=-1", 0, 500, false, false},
      {"sample=a.wav offset=100 end=300", 100, 300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto p = load(std::string("<region> ") + c.line + "\n");
    auto r = regions(*p);
    ASSERT_EQ(r.size(), 1u);
    // range(), loop() and release() are indices into this list of segments, with
    // Mapping::noSegment for none. They are therefore compared with its size before they are used
    // to index it.
    const auto& info = r[0]->wave()->info();
    if (c.rangeEnd == 0) {
      EXPECT_EQ(r[0]->range(), Mapping::noSegment);
    } else {
      ASSERT_LT(r[0]->range(), info.loops.size());
      EXPECT_EQ(info.loops[r[0]->range()].start, c.rangeStart);
      if (c.rangeStart != c.rangeEnd) {
        EXPECT_EQ(info.loops[r[0]->range()].end, c.rangeEnd);
      }
    }
    EXPECT_EQ(r[0]->loop() != Mapping::noSegment, c.loop);
    // A loop that goes on after the note's release also sets the release segment. That holds for
    // loop_continuous and for loop points given without a mode, while loop_sustain has a loop but
    // no release segment.
    EXPECT_EQ(r[0]->release() != Mapping::noSegment, c.release);
    if (c.loop) {
      ASSERT_LT(r[0]->loop(), info.loops.size());
      EXPECT_EQ(info.loops[r[0]->loop()].start, c.loopStart);
      EXPECT_EQ(info.loops[r[0]->loop()].end, c.loopEnd);
      EXPECT_EQ(info.loops[r[0]->loop()].mode, KVPlug::Wave::SegmentBase::Mode::Forward);
    }
  }
  // one_shot acts on the group's play mode as well as dropping the loop points, which the table
  // above covers.
  EXPECT_EQ(onlyGroup(*load("<region> sample=a.wav loop_mode=one_shot\n")).playMode,
            OMEngine::Layer::PlayMode::Oneshot);
}

TEST_F(SFZ, OpcodeTable) {
  KVPlug::KeyDisplayScope scope(0);
  // Loads one region on a.wav with the given opcodes and expects it to survive as the program's
  // one region. It returns the owning Ref, so the caller decides how long pointers into the
  // program stay valid. Errors of the importer pass through.
  auto one = [&](const std::string& opcodes) {
    auto p = load("<region> sample=a.wav " + opcodes + "\n");
    EXPECT_EQ(regions(*p).size(), 1u);
    return p;
  };
  // `key` sets the low key, the high key and the root, but explicit lokey and hikey win whichever
  // comes first. Here c4 and e4 give 60 to 64 and d4 leaves the root at 62.
  for (const char* order : {"lokey=c4 hikey=e4 key=d4", "key=d4 lokey=c4 hikey=e4"}) {
    SCOPED_TRACE(order);
    auto p = one(order);
    const Region& r = *regions(*p)[0];
    EXPECT_EQ(r.bounds().low.key, 60);
    EXPECT_EQ(r.bounds().high.key, 64);
    EXPECT_EQ(r.rootKey(), 62);
  }
  {
    auto p = one("key=d4");
    EXPECT_EQ(regions(*p)[0]->bounds().low.key, 62);
    EXPECT_EQ(regions(*p)[0]->bounds().high.key, 62);
  }
  {
    // on_locc without a controller number has no effect: the low end stays 64 and is not replaced
    // by 20. The source of controller 64 is 64 + 37 = 101, and controller 1 below is 38 by the
    // same sum.
    auto p = one("on_locc64=64 on_locc=20");
    const auto* ks = onlyGroup(*p).keySwitch();
    ASSERT_NE(ks, nullptr);
    EXPECT_TRUE(ks->enabled);
    EXPECT_EQ(ks->source, OMEngine::Modulation::Source(101));
    EXPECT_EQ(ks->rangeLo, 64);
  }
  {
    auto p = one("lochanaft=20 sw_last=c1 sw_lokey=no sw_hikey=d1");
    const auto* ks = onlyGroup(*p).keySwitch();
    EXPECT_EQ(ks->source, OMEngine::Modulation::Source(17));
    EXPECT_EQ(ks->rangeHi, 20);
    // sw_last names a single key, so both ends take it: c1 is 12 * (1 + 1) = 24. For sw_lokey,
    // "no" is a valid value that reads as -1, no key.
    EXPECT_EQ(ks->keyLoLast, 24);
    EXPECT_EQ(ks->keyHiLast, 24);
    EXPECT_EQ(ks->keyLo, -1);
    EXPECT_EQ(ks->keyHi, 26);
  }
  EXPECT_EQ(onlyGroup(*one("trigger=attack")).playMode, OMEngine::Layer::PlayMode::Normal);
  using Type = KVPlug::Filters::Biquad::Type;
  using Poles = KVPlug::Filters::Biquad::Poles;
  {
    auto p = one("fil_type=lpf_2p");
    EXPECT_EQ(onlyGroup(*p).sound->filter1.type, Type::LowPass);
    EXPECT_EQ(onlyGroup(*p).sound->filter1.slope, Poles::dB12);
    auto q = one("filtype=hpf_1p");
    EXPECT_EQ(onlyGroup(*q).sound->filter1.type, Type::HighPass);
    EXPECT_EQ(onlyGroup(*q).sound->filter1.slope, Poles::dB6);
    // A type that is well formed but has no counterpart switches the filter off without an error.
    // A malformed one such as "lpf", which lacks the pole count, throws.
    EXPECT_EQ(onlyGroup(*one("fil_type=pkf_2p")).sound->filter1.type, Type::Off);
  }
  EXPECT_EQ(errorOf([&] { one("fil_type=lpf"); }), "Invalid filter type : lpf");
  {
    // A cutoff without a filter type also switches the filter on, as a low pass.
    auto p = one("cutoff=2kHz");
    EXPECT_EQ(onlyGroup(*p).sound->filter1.cutoff, 2000);
    EXPECT_EQ(onlyGroup(*p).sound->filter1.type, Type::LowPass);
  }
  EXPECT_EQ(effective(*one("cutoff=30000"), [](auto& s) { return s.filter1.cutoff; },
                      [](auto& o) { return o.filter1.cutoff; }), 20000);
  EXPECT_NEAR(onlyGroup(*one("volume=6")).volume, 1.995f, 1e-3);
  // 60 dB would be a factor of 1000 and is held at 64.
  EXPECT_FLOAT_EQ(onlyGroup(*one("volume=60")).volume, 64.0f);
  EXPECT_FLOAT_EQ(effective(*one("ampeg_attack=200"), [](auto& s) { return s.aeg.time[0]; },
                            [](auto& o) { return o.aeg.time[0]; }), 100000.0f);
  // Clamped before narrowing: 300 is not 44, 200 is not 0.
  EXPECT_EQ(onlyGroup(*one("group=300")).chokeGroup, 127);
  EXPECT_EQ(regions(*one("lovel=200"))[0]->bounds().low.velocity, 127);
  EXPECT_EQ(onlyGroup(*one("locc64=200")).keySwitch()->rangeHi, 127);
  // A repeated transpose replaces the earlier one: a sum of 200 would have been cut to 127, not
  // left at 100.
  EXPECT_EQ(onlyGroup(*one("transpose=100 transpose=100")).coarse, 100);
  // Two semitones up are 200 cents; less 150 leaves 50, which is stored as coarse 0 and fine 50.
  EXPECT_EQ(onlyGroup(*one("transpose=2 tune=-150")).coarse, 0);
  EXPECT_EQ(onlyGroup(*one("transpose=2 tune=-150")).fine, 50);
  EXPECT_EQ(onlyGroup(*one("transpose=100")).coarse, 100);
  EXPECT_EQ(onlyGroup(*one("transpose=-300")).coarse, -127);
  // The tune's cents and the transpose add up in either order; a later tune, also one of the
  // region over its group's, replaces the earlier one.
  const struct {
    // The total in cents is split into the nearest semitone and a rest within 50 cents. tune=80
    // with transpose=2 is 280 cents, hence 3 semitones less 20 cents; -80 with transpose=1 is 20
    // cents, hence 0 and 20. A total beyond the range ends at 127 and 50. Rows are whole lines
    // with their headers, since some need a group level.
    const char* text;
    int coarse, fine;
  } tunes[] = {
      {"<region> sample=a.wav tune=80 transpose=2", 3, -20},
      {"<region> sample=a.wav transpose=2 tune=80", 3, -20},
      {"<region> sample=a.wav tune=80 tune=30", 0, 30},
      {"<group> tune=80 <region> sample=a.wav tune=10", 0, 10},
      {"<group> tune=-80 transpose=1 <region> sample=a.wav", 0, 20},
      {"<region> sample=a.wav tune=999999 transpose=100", 127, 50},
  };
  for (const auto& t : tunes) {
    SCOPED_TRACE(t.text);
    const auto p = load(std::string(t.text) + "\n");
    const Group& g = onlyGroup(*p);
    EXPECT_EQ(g.coarse, t.coarse);
    EXPECT_EQ(g.fine, t.fine);
  }
  // Seconds as numbers.
  EXPECT_FLOAT_EQ(effective(*one("delay=0.5"), [](auto& s) { return s.delay; }, [](auto& o) { return o.delay; }), 500.0f);
  {
    // A depth that makes the row active turns SEQ1 into a smooth sine of 32 steps.
    using Interpolation = KVPlug::Modulation::Seq::StepInterpolation;
    const std::vector<std::int8_t> sine = {0,    24,   48,   70,   89,   105,  117,  124,  127,  124,  117,
                                           105,  89,   70,   48,   24,   0,    -24,  -48,  -70,  -89,  -105,
                                           -117, -124, -127, -124, -117, -105, -89,  -70,  -48,  -24};
    // The expected values of the unshaped case come from a newly built SoundParams, so this test
    // does not repeat the sequencer's defaults and keeps working when they change.
    const auto untouched = OM::SoundParams("").seq[0];
    struct Case {
      const char* opcodes;
      float amount;
      bool reshaped;
    };
    // Zero depth must leave the sequencer as it was. The sign does not matter for the reshaping:
    // -5000 is cut to -1200 and still makes the row active.
    const Case cases[] = {{"amplfo_depth=0", 0, false},
                          {"amplfo_depth=300", 300, true},
                          {"amplfo_depth=-5000", -1200, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.opcodes);
      auto p = one(c.opcodes);
      const auto& sound = *onlyGroup(*p).sound;
      EXPECT_FLOAT_EQ(sound.modulation[7].amount, c.amount);
      const auto& seq = sound.seq[0];
      EXPECT_EQ(seq.stepInterpolation, c.reshaped ? Interpolation::Smooth : untouched.stepInterpolation);
      EXPECT_EQ(seq.steps.steps.values, c.reshaped ? sine : untouched.steps.steps.values);
    }
  }
  {
    // Each of the slot opcodes takes E[8] while its source is "--": the last one stays.
    auto p = one("delay_random=1 delay_cc1=2");
    // Both opcodes want this one row. delay_cc1 comes last and wins: its source is controller 1,
    // and its 2 seconds are stored as 2000 ms.
    const auto& e = onlyGroup(*p).sound->modulation[8];
    EXPECT_EQ(e.destination, OMEngine::Modulation::Dest::Delay);
    EXPECT_EQ(e.via, OMEngine::Modulation::Source(38));
    EXPECT_FLOAT_EQ(e.amountVia, 2000.0f);
    EXPECT_TRUE(e.additive);
  }
  {
    // 44100 frames after the wave's start are one second.
    auto p = one("offset_random=22050");
    const auto& e = onlyGroup(*p).sound->modulation[8];
    EXPECT_EQ(e.destination, OMEngine::Modulation::Dest::Start);
    // 22050 frames / 44100 = 0.5 seconds, stored as 500 ms.
    EXPECT_FLOAT_EQ(e.amountVia, 500.0f);
  }
  EXPECT_FLOAT_EQ(onlyGroup(*one("pitch_veltrack=20000")).sound->modulation[6].amount, 9600.0f);
  EXPECT_EQ(onlyGroup(*one("pitch_keytrack=50")).scale, 50);
  // Text that is no number, or a number too large for the conversion itself, is an error and not a
  // value to clamp: transpose=-300 above fits an int and is cut to -127, while 99999999999 does
  // not fit and throws. The messages are compared whole.
  EXPECT_EQ(errorOf([&] { one("offset=abc"); }), "invalid stoul argument");
  EXPECT_EQ(errorOf([&] { one("transpose=99999999999"); }), "stoi argument out of range");
  // An existing folder beside the file is a search path.
  std::filesystem::create_directories(dir / "samples");
  // The folder has to exist before the load, since a missing one is not added. The backslash in
  // the file must not end up in the folder's name. equivalent() compares what the paths lead to,
  // so their spelling may differ.
  one("default_path=samples\\");
  ASSERT_EQ(delegate.searchPaths.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(delegate.searchPaths[0], dir / "samples"));
  one("default_path=nowhere");
  // Still 1 and not 0, because the delegate keeps the path recorded by the load before.
  EXPECT_EQ(delegate.searchPaths.size(), 1u);
}

TEST_F(SFZ, RandomOpcodeLinesFailCleanly) {
  // Besides ordinary opcodes the names include one without its controller number (hicc), one with
  // a number far out of range (on_hicc300) and one that does not exist. The values mix good ones
  // with limits, overflows, nan and infinity, and are paired without regard to what the opcode
  // expects.
  const char* names[] = {"sample", "lokey", "hikey", "key", "lovel", "hivel", "trigger", "group", "lorand", "seq_length",
                         "sw_lokey", "sw_last", "lobend", "on_locc7", "on_hicc300", "delay", "offset", "end",
                         "loop_mode", "loopstart", "loopend", "transpose", "tune", "pitch_keycenter", "bend_up",
                         "pitcheg_sustain", "fil_type", "cutoff", "resonance", "fil_veltrack", "volume", "pan",
                         "ampeg_release", "amplfo_depth", "default_path", "locc1", "hicc", "delay_cc7", "offset_cc3",
                         "offset_random", "unknown"};
  const char* values[] = {"a.wav", "long.wav", "-1", "0", "127", "128", "99999999999", "c4", "x", "", "lpf_2p",
                          "1e30", "-1e30", "nan", "0x7f", "loop_sustain", "release", "no", "2kHz", "-inf"};
  // The seed is fixed, so a failing text turns up again when the same build is run again.
  std::mt19937 rng(122);
  int loaded = 0;
  for (int n = 0; n < 300; ++n) {
    std::string text;
    for (int l = 0; l < 3; ++l) {
      text += (rng() % 3 == 0) ? "<group> " : "<region> sample=a.wav ";
      for (int k = 0; k < 2; ++k)
        text += std::string(names[rng() % std::size(names)]) + "=" + values[rng() % std::size(values)] + " ";
      text += "\n";
    }
    // A text may load or throw a std::exception; both count as passing. Another kind of exception,
    // or a crash, fails the test. The try is inside the loop so that one rejected text does not
    // end the run.
    try {
      load(text);
      ++loaded;
    } catch (const std::exception&) {
    }
  }
  // Without this the test would pass even if the importer rejected every text.
  EXPECT_GT(loaded, 0);
}

// Through the loader: samples resolve beside the instrument, and a sample that is no regular
// file (a FIFO would block the load) fails at once.
TEST_F(SFZ, ThroughTheLoader) {
  writeFile("x.sfz", "<region> sample=a.wav\n<region> sample=long.wav lokey=70\n");
  Bank target;
  // A real Loader takes the place of the fixture's delegate here, so the search for samples beside
  // the instrument and the filling of the bank are covered too.
  Loader loader(std::nullopt, target, {}, *delegate.context, {}, *LoadFilter::loadNothing, *FindMissing::findNothing);
  const LoadResult r = loader.loadItem(Bank::Item::Program, KVLib::URL::fromPath(path("x.sfz")));
  // Index 3 is the program. The check is fatal because std::get<3> below would throw on any other
  // alternative.
  ASSERT_EQ(r.index(), 3u);
  EXPECT_EQ(regions(*std::get<3>(r)).size(), 2u);
  EXPECT_EQ(target.programs.size(), 1u);
  // The samples the instrument refers to are entered in the bank along with the program.
  EXPECT_EQ(target.waves.size(), 2u);

  const std::string fifo = path("pipe.wav");
  // Fatal, because without the pipe the load would fail for another reason, a missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeFile("y.sfz", "<region> sample=pipe.wav\n");
  // A second bank and loader keep this load apart from the one above. The error has to name the
  // resolved path of the pipe, not the bare name used in the instrument.
  Bank other;
  Loader second(std::nullopt, other, {}, *delegate.context, {}, *LoadFilter::loadNothing, *FindMissing::findNothing);
  EXPECT_EQ(errorOf([&] { second.loadItem(Bank::Item::Program, KVLib::URL::fromPath(path("y.sfz"))); }),
            "Not a regular file: " + fifo);
}
