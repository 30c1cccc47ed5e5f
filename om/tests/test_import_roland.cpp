// The Roland ROM format over dumps built here: samples decoded into waves (tuning, loops, the
// sine within the encoding's step), patches and rhythm sets into programs (tones and drum notes,
// multisample zones and velocity layers, the conversion rules and their rows), the browsing tree
// and its URLs, whole dumps as banks, and damaged dumps.
#include <om/import/delegate.h>
#include <om/import/roland.h>
#include <om/model/performance.h>
#include <om/model/programslot.h>

#include "rolandimage.h"

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvplug/wave/file.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>

using namespace OM;
using namespace romtest;
using KVLib::URL;
namespace R = OM::Import::Roland;
namespace M = OMEngine::Modulation;

namespace {

// Sample addresses advance by one per frame, so a loop point in a record is sineStart plus a frame
// number. The expectations below use the same two constants as the dump.
constexpr std::uint32_t sineStart = 0x10000, sineFrames = 4000;

using Tone = std::array<std::uint8_t, 84>;
using Note = std::array<std::uint8_t, 44>;

// A tone that plays one of the dump's own waves. Bit 7 of byte 0 makes it active and bit 0 picks
// the card's waves; 0x80 alone would mean the instrument's internal ones. An all-zero tone is
// therefore silent and yields no group.
Tone tone(std::uint8_t wave) {
  Tone t{};
  t[0] = 0x81;
  t[1] = wave;
  t[0x28] = 5;  // key follow 0
  t[0x36] = 5;
  return t;
}

// The JV-80 dump of the sample layer with three waves, two patches and one rhythm set.
Bytes dump(const std::vector<std::array<Tone, 4>>& patches = {}, const std::vector<Note>& notes = {},
           std::uint8_t common12 = 0) {
  // Lays out the tables by hand: wave records of 60 bytes from 0x9100, patches of 362 bytes from
  // 0x9200 and drum notes of 44 bytes from 0xA000. The 3584 bytes between the last two hold at
  // most nine patches; a tenth would run into the drum notes. The result is still plain and has to
  // pass through scramble() before it is written.
  Bytes d = jv80(sineStart, sineFrames);
  be16(d, 0x62, 3);  // a third wave: zones (59, 0), (59, 1), (127, 2)
  put(d, 0x9100 + 120, "LAYERS      ");
  // Each zone stores only its highest key. Two zones ending at the same key share the key range
  // and become velocity layers, which is what 59, 59, 127 sets up.
  d[0x9100 + 120 + 12] = 59;
  d[0x9100 + 120 + 13] = 59;
  d[0x9100 + 120 + 14] = 127;
  be16(d, 0x9100 + 120 + 28, 0);
  be16(d, 0x9100 + 120 + 30, 1);
  be16(d, 0x9100 + 120 + 32, 2);
  be16(d, 0x66, std::uint32_t(patches.size()));
  for (std::size_t p = 0; p < patches.size(); ++p) {
    const std::size_t at = 0x9200 + 362 * p;
    // The name field is 12 bytes and is padded on both sides, so that the loaded name "PATCH 0"
    // also shows the trimming.
    put(d, at, "  PATCH " + std::to_string(p) + "   ");
    d[at + 0x0C] = common12;
    // The four tones follow a common block of 26 bytes: 26 + 4 * 84 = 362, the size of a patch.
    for (int t = 0; t < 4; ++t) std::memcpy(&d[at + 26 + 84 * std::size_t(t)], patches[p][std::size_t(t)].data(), 84);
  }
  // All notes belong to a single rhythm set, and without notes the count is 0, so no kit appears
  // among the presets.
  be16(d, 0x68, notes.empty() ? 0 : 1);
  be32(d, 0x90, 0xA000);
  for (std::size_t n = 0; n < notes.size(); ++n) std::memcpy(&d[0xA000 + 44 * n], notes[n].data(), 44);
  return d;
}

// A delegate that, beyond the bank and context, keeps a cache of loaded items. One delegate stands
// for one load: a sample asked for twice through it comes back as the same wave object, while a
// new delegate starts with nothing cached. The cache and bank are mutable since the interface is
// const.
class Delegate : public OM::Import::LoadingDelegate {
public:
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return *m_context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  // Beside the referring file, as the loader resolves names.
  URL resolve(const URL& base, const std::string& name) const override {
    return URL::fromPath((fs::path(base.localPath()).parent_path() / name).string());
  }
  // An empty reference means not cached yet. The owner is compared by address only, so the key is
  // unique just within one owner.
  KVLib::Ref<KVPlug::SoundItem> cachedItem(const void* owner, std::uint64_t key) const override {
    auto it = items.find({owner, key});
    return it == items.end() ? KVLib::Ref<KVPlug::SoundItem>() : it->second;
  }
  void cacheItem(const void* owner, KVLib::Ref<KVPlug::SoundItem>&& item, std::uint64_t key) const override {
    items[{owner, key}] = std::move(item);
  }
  mutable Bank target;
  Settings::Palette palette;
  mutable std::map<std::pair<const void*, std::uint64_t>, KVLib::Ref<KVPlug::SoundItem>> items;

private:
  KVLib::Ref<WaveContext> m_context = KVLib::makeRef<DefaultContext>();
};

// An empty string means that f did not throw.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The item URL's common part, to which the tests append a section and an index, such as
// "?samples#0" or "?presets#2".
std::string base(const std::string& file) { return "rrom://" + std::string(URL::fromPath(file).path()); }

// Loads a preset by its index, where patches come first and rhythm sets follow: with two patches,
// index 2 is the first kit. A result that is no program makes std::get throw, which fails the
// test.
KVLib::Ref<Program> programOf(const std::string& file, int index, const Delegate& d) {
  R::VFS::Provider format;
  return std::get<KVLib::Ref<Program>>(format.load(URL(base(file) + "?presets#" + std::to_string(index)), d));
}

} // namespace

TEST(RolandFormat, SampleWaves) {
  Dumps dumps;
  Bytes d = dump();
  const std::string file = dumps.write(scramble(d), "card.bin");
  R::VFS::Provider format;
  // Held to the end of the test, so the loads below work while the image is alive; finding the
  // same file again meanwhile gives the same object, as the last test checks.
  auto image = R::RomImage::find(URL::fromPath(file));
  Delegate del;
  auto wave = std::get<KVLib::Ref<Wave>>(format.load(URL(base(file) + "?samples#0"), del));
  EXPECT_EQ(wave->name(), "STRINGS 0002");  // the first wave using it names it
  EXPECT_EQ(wave->info().frames, sineFrames);
  EXPECT_EQ(wave->info().sampleRate, 32000u);
  EXPECT_EQ(wave->info().rootKey, 60);
  EXPECT_EQ(wave->info().fineTune, -1);
  EXPECT_EQ(wave->info().format, 0x4450434Du);
  // Loop points are counted in frames from the start of the sample, not as ROM addresses: the
  // second half of the sine, from 2000 to 4000.
  EXPECT_EQ(wave->info().loops,
            (std::vector<KVPlug::Wave::Segment>{{"loop", sineFrames / 2, sineFrames, KVPlug::Wave::SegmentBase::Mode::Forward}}));
  EXPECT_FALSE(wave->source()->isStreamable());
  EXPECT_EQ(wave->url().parameters(), "name=STRINGS%200002");
  const auto data = wave->source()->read(0, sineFrames);
  // Keeps only the largest deviation from the ideal 440 Hz sine at half scale, so one check covers
  // all 4000 frames and reports one number.
  double worst = 0;
  for (std::uint32_t k = 0; k < sineFrames; ++k)
    worst = std::max(worst, std::fabs(data[0][k] - 0.5 * std::sin(2 * M_PI * 440 * k / 32000.0)));
  EXPECT_LT(worst, 1e-3);
  // Once per load.
  EXPECT_EQ(std::get<KVLib::Ref<Wave>>(format.load(URL(base(file) + "?samples#0"), del)).get(), wave.get());
  // The dump has samples 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(messageOf([&] { format.load(URL(base(file) + "?samples#3"), del); }), "Invalid sample: 3");

  // Loop modes and a loop that starts at the end.
  const struct {
    // Modes 0, 1, 4 and 6 loop and the others do not. The last case uses the looping mode 0 but
    // starts the loop at the end of the sample, where it has no length, so no loop may be kept.
    std::uint8_t mode;
    std::uint32_t loopStart;
    std::optional<KVPlug::Wave::SegmentBase::Mode> expected;
  } cases[] = {
      {0, 10, KVPlug::Wave::SegmentBase::Mode::Forward}, {1, 10, KVPlug::Wave::SegmentBase::Mode::Bidirectional},
      {4, 10, KVPlug::Wave::SegmentBase::Mode::Backward}, {6, 10, KVPlug::Wave::SegmentBase::Mode::Backward},
      {2, 10, std::nullopt}, {3, 10, std::nullopt}, {5, 10, std::nullopt}, {7, 10, std::nullopt},
      {0, sineFrames, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // Each case patches its own copy of the plain dump and scrambles it afterwards; the bytes
    // could not be set by these offsets once scrambled.
    Bytes v = d;
    // The loop start is stored as an absolute 24-bit address: frame 10 is 0x10000 + 10 = 0x1000A.
    be24(v, 0x9000 + 4, sineStart + c.loopStart);
    v[0x9000 + 12] = c.mode;
    // With 1024 in both tuning words the sample is in tune: the fine tune becomes 0 here, against
    // -1 for the untouched dump.
    be16(v, 0x9000 + 14, 1024);
    be16(v, 0x9000 + 16, 1024);
    // Numbered by a counter and not by mode, because mode 0 occurs twice and the files must not
    // replace each other.
    const std::string f = dumps.write(scramble(v), "loops" + std::to_string(n++) + ".bin");
    // A new cache for each file. Cached items are keyed by an owner's address, and an address can
    // be used again once its owner is gone.
    Delegate fresh;
    auto w = std::get<KVLib::Ref<Wave>>(format.load(URL(base(f) + "?samples#0"), fresh));
    EXPECT_EQ(w->info().fineTune, 0);
    EXPECT_EQ(w->info().rootKey, 60);
    // Asserted, not just expected, because the next check reads loops[0].
    ASSERT_EQ(w->info().loops.size(), c.expected ? 1u : 0u);
    if (c.expected) {
      EXPECT_EQ(w->info().loops[0].mode, *c.expected);
    }
  }
}

TEST(RolandFormat, ConversionRules) {
  // The last argument changes the result for the same code: code 18 gives 10 per step with 0, but
  // table values with 6 and 7.
  EXPECT_FLOAT_EQ(R::convertAmount(1, 15, 0), 2.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(4, 0, 0), -2.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(18, 5, 2), 6000.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(18, 30, 3), 14400.0f);
  // Depth 30 lies halfway between two table entries, 0 and 52.6, so it is interpolated to 26.3 and
  // then rounded to 26.
  EXPECT_FLOAT_EQ(R::convertAmount(18, 30, 6), std::round(0.5f * 52.6f + 0.5f * 0));
  EXPECT_FLOAT_EQ(R::convertAmount(18, 60, 7), 53.0f);  // 52.6 rounded
  EXPECT_FLOAT_EQ(R::convertAmount(18, 7, 0), 70.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(3, 63, 6), 5.0f);    // 4.89 rounded
  EXPECT_FLOAT_EQ(R::convertAmount(3, 127, 0), 1.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(30, 63, 0), 4800.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(30, -63, 0), -4800.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(31, 40, 0), 0.0f);
  // The curve is applied to the magnitude and the sign of the depth is put back afterwards, giving
  // about -1430.
  EXPECT_NEAR(R::convertAmount(8, -10, 0), -std::exp2(246 * 0.05494505) * 0.122, 1e-2);
  // Past the tables: the nearest entry, never outside them.
  EXPECT_FLOAT_EQ(R::convertAmount(18, -128, 6), 0.0f);
  EXPECT_FLOAT_EQ(R::convertAmount(3, -128, 7), 0.0f);

  OM::Group g("G");
  SoundParams s("S");
  // Starts from zero, and the bytes left at zero count too: a key-follow byte of 0 is a real
  // setting, not "off", and accounts for the last row expected below.
  Tone t{};
  t[0x34] = 0;     // cutoff 431 Hz
  t[0x44] = 64;    // pan just right of centre, not random
  t[0x4A] = 15;    // attack 62.8125 ms
  t[0x4C] = 16;    // decay 1 about 147.45 ms
  t[0x50] = 255;   // release clamped
  t[0x25] = 0x80;  // coarse -128 becomes -127
  t[0x26] = 100;   // fine beyond +-50 cents: a semitone up
  t[0x28] = 12;    // key follow 100
  t[0x2B] = 0;     // a pitch-envelope depth of 0 keeps no row
  t[0x02] = 0x83;  // pitch LFO of depth 3
  std::array<std::uint8_t, 26> common{};
  common[0x17] = 2;
  R::convertTone(common.data(), t.data(), g, s);
  EXPECT_EQ(s.filter1.cutoff, 431);
  // 64 is half a step right of the true centre 63.5, and 0.5 / 63.5 is about 0.0079.
  EXPECT_NEAR(s.pan, 0.0079f, 1e-4);
  EXPECT_FLOAT_EQ(s.aeg.time[SoundParams::Aeg::Attack], 62.8125f);
  EXPECT_NEAR(s.aeg.time[SoundParams::Aeg::Decay1], 147.45f, 0.01f);
  EXPECT_FLOAT_EQ(s.aeg.time[SoundParams::Aeg::Release], 100000.0f);
  // The coarse tune is first limited to -127, then the 100 cents of fine tune carry one whole
  // semitone over: -127 + 1 = -126, leaving 0 cents.
  EXPECT_EQ(g.coarse, -126);
  EXPECT_EQ(g.fine, 0);
  EXPECT_EQ(g.scale, 100);
  EXPECT_EQ(s.lfo[0].type, KVPlug::Modulation::LFO::Type::Sawtooth);
  // Only active rows are gathered, in their stored order. The comparison is exact, so a row left
  // over from the pitch envelope of depth 0 would fail it just as a missing one would.
  std::vector<std::pair<std::string, M::Dest>> rows;
  for (const auto& e : s.modulation)
    if (e.isActive()) rows.emplace_back(M::sourceName(e.source), e.destination);
  const std::vector<std::pair<std::string, M::Dest>> expected = {
      {"Pitchbend", M::Dest::Pitch}, {"LFO1", M::Dest::Pitch}, {"Key", M::Dest::Lfo1Rate},
      {"Key", M::Dest::Filter1Freq}};  // filter key follow -100 %
  EXPECT_EQ(rows, expected);

  Tone random{};
  // One step above the fixed pan of the previous tone. The position stays at 0 and the movement
  // comes from a frozen SEQ3 row, fed by the 64 step values checked below.
  random[0x44] = 65;
  random[0x34] = 127;
  SoundParams r("R");
  OM::Group rg("G");
  R::convertTone(common.data(), random.data(), rg, r);
  EXPECT_EQ(r.pan, 0.0f);
  EXPECT_EQ(r.filter1.cutoff, 20000);
  bool randomPan = false;
  for (const auto& e : r.modulation) randomPan |= M::sourceName(e.source) == "SEQ3" && e.destination == M::Dest::Pan && e.frozen;
  EXPECT_TRUE(randomPan);
  EXPECT_EQ(r.seq[2].steps.steps.values.size(), 64u);

  // Controller code 3 (Filter 1 Res): alone it adds the raw depth.
  Tone wheel{};
  // With 5 in both key-follow bytes no key row is expected ahead of the controller's, so that its
  // row can be read by a fixed position: index 1.
  wheel[0x28] = 5;
  wheel[0x36] = 5;
  // Byte 5 selects the destination and byte 7 the depth, which arrives unscaled as 20.0.
  wheel[0x05] = 3;
  wheel[0x07] = 20;
  SoundParams w("W");
  OM::Group wg("G");
  R::convertTone(common.data(), wheel.data(), wg, w);
  EXPECT_EQ(M::sourceName(w.modulation[1].source), "Mod Wheel");
  EXPECT_EQ(w.modulation[1].destination, M::Dest::Filter1Res);
  EXPECT_EQ(w.modulation[1].amount, 20.0f);

  Note n{};
  n[0x03] = 60;
  n[0x04] = std::uint8_t(-70);  // a semitone down and 30 cents up
  // -70 cents splits into -1 semitone and +30 cents. Key byte 60 contributes +3, being three below
  // the 63 that gives no transposition in the kit of the next test, so the coarse tune is 3 - 1 =
  // 2.
  n[0x02] = 3;
  n[0x06] = 200;  // past table R: its last entry
  SoundParams ds("D");
  OM::Group dg("G");
  R::convertDrumNote(n.data(), dg, ds);
  EXPECT_EQ(dg.coarse, 2);
  EXPECT_EQ(dg.fine, 30);
  EXPECT_EQ(dg.chokeGroup, 3);
  EXPECT_EQ(dg.playMode, OMEngine::Layer::PlayMode::Oneshot);
  // The random pitch is looked for among all rows, as its position does not matter; 1200 is the
  // amount at the end of the table.
  bool randomPitch = false;
  for (const auto& e : ds.modulation) randomPitch |= M::sourceName(e.source) == "SEQ2" && e.amount == 1200.0f;
  EXPECT_TRUE(randomPitch);
}

TEST(RolandFormat, PatchesAndRhythmSets) {
  Dumps dumps;
  // Only the second of the four tones is active. The group must keep the tone's own number, "Tone
  // 2", instead of counting active tones from 1.
  std::array<Tone, 4> onlyTwo{};
  onlyTwo[1] = tone(1);  // SOLO: one zone to 127
  std::array<Tone, 4> three{};
  for (int t = 0; t < 3; ++t) {
    // The first tone plays wave 0 (STRINGS), the other two both play wave 2 (LAYERS). Their levels
    // of 0, 40 and 80 make the sounds differ, and each of the three gets its own shape below.
    three[std::size_t(t)] = tone(t == 0 ? 0 : 2);
    three[std::size_t(t)][0x43] = std::uint8_t(40 * t);  // different levels
  }
  Note drum{};
  drum[0] = 0x81;
  drum[1] = 0;  // STRINGS: two zones
  drum[0x03] = 63;
  drum[0x02] = 0x20;
  const std::string file = dumps.write(scramble(dump({onlyTwo, three}, {drum})), "card.bin");
  auto image = R::RomImage::find(URL::fromPath(file));
  Delegate d;

  auto p0 = programOf(file, 0, d);
  EXPECT_EQ(p0->name(), "PATCH 0");
  ASSERT_EQ(p0->groups.size(), 1u);
  EXPECT_EQ(p0->groups[0]->name, "Tone 2");
  ASSERT_EQ(p0->groups[0]->regions.size(), 1u);
  EXPECT_EQ(p0->groups[0]->regions[0]->bounds(), (Midi::Bounds{{0, 0}, {127, 127}}));
  EXPECT_EQ(p0->url().query(), "presets");

  auto p1 = programOf(file, 1, d);
  std::vector<std::string> shapes;
  for (auto& s : p1->soundShapes) shapes.push_back(s->name);
  // Shapes need distinct names, so the second and third "Sound" get a number.
  EXPECT_EQ(shapes, (std::vector<std::string>{"Sound", "Sound (1)", "Sound (2)"}));
  // Tone 1 plays STRINGS (keys to 64, then to 127); tone 2 the velocity layers of LAYERS.
  std::vector<Midi::Bounds> strings, layers;
  // Regions are sorted by group name: those of "Tone 1" into one list and those of tones 2 and 3
  // together into the other. That is why the second list has at least three entries and only its
  // first three, those of tone 2, are compared.
  for (auto& g : p1->groups)
    for (auto& r : g->regions) (g->name == "Tone 1" ? strings : layers).push_back(r->bounds());
  EXPECT_EQ(strings, (std::vector<Midi::Bounds>{{{0, 0}, {64, 127}}, {{65, 0}, {127, 127}}}));
  ASSERT_GE(layers.size(), 3u);
  // The zones end at keys 59, 59 and 127. The first two share keys 0 to 59 and split the
  // velocities at 63; the third begins one key above them, at 60.
  EXPECT_EQ(std::vector<Midi::Bounds>(layers.begin(), layers.begin() + 3),
            (std::vector<Midi::Bounds>{{{0, 0}, {59, 62}}, {{0, 63}, {59, 127}}, {{60, 0}, {127, 127}}}));

  auto kit = programOf(file, 2, d);
  EXPECT_EQ(kit->name(), "Drum Kit 01");
  ASSERT_EQ(kit->groups.size(), 1u);
  EXPECT_EQ(kit->groups[0]->name, "Drum 1");
  ASSERT_EQ(kit->groups[0]->regions.size(), 2u);
  // Both zones of STRINGS are squeezed onto the one key of the first drum note, 36, instead of
  // keeping their own key ranges.
  for (auto& r : kit->groups[0]->regions) {
    EXPECT_EQ(r->bounds(), (Midi::Bounds{{36, 0}, {36, 127}}));
    EXPECT_FALSE(r->tuningOverride().has_value() && r->tuningOverride()->root != 255);
  }
  EXPECT_EQ(kit->groups[0]->coarse, 0);
  // Two patches and one kit fill indexes 0 to 2.
  EXPECT_EQ(messageOf([&] { programOf(file, 3, d); }), "Invalid preset: 3");

  // A tone of the instrument's internal waves needs the program ROM beside the dump.
  std::array<Tone, 4> internal{};
  internal[0] = tone(0);
  internal[0][0] = 0x80;
  // Written into a folder of its own, so that no program ROM can be found next to it. The check
  // accepts any message, but the load must fail.
  const std::string lone = dumps.write(scramble(dump({internal})), "lone/card.bin");
  EXPECT_NE(messageOf([&] { programOf(lone, 0, d); }), "");
  // The velocity switch of the common block takes the tone's own range.
  std::array<Tone, 4> ranged{};
  ranged[0] = tone(1);
  // Bytes 3 and 4 hold the velocity range, 20 to 90. It counts only because bit 7 is set in byte
  // 12 of the common block, passed to dump() as 0x80.
  ranged[0][3] = 20;
  ranged[0][4] = 90;
  const std::string sw = dumps.write(scramble(dump({ranged}, {}, 0x80)), "switch.bin");
  EXPECT_EQ(programOf(sw, 0, d)->groups[0]->regions[0]->bounds(), (Midi::Bounds{{0, 20}, {127, 90}}));
}

TEST(RolandFormat, BrowsingTreeUrlsAndBanks) {
  Dumps dumps;
  std::array<Tone, 4> one{};
  one[0] = tone(1);
  const std::string file = dumps.write(scramble(dump({one, one})), "card.bin");
  R::VFS::Provider format;
  auto rom = format.vfsItem(URL::fromPath(file));
  ASSERT_TRUE(rom);
  EXPECT_EQ(rom->type(), KVLib::VFS::Type::folder);
  auto top = rom->children();
  // Presets stand directly below the ROM, after the one folder that collects the samples:
  // "Samples" and two patches make three.
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]->name(), "Samples");
  EXPECT_EQ(top[1]->name(), "PATCH 0");
  EXPECT_EQ(top[1]->path(), file + "/PATCH 0");
  EXPECT_EQ(top[1]->size(), 362u);
  EXPECT_EQ(top[1]->url().query(), "presets");
  auto samples = top[0]->children();
  ASSERT_EQ(samples.size(), 3u);
  // Entries follow the sample numbers, not the names, so "STRINGS 0002" (sample 0) comes before
  // "STRINGS 0001" (sample 1). LAYERS uses sample 2 in its third zone, hence 0003.
  EXPECT_EQ(samples[0]->name(), "STRINGS 0002");
  EXPECT_EQ(samples[1]->name(), "STRINGS 0001");
  EXPECT_EQ(samples[2]->name(), "LAYERS 0003");
  // A sample's size is given in frames, whereas a patch above reports the 362 bytes of its record.
  EXPECT_EQ(samples[0]->size(), sineFrames);
  EXPECT_EQ(samples[0]->path(), file + "/Samples/STRINGS 0002");
  EXPECT_EQ(samples[0]->type(), KVLib::VFS::Type::file);
  EXPECT_TRUE(samples[0]->parent()->equals(*top[0]));
  EXPECT_TRUE(samples[0]->parent()->parent()->equals(*rom));
  // Back from the URL to the item: the URL alone has to carry enough to find the same sample.
  auto again = format.vfsItem(samples[1]->url());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name(), "STRINGS 0001");
  // An item URL's text resolves in the virtual file system; a stream of the format's tag,
  // requested for a sample URL, parses as that sample.
  auto resolved = KVLib::VFS::Item::forURL(URL(samples[1]->url().text()));
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->equals(*samples[1]));
  {
    // Five bytes with no audio in them. The frame count checked below can only come from the
    // sample that the source's URL names.
    const std::string stub = "RSCV!";
    KVLib::IO::ByteInStream in(stub.data(), std::int64_t(stub.size()));
    KVLib::IO::Reader reader(in);
    const auto source =
        KVPlug::Wave::File::parse(reader, KVPlug::Wave::File::file_source_type::stream(samples[0]->url()));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->info().frames, sineFrames);
  }

  Delegate d;
  const std::string b = base(file);
  const struct {
    // The kind depends on the section name alone, so "?presets#x" still classifies as a program,
    // and a bad index shows only when the item is opened. An empty vfsError means that browsing to
    // the URL does not throw. 3000000000 is above the largest 32-bit int, 2147483647, which gives
    // the range error instead of the argument one.
    std::string url;
    std::optional<Bank::Item> kind;
    std::string vfsError, loadError;
  } cases[] = {
      {b + "?samples", Bank::Item::Wave, "", "Not a valid Roland item url"},
      {b + "?presets", Bank::Item::Program, "invalid stoi argument", "Not a valid Roland item url"},
      {b + "?presets#x", Bank::Item::Program, "invalid stoi argument", "invalid stoi argument"},
      {b + "?presets#3000000000", Bank::Item::Program, "stoi argument out of range", "stoi argument out of range"},
      {b + "?other#1", std::nullopt, "", "Not a valid Roland item url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(format.classify(URL(c.url)), c.kind);
    EXPECT_EQ(messageOf([&] { format.vfsItem(URL(c.url)); }), c.vfsError);
    EXPECT_EQ(messageOf([&] { format.load(URL(c.url), d); }), c.loadError);
  }
  EXPECT_EQ(format.classify(URL::fromPath(file)), Bank::Item::Bank);
  auto bank = std::get<KVLib::Ref<Bank>>(format.load(URL::fromPath(file), d));
  EXPECT_EQ(bank->programs.size(), 2u);
  EXPECT_EQ(bank->waves.size(), 3u);
  // One performance is made for the whole bank, with a single slot although there are two
  // programs.
  ASSERT_EQ(bank->performances.size(), 1u);
  EXPECT_EQ(bank->performances[0]->slots.size(), 1u);

  // A wave ROM has no tables of its own: an empty bank without a performance.
  Bytes wr = dump();
  // The tag is set at logical offset 32, where the scrambled part begins, so it has to go in
  // before scramble().
  put(wr, 32, "INT100");
  wr[38] = 0;
  const std::string waveRom = dumps.write(scramble(wr), "waves.bin");
  Bank empty = format.loadBank(URL::fromPath(waveRom), d);
  EXPECT_TRUE(empty.programs.empty());
  EXPECT_TRUE(empty.performances.empty());
}

TEST(RolandFormat, DamagedDumpsFailCleanly) {
  Dumps dumps;
  std::array<Tone, 4> tones{};
  tones[0] = tone(2);
  tones[1] = tone(0);
  Note drum{};
  drum[0] = 0x81;
  drum[1] = 2;
  // The undamaged dump is built and scrambled once; every round damages a fresh copy, so damage
  // never adds up between rounds.
  const Bytes good = scramble(dump({tones}, {drum}));
  // The fixed seed repeats the same damage on every run of a build, so a failing round can be run
  // again.
  std::mt19937 rng(30);
  R::VFS::Provider format;
  int loaded = 0, failed = 0;
  // The header fields and the sample, wave, patch and drum tables. Damage is aimed at up to 200
  // bytes from each of these, since random hits elsewhere would mostly change only sound data or
  // unused space.
  const std::size_t hot[] = {0x60, 0x80, 0x9000, 0x9100, 0x9200, 0xA000};
  for (int round = 0; round < 200; ++round) {
    Bytes bytes = good;
    const int changes = 1 + int(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = hot[rng() % std::size(hot)] + rng() % 200;
      // Mostly limits: zero, all bits set, and both sides of the sign bit, which upset counts,
      // indexes and addresses more than random values do.
      const std::uint8_t values[] = {0, 0xFF, 0x7F, 0x80, std::uint8_t(rng())};
      // The stored byte of that logical offset (the first 32 are plain).
      const std::uint8_t v = values[rng() % 5];
      if (at < 32) bytes[at] = v;
      else bytes[std::size_t(RomInStream::physicalOffset(at))] = scrambleByte(v);
    }
    const std::string file = dumps.write(bytes, "d" + std::to_string(round) + ".bin");
    Delegate d;
    try {
      // A damaged dump may still load or may throw a std::exception; either is accepted. Anything
      // else, such as a crash or a hang, stops the test.
      Bank b = format.loadBank(URL::fromPath(file), d);
      ++loaded;
    } catch (const std::exception&) {
      ++failed;
    }
    fs::remove(file);
  }
  // Both outcomes have to occur. With no loads the dump itself would be suspect, and with no
  // failures the damage would have missed everything that is checked.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

// A JV-880 program ROM's sample (a sox-made sine): its record from the program ROM, its data from
// the two wave ROMs read as one address space; a card's tone of the internal waves plays it too.
TEST(RolandFormat, ProgramRomSamplesPlayFromTheWavePair) {
  Dumps dumps;
  Bytes program(0x20000, 0);
  program[0] = 0x81, program[2] = 0x1E, program[3] = 0x40;
  // The address lies past the first wave ROM's 0x100000 bytes, so the data sits 0x10000 into the
  // second one and is found only if the two are read as one space.
  const std::uint32_t start = 0x110000, frames = 3000;
  // Records are 18 bytes long and start at 0x1E40, the address also stored in header bytes 2 and
  // 3. Sample 5 is at 0x1E40 + 90 = 0x1E9A.
  be24(program, 0x1E40 + 18 * 5 + 1, start);
  // The loop start equals the end written next, so the loop is empty and the wave must load
  // without one.
  be24(program, 0x1E40 + 18 * 5 + 4, start + frames);
  be24(program, 0x1E40 + 18 * 5 + 7, start + frames);
  program[0x1E40 + 18 * 5 + 13] = 64;
  be16(program, 0x1E40 + 18 * 5 + 14, 1024);
  be16(program, 0x1E40 + 18 * 5 + 16, 1024);
  Bytes pair(0x180000, 0);
  put(pair, 0, "Roland JV80");
  put(pair, 32, "INT100");
  // The sine made by sox, as 16-bit samples.
  const std::string raw = (dumps.dir / "sine.raw").string();
  // Needs the sox program on the machine; its error output is dropped, and a missing or failing
  // sox stops the test here. The "s" after the count gives the length in samples, so exactly 3000
  // are made.
  ASSERT_EQ(std::system(("sox -r 32000 -c 1 -n -b 16 -e signed -t raw '" + raw + "' synth " + std::to_string(frames) +
                         "s sine 220 vol 0.25 2>/dev/null")
                            .c_str()),
            0);
  std::vector<double> sine;
  {
    std::ifstream in(raw, std::ios::binary);
    std::int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), 2)) sine.push_back(v / 32768.0);
  }
  ASSERT_EQ(sine.size(), frames);
  // The sine is encoded into the plain pair first. The pair is then scrambled as one image and cut
  // at 0x100000 into the two files.
  encode(pair, start, sine);
  const Bytes stored = scramble(pair);
  // Internal wave 0: one zone playing sample 5.
  put(program, 0x4, "INTERNAL    ");
  program[0x4 + 12] = 127;
  // The sample number in the wave's only zone. Through this reference sample 5 gets the name
  // INTERNAL checked below.
  be16(program, 0x4 + 28, 5);
  const std::string prog = dumps.write(program, "jv880/jv880_rom2.bin");
  dumps.write(Bytes(stored.begin(), stored.begin() + 0x100000), "jv880/jv880_waverom1.bin");
  dumps.write(Bytes(stored.begin() + 0x100000, stored.end()), "jv880/jv880_waverom2.bin");
  auto image = R::RomImage::find(URL::fromPath(prog));
  Delegate d;
  auto wave = R::loadWave(*image, image->url(), 5, d);
  ASSERT_EQ(wave->info().frames, frames);
  EXPECT_EQ(wave->info().rootKey, 64);
  EXPECT_TRUE(wave->info().loops.empty());
  const auto data = wave->source()->read(0, frames);
  double worst = 0;
  for (std::uint32_t k = 0; k < frames; ++k) worst = std::max(worst, std::fabs(data[0][k] - sine[k]));
  EXPECT_LT(worst, 1e-3);
  EXPECT_EQ(wave->name(), "INTERNAL");

  std::array<Tone, 4> internal{};
  internal[0] = tone(0);
  internal[0][0] = 0x80;  // active, the instrument's own wave 0
  // Placed in the folder of the program ROM, unlike the lone card of the earlier test, so its
  // internal tone can be resolved.
  const std::string card = dumps.write(scramble(dump({internal})), "jv880/card.bin");
  auto p = programOf(card, 0, d);
  ASSERT_EQ(p->groups.size(), 1u);
  EXPECT_EQ(p->groups[0]->name, "Tone 1");
  ASSERT_EQ(p->groups[0]->regions.size(), 1u);
  EXPECT_EQ(p->groups[0]->regions[0]->wave(), wave.get()) << "the same wave of the same load";

  // Two loads on two threads meet a copy of the dumps whose pair nobody has opened yet: they
  // share one image, which opens its companion pair once, and decode the same sine.
  const std::string copy = dumps.write(program, "second/jv880_rom2.bin");
  dumps.write(Bytes(stored.begin(), stored.begin() + 0x100000), "second/jv880_waverom1.bin");
  dumps.write(Bytes(stored.begin() + 0x100000, stored.end()), "second/jv880_waverom2.bin");
  // Starts at 1.0, far above the limit, so a thread that never stores its result cannot pass.
  std::vector<double> worstOf(2, 1.0);
  std::vector<const R::RomImage*> images(2);
  {
    // Keeps the image alive until both threads are done. Otherwise it could be freed between them,
    // and comparing the stored addresses would prove nothing.
    auto held = R::RomImage::find(URL::fromPath(copy));
    // The delegates hold banks, whose placeholders are shared: they are made here.
    const Delegate own[2];
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 2; ++t)
      threads.emplace_back([&, t] {
        auto shared = R::RomImage::find(URL::fromPath(copy));
        images[t] = shared.get();
        // Each thread has its own delegate and so its own cache: neither can take the other's
        // finished wave, and both go through the shared image.
        auto w = R::loadWave(*shared, shared->url(), 5, own[t]);
        const auto out = w->source()->read(0, frames);
        double e = 0;
        for (std::uint32_t k = 0; k < frames; ++k) e = std::max(e, std::fabs(out[0][k] - sine[k]));
        // Each thread writes only the elements at its own index and the vectors never change size,
        // so no lock is needed; the main thread reads them after the joins.
        worstOf[t] = e;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(images[0], held.get());
    EXPECT_EQ(images[1], held.get());
  }
  EXPECT_LT(worstOf[0], 1e-3);
  EXPECT_LT(worstOf[1], 1e-3);
}
